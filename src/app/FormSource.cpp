// Choosing the source of a scan: a logical drive of the list, or an image
// file of a partition or of a whole disk.
#include "app/Form.h"
#include "app/WindowReporter.h"
#include "platform/Messages.h"
#include "platform/Text.h"

namespace kestrav {

void Tfrmfindmdffile::ComboBox1Select() {
  TWindowReporter reporter(*this, &Memo1);
  if (ComboBox1.Text() != msg::kImageItem) {
    // A logical drive: named only; the scan opens it.
    Label16.SetCaption("DRIVER");
    Volume.ChooseDrive(ComboBox1.Text());
    Label5.SetCaption(Volume.FileSystemName);
  } else {
    Label16.SetCaption("IMG");
    if (auto chosen = Host.OpenDialog(msg::kChooseImageTitle, "")) edtfilename.SetText(*chosen);
    if (!Volume.OpenImage(Trim(edtfilename.Text()), reporter)) return;
    if (Host.AskYesNo(msg::kSourceKindCaption, msg::kSourceKindQuestion)) {
      // A partition image.
      Volume.WholeDiskImage = false;
      if (!Volume.ReadPartitionFileSystem(reporter)) return;
      Label5.SetCaption(Volume.FileSystemName);
    } else {
      // A whole-disk image: every sector is probed, and the scan starts at once.
      Volume.WholeDiskImage = true;
      RadioButton2.SetChecked(true);
      CheckBox2.SetChecked(false);
      CheckBox2.SetEnabled(false);
      Button2Click();
    }
  }
  Button2.SetEnabled(true);
}

}  // namespace kestrav

// Choosing the source of a scan: a logical drive of the list, or an image
// file of a partition or of a whole disk.
#include "app/Form.h"
#include "app/WindowReporter.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "volume/Drives.h"

namespace kestrav {

void Tfrmfindmdffile::ComboBox1Select() {
  TWindowReporter reporter(*this, &Memo1);
  if (ComboBox1.Text() != msg::kImageItem) {
    // A logical drive: named only; the scan opens it.
    Label16.SetCaption("DRIVER");
    ChosenSourceKind = TSourceKind::PartitionDevice;
    Volume.ChooseDrive(ComboBox1.Text());
    Label5.SetCaption(Volume.FileSystemName);
  } else {
    Label16.SetCaption("IMG");
    ChosenSourceKind = TSourceKind::PartitionImage;
    if (auto chosen = Host.OpenDialog(msg::kChooseImageTitle, "")) edtfilename.SetText(*chosen);
    if (!Volume.OpenImage(Trim(edtfilename.Text()), reporter)) return;
    if (Host.AskYesNo(msg::kSourceKindCaption, msg::kSourceKindQuestion)) {
      // A partition image.
      ChosenSourceKind = TSourceKind::PartitionImage;
      if (!Volume.ReadPartitionFileSystem(reporter)) return;
      Label5.SetCaption(Volume.FileSystemName);
    } else {
      // A whole-disk image: every sector is probed, and the scan starts at once.
      ChosenSourceKind = TSourceKind::WholeDiskImage;
      Volume.Source.SetKind(ChosenSourceKind);
      RadioButton2.SetChecked(true);
      CheckBox2.SetChecked(false);
      CheckBox2.SetEnabled(false);
      Button2Click();
    }
  }
  Button2.SetEnabled(true);
}

TScanSourceOptions Tfrmfindmdffile::ScanSource() const {
  TScanSourceOptions source;
  const std::string text = Trim(ComboBox1.Text());
  source.Named = !text.empty();
  source.Kind = ChosenSourceKind;
  if (ChosenSourceKind == TSourceKind::PartitionDevice) {
    int disk = 0;
    if (ParseDiskName(text, disk)) {
      source.Kind = TSourceKind::WholeDisk;
      source.DevicePath = WholeDiskPath(disk);
    } else {
      source.DevicePath = text;
    }
  }
  return source;
}

}  // namespace kestrav

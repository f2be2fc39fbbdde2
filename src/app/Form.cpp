#include "app/Form.h"

#include "platform/Messages.h"
#include "platform/Text.h"

namespace kestrav {

Tfrmfindmdffile::Tfrmfindmdffile(UiHost& host, DriveLister lister) : Host(host) {
  auto versions = std::make_shared<std::vector<TRadioButton*>>();
  for (TRadioButton* r : {&rd2000, &rd2005, &rd2008}) {
    r->JoinGroup(versions);
    r->SetParent("GroupBox1");
    r->SetEnabled(false);
  }
  rd2000.SetChecked(true);
  auto cause = std::make_shared<std::vector<TRadioButton*>>();
  RadioButton1.JoinGroup(cause);
  RadioButton2.JoinGroup(cause);
  RadioButton1.SetChecked(true);

  for (TLabel* l : {&Label4, &Label13, &Label14, &Label15, &Label12}) l->SetFontColor(clRed);
  edtid.SetReadOnly(true);
  Button2.SetEnabled(false);
  Button3.SetEnabled(false);
  Edit1.SetReadOnly(true);
  Edit1.SetColor(clBtnFace);
  edtsec.SetReadOnly(true);
  edtsec.SetColor(clBtnFace);
  edtspfile.SetReadOnly(true);
  edtfilename.SetReadOnly(true);
  Button5.SetBold(true);
  Button12.SetEnabled(false);
  Button13.SetEnabled(false);
  Button8.SetEnabled(false);
  ComboBox2.SetEditable(false);
  ComboBox3.SetEditable(false);
  ComboBox3.SetEnabled(false);
  ComboBox3.SetVisible(false);
  const int widths[] = {64, 123, 82, 108, 82};
  for (int c = 0; c < 5; ++c) StringGrid2.SetColWidth(c, widths[c]);
  const int listWidths[] = {-1, 100, 100, 100, 100, 100, 300};
  for (int c = 0; c < 7; ++c) ListView4.Columns().push_back({msg::kFragmentListHeaders[c], listWidths[c]});

  // Shown by a scan while it runs; the fragment list while it holds items.
  Button14.SetVisible(false);
  ListView4.SetVisible(false);

  // A window larger than its design size gives the room to the lists: the
  // tree and the left memo grow downwards; the grids, the fragment list
  // and the strip of the right edge follow the right edge; what sits below
  // the grids follows the bottom.
  const std::uint8_t all = akLeft | akTop | akRight | akBottom;
  for (TControl* c : std::initializer_list<TControl*>{&StringGrid1, &StringGrid2, &ListView4}) c->SetAnchors(all);
  for (TControl* c : std::initializer_list<TControl*>{&TreeView1, &Memo1}) c->SetAnchors(akLeft | akTop | akBottom);
  Memo3.SetAnchors(akTop | akRight | akBottom);
  for (TControl* c : std::initializer_list<TControl*>{&Button12, &Button13, &Button8}) c->SetAnchors(akTop | akRight);
  for (TControl* c : std::initializer_list<TControl*>{&Button4, &ComboBox3}) c->SetAnchors(akRight | akBottom);
  for (TControl* c : std::initializer_list<TControl*>{&Gauge, &Button1}) c->SetAnchors(akLeft | akBottom);

  lister_ = std::move(lister);
  FormCreate();
}

void Tfrmfindmdffile::Run(void (Tfrmfindmdffile::*handler)()) {
  Run([this, handler] { (this->*handler)(); });
}

void Tfrmfindmdffile::Run(const std::function<void()>& command) {
  try {
    command();
  } catch (const EConvertError& e) {
    Host.ShowMessage(e.what());
  } catch (const std::exception& e) {
    Host.ShowMessage(e.what());
  }
}

std::vector<TControl*> Tfrmfindmdffile::Controls() {
  return {&GroupBox1,  &rd2000,     &rd2005,    &rd2008,      &Label4,     &Label1,    &ComboBox1,
          &Label5,     &Label16,    &Label6,    &RadioButton1, &RadioButton2, &CheckBox2, &CheckBox1,
          &edtid,      &Button2,    &Button14,  &Label13,   &Button6,     &Label14,    &ComboBox2, &Label15,
          &Button3,    &Label2,     &Edit1,     &Label3,      &edtsec,     &Memo1,     &Button1,
          &edtspfile,  &Button5,    &edtfilename, &CheckBox3, &edtbegin,   &Button9,   &Button7,
          &CheckBox4,  &Button10,   &Label12,   &Label10,     &Edit2,      &Label9,    &TreeView1,
          &StringGrid1, &StringGrid2, &ListView4, &Gauge,     &ComboBox3,  &Button4,   &Button12,
          &Button13,   &Button8,    &Memo3};
}

TControl* Tfrmfindmdffile::FindControl(const std::string& name) {
  for (TControl* c : Controls())
    if (c->Name() == name) return c;
  return nullptr;
}

void Tfrmfindmdffile::FormCreate() {
  // The scan's continuity test is on by default.
  CheckBox3.SetChecked(true);
  // The drive list, then "img文件"; selecting item 0 here runs no handler,
  // so Button2 stays disabled until a source is chosen.
  std::vector<std::string> drives;
  ListLogicalDrives(drives);
  drives.push_back(msg::kImageItem);
  ComboBox1.SetItems(drives);
  ComboBox1.SetItemIndex(0);
  // No source, no file system; no table, no rows.
  Label5.SetCaption("");
  Button4.SetEnabled(false);
  TreeView1.AddRoot(msg::kTreeRoot);
  Button7.SetEnabled(false);
  // Free clusters only.
  CheckBox2.SetChecked(true);
}

void Tfrmfindmdffile::ListLogicalDrives(std::vector<std::string>& list) {
  list.clear();
  std::vector<std::string> found;
  if (lister_ && lister_(found)) list = found;
}

void Tfrmfindmdffile::CheckBox1Click() {
  if (CheckBox1.Checked()) {
    edtid.SetText("3");
    edtid.SetReadOnly(false);
  } else {
    edtid.SetText("1");
    edtid.SetReadOnly(true);
  }
}

void Tfrmfindmdffile::Button1Click() {
  Host.MessageBox(msg::kTipsCaption, msg::kTips);
}

void Tfrmfindmdffile::Button6Enter() { AutoOpenStore = false; }

}  // namespace kestrav

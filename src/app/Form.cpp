#include "app/Form.h"

#include <fstream>
#include <set>
#include <sstream>

#include "platform/ByteReader.h"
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
  ListView4.Columns() = {{"序号", -1},        {"开始扇区", 100},   {"结束扇区", 100},
                         {"碎片大小(KB)", 100}, {"起始页面号", 100}, {"结束页面号", 100},
                         {"备注", 300}};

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
          &edtid,      &Button2,    &Label13,   &Button6,     &Label14,    &ComboBox2, &Label15,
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
  // 1. The scan's continuity test is on by default.
  CheckBox3.SetChecked(true);
  // 2. Drive list, then "img文件"; selecting item 0 here runs no handler.
  std::vector<std::string> drives;
  ListLogicalDrives(drives);
  drives.push_back("img文件");
  ComboBox1.SetItems(drives);
  ComboBox1.SetItemIndex(0);
  // 3.
  Label5.SetCaption("");
  // 4.
  Button4.SetEnabled(false);
  // 5.
  TreeView1.AddRoot("sysobjects");
  // 6.
  Button7.SetEnabled(false);
  // 7. Free clusters only.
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
  Host.MessageBox("提示",
                  "提示\r1\\该程序从硬盘上扫描所有MDF文件碎片并保存成文件\r"
                  "2\\即使MDF文件被部分覆盖,未覆盖部分的表数据依然可以恢复");
}

void Tfrmfindmdffile::Button6Enter() { State.AutoOpenStore = false; }

std::int32_t DriveNumber(const std::string& text) {
  if (text.empty()) return 0;
  char c = text[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
  return 0;
}

// Block devices that hold a partition or a file system, from /proc/partitions,
// skipping loop, ram, optical and device-mapper-less whole disks that carry
// partitions of their own.
bool ListBlockDevices(std::vector<std::string>& drives) {
  std::ifstream in("/proc/partitions");
  if (!in) return false;
  std::string line;
  std::vector<std::string> names;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    long major, minor, blocks;
    std::string name;
    if (!(ls >> major >> minor >> blocks >> name)) continue;
    if (name.rfind("loop", 0) == 0 || name.rfind("ram", 0) == 0 || name.rfind("sr", 0) == 0 ||
        name.rfind("zram", 0) == 0)
      continue;
    names.push_back(name);
  }
  std::set<std::string> parents;
  for (const auto& n : names)
    for (const auto& m : names)
      if (m != n && m.rfind(n, 0) == 0) parents.insert(n);
  for (const auto& n : names)
    if (!parents.count(n)) drives.push_back("/dev/" + n);
  return true;
}

}  // namespace kestrav

/*
 * Checks the main window without a screen: its state after start-up, a few small handlers, the
 * English texts and how controls follow a resized window. Each form test builds a form on its own
 * ScriptedHost, which records the dialogs and messages, and passes a drive query that fills
 * ComboBox1 during construction. Handlers are called directly or through Run, which also turns a
 * conversion error into a message. Layout and start-up are compared with tables of literal values,
 * so a deliberate change to the window has to be made in those tables too.
 */
#include "app/Form.h"

#include <gtest/gtest.h>

#include "app/UiHost.h"
#include "platform/Text.h"
#include "platform/Translations.h"

namespace kestrav {
namespace {

// The first path becomes the text of ComboBox1 at start-up, which the row for that control in
// kStart relies on.
bool TwoDrives(std::vector<std::string>& out) {
  out = {"/dev/sda1", "/dev/sdb1"};
  return true;
}
// Reports failure and leaves the list untouched, which also keeps the machine's real drives out of
// the tests.
bool FailingQuery(std::vector<std::string>&) { return false; }

// One row per control: the state the window has after start-up.
struct StartState {
  // The key passed to FindControl, so it must match the control's registered name exactly.
  const char* Name;
  int Left, Top, Width, Height;
  bool Enabled;
  bool Visible;
  const char* Caption;  // caption or text; nullptr: not compared
};

// Button2 and Button14 share one rectangle, with Button14 hidden at the start. StringGrid2
// likewise covers the area of TreeView1 and StringGrid1, so overlapping rows are intended. The
// order of the rows does not matter, but their number does.
const StartState kStart[] = {
    {"GroupBox1", 0, 0, 313, 41, true, true, "(SQL VER)文件版本选择"},
    {"rd2000", 8, 16, 99, 17, false, true, "SQL7SQL2000"},
    {"rd2005", 120, 16, 77, 17, false, true, "SQL2005"},
    {"rd2008", 218, 16, 78, 17, false, true, "SQL2008"},
    {"Label4", 0, 45, 313, 18, true, true, "(step1)第一步：请扫描SQL数据文件所在逻辑驱动盘"},
    {"Label1", 0, 66, 153, 13, true, true, "扫描的逻辑盘(logic driver)"},
    {"ComboBox1", 152, 62, 97, 21, true, true, "/dev/sda1"},
    {"Label5", 259, 64, 28, 13, true, true, ""},
    {"Label16", 256, 80, 44, 13, true, true, " DRIVER"},
    {"Label6", 0, 87, 137, 13, true, true, "(cause by)文件丢失原因"},
    {"RadioButton1", 49, 100, 190, 17, true, true, "(deleted)数据库文件删除恢复"},
    {"RadioButton2", 48, 119, 260, 17, true, true, "(format/ghost)格式化或分区导致文件丢失"},
    {"CheckBox2", 0, 139, 225, 17, true, true, "(scan free secs)只扫描空闲簇"},
    {"CheckBox1", 0, 160, 153, 17, true, true, "查找NDF文件,文件ID"},
    {"edtid", 160, 155, 57, 21, true, true, "1"},
    {"Button2", 0, 181, 297, 25, false, true, "1 scandisk(开始扫描)"},
    {"Button14", 0, 181, 297, 25, true, false, "停止扫描(stop scan)"},
    {"Label13", 1, 210, 297, 21, true, true, "(step2)第二步：打开以前扫描好的碎片文件"},
    {"Button6", 0, 226, 297, 23, true, true, "2 (open saved file)打开碎片文件"},
    {"Label14", 2, 256, 297, 21, true, true, "(step3)第三步：从列表选择扫描得到的文件"},
    {"ComboBox2", 0, 272, 302, 21, true, true, "3 (select a file)选择扫描得到的数据库文件"},
    {"Label15", 2, 296, 297, 21, true, true, "(step4)第四步：开始组合MDF文件"},
    {"Button3", 0, 323, 305, 25, false, true, "4 create mdf file(生成MDF文件)"},
    {"Label2", -1, 364, 162, 13, true, true, "磁盘扇区总数(total sectors)"},
    {"Edit1", 161, 359, 121, 21, true, true, ""},
    {"Label3", -1, 389, 154, 13, true, true, "已经扫描数量(sectors done)"},
    {"edtsec", 161, 382, 121, 21, true, true, ""},
    {"Memo1", 0, 408, 297, 177, true, true, nullptr},
    {"Button1", 8, 640, 115, 25, true, true, "ABOUT"},
    {"edtspfile", 320, 7, 257, 21, true, true, ""},
    {"Button5", 584, 6, 409, 25, true, true, "(get data from saved file or a mdf file)从碎片或MDF文件浏览数据"},
    {"edtfilename", 320, 33, 257, 21, true, true, "filename"},
    {"CheckBox3", 616, 34, 97, 17, true, true, "连续块判断"},
    {"edtbegin", 744, 32, 65, 21, true, true, ""},
    {"Button9", 816, 32, 75, 25, true, true, " findrow"},
    {"Button7", 321, 64, 193, 25, false, true, "get selected table data(浏览表数据)"},
    {"CheckBox4", 536, 64, 97, 17, true, true, "自动加手工"},
    {"Button10", 630, 60, 75, 25, true, true, "createdatafile"},
    {"Label12", 712, 72, 121, 13, true, true, "tablename"},
    {"Label10", 835, 74, 48, 13, true, true, " 记录数"},
    {"Edit2", 890, 72, 73, 21, true, true, ""},
    {"Label9", 970, 72, 22, 13, true, true, "rows"},
    {"TreeView1", 312, 92, 121, 473, true, true, nullptr},
    {"StringGrid1", 440, 93, 537, 474, true, true, nullptr},
    {"StringGrid2", 312, 92, 665, 471, true, true, nullptr},
    {"ListView4", 360, 272, 577, 281, true, false, nullptr},
    {"Gauge", 317, 574, 308, 25, true, true, nullptr},
    {"ComboBox3", 720, 584, 57, 21, false, false, "partition"},
    {"Button4", 784, 576, 193, 25, false, true, "next 5000 rows(下一部分数据)"},
    {"Button12", 992, 56, 105, 25, false, true, "二次查找遗漏碎片"},
    {"Button13", 1008, 88, 97, 25, false, true, "全面检查页面"},
    {"Button8", 992, 128, 73, 25, false, true, "组合MDF"},
    {"Memo3", 984, 200, 145, 393, true, true, nullptr},
};

// Captions and editable texts come from different classes, so each is tried by cast. Other
// controls give "", the same as an empty caption; rows for such controls therefore use nullptr to
// skip the comparison.
std::string CaptionOf(TControl* c) {
  if (auto* x = dynamic_cast<TCaptionControl*>(c)) return x->Caption();
  if (auto* x = dynamic_cast<TEdit*>(c)) return x->Text();
  if (auto* x = dynamic_cast<TComboBox*>(c)) return x->Text();
  return "";
}

TEST(FormStartUp, EveryControlHasItsPositionCaptionAndState) {
  ScriptedHost host;
  Tfrmfindmdffile form(host, TwoDrives);
  // Catches a control added to the form without a row here; the lookup in the loop catches a row
  // whose control is gone.
  ASSERT_EQ(form.Controls().size(), std::size(kStart));
  for (const StartState& s : kStart) {
    SCOPED_TRACE(s.Name);
    TControl* c = form.FindControl(s.Name);
    // Stops the test here, because the checks below dereference the pointer.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Left(), s.Left);
    EXPECT_EQ(c->Top(), s.Top);
    EXPECT_EQ(c->Width(), s.Width);
    EXPECT_EQ(c->Height(), s.Height);
    EXPECT_EQ(c->Enabled(), s.Enabled);
    EXPECT_EQ(c->Visible(), s.Visible);
    // An empty caption, as for Label5, is still compared; just a null one is skipped.
    if (s.Caption) {
      EXPECT_EQ(CaptionOf(c), s.Caption);
    }
  }
  EXPECT_EQ(form.Caption, "KESTRAV(查找MDF文件)版本1.0");
  EXPECT_EQ(form.Width, 1148);
  EXPECT_EQ(form.Height, 709);
}

TEST(FormStartUp, DefaultsOfTheStartUpHandler) {
  ScriptedHost host;
  Tfrmfindmdffile form(host, TwoDrives);
  EXPECT_TRUE(form.rd2000.Checked());
  EXPECT_FALSE(form.rd2005.Checked());
  EXPECT_TRUE(form.RadioButton1.Checked());
  EXPECT_FALSE(form.RadioButton2.Checked());
  EXPECT_TRUE(form.CheckBox2.Checked());
  EXPECT_TRUE(form.CheckBox3.Checked());
  EXPECT_FALSE(form.CheckBox1.Checked());
  EXPECT_FALSE(form.CheckBox4.Checked());
  // edtid is locked because CheckBox1 starts unchecked; ticking it unlocks the edit, as the toggle
  // test shows.
  EXPECT_TRUE(form.edtid.ReadOnly());
  EXPECT_TRUE(form.Edit1.ReadOnly());
  EXPECT_EQ(form.Edit1.Color(), clBtnFace);
  EXPECT_EQ(form.Label4.FontColor(), clRed);
  EXPECT_TRUE(form.Button5.Bold());
  // The image entry follows the queried drives, so item 0 is the first drive.
  EXPECT_EQ(form.ComboBox1.Items(), (std::vector<std::string>{"/dev/sda1", "/dev/sdb1", "img文件"}));
  EXPECT_EQ(form.ComboBox1.ItemIndex(), 0);
  ASSERT_EQ(form.TreeView1.Roots().size(), 1u);
  EXPECT_EQ(form.TreeView1.Roots()[0]->Text, "sysobjects");
  EXPECT_EQ(form.StringGrid2.ColWidths(), (std::vector<int>{64, 123, 82, 108, 82}));
  ASSERT_EQ(form.ListView4.Columns().size(), 7u);
  // Columns count from 0, so this is the fifth of the seven.
  EXPECT_EQ(form.ListView4.Columns()[4].Caption, "起始页面号");
  EXPECT_EQ(form.Gauge.Progress(), 0);
  // Selecting item 0 at start-up ran no handler: nothing was shown.
  EXPECT_TRUE(host.Shown.empty());
}

TEST(FormStartUp, FailedDriveQueryLeavesOnlyTheImageEntry) {
  ScriptedHost host;
  // A failed query is not fatal and shows no drive: the image entry moves up to be the selected
  // text, and Button2 stays disabled until a source has been chosen.
  Tfrmfindmdffile form(host, FailingQuery);
  EXPECT_EQ(form.ComboBox1.Items(), std::vector<std::string>{"img文件"});
  EXPECT_EQ(form.ComboBox1.Text(), "img文件");
  EXPECT_FALSE(form.Button2.Enabled());
}

TEST(FormShell, CheckBox1TogglesTheFileId) {
  ScriptedHost host;
  Tfrmfindmdffile form(host, FailingQuery);
  const struct {
    bool Checked;
    const char* Text;
    // On and off twice: each tick must bring back "3" and each untick "1" with the edit locked
    // again, so nothing is left over from the first round.
    bool ReadOnly;
  } steps[] = {{true, "3", false}, {false, "1", true}, {true, "3", false}, {false, "1", true}};
  for (const auto& s : steps) {
    // The handler reads the box's state, so the state is set first and the click handler is then
    // called by hand.
    form.CheckBox1.SetChecked(s.Checked);
    form.CheckBox1Click();
    EXPECT_EQ(form.edtid.Text(), s.Text);
    EXPECT_EQ(form.edtid.ReadOnly(), s.ReadOnly);
  }
}

TEST(FormShell, TipsTextByteForByte) {
  ScriptedHost host;
  Tfrmfindmdffile form(host, FailingQuery);
  form.Run(&Tfrmfindmdffile::Button1Click);
  ASSERT_EQ(host.Shown.size(), 1u);
  EXPECT_EQ(host.Shown[0].Caption, "提示");
  // The lines are separated by a lone "\r", without "\n". The two literals join into one string,
  // so the second numbered line continues across the break.
  const std::string expected =
      "提示\r1\\该程序从硬盘上扫描所有MDF文件碎片并保存成文件\r2\\即使MDF文件被部分覆盖,"
      "未覆盖部分的表数据依然可以恢复";
  EXPECT_EQ(host.Shown[0].Text, expected);
  // Exactly two numbered lines after the word.
  std::size_t lines = 0;
  // The comparison yields 0 or 1, so the sum is the number of "\r" characters, one in front of
  // each numbered line.
  for (char c : host.Shown[0].Text) lines += c == '\r';
  EXPECT_EQ(lines, 2u);
}

TEST(FormShell, Button6EnterClearsAutoOpen) {
  ScriptedHost host;
  Tfrmfindmdffile form(host, FailingQuery);
  // Set by hand first, so that the false below must come from the handler and not from the initial
  // value.
  form.AutoOpenStore = true;
  form.Button6Enter();
  EXPECT_FALSE(form.AutoOpenStore);
}

TEST(FormShell, ConversionErrorEndsTheCommandWithItsMessage) {
  ScriptedHost host;
  Tfrmfindmdffile form(host, FailingQuery);
  bool after = false;
  // Run also accepts a plain callable. The conversion throws, Run catches it and shows its text
  // through the host, and the rest of the command is skipped, so after stays false.
  form.Run([&] {
    StrToInt("12a");
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(host.Messages(), std::vector<std::string>{"'12a' is not a valid integer value"});
}

// With an English locale the window shows every caption and menu text in
// English: each has an English form.
TEST(FormEnglish, EveryCaptionAndListTextHasAnEnglishForm) {
  ScriptedHost host;
  // With the failing query ComboBox1 holds just the image entry, so no device paths get into the
  // texts to be translated.
  Tfrmfindmdffile form(host, FailingQuery);
  // The window title and the prompt in ComboBox2 are added by hand, since the loop below collects
  // captions of TCaptionControl objects.
  std::vector<std::string> texts = {form.Caption, form.ComboBox2.Text()};
  for (TControl* c : form.Controls())
    if (auto* x = dynamic_cast<TCaptionControl*>(c)) texts.push_back(x->Caption());
  for (const std::string& item : form.ComboBox1.Items()) texts.push_back(item);
  for (const TListColumn& column : form.ListView4.Columns()) texts.push_back(column.Caption);
  for (const char* header : msg::kFragmentTableHeaders) texts.push_back(header);
  for (const std::string& text : texts) {
    // Two different failures: a text with no English form at all, and one whose English form still
    // contains Chinese characters. Captions that are English from the start, such as "rows", have
    // to pass as well.
    EXPECT_TRUE(HasEnglish(text)) << text;
    EXPECT_FALSE(HasCjk(ToEnglish(text))) << text;
  }
}

// Which edges each control follows when the window grows.
TEST(FormLayout, TheListsGrowAndTheRightAndBottomStripsFollowTheirEdges) {
  ScriptedHost host;
  Tfrmfindmdffile form(host, FailingQuery);
  // The growth from the design size 1148 x 709 to 1600 x 1000, so dx is 452 and dy is 291.
  const int dx = 1600 - form.Width, dy = 1000 - form.Height;
  const struct {
    const char* name;
    // Left, top, width and height. Growth added to the width or height means the control
    // stretches; added to the left or top, it moves. StringGrid1 becomes 989 x 765 in place, while
    // Button12 keeps its size and moves from 992 to 1444.
    TBounds expected;
  } rows[] = {
      {"StringGrid1", {440, 93, 537 + dx, 474 + dy}}, {"StringGrid2", {312, 92, 665 + dx, 471 + dy}},
      {"ListView4", {360, 272, 577 + dx, 281 + dy}},  {"TreeView1", {312, 92, 121, 473 + dy}},
      {"Memo1", {0, 408, 297, 177 + dy}},             {"Memo3", {984 + dx, 200, 145, 393 + dy}},
      {"Button12", {992 + dx, 56, 105, 25}},          {"Button8", {992 + dx, 128, 73, 25}},
      {"Button4", {784 + dx, 576 + dy, 193, 25}},     {"Gauge", {317, 574 + dy, 308, 25}},
      {"Button1", {8, 640 + dy, 115, 25}},            {"Button5", {584, 6, 409, 25}},
      {"Button2", {0, 181, 297, 25}},
  };
  // Button5 and Button2 are listed without dx or dy to show that controls at the top left neither
  // move nor grow.
  for (const auto& row : rows) {
    TControl* c = form.FindControl(row.name);
    ASSERT_NE(c, nullptr) << row.name;
    EXPECT_EQ(c->AnchoredBounds(dx, dy), row.expected) << row.name;
    // At the design size everything stays where it is.
    EXPECT_EQ(c->AnchoredBounds(0, 0), (TBounds{c->Left(), c->Top(), c->Width(), c->Height()})) << row.name;
  }
}

TEST(DriveNumberTest, Letters) {
  const struct {
    const char* Text;
    // Counts from 1 for A to 26 for Z, in either case, judged by the start of the text: "c:\"
    // gives 3. Anything else gives 0, including an empty string and a device path that begins with
    // a slash.
    int Number;
  } cases[] = {{"c:\\", 3}, {"A", 1}, {"z", 26}, {"1", 0}, {"", 0}, {"/dev/sda1", 0}};
  for (const auto& c : cases) EXPECT_EQ(DriveNumber(c.Text), c.Number) << c.Text;
}

}  // namespace
}  // namespace kestrav

// The assembly tools through the window: the fragment list (ListView4) as a
// head page file's choice and the second search leave it, its sorting and
// the buttons it enables, the save dialogs of Combine MDF and create data
// file, and Memo3 as the commands leave it. What the tools compute is
// tested on the engines in tests/assemble.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/Form.h"
#include "assemble/AssemblyFixture.h"
#include "platform/FileStream.h"
#include "scan/StoreRecords.h"

namespace kestrav {
namespace {

using namespace test;

constexpr char kCombineTitle[] = "保存MDF文件,请注意别保存到原数据所在盘，防止覆盖";
constexpr char kOutputIsInput[] =
    "error,输出文件不能是扫描的源文件或碎片文件(output is the source or a store file):";

class AssemblyFormTest : public AssemblyStoreTest {
 protected:
  void SetUp() override {
    AssemblyStoreTest::SetUp();
    NewForm();
  }

  void NewForm() {
    Form.reset();
    Host = std::make_unique<ScriptedHost>();
    Form = std::make_unique<Tfrmfindmdffile>(*Host, [](std::vector<std::string>& out) {
      out.clear();
      return true;
    });
  }

  static Page P(std::int32_t n) { return PageOf(OwnDatabase(), n); }
  static std::vector<Page> Head() { return PagesOf(OwnDatabase(), 0, 39); }
  static Frag Own(std::int32_t first, std::int32_t last, std::int32_t at) {
    return {PagesOf(OwnDatabase(), first, last), first, at, {}};
  }

  // Steps 2 and 3: the store is opened and its head page file chosen; the
  // texts shown so far are dropped.
  void OpenStore() {
    Host->OpenAnswers.push_back(FragmentFile());
    Form->Run(&Tfrmfindmdffile::Button6Click);
    ASSERT_EQ(Form->ComboBox2.Items().size(), 1u);
    Form->ComboBox2.SetItemIndex(0);
    Form->Run(&Tfrmfindmdffile::ComboBox2Select);
    ASSERT_TRUE(Form->Button3.Enabled()) << Describe();
    Host->Shown.clear();
  }

  // The fragment list as [first page, end page) per item, in list order.
  std::vector<std::pair<std::int64_t, std::int64_t>> ListRanges() const {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const TListItem& item : Form->ListView4.Items())
      ranges.emplace_back(std::stoll(item.SubItems.at(3)), std::stoll(item.SubItems.at(4)));
    return ranges;
  }
  std::vector<std::vector<std::string>> ListCells() const {
    std::vector<std::vector<std::string>> rows;
    for (const TListItem& item : Form->ListView4.Items()) {
      rows.push_back({item.Caption});
      rows.back().insert(rows.back().end(), item.SubItems.begin(), item.SubItems.end());
    }
    return rows;
  }

  void SecondSearch() { Form->Run(&Tfrmfindmdffile::Button12Click); }
  void SortByFirstPage() { Form->ListView4ColumnClick(kListFirstPage); }

  const std::vector<std::string>& Memo3() const { return Form->Memo3.Lines(); }
  bool ButtonsEnabled() const {
    return Form->Button8.Enabled() && Form->Button12.Enabled() && Form->Button13.Enabled();
  }
  bool ButtonsDisabled() const {
    return !Form->Button8.Enabled() && !Form->Button12.Enabled() && !Form->Button13.Enabled();
  }
  std::string Describe() const {
    std::string s = "memo3:";
    for (const auto& l : Memo3()) s += " [" + l + "]";
    s += " messages:";
    for (const auto& m : Host->Messages()) s += " [" + m + "]";
    return s;
  }

  std::unique_ptr<ScriptedHost> Host;
  std::unique_ptr<Tfrmfindmdffile> Form;
};

TEST_F(AssemblyFormTest, ChoosingTheHeadPageFileShowsTheHeadRunSortedByFirstPage) {
  WriteStore(Head(), {Own(40, 59, 5000)});
  Form->ListView4.SetVisible(false);
  OpenStore();
  EXPECT_EQ(ListCells(), (std::vector<std::vector<std::string>>{{"1", "0", "0", "320", "0", "40", " "}}));
  EXPECT_TRUE(Form->ListView4.Visible());
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_EQ(Form->ListSortColumn, kListFirstPage);
  EXPECT_TRUE(Memo3().empty()) << Describe();
  // PageMap holds the head run: page 1, the PFS page, was read.
  EXPECT_EQ(Form->Assembly.PageMap.Get(1).OwnerId, 99);
}

// A run clears Memo3 and shows the list in row order with the buttons off
// until the list is sorted by first page again.
TEST_F(AssemblyFormTest, TheSecondSearchShowsItsFindsInRowOrderUntilSorted) {
  WriteStore(Head(), {Own(60, 81, 6000), Own(88, 99, 7000), Own(40, 59, 5000)});
  OpenStore();
  Form->Memo3.Add("from before");
  SecondSearch();
  EXPECT_EQ(Memo3(), (std::vector<std::string>{"找到碎片号2", "本次找到碎片数量1。二次查找完毕"}));
  EXPECT_TRUE(ButtonsDisabled());
  SortByFirstPage();
  EXPECT_TRUE(ButtonsEnabled());
  SecondSearch();
  SortByFirstPage();
  SecondSearch();
  EXPECT_EQ(ListCells(), (std::vector<std::vector<std::string>>{{"1", "0", "0", "320", "0", "40", " "},
                                                                 {"2", "0", "1", "176", "60", "82", " "},
                                                                 {"3", "0", "2", "96", "88", "100", " "},
                                                                 {"4", "0", "3", "160", "40", "60", " "}}));
  EXPECT_EQ(Memo3(), (std::vector<std::string>{"找到碎片号1", "本次找到碎片数量1。二次查找完毕"}));
  SortByFirstPage();
  SecondSearch();
  EXPECT_EQ(Memo3(), std::vector<std::string>{"本次找到碎片数量0。二次查找完毕"});
  EXPECT_EQ(ListRanges(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 40}, {40, 60}, {60, 82}, {88, 100}}));
}

TEST_F(AssemblyFormTest, ChoosingTheSameHeadPageFileAgainKeepsTheListUntilTheStoreIsOpenedAgain) {
  WriteStore(Head(), {Own(40, 59, 5000), Own(60, 81, 6000)});
  OpenStore();
  SecondSearch();
  Form->Assembly.PageMap.At(150)->OwnerId = 12345;
  Form->ComboBox2.SetItemIndex(0);
  Form->Run(&Tfrmfindmdffile::ComboBox2Select);
  EXPECT_EQ(ListRanges(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 40}, {40, 60}}));
  EXPECT_EQ(Form->Assembly.PageMap.Get(150).OwnerId, 12345);
  EXPECT_TRUE(ButtonsEnabled());
  // Opening the store again starts the same head page file afresh.
  Host->OpenAnswers.push_back(FragmentFile());
  Form->Run(&Tfrmfindmdffile::Button6Click);
  Form->ComboBox2.SetText(HeadFile());
  Form->Run(&Tfrmfindmdffile::ComboBox2Select);
  EXPECT_EQ(ListRanges(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 40}}));
  EXPECT_FALSE(Form->Assembly.FragmentChosen.IsChosen(0));
  EXPECT_EQ(Form->Assembly.PageMap.Get(150).OwnerId, 0);
}

TEST_F(AssemblyFormTest, AHeadPageFileWithoutANameKeepsTheToolsAndCreateMdfAsksForRows) {
  // A head run of 20 pages (page 32 not in it), the rest in fragments.
  std::vector<Page> head;
  for (std::int32_t k = 0; k < 20; ++k) head.push_back(P(k));
  WriteStore(head, {Own(20, 39, 4000), Own(40, 59, 5000), {PagesOf(ForeignDatabase(), 40, 59), 40, 9000, {}},
                    Own(60, 81, 6000)});
  Host->OpenAnswers.push_back(FragmentFile());
  Form->Run(&Tfrmfindmdffile::Button6Click);
  Form->ComboBox2.SetItemIndex(0);
  Form->Run(&Tfrmfindmdffile::ComboBox2Select);
  EXPECT_EQ(Host->Messages(), std::vector<std::string>{"无效文件"});
  EXPECT_TRUE(Form->Button3.Enabled());
  EXPECT_TRUE(Form->Button5.Enabled());
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_EQ(Form->edtfilename.Text(), "hmdf800.mdf");
  // Create MDF in the manual mode: the head run, the fragment that follows
  // it by page number, then (asked where two fragments start at page 40)
  // the own one; asked again where none follows, it stops.
  Form->CheckBox4.SetChecked(true);
  Host->Shown.clear();
  Host->SaveAnswers.push_back(Path("created.mdf"));
  Host->InputAnswers.push_back("2");
  Host->InputAnswers.push_back("00000");
  Form->Run(&Tfrmfindmdffile::Button3Click);
  ASSERT_EQ(Host->Shown.at(0).Kind, "save");
  EXPECT_EQ(Host->Shown[0].Text, "hmdf800.mdf");
  const auto created = SplitPages(ReadBytes(Path("created.mdf")));
  ASSERT_GE(created.size(), 60u) << Describe();
  for (std::int32_t p = 0; p < 60; ++p) EXPECT_EQ(created[static_cast<std::size_t>(p)], P(p)) << p;
}

TEST_F(AssemblyFormTest, AHeadPageFileThatCannotBeOpenedLeavesNoListBehind) {
  WriteStore(Head(), {Own(40, 59, 5000)});
  OpenStore();
  ASSERT_EQ(Form->ListView4.Items().size(), 1u);
  Form->ComboBox2.SetText(StoreFolder() + "hmdf9999");
  Form->Run(&Tfrmfindmdffile::ComboBox2Select);
  EXPECT_EQ(Host->Messages(), std::vector<std::string>{"文件打开失败"});
  EXPECT_TRUE(Form->ListView4.Items().empty());
  EXPECT_TRUE(ButtonsDisabled());
}

TEST_F(AssemblyFormTest, CommandsOnAnEmptyListDoNothing) {
  Form->Button8.SetEnabled(true);
  Form->Button12.SetEnabled(true);
  Form->Button13.SetEnabled(true);
  Form->Memo3.Add("kept");
  Form->ListView4.SetVisible(false);
  for (auto handler : {&Tfrmfindmdffile::Button12Click, &Tfrmfindmdffile::Button8Click,
                       &Tfrmfindmdffile::Button13Click}) {
    Form->Run(handler);
    EXPECT_EQ(Memo3(), std::vector<std::string>{"kept"});
    EXPECT_TRUE(Host->Shown.empty());
    EXPECT_TRUE(ButtonsEnabled());
    EXPECT_FALSE(Form->ListView4.Visible());
  }
}

TEST_F(AssemblyFormTest, ADoubleClickHidesTheListAndTheSearchOrAChoiceShowsIt) {
  WriteStore(Head(), {Own(40, 59, 5000)});
  OpenStore();
  Form->Run(&Tfrmfindmdffile::ListView4DblClick);
  EXPECT_FALSE(Form->ListView4.Visible());
  SecondSearch();
  EXPECT_TRUE(Form->ListView4.Visible());
  Form->Run(&Tfrmfindmdffile::ListView4DblClick);
  Form->ComboBox2.SetItemIndex(0);
  Form->Run(&Tfrmfindmdffile::ComboBox2Select);
  EXPECT_TRUE(Form->ListView4.Visible());
}

struct SortRow {
  int column;
  std::vector<std::string> captions;  // after the sort
  bool enabled;
};

TEST_F(AssemblyFormTest, SortingByAColumnAndTheButtons) {
  // Items as captions and cells; numbers of different lengths sort as numbers.
  const std::vector<TListItem> items = {
      {"3", {"0", "12", "96", "100", "112", "beta"}},
      {"1", {"0", "0", "800", "0", "100", "Alpha"}},
      {"10", {"0", "9", "16", "200", "202", "gamma"}},
      {"2", {"0", "100", "8", "112", "113", "alpha2"}},
  };
  const SortRow rows[] = {
      {0, {"1", "2", "3", "10"}, false}, {2, {"1", "10", "3", "2"}, false}, {3, {"2", "10", "3", "1"}, false},
      {4, {"1", "3", "2", "10"}, true},  {5, {"1", "3", "2", "10"}, false},
      {6, {"1", "2", "3", "10"}, false},
  };
  for (const SortRow& row : rows) {
    SCOPED_TRACE(row.column);
    Form->ListView4.MutableItems() = items;
    Form->Button8.SetEnabled(!row.enabled);
    Form->Button12.SetEnabled(!row.enabled);
    Form->Button13.SetEnabled(!row.enabled);
    Form->ListView4ColumnClick(row.column);
    std::vector<std::string> captions;
    for (const TListItem& item : Form->ListView4.Items()) captions.push_back(item.Caption);
    EXPECT_EQ(captions, row.captions);
    EXPECT_EQ(ButtonsEnabled(), row.enabled);
    EXPECT_EQ(ButtonsDisabled(), !row.enabled);
    EXPECT_EQ(Form->ListSortColumn, row.column);
  }
}

// Combine MDF takes the list as the window shows it (an edited cell counts)
// and asks for the output only when the list starts with the head run.
TEST_F(AssemblyFormTest, CombineAsksForTheOutputAndWritesTheListShown) {
  WriteStore(Head(), {Own(40, 59, 5000)});
  OpenStore();
  // The first item does not start at page 0: no dialog, Memo3 cleared.
  Form->ListView4.MutableItems()[0].SubItems[3] = "1";
  Form->Memo3.Add("from before");
  Form->Run(&Tfrmfindmdffile::Button8Click);
  EXPECT_TRUE(Host->Shown.empty());
  EXPECT_TRUE(Memo3().empty());
  // A cancelled dialog writes nothing.
  Form->ListView4.MutableItems()[0].SubItems[3] = "0";
  Form->Run(&Tfrmfindmdffile::Button8Click);
  ASSERT_EQ(Host->Shown.size(), 1u);
  EXPECT_EQ(Host->Shown[0].Kind, "save");
  EXPECT_EQ(Host->Shown[0].Caption, kCombineTitle);
  EXPECT_EQ(Host->Shown[0].Text, "synth.mdf");
  EXPECT_FALSE(FileExists(Output()));
  // Found by the second search and sorted: the file, the gauge full.
  SecondSearch();
  SortByFirstPage();
  Host->SaveAnswers.push_back(Output());
  const std::size_t messagesBefore = Host->Messages().size();
  Form->Run(&Tfrmfindmdffile::Button8Click);
  // The file written is judged: pages of the original after page 59 that
  // the file allocated were never found, and the window says so.
  ASSERT_EQ(Memo3().size(), 2u) << Describe();
  EXPECT_EQ(Memo3()[0], "组合完毕");
  EXPECT_EQ(Memo3()[1].rfind("写入的文件逐页检查:", 0), 0u) << Memo3()[1];
  ASSERT_EQ(Host->Messages().size(), messagesBefore + 1) << Describe();
  const std::string said = Host->Messages().back();
  const std::string prefix = "警告:写入的文件不完整,可疑0页,缺失";
  ASSERT_EQ(said.rfind(prefix, 0), 0u) << said;
  const std::int64_t missing = std::stoll(said.substr(prefix.size()));
  EXPECT_GT(missing, 0) << said;
  EXPECT_LE(missing, 140) << said;  // never more than the pages after those written
  EXPECT_NE(said.find("Numbers"), std::string::npos) << said;
  EXPECT_EQ(Form->Gauge.Progress(), 100);
  const auto written = SplitPages(ReadBytes(Output()));
  ASSERT_EQ(written.size(), 200u);
  for (std::int32_t p = 0; p < 60; ++p) EXPECT_EQ(written[static_cast<std::size_t>(p)], P(p)) << p;
  // Neither the current database file nor the list changes.
  EXPECT_EQ(Form->DataFile.DataFileStream.Path(), HeadFile());
  EXPECT_EQ(ListRanges(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 40}, {40, 60}}));
}

TEST_F(AssemblyFormTest, CreateDataFileAsksForTheOutputUnderTheFilesName) {
  WriteStore(Head(), {Own(40, 45, 5000)});
  OpenStore();
  Host->SaveAnswers.push_back(Output());
  Form->Run(&Tfrmfindmdffile::Button10Click);
  ASSERT_FALSE(Host->Shown.empty());
  EXPECT_EQ(Host->Shown[0].Caption, "保存MDF文件");
  EXPECT_EQ(Host->Shown[0].Text, "synth.mdf");
  EXPECT_EQ(Host->Messages(), std::vector<std::string>{"系统检查完毕,现在可以浏览表结构和数据。"});
  EXPECT_EQ(SplitPages(ReadBytes(Output())).size(), 46u);
  EXPECT_EQ(Form->DataFile.DataFileStream.Path(), HeadFile());
  EXPECT_EQ(Form->ListView4.Items().size(), 1u);
}

// The window's outputs are never the files it lists or reads.
TEST_F(AssemblyFormTest, TheOutputIsNeverAFileTheWindowReads) {
  WriteStore(Head(), {Own(40, 59, 5000)});
  OpenStore();
  for (const std::string& target : {HeadFile(), FragmentFile(), StoreFolder() + "sysinfo"}) {
    SCOPED_TRACE(target);
    const std::string before = FileDigest(target);
    for (auto handler : {&Tfrmfindmdffile::Button8Click, &Tfrmfindmdffile::Button10Click}) {
      Host->Shown.clear();
      Host->SaveAnswers.push_back(target);
      Form->Run(handler);
      EXPECT_EQ(Host->Messages(), std::vector<std::string>{kOutputIsInput + target});
      EXPECT_EQ(FileDigest(target), before);
    }
  }
}

TEST_F(AssemblyFormTest, ThePageCheckClearsMemo3) {
  WriteStore(Head(), {Own(40, 59, 5000)});
  OpenStore();
  Form->Memo3.Add("from before");
  Form->Run(&Tfrmfindmdffile::Button13Click);
  // The list holds the head run alone: the pages after it up to the
  // declared size are checked too.
  const std::vector<std::string> lines = Memo3();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("from before")), 0);
  EXPECT_EQ(lines.back(), "检测完毕");
}

}  // namespace
}  // namespace kestrav

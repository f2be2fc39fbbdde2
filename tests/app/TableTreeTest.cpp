// Opening a database for browsing (ReadCatalog through Button5) and choosing
// a table in the tree, on synthetic data files of every version.
#include <filesystem>
#include <fstream>

#include "app/BrowseFormFixture.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "support/SyntheticDb.h"

namespace kestrav::test {
namespace {

std::string Cell(const SynthValue& v) { return v ? *v : "<NULL>"; }

class TableTreeTest : public BrowseFormTest {
 protected:
  // Writes a synthetic data file and returns its path.
  std::string Write(const std::string& name, const SynthOptions& options, const std::vector<SynthTable>& tables) {
    const std::string path = Path(name);
    last_ = WriteDatabase(path, options, tables);
    return path;
  }
  const SynthTableInfo& Info(const std::string& table) const { return *last_.Find(table); }
  SynthDatabase last_;
};

// Every version and boot number: the version buttons, the tree of user
// tables, and every cell of every sample table.
TEST_F(TableTreeTest, SampleTablesOfEveryVersionShowEveryCell) {
  const struct {
    const char* Version;
    int Boot;
    TRadioButton Tfrmfindmdffile::*Button;
  } rows[] = {{"SQL2000", 515, &Tfrmfindmdffile::rd2000}, {"SQL2000", 539, &Tfrmfindmdffile::rd2000},
              {"SQL2005", 611, &Tfrmfindmdffile::rd2005}, {"SQL2008", 655, &Tfrmfindmdffile::rd2008},
              {"SQL2008", 661, &Tfrmfindmdffile::rd2008}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Boot);
    NewForm();
    const auto tables = SampleTables(row.Version);
    const std::string path = Write("sample" + std::to_string(row.Boot) + ".mdf", OptionsFor(row.Version, row.Boot), tables);
    Form->StringGrid2.SetVisible(true);
    EXPECT_TRUE(BrowseDataFile(path).empty());
    EXPECT_EQ(VersionName(Form->Database.Catalog.Version), row.Version);
    EXPECT_TRUE(((*Form).*(row.Button)).Checked());
    EXPECT_FALSE(Form->LoadingCatalog);
    EXPECT_FALSE(Form->StringGrid2.Visible());
    ASSERT_EQ(Form->TreeView1.Roots().size(), 1u);
    EXPECT_EQ(Form->TreeView1.Roots()[0]->Text, "sysobjects");
    EXPECT_TRUE(Form->TreeView1.Roots()[0]->Expanded);

    std::vector<std::string> names;
    for (const auto& t : tables) names.push_back(t.Name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(TreeTables(*Form), names);

    for (const SynthTable& t : tables) {
      SCOPED_TRACE(t.Name);
      const TableRead read = ReadTable(t.Name);
      EXPECT_TRUE(read.Messages.empty());
      Row columns;
      for (const auto& c : t.Columns) columns.push_back(c.Name);
      EXPECT_EQ(read.Columns, columns);
      RowList expected;
      for (const SynthRow& r : t.Rows) {
        Row cells;
        for (const auto& v : r) cells.push_back(Cell(v));
        expected.push_back(cells);
      }
      EXPECT_EQ(read.Rows, expected);
      EXPECT_EQ(Form->Edit2.Text(), std::to_string(t.Rows.size()));
      EXPECT_FALSE(Form->Button4.Enabled());
    }
  }
}

// A file of 10 page records is read (its system tables lie beyond page 9,
// so it says that no catalog can be read); one of 9 is refused and leaves
// the page index and the catalog of the database opened before.
TEST_F(TableTreeTest, AtLeastTenPageRecords) {
  const std::string full = Write("full.mdf", OptionsFor("SQL2000"), SampleTables("SQL2000"));
  const auto bytes = ReadBytes(full);
  const std::string ten = Path("ten.mdf"), nine = Path("nine.mdf");
  ASSERT_TRUE(WriteBytes(ten, std::span(bytes).first(10 * 8192)));
  ASSERT_TRUE(WriteBytes(nine, std::span(bytes).first(9 * 8192 + 4095)));  // 9.4999 records count 9

  std::vector<int> gauge;  // once per page record while the index is built
  Host->OnProcessMessages = [&] { gauge.push_back(Form->Gauge.Progress()); };
  EXPECT_EQ(BrowseDataFile(ten), std::vector<std::string>{msg::NoCatalog("syscolumns, sysobjects")});
  EXPECT_EQ(Form->Database.PageIndex.Count, 10);
  ASSERT_GE(gauge.size(), 10u);
  EXPECT_EQ(std::vector<int>(gauge.begin(), gauge.begin() + 10),
            (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  Host->OnProcessMessages = nullptr;

  ASSERT_TRUE(BrowseDataFile(full).empty());
  const auto index = Form->Database.PageIndex.Count;
  const auto columns = Form->Database.Catalog.AllColumnCount;
  EXPECT_EQ(BrowseDataFile(nine), std::vector<std::string>{"无效文件"});
  EXPECT_TRUE(Form->LoadingCatalog);
  EXPECT_TRUE(TreeTables(*Form).empty());
  EXPECT_EQ(Form->Database.PageIndex.Count, index);
  EXPECT_EQ(Form->Database.Catalog.AllColumnCount, columns);
}

// Boot version 612 names no version: the buttons, and so SqlVersion, stay.
TEST_F(TableTreeTest, UnknownBootVersionKeepsTheButtons) {
  const std::string v2005 = Write("a.mdf", OptionsFor("SQL2005"), SampleTables("SQL2005"));
  const std::string v612 = Write("b.mdf", OptionsFor("SQL2005", 612), SampleTables("SQL2005"));
  ASSERT_TRUE(BrowseDataFile(v2005).empty());
  ASSERT_TRUE(Form->rd2005.Checked());
  EXPECT_TRUE(BrowseDataFile(v612).empty());
  EXPECT_TRUE(Form->rd2005.Checked());
  EXPECT_EQ(VersionName(Form->Database.Catalog.Version), "SQL2005");
  EXPECT_EQ(TreeTables(*Form).size(), SampleTables("SQL2005").size());

  NewForm();  // rd2000 as the window opens
  EXPECT_TRUE(BrowseDataFile(Write("c.mdf", OptionsFor("SQL2000", 612), SampleTables("SQL2000"))).empty());
  EXPECT_EQ(VersionName(Form->Database.Catalog.Version), "SQL2000");
}

// Tables named b then a show as a, b; the system tables are not listed.
// Choosing a node sets the selection, Label12 and Button7.
TEST_F(TableTreeTest, TreeIsSortedAndChoosingANodeSelectsItsTable) {
  for (const char* version : {"SQL2000", "SQL2008"}) {
    SCOPED_TRACE(version);
    NewForm();
    const std::string path =
        Write(std::string(version) + ".mdf", OptionsFor(version), {CountingTable("b", 3), CountingTable("a", 2)});
    ASSERT_TRUE(BrowseDataFile(path).empty());
    EXPECT_EQ(TreeTables(*Form), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(Form->Button7.Enabled());

    ASSERT_TRUE(ChooseTable("b"));
    EXPECT_EQ(Form->Label12.Caption(), "b");
    EXPECT_TRUE(Form->Button7.Enabled());
    EXPECT_EQ(Trim(Form->SelTableKind), "U");
    EXPECT_EQ(Form->SelTableId, std::to_string(Info("b").ObjectId));
    ASSERT_TRUE(ChooseTable("a"));
    EXPECT_EQ(Form->SelTableName, "a");
    EXPECT_EQ(Form->SelTableId, std::to_string(Info("a").ObjectId));

    // The root: "SQL2000" selects the sysobjects table itself (kind S, id 1),
    // shown like a user table; "SQL2008" has no such row, so the previous
    // selection's kind and id stay.
    ASSERT_TRUE(ChooseTable("sysobjects"));
    EXPECT_EQ(Form->SelTableName, "sysobjects");
    EXPECT_EQ(Form->Label12.Caption(), "sysobjects");
    if (std::string(version) == "SQL2000") {
      EXPECT_EQ(Trim(Form->SelTableKind), "S");
      EXPECT_EQ(Form->SelTableId, "1");
      Form->Run(&Tfrmfindmdffile::Button7Click);
      EXPECT_EQ(GridColumns(*Form).front(), "name");
      const RowList rows = GridRows(*Form);
      EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.front() == "a"; }));
    } else {
      EXPECT_EQ(Form->SelTableId, std::to_string(Info("a").ObjectId));
    }
  }
}

// A second ReadCatalog replaces the tree and the catalog.
TEST_F(TableTreeTest, OpeningAnotherFileReplacesTheTree) {
  ASSERT_TRUE(BrowseDataFile(Write("one.mdf", OptionsFor("SQL2008"), {CountingTable("first", 2)})).empty());
  ASSERT_TRUE(BrowseDataFile(Write("two.mdf", OptionsFor("SQL2000"), {CountingTable("second", 2)})).empty());
  EXPECT_EQ(TreeTables(*Form), std::vector<std::string>{"second"});
  EXPECT_EQ(Form->TreeView1.Roots().size(), 1u);
  EXPECT_EQ(ReadTable("second").Rows.size(), 2u);
}

// In the window a page that fails its checksum is listed in Memo1 (and
// its rows shown); no message box interrupts the user.
TEST_F(TableTreeTest, DamageIsListedInMemo1) {
  SynthOptions options = OptionsFor("SQL2005");
  options.Protection = SynthProtection::Checksum;
  const std::string path = Write("damaged.mdf", options, {CountingTable("Orders", 100, 40)});
  const std::int32_t page = Info("Orders").DataPages[0];
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(page) * 8192 + 5000);
    f.put('\x55');
  }
  ASSERT_TRUE(BrowseDataFile(path).empty());
  const TableRead read = ReadTable("Orders");
  EXPECT_TRUE(read.Messages.empty());
  EXPECT_EQ(read.Rows.size(), 100u);
  ASSERT_FALSE(Form->Memo1.Lines().empty());
  EXPECT_EQ(Form->Memo1.Lines().back(),
            msg::DamageLine("Orders", page, -1, msg::kDamagePageFailsCheck, 0, 40, "checksum"));
}

}  // namespace
}  // namespace kestrav::test

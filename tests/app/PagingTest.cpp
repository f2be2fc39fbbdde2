// The table page walk in blocks, Button7, Button4, the partitions of
// ComboBox3, the page selection keys, Button5's failures and Button9.
#include <filesystem>
#include <fstream>

#include "browse/FindRow.h"
#include "support/Versions.h"
#include "app/BrowseFormFixture.h"
#include "format/Catalog.h"
#include "format/Page.h"
#include "support/SyntheticDb.h"

namespace kestrav::test {
namespace {

class PagingTest : public BrowseFormTest {
 protected:
  // A synthetic data file of the given tables, opened with Button5.
  void Open(const std::string& version, const std::vector<SynthTable>& tables) {
    path_ = Path("db.mdf");
    db_ = WriteDatabase(path_, OptionsFor(version), tables);
    const auto messages = BrowseDataFile(path_);
    ASSERT_TRUE(messages.empty()) << messages.front();
  }
  // The Id column (column 1) of the grid's rows, and their row numbers.
  std::vector<std::int32_t> Ids() const {
    std::vector<std::int32_t> ids;
    for (int r = 1; r <= Form->StringGrid1.RowCount() - 2; ++r) {
      EXPECT_EQ(Form->StringGrid1.Cell(0, r), std::to_string(r));
      ids.push_back(std::stoi(Form->StringGrid1.Cell(1, r)));
    }
    return ids;
  }
  std::string path_;
  SynthDatabase db_;
};

// Blocks of rows as Button7 and Button4 show them.
struct BlockCase {
  const char* Name;
  int Rows;
  int RowsPerPage;
  std::vector<std::int32_t> Blocks;
};

TEST_F(PagingTest, BlocksEndAtTheFirstPagePassing5000Rows) {
  const BlockCase cases[] = {
      // 300 pages: 126 pages of 40 pass 5000 (5040); the third block holds the rest.
      {"12000 rows, 40 a page", 12000, 40, {5040, 5040, 1920}},
      {"5000 rows: not more than 5000", 5000, 40, {5000}},
      {"5040 rows: the last page passes 5000", 5040, 40, {5040}},
      {"5041 rows: one row left for a second block", 5041, 40, {5040, 1}},
      {"5001 rows, 10 a page", 5001, 10, {5001}},
      {"one row", 1, 40, {1}},
      {"no rows", 0, 40, {0}},
  };
  for (const char* version : {"SQL2000", "SQL2005", "SQL2008"})
    for (const BlockCase& c : cases) {
      SCOPED_TRACE(std::string(version) + ": " + c.Name);
      NewForm();
      Open(version, {CountingTable("Numbers", c.Rows, c.RowsPerPage)});
      const auto pages = static_cast<std::int32_t>(db_.Find("Numbers")->DataPages.size());
      ASSERT_TRUE(ChooseTable("Numbers"));
      Form->Run(&Tfrmfindmdffile::Button7Click);
      std::int32_t first = 1, seenPages = 0;
      for (std::size_t b = 0; b < c.Blocks.size(); ++b) {
        SCOPED_TRACE(b);
        if (b > 0) Form->Run(&Tfrmfindmdffile::Button4Click);
        const auto ids = Ids();
        ASSERT_EQ(static_cast<std::int32_t>(ids.size()), c.Blocks[b]);
        for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], first + static_cast<std::int32_t>(i));
        first += c.Blocks[b];
        seenPages += (c.Blocks[b] + c.RowsPerPage - 1) / c.RowsPerPage;
        EXPECT_EQ(Form->Edit2.Text(), std::to_string(c.Blocks[b]));
        const bool last = b + 1 == c.Blocks.size();
        EXPECT_EQ(Form->Button4.Enabled(), !last);
        EXPECT_EQ(Form->StringGrid1.Cell(0, Form->StringGrid1.RowCount() - 1), "");
        if (!last) {
          EXPECT_EQ(Form->Table.NextTablePage, seenPages);
        }
      }
      EXPECT_EQ(Form->Table.TablePages.size(), static_cast<std::size_t>(pages));
      EXPECT_TRUE(Messages().empty());
    }
}

// Button7 again starts over: the first block, numbered from 1.
TEST_F(PagingTest, Button7AgainShowsTheFirstBlockAgain) {
  Open("SQL2008", {CountingTable("Numbers", 12000, 40)});
  ASSERT_TRUE(ChooseTable("Numbers"));
  Form->Run(&Tfrmfindmdffile::Button7Click);
  Form->Run(&Tfrmfindmdffile::Button4Click);
  ASSERT_EQ(Ids().front(), 5041);
  Form->Run(&Tfrmfindmdffile::Button7Click);
  EXPECT_EQ(Ids().front(), 1);
  EXPECT_EQ(Ids().size(), 5040u);
  EXPECT_EQ(Form->Table.NextTablePage, 126);
  EXPECT_TRUE(Form->Button4.Enabled());
}

// The grid: column names in row 0, row numbers in column 0, one empty row
// at the end, and exactly as many columns as the table has.
TEST_F(PagingTest, GridLayoutFollowsTheColumnDefinitions) {
  Open("SQL2000", {CountingTable("Numbers", 3), SampleTables("SQL2000")[3]});
  ASSERT_TRUE(ChooseTable("Numbers"));
  Form->Run(&Tfrmfindmdffile::Button7Click);
  EXPECT_EQ(Form->StringGrid1.ColCount(), 6);
  EXPECT_EQ(GridColumns(*Form), (Row{"Id", "Label", "Amount", "Flag", "Note"}));
  EXPECT_EQ(Form->StringGrid1.RowCount(), 5);
  EXPECT_EQ(GridRows(*Form)[2], (Row{"3", "row 3", "3.75", "1", "note 3"}));
  // A table without pages: only the header row and one empty row.
  ASSERT_TRUE(ChooseTable("Empty"));
  Form->Run(&Tfrmfindmdffile::Button7Click);
  EXPECT_EQ(Form->StringGrid1.RowCount(), 2);
  EXPECT_EQ(Form->StringGrid1.Cell(1, 1), "");
  EXPECT_EQ(Form->Edit2.Text(), "0");
  EXPECT_FALSE(Form->Button4.Enabled());
  EXPECT_TRUE(Form->Table.TablePages.empty());
}

// The gauge runs with the pages of a block and the window processes
// messages once per page.
TEST_F(PagingTest, GaugeAndMessagesPerPage) {
  Open("SQL2005", {CountingTable("Numbers", 400, 40)});
  ASSERT_TRUE(ChooseTable("Numbers"));
  std::vector<int> gauge;
  Host->OnProcessMessages = [&] { gauge.push_back(Form->Gauge.Progress()); };
  Form->Run(&Tfrmfindmdffile::Button7Click);
  EXPECT_EQ(gauge, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}

// A page record that cannot be read whole ends the block with the log line
// and "提数据失败"; Button4 retries the same block once the file is whole.
TEST_F(PagingTest, UnreadablePageEndsTheBlockAndButton4RetriesIt) {
  Open("SQL2000", {CountingTable("Numbers", 12000, 40)});
  const auto bytes = ReadBytes(path_);
  const SynthTableInfo& numbers = *db_.Find("Numbers");
  ASSERT_TRUE(ChooseTable("Numbers"));
  Form->Run(&Tfrmfindmdffile::Button7Click);
  ASSERT_EQ(Form->Table.NextTablePage, 126);

  // Cut the file inside the table's 200th page.
  std::filesystem::resize_file(path_, static_cast<std::uintmax_t>(numbers.DataPages[199]) * 8192 + 100);
  Form->Run(&Tfrmfindmdffile::Button4Click);
  EXPECT_EQ(Messages(), std::vector<std::string>{"提数据失败"});
  EXPECT_EQ(Form->Table.NextTablePage, 126);
  EXPECT_TRUE(Form->Button4.Enabled());
  EXPECT_EQ(Form->Edit2.Text(), "5040");
  EXPECT_EQ(GridRows(*Form).size(), 73u * 40);  // pages 126 to 198 were read
  std::string log;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_->Path()))
    if (e.is_regular_file() && e.path().filename().string().rfind("Log", 0) == 0) {
      std::ifstream in(e.path(), std::ios::binary);
      log.assign(std::istreambuf_iterator<char>(in), {});
    }
  EXPECT_NE(log.find(std::string("\xB8\xF9\xBE\xDD\xCA\xFD\xBE\xDD\xD2\xB3") + "199"), std::string::npos)
      << "log line 根据数据页199提数据失败";

  ASSERT_TRUE(WriteBytes(path_, bytes));
  Form->Run(&Tfrmfindmdffile::Button4Click);
  EXPECT_EQ(Ids().front(), 5041);
  EXPECT_EQ(Form->Edit2.Text(), "5040");

  // Button7 on a cut file: the walk's message, then the table's.
  std::filesystem::resize_file(path_, static_cast<std::uintmax_t>(numbers.DataPages[10]) * 8192);
  Form->Run(&Tfrmfindmdffile::Button7Click);
  EXPECT_EQ(Messages().back(), "取表id" + std::to_string(numbers.ObjectId) + "数据失败");
  EXPECT_EQ(Messages()[Messages().size() - 2], "提数据失败");
  EXPECT_EQ(GridRows(*Form).size(), 400u);
}

// Page selection keys, with the two cases where pages without the
// version's usual header are read (see PageOfTable).
TEST(PageOfTable, Keys) {
  const auto entry = [](std::uint8_t type, std::int32_t obj, std::uint16_t index, std::uint8_t flags) {
    std::array<std::uint8_t, 96> h{};
    h[1] = type;
    h[2] = flags;
    h[6] = static_cast<std::uint8_t>(index);
    h[7] = static_cast<std::uint8_t>(index >> 8);
    for (int i = 0; i < 4; ++i) h[24 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(obj) >> (8 * i));
    return MakePageIndexEntry(h);
  };
  const struct {
    const char* Name;
    const char* Version;
    TPageIndexEntry Page;
    std::int32_t Obj;
    std::uint16_t Index;
    bool Read;
  } rows[] = {
      {"2000: object id alone", "SQL2000", entry(1, 1977058079, 0, 0), 1977058079, 0, true},
      {"2000: any index field", "SQL2000", entry(1, 1977058079, 7, 4), 1977058079, 0, true},
      {"2000: an index page is not a data page", "SQL2000", entry(2, 1977058079, 0, 0), 1977058079, 0, false},
      {"2000: another object", "SQL2000", entry(1, 5, 0, 0), 6, 0, false},
      {"2005: unit of the new form", "SQL2005", entry(1, 30, 256, 4), 30, 256, true},
      {"2005: type flag bits not 4", "SQL2005", entry(1, 30, 256, 0), 30, 256, true},
      {"2005: other index field", "SQL2005", entry(1, 30, 257, 4), 30, 256, false},
      {"2008: type flag bits 4", "SQL2008", entry(1, 30, 256, 4), 30, 256, true},
      {"2008: system unit, type flag bits 0 (a SQL Server 2000 page of syscolumns)", "SQL2008",
       entry(1, 3, 0, 0), 3, 0, false},
      {"2008: system unit, type flag bits 4", "SQL2008", entry(1, 3, 0, 4), 3, 0, true},
      {"2008: new-form unit, type flag bits 0 (a live page)", "SQL2008", entry(1, 42, 256, 0), 42, 256, true},
      {"2005: upgraded table, page of the SQL Server 2000 header", "SQL2005", entry(1, 2041058307, 0, 0),
       2041058307, 1, true},
      {"2008: upgraded table, page of the SQL Server 2000 header", "SQL2008", entry(1, 2041058307, 0, 0),
       2041058307, 1, true},
      {"2008: upgraded table, page rewritten since", "SQL2008", entry(1, 2041058307, 1, 4), 2041058307, 1, true},
      {"2008: upgraded table, index field 0 with type flag bits 4", "SQL2008", entry(1, 2041058307, 0, 4),
       2041058307, 1, false},
      {"2008: system object below 100 keeps the exact key", "SQL2008", entry(1, 41, 0, 0), 41, 1, false},
  };
  for (const auto& r : rows) EXPECT_EQ(PageOfTable(test::VersionNamed(r.Version), r.Page, r.Obj, r.Index), r.Read) << r.Name;

  // SQL Server 2012 and later write the pages of sysrscols with type flag
  // bits 0: read with their boot version, they are taken; the key itself
  // is compared as before.
  const struct {
    const char* Name;
    std::int32_t Boot;
    TPageIndexEntry Page;
    std::int32_t Obj;
    std::uint16_t Index;
    bool Read;
  } newer[] = {
      {"661: sysrscols page with type flag bits 0", 661, entry(1, 3, 0, 0), 3, 0, false},
      {"706: sysrscols page with type flag bits 0", 706, entry(1, 3, 0, 0), 3, 0, true},
      {"904: sysrscols page with type flag bits 0", 904, entry(1, 3, 0, 0), 3, 0, true},
      {"904: type flag bits 4", 904, entry(1, 3, 0, 4), 3, 0, true},
      {"904: another object", 904, entry(1, 5, 0, 0), 3, 0, false},
      {"904: another index field", 904, entry(1, 3, 1, 0), 3, 0, false},
      {"904: an index page", 904, entry(2, 3, 0, 0), 3, 0, false},
      {"904: upgraded table, page of the SQL Server 2000 header", 904, entry(1, 2041058307, 0, 0), 2041058307, 1,
       true},
      {"904: upgraded table, page rewritten since (type flag bits 0)", 904, entry(1, 2041058307, 1, 0),
       2041058307, 1, true},
  };
  for (const auto& r : newer)
    EXPECT_EQ(PageOfTable(TSqlVersion::Sql2008, r.Page, r.Obj, r.Index, r.Boot), r.Read) << r.Name;
}

// "SQL2005" and "SQL2008": ComboBox3 lists the partitions; the rows are
// those of the first. A table without a rowset shows no rows.
TEST_F(PagingTest, PartitionsOfTheChosenTable) {
  for (const char* version : {"SQL2005", "SQL2008"}) {
    SCOPED_TRACE(version);
    NewForm();
    Open(version, {CountingTable("Numbers", 30), CountingTable("Other", 7)});
    const SynthTableInfo& numbers = *db_.Find("Numbers");
    const SynthTableInfo& other = *db_.Find("Other");
    ASSERT_TRUE(ChooseTable("Numbers"));
    Form->Run(&Tfrmfindmdffile::Button7Click);
    EXPECT_EQ(Form->ComboBox3.Items(), std::vector<std::string>{"normpartition:1"});
    EXPECT_FALSE(Form->ComboBox3.Enabled());
    std::int32_t objField = 0;
    std::uint16_t indexField = 0;
    SplitAllocUnitId(numbers.AllocUnitId, objField, indexField);
    EXPECT_EQ(Form->SelUnitObjId, std::to_string(objField));

    // Two more partitions of Numbers: the rowsets of Other, listed after.
    TCatalog& c = Form->Database.Catalog;
    const bool v2005 = std::string(version) == "SQL2005";
    const auto addRowset = [&](std::int64_t rowset) {
      if (v2005) {
        TRowsetRow r;
        r.RowsetId = rowset;
        r.IdMajor = numbers.ObjectId;
        c.RowsetRows.resize(static_cast<std::size_t>(c.RowsetCount));
        c.RowsetRows.push_back(r);
        ++c.RowsetCount;
      } else {
        TRowsetRow2008 r;
        r.RowsetId = rowset;
        r.IdMajor = numbers.ObjectId;
        r.IdMinor = 2;
        c.RowsetRows2008.resize(static_cast<std::size_t>(c.RowsetCount2008));
        c.RowsetRows2008.push_back(r);
        ++c.RowsetCount2008;
      }
    };
    addRowset(other.RowsetId);
    addRowset(other.RowsetId);
    Form->Run(&Tfrmfindmdffile::Button7Click);
    EXPECT_EQ(Form->ComboBox3.Items(),
              (std::vector<std::string>{"normpartition:1", "normpartition:2", "normpartition:3"}));
    EXPECT_EQ(Form->ComboBox3.ItemIndex(), 0);
    EXPECT_TRUE(Form->ComboBox3.Enabled());
    EXPECT_EQ(GridRows(*Form).size(), 30u);

    // No rowset at all.
    if (v2005) c.RowsetCount = 0;
    else c.RowsetCount2008 = 0;
    Form->Run(&Tfrmfindmdffile::Button7Click);
    EXPECT_TRUE(Form->ComboBox3.Items().empty());
    EXPECT_EQ(Form->StringGrid1.RowCount(), 2);
    EXPECT_EQ(Form->Edit2.Text(), "0");
    EXPECT_FALSE(Form->Button4.Enabled());
    EXPECT_TRUE(Messages().empty());
  }
}

// A table refused by the type rules: the reason, then "取表id…结构失败".
TEST_F(PagingTest, RefusedTableShowsBothMessages) {
  SynthTable variant{"Variant", {}, {}, 0};
  variant.Columns.push_back({"v", "sql_variant", 0, 0, 0, true});
  Open("SQL2000", {variant});
  ASSERT_TRUE(ChooseTable("Variant"));
  Form->Run(&Tfrmfindmdffile::Button7Click);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"本系统暂未处理sql_variant数据类型",
                                                  "取表id" + std::to_string(db_.Find("Variant")->ObjectId) + "结构失败"}));
}

// Button7 does nothing for a kind other than U and S, or before any table
// was matched.
TEST_F(PagingTest, Button7WithoutAUserOrSystemTableDoesNothing) {
  Open("SQL2000", {CountingTable("Numbers", 3)});
  Form->Run(&Tfrmfindmdffile::Button7Click);  // nothing chosen yet
  EXPECT_EQ(Form->StringGrid1.RowCount(), 5);
  Form->SelTableKind = "V ";
  Form->SelTableId = "1";
  Form->Run(&Tfrmfindmdffile::Button7Click);
  EXPECT_EQ(Form->StringGrid1.RowCount(), 5);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(PagingTest, Button5Failures) {
  // Yes while ComboBox2 still shows its initial text.
  Host->YesNoAnswers.push_back(true);
  Form->Run(&Tfrmfindmdffile::Button5Click);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"文件打开失败", "请先打开碎片文件并选择对应的数据库文件"}));
  EXPECT_TRUE(Form->ComboBox2.Enabled());
  ASSERT_EQ(Host->Shown.front().Kind, "yesno");
  EXPECT_EQ(Host->Shown.front().Caption, "数据文件类型选择");
  EXPECT_EQ(Host->Shown.front().Text, "直接从碎片文件查看请选是，从组合好的MDF文件或其他来源的MDF查看请选否");

  // No, and the dialog cancelled: nothing happens.
  NewForm();
  Host->YesNoAnswers.push_back(false);
  Form->Run(&Tfrmfindmdffile::Button5Click);
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(Form->StringGrid2.Visible());
  EXPECT_FALSE(Form->LoadingCatalog);

  // No, a file that does not open; a file of fewer than 10 pages.
  EXPECT_EQ(BrowseDataFile(Path("missing.mdf")), std::vector<std::string>{"文件打开失败"});
  const std::string small = Path("small.mdf");
  ASSERT_TRUE(WriteBytes(small, std::vector<std::uint8_t>(9 * 8192)));
  EXPECT_EQ(BrowseDataFile(small), std::vector<std::string>{"无效文件"});
  EXPECT_FALSE(Form->StringGrid2.Visible());
}

// Button9 over a fragment table set up in StringGrid2 (rows 1 to n).
class FindRowTest : public BrowseFormTest {
 protected:
  // Fragments as (length, pageid), in rows 1, 2, ...
  void SetTable(const std::vector<std::pair<int, int>>& fragments) {
    TStringGrid& g = Form->StringGrid2;
    g.SetRowCount(static_cast<int>(fragments.size()) + 1);
    g.SetCell(2, 0, "length");
    g.SetCell(3, 0, "pageid");
    for (std::size_t r = 0; r < fragments.size(); ++r) {
      g.SetCell(0, static_cast<int>(r) + 1, std::to_string(r + 1));
      g.SetCell(2, static_cast<int>(r) + 1, std::to_string(fragments[r].first));
      g.SetCell(3, static_cast<int>(r) + 1, std::to_string(fragments[r].second));
    }
  }
  std::vector<std::string> Find(bool smallest, const std::string& text) {
    Form->edtbegin.SetText(text);
    Host->YesNoAnswers.push_back(smallest);
    const std::size_t before = Messages().size();
    Form->Run(&Tfrmfindmdffile::Button9Click);
    const auto all = Messages();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }
};

TEST_F(FindRowTest, Cases) {
  std::vector<std::pair<int, int>> many(150, {10, 5000});
  many[4] = {50, 100};   // row 5: pages 100 to 149
  many[0] = {1, 150};    // the bound is strict: page 150 does not qualify
  many[1] = {1, 170};
  many[149] = {1, 160};  // row 150, the last, takes part
  many[7] = {1, 90};
  const struct {
    const char* Name;
    std::vector<std::pair<int, int>> Table;
    bool Smallest;
    const char* Text;
    std::vector<std::string> Shown;
  } rows[] = {
      {"yes: smallest page above 200", {{1, 100}, {1, 250}, {1, 250}, {1, 400}}, true, "200", {"250,行2", "250,行3"}},
      {"yes: nothing above", {{1, 100}, {1, 250}}, true, "400", {}},
      {"yes: leading blanks are allowed", {{1, 100}, {1, 250}}, true, " 200", {"250,行2"}},
      {"no: the fragment after row 5", many, false, "5", {"160,行150"}},
      {"no: rows beyond 200 either side do not count", {{1, 10}, {5, 20}, {1, 30}}, false, "2", {"30,行3"}},
      {"not a number", {{1, 100}}, true, "abc", {"'abc' is not a valid integer value"}},
      {"empty", {{1, 100}}, false, "", {"'' is not a valid integer value"}},
      {"row 0 is the header", {{1, 100}}, false, "0",
       {"行号0不在碎片表内(row not in the fragment table: 1-1)"}},
      {"row past the table", {{1, 100}, {1, 200}}, false, "3",
       {"行号3不在碎片表内(row not in the fragment table: 1-2)"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Name);
    NewForm();
    SetTable(r.Table);
    Form->StringGrid2.SetVisible(false);
    EXPECT_EQ(Find(r.Smallest, r.Text), r.Shown);
    ASSERT_EQ(Host->Shown.front().Text, "直接取最小请选是，从行范围看请选否");
    // Only the Yes mode with a number shows StringGrid2.
    const bool number = r.Shown.empty() || r.Shown.front().find("valid integer") == std::string::npos;
    EXPECT_EQ(Form->StringGrid2.Visible(), r.Smallest && number);
  }
}

// The No mode looks at most 200 rows either side of the row.
TEST_F(FindRowTest, NoModeLooksTwoHundredRowsEitherSide) {
  std::vector<std::pair<int, int>> table(500, {1, 9000});
  table[249] = {10, 1000};  // row 250: bound 1010
  table[48] = {1, 1500};    // row 49: 201 rows before, not looked at
  table[49] = {1, 1600};    // row 50: 200 rows before
  table[450] = {1, 1400};   // row 451: 201 rows after, not looked at
  SetTable(table);
  EXPECT_EQ(Find(false, "250"), std::vector<std::string>{"1600,行50"});
}

}  // namespace
}  // namespace kestrav::test

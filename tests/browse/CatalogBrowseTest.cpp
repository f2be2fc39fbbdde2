// Opening a database for browsing and reading its tables through the
// engines, on synthetic data files of every version: the version read, the
// sorted user tables and every cell.
#include <algorithm>
#include <fstream>

#include "browse/BrowseFixture.h"
#include "platform/Messages.h"
#include "support/SyntheticDb.h"

namespace kestrav::test {
namespace {

std::string Cell(const SynthValue& v) { return v ? *v : "<NULL>"; }

class CatalogBrowseTest : public BrowseTest {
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

// Every version and boot number: the version read, the user tables in
// sorted order and every cell of every sample table in one block.
TEST_F(CatalogBrowseTest, SampleTablesOfEveryVersionShowEveryCell) {
  const struct {
    const char* Version;
    int Boot;
  } rows[] = {{"SQL2000", 515}, {"SQL2000", 539}, {"SQL2005", 611}, {"SQL2008", 655}, {"SQL2008", 661}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Boot);
    NewBrowser();
    const auto tables = SampleTables(row.Version);
    const std::string path = Write("sample" + std::to_string(row.Boot) + ".mdf", OptionsFor(row.Version, row.Boot), tables);
    EXPECT_TRUE(BrowseDataFile(path).empty());
    EXPECT_EQ(VersionName(Database.Catalog.Version), row.Version);
    EXPECT_EQ(VersionName(FallbackVersion), row.Version);
    EXPECT_FALSE(LoadingCatalog);

    std::vector<std::string> names;
    for (const auto& t : tables) names.push_back(t.Name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(TreeTables(), names);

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
      EXPECT_EQ(read.Blocks, std::vector<std::int32_t>{static_cast<std::int32_t>(t.Rows.size())});
    }
  }
}

// A file of 10 page records is read (no catalog can be read from it); one
// of 9 is refused and leaves the page index and catalog opened before.
TEST_F(CatalogBrowseTest, AtLeastTenPageRecords) {
  const std::string full = Write("full.mdf", OptionsFor("SQL2000"), SampleTables("SQL2000"));
  const auto bytes = ReadBytes(full);
  const std::string ten = Path("ten.mdf"), nine = Path("nine.mdf");
  ASSERT_TRUE(WriteBytes(ten, std::span(bytes).first(10 * 8192)));
  ASSERT_TRUE(WriteBytes(nine, std::span(bytes).first(9 * 8192 + 4095)));  // 9.4999 records count 9

  EXPECT_EQ(BrowseDataFile(ten), std::vector<std::string>{msg::NoCatalog("syscolumns, sysobjects")});
  EXPECT_EQ(Database.PageIndex.Count, 10);

  ASSERT_TRUE(BrowseDataFile(full).empty());
  const auto index = Database.PageIndex.Count;
  const auto columns = Database.Catalog.AllColumnCount;
  EXPECT_EQ(BrowseDataFile(nine), std::vector<std::string>{"无效文件"});
  EXPECT_TRUE(LoadingCatalog);
  EXPECT_TRUE(TreeTables().empty());
  EXPECT_EQ(Database.PageIndex.Count, index);
  EXPECT_EQ(Database.Catalog.AllColumnCount, columns);
}

// A second catalog read replaces the tables and the catalog.
TEST_F(CatalogBrowseTest, OpeningAnotherFileReplacesTheTree) {
  ASSERT_TRUE(BrowseDataFile(Write("one.mdf", OptionsFor("SQL2008"), {CountingTable("first", 2)})).empty());
  ASSERT_TRUE(BrowseDataFile(Write("two.mdf", OptionsFor("SQL2000"), {CountingTable("second", 2)})).empty());
  EXPECT_EQ(TreeTables(), std::vector<std::string>{"second"});
  EXPECT_EQ(ReadTable("second").Rows.size(), 2u);
}

// A page that fails its checksum is said as a line (its rows given); no
// message is shown.
TEST_F(CatalogBrowseTest, DamageIsSaidAsALine) {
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
  ASSERT_FALSE(MemoLines.empty());
  EXPECT_EQ(MemoLines.back(), msg::DamageLine("Orders", page, -1, msg::kDamagePageFailsCheck, 0, 40, "checksum"));
}

}  // namespace
}  // namespace kestrav::test

// Files of SQL Server 2012 and later (boot versions above 661) browsed as
// the data browser does: read with the 2008 catalog and their changes of layout, the
// version said as a line; compressed tables and secondary data files said
// to be what they are.
#include <algorithm>
#include <filesystem>

#include "browse/BrowseFixture.h"
#include "format/Version.h"
#include "platform/Messages.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"

namespace kestrav::test {
namespace {

std::string Cell(const SynthValue& v) { return v ? *v : "<NULL>"; }

RowList Expected(const SynthTable& t) {
  RowList rows;
  for (const SynthRow& r : t.Rows) {
    Row cells;
    for (const auto& v : r) cells.push_back(Cell(v));
    rows.push_back(cells);
  }
  return rows;
}

class NewerVersionsTest : public BrowseTest {
 protected:
  std::string Write(const std::string& name, const SynthOptions& options, const std::vector<SynthTable>& tables) {
    const std::string path = Path(name);
    last_ = WriteDatabase(path, options, tables);
    return path;
  }
  SynthDatabase last_;
};

// Every newer boot version, plain and with torn-page bits or checksums:
// SQL2008 read, a line naming the version, the tree and every cell of
// every sample table.
TEST_F(NewerVersionsTest, SampleTablesOfEveryNewerVersionShowEveryCell) {
  const struct {
    int Boot;
    SynthProtection Protection;
  } rows[] = {{706, SynthProtection::Checksum}, {782, SynthProtection::None}, {851, SynthProtection::Checksum},
              {852, SynthProtection::TornBits}, {869, SynthProtection::Checksum}, {904, SynthProtection::None},
              {957, SynthProtection::Checksum}, {1000, SynthProtection::None}};
  const auto tables = SampleTables("SQL2008");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Boot);
    NewBrowser();
    SynthOptions options = OptionsFor("SQL2008", row.Boot);
    options.Protection = row.Protection;
    const std::string path = Write("sample" + std::to_string(row.Boot) + ".mdf", options, tables);
    EXPECT_TRUE(BrowseDataFile(path).empty());
    EXPECT_EQ(VersionName(Database.Catalog.Version), "SQL2008");
    EXPECT_EQ(Database.Catalog.BootVersion, row.Boot);
    EXPECT_EQ(FallbackVersion, TSqlVersion::Sql2008);  // the version read is the one shown
    EXPECT_FALSE(LoadingCatalog);
    const auto& memo = MemoLines;
    EXPECT_NE(std::find(memo.begin(), memo.end(), msg::NewerVersionRead(row.Boot, ProductOfBoot(row.Boot))),
              memo.end());

    std::vector<std::string> names;
    for (const auto& t : tables) names.push_back(t.Name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(TreeTables(), names);
    for (const SynthTable& t : tables) {
      SCOPED_TRACE(t.Name);
      const TableRead read = ReadTable(t.Name);
      EXPECT_TRUE(read.Messages.empty());
      EXPECT_EQ(read.Rows, Expected(t));
    }
  }
}

// The version line names the product where the number is one of a release.
TEST(NewerVersionLine, NamesTheProduct) {
  EXPECT_EQ(msg::NewerVersionRead(706, "SQL Server 2012"),
            "引导页的版本号706(SQL Server 2012),按SQL2008的系统表格式读取(boot page version 706, SQL Server "
            "2012, read with the SQL2008 catalog layout)");
  EXPECT_EQ(msg::NewerVersionRead(1000, ""),
            "引导页的版本号1000,按SQL2008的系统表格式读取(boot page version 1000, read with the SQL2008 "
            "catalog layout)");
}

// A file of 2008 (661) keeps its own layouts: a file written with the
// newer layouts but boot version 661 shows no catalog rather than garbage,
// and no line is said.
TEST_F(NewerVersionsTest, OlderBootVersionsKeepTheirLayouts) {
  const std::string path = Write("v661.mdf", OptionsFor("SQL2008", 661), SampleTables("SQL2008"));
  EXPECT_TRUE(BrowseDataFile(path).empty());
  EXPECT_EQ(Database.Catalog.BootVersion, 661);
  EXPECT_TRUE(MemoLines.empty());
}

// A later version whose system tables changed shape is not read with the
// layouts built in: the system table, its shape and the version are named
// instead of a catalog of garbage. (A file of version 1000 whose first
// syscolpars record says 17 columns.) Rows an upgrade carried over in the
// 2008 shape read as they are.
TEST_F(NewerVersionsTest, ALaterVersionOfAnotherShapeIsNamed) {
  const std::string path = Write("v1000.mdf", OptionsFor("SQL2008", 1000), SampleTables("SQL2008"));
  auto bytes = ReadBytes(path);
  const std::size_t page = static_cast<std::size_t>(last_.Find("syscolpars")->DataPages.front()) * 8192;
  const std::size_t record = page + (bytes[page + 8190] | (bytes[page + 8191] << 8));
  const std::size_t fixedEnd = bytes[record + 2] | (bytes[record + 3] << 8);
  ASSERT_EQ(fixedEnd, 45u);
  ASSERT_EQ(bytes[record + fixedEnd], 16);
  bytes[record + fixedEnd] = 17;
  const std::string changed = Path("changed.mdf");
  ASSERT_TRUE(WriteBytes(changed, bytes));
  EXPECT_EQ(BrowseDataFile(changed),
            (std::vector<std::string>{msg::VersionNotRead(1000), msg::CatalogShape("syscolpars", 1000, 17, 45, 16, 45),
                                      msg::StructureFailed(41)}));
  EXPECT_TRUE(TreeTables().empty());
  EXPECT_TRUE(LoadingCatalog);

  // The 2008 shape: a 2008 file whose boot page says 1000.
  NewBrowser();
  const std::string older = Write("v661.mdf", OptionsFor("SQL2008", 661), SampleTables("SQL2008"));
  bytes = ReadBytes(older);
  bytes[9 * 8192 + 100] = 1000 & 0xFF;
  bytes[9 * 8192 + 101] = 1000 >> 8;
  const std::string carried = Path("carried.mdf");
  ASSERT_TRUE(WriteBytes(carried, bytes));
  EXPECT_TRUE(BrowseDataFile(carried).empty());
  EXPECT_EQ(TreeTables().size(), SampleTables("SQL2008").size());
}

// A boot version the program does not know is said as a line, with the
// version it is read as, even when the reading succeeds.
TEST_F(NewerVersionsTest, AnUnknownVersionIsSaidEvenWhenItReads) {
  FallbackVersion = TSqlVersion::Sql2005;
  const std::string path = Write("v612.mdf", OptionsFor("SQL2005", 612), SampleTables("SQL2005"));
  EXPECT_TRUE(BrowseDataFile(path).empty());
  EXPECT_EQ(MemoLines, std::vector<std::string>{msg::UnknownVersionReadAs(612, "SQL2005")});
  EXPECT_EQ(TreeTables().size(), SampleTables("SQL2005").size());
}

// A row- or page-compressed table is said to be one; no row is shown. The
// other tables read as always.
TEST_F(NewerVersionsTest, CompressedTablesAreSaidToBeCompressed) {
  for (const int boot : {661, 706, 904}) {
    SCOPED_TRACE(boot);
    NewBrowser();
    SynthTable row = CountingTable("RowCompressed", 20);
    row.Compression = 1;
    SynthTable page = CountingTable("PageCompressed", 20);
    page.Compression = 2;
    SynthTable other = CountingTable("Plain", 20);
    SynthTable columnstore = CountingTable("Level3", 5);
    columnstore.Compression = 3;
    const std::string path =
        Write("c" + std::to_string(boot) + ".mdf", OptionsFor("SQL2008", boot), {row, page, other, columnstore});
    ASSERT_TRUE(BrowseDataFile(path).empty());

    const struct {
      const char* Table;
      int Level;
    } compressed[] = {{"RowCompressed", 1}, {"PageCompressed", 2}, {"Level3", 3}};
    for (const auto& c : compressed) {
      SCOPED_TRACE(c.Table);
      const TableRead read = ReadTable(c.Table);
      EXPECT_EQ(read.Messages, std::vector<std::string>{msg::CompressedTable(c.Table, c.Level)});
      EXPECT_TRUE(read.Rows.empty());
    }
    const TableRead plain = ReadTable("Plain");
    EXPECT_TRUE(plain.Messages.empty());
    EXPECT_EQ(plain.Rows, Expected(other));
  }
}

// A sql_variant column in a table of a newer file: the table is refused
// with the type message (its values are not decoded), the others read.
TEST_F(NewerVersionsTest, SqlVariantTablesAreRefusedWithTheTypeMessage) {
  SynthTable variant{"Variant", {{"Id", "int", 0, 0, 0, false}, {"Value", "sql_variant"}}, {}};
  SynthTable plain = CountingTable("Plain", 3);
  const std::string path = Write("variant.mdf", OptionsFor("SQL2008", 904), {variant, plain});
  ASSERT_TRUE(BrowseDataFile(path).empty());
  const TableRead refused = ReadTable("Variant");
  EXPECT_EQ(refused.Messages, (std::vector<std::string>{msg::kNoSqlVariantXml, msg::StructureFailed(
                                                                                  last_.Find("Variant")->ObjectId)}));
  EXPECT_EQ(ReadTable("Plain").Rows, Expected(plain));
}

TEST(CompressedTableText, NamesTheKind) {
  EXPECT_NE(msg::CompressedTable("T", 1).find("row compression"), std::string::npos);
  EXPECT_NE(msg::CompressedTable("T", 2).find("page compression"), std::string::npos);
  EXPECT_NE(msg::CompressedTable("T", 3).find("compression level 3"), std::string::npos);
  EXPECT_NE(msg::CompressedTable("T", 1).find("the table T is compressed"), std::string::npos);
}

// A secondary data file (file id 3, no boot page) is said to be one, with
// its file id; the tree stays empty. With its page 9 a boot page, or as the
// primary file without a boot page, it is read as before.
TEST_F(NewerVersionsTest, SecondaryFileIsSaidToBeOne) {
  SynthOptions options = OptionsFor("SQL2008", 904);
  options.FileId = 3;
  const std::string withBoot = Write("withboot.ndf", options, SampleTables("SQL2008"));
  auto bytes = ReadBytes(withBoot);
  std::fill(bytes.begin() + 9 * 8192, bytes.begin() + 10 * 8192, 0);
  const std::string secondary = Path("secondary.ndf");
  ASSERT_TRUE(WriteBytes(secondary, bytes));

  EXPECT_EQ(BrowseDataFile(secondary), std::vector<std::string>{msg::SecondaryFile(3)});
  EXPECT_TRUE(TreeTables().empty());
  EXPECT_TRUE(LoadingCatalog);

  NewBrowser();
  EXPECT_TRUE(BrowseDataFile(withBoot).empty());
  EXPECT_EQ(TreeTables().size(), SampleTables("SQL2008").size());
}

// The two real secondary files of the corpus: said to be secondary files,
// with their file ids.
TEST_F(NewerVersionsTest, CorpusSecondaryFiles) {
  KESTRAV_REQUIRE_CORPUS();
  const struct {
    const char* File;
    int FileId;
  } files[] = {{"ndf-unknown/infstka__DB-2c4s__LR4_g1_2.ndf", 5}, {"ndf-unknown/infstka__DB-2c4s__LR4_g2_2.ndf", 7}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.File);
    NewBrowser();
    EXPECT_EQ(BrowseDataFile(CorpusDir() + "/" + f.File), std::vector<std::string>{msg::SecondaryFile(f.FileId)});
    EXPECT_TRUE(TreeTables().empty());
  }
}

}  // namespace
}  // namespace kestrav::test

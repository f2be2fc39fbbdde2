// Every real data file of the browsed versions opened for browsing as a data
// file, every user table read block by block.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "browse/BrowseFixture.h"
#include "support/CorpusManifest.h"
#include "support/TestPaths.h"

namespace kestrav::test {
namespace {

// The primary files of MANIFEST.tsv of the browsed versions, each with its
// line.
std::vector<ManifestLine> CorpusFiles() {
  std::vector<ManifestLine> files;
  for (ManifestLine& line : CorpusManifest()) {
    if (!line.IsPrimaryFile()) continue;
    if (line.Version == "539" || line.Version == "611" || line.Version == "655" || line.Version == "661")
      files.push_back(std::move(line));
  }
  return files;
}

// What one file shows: its user tables, the rows read, the tables refused.
struct Figures {
  std::size_t Tables = 0;
  std::size_t Rows = 0;
  std::size_t Refused = 0;
};

// User tables, rows read and tables refused by the type rules (xml,
// sql_variant, spatial types, more than 8 bit columns), as observed when the
// browser was built; a change shows as a regression. The scripted files are
// checked row by row in ScriptMatchTest. Rows count the data pages of a
// table that are allocated: the SQL Server 2000 pubs still holds, on pages
// its PFS page marks free, the first copies of its clustered tables' rows,
// which are left out. A file without figures here is judged by its manifest
// line: the user tables it counts or names.
const std::map<std::string, Figures> kExpected = {
    {"539/ahaoouba__sqldata__distmdl.mdf", {26, 1, 0}},
    {"539/ahaoouba__sqldata__model.mdf", {0, 0, 0}},
    {"539/ahaoouba__sqldata__pubs.mdf", {11, 255, 0}},
    {"611/Apress__beg-sql-server-2005-express-db-apps-w-VB-express__pubs.mdf", {11, 256, 0}},
    {"611/Apress__pro-asp.net-2.0-website-programming__Chapter02.mdf", {1, 4, 0}},
    {"611/Apress__pro-asp.net-2.0-website-programming__Chapter11.mdf", {1, 0, 0}},
    {"611/Apress__pro-asp.net-2.0-website-programming__Chapter13.mdf", {2, 17, 0}},
    {"611/Apress__pro-asp.net-2.0-website-programming__NORTHWND.MDF", {14, 3313, 0}},
    {"611/Apress__pro-asp.net-4-in-csharp-2010__CredStore.mdf", {1, 2, 0}},
    {"611/Apress__pro-asp.net-4-in-csharp-2010__ExtendedUser.mdf", {1, 1, 0}},
    {"611/Apress__pro-asp.net-4-in-csharp-2010__TestDatabase.mdf", {1, 13, 0}},
    {"611/Apress__pro-asp.net-4-in-csharp-2010__WebPartsTest.mdf", {3, 13, 0}},
    {"611/Apress__pro-asp.net-for-sql-server__SubSonicCMS.mdf", {3, 20, 0}},
    {"611/MichaelSong9__ASP.NET-2__13a4b61f_Database.mdf", {3, 10, 0}},
    {"611/MichaelSong9__ASP.NET-2__274b1819_Database.mdf", {3, 9, 0}},
    {"611/MichaelSong9__ASP.NET-2__Blob.mdf", {1, 0, 0}},
    {"611/MichaelSong9__ASP.NET-2__Personal.mdf", {2, 5, 0}},
    {"611/anhnbt-it__hna-c-sharp-assignment-6-mdi-example__pubs.mdf", {14, 261, 0}},
    {"611/edwardyi__rentHouse__RentHouse.mdf", {3, 7, 0}},
    {"611/igor-tkachev__bltoolkit__BLToolkitData.mdf", {10, 4, 1}},
    {"611/johnvpetersen__Nerd-Dinner-with-Fluent-NHibernate__NerdDinner.mdf", {2, 21, 0}},
    {"611/karsaj__INN2__Northwind.mdf", {13, 3308, 0}},
    {"611/papaakacino__klk__PUBS.MDF", {11, 255, 0}},
    {"611/projectMJF__OwnerMJF__lileds.mdf", {4, 37, 0}},
    {"611/ralphachua__FixedAssetManagementSystem__Database1.mdf", {1, 0, 0}},
    {"611/rubywarlock__report__Database1.mdf", {1, 0, 0}},
    {"611/stimpy77__gemli__DBDataProviderTestDB.mdf", {0, 0, 0}},
    {"611/subsonic__SubSonic-3.0__Blog.mdf", {3, 5, 0}},
    {"655/Apress__pro-asp.net-4-in-vb-2010__AspNetContents.mdf", {1, 3, 0}},
    {"655/Apress__pro-asp.net-4-in-vb-2010__CredStore.mdf", {1, 2, 0}},
    {"655/Apress__pro-asp.net-4-in-vb-2010__ExtendedUser.mdf", {1, 2, 0}},
    {"655/Apress__pro-asp.net-4-in-vb-2010__Northwind.mdf", {13, 3309, 0}},
    {"655/Apress__pro-asp.net-4-in-vb-2010__WebPartsTest.mdf", {3, 14, 0}},
    {"655/Dinoshauer__Coffeebreak__Database_Current.mdf", {5, 17, 0}},
    {"655/IrinaButaru__asp.net-news-engine__Database.mdf", {5, 25, 0}},
    {"655/JeloH__AppDownloadWeb_Manag__Database.mdf", {1, 4, 0}},
    {"655/busraerkek__yemekhanesistemi__ReportServer.mdf", {31, 43, 1}},
    {"655/busraerkek__yemekhanesistemi__yemekhane.mdf", {1, 30, 0}},
    {"655/DineshPB__edoc__EdocDatabase.mdf", {7, 116, 0}},
    {"655/HoaBui153__ABC__Database.mdf", {15, 138, 0}},
    {"655/ZhixingZhou__WebApplication_WorkFlow01__Database1.mdf", {7, 61, 0}},
    {"655/duanweiwe__DataBase-NancyDww__Library.mdf", {11, 89, 0}},
    {"655/krikelin__Fakturaadress__Database2.mdf", {8, 886, 0}},
    {"655/epcjc__LP1213_M17_05__Database1.mdf", {5, 4, 0}},
    {"655/inat97__CSDLNC__QLSinhVien.mdf", {5, 7, 0}},
    {"655/itsligo__sampledbs__northwnd.mdf", {13, 3308, 0}},
    {"655/itsligo__sampledbs__pubs.mdf", {11, 255, 0}},
    {"655/mTek__NerDinner_MVC2.0_V1__NerdDinner.mdf", {2, 2, 0}},
    {"655/ralphachua__FixedAssetManagementSystem__Database1.mdf", {6, 18, 0}},
    {"655/ralphachua__FixedAssetManagementSystem__WindowsApplication1_WindowsApplication1_bin_Debug_Database1.mdf", {5, 18, 0}},
    {"661/AgapeEurope__AgapeConnect1__Database.mdf", {0, 0, 0}},
    {"661/ChangChingHan__LeaveApp__Database.mdf", {4, 22, 0}},
    {"661/gqy117__WebTool__WebTool.mdf", {2, 2, 0}},
    {"661/sankaranarayanan__BI__NORTHWND.MDF", {14, 3308, 0}},
    {"661/Yumengmengmeng__Database__Library.mdf", {4, 43, 0}},
    {"661/aasciesh__scrum-team53__ScrumDB.mdf", {10, 77, 0}},
    {"661/devraj1502__blog__Database3.mdf", {1, 4, 0}},
    {"661/qq1588518__LibrarySystem__Library.mdf", {11, 479, 0}},
};

class CorpusBrowseTest : public BrowseTest {};

TEST_F(CorpusBrowseTest, EveryFileOpensAndEveryUserTableDecodes) {
  KESTRAV_REQUIRE_CORPUS();
  const auto files = CorpusFiles();
  ASSERT_FALSE(files.empty());
  std::size_t pinned = 0;
  std::printf("%-100s %7s %6s %8s %7s\n", "file", "version", "tables", "rows", "refused");
  for (const ManifestLine& line : files) {
    const std::string& file = line.File;
    const std::string& version = line.Version;
    SCOPED_TRACE(file);
    NewBrowser();
    const auto opened = BrowseDataFile(CorpusDir() + "/" + file);
    EXPECT_TRUE(opened.empty()) << opened.front();
    EXPECT_FALSE(LoadingCatalog);
    const std::string sqlVersion = version == "539" ? "SQL2000" : version == "611" ? "SQL2005" : "SQL2008";
    EXPECT_EQ(VersionName(Database.Catalog.Version), sqlVersion);

    Figures seen;
    const auto tables = TreeTables();
    EXPECT_TRUE(std::is_sorted(tables.begin(), tables.end()));
    seen.Tables = tables.size();
    for (const auto& table : tables) {
      SCOPED_TRACE(table);
      const TableRead read = ReadTable(table);
      if (!read.Messages.empty()) {
        // Refused by the type rules: the reason, then the structure message.
        ASSERT_EQ(read.Messages.size(), 2u) << read.Messages.front();
        EXPECT_TRUE(read.Messages[0] == "本系统暂未处理sql_variant数据类型" ||
                    read.Messages[0] == "本系统暂未处理sql_variant或xml数据类型" ||
                    read.Messages[0] == "本系统暂未处理地图数据类型" ||
                    read.Messages[0] == "此表含8个以上bit类型,暂未处理")
            << read.Messages[0];
        EXPECT_EQ(read.Messages[1].rfind("取表id", 0), 0u);
        ++seen.Refused;
        continue;
      }
      seen.Rows += read.Rows.size();
      for (std::size_t b = 0; b + 1 < read.Blocks.size(); ++b) EXPECT_GT(read.Blocks[b], 5000);
    }
    std::printf("%-100s %7s %6zu %8zu %7zu\n", file.c_str(), version.c_str(), seen.Tables, seen.Rows,
                seen.Refused);
    // The manifest's own facts: the user tables it counts and those it names.
    if (const auto count = line.NotedUserTables()) {
      EXPECT_EQ(seen.Tables, *count);
    }
    for (const auto& [name, rows] : line.NotedTableRows())
      EXPECT_TRUE(std::binary_search(tables.begin(), tables.end(), name)) << name;
    for (const std::string& name : line.NotedGhostTables())
      EXPECT_TRUE(std::binary_search(tables.begin(), tables.end(), name)) << name;
    const auto it = kExpected.find(file);
    if (it == kExpected.end()) continue;
    ++pinned;
    EXPECT_EQ(seen.Tables, it->second.Tables);
    EXPECT_EQ(seen.Rows, it->second.Rows);
    EXPECT_EQ(seen.Refused, it->second.Refused);
  }
  // Every file with figures here is still in the corpus and was checked.
  EXPECT_EQ(pinned, kExpected.size());
}

// The pre-release builds of SQL Server 2005 (boot versions 590, 598, 607)
// read with the 2005 catalog: their user tables and rows, without a message.
TEST_F(CorpusBrowseTest, PreReleaseBuildsReadAs2005) {
  KESTRAV_REQUIRE_CORPUS();
  const std::string prefix = "Apress__beg-sql-server-2005-express-db-apps-w-VB-express__";
  const struct {
    std::string File;
    std::map<std::string, std::size_t> Rows;  // user table: rows
  } cases[] = {
      {"590/" + prefix + "Database_SP.mdf", {}},
      {"598/" + prefix + "NewDB1.mdf", {{"TrackPersons", 4}}},
      {"598/" + prefix + "NewDB3.mdf", {{"ForEncDemo", 0}, {"SignedData", 2}}},
      {"598/" + prefix + "ProSSEAppsCh04.mdf", {{"ClassGrades", 3}, {"Classes", 2}, {"Students", 2}, {"T", 4}}},
      {"607/" + prefix + "Database_1.mdf", {}},
      {"607/" + prefix + "ProSSEAppsCh07.mdf", {{"ClassGrades", 3}, {"Classes", 3}, {"Students", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    NewBrowser();
    const auto opened = BrowseDataFile(CorpusDir() + "/" + c.File);
    EXPECT_TRUE(opened.empty()) << opened.front();
    EXPECT_EQ(VersionName(Database.Catalog.Version), "SQL2005");
    std::map<std::string, std::size_t> seen;
    for (const auto& table : TreeTables()) {
      const TableRead read = ReadTable(table);
      EXPECT_TRUE(read.Messages.empty()) << table;
      seen[table] = read.Rows.size();
      if (table == "TrackPersons") {
        EXPECT_EQ(read.Rows, (std::vector<std::vector<std::string>>{
                                 {"1", "Rick Dobosn"}, {"2", "Virginia Dobson"}, {"3", "Name changed"},
                                 {"4", "Name to delete"}}));
      }
    }
    EXPECT_EQ(seen, c.Rows);
  }
}

}  // namespace
}  // namespace kestrav::test

namespace kestrav::test {
namespace {

// Zero-length values of real files: the server leaves them, like NULLs, out
// of the record's offset array when they come last (or the whole variable
// part when every variable value is so); only the null bit tells them
// apart. Both other readers and the creation scripts show '' in these
// cells, some in NOT NULL columns.
TEST_F(CorpusBrowseTest, ZeroLengthValuesAreEmptyNotNull) {
  KESTRAV_REQUIRE_CORPUS();
  const struct {
    std::string File, Table, Column;
    std::size_t Empty, Null;  // cells reading '' and NULL
  } cases[] = {
      {"851/arnab-barua__Restaurant-POS__Database1.mdf", "Foods", "Description", 16, 0},
      // 18 of them left out of the offset array, 3 stored there with no bytes.
      {"661/qq1588518__LibrarySystem__Library.mdf", "ReadInfo", "备注", 21, 0},
      {"661/qq1588518__LibrarySystem__Library.mdf", "ReadInfo", "密码", 4, 14},
      // NOT NULL columns: the root of the report catalog has an empty path
      // and name.
      {"655/busraerkek__yemekhanesistemi__ReportServer.mdf", "Catalog", "Path", 1, 0},
      {"655/busraerkek__yemekhanesistemi__ReportServer.mdf", "Catalog", "Name", 1, 0},
      {"655/busraerkek__yemekhanesistemi__ReportServer.mdf", "ConfigurationInfo", "Value", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File + " " + c.Table + "." + c.Column);
    NewBrowser();
    ASSERT_TRUE(BrowseDataFile(CorpusDir() + "/" + c.File).empty());
    const TableRead read = ReadTable(c.Table);
    ASSERT_TRUE(read.Messages.empty());
    const auto at = std::find(read.Columns.begin(), read.Columns.end(), c.Column);
    ASSERT_NE(at, read.Columns.end());
    const auto k = static_cast<std::size_t>(at - read.Columns.begin());
    std::size_t empty = 0, null = 0;
    for (const Row& row : read.Rows) {
      empty += row[k].empty();
      null += row[k] == "<NULL>";
    }
    EXPECT_EQ(empty, c.Empty);
    EXPECT_EQ(null, c.Null);
  }
}

}  // namespace
}  // namespace kestrav::test

namespace kestrav::test {
namespace {

// A SQL Server 2000 file's char and varchar columns are read in the code
// page of each column's own collation (syscolumns.collationid). The pubs of
// the corpus was created on a server of collation Chinese_PRC_CI_AS (every
// character column's collationid is 0xD024), from a script whose
// "M\xFCnchen" went in as its bytes: that server itself shows M黱chen
// (0xFC 0x6E is one GBK character), so the browser does too.
TEST_F(CorpusBrowseTest, Sql2000ColumnsReadInTheirOwnCollation) {
  KESTRAV_REQUIRE_CORPUS();
  ASSERT_TRUE(BrowseDataFile(CorpusDir() + "/539/ahaoouba__sqldata__pubs.mdf").empty());
  const TableRead read = ReadTable("publishers");
  ASSERT_TRUE(read.Messages.empty());
  std::int32_t collation = -1;
  for (const TColumnDef& def : Table.ColumnDefs)
    if (def.Name == "city") collation = def.CollationId;
  EXPECT_EQ(collation, 0xD024);
  const auto city = static_cast<std::size_t>(
      std::find(read.Columns.begin(), read.Columns.end(), "city") - read.Columns.begin());
  ASSERT_LT(city, read.Columns.size());
  bool seen = false;
  for (const Row& row : read.Rows)
    if (row[0] == "9901") {
      seen = true;
      EXPECT_EQ(row[city], "M黱chen");
    }
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace kestrav::test

// The table of system tables against what the servers themselves say: the
// object ids that SQL Server documents for its system base tables, as the
// catalog of every real data file of the corpus lists them, and the order
// in which the catalog reader reads them.
#include "format/SystemTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "format/CatalogReader.h"
#include "format/Page.h"
#include "format/Version.h"
#include "format/TestCatalog.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

// The documented object ids of the system base tables the reader uses
// (SQL Server 2000: sysobjects, sysindexes, syscolumns; 2005 and later:
// the sys.* base tables behind the catalog views).
std::map<std::string, std::int32_t> DocumentedIds(TSqlVersion version) {
  switch (version) {
    case TSqlVersion::Sql2000:
      return {{"sysobjects", 1}, {"sysindexes", 2}, {"syscolumns", 3}};
    case TSqlVersion::Sql2005:
      return {{"sysrowsets", 5},  {"sysallocunits", 7}, {"syshobtcolumns", 13},
              {"sysschobjs", 34}, {"syscolpars", 41},   {"sysiscols", 55}};
    case TSqlVersion::Sql2008:
      return {{"sysrscols", 3},   {"sysrowsets", 5}, {"sysallocunits", 7},
              {"sysschobjs", 34}, {"syscolpars", 41}, {"sysiscols", 55}};
  }
  return {};
}

constexpr TSqlVersion kVersions[] = {TSqlVersion::Sql2000, TSqlVersion::Sql2005, TSqlVersion::Sql2008};

TEST(SystemTablesTest, EveryEntryHasItsDocumentedId) {
  for (TSqlVersion version : kVersions) {
    SCOPED_TRACE(VersionName(version));
    const auto documented = DocumentedIds(version);
    for (const TSystemTable& t : SystemTables(version)) {
      EXPECT_EQ(t.Version, version);
      const auto id = documented.find(std::string(t.Name));
      ASSERT_NE(id, documented.end()) << t.Name;
      EXPECT_EQ(t.ObjectId, id->second) << t.Name;
      EXPECT_EQ(SystemTableName(version, t.ObjectId), t.Name);
      EXPECT_EQ(FindSystemTable(version, t.ObjectId), &t);
      EXPECT_EQ(IsCatalogKey(version, t.ObjectId), StoresRows(t));
    }
  }
  EXPECT_EQ(FindSystemTable(TSqlVersion::Sql2005, 3), nullptr);
  EXPECT_EQ(SystemTableName(TSqlVersion::Sql2008, 13), "");
  EXPECT_EQ(SystemTableName(TSqlVersion::Sql2000, 5), "");
}

TEST(SystemTablesTest, CatalogStepsInReadingOrderWithTheJoinAfterSysrowsets) {
  const struct {
    TSqlVersion Version;
    std::vector<std::int32_t> Steps;  // 0: the column join
  } cases[] = {
      {TSqlVersion::Sql2000, {3, 1}},
      {TSqlVersion::Sql2005, {41, 13, 5, 0, 34, 7}},
      {TSqlVersion::Sql2008, {41, 3, 5, 0, 34, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(VersionName(c.Version));
    std::vector<std::int32_t> steps;
    for (const TSystemTable& t : SystemTables(c.Version)) {
      if (!StoresRows(t)) continue;
      steps.push_back(t.ObjectId);
      if (t.JoinAfter) steps.push_back(0);
    }
    EXPECT_EQ(steps, c.Steps);
  }
}

TEST(SystemTablesTest, BuiltInSchemasAreThoseOfTheTable) {
  for (TSqlVersion version : kVersions) {
    for (std::int32_t id = 0; id < 100; ++id) {
      SCOPED_TRACE(VersionName(version) + " " + std::to_string(id));
      const TSystemTable* t = FindSystemTable(version, id);
      std::vector<TColumnDef> defs;
      EXPECT_EQ(BuiltInColumnDefs(version, id, defs), t != nullptr && t->BuiltIn);
    }
  }
}

// Every data file of the corpus, read as the browser reads it: its server's
// own rows name each system table the program knows under its documented
// id, and the program's table agrees. Up to SQL Server 2008 R2 the catalog
// lists the system tables themselves (sysobjects, sysschobjs); from SQL
// Server 2012 on sysschobjs no longer does, and the evidence is sysrowsets,
// which holds a rowset of every system table under its object id.
TEST(SystemTablesTest, CorpusCatalogsNameTheSystemTablesByTheirIds) {
  KESTRAV_REQUIRE_CORPUS();
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(test::CorpusDir())) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (e.is_regular_file() && ext == ".mdf") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  std::map<TSqlVersion, int> seen;
  int newer = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    test::TDatabase db;
    std::string error;
    ASSERT_TRUE(db.Open(file, error)) << error;
    std::vector<std::uint8_t> boot(kPageSize);
    ASSERT_TRUE(db.Pages.ReadDataFileRecord(kBootPage, boot));
    const bool listsSystemTables = !NewerCatalog(BootVersion(boot));
    ++seen[db.Version()];
    if (!listsSystemTables) ++newer;
    const TCatalog& catalog = db.Db.Catalog;
    for (const auto& [name, id] : DocumentedIds(db.Version())) {
      SCOPED_TRACE(name);
      if (listsSystemTables) {
        EXPECT_EQ(db.TableId(name), id);
      }
      if (db.Version() != TSqlVersion::Sql2000) {
        EXPECT_NE(FindFirstRowset(catalog, id), kNoRowset);
      }
      if (const TSystemTable* t = FindSystemTable(db.Version(), id)) {
        EXPECT_EQ(t->Name, name);
      }
    }
    for (const TSystemTable& t : SystemTables(db.Version())) {
      SCOPED_TRACE(t.Name);
      if (listsSystemTables) {
        EXPECT_EQ(db.TableId(std::string(t.Name)), t.ObjectId);
      }
      if (db.Version() != TSqlVersion::Sql2000) {
        EXPECT_NE(FindFirstRowset(catalog, t.ObjectId), kNoRowset);
      }
    }
  }
  for (TSqlVersion version : kVersions) EXPECT_GT(seen[version], 0) << VersionName(version);
  EXPECT_GT(newer, 0);
}

}  // namespace
}  // namespace kestrav

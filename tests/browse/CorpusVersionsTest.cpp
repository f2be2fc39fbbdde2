// Every real data file of every version, read through the engines the
// command line uses: the catalog as the boot page's version, every user
// table listed (those the corpus's MANIFEST names among them), and every
// row of every table read, as many as the server's own count in sysrowsets.
// (The MANIFEST's row counts count slots, also those of deleted rows: the
// orders of 851/arnab-barua hold three empty slots and no row.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "browse/BrowseRecorder.h"
#include "browse/Database.h"
#include "browse/TableRows.h"
#include "format/Version.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "support/CorpusManifest.h"
#include "support/TestPaths.h"

namespace kestrav::test {
namespace {

// The primary data files of MANIFEST.tsv, each with its line.
std::vector<ManifestLine> DataFiles() {
  std::vector<ManifestLine> files;
  for (ManifestLine& line : CorpusManifest())
    if (line.IsPrimaryFile()) files.push_back(std::move(line));
  return files;
}

// The server's count of a table's rows: rcrows of its heap or clustered
// rowset (the lowest index id below 2); nullopt for Sql2000, whose catalog
// reader keeps no counts.
std::optional<std::int64_t> ServerRowCount(const TCatalog& c, std::int32_t objectId) {
  std::optional<std::int64_t> rows;
  std::int32_t index = 2;
  const auto take = [&](const auto& rowsets, std::int32_t count) {
    for (std::int32_t i = 0; i < count && i < static_cast<std::int32_t>(rowsets.size()); ++i) {
      const auto& r = rowsets[static_cast<std::size_t>(i)];
      if (r.IdMajor == objectId && r.IdMinor < index) {
        index = r.IdMinor;
        rows = r.RcRows;
      }
    }
  };
  if (c.Version == TSqlVersion::Sql2005) take(c.RowsetRows, c.RowsetCount);
  if (c.Version == TSqlVersion::Sql2008) take(c.RowsetRows2008, c.RowsetCount2008);
  return rows;
}

std::string LayoutOf(const std::string& folder) {
  if (folder == "539") return "SQL2000";
  if (folder == "590" || folder == "598" || folder == "607" || folder == "611") return "SQL2005";
  return "SQL2008";
}

// A file cut short (its header declares more pages than it holds) opens
// and lists its tables the same. What its tables' allocation lists past its
// end is reported, each page a line; a table that reads fewer rows than the
// server counted shows why: damage reported, or data pages the file's PFS
// page marks free, left out and logged. (The cut OrmLite database holds all
// its user tables' pages, yet its PFS page marks pages 153 on free, the
// tables' data pages among them, although their IAM pages list them.)
TEST(CorpusVersionsTest, EveryFileListsItsTablesAndReadsEveryRow) {
  KESTRAV_REQUIRE_CORPUS();
  const auto files = DataFiles();
  ASSERT_FALSE(files.empty());
  for (const ManifestLine& f : files) {
    SCOPED_TRACE(f.File);
    const auto declared = DeclaredPagesOfCutFile(f.File);
    ASSERT_TRUE(f.Pages);
    TDataFile file;
    TDatabase database;
    TBrowseRecorder reporter;
    ASSERT_TRUE(OpenForBrowsing(file, CorpusDir() + "/" + f.File, kPageSize, reporter));
    const TReadCatalogResult read = ReadCatalog(file, database, TSqlVersion::Sql2000, reporter);
    ASSERT_EQ(read.Status, TReadCatalogStatus::Ok) << (reporter.Messages.empty() ? "" : reporter.Messages.front());
    EXPECT_TRUE(reporter.Messages.empty()) << reporter.Messages.front();
    const TCatalog& catalog = database.Catalog;
    EXPECT_EQ(VersionName(catalog.Version), LayoutOf(f.Version));
    EXPECT_EQ(std::to_string(catalog.BootVersion), f.Version);
    // Boot versions past 661 (SQL Server 2008 R2) are read as the newer
    // releases they are, and said so.
    EXPECT_EQ(NewerCatalog(catalog.BootVersion), std::stoi(f.Version) > 661);
    if (NewerCatalog(catalog.BootVersion)) {
      EXPECT_EQ(reporter.Lines, std::vector<std::string>{msg::NewerVersionRead(catalog.BootVersion,
                                                                              ProductOfBoot(catalog.BootVersion))});
    }
    if (const auto tables = f.NotedUserTables()) {
      EXPECT_EQ(read.UserTables.size(), *tables);
    }
    for (const auto& [name, rows] : f.NotedTableRows())
      EXPECT_NE(std::find(read.UserTables.begin(), read.UserTables.end(), name), read.UserTables.end()) << name;
    for (const std::string& name : f.NotedGhostTables())
      EXPECT_NE(std::find(read.UserTables.begin(), read.UserTables.end(), name), read.UserTables.end()) << name;

    std::size_t refused = 0, pastEnd = 0, short_ = 0;
    for (const std::string& name : read.UserTables) {
      SCOPED_TRACE(name);
      const auto table = FindTable(catalog, name);
      ASSERT_TRUE(table);
      TTableCursor cursor;
      reporter.Messages.clear();
      reporter.Lines.clear();
      reporter.Log.clear();
      const TOpenTableResult opened = OpenTable(file, database, table->ObjectId, cursor, reporter);
      if (opened.Status == TOpenTableStatus::Refused) {
        // Only the type rules refuse a table of a sound file.
        ++refused;
        continue;
      }
      ASSERT_EQ(opened.Status, TOpenTableStatus::Ok);
      TDamageList damage = opened.Damage;
      std::int64_t rows = 0;
      for (std::int32_t position = 0;;) {
        const TBlockResult block = ReadTableBlock(file, database, cursor, position, reporter, nullptr);
        ASSERT_TRUE(block.Read);
        damage.insert(damage.end(), block.Damage.begin(), block.Damage.end());
        rows += block.Rows;
        if (!block.More) break;
        position = cursor.NextTablePage;
      }
      EXPECT_TRUE(reporter.Messages.empty()) << reporter.Messages.front();
      const auto server = ServerRowCount(catalog, table->ObjectId);
      if (!declared) {
        EXPECT_TRUE(damage.empty()) << DamageText(name, damage.front());
        if (server) {
          EXPECT_EQ(rows, *server);
        }
        continue;
      }
      // The cut file: what is damaged is pages past its end, each named in
      // a line of the log; and pages the PFS page (written before them)
      // marks free while the table's IAM page lists them, which are read.
      for (const TDamage& d : damage) {
        if (d.Kind == TDamageKind::PfsContradicts) {
          EXPECT_LT(d.PageNo, static_cast<std::int32_t>(*f.Pages)) << DamageText(name, d);
          EXPECT_NE(std::find(reporter.Lines.begin(), reporter.Lines.end(), DamageText(name, d)),
                    reporter.Lines.end());
          continue;
        }
        EXPECT_EQ(d.Kind, TDamageKind::PagePastEnd) << DamageText(name, d);
        EXPECT_GE(d.PageNo, static_cast<std::int32_t>(*f.Pages)) << DamageText(name, d);
        EXPECT_LT(d.PageNo, static_cast<std::int32_t>(*declared)) << DamageText(name, d);
        EXPECT_NE(std::find(reporter.Lines.begin(), reporter.Lines.end(), DamageText(name, d)), reporter.Lines.end())
            << DamageText(name, d);
      }
      pastEnd += damage.size();
      if (server) {
        EXPECT_LE(rows, *server);
        if (rows < *server) {
          ++short_;
          const std::string leftOut = msg::FreedPagesLeftOut(table->ObjectId, opened.FreedPagesLeftOut);
          EXPECT_TRUE(!damage.empty() ||
                      (opened.FreedPagesLeftOut > 0 &&
                       std::find(reporter.Log.begin(), reporter.Log.end(), leftOut) != reporter.Log.end()))
              << rows << " of " << *server << " rows, and neither damage reported nor pages left out";
        }
      }
    }
    // Tables of newer files are refused only for a type the manifest notes
    // among their columns and the program refuses.
    if (NewerCatalog(catalog.BootVersion) && refused > 0) {
      const bool refusedType = f.Note.find("xml") != std::string::npos ||
                               f.Note.find("sql_variant") != std::string::npos ||
                               f.Note.find("geography") != std::string::npos ||
                               f.Note.find("geometry") != std::string::npos;
      EXPECT_TRUE(refusedType) << refused << " tables refused";
    }
    if (declared) {
      EXPECT_GT(short_ + pastEnd, 0u) << "the cut file reads as a whole one";
    }
  }
}

}  // namespace
}  // namespace kestrav::test

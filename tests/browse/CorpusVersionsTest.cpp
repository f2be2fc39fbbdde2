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
#include "support/TestPaths.h"

namespace kestrav::test {
namespace {

// One data file of MANIFEST.tsv: its folder (the boot version) and, where
// the note lists them as "N user tables: A(3), B(0)...", the tables with
// their rows.
struct CorpusFile {
  std::string File;
  std::string Folder;
  std::optional<std::size_t> UserTables;
  std::map<std::string, std::int64_t> NotedRows;
};

std::vector<CorpusFile> DataFiles() {
  std::vector<CorpusFile> files;
  std::ifstream in(CorpusDir() + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);
  const std::regex count(R"((\d+) user tables)");
  const std::regex tables(R"(user tables: ([^;|]*))");
  const std::regex table(R"(([^,]+)\((\d+)\))");
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
    if (fields.size() < 9) continue;
    CorpusFile f{fields[0], fields[0].substr(0, fields[0].find('/')), std::nullopt, {}};
    std::string lower = f.File;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.size() < 4 || lower.substr(lower.size() - 4) != ".mdf") continue;
    std::smatch m;
    const std::string& note = fields[8];
    if (note.find("no user tables") != std::string::npos) f.UserTables = 0;
    else if (std::regex_search(note, m, count)) f.UserTables = static_cast<std::size_t>(std::stoul(m[1]));
    if (std::regex_search(note, m, tables)) {
      const std::string list = m[1];
      for (auto it = std::sregex_iterator(list.begin(), list.end(), table); it != std::sregex_iterator(); ++it)
        f.NotedRows[Trim((*it)[1])] = std::stoll((*it)[2]);
    }
    files.push_back(std::move(f));
  }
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

TEST(CorpusVersionsTest, EveryFileListsItsTablesAndReadsEveryRow) {
  KESTRAV_REQUIRE_CORPUS();
  const auto files = DataFiles();
  ASSERT_FALSE(files.empty());
  std::size_t newer = 0;
  for (const CorpusFile& f : files) {
    SCOPED_TRACE(f.File);
    TDataFile file;
    TDatabase database;
    TBrowseRecorder reporter;
    ASSERT_TRUE(OpenForBrowsing(file, CorpusDir() + "/" + f.File, kPageSize, reporter));
    const TReadCatalogResult read = ReadCatalog(file, database, TSqlVersion::Sql2000, reporter);
    ASSERT_EQ(read.Status, TReadCatalogStatus::Ok) << (reporter.Messages.empty() ? "" : reporter.Messages.front());
    EXPECT_TRUE(reporter.Messages.empty()) << reporter.Messages.front();
    const TCatalog& catalog = database.Catalog;
    EXPECT_EQ(VersionName(catalog.Version), LayoutOf(f.Folder));
    EXPECT_EQ(std::to_string(catalog.BootVersion), f.Folder);
    if (NewerCatalog(catalog.BootVersion)) {
      ++newer;
      EXPECT_EQ(reporter.Lines, std::vector<std::string>{msg::NewerVersionRead(catalog.BootVersion,
                                                                              ProductOfBoot(catalog.BootVersion))});
    }
    if (f.UserTables) EXPECT_EQ(read.UserTables.size(), *f.UserTables);
    for (const auto& [name, rows] : f.NotedRows)
      EXPECT_NE(std::find(read.UserTables.begin(), read.UserTables.end(), name), read.UserTables.end()) << name;

    std::size_t refused = 0;
    for (const std::string& name : read.UserTables) {
      SCOPED_TRACE(name);
      const auto table = FindTable(catalog, name);
      ASSERT_TRUE(table);
      TTableCursor cursor;
      reporter.Messages.clear();
      const TOpenTableResult opened = OpenTable(file, database, table->ObjectId, cursor, reporter);
      if (opened.Status == TOpenTableStatus::Refused) {
        // Only the type rules refuse a table of a sound file.
        ++refused;
        continue;
      }
      ASSERT_EQ(opened.Status, TOpenTableStatus::Ok);
      EXPECT_TRUE(opened.Damage.empty());
      std::int64_t rows = 0;
      for (std::int32_t position = 0;;) {
        const TBlockResult block = ReadTableBlock(file, database, cursor, position, reporter, nullptr);
        ASSERT_TRUE(block.Read);
        EXPECT_TRUE(block.Damage.empty());
        rows += block.Rows;
        if (!block.More) break;
        position = cursor.NextTablePage;
      }
      EXPECT_TRUE(reporter.Messages.empty()) << reporter.Messages.front();
      if (const auto server = ServerRowCount(catalog, table->ObjectId)) EXPECT_EQ(rows, *server);
    }
    // Tables of newer files use no type the program refuses.
    if (NewerCatalog(catalog.BootVersion)) EXPECT_EQ(refused, 0u);
  }
  EXPECT_EQ(newer, 21u);  // 706 (7), 782 (3), 851 (2), 852 (5), 869 (2), 904 (2)
}

}  // namespace
}  // namespace kestrav::test

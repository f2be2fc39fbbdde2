/*
 * Drives the browse engines for tests without a window. Opening a data file or a store's head page
 * file fills DataFile, reading the catalog fills Database and Catalog, and reading a table moves
 * the cursor Table through its rows. These steps share the fixture's fields, so a file must have
 * been browsed with its catalog read before a table can be chosen. What the engines report
 * collects in Shown and MemoLines, and the browse and read calls hand back just the part of Shown
 * that they added.
 */
#include "browse/BrowseFixture.h"

#include <algorithm>
#include <cstdlib>

#include "format/Catalog.h"
#include "format/Cells.h"
#include "format/LargeValues.h"
#include "platform/Messages.h"
#include "platform/Text.h"

namespace kestrav::test {

void BrowseTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("browse_") + info->test_suite_name() + "_" + info->name();
  // Parameterized tests have slashes in their suite and test names, which would otherwise split
  // the directory name into a nested path.
  for (char& c : name)
    if (c == '/') c = '_';
  dir_ = std::make_unique<ScratchDir>(name);
  setenv("KESTRAV_LOG_ROOT", dir_->Path().c_str(), 1);
  NewBrowser();
}

void BrowseTest::TearDown() {
  DataFile.DropFurtherStreams();
  DataFile.DataFileStream.Close();
  unsetenv("KESTRAV_LOG_ROOT");
}

// SetUp runs this before each test, and a test may call it again to start over in the same scratch
// directory.
void BrowseTest::NewBrowser() {
  // Opening a file for browsing sets the streams up afresh.
  DataFile.DropFurtherStreams();
  DataFile.DataFileStream.Close();
  Database = TDatabase{};
  Table = TTableCursor{};
  FallbackVersion = TSqlVersion::Sql2000;
  Catalog = TReadCatalogResult{};
  Catalog.Status = TReadCatalogStatus::NoCatalog;
  LoadingCatalog = false;
  Shown.clear();
  MemoLines.clear();
  SelTableKind.clear();
  SelTableId.clear();
}

// Messages are kept in either case; the recorded lines are dropped unless memo is true, as for
// opening a file and indexing fragments.
void BrowseTest::Keep(const TBrowseRecording& rec, bool memo) {
  Shown.insert(Shown.end(), rec.Messages.begin(), rec.Messages.end());
  if (memo) MemoLines.insert(MemoLines.end(), rec.Lines.begin(), rec.Lines.end());
}

void BrowseTest::ReadCatalogNow(TBrowseRecording& rec) {
  Catalog = ReadCatalog(DataFile, Database, FallbackVersion, rec);
  // The version found outlives this file: until NewBrowser resets it, it is the fallback passed to
  // the next catalog read.
  if (Catalog.Version) FallbackVersion = *Catalog.Version;  // the version buttons follow the file
  Keep(rec, true);
  // A file with neither a known version nor a system table is said to be
  // no database.
  if (Catalog.Status == TReadCatalogStatus::NoCatalog && !Catalog.VersionKnown) Shown.push_back(msg::kNotADatabase);
  if (Catalog.Status == TReadCatalogStatus::Ok) LoadingCatalog = false;
}

std::vector<std::string> BrowseTest::BrowseDataFile(const std::string& path) {
  // Marks where this call's messages begin. With 3 already shown and 2 added, the result is
  // entries 3 and 4.
  const std::size_t before = Shown.size();
  TBrowseRecording open;
  const bool opened = OpenForBrowsing(DataFile, path, kPageSize, open);
  Keep(open, false);
  if (opened) {
    LoadingCatalog = true;
    Catalog.Status = TReadCatalogStatus::NoCatalog;
    TBrowseRecording rec;
    ReadCatalogNow(rec);
  }
  return {Shown.begin() + static_cast<std::ptrdiff_t>(before), Shown.end()};
}

std::vector<std::string> BrowseTest::BrowseStore(const std::string& headPageFile, const TFileStream& fragmentFile) {
  const std::size_t before = Shown.size();
  TBrowseRecording open;
  const bool opened = OpenForBrowsing(DataFile, headPageFile, kPageRecordSize, open);
  Keep(open, false);
  if (!opened) {
    Shown.push_back(msg::kOpenStoreFirst);
  } else {
    LoadingCatalog = true;
    Catalog.Status = TReadCatalogStatus::NoCatalog;
    TBrowseRecording rec;
    ReadCatalogNow(rec);
    // The fragments, whatever the catalog read reported.
    TBrowseRecording fragments;
    IndexFragmentFile(DataFile, Database, fragmentFile, fragments);
    Keep(fragments, false);
  }
  return {Shown.begin() + static_cast<std::ptrdiff_t>(before), Shown.end()};
}

std::vector<std::string> BrowseTest::TreeTables() const {
  if (Catalog.Status != TReadCatalogStatus::Ok) return {};
  std::vector<std::string> names = Catalog.UserTables;
  // Plain byte order, so "Zoo" comes before "apple".
  std::stable_sort(names.begin(), names.end());
  return names;
}

bool BrowseTest::ChooseTable(const std::string& name) {
  if (Catalog.Status != TReadCatalogStatus::Ok) return false;
  const std::vector<std::string> names = TreeTables();
  // "sysobjects" is let through by name because it need not be among the user tables.
  if (name != "sysobjects" && std::find(names.begin(), names.end(), name) == names.end()) return false;
  if (const auto table = FindTable(Database.Catalog, name)) {
    SelTableKind = table->Kind;
    SelTableId = std::to_string(table->ObjectId);
  }
  return true;
}

TableRead BrowseTest::ReadTable(const std::string& name) {
  TableRead read;
  const std::size_t before = Shown.size();
  if (!ChooseTable(name)) {
    ADD_FAILURE() << "no node " << name;
    return read;
  }
  const std::string kind = Trim(SelTableKind);
  std::int32_t id = 0;
  // Kinds other than U and S, or an id that is not a number, give an empty result with no columns,
  // blocks or messages. Trimming lets a padded kind such as "U " match.
  if ((kind != "U" && kind != "S") || !TryStrToInt(SelTableId, id)) return read;

  TBrowseRecording opening;
  const TOpenTableResult opened = OpenTable(DataFile, Database, id, Table, opening);
  Keep(opening, true);
  if (opened.Status != TOpenTableStatus::Ok) {
    read.Blocks.push_back(0);  // the grid is emptied: one block of no rows
    read.Messages.assign(Shown.begin() + static_cast<std::ptrdiff_t>(before), Shown.end());
    return read;
  }
  for (const TColumnDef& def : Table.ColumnDefs) read.Columns.push_back(def.Name);
  // After Sql2000, a table opened without a UnitObjId may fail its first block without the data
  // failure message being added.
  const bool noPages = Database.Catalog.Version != TSqlVersion::Sql2000 && !opened.UnitObjId;

  std::int32_t position = 0;
  // Each pass reads one block, starting at position 0 and then at the cursor's NextTablePage.
  // Blocks of 5001 and 300 rows leave Blocks as {5001, 300} and 5301 entries in Rows.
  for (bool first = true;; first = false) {
    RowList block;
    TBrowseRecording rec;
    const TBlockResult result = ReadTableBlock(DataFile, Database, Table, position, rec, [&](const TRow& values) {
      Row row(Table.ColumnDefs.size());
      // Every row has one text per column: with 3 columns and 2 values the third stays empty, and
      // surplus values are ignored.
      const std::size_t n = std::min(values.size(), row.size());
      for (std::size_t c = 0; c < n; ++c) row[c] = GridCellText(CellText(values[c]));
      block.push_back(std::move(row));
      return true;
    });
    Keep(rec, true);
    // A further block that fails adds neither its rows nor a block count, though its messages are
    // already kept.
    if (!result.Read && !first) break;  // a failed further block
    read.Blocks.push_back(static_cast<std::int32_t>(block.size()));
    for (auto& r : block) read.Rows.push_back(std::move(r));
    // Only a failed first block gets here, so its count and any rows delivered before the failure
    // are already in the result.
    if (!result.Read) {
      if (!noPages) Shown.push_back(msg::DataFailed(id));
      break;
    }
    if (!result.More) break;
    position = Table.NextTablePage;
  }
  read.Messages.assign(Shown.begin() + static_cast<std::ptrdiff_t>(before), Shown.end());
  return read;
}

}  // namespace kestrav::test

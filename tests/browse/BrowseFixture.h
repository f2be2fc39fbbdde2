// Browsing through the engines, as the window's data browser does: open a
// data file or a store's head page file for browsing, read its catalog,
// then read a table's rows in blocks of a little over 5000 rows. What the
// engines report is recorded: messages as the window shows them, lines as
// its memo lists them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "browse/Database.h"
#include "browse/TableRows.h"
#include "scan/DataFile.h"
#include "support/DiskImages.h"
#include "support/Recorder.h"

namespace kestrav::test {

using Row = std::vector<std::string>;  // one text per column, without the row number
using RowList = std::vector<Row>;

// The rows of one table read block by block, and what the reading showed.
struct TableRead {
  Row Columns;
  RowList Rows;
  std::vector<std::int32_t> Blocks;     // rows of each block
  std::vector<std::string> Messages;    // messages shown while reading
};

// Records what the browse engines report.
struct TBrowseRecording : TRecorder, TBrowseReporter {};

class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A fresh browser: no file open, nothing recorded, SQL2000 read when a
  // boot page names no version.
  void NewBrowser();
  std::string Path(const std::string& name) const { return *dir_ / name; }

  // Opens the data file `path` (records of kPageSize bytes) and reads its
  // catalog. Returns the messages shown.
  std::vector<std::string> BrowseDataFile(const std::string& path);
  // Opens the head page file `headPageFile` (records of kPageRecordSize
  // bytes), reads its catalog, then indexes the open store's fragment file
  // `fragmentFile` behind it, as when no fragment list is shown.
  std::vector<std::string> BrowseStore(const std::string& headPageFile, const TFileStream& fragmentFile);
  // The user tables of the catalog read, sorted as the tree shows them;
  // none when the catalog was not read.
  std::vector<std::string> TreeTables() const;
  // Makes `name` (a user table, or "sysobjects") the chosen table; false
  // when the catalog names no such user or system table.
  bool ChooseTable(const std::string& name);
  // ChooseTable, then its rows block by block until no pages remain or a
  // block fails.
  TableRead ReadTable(const std::string& name);
  // Messages shown since the browser was made.
  std::vector<std::string> Messages() const { return Shown; }

  std::unique_ptr<ScratchDir> dir_;
  TDataFile DataFile;
  TDatabase Database;
  TTableCursor Table;
  TSqlVersion FallbackVersion = TSqlVersion::Sql2000;
  TReadCatalogResult Catalog;  // of the last catalog read
  bool LoadingCatalog = false;  // a file is open and its catalog not read
  std::vector<std::string> Shown;      // messages, in order
  std::vector<std::string> MemoLines;  // lines of reading the catalog and tables
  std::string SelTableKind, SelTableId;

 private:
  void Keep(const TBrowseRecording& rec, bool memo);
  void ReadCatalogNow(TBrowseRecording& rec);
};

}  // namespace kestrav::test

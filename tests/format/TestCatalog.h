// A database opened through the program's own catalog reader, from a plain
// data file: the page index over its pages, the catalog tables read in the
// browser's order with the column join, and a table's rows decoded from
// the pages that the page selection keys pick out of the index.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "browse/Database.h"
#include "format/Catalog.h"
#include "format/CatalogReader.h"
#include "format/Page.h"
#include "format/PageIndex.h"
#include "format/Records.h"
#include "format/Schemas.h"
#include "support/Cells.h"
#include "volume/PageStreams.h"

namespace kestrav::test {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

class TDatabase {
 public:
  // Opens a plain data file, builds the page index and reads the catalog.
  bool Open(const std::string& path, std::string& error) {
    Pages.PageRecordSize = kPageSize;
    if (!Pages.OpenDataFile(path)) return Fail(error, "cannot open " + path);
    const std::int64_t n = Pages.DataFileRecords();
    if (n < 10) return Fail(error, "fewer than 10 pages");

    std::vector<std::uint8_t> boot(kPageSize);
    const int version = Pages.ReadDataFileRecord(kBootPage, boot) ? BootVersion(boot) : kDefaultBootVersion;
    const auto named = VersionOfBoot(version);
    if (!named) return Fail(error, "version " + std::to_string(version));
    Db.Catalog.Version = *named;

    std::string message;
    TFilePageSource file(Pages.DataFileStream, kPageSize);
    if (BuildPageIndex(Db.PageIndex, file, kPageSize, 0, static_cast<std::int32_t>(n), {}, &message) != 0)
      return Fail(error, message);
    Db.PageIndex.Count = static_cast<std::int32_t>(n);

    TPageWalkObserver quiet;
    const TCatalogResult read = ReadCatalogTables(Pages, Db.PageIndex, Db.Catalog, quiet);
    switch (read.Status) {
      case TCatalogStatus::StructureFailed:
        return Fail(error, "取表id" + std::to_string(read.ObjectId) + "结构失败: " + read.Reason);
      case TCatalogStatus::DataFailed:
        return Fail(error, "取表id" + std::to_string(read.ObjectId) + "数据失败");
      case TCatalogStatus::LimitReached:
        return Fail(error, read.Reason);
      case TCatalogStatus::Ok:
        break;
    }
    return true;
  }

  TSqlVersion Version() const { return Db.Catalog.Version; }

  // The object id of a table of the catalog, or nullopt.
  std::optional<std::int32_t> TableId(const std::string& name) const {
    const auto table = FindTable(Db.Catalog, name);
    if (!table) return std::nullopt;
    return table->ObjectId;
  }

  // Sets up the table's columns in ColumnDefs (SetupColumnDefs): 0, or 1
  // with Message.
  std::int32_t SetupTable(const std::string& name, std::string& message) {
    const auto id = TableId(name);
    if (!id) {
      message = "no table " + name;
      return 1;
    }
    return SetupColumnDefs(Db.Catalog, *id, ColumnDefs, message);
  }

  // The data pages of a table (page-index numbers) and the object key its
  // pages are decoded with: the object id (Sql2000) or the object field of
  // the in-row allocation unit of its first rowset.
  bool TablePages(const std::string& name, std::vector<std::int32_t>& pages, std::int32_t& key,
                  std::string& error) {
    const auto id = TableId(name);
    if (!id) return Fail(error, "no table " + name);
    key = *id;
    TCatalog& c = Db.Catalog;
    if (c.Version == TSqlVersion::Sql2000) {
      pages = SelectTablePages(c.Version, Db.PageIndex, *id, 0);
    } else {
      c.RowsetIds.clear();
      CollectRowsetIds(c, *id);
      if (c.RowsetIds.empty()) return Fail(error, "no rowset for " + name);
      std::int32_t objField = 0;
      std::uint16_t indexField = 0;
      SplitAllocUnitId(FindInRowAllocUnit(c, c.RowsetIds[0]), objField, indexField);
      pages = SelectTablePages(c.Version, Db.PageIndex, objField, indexField);
      key = objField;
    }
    if (pages.empty()) return Fail(error, "no pages for " + name);
    return true;
  }

  // Decodes the rows of the table whose columns are in ColumnDefs.
  bool TableRows(const std::string& name, Rows& rows, std::string& error) {
    std::vector<std::int32_t> pages;
    std::int32_t key = 0;
    if (!TablePages(name, pages, key, error)) return false;
    for (std::int32_t p : pages)
      if (DecodeDataPage(Pages, Db.PageIndex, p, ColumnDefs, {}, [&](const TRow& r) { rows.push_back(test::ShownRow(r)); }) != 0)
        return Fail(error, "page " + std::to_string(p) + " of " + name + " not read");
    return true;
  }

  std::vector<std::string> ColumnNames() const {
    std::vector<std::string> names;
    for (const TColumnDef& c : ColumnDefs) names.push_back(c.Name);
    return names;
  }

  TPageStreams Pages;
  kestrav::TDatabase Db;
  std::vector<TColumnDef> ColumnDefs;

 private:
  static bool Fail(std::string& error, const std::string& text) {
    error = text;
    return false;
  }
};

}  // namespace kestrav::test

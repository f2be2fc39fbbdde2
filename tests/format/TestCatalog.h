// A database opened as the browser opens it, through the page index, the
// record decoder, the built-in schemas and the catalog loader alone: the
// catalog tables are read in the browser's order, the column catalog is
// joined, and a table's rows are decoded from the pages that the page
// selection keys pick out of PageIndex.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "format/Catalog.h"
#include "format/Page.h"
#include "format/PageIndex.h"
#include "format/Records.h"
#include "format/Schemas.h"
#include "format/Unitfunc.h"
#include "platform/ByteReader.h"

namespace kestrav::test {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

class TDatabase {
 public:
  // Opens a plain data file, builds the page index and reads the catalog.
  bool Open(const std::string& path, std::string& error) {
    G.PageRecordSize = 8192;
    if (!G.DataFileStream.OpenRead(path)) return Fail(error, "cannot open " + path);
    const std::int64_t n = PageRecordCount(G.DataFileStream.Size(), G.PageRecordSize);
    if (n < 10) return Fail(error, "fewer than 10 pages");

    std::vector<std::uint8_t> boot(8192);
    int version = 539;
    if (G.DataFileStream.Seek(9 * 8192) >= 0 && G.DataFileStream.Read(boot) == 8192)
      version = ByteReader(boot).U16(100);
    if (version == 515 || version == 539) G.SqlVersion = "SQL2000";
    else if (version == 611) G.SqlVersion = "SQL2005";
    else if (version == 655 || version == 661) G.SqlVersion = "SQL2008";
    else return Fail(error, "version " + std::to_string(version));

    G.PageIndexCount = static_cast<std::int32_t>(n);
    std::string message;
    if (BuildPageIndex(G, G.DataFileStream, 0, G.PageIndexCount, {}, &message) != 0)
      return Fail(error, message);

    G.LoadingCatalog = true;
    if (G.SqlVersion == "SQL2000") {
      G.AllColumnCount = 0;
      if (!ReadSystemTable(3, 0, error)) return false;
      G.Catalog.TableList.clear();
      if (!ReadSystemTable(1, 0, error)) return false;
    } else {
      const bool v2005 = G.SqlVersion == "SQL2005";
      G.Catalog.ColParCount = 0;
      if (!ReadSystemTable(41, 1, error)) return false;
      if (v2005) {
        G.Catalog.HobtColumnCount = 0;
        if (!ReadSystemTable(13, 0, error)) return false;
        G.Catalog.RowsetCount = 0;
      } else {
        G.Catalog.RsColCount = 0;
        if (!ReadSystemTable(3, 0, error)) return false;
        G.Catalog.RowsetCount2008 = 0;
      }
      if (!ReadSystemTable(5, 0, error)) return false;
      JoinColumns();
      G.Catalog.SchObjCount = 0;
      if (!ReadSystemTable(34, 1, error)) return false;
      G.Catalog.AllocUnitCount = 0;
      G.Catalog.AllocUnitCount2008 = 0;
      if (!ReadSystemTable(7, 0, error)) return false;
    }
    if (!G.Catalog.LimitMessage.empty()) return Fail(error, G.Catalog.LimitMessage);
    G.LoadingCatalog = false;
    return true;
  }

  // The object id of a table of the catalog, or nullopt.
  std::optional<std::int32_t> TableId(const std::string& name) const {
    std::optional<std::int32_t> id;
    if (G.SqlVersion == "SQL2000") {
      for (const TTableEntry& t : G.Catalog.TableList)
        if (t.Name == name) id = t.ObjectId;
    } else {
      for (std::int32_t i = 0; i < G.Catalog.SchObjCount; ++i)
        if (G.Catalog.SchObjRows[i].Name == name) id = G.Catalog.SchObjRows[i].ObjectId;
    }
    return id;
  }

  // Sets up the table's columns (SetupColumnDefs): 0, or 1 with Message.
  std::int32_t SetupTable(const std::string& name, std::string& message) {
    const auto id = TableId(name);
    if (!id) {
      message = "no table " + name;
      return 1;
    }
    return SetupColumnDefs(G, *id, message);
  }

  // The data pages of a table (PageIndex numbers) and the object key its
  // pages are decoded with: the object id ("SQL2000") or the object field
  // of the in-row allocation unit of its first rowset.
  bool TablePages(const std::string& name, std::vector<std::int32_t>& pages, std::int32_t& key,
                  std::string& error) {
    const auto id = TableId(name);
    if (!id) return Fail(error, "no table " + name);
    key = *id;
    if (G.SqlVersion == "SQL2000") {
      pages = SelectPages(*id, 0, false);
    } else {
      G.Catalog.RowsetIds.clear();
      CollectRowsetIds(G, *id);
      if (G.Catalog.RowsetIds.empty()) return Fail(error, "no rowset for " + name);
      std::int32_t objField = 0;
      std::uint16_t indexField = 0;
      SplitAllocUnitId(FindInRowAllocUnit(G, G.Catalog.RowsetIds[0]), objField, indexField);
      pages = SelectPages(objField, indexField, true);
      key = objField;
    }
    if (pages.empty()) return Fail(error, "no pages for " + name);
    return true;
  }

  // Decodes the rows of the table whose columns are in G.ColumnDefs.
  bool TableRows(const std::string& name, Rows& rows, std::string& error) {
    std::vector<std::int32_t> pages;
    std::int32_t key = 0;
    if (!TablePages(name, pages, key, error)) return false;
    for (std::int32_t p : pages)
      if (DecodeDataPage(G, key, p, [&](const Row& r) { rows.push_back(r); }) != 0)
        return Fail(error, "page " + std::to_string(p) + " of " + name + " not read");
    return true;
  }

  std::vector<std::string> ColumnNames() const {
    std::vector<std::string> names;
    for (const TColumnDef& c : G.ColumnDefs) names.push_back(c.Name);
    return names;
  }

  Unitfunc G;

 private:
  static bool Fail(std::string& error, const std::string& text) {
    error = text;
    return false;
  }

  // Data pages of a table: "SQL2000" by object id, "SQL2005" and "SQL2008"
  // by the object and index fields of the allocation unit. m_typeFlagBits is
  // not consulted: "SQL2008" data pages hold 0 there as well as 4 (pubs'
  // employee page, rebuilt by its clustered index, and a sysrscols page
  // holding 52 of its 768 rows).
  std::vector<std::int32_t> SelectPages(std::int32_t objField, std::uint16_t indexField, bool byUnit) const {
    std::vector<std::int32_t> pages;
    for (std::int32_t n = 0; n < G.PageIndexCount; ++n) {
      const TPageIndexEntry& e = G.PageIndex[n];
      if (e.PageType != 1 || !SameObjectId(e, objField)) continue;
      if (byUnit && !SameIndexId(e, indexField)) continue;
      pages.push_back(n);
    }
    return pages;
  }

  bool ReadSystemTable(std::int32_t objectId, std::uint16_t indexField, std::string& error) {
    std::string message;
    if (SetupColumnDefs(G, objectId, message) != 0)
      return Fail(error, "取表id" + std::to_string(objectId) + "结构失败: " + message);
    for (std::int32_t p : SelectPages(objectId, indexField, G.SqlVersion != "SQL2000"))
      if (DecodeDataPage(G, objectId, p, {}) != 0)
        return Fail(error, "取表id" + std::to_string(objectId) + "数据失败");
    return true;
  }

  // AllColumns from syscolpars joined with syshobtcolumns / sysrscols.
  // sysrscols packs two 16-bit numbers into offset and nullbit; the leaf
  // value is the low half of both (key columns of a clustered index carry
  // a non-zero high half, e.g. nullbit 0x00010002 for null bit 2).
  void JoinColumns() {
    const CatalogTables& c = G.Catalog;
    G.AllColumnCount = c.ColParCount;
    if (G.AllColumns.size() < static_cast<std::size_t>(c.ColParCount)) G.AllColumns.resize(c.ColParCount);
    for (std::int32_t j = 0; j < c.ColParCount; ++j) {
      const TColParRow& p = c.ColParRows[j];
      TColumnDef& d = G.AllColumns[j];
      d.Name = p.Name;
      d.ObjectId = p.ObjectId;
      d.TypeCode = p.TypeCode;
      d.TypeStat = p.Status;
      d.UserType = p.UserType;
      d.Length = p.Length;
      d.Precision = p.Precision;
      d.Scale = p.Scale;
      d.ColumnId = p.ColumnId;
      const std::int64_t r = FindFirstRowset(G, p.ObjectId);
      if (G.SqlVersion == "SQL2005") {
        for (std::int32_t i = 0; i < c.HobtColumnCount; ++i) {
          const THobtColumnRow& h = c.HobtColumnRows[i];
          if (h.HobtId != r || h.HobtColumnId != d.ColumnId) continue;
          d.Offset = h.OffsetLeaf;
          d.BitPos = h.BitPosLeaf;
          d.NullBit = h.NullBitLeaf;
        }
      } else {
        for (std::int32_t i = 0; i < c.RsColCount; ++i) {
          const TRsColRow& h = c.RsColRows[i];
          if (h.RowsetId != r || h.RsColId != d.ColumnId) continue;
          d.Offset = static_cast<std::int16_t>(h.Offset & 0xFFFF);
          d.BitPos = h.BitPos;
          d.NullBit = static_cast<std::int16_t>(h.NullBit & 0xFFFF);
        }
      }
      d.ColStat = p.Status;
    }
  }
};

}  // namespace kestrav::test

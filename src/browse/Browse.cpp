/*
 * Turns loaded catalog rows into column definitions, decides which page index entries belong to a
 * table, and searches a grid of fragments for the next page. JoinColumnCatalog copies the
 * syscolpars rows into G.AllColumns and resolves one base rowset per object. It then passes that
 * map to one of two placing functions, which write just Offset, BitPos and NullBit. G.Catalog and
 * G.SqlVersion must be set before the call, because any version text other than "SQL2005" takes
 * the sysrscols path. Both row searches make two passes: the first lowers the minimum, the second
 * gathers the rows that equal it.
 */
#include "browse/Browse.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "format/Catalog.h"
#include "format/Unitfunc.h"
#include "platform/Controls.h"
#include "platform/Formats.h"
#include "platform/Text.h"

namespace kestrav {

std::optional<std::string> VersionOfBoot(std::int32_t BootVersion) {
  switch (BootVersion) {
    case 515:
    case 539:
      return "SQL2000";
    case 611:
      return "SQL2005";
    case 655:
    case 661:
      return "SQL2008";
    default:
      return std::nullopt;
  }
}

int GaugePercent(std::int64_t Numerator, std::int64_t Denominator) {
  if (Denominator <= 0) return 0;
  // 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38. The result is not capped at 100, and
  // Numerator * 100 has to fit in 64 bits.
  return static_cast<int>(RoundHalfEven(Numerator * 100, Denominator));
}

std::string StructureFailedText(std::int32_t ObjectId) {
  return kMsgTablePrefix + std::to_string(ObjectId) + kMsgStructureFailed;
}

std::string DataFailedText(std::int32_t ObjectId) {
  return kMsgTablePrefix + std::to_string(ObjectId) + kMsgDataFailed;
}

namespace {

// Key of a rowset column: (rowset id, column id).
struct TColumnKey {
  std::int64_t Rowset;
  std::int32_t Column;
  bool operator==(const TColumnKey&) const = default;
};
struct TColumnKeyHash {
  std::size_t operator()(const TColumnKey& k) const {
    return std::hash<std::int64_t>()(k.Rowset) * 31u + std::hash<std::int32_t>()(k.Column);
  }
};

// Offset, bit position and null bit of one rowset column.
struct TColumnPlace {
  std::int32_t Offset, BitPos, NullBit;
};

// The low 16 bits as a signed number.
std::int32_t Low16(std::int32_t v) { return static_cast<std::int16_t>(v & 0xFFFF); }

// Columns that fail this test neither make Fits refuse a mapping nor take a place in the storage
// order.
bool StoredColumn(const TColumnDef& d) { return d.ColStat < 144; }

// "SQL2008": rowset columns by (rowset, column id); the last row wins.
void PlaceBySysRsCols(Unitfunc& G, const std::map<std::int32_t, std::int64_t>& baseRowset) {
  const CatalogTables& c = G.Catalog;
  std::unordered_map<TColumnKey, TColumnPlace, TColumnKeyHash> places;
  // Bounded by the rows present as well as by the count, so a count larger than the vector reads
  // nothing past its end.
  for (std::int32_t i = 0; i < c.RsColCount && i < static_cast<std::int32_t>(c.RsColRows.size()); ++i) {
    const TRsColRow& h = c.RsColRows[static_cast<std::size_t>(i)];
    // Low16 drops the high half and keeps the sign: 0x00020008 becomes 8, 0x0001FFFF becomes -1.
    places[{h.RowsetId, h.RsColId}] = {Low16(h.Offset), h.BitPos, Low16(h.NullBit)};
  }
  for (std::int32_t j = 0; j < G.AllColumnCount; ++j) {
    TColumnDef& d = G.AllColumns[static_cast<std::size_t>(j)];
    // at() throws for an unknown object; JoinColumnCatalog has entered the object of each column
    // beforehand.
    const auto place = places.find({baseRowset.at(d.ObjectId), d.ColumnId});
    if (place == places.end()) continue;
    d.Offset = place->second.Offset;
    d.BitPos = place->second.BitPos;
    d.NullBit = place->second.NullBit;
  }
}

// Rowset columns of one rowset by their column number (last row wins).
using THobtColumns = std::map<std::int32_t, const THobtColumnRow*>;
// Column entries of one object (indexes into AllColumns) -> rowset column.
using TColumnMapping = std::map<std::int32_t, const THobtColumnRow*>;

bool Fits(const Unitfunc& G, const std::vector<std::int32_t>& entries, const TColumnMapping& mapping) {
  for (std::int32_t j : entries) {
    const TColumnDef& d = G.AllColumns[static_cast<std::size_t>(j)];
    if (!StoredColumn(d)) continue;
    const auto m = mapping.find(j);
    // The end test must come first, since the other two dereference the iterator.
    if (m == mapping.end() || m->second->TypeCode != d.TypeCode || m->second->Length != d.Length) return false;
  }
  return true;
}

// Storage order of a clustered rowset: uniquifier, keys in key order, the
// other stored columns in column id order.
TColumnMapping StorageOrder(const Unitfunc& G, const std::vector<std::int32_t>& entries, const THobtColumns& hobt,
                            const std::map<std::int32_t, std::int32_t>& keyColumns) {
  std::map<std::int32_t, std::int32_t> entryOfColumn;  // column id -> entry
  for (std::int32_t j : entries) {
    const TColumnDef& d = G.AllColumns[static_cast<std::size_t>(j)];
    // If two stored entries share a column id the later one wins; the earlier then gets no rowset
    // column, and Fits refuses this order.
    if (StoredColumn(d)) entryOfColumn[d.ColumnId] = j;
  }
  std::vector<std::int32_t> others;  // entries of the stored non-key columns, by column id
  for (const auto& [column, j] : entryOfColumn) {
    // keyColumns is keyed by ordinal, so a column id has to be looked for among its values.
    const bool key = std::any_of(keyColumns.begin(), keyColumns.end(), [&](const auto& k) { return k.second == column; });
    if (!key) others.push_back(j);
  }
  TColumnMapping mapping;
  std::size_t next = 0;
  // The map yields the rows by ascending column number, which is what lines them up with others.
  // With columns 1, 2, 3 and the key on column 3, row 1 (OrdKey 1) goes to column 3, row 2 to
  // column 1 and row 3 to column 2.
  for (const auto& [number, row] : hobt) {
    if (row->OrdKey >= 1) {
      const auto key = keyColumns.find(row->OrdKey);
      // Skipped without advancing next, so the columns after it do not shift by one.
      if (key == keyColumns.end()) continue;  // the uniquifier
      const auto entry = entryOfColumn.find(key->second);
      if (entry != entryOfColumn.end()) mapping[entry->second] = row;
    } else if (next < others.size()) {
      mapping[others[next++]] = row;
    }
  }
  return mapping;
}

// "SQL2005": syshobtcolumns by column id, or in a clustered rowset's storage
// order when only that gives every column a rowset column of its type.
void PlaceBySysHobtColumns(Unitfunc& G, const std::map<std::int32_t, std::int64_t>& baseRowset,
                           const std::vector<TIndexKeyColumn>& Keys) {
  const CatalogTables& c = G.Catalog;
  std::unordered_map<std::int64_t, THobtColumns> hobt;
  for (std::int32_t i = 0; i < c.HobtColumnCount && i < static_cast<std::int32_t>(c.HobtColumnRows.size()); ++i) {
    const THobtColumnRow& h = c.HobtColumnRows[static_cast<std::size_t>(i)];
    // Points into the catalog's own vector, which must not change while these maps are in use.
    hobt[h.HobtId][h.HobtColumnId] = &h;
  }
  std::unordered_map<std::int64_t, std::int32_t> indexOfRowset;  // first row wins, as FindFirstRowset
  for (std::int32_t i = 0; i < c.RowsetCount && i < static_cast<std::int32_t>(c.RowsetRows.size()); ++i)
    indexOfRowset.emplace(c.RowsetRows[static_cast<std::size_t>(i)].RowsetId,
                          c.RowsetRows[static_cast<std::size_t>(i)].IdMinor);

  std::map<std::int32_t, std::vector<std::int32_t>> entriesOfObject;
  for (std::int32_t j = 0; j < G.AllColumnCount; ++j)
    entriesOfObject[G.AllColumns[static_cast<std::size_t>(j)].ObjectId].push_back(j);

  // A named empty map lets the conditional below bind a reference instead of copying the found
  // map.
  static const THobtColumns kNone;
  for (const auto& [object, entries] : entriesOfObject) {
    const std::int64_t rowset = baseRowset.at(object);
    const auto found = hobt.find(rowset);
    const THobtColumns& columns = found == hobt.end() ? kNone : found->second;
    TColumnMapping mapping;
    for (std::int32_t j : entries)
      if (auto m = columns.find(G.AllColumns[static_cast<std::size_t>(j)].ColumnId); m != columns.end())
        mapping[j] = m->second;
    // Matching by column id is tried first; the storage order is worked out only when some stored
    // column finds no row of its type and length.
    if (!Fits(G, entries, mapping)) {
      const auto index = indexOfRowset.find(rowset);
      std::map<std::int32_t, std::int32_t> keyColumns;  // key ordinal -> column id
      if (index != indexOfRowset.end())
        for (const TIndexKeyColumn& k : Keys)
          if (k.ObjectId == object && k.IndexId == index->second && k.KeyOrdinal > 0)
            keyColumns[k.KeyOrdinal] = k.ColumnId;
      // Without key columns for this rowset's index, as with the default empty Keys, the mapping
      // by column id stands even if it is partial.
      if (!keyColumns.empty()) {
        TColumnMapping stored = StorageOrder(G, entries, columns, keyColumns);
        if (Fits(G, entries, stored)) mapping = std::move(stored);
      }
    }
    // Entries absent from the mapping keep the zeros of a fresh TColumnDef.
    for (const auto& [j, row] : mapping) {
      TColumnDef& d = G.AllColumns[static_cast<std::size_t>(j)];
      d.Offset = row->OffsetLeaf;
      d.BitPos = row->BitPosLeaf;
      d.NullBit = row->NullBitLeaf;
    }
  }
}

}  // namespace

void JoinColumnCatalog(Unitfunc& G, const std::vector<TIndexKeyColumn>& Keys) {
  const CatalogTables& c = G.Catalog;
  // A negative count becomes 0 and one beyond the rows present becomes their number.
  const std::int32_t count =
      std::clamp<std::int32_t>(c.ColParCount, 0, static_cast<std::int32_t>(c.ColParRows.size()));
  std::map<std::int32_t, std::int64_t> baseRowset;  // FindFirstRowset, once per object
  G.AllColumns.assign(static_cast<std::size_t>(count), TColumnDef{});
  for (std::int32_t j = 0; j < count; ++j) {
    const TColParRow& p = c.ColParRows[static_cast<std::size_t>(j)];
    TColumnDef& d = G.AllColumns[static_cast<std::size_t>(j)];
    d.Name = p.Name;
    d.ObjectId = p.ObjectId;
    d.TypeCode = p.TypeCode;
    d.TypeStat = p.Status;
    d.UserType = p.UserType;
    d.Length = p.Length;
    d.Precision = p.Precision;
    d.Scale = p.Scale;
    d.ColumnId = p.ColumnId;
    d.ColStat = p.Status;
    // The count test comes first because emplace alone would still evaluate FindFirstRowset for
    // each column.
    if (!baseRowset.count(p.ObjectId)) baseRowset.emplace(p.ObjectId, FindFirstRowset(G, p.ObjectId));
  }
  // Must be set before the placing calls, which loop up to it.
  G.AllColumnCount = count;
  if (G.SqlVersion == "SQL2005") PlaceBySysHobtColumns(G, baseRowset, Keys);
  else PlaceBySysRsCols(G, baseRowset);
}

bool PageOfTable(const std::string& SqlVersion, const TPageIndexEntry& e, std::int32_t UnitObjId,
                 std::uint16_t UnitIndexId) {
  if (e.PageType != 1 || !SameObjectId(e, UnitObjId)) return false;
  if (SqlVersion == "SQL2000") return true;
  // For "SQL2008", unit index 1 with an entry of index 1 and flag bits 0 fails here, and also
  // below, where the entry's index must be 0. Unit index 256 passes whatever the flag bits.
  if (SameIndexId(e, UnitIndexId) &&
      (SqlVersion != "SQL2008" || e.TypeFlagBits == 4 || UnitIndexId >= kFirstNewUnitIndex))
    return true;
  // A table upgraded from SQL Server 2000 keeps its unit id in the old form
  // (object field = object id, index field = index id) and the pages that
  // were not written since then keep the old header: index field 0, type
  // flag bits 0.
  return UnitIndexId < kFirstNewUnitIndex && UnitObjId >= kFirstUserObjectId && SameIndexId(e, 0) &&
         e.TypeFlagBits == 0;
}

namespace {

constexpr int kLengthColumn = 2;
constexpr int kPageIdColumn = 3;

bool CellNumber(const TStringGrid& Table, int Col, int Row, std::int64_t& Value) {
  std::int32_t v = 0;
  if (!TryStrToInt(Table.Cell(Col, Row), v)) return false;
  Value = v;
  return true;
}

// Lowers Min only for a page strictly between Bound and Min, so the order in which rows are
// visited does not affect the outcome.
void Consider(const TStringGrid& Table, int Row, std::int64_t Bound, std::int64_t& Min) {
  std::int64_t page = 0;
  if (CellNumber(Table, kPageIdColumn, Row, page) && page > Bound && page < Min) Min = page;
}

// Needs the final Min, so it runs after all Consider calls. If no row qualified, Min is still
// kFindRowStart and only a cell holding that very number would be collected.
void CollectHits(const TStringGrid& Table, int First, int Last, TFindRowResult& Result) {
  for (int r = First; r <= Last; ++r) {
    std::int64_t page = 0;
    if (CellNumber(Table, kPageIdColumn, r, page) && page == Result.Min) Result.Rows.push_back(r);
  }
}

}  // namespace

TFindRowResult FindFollowingPage(const TStringGrid& Table, std::int64_t Bound) {
  TFindRowResult result;
  const int last = Table.RowCount() - 1;
  // Row 0 is not a fragment row. With pages 8, 40, 24, 24 in rows 1 to 4 and Bound 8, Min ends at
  // 24 and Rows holds 3 and 4.
  for (int r = 1; r <= last; ++r) Consider(Table, r, Bound, result.Min);
  CollectHits(Table, 1, last, result);
  return result;
}

std::optional<TFindRowResult> FindFollowingFragment(const TStringGrid& Table, std::int32_t Row0,
                                                    std::string& Error) {
  const int last = Table.RowCount() - 1;
  // Checked before any cell is read; a table without fragment rows refuses every Row0 and reports
  // the range as 1-0.
  if (Row0 < 1 || Row0 > last) {
    Error = "行号" + std::to_string(Row0) + "不在碎片表内(row not in the fragment table: 1-" +
            std::to_string(std::max(last, 0)) + ")";
    return std::nullopt;
  }
  std::int64_t page = 0, length = 0;
  if (!CellNumber(Table, kPageIdColumn, Row0, page) || !CellNumber(Table, kLengthColumn, Row0, length)) {
    Error = "第" + std::to_string(Row0) + "行不是碎片记录(row holds no fragment)";
    return std::nullopt;
  }
  // Added in 64 bits, so two 32-bit cell values cannot overflow. Page 1000 with length 8 gives
  // 1008: a fragment at 1008 does not qualify, one at 1009 does.
  const std::int64_t bound = page + length;
  TFindRowResult result;
  // The window may reach beyond the table, hence the row test inside each loop. Row0 50 in a long
  // table considers rows 1 to 49 and 51 to 250.
  for (int r = Row0 - 1; r >= Row0 - kFindRowRange; --r)
    if (r >= 1) Consider(Table, r, bound, result.Min);
  for (int r = Row0 + 1; r <= Row0 + kFindRowRange; ++r)
    if (r <= last) Consider(Table, r, bound, result.Min);
  // This range includes Row0, yet with a length of 0 or more its page is never above the bound, so
  // it cannot equal a minimum found above.
  CollectHits(Table, std::max(1, Row0 - kFindRowRange), std::min(last, Row0 + kFindRowRange), result);
  return result;
}

}  // namespace kestrav

// The catalog loader: system-table rows into the catalog tables, and the
// lookups of rowsets and allocation units.
#include "format/Catalog.h"

#include <algorithm>
#include <map>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "format/SystemTables.h"
#include "format/TypeCodes.h"
#include "platform/Messages.h"
#include "platform/Text.h"

namespace kestrav {
namespace {

// An integer field takes the cell's number, kNullNumber for a NULL cell;
// a text field the cell as shown ("<NULL>" for NULL).
template <class T>
void StoreValue(T& Entry, const TField<T>& Field, const TCell& Value) {
  // The field is a variant of member pointers, so the visited pointer's type picks the conversion
  // at compile time. Once stored, a NULL cell and a cell that is not a number both read as -10 in
  // an integer field and can't be told apart.
  std::visit(
      [&](auto member) {
        using M = std::remove_reference_t<decltype(Entry.*member)>;
        if constexpr (std::is_same_v<M, std::string>)
          Entry.*member = CutAnsi(std::string(CellText(Value)));
        else if constexpr (std::is_same_v<M, std::int32_t>)
          Entry.*member = Value.Null ? kNullNumber : TextToInt(Value.Value);
        else
          Entry.*member = Value.Null ? kNullNumber : TextToInt64(Value.Value);
      },
      Field);
}

// Field i of the layout takes value i; a missing value counts as "".
template <class T>
void StoreByPosition(T& Entry, std::span<const TSystemColumn<T>> Layout, const TRow& Values) {
  static const TCell kMissing;
  // The loop runs over the layout, not the row, so values past the last field are ignored. A
  // 3-value row against a 16-field layout fills the other 13 from kMissing: integer fields then
  // hold kNullNumber, not the 0 of a fresh element.
  for (std::size_t i = 0; i < Layout.size(); ++i)
    StoreValue(Entry, Layout[i].Field, i < Values.size() ? Values[i] : kMissing);
}

// Unlike StoreByPosition, a field whose column is absent from Defs keeps its initializer (0 for a
// number) instead of kNullNumber. If two Defs carry the same trimmed name, the later value
// overwrites the earlier.
template <class T>
void StoreByName(T& Entry, std::span<const TSystemColumn<T>> Layout, const std::vector<TColumnDef>& Defs,
                 const TRow& Values) {
  const std::size_t count = std::min(Values.size(), Defs.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = Trim(Defs[i].Name);
    for (const TSystemColumn<T>& f : Layout)
      if (f.Name == name) StoreValue(Entry, f.Field, Values[i]);
  }
}

// Entries [0, Count) of a table, bounded by what it holds.
std::size_t InUse(std::int32_t Count, std::size_t Size) {
  // The sign is tested before the cast because a negative count would become a huge unsigned
  // number. Count -1 gives 0, and Count 5 over 3 rows gives 3, so loops bounded by this can index
  // the vector directly.
  return Count <= 0 ? 0 : std::min(static_cast<std::size_t>(Count), Size);
}

void SetLimitMessage(TCatalog& C, std::string_view SystemTable, std::int32_t Capacity) {
  if (!C.LimitMessage.empty()) return;
  C.LimitMessage = msg::CatalogLimit(std::string(SystemTable), Capacity);
}

// The next entry of a table: entry Count, fresh, with anything past it
// dropped; null when the table is at its capacity.
template <class T>
T* NextEntry(TCatalog& C, std::vector<T>& Rows, std::int32_t& Count, std::int32_t Capacity,
             std::string_view SystemTable) {
  const std::size_t used = InUse(Count, Rows.size());
  // Capacity is checked before the vector is touched, so a refused row leaves the table and its
  // count as they were.
  if (used >= static_cast<std::size_t>(Capacity)) {
    SetLimitMessage(C, SystemTable, Capacity);
    return nullptr;
  }
  // A reader that set Count to 0 leaves the old rows in the vector. With 500 old rows and Count 0,
  // this cuts the vector to nothing, then one default element is added and Count becomes 1, so no
  // field of an old row shows through.
  Rows.resize(used);
  Rows.emplace_back();
  Count = static_cast<std::int32_t>(Rows.size());
  // The pointer holds only until the next append, which may reallocate the vector; AppendRow fills
  // the entry at once and does not keep it.
  return &Rows.back();
}

// Stores one row of a system table in the catalog table its layout names.
template <class Row>
std::int32_t AppendRow(TCatalog& C, const TSystemTable& Table, const TRowLayout<Row>& Layout,
                       const std::vector<TColumnDef>& Defs, const TRow& Values) {
  // A layout without a count is for a table whose length is its count. Such a table grows by
  // emplace_back, with no capacity check and no LimitMessage.
  Row* entry = Layout.Count == nullptr
                   ? &(C.*Layout.Rows).emplace_back()
                   : NextEntry(C, C.*Layout.Rows, C.*Layout.Count, Layout.Capacity, Table.Name);
  if (entry == nullptr) return 1;
  if (Layout.ByName) StoreByName(*entry, Layout.Columns, Defs, Values);
  else StoreByPosition(*entry, Layout.Columns, Values);
  return 0;
}

// Keeps the lowest IdMinor met so far in bound. Rows with IdMinor 2, 0, 1 move it from 1000 to 2
// to 0, and the second row's rowset is returned. The strict comparison keeps the earlier of two
// equal rows and shuts out indexes numbered 1000 or more.
template <class Row>
std::int64_t FirstRowsetIn(const std::vector<Row>& Rows, std::int32_t Count, std::int32_t ObjectId) {
  std::int64_t result = kNoRowset;
  std::int32_t bound = 1000;
  for (std::size_t i = 0; i < InUse(Count, Rows.size()); ++i) {
    if (Rows[i].IdMajor == ObjectId && Rows[i].IdMinor < bound) {
      result = Rows[i].RowsetId;
      bound = Rows[i].IdMinor;
    }
  }
  return result;
}

template <class Row>
void AppendRowsetIds(const std::vector<Row>& Rows, std::int32_t Count, std::int32_t ObjectId,
                     std::vector<std::int64_t>& Ids) {
  for (std::size_t i = 0; i < InUse(Count, Rows.size()); ++i)
    if (Rows[i].IdMajor == ObjectId) Ids.push_back(Rows[i].RowsetId);
}

template <class Row>
std::int64_t InRowUnitIn(const std::vector<Row>& Rows, std::int32_t Count, std::int64_t OwnerId) {
  for (std::size_t i = 0; i < InUse(Count, Rows.size()); ++i)
    if (Rows[i].OwnerId == OwnerId && Rows[i].UnitType == 1) return Rows[i].AllocUnitId;
  return kNoRowset;
}

// ---- The column join ----

// Key of a rowset column: (rowset id, column id).
struct TColumnKey {
  std::int64_t Rowset;
  std::int32_t Column;
  bool operator==(const TColumnKey&) const = default;
};
struct TColumnKeyHash {
  // Different keys may share a hash value, since the unsigned arithmetic can wrap; TColumnKey's
  // equality then tells them apart.
  std::size_t operator()(const TColumnKey& k) const {
    return std::hash<std::int64_t>()(k.Rowset) * 31u + std::hash<std::int32_t>()(k.Column);
  }
};

// Offset, bit position and null bit of one rowset column.
struct TColumnPlace {
  // PlaceBySysRsCols fills this by position, so the order of the members matters.
  std::int32_t Offset, BitPos, NullBit;
};

// The low 16 bits as a signed number.
std::int32_t Low16(std::int32_t v) { return static_cast<std::int16_t>(v & 0xFFFF); }

// Fits and StorageOrder must use this same test. If StorageOrder left out a column that Fits still
// demanded, the storage order could never be accepted.
bool StoredColumn(const TColumnDef& d) { return d.ColStat < 144; }

// Sql2008: rowset columns by (rowset, column id); the last row wins.
void PlaceBySysRsCols(TCatalog& C, const std::map<std::int32_t, std::int64_t>& baseRowset) {
  std::unordered_map<TColumnKey, TColumnPlace, TColumnKeyHash> places;
  for (std::size_t i = 0; i < InUse(C.RsColCount, C.RsColRows.size()); ++i) {
    const TRsColRow& h = C.RsColRows[i];
    // Low16 drops the upper half and restores the sign: 0x00020005 becomes 5 and 0x0001FFFF
    // becomes -1. Assigning through operator[] lets a later row with the same key replace an
    // earlier one.
    places[{h.RowsetId, h.RsColId}] = {Low16(h.Offset), h.BitPos, Low16(h.NullBit)};
  }
  for (std::int32_t j = 0; j < C.AllColumnCount; ++j) {
    TColumnDef& d = C.AllColumns[static_cast<std::size_t>(j)];
    // at() finds an entry for every column here because JoinColumnCatalog adds each object it
    // copies; an object without a rowset is present with kNoRowset.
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

// True when every stored column of the object has a rowset column of the same type code and
// length. Columns that are not stored are passed over, as they need no rowset column.
bool Fits(const TCatalog& C, const std::vector<std::int32_t>& entries, const TColumnMapping& mapping) {
  for (std::int32_t j : entries) {
    const TColumnDef& d = C.AllColumns[static_cast<std::size_t>(j)];
    if (!StoredColumn(d)) continue;
    const auto m = mapping.find(j);
    if (m == mapping.end() || m->second->TypeCode != d.TypeCode || m->second->Length != d.Length) return false;
  }
  return true;
}

// Storage order of a clustered rowset: uniquifier, keys in key order, the
// other stored columns in column id order.
TColumnMapping StorageOrder(const TCatalog& C, const std::vector<std::int32_t>& entries, const THobtColumns& hobt,
                            const std::map<std::int32_t, std::int32_t>& keyColumns) {
  std::map<std::int32_t, std::int32_t> entryOfColumn;  // column id -> entry
  for (std::int32_t j : entries) {
    const TColumnDef& d = C.AllColumns[static_cast<std::size_t>(j)];
    if (StoredColumn(d)) entryOfColumn[d.ColumnId] = j;
  }
  std::vector<std::int32_t> others;  // entries of the stored non-key columns, by column id
  // The map yields column ids in ascending order, which puts others in the order the storage rule
  // asks for, whatever the order of the catalog entries.
  for (const auto& [columnId, j] : entryOfColumn) {
    const std::int32_t column = columnId;  // clang 14 cannot capture a structured binding
    const bool key = std::any_of(keyColumns.begin(), keyColumns.end(), [&](const auto& k) { return k.second == column; });
    if (!key) others.push_back(j);
  }
  TColumnMapping mapping;
  std::size_t next = 0;
  // Walks the rowset columns by ascending number. Take stored columns 1, 2, 3 with column 3 as the
  // only key, and rowset columns 1 (OrdKey 1), 2 and 3 (OrdKey 0). Rowset column 1 goes to column
  // 3, then 2 and 3 go to columns 1 and 2. A leading rowset column with OrdKey 2 would have no key
  // column and be skipped without using up an entry of others.
  for (const auto& [number, row] : hobt) {
    if (row->OrdKey >= 1) {
      const auto key = keyColumns.find(row->OrdKey);
      if (key == keyColumns.end()) continue;  // the uniquifier
      const auto entry = entryOfColumn.find(key->second);
      if (entry != entryOfColumn.end()) mapping[entry->second] = row;
    } else if (next < others.size()) {
      mapping[others[next++]] = row;
    }
  }
  return mapping;
}

// Sql2005: syshobtcolumns by column id, or in a clustered rowset's storage
// order when only that gives every column a rowset column of its type.
void PlaceBySysHobtColumns(TCatalog& C, const std::map<std::int32_t, std::int64_t>& baseRowset,
                           const std::vector<TIndexKeyColumn>& Keys) {
  std::unordered_map<std::int64_t, THobtColumns> hobt;
  for (std::size_t i = 0; i < InUse(C.HobtColumnCount, C.HobtColumnRows.size()); ++i) {
    const THobtColumnRow& h = C.HobtColumnRows[i];
    // The maps hold pointers into HobtColumnRows, so that vector must not change until the offsets
    // are copied at the end of this function.
    hobt[h.HobtId][h.HobtColumnId] = &h;
  }
  std::unordered_map<std::int64_t, std::int32_t> indexOfRowset;  // first row wins, as FindFirstRowset
  for (std::size_t i = 0; i < InUse(C.RowsetCount, C.RowsetRows.size()); ++i)
    indexOfRowset.emplace(C.RowsetRows[i].RowsetId, C.RowsetRows[i].IdMinor);

  std::map<std::int32_t, std::vector<std::int32_t>> entriesOfObject;
  for (std::int32_t j = 0; j < C.AllColumnCount; ++j)
    entriesOfObject[C.AllColumns[static_cast<std::size_t>(j)].ObjectId].push_back(j);

  static const THobtColumns kNone;
  for (const auto& [object, entries] : entriesOfObject) {
    const std::int64_t rowset = baseRowset.at(object);
    const auto found = hobt.find(rowset);
    const THobtColumns& columns = found == hobt.end() ? kNone : found->second;
    TColumnMapping mapping;
    for (std::int32_t j : entries)
      if (auto m = columns.find(C.AllColumns[static_cast<std::size_t>(j)].ColumnId); m != columns.end())
        mapping[j] = m->second;
    // For columns 1 int and 2 bigint clustered on column 2, rowset column 1 is the bigint.
    // Matching by id pairs int with bigint, fails here, and the storage order is tried. When the
    // id match fits, the keys are not looked at.
    if (!Fits(C, entries, mapping)) {
      const auto index = indexOfRowset.find(rowset);
      std::map<std::int32_t, std::int32_t> keyColumns;  // key ordinal -> column id
      if (index != indexOfRowset.end())
        for (const TIndexKeyColumn& k : Keys)
          if (k.ObjectId == object && k.IndexId == index->second && k.KeyOrdinal > 0)
            keyColumns[k.KeyOrdinal] = k.ColumnId;
      if (!keyColumns.empty()) {
        TColumnMapping stored = StorageOrder(C, entries, columns, keyColumns);
        // The storage order replaces the id match only if it fits completely. Otherwise the id
        // match stays, even if incomplete, and columns missing from it keep their zero places.
        if (Fits(C, entries, stored)) mapping = std::move(stored);
      }
    }
    for (const auto& [j, row] : mapping) {
      TColumnDef& d = C.AllColumns[static_cast<std::size_t>(j)];
      d.Offset = row->OffsetLeaf;
      d.BitPos = row->BitPosLeaf;
      d.NullBit = row->NullBitLeaf;
    }
  }
}

}  // namespace

void TCatalog::Clear() {
  // The assignment below resets every member, including these two, so they are saved first and put
  // back afterwards.
  const TSqlVersion version = Version;
  const std::int32_t boot = BootVersion;
  *this = TCatalog{};
  Version = version;
  BootVersion = boot;
}

bool IsCatalogKey(TSqlVersion Version, std::int32_t ObjectKey) {
  const TSystemTable* table = FindSystemTable(Version, ObjectKey);
  return table != nullptr && StoresRows(*table);
}

std::int32_t LoadCatalogRow(TCatalog& C, std::int32_t ObjectKey, const std::vector<TColumnDef>& Defs,
                            const TRow& Values) {
  const TSystemTable* table = FindSystemTable(C.Version, ObjectKey);
  if (table == nullptr) return 0;
  // A system table without a row layout holds monostate and ends like an unknown key, with 0 and
  // the row ignored. For the others the layout's type selects the AppendRow instance for its row
  // struct.
  return std::visit(
      [&](const auto& layout) -> std::int32_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(layout)>, std::monostate>) return 0;
        else return AppendRow(C, *table, layout, Defs, Values);
      },
      table->Layout);
}

// Two calls for the same object without emptying RowsetIds in between list its ids twice.
std::int32_t CollectRowsetIds(TCatalog& C, std::int32_t ObjectId) {
  if (C.Version == TSqlVersion::Sql2005) AppendRowsetIds(C.RowsetRows, C.RowsetCount, ObjectId, C.RowsetIds);
  else if (C.Version == TSqlVersion::Sql2008) AppendRowsetIds(C.RowsetRows2008, C.RowsetCount2008, ObjectId, C.RowsetIds);
  return 0;
}

std::int64_t FindFirstRowset(const TCatalog& C, std::int32_t ObjectId) {
  if (C.Version == TSqlVersion::Sql2005) return FirstRowsetIn(C.RowsetRows, C.RowsetCount, ObjectId);
  if (C.Version == TSqlVersion::Sql2008) return FirstRowsetIn(C.RowsetRows2008, C.RowsetCount2008, ObjectId);
  return kNoRowset;
}

std::int32_t RowsetCompression(const TCatalog& C, std::int64_t RowsetId) {
  if (C.Version != TSqlVersion::Sql2008) return 0;
  // max turns the -10 stored for a NULL cmprlevel into 0, so callers see it as no compression.
  for (std::size_t i = 0; i < InUse(C.RowsetCount2008, C.RowsetRows2008.size()); ++i)
    if (C.RowsetRows2008[i].RowsetId == RowsetId) return std::max(C.RowsetRows2008[i].CmprLevel, 0);
  return 0;
}

std::int64_t FindInRowAllocUnit(const TCatalog& C, std::int64_t OwnerId) {
  if (C.Version == TSqlVersion::Sql2005) return InRowUnitIn(C.AllocUnitRows, C.AllocUnitCount, OwnerId);
  if (C.Version == TSqlVersion::Sql2008) return InRowUnitIn(C.AllocUnitRows2008, C.AllocUnitCount2008, OwnerId);
  return kNoRowset;
}

std::int32_t SetupColumnDefs(const TCatalog& C, std::int32_t ObjectId, std::vector<TColumnDef>& Defs,
                             std::string& Message, bool ReadXml) {
  Message.clear();
  Defs.clear();
  // Built-in columns also go through the refusal check below. An object with neither a built-in
  // layout nor catalog entries gives empty Defs and still returns 0.
  if (!BuiltInColumnDefs(C.Version, ObjectId, Defs, C.BootVersion)) {
    for (std::size_t i = 0; i < InUse(C.AllColumnCount, C.AllColumns.size()); ++i) {
      const TColumnDef& d = C.AllColumns[i];
      if (d.ObjectId == ObjectId && StoredInRows(C.Version, d.ColStat)) Defs.push_back(d);
    }
  }
  for (const TColumnDef& d : Defs) {
    // This test must come before TypeRefusal, so that an xml column is accepted when the caller
    // asks for it.
    if (ReadXml && d.TypeCode == TypeCode::Xml) continue;
    if (const char* refusal = TypeRefusal(C.Version, d)) {
      Message = refusal;
      return 1;
    }
  }
  return 0;
}

// The syscolpars, rowset and rowset-column rows must be loaded before this runs, since it only
// reads what the tables hold at that moment. FindFirstRowset scans the whole rowset table, hence
// one lookup per object instead of one per column.
void JoinColumnCatalog(TCatalog& C, const std::vector<TIndexKeyColumn>& Keys) {
  const std::size_t count = InUse(C.ColParCount, C.ColParRows.size());
  std::map<std::int32_t, std::int64_t> baseRowset;  // FindFirstRowset, once per object
  C.AllColumns.assign(count, TColumnDef{});
  for (std::size_t j = 0; j < count; ++j) {
    const TColParRow& p = C.ColParRows[j];
    TColumnDef& d = C.AllColumns[j];
    d.Name = p.Name;
    d.ObjectId = p.ObjectId;
    d.TypeCode = p.TypeCode;
    d.TypeStat = p.Status;
    d.UserType = p.UserType;
    d.Length = p.Length;
    d.Precision = p.Precision;
    d.Scale = p.Scale;
    d.ColumnId = p.ColumnId;
    d.CollationId = p.CollationId;
    d.ColStat = p.Status;
    if (!baseRowset.count(p.ObjectId)) baseRowset.emplace(p.ObjectId, FindFirstRowset(C, p.ObjectId));
  }
  // Set before the placing step, because both placing functions loop up to AllColumnCount.
  C.AllColumnCount = static_cast<std::int32_t>(count);
  if (C.Version == TSqlVersion::Sql2005) PlaceBySysHobtColumns(C, baseRowset, Keys);
  else PlaceBySysRsCols(C, baseRowset);
}

void BuildTableList(TCatalog& C) {
  // Sql2000 already has its rows in TableList; going on would replace them with a list made from
  // SchObjRows.
  if (C.Version == TSqlVersion::Sql2000) return;
  const std::size_t count = InUse(C.SchObjCount, C.SchObjRows.size());
  C.TableList.assign(count, TTableEntry{});
  for (std::size_t i = 0; i < count; ++i) {
    const TSchObjRow& s = C.SchObjRows[i];
    C.TableList[i] = {.Name = s.Name, .ObjectId = s.ObjectId, .Kind = s.Kind, .CreateDate = s.CreateDate};
  }
}

// Kind is stored with its trailing blanks, so it is trimmed before the comparison. An object id
// read from a NULL cell is -10 and fails the sign test too.
bool IsUserTable(const TTableEntry& Table) { return Trim(Table.Kind) == "U" && Table.ObjectId >= 0; }

std::vector<std::string> UserTableNames(const TCatalog& C) {
  std::vector<std::string> names;
  for (const TTableEntry& t : C.TableList)
    if (IsUserTable(t)) names.push_back(t.Name);
  return names;
}

// Neither loop stops at a match, which is how the last one wins. Kind is not filtered, so an
// object other than a table can be returned and the caller has to look at Kind. Later versions
// read SchObjRows directly and do not depend on BuildTableList.
std::optional<TTableRef> FindTable(const TCatalog& C, const std::string& Name) {
  std::optional<TTableRef> found;
  if (C.Version == TSqlVersion::Sql2000) {
    for (const TTableEntry& t : C.TableList)
      if (t.Name == Name) found = TTableRef{t.Kind, t.ObjectId};
  } else {
    for (std::size_t i = 0; i < InUse(C.SchObjCount, C.SchObjRows.size()); ++i)
      if (C.SchObjRows[i].Name == Name) found = TTableRef{C.SchObjRows[i].Kind, C.SchObjRows[i].ObjectId};
  }
  return found;
}

}  // namespace kestrav

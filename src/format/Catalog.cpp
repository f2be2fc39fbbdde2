// The catalog loader: system-table rows into the catalog tables, and the
// lookups of rowsets and allocation units.
#include "format/Catalog.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "format/TypeCodes.h"
#include "platform/Messages.h"
#include "platform/Text.h"

namespace kestrav {
namespace {

// One field of an element: a text, a 32-bit or a 64-bit integer.
template <class T>
using TField = std::variant<std::string T::*, std::int32_t T::*, std::int64_t T::*>;

template <class T>
struct TNamedField {
  std::string_view Column;
  TField<T> Field;
};

// An integer field takes the cell's number, kNullNumber for a NULL cell;
// a text field the cell as shown ("<NULL>" for NULL).
template <class T>
void StoreValue(T& Entry, const TField<T>& Field, const TCell& Value) {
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
template <class T, std::size_t N>
void StoreByPosition(T& Entry, const std::array<TField<T>, N>& Layout, const TRow& Values) {
  static const TCell kMissing;
  for (std::size_t i = 0; i < N; ++i) StoreValue(Entry, Layout[i], i < Values.size() ? Values[i] : kMissing);
}

template <class T, std::size_t N>
void StoreByName(T& Entry, const std::array<TNamedField<T>, N>& Layout, const std::vector<TColumnDef>& Defs,
                 const TRow& Values) {
  const std::size_t count = std::min(Values.size(), Defs.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = Trim(Defs[i].Name);
    for (const TNamedField<T>& f : Layout)
      if (f.Column == name) StoreValue(Entry, f.Field, Values[i]);
  }
}

const std::array<TField<TColumnDef>, 21> kColumnDefLayout = {
    &TColumnDef::Name,      &TColumnDef::ObjectId,  &TColumnDef::TypeCode,  &TColumnDef::TypeStat,
    &TColumnDef::UserType,  &TColumnDef::Length,    &TColumnDef::Precision, &TColumnDef::Scale,
    &TColumnDef::ColumnId,  &TColumnDef::Offset,    &TColumnDef::BitPos,    &TColumnDef::Reserved,
    &TColumnDef::ColStat,   &TColumnDef::DefaultId, &TColumnDef::Domain,    &TColumnDef::Number,
    &TColumnDef::NullBit,   &TColumnDef::AutoVal,   &TColumnDef::RowOffset, &TColumnDef::CollationId,
    &TColumnDef::Language,
};

const std::array<TNamedField<TTableEntry>, 11> kTableEntryLayout = {{
    {"name", &TTableEntry::Name},
    {"id", &TTableEntry::ObjectId},
    {"xtype", &TTableEntry::Kind},
    {"uid", &TTableEntry::OwnerId},
    {"info", &TTableEntry::Info},
    {"status", &TTableEntry::Status},
    {"base_schema_ver", &TTableEntry::BaseSchemaVer},
    {"replinfo", &TTableEntry::ReplInfo},
    {"parent_obj", &TTableEntry::ParentObj},
    {"crdate", &TTableEntry::CreateDate},
    {"ftcatid", &TTableEntry::FtCatId},
}};

const std::array<TField<TColParRow>, 16> kColParLayout = {
    &TColParRow::ObjectId,  &TColParRow::Number,      &TColParRow::ColumnId, &TColParRow::Name,
    &TColParRow::TypeCode,  &TColParRow::UserType,    &TColParRow::Length,   &TColParRow::Precision,
    &TColParRow::Scale,     &TColParRow::CollationId, &TColParRow::Status,   &TColParRow::MaxInRow,
    &TColParRow::XmlNs,     &TColParRow::DefaultId,   &TColParRow::CheckId,  &TColParRow::IdtVal,
};

const std::array<TField<THobtColumnRow>, 15> kHobtColumnLayout = {
    &THobtColumnRow::HobtId,     &THobtColumnRow::HobtColumnId, &THobtColumnRow::Status,
    &THobtColumnRow::OrdKey,     &THobtColumnRow::TypeCode,     &THobtColumnRow::Length,
    &THobtColumnRow::Precision,  &THobtColumnRow::Scale,        &THobtColumnRow::CollationId,
    &THobtColumnRow::OffsetLeaf, &THobtColumnRow::OffsetInt,    &THobtColumnRow::BitPosLeaf,
    &THobtColumnRow::BitPosInt,  &THobtColumnRow::NullBitLeaf,  &THobtColumnRow::NullBitInt,
};

const std::array<TField<TRowsetRow>, 8> kRowsetLayout = {
    &TRowsetRow::RowsetId, &TRowsetRow::OwnerType, &TRowsetRow::IdMajor, &TRowsetRow::IdMinor,
    &TRowsetRow::NumPart,  &TRowsetRow::Status,    &TRowsetRow::FgIdFs,  &TRowsetRow::RcRows,
};

const std::array<TField<TRowsetRow2008>, 18> kRowset2008Layout = {
    &TRowsetRow2008::RowsetId,   &TRowsetRow2008::OwnerType, &TRowsetRow2008::IdMajor,
    &TRowsetRow2008::IdMinor,    &TRowsetRow2008::NumPart,   &TRowsetRow2008::Status,
    &TRowsetRow2008::FgIdFs,     &TRowsetRow2008::RcRows,    &TRowsetRow2008::CmprLevel,
    &TRowsetRow2008::FillFact,   &TRowsetRow2008::MaxNullBit, &TRowsetRow2008::MaxLeaf,
    &TRowsetRow2008::MaxInt,     &TRowsetRow2008::MinLeaf,   &TRowsetRow2008::MinInt,
    &TRowsetRow2008::RsGuid,     &TRowsetRow2008::LockRes,   &TRowsetRow2008::DbFragId,
};

const std::array<TNamedField<TSchObjRow>, 11> kSchObjLayout = {{
    {"id", &TSchObjRow::ObjectId},
    {"name", &TSchObjRow::Name},
    {"nsid", &TSchObjRow::NsId},
    {"nsclass", &TSchObjRow::NsClass},
    {"status", &TSchObjRow::Status},
    {"type", &TSchObjRow::Kind},
    {"pid", &TSchObjRow::ParentId},
    {"pclass", &TSchObjRow::ParentClass},
    {"intprop", &TSchObjRow::IntProp},
    {"created", &TSchObjRow::CreateDate},
    {"modified", &TSchObjRow::ModifyDate},
}};

const std::array<TField<TAllocUnitRow>, 11> kAllocUnitLayout = {
    &TAllocUnitRow::AllocUnitId, &TAllocUnitRow::UnitType, &TAllocUnitRow::OwnerId,
    &TAllocUnitRow::Status,      &TAllocUnitRow::FgId,     &TAllocUnitRow::PgFirst,
    &TAllocUnitRow::PgRoot,      &TAllocUnitRow::PgFirstIam, &TAllocUnitRow::PcUsed,
    &TAllocUnitRow::PcData,      &TAllocUnitRow::PcReserved,
};

const std::array<TField<TAllocUnitRow2008>, 12> kAllocUnit2008Layout = {
    &TAllocUnitRow2008::AllocUnitId, &TAllocUnitRow2008::UnitType,   &TAllocUnitRow2008::OwnerId,
    &TAllocUnitRow2008::Status,      &TAllocUnitRow2008::FgId,       &TAllocUnitRow2008::PgFirst,
    &TAllocUnitRow2008::PgRoot,      &TAllocUnitRow2008::PgFirstIam, &TAllocUnitRow2008::PcUsed,
    &TAllocUnitRow2008::PcData,      &TAllocUnitRow2008::PcReserved, &TAllocUnitRow2008::DbFragId,
};

const std::array<TField<TRsColRow>, 14> kRsColLayout = {
    &TRsColRow::RowsetId, &TRsColRow::RsColId,     &TRsColRow::HbColId, &TRsColRow::RcModified,
    &TRsColRow::Ti,       &TRsColRow::Cid,         &TRsColRow::OrdKey,  &TRsColRow::MaxInRowLen,
    &TRsColRow::Status,   &TRsColRow::Offset,      &TRsColRow::NullBit, &TRsColRow::BitPos,
    &TRsColRow::ColGuid,  &TRsColRow::DbFragId,
};

// Entries [0, Count) of a table, bounded by what it holds.
std::size_t InUse(std::int32_t Count, std::size_t Size) {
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
  if (used >= static_cast<std::size_t>(Capacity)) {
    SetLimitMessage(C, SystemTable, Capacity);
    return nullptr;
  }
  Rows.resize(used);
  Rows.emplace_back();
  Count = static_cast<std::int32_t>(Rows.size());
  return &Rows.back();
}

template <class T, std::size_t N>
std::int32_t AppendByPosition(TCatalog& C, std::vector<T>& Rows, std::int32_t& Count,
                              std::int32_t Capacity, std::string_view SystemTable,
                              const std::array<TField<T>, N>& Layout, const TRow& Values) {
  T* entry = NextEntry(C, Rows, Count, Capacity, SystemTable);
  if (entry == nullptr) return 1;
  StoreByPosition(*entry, Layout, Values);
  return 0;
}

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

bool StoredColumn(const TColumnDef& d) { return d.ColStat < 144; }

// Sql2008: rowset columns by (rowset, column id); the last row wins.
void PlaceBySysRsCols(TCatalog& C, const std::map<std::int32_t, std::int64_t>& baseRowset) {
  std::unordered_map<TColumnKey, TColumnPlace, TColumnKeyHash> places;
  for (std::size_t i = 0; i < InUse(C.RsColCount, C.RsColRows.size()); ++i) {
    const TRsColRow& h = C.RsColRows[i];
    places[{h.RowsetId, h.RsColId}] = {Low16(h.Offset), h.BitPos, Low16(h.NullBit)};
  }
  for (std::int32_t j = 0; j < C.AllColumnCount; ++j) {
    TColumnDef& d = C.AllColumns[static_cast<std::size_t>(j)];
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
  for (const auto& [columnId, j] : entryOfColumn) {
    const std::int32_t column = columnId;  // clang 14 cannot capture a structured binding
    const bool key = std::any_of(keyColumns.begin(), keyColumns.end(), [&](const auto& k) { return k.second == column; });
    if (!key) others.push_back(j);
  }
  TColumnMapping mapping;
  std::size_t next = 0;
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
    if (!Fits(C, entries, mapping)) {
      const auto index = indexOfRowset.find(rowset);
      std::map<std::int32_t, std::int32_t> keyColumns;  // key ordinal -> column id
      if (index != indexOfRowset.end())
        for (const TIndexKeyColumn& k : Keys)
          if (k.ObjectId == object && k.IndexId == index->second && k.KeyOrdinal > 0)
            keyColumns[k.KeyOrdinal] = k.ColumnId;
      if (!keyColumns.empty()) {
        TColumnMapping stored = StorageOrder(C, entries, columns, keyColumns);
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
  const TSqlVersion version = Version;
  const std::int32_t boot = BootVersion;
  *this = TCatalog{};
  Version = version;
  BootVersion = boot;
}

bool IsCatalogKey(TSqlVersion Version, std::int32_t ObjectKey) {
  switch (Version) {
    case TSqlVersion::Sql2000:
      return ObjectKey == 1 || ObjectKey == 3;
    case TSqlVersion::Sql2005:
      return ObjectKey == 41 || ObjectKey == 13 || ObjectKey == 5 || ObjectKey == 34 || ObjectKey == 7;
    case TSqlVersion::Sql2008:
      return ObjectKey == 41 || ObjectKey == 3 || ObjectKey == 5 || ObjectKey == 34 || ObjectKey == 7;
  }
  return false;
}

std::int32_t LoadCatalogRow(TCatalog& C, std::int32_t ObjectKey, const std::vector<TColumnDef>& Defs,
                            const TRow& Values) {
  if (C.Version == TSqlVersion::Sql2000) {
    if (ObjectKey == 3) {
      TColumnDef* d = NextEntry(C, C.AllColumns, C.AllColumnCount, kAllColumnsCapacity, "syscolumns");
      if (d == nullptr) return 1;
      StoreByPosition(*d, kColumnDefLayout, Values);
    } else if (ObjectKey == 1) {
      C.TableList.emplace_back();
      StoreByName(C.TableList.back(), kTableEntryLayout, Defs, Values);
    }
    return 0;
  }

  if (ObjectKey == 41)
    return AppendByPosition(C, C.ColParRows, C.ColParCount, kCatalogCapacity, "syscolpars", kColParLayout, Values);
  if (ObjectKey == 34) {
    TSchObjRow* e = NextEntry(C, C.SchObjRows, C.SchObjCount, kSchObjCapacity, "sysschobjs");
    if (e == nullptr) return 1;
    StoreByName(*e, kSchObjLayout, Defs, Values);
    return 0;
  }
  if (C.Version == TSqlVersion::Sql2005) {
    switch (ObjectKey) {
      case 13:
        return AppendByPosition(C, C.HobtColumnRows, C.HobtColumnCount, kCatalogCapacity, "syshobtcolumns",
                                kHobtColumnLayout, Values);
      case 5:
        return AppendByPosition(C, C.RowsetRows, C.RowsetCount, kCatalogCapacity, "sysrowsets", kRowsetLayout,
                                Values);
      case 7:
        return AppendByPosition(C, C.AllocUnitRows, C.AllocUnitCount, kCatalogCapacity, "sysallocunits",
                                kAllocUnitLayout, Values);
      default:
        return 0;
    }
  }
  switch (ObjectKey) {
    case 3:
      return AppendByPosition(C, C.RsColRows, C.RsColCount, kCatalogCapacity, "sysrscols", kRsColLayout,
                              Values);
    case 5:
      return AppendByPosition(C, C.RowsetRows2008, C.RowsetCount2008, kCatalogCapacity, "sysrowsets",
                              kRowset2008Layout, Values);
    case 7:
      return AppendByPosition(C, C.AllocUnitRows2008, C.AllocUnitCount2008, kCatalogCapacity, "sysallocunits",
                              kAllocUnit2008Layout, Values);
    default:
      return 0;
  }
}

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
  if (!BuiltInColumnDefs(C.Version, ObjectId, Defs, C.BootVersion)) {
    for (std::size_t i = 0; i < InUse(C.AllColumnCount, C.AllColumns.size()); ++i) {
      const TColumnDef& d = C.AllColumns[i];
      if (d.ObjectId == ObjectId && StoredInRows(C.Version, d.ColStat)) Defs.push_back(d);
    }
  }
  for (const TColumnDef& d : Defs) {
    if (ReadXml && d.TypeCode == TypeCode::Xml) continue;
    if (const char* refusal = TypeRefusal(C.Version, d)) {
      Message = refusal;
      return 1;
    }
  }
  int bits = 0;
  for (const TColumnDef& d : Defs) {
    if (d.TypeCode == TypeCode::Bit && ++bits > kMaxBitColumns) {
      Message = msg::kTooManyBits;
      return 1;
    }
  }
  return 0;
}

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
  C.AllColumnCount = static_cast<std::int32_t>(count);
  if (C.Version == TSqlVersion::Sql2005) PlaceBySysHobtColumns(C, baseRowset, Keys);
  else PlaceBySysRsCols(C, baseRowset);
}

void BuildTableList(TCatalog& C) {
  if (C.Version == TSqlVersion::Sql2000) return;
  const std::size_t count = InUse(C.SchObjCount, C.SchObjRows.size());
  C.TableList.assign(count, TTableEntry{});
  for (std::size_t i = 0; i < count; ++i) {
    const TSchObjRow& s = C.SchObjRows[i];
    TTableEntry& t = C.TableList[i];
    t.Name = s.Name;
    t.ObjectId = s.ObjectId;
    t.Kind = s.Kind;
    t.CreateDate = s.CreateDate;
  }
}

bool IsUserTable(const TTableEntry& Table) { return Trim(Table.Kind) == "U" && Table.ObjectId >= 0; }

std::vector<std::string> UserTableNames(const TCatalog& C) {
  std::vector<std::string> names;
  for (const TTableEntry& t : C.TableList)
    if (IsUserTable(t)) names.push_back(t.Name);
  return names;
}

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

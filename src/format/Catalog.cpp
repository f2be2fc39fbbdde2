// The catalog loader: system-table rows into the catalog tables, and the
// lookups of rowsets and allocation units.
#include "format/Catalog.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <variant>

#include "format/Unitfunc.h"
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

template <class T>
void StoreValue(T& Entry, const TField<T>& Field, const std::string& Value) {
  std::visit(
      [&](auto member) {
        using M = std::remove_reference_t<decltype(Entry.*member)>;
        if constexpr (std::is_same_v<M, std::string>)
          Entry.*member = CutAnsi(Value);
        else if constexpr (std::is_same_v<M, std::int32_t>)
          Entry.*member = TextToInt(Value);
        else
          Entry.*member = TextToInt64(Value);
      },
      Field);
}

// Field i of the layout takes value i; a missing value counts as "".
template <class T, std::size_t N>
void StoreByPosition(T& Entry, const std::array<TField<T>, N>& Layout,
                     const std::vector<std::string>& Values) {
  static const std::string kMissing;
  for (std::size_t i = 0; i < N; ++i) StoreValue(Entry, Layout[i], i < Values.size() ? Values[i] : kMissing);
}

template <class T, std::size_t N>
void StoreByName(T& Entry, const std::array<TNamedField<T>, N>& Layout, const std::vector<TColumnDef>& Defs,
                 const std::vector<std::string>& Values) {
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

void SetLimitMessage(CatalogTables& C, std::string_view SystemTable, std::int32_t Capacity) {
  if (!C.LimitMessage.empty()) return;
  C.LimitMessage = "系统表" + std::string(SystemTable) + "的行数超过" + std::to_string(Capacity) +
                   "行,本系统暂未处理";
}

// The next entry of a table: entry Count, fresh, with anything past it
// dropped; null when the table is at its capacity.
template <class T>
T* NextEntry(CatalogTables& C, std::vector<T>& Rows, std::int32_t& Count, std::int32_t Capacity,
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
std::int32_t AppendByPosition(CatalogTables& C, std::vector<T>& Rows, std::int32_t& Count,
                              std::int32_t Capacity, std::string_view SystemTable,
                              const std::array<TField<T>, N>& Layout, const std::vector<std::string>& Values) {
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

}  // namespace

void CatalogTables::Clear() { *this = CatalogTables{}; }

std::int32_t LoadCatalogRow(Unitfunc& G, std::int32_t ObjectKey, const std::vector<std::string>& Values) {
  CatalogTables& C = G.Catalog;
  const std::string& v = G.SqlVersion;
  const bool sql2000 = v == "SQL2000", sql2005 = v == "SQL2005", sql2008 = v == "SQL2008";

  if (sql2000 && ObjectKey == 3) {
    TColumnDef* d = NextEntry(C, G.AllColumns, G.AllColumnCount, kAllColumnsCapacity, "syscolumns");
    if (d == nullptr) return 1;
    StoreByPosition(*d, kColumnDefLayout, Values);
    return 0;
  }
  if (sql2000 && ObjectKey == 1) {
    C.TableList.emplace_back();
    StoreByName(C.TableList.back(), kTableEntryLayout, G.ColumnDefs, Values);
    return 0;
  }
  if (!sql2005 && !sql2008) return 0;

  if (ObjectKey == 41)
    return AppendByPosition(C, C.ColParRows, C.ColParCount, kCatalogCapacity, "syscolpars", kColParLayout, Values);
  if (ObjectKey == 34) {
    TSchObjRow* e = NextEntry(C, C.SchObjRows, C.SchObjCount, kSchObjCapacity, "sysschobjs");
    if (e == nullptr) return 1;
    StoreByName(*e, kSchObjLayout, G.ColumnDefs, Values);
    return 0;
  }
  if (sql2005) {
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

std::int32_t CollectRowsetIds(Unitfunc& G, std::int32_t ObjectId) {
  CatalogTables& C = G.Catalog;
  if (G.SqlVersion == "SQL2005") AppendRowsetIds(C.RowsetRows, C.RowsetCount, ObjectId, C.RowsetIds);
  else if (G.SqlVersion == "SQL2008") AppendRowsetIds(C.RowsetRows2008, C.RowsetCount2008, ObjectId, C.RowsetIds);
  return 0;
}

std::int64_t FindFirstRowset(const Unitfunc& G, std::int32_t ObjectId) {
  const CatalogTables& C = G.Catalog;
  if (G.SqlVersion == "SQL2005") return FirstRowsetIn(C.RowsetRows, C.RowsetCount, ObjectId);
  if (G.SqlVersion == "SQL2008") return FirstRowsetIn(C.RowsetRows2008, C.RowsetCount2008, ObjectId);
  return kNoRowset;
}

// "SQL2005" looks at every entry up to the table's capacity, not only the
// first AllocUnitCount. Entries past the count are empty here (UnitType 0,
// never 1, and never left over from an earlier database), so that walk
// finds exactly what the walk over [0, AllocUnitCount) finds.
std::int64_t FindInRowAllocUnit(const Unitfunc& G, std::int64_t OwnerId) {
  const CatalogTables& C = G.Catalog;
  if (G.SqlVersion == "SQL2005") return InRowUnitIn(C.AllocUnitRows, C.AllocUnitCount, OwnerId);
  if (G.SqlVersion == "SQL2008") return InRowUnitIn(C.AllocUnitRows2008, C.AllocUnitCount2008, OwnerId);
  return kNoRowset;
}

}  // namespace kestrav

// The system tables of each version: ids, names, built-in schemas and the
// catalog fields their columns fill.
#include "format/SystemTables.h"

#include <array>
#include <cstddef>

#include "format/TypeCodes.h"

namespace kestrav {
namespace {

// Short forms for the column lists below; a list entry that names no type keeps TypeCode 0, which
// marks its definition as coming from the catalog.
constexpr std::int32_t kTinyInt = TypeCode::TinyInt, kSmallInt = TypeCode::SmallInt, kInt = TypeCode::Int,
                       kBigInt = TypeCode::BigInt, kVarBinary = TypeCode::VarBinary, kNVarChar = TypeCode::NVarChar;

// The columns of Base followed by More: the layout of a row that extends
// Base's row with more fields.
template <class Derived, class Base, std::size_t N, std::size_t M>
constexpr std::array<TSystemColumn<Derived>, N + M> Extended(const std::array<TSystemColumn<Base>, N>& First,
                                                             const std::array<TSystemColumn<Derived>, M>& More) {
  // Value-initialized first, then filled by two loops: indexes 0 to N-1 from First, N to N+M-1
  // from More. Base's columns have to come first because positions carry meaning, both for the
  // field a value fills and for the null bit of a built-in column.
  std::array<TSystemColumn<Derived>, N + M> all{};
  for (std::size_t i = 0; i < N; ++i) {
    const TSystemColumn<Base>& c = First[i];
    // A TField of Base does not convert to a TField of Derived as a whole, so the visit unwraps
    // the member pointer it holds. A pointer to a member of Base converts implicitly to one of
    // Derived, and the declared return type wraps it again in the alternative of the same value
    // type. This needs Derived to inherit from Base. Name, type, length and offset are carried
    // over unchanged.
    all[i] = {c.Name, std::visit([](auto field) -> TField<Derived> { return field; }, c.Field), c.TypeCode,
              c.Length, c.Offset};
  }
  // With N = 8 and M = 10, as for sysrowsets, More[0] lands at index 8, the ninth column, and
  // More[9] at index 17.
  for (std::size_t i = 0; i < M; ++i) all[N + i] = More[i];
  return all;
}

// ---- Sql2000 ----

// syscolumns, built in, by position into TColumnDef.
constexpr auto kSysColumns2000 = std::to_array<TSystemColumn<TColumnDef>>({
    {"name", &TColumnDef::Name, kNVarChar, 256, -1},
    {"id", &TColumnDef::ObjectId, kInt, 4, 4},
    {"xtype", &TColumnDef::TypeCode, kTinyInt, 1, 8},
    {"typestat", &TColumnDef::TypeStat, kTinyInt, 1, 9},
    {"xusertype", &TColumnDef::UserType, kSmallInt, 2, 10},
    {"length", &TColumnDef::Length, kSmallInt, 2, 12},
    {"xprec", &TColumnDef::Precision, kTinyInt, 1, 14},
    {"xscale", &TColumnDef::Scale, kTinyInt, 1, 15},
    {"colid", &TColumnDef::ColumnId, kSmallInt, 2, 16},
    {"xoffset", &TColumnDef::Offset, kSmallInt, 2, 18},
    {"bitpos", &TColumnDef::BitPos, kTinyInt, 1, 20},
    {"reserved", &TColumnDef::Reserved, kTinyInt, 1, 21},
    {"colstat", &TColumnDef::ColStat, kSmallInt, 2, 22},
    {"cdefault", &TColumnDef::DefaultId, kInt, 4, 24},
    {"domain", &TColumnDef::Domain, kInt, 4, 28},
    {"number", &TColumnDef::Number, kSmallInt, 2, 32},
    {"colorder", &TColumnDef::NullBit, kSmallInt, 2, 34},
    {"autoval", &TColumnDef::AutoVal, kVarBinary, 8000, -2},
    {"offset", &TColumnDef::RowOffset, kSmallInt, 2, 36},
    {"collationid", &TColumnDef::CollationId, kInt, 4, 38},
    {"language", &TColumnDef::Language, kInt, 4, 42},
});

// sysobjects, by name; its columns come from syscolumns.
constexpr auto kSysObjects2000 = std::to_array<TSystemColumn<TTableEntry>>({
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
});

// ---- Sql2005 and Sql2008 ----

// syscolpars, built in, by position.
constexpr auto kSysColPars = std::to_array<TSystemColumn<TColParRow>>({
    {"id", &TColParRow::ObjectId, kInt, 4, 4},
    {"number", &TColParRow::Number, kSmallInt, 2, 8},
    {"colid", &TColParRow::ColumnId, kInt, 4, 10},
    {"name", &TColParRow::Name, kNVarChar, 256, -1},
    {"xtype", &TColParRow::TypeCode, kTinyInt, 1, 14},
    {"utype", &TColParRow::UserType, kInt, 4, 15},
    {"length", &TColParRow::Length, kSmallInt, 2, 19},
    {"prec", &TColParRow::Precision, kTinyInt, 1, 21},
    {"scale", &TColParRow::Scale, kTinyInt, 1, 22},
    {"collationid", &TColParRow::CollationId, kInt, 4, 23},
    {"status", &TColParRow::Status, kInt, 4, 27},
    {"maxinrow", &TColParRow::MaxInRow, kSmallInt, 2, 31},
    {"xmlns", &TColParRow::XmlNs, kInt, 4, 33},
    {"dflt", &TColParRow::DefaultId, kInt, 4, 37},
    {"chk", &TColParRow::CheckId, kInt, 4, 41},
    {"idtval", &TColParRow::IdtVal, kVarBinary, 64, -2},
});

// syshobtcolumns (Sql2005), built in, by position.
constexpr auto kSysHobtColumns2005 = std::to_array<TSystemColumn<THobtColumnRow>>({
    {"hobtid", &THobtColumnRow::HobtId, kBigInt, 8, 4},
    {"hobtcolumnid", &THobtColumnRow::HobtColumnId, kInt, 4, 12},
    {"status", &THobtColumnRow::Status, kInt, 4, 16},
    {"ordkey", &THobtColumnRow::OrdKey, kSmallInt, 2, 20},
    {"xtype", &THobtColumnRow::TypeCode, kTinyInt, 1, 22},
    {"length", &THobtColumnRow::Length, kSmallInt, 2, 23},
    {"prec", &THobtColumnRow::Precision, kTinyInt, 1, 25},
    {"scale", &THobtColumnRow::Scale, kTinyInt, 1, 26},
    {"collationid", &THobtColumnRow::CollationId, kInt, 4, 27},
    {"offsetleaf", &THobtColumnRow::OffsetLeaf, kSmallInt, 2, 31},
    {"offsetint", &THobtColumnRow::OffsetInt, kSmallInt, 2, 33},
    {"bitposleaf", &THobtColumnRow::BitPosLeaf, kTinyInt, 1, 35},
    {"bitposint", &THobtColumnRow::BitPosInt, kTinyInt, 1, 36},
    {"nullbitleaf", &THobtColumnRow::NullBitLeaf, kSmallInt, 2, 37},
    {"nullbitint", &THobtColumnRow::NullBitInt, kSmallInt, 2, 39},
});

// sysrscols (Sql2008), built in, by position. SQL Server 2012 and later
// dropped its last column (dbfragid).
constexpr auto kSysRsCols2008 = std::to_array<TSystemColumn<TRsColRow>>({
    {"rsid", &TRsColRow::RowsetId, kBigInt, 8, 4},
    {"rscolid", &TRsColRow::RsColId, kInt, 4, 12},
    {"hbcolid", &TRsColRow::HbColId, kInt, 4, 16},
    {"rcmodified", &TRsColRow::RcModified, kBigInt, 8, 20},
    {"ti", &TRsColRow::Ti, kInt, 4, 28},
    {"cid", &TRsColRow::Cid, kInt, 4, 32},
    {"ordkey", &TRsColRow::OrdKey, kSmallInt, 2, 36},
    {"maxinrowlen", &TRsColRow::MaxInRowLen, kSmallInt, 2, 38},
    {"status", &TRsColRow::Status, kInt, 4, 40},
    {"offset", &TRsColRow::Offset, kInt, 4, 44},
    {"nullbit", &TRsColRow::NullBit, kInt, 4, 48},
    {"bitpos", &TRsColRow::BitPos, kSmallInt, 2, 52},
    {"colguid", &TRsColRow::ColGuid, kVarBinary, 16, -1},
    {"dbfragid", &TRsColRow::DbFragId, kInt, 4, 54},
});
// The number of leading entries of kSysRsCols2008 to keep: 13 of 14, which leaves out dbfragid.
// BuiltInColumnDefs passes it to span::first, so it must not exceed the length of the list, and a
// column to be dropped has to stand at its end.
constexpr std::size_t kSysRsColsNewerColumns = 13;

// sysrowsets, built in, by position: Sql2005 has the first 8 columns,
// Sql2008 all 18.
constexpr auto kSysRowsets2005 = std::to_array<TSystemColumn<TRowsetRow>>({
    {"rowsetid", &TRowsetRow::RowsetId, kBigInt, 8, 4},
    {"ownertype", &TRowsetRow::OwnerType, kTinyInt, 1, 12},
    {"idmajor", &TRowsetRow::IdMajor, kInt, 4, 13},
    {"idminor", &TRowsetRow::IdMinor, kInt, 4, 17},
    {"numpart", &TRowsetRow::NumPart, kInt, 4, 21},
    {"status", &TRowsetRow::Status, kInt, 4, 25},
    {"fgidfs", &TRowsetRow::FgIdFs, kSmallInt, 2, 29},
    {"rcrows", &TRowsetRow::RcRows, kBigInt, 8, 31},
});
// The offsets go on where the shorter row stops: rcrows takes 8 bytes from 31, so cmprlevel starts
// at 39, and minint takes 2 bytes from 51, so dbfragid starts at 53. The two negative offsets
// number the variable-length columns from 1, which the shorter row does not have.
constexpr auto kSysRowsets2008 = Extended(kSysRowsets2005, std::to_array<TSystemColumn<TRowsetRow2008>>({
    {"cmprlevel", &TRowsetRow2008::CmprLevel, kTinyInt, 1, 39},
    {"fillfact", &TRowsetRow2008::FillFact, kTinyInt, 1, 40},
    {"maxnullbit", &TRowsetRow2008::MaxNullBit, kSmallInt, 2, 41},
    {"maxleaf", &TRowsetRow2008::MaxLeaf, kInt, 4, 43},
    {"maxint", &TRowsetRow2008::MaxInt, kSmallInt, 2, 47},
    {"minleaf", &TRowsetRow2008::MinLeaf, kSmallInt, 2, 49},
    {"minint", &TRowsetRow2008::MinInt, kSmallInt, 2, 51},
    {"rsguid", &TRowsetRow2008::RsGuid, kVarBinary, 16, -1},
    {"lockres", &TRowsetRow2008::LockRes, kVarBinary, 8, -2},
    {"dbfragid", &TRowsetRow2008::DbFragId, kInt, 4, 53},
}));

// sysschobjs, by name; its columns come from syscolpars.
constexpr auto kSysSchObjs = std::to_array<TSystemColumn<TSchObjRow>>({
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
});

// sysallocunits, by position; its columns come from syscolpars. Sql2008
// adds dbfragid (which SQL Server 2012 and later dropped again).
constexpr auto kSysAllocUnits2005 = std::to_array<TSystemColumn<TAllocUnitRow>>({
    {"auid", &TAllocUnitRow::AllocUnitId},
    {"type", &TAllocUnitRow::UnitType},
    {"ownerid", &TAllocUnitRow::OwnerId},
    {"status", &TAllocUnitRow::Status},
    {"fgid", &TAllocUnitRow::FgId},
    {"pgfirst", &TAllocUnitRow::PgFirst},
    {"pgroot", &TAllocUnitRow::PgRoot},
    {"pgfirstiam", &TAllocUnitRow::PgFirstIam},
    {"pcused", &TAllocUnitRow::PcUsed},
    {"pcdata", &TAllocUnitRow::PcData},
    {"pcreserved", &TAllocUnitRow::PcReserved},
});
// No types or offsets are given here, since the catalog supplies them; what counts is the order.
// The 11 shared columns keep their positions and dbfragid becomes the twelfth value.
constexpr auto kSysAllocUnits2008 = Extended(kSysAllocUnits2005, std::to_array<TSystemColumn<TAllocUnitRow2008>>({
    {"dbfragid", &TAllocUnitRow2008::DbFragId},
}));

// ---- The table ----

template <class Row, std::size_t N>
constexpr TAnyRowLayout Positions(std::vector<Row> TCatalog::*Rows, std::int32_t TCatalog::*Count,
                        const std::array<TSystemColumn<Row>, N>& Columns, std::int32_t Capacity = kCatalogCapacity) {
  // The layout holds a span over Columns, not a copy, so the argument must outlive the table
  // entry. The lists above qualify because they are constants at namespace scope; a temporary
  // array would leave the span dangling. The false is ByName: value i of a row fills entry i, so
  // these lists must follow the stored column order without gaps.
  return TRowLayout<Row>{Rows, Count, Capacity, false, Columns};
}

// Differs from Positions in that list order does not decide which field a value fills; the
// column's name does. Capacity has no default here, so each entry has to state it.
template <class Row, std::size_t N>
constexpr TAnyRowLayout Names(std::vector<Row> TCatalog::*Rows, std::int32_t TCatalog::*Count,
                    const std::array<TSystemColumn<Row>, N>& Columns, std::int32_t Capacity) {
  // Count may be null, as for sysobjects; the vector's own length then is the count and the
  // Capacity of 0 is no limit.
  return TRowLayout<Row>{Rows, Count, Capacity, true, Columns};
}

using V = TSqlVersion;

// Order matters: syscolumns is read first because the columns of sysobjects are found in its rows.
// Its own rows are already TColumnDef, so they go straight into AllColumns and no join is needed.
// It passes its own capacity in place of the default one.
constexpr TSystemTable kSql2000[] = {
    {V::Sql2000, 3, "syscolumns", 0, true, 0, false,
     Positions(&TCatalog::AllColumns, &TCatalog::AllColumnCount, kSysColumns2000, kAllColumnsCapacity)},
    {V::Sql2000, 1, "sysobjects", 0, false, 0, false, Names(&TCatalog::TableList, nullptr, kSysObjects2000, 0)},
};

// The three built-in tables come first, as they can be read without any catalog. The join is
// flagged on sysrowsets, the last of them, and so runs before sysschobjs and sysallocunits, whose
// column definitions depend on it. A new built-in table that the join needs has to go above
// sysrowsets. The empty layout of sysiscols is monostate: it can be found by id but is no catalog
// step, and so stands last.
constexpr TSystemTable kSql2005[] = {
    {V::Sql2005, 41, "syscolpars", 1, true, 0, false,
     Positions(&TCatalog::ColParRows, &TCatalog::ColParCount, kSysColPars)},
    {V::Sql2005, 13, "syshobtcolumns", 0, true, 0, false,
     Positions(&TCatalog::HobtColumnRows, &TCatalog::HobtColumnCount, kSysHobtColumns2005)},
    {V::Sql2005, 5, "sysrowsets", 0, true, 0, true,
     Positions(&TCatalog::RowsetRows, &TCatalog::RowsetCount, kSysRowsets2005)},
    {V::Sql2005, 34, "sysschobjs", 1, false, 0, false,
     Names(&TCatalog::SchObjRows, &TCatalog::SchObjCount, kSysSchObjs, kSchObjCapacity)},
    {V::Sql2005, 7, "sysallocunits", 0, false, 0, false,
     Positions(&TCatalog::AllocUnitRows, &TCatalog::AllocUnitCount, kSysAllocUnits2005)},
    {V::Sql2005, kIndexColumnsObjectId, "sysiscols", kIndexColumnsIndexField, false, 0, false, {}},
};

// Same order of steps as for Sql2005, with sysrscols in the place of syshobtcolumns. It is the one
// entry with a nonzero NewerColumns. The rowset and allocation unit rows have more fields here, so
// they fill vectors and counts of their own, while syscolpars and sysschobjs share theirs with
// Sql2005.
constexpr TSystemTable kSql2008[] = {
    {V::Sql2008, 41, "syscolpars", 1, true, 0, false,
     Positions(&TCatalog::ColParRows, &TCatalog::ColParCount, kSysColPars)},
    {V::Sql2008, 3, "sysrscols", 0, true, kSysRsColsNewerColumns, false,
     Positions(&TCatalog::RsColRows, &TCatalog::RsColCount, kSysRsCols2008)},
    {V::Sql2008, 5, "sysrowsets", 0, true, 0, true,
     Positions(&TCatalog::RowsetRows2008, &TCatalog::RowsetCount2008, kSysRowsets2008)},
    {V::Sql2008, 34, "sysschobjs", 1, false, 0, false,
     Names(&TCatalog::SchObjRows, &TCatalog::SchObjCount, kSysSchObjs, kSchObjCapacity)},
    {V::Sql2008, 7, "sysallocunits", 0, false, 0, false,
     Positions(&TCatalog::AllocUnitRows2008, &TCatalog::AllocUnitCount2008, kSysAllocUnits2008)},
};

}  // namespace

// The span points at a constant array that lives as long as the program, so callers may keep it,
// or pointers into it, without owning anything.
std::span<const TSystemTable> SystemTables(TSqlVersion Version) {
  switch (Version) {
    case TSqlVersion::Sql2005:
      return kSql2005;
    case TSqlVersion::Sql2008:
      return kSql2008;
    // Sql2000 has no case of its own; it and any value other than the two above get this table.
    default:
      return kSql2000;
  }
}

// The version is part of the key because ids are reused: 3 is syscolumns in Sql2000 and sysrscols
// in Sql2008, and gives null in Sql2005.
const TSystemTable* FindSystemTable(TSqlVersion Version, std::int32_t ObjectId) {
  // The loop variable has to be a reference: its address is returned and must point into the
  // static table, not at a local copy. Ids are unique within a version, so the first match is the
  // only one.
  for (const TSystemTable& t : SystemTables(Version))
    if (t.ObjectId == ObjectId) return &t;
  return nullptr;
}

// Looks at the layout alone, not at BuiltIn: sysobjects is not built in yet stores rows, while
// sysiscols gives false.
bool StoresRows(const TSystemTable& Table) { return !std::holds_alternative<std::monostate>(Table.Layout); }

}  // namespace kestrav

// Built-in column layouts of the system tables from which every other
// column definition is read.
#include "format/Schemas.h"

#include <span>
#include <string_view>

#include "format/TypeCodes.h"
#include "platform/Messages.h"

namespace kestrav {
namespace {

// One built-in column: position (1-based) is the index in its layout + 1.
struct TBuiltInColumn {
  const char* Name;
  std::int32_t TypeCode;
  std::int32_t Length;
  std::int32_t Offset;  // -n: n-th variable-length column
};

constexpr std::int32_t kTinyInt = TypeCode::TinyInt, kSmallInt = TypeCode::SmallInt, kInt = TypeCode::Int,
                       kBigInt = TypeCode::BigInt, kVarBinary = TypeCode::VarBinary, kNVarChar = TypeCode::NVarChar;

constexpr TBuiltInColumn kSysColumns2000[] = {
    {"name", kNVarChar, 256, -1},     {"id", kInt, 4, 4},
    {"xtype", kTinyInt, 1, 8},        {"typestat", kTinyInt, 1, 9},
    {"xusertype", kSmallInt, 2, 10},  {"length", kSmallInt, 2, 12},
    {"xprec", kTinyInt, 1, 14},       {"xscale", kTinyInt, 1, 15},
    {"colid", kSmallInt, 2, 16},      {"xoffset", kSmallInt, 2, 18},
    {"bitpos", kTinyInt, 1, 20},      {"reserved", kTinyInt, 1, 21},
    {"colstat", kSmallInt, 2, 22},    {"cdefault", kInt, 4, 24},
    {"domain", kInt, 4, 28},          {"number", kSmallInt, 2, 32},
    {"colorder", kSmallInt, 2, 34},   {"autoval", kVarBinary, 8000, -2},
    {"offset", kSmallInt, 2, 36},     {"collationid", kInt, 4, 38},
    {"language", kInt, 4, 42},
};

constexpr TBuiltInColumn kSysColPars[] = {
    {"id", kInt, 4, 4},            {"number", kSmallInt, 2, 8},
    {"colid", kInt, 4, 10},        {"name", kNVarChar, 256, -1},
    {"xtype", kTinyInt, 1, 14},    {"utype", kInt, 4, 15},
    {"length", kSmallInt, 2, 19},  {"prec", kTinyInt, 1, 21},
    {"scale", kTinyInt, 1, 22},    {"collationid", kInt, 4, 23},
    {"status", kInt, 4, 27},       {"maxinrow", kSmallInt, 2, 31},
    {"xmlns", kInt, 4, 33},        {"dflt", kInt, 4, 37},
    {"chk", kInt, 4, 41},          {"idtval", kVarBinary, 64, -2},
};

constexpr TBuiltInColumn kSysHobtColumns2005[] = {
    {"hobtid", kBigInt, 8, 4},        {"hobtcolumnid", kInt, 4, 12},
    {"status", kInt, 4, 16},          {"ordkey", kSmallInt, 2, 20},
    {"xtype", kTinyInt, 1, 22},       {"length", kSmallInt, 2, 23},
    {"prec", kTinyInt, 1, 25},        {"scale", kTinyInt, 1, 26},
    {"collationid", kInt, 4, 27},     {"offsetleaf", kSmallInt, 2, 31},
    {"offsetint", kSmallInt, 2, 33},  {"bitposleaf", kTinyInt, 1, 35},
    {"bitposint", kTinyInt, 1, 36},   {"nullbitleaf", kSmallInt, 2, 37},
    {"nullbitint", kSmallInt, 2, 39},
};

constexpr TBuiltInColumn kSysRsCols2008[] = {
    {"rsid", kBigInt, 8, 4},          {"rscolid", kInt, 4, 12},
    {"hbcolid", kInt, 4, 16},         {"rcmodified", kBigInt, 8, 20},
    {"ti", kInt, 4, 28},              {"cid", kInt, 4, 32},
    {"ordkey", kSmallInt, 2, 36},     {"maxinrowlen", kSmallInt, 2, 38},
    {"status", kInt, 4, 40},          {"offset", kInt, 4, 44},
    {"nullbit", kInt, 4, 48},         {"bitpos", kSmallInt, 2, 52},
    {"colguid", kVarBinary, 16, -1},  {"dbfragid", kInt, 4, 54},
};
// SQL Server 2012 and later: sysrscols without dbfragid.
constexpr std::size_t kSysRsColsNewerColumns = 13;

// "SQL2008" sysrowsets; "SQL2005" uses its first 8 columns.
constexpr TBuiltInColumn kSysRowsets2008[] = {
    {"rowsetid", kBigInt, 8, 4},      {"ownertype", kTinyInt, 1, 12},
    {"idmajor", kInt, 4, 13},         {"idminor", kInt, 4, 17},
    {"numpart", kInt, 4, 21},         {"status", kInt, 4, 25},
    {"fgidfs", kSmallInt, 2, 29},     {"rcrows", kBigInt, 8, 31},
    {"cmprlevel", kTinyInt, 1, 39},   {"fillfact", kTinyInt, 1, 40},
    {"maxnullbit", kSmallInt, 2, 41}, {"maxleaf", kInt, 4, 43},
    {"maxint", kSmallInt, 2, 47},     {"minleaf", kSmallInt, 2, 49},
    {"minint", kSmallInt, 2, 51},     {"rsguid", kVarBinary, 16, -1},
    {"lockres", kVarBinary, 8, -2},   {"dbfragid", kInt, 4, 53},
};
constexpr std::size_t kSysRowsets2005Columns = 8;

struct TBuiltInSchema {
  TSqlVersion Version;
  std::int32_t ObjectId;
  std::span<const TBuiltInColumn> Columns;
};

const TBuiltInSchema kBuiltInSchemas[] = {
    {TSqlVersion::Sql2000, 3, kSysColumns2000},
    {TSqlVersion::Sql2005, 41, kSysColPars},
    {TSqlVersion::Sql2005, 13, kSysHobtColumns2005},
    {TSqlVersion::Sql2005, 5, std::span<const TBuiltInColumn>(kSysRowsets2008).first(kSysRowsets2005Columns)},
    {TSqlVersion::Sql2008, 41, kSysColPars},
    {TSqlVersion::Sql2008, 3, kSysRsCols2008},
    {TSqlVersion::Sql2008, 5, kSysRowsets2008},
};

TColumnDef MakeBuiltInColumn(const TBuiltInColumn& c, std::int32_t ObjectId, std::int32_t Position) {
  TColumnDef d;
  d.Name = c.Name;
  d.ObjectId = ObjectId;
  d.TypeCode = c.TypeCode;
  d.UserType = std::string_view(c.Name) == "name" ? UserType::Sysname : c.TypeCode;
  d.Length = c.Length;
  d.ColumnId = Position;
  d.Offset = c.Offset;
  d.NullBit = Position;
  d.AutoVal = "NULL";
  return d;
}

}  // namespace

bool BuiltInColumnDefs(TSqlVersion Version, std::int32_t ObjectId, std::vector<TColumnDef>& Defs,
                       std::int32_t BootVersion) {
  for (const TBuiltInSchema& s : kBuiltInSchemas) {
    if (s.Version != Version || s.ObjectId != ObjectId) continue;
    std::span<const TBuiltInColumn> columns = s.Columns;
    if (Version == TSqlVersion::Sql2008 && ObjectId == 3 && NewerCatalog(BootVersion))
      columns = columns.first(kSysRsColsNewerColumns);
    Defs.clear();
    Defs.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i)
      Defs.push_back(MakeBuiltInColumn(columns[i], ObjectId, static_cast<std::int32_t>(i + 1)));
    return true;
  }
  return false;
}

const char* TypeRefusal(TSqlVersion Version, const TColumnDef& Column) {
  const std::int32_t type = Column.TypeCode;
  if (type == TypeCode::SqlVariant)
    return Version == TSqlVersion::Sql2000 ? msg::kNoSqlVariant : msg::kNoSqlVariantXml;
  if (Version == TSqlVersion::Sql2000) return nullptr;
  if (type == TypeCode::Xml) return msg::kNoSqlVariantXml;
  if (Version == TSqlVersion::Sql2008 && type == TypeCode::ClrType && Column.UserType != UserType::HierarchyId)
    return msg::kNoSpatial;
  return nullptr;
}

bool StoredInRows(TSqlVersion Version, std::int32_t ColStat) {
  return Version == TSqlVersion::Sql2000 ? ColStat != 4 : ColStat < 144;
}

}  // namespace kestrav

// Column definitions: TColumnDef mirrors, field by field, a SQL Server
// 7/2000 syscolumns row. Built-in layouts of the system tables and
// SetupColumnDefs live in Schemas.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrav {

struct Unitfunc;

struct TColumnDef {
  std::string Name;        // column name, at most 255 code-page-936 bytes
  std::int32_t ObjectId = 0;
  std::int32_t TypeCode = 0;
  std::int32_t TypeStat = 0;
  std::int32_t UserType = 0;
  std::int32_t Length = 0;
  std::int32_t Precision = 0;
  std::int32_t Scale = 0;
  std::int32_t ColumnId = 0;
  std::int32_t Offset = 0;  // fixed: data offset in the record; variable: -n
  std::int32_t BitPos = 0;
  std::int32_t Reserved = 0;
  std::int32_t ColStat = 0;
  std::int32_t DefaultId = 0;
  std::int32_t Domain = 0;
  std::int32_t Number = 0;
  std::int32_t NullBit = 0;  // 1-based bit in the null bitmap
  std::string AutoVal;
  std::int32_t RowOffset = 0;
  std::int32_t CollationId = 0;
  std::int32_t Language = 0;
};

// Entries 0..200,000: AllColumns never holds more (a limit, not a reservation).
constexpr std::int32_t kAllColumnsCapacity = 200001;
// A table may have at most this many bit columns (they share one byte).
constexpr int kMaxBitColumns = 8;

// Refusal texts of SetupColumnDefs.
inline constexpr const char* kMsgNoSqlVariant = "本系统暂未处理sql_variant数据类型";
inline constexpr const char* kMsgNoSqlVariantXml = "本系统暂未处理sql_variant或xml数据类型";
inline constexpr const char* kMsgNoSpatial = "本系统暂未处理地图数据类型";
inline constexpr const char* kMsgTooManyBits = "此表含8个以上bit类型,暂未处理";

// The columns that the program knows without a catalog:
//   "SQL2000": 3 syscolumns;
//   "SQL2005": 41 syscolpars, 13 syshobtcolumns, 5 sysrowsets (8 columns);
//   "SQL2008": 41 syscolpars, 3 sysrscols, 5 sysrowsets (18 columns).
// True and Defs replaced by the layout when (SqlVersion, ObjectId) names one;
// false and Defs untouched otherwise.
bool BuiltInColumnDefs(const std::string& SqlVersion, std::int32_t ObjectId,
                       std::vector<TColumnDef>& Defs);

// Fills G.ColumnDefs with the columns of ObjectId: the built-in layout when
// there is one, else the entries of G.AllColumns[0, AllColumnCount) that
// belong to ObjectId and are stored in rows (ColStat != 4 for "SQL2000",
// ColStat < 144 otherwise), in catalog order.
// 0: every column can be decoded. 1: Message holds the refusal text (a
// column type the program does not decode, or more than 8 bit columns);
// G.ColumnDefs still holds what was gathered. Message is empty on 0.
std::int32_t SetupColumnDefs(Unitfunc& G, std::int32_t ObjectId, std::string& Message);

}  // namespace kestrav

// Column definitions: TColumnDef mirrors, field by field, a SQL Server
// 7/2000 syscolumns row; and the built-in layouts of the system tables from
// which every other column definition is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/Version.h"

namespace kestrav {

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

// The columns that the program knows without a catalog (the built-in
// system tables of SystemTables.h):
//   Sql2000: 3 syscolumns;
//   Sql2005: 41 syscolpars, 13 syshobtcolumns, 5 sysrowsets (8 columns);
//   Sql2008: 41 syscolpars, 3 sysrscols (14 columns; 13 from SQL Server
//            2012 on, when BootVersion is one of NewerCatalog), 5 sysrowsets
//            (18 columns).
// True and Defs replaced by the layout when (Version, ObjectId) names one;
// false and Defs untouched otherwise. BootVersion 0: the version's own.
bool BuiltInColumnDefs(TSqlVersion Version, std::int32_t ObjectId, std::vector<TColumnDef>& Defs,
                       std::int32_t BootVersion = 0);

// The refusal text for a column of a type the version cannot decode
// (sql_variant; xml from 2005 on; CLR types other than hierarchyid from
// 2008 on), or null.
const char* TypeRefusal(TSqlVersion Version, const TColumnDef& Column);

// True when a column of the catalog is stored in the table's rows:
// ColStat != 4 for Sql2000, ColStat < 144 otherwise.
bool StoredInRows(TSqlVersion Version, std::int32_t ColStat);

}  // namespace kestrav

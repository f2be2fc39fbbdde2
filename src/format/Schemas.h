// Column definitions: TColumnDef mirrors, field by field, a SQL Server
// 7/2000 syscolumns row. Built-in layouts of the system tables and
// SetupColumnDefs live in Schemas.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace kestrav

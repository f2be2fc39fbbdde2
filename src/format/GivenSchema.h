// A table's columns given as text, in the form of CREATE TABLE's column
// definitions ("id int NOT NULL, name nvarchar(50), price decimal(10,2)"),
// and the record layout the server gives such a table: the columns stored
// in the order given, fixed-length columns from byte 4 of the record (bit
// columns sharing a byte, up to 8 a byte, the byte taken where the first
// of them stands), variable-length columns numbered from 1, null bits from
// 1 in column order. Pure: text in, column definitions out.
//
// Grammar: definitions separated by commas; each is a name (a word, [a b]
// with ]] for ], or "a b" with "" for "), a type name (any case), an
// optional size in parentheses, then nothing, NULL or NOT NULL (NULL when
// not said). Types and sizes:
//   int bigint smallint tinyint bit money smallmoney real datetime
//   smalldatetime uniqueidentifier text ntext image date   no size
//   char(n) binary(n)                    n 1..8000, default 1
//   varchar(n|max) varbinary(n|max)      n 1..8000, default 1
//   nchar(n)                             n 1..4000, default 1 (2n bytes)
//   nvarchar(n|max)                      n 1..4000, default 1 (2n bytes)
//   decimal(p[,s]) numeric(p[,s])        p 1..38 (default 18), s 0..p (default 0)
//   float(n)                             n 1..53 (default 53; 1..24 is real)
//   time(n) datetime2(n) datetimeoffset(n)  n 0..7, default 7
// (max) types need SQL Server 2005 files, date and the time types SQL
// Server 2008 files. At most 1024 columns, names of at most 128
// characters, distinct (case-insensitive); the fixed-length part of the
// record at most 8060 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/Schemas.h"
#include "format/Version.h"

namespace kestrav {

enum class TSchemaProblem {
  Empty,             // no column definition at all
  NameMissing,       // Column: no name where one starts (Word: what stands there, "" at the end)
  NameTooLong,       // Column, Word: the name; High: 128
  TypeMissing,       // Column, Word: the name that has no type after it
  UnknownType,       // Column, Word: the type name
  SizeNotAllowed,    // Column, Word: the type that takes no size
  SizeInvalid,       // Column, Word: the size as written; Low..High: its bounds
  ScaleInvalid,      // Column, Word: the scale as written; Low..High: its bounds
  MaxNotAllowed,     // Column, Word: the type that cannot be (max)
  TypeNotInVersion,  // Column, Word: the type; Version: the file's version
  Unexpected,        // Column, Word: what stands where a comma, NULL or NOT NULL belongs
  Unclosed,          // Column, Word: the bracket, quote or parenthesis left open
  DuplicateName,     // Column, Word: the name given before
  TooManyColumns,    // High: 1024
  RowTooLong,        // Low: the bytes of a record without its variable part; High: 8060
};

struct TSchemaError {
  TSchemaProblem Problem = TSchemaProblem::Empty;
  std::int32_t Column = 0;  // 1-based; 0 when no one column is at fault
  std::string Word;
  std::int64_t Low = 0, High = 0;
};

struct TGivenSchema {
  // The column definitions as the catalog would give them (TypeCode,
  // Length in stored bytes, -1 for (max), Precision, Scale, ColumnId,
  // Offset, BitPos, NullBit, TypeStat bit 1 for NOT NULL, CollationId for
  // character types), in the order given.
  std::vector<TColumnDef> Columns;
  std::optional<TSchemaError> Error;  // set: Columns is empty
};

constexpr std::int32_t kMaxGivenColumns = 1024;
constexpr std::int32_t kMaxFixedRowBytes = 8060;
constexpr std::int32_t kMaxColumnNameLength = 128;

// Sets ColumnId, NullBit (1, 2, ... in the order of Columns), Offset and
// BitPos of columns whose TypeCode and Length are set, as the server lays
// out a new table's records. The end of the fixed data (F of a record).
std::int32_t LayOutColumns(std::vector<TColumnDef>& Columns);

// Parses Text as the columns of a table of a file of Version; character
// columns get CollationId (the code page of their text).
TGivenSchema ParseGivenSchema(const std::string& Text, TSqlVersion Version, std::int32_t CollationId);

}  // namespace kestrav

// The system tables the catalog reader uses, per version: object id, name,
// built-in schema and the catalog row their rows fill. The catalog steps,
// the name lookups, the loader's dispatch and the built-in schemas all read
// this one table.
//
//   Sql2000: syscolumns (3), sysobjects (1);
//   Sql2005: syscolpars (41), syshobtcolumns (13), sysrowsets (5), then
//            the column join, sysschobjs (34), sysallocunits (7); sysiscols
//            (55) for the join's index keys;
//   Sql2008: syscolpars (41), sysrscols (3), sysrowsets (5), then the
//            column join, sysschobjs (34), sysallocunits (7).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "format/Catalog.h"
#include "format/Version.h"

namespace kestrav {

// One field of a catalog row: a text, a 32-bit or a 64-bit integer.
template <class T>
using TField = std::variant<std::string T::*, std::int32_t T::*, std::int64_t T::*>;

// One column of a system table and the field of the catalog row it fills.
// TypeCode, Length and Offset are set for the columns of a built-in schema
// only (TypeCode 0: the definition comes from the catalog).
template <class Row>
struct TSystemColumn {
  std::string_view Name;
  TField<Row> Field;
  std::int32_t TypeCode = 0;
  std::int32_t Length = 0;
  std::int32_t Offset = 0;  // fixed: data offset in the record; -n: the n-th variable-length column
};

// Where the rows of a system table go in the catalog. By position, value i
// fills Columns[i].Field; by name, the value of the column whose trimmed
// name equals Columns[k].Name fills Columns[k].Field.
template <class Row>
struct TRowLayout {
  std::vector<Row> TCatalog::*Rows;
  std::int32_t TCatalog::*Count;  // null: the vector's length is the count, and it has no capacity
  std::int32_t Capacity;
  bool ByName;
  std::span<const TSystemColumn<Row>> Columns;
};

// The layout of a system table's rows; monostate for a table whose rows
// are not stored in the catalog.
using TAnyRowLayout =
    std::variant<std::monostate, TRowLayout<TColumnDef>, TRowLayout<TTableEntry>, TRowLayout<TColParRow>,
                 TRowLayout<THobtColumnRow>, TRowLayout<TRowsetRow>, TRowLayout<TRowsetRow2008>,
                 TRowLayout<TSchObjRow>, TRowLayout<TAllocUnitRow>, TRowLayout<TAllocUnitRow2008>,
                 TRowLayout<TRsColRow>>;

struct TSystemTable {
  TSqlVersion Version;
  std::int32_t ObjectId;
  std::string_view Name;
  std::uint16_t IndexField;  // of its allocation unit, as SelectTablePages takes it (Sql2005, Sql2008)
  bool BuiltIn;              // the layout's columns are its schema; otherwise the catalog gives them
  std::size_t NewerColumns;  // built in: the columns from SQL Server 2012 on (NewerCatalog); 0: all
  bool JoinAfter;            // the column join follows its reading
  TAnyRowLayout Layout;
};

// The system tables of a version: the catalog steps in reading order (the
// tables whose layout stores rows), then the others the reader uses.
std::span<const TSystemTable> SystemTables(TSqlVersion Version);

// The entry of ObjectId among the version's system tables, or null.
const TSystemTable* FindSystemTable(TSqlVersion Version, std::int32_t ObjectId);

// True when the table's rows are stored in the catalog (a catalog step).
bool StoresRows(const TSystemTable& Table);

}  // namespace kestrav

// Creation scripts of the corpus databases: their INSERT statements, and the
// texts the browser shows for the rows they insert.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "browse/BrowseFixture.h"
#include "format/Schemas.h"

namespace kestrav::test {

// One literal of a VALUES list.
struct SqlValue {
  enum Kind { Null, String, Number, Money, Hex, Call, CastHex } K = Null;
  std::string Text;  // string (UTF-8), number, hex digits, or the function name in lower case
};

struct SqlInsert {
  std::string Table;                 // last part of the name, without quotes or brackets
  std::vector<std::string> Columns;  // empty: the table's columns in order
  std::vector<SqlValue> Values;
};

// The script as UTF-8: UTF-16LE (with or without a byte order mark), UTF-8
// with a byte order mark, else single bytes taken as Latin-1. With
// `oemTranslated`, bytes 0x80-0x9F are code page 437 letters, as a loader
// that translated the OEM code page stored them (instpubs.sql holds
// "M\x81nchen"; some servers stored "M\xFCnchen", others the byte as is).
std::string ReadScript(const std::string& path, bool oemTranslated = false);
// Every "insert [into] table [(columns)] values (literals)" whose values are
// literals, NULL, calls without arguments (getdate(), newid()) or
// CAST(0x... AS DateTime). Statements with other values (procedure
// parameters) are skipped.
std::vector<SqlInsert> ParseInserts(const std::string& script);

// Columns of a CREATE TABLE statement of the script: name and type name in
// lower case, in declared order; empty when the table is not created there.
std::vector<std::pair<std::string, std::string>> DdlColumns(const std::string& script, const std::string& table);
// The type code of a type name ("int" -> 56); -1 for names not listed.
int TypeCodeOf(const std::string& typeName);

// Wildcards of expected texts for values the server chose.
inline constexpr const char* kAnyDateTime = "<any datetime>";
inline constexpr const char* kAnyHex = "<any hex>";

// Date literals: month first ('06/12/91', '7/4/1996') or day first
// ('1.1.2005', when the server ran with a day-first language).
enum class DateOrder { MonthFirst, DayFirst };

// How a table's rows come from its inserts.
struct TableScript {
  std::string Identity;  // identity column numbered 1, 2, ... when left out; "" for none
  std::map<std::string, SqlValue> Defaults;  // values of columns the inserts leave out
  DateOrder Dates = DateOrder::MonthFirst;
};

// The text the grid shows for one literal in a column of that definition.
std::string ExpectedText(const TColumnDef& column, const std::optional<SqlValue>& value, DateOrder dates);
// The rows the inserts put into `table`, one text per definition.
RowList ExpectedRows(const std::vector<SqlInsert>& inserts, const std::string& table,
                     const std::vector<TColumnDef>& defs, const TableScript& how);
// True when `actual` is the text `expected` stands for (wildcards included).
bool TextMatches(const std::string& expected, const std::string& actual);
// Every expected row matched by `copies` distinct decoded rows and no row
// left over; failures name the columns. Returns the number of failures.
int ExpectSameRows(const RowList& expected, RowList actual, const Row& columns, int copies = 1);

}  // namespace kestrav::test

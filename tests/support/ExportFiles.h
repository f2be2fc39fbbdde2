// Reading back what an export wrote, for the tests: an RFC 4180 reader that
// tells an empty unquoted field from a quoted one, and a small T-SQL reader
// that checks quoting and counts statements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrav::test {

// One CSV field: nullopt for an empty unquoted field.
using CsvCell = std::optional<std::string>;
using CsvRecord = std::vector<CsvCell>;

struct CsvFile {
  std::vector<CsvRecord> Records;  // the header first
  std::string Error;               // "" when the text is well formed
};

// RFC 4180 with CRLF (or LF) record ends; a quote inside an unquoted field,
// text after a closing quote or an unclosed quote is an error.
CsvFile ParseCsv(const std::string& text);

struct TsqlScript {
  std::string Error;  // "" when every quote, bracket and comment is closed
  // Statements ended by ';' outside quotes, GO lines not counted.
  std::vector<std::string> Statements;
  std::int64_t Inserts = 0;        // statements starting with INSERT INTO
  std::int64_t BadInserts = 0;     // INSERTs whose value count differs from their column count
  std::int64_t InsertsPerLine = 0; // the most INSERTs that start on one line
  std::int64_t MultiLineInserts = 0;  // INSERTs that go on past their first line
  std::int64_t GoLines = 0;
};

// Reads a script: strings ('...' and N'...', '' inside), bracketed names
// ([...], ]] inside), -- and /* */ comments, GO lines.
TsqlScript ReadTsql(const std::string& text);

}  // namespace kestrav::test

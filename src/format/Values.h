// Column values: the stored bytes of one column of one record turned into
// a cell: the text the data grid shows and the catalog loader parses.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/Cells.h"
#include "format/Schemas.h"

namespace kestrav {

// A value whose conversion fails: a date outside 0001-01-01..9999-12-31,
// a time scale outside 0..7, fewer bytes than the value needs. The row
// decoder drops the record that holds it.
class EValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sets Cell to the value of column ColumnDefs[ColumnIndex] stored in Data
// (not Null, Whole) and returns 0. Len: the byte count of a variable-length
// column (0 for a fixed-length column, whose byte count is the
// definition's Length). OffRowFlag: non-zero when a variable-length value
// is stored off the row; a text, ntext, image, varchar, nvarchar or
// varbinary value stored so is not read here and gives an Unreadable cell.
// Type codes without a text give "". The value's string keeps its room.
// Throws EValueError when the value cannot be converted; Data is never
// read beyond its end.
std::int32_t FormatColumnValue(const std::vector<TColumnDef>& ColumnDefs, std::int32_t ColumnIndex,
                               std::int32_t Len, std::int32_t OffRowFlag,
                               std::span<const std::uint8_t> Data, TCell& Cell);

// Appends the text of char, varchar or text bytes: those up to the first
// zero byte, in the code page of the collation; 936 when the catalog
// records no collation (id 0 or NULL); for a recorded collation of no code
// page the program knows, ASCII text as it is and any other bytes in hex
// (one "0x4DFC..." literal), never decoded by a guess.
void AppendCodePageText(std::string& Out, std::span<const std::uint8_t> Bytes, std::int32_t CollationId);
// Appends the text of nchar, nvarchar or ntext bytes: the UTF-16LE
// characters up to the first NUL character (all of them when there is
// none, an odd last byte ignored).
void AppendUnicodeValueText(std::string& Out, std::span<const std::uint8_t> Bytes);

// "0x" and two upper-case hexadecimal digits per byte, in stored order: a
// binary value as SQL Server writes a binary literal.
std::string HexLiteral(std::span<const std::uint8_t> Bytes);
// The same text appended to Out.
void AppendHexLiteral(std::string& Out, std::span<const std::uint8_t> Bytes);

// Fills Out[0..Last] with '0', then sets Out[k] to '1' for each set bit k
// of Value with k <= Last (Out[0] spells bit 0). Out holds Last + 1
// characters; a negative Last writes nothing. Returns 0.
std::int32_t BitsToText(std::uint8_t Value, char* Out, std::int32_t Last);

}  // namespace kestrav

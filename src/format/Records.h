// Data records: the rows of a data page, decoded column by column. Pure: the
// page comes as bytes (or from a page source), the rows go to a sink.
//
// Record layout (offsets from the record's first byte s, the slot value):
//   0        status byte A: bits 1-3 record type (0 primary, 1 forwarded
//            are decoded), bit 5 the record has a variable-length part
//   2        F, 16-bit: offset of the column count; fixed data is 4..F-1
//   F        N, 16-bit: columns in the record
//   F+2      null bitmap, ceil(N/8) bytes, bit b-1 for null bit b, LSB first
//   p        V, 16-bit: variable-length columns (p = F + 2 + ceil(N/8))
//   p+2      V end offsets, 16-bit: low 15 bits the end of column j from s,
//            top bit the column's off-row flag
//   p+2+2V   variable-length data, column j starting where j-1 ends
//
// Every offset read from a record is checked against the 8192-byte page:
// a record whose F, N, V, end offsets or column bytes lie outside it, that
// has more than 255 variable-length columns, or whose column bytes exceed
// 8101 is damaged and gives no row; the walk goes on with the next slot.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "format/Cells.h"
#include "format/Damage.h"
#include "format/LargeValues.h"
#include "format/PageIndex.h"
#include "format/PageSource.h"
#include "format/Schemas.h"

namespace kestrav {

constexpr std::int32_t kMaxVarColumns = 255;      // end offsets held per record
constexpr std::int32_t kMaxColumnBytes = 8101;    // bytes of one column value

// A decoded row (TRow, format/Cells.h): one cell per column definition,
// Null for NULL, an empty value for a zero-length one.
using TRowSink = std::function<void(const TRow&)>;

// What one page gave: the rows handed to the sink and what was lost or
// is suspect (page numbers from the page's own header).
struct TPageDecodeResult {
  std::int64_t Rows = 0;
  TDamageList Damage;
};

// Walks the first SlotCount entries of the page's slot array (slot k at
// page byte 8190 - 2k) and gives Sink one row per live record of type 0
// (primary) or type 1 (forwarded: the row that moved here; its trailing
// pointer back to the forwarding stub is not a column). Ghost records,
// forwarding stubs (type 2), index records and blob fragments give no row
// and no report. A slot of 0 is skipped; a slot of 1 to 95 or 8192 and
// above ends the walk (SlotArrayDamaged, the remaining slots lost). A
// record whose value cannot be converted (EValueError) or that is damaged
// (FormatError) gives no row (RecordUndecodable). `Page` holds the 8192
// page bytes with their torn bits already restored; a shorter span gives
// no row.
// With LargeValues, a text, ntext, image, varchar, nvarchar or varbinary
// value stored off the row is read from its text pages; one that cannot be
// read gives an Unreadable cell and is reported (LargeValueUnreadable), one
// read from a page that fails its check gives a Suspect cell and is
// reported (LargeValueSuspect). Without it such values give Unreadable
// cells unreported.
TPageDecodeResult DecodeRecords(std::span<const std::uint8_t> Page, std::int32_t SlotCount,
                                const std::vector<TColumnDef>& Defs, const TRowSink& Sink,
                                TLobPages* LargeValues = nullptr);

// Decodes the page whose page-index number is PageNo: reads it from Pages,
// checks its checksum or torn-page bits, restores its torn bits, takes the
// slot count from Index.Entries[PageNo], calls Decoded (when set) with
// that count, then DecodeRecords into Sink. The rows of a page that fails
// its check are given all the same, every cell with a value Suspect, and
// counted as suspect (PageFailsCheck), unless LeaveOutSuspect: they are
// then lost instead.
// Result (when given) receives the rows and the damage.
// Returns 0 when the page was read and walked, 1 when its record could not
// be read whole or PageNo lies outside Index.Entries (Decoded not called).
std::int32_t DecodeDataPage(TPageSource& Pages, const TPageIndex& Index, std::int32_t PageNo,
                            const std::vector<TColumnDef>& Defs, const std::function<void(std::int32_t)>& Decoded,
                            const TRowSink& Sink, bool LeaveOutSuspect = false,
                            TPageDecodeResult* Result = nullptr, TLobPages* LargeValues = nullptr);

}  // namespace kestrav

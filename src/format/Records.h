// Data records: the one routine that turns a data page of the open page
// streams into rows of text, and the routing of those rows.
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
#include <string>
#include <vector>

namespace kestrav {

struct Unitfunc;

constexpr std::int32_t kMaxVarColumns = 255;      // end offsets held per record
constexpr std::int32_t kMaxColumnBytes = 8101;    // bytes of one column value
inline constexpr const char* kNullText = "<NULL>";

// True when rows of ObjectKey go to the catalog loader while the catalog is
// read: "SQL2000" 1, 3; "SQL2005" 41, 13, 5, 34, 7; "SQL2008" 41, 3, 5, 34, 7.
bool IsCatalogKey(const std::string& SqlVersion, std::int32_t ObjectKey);

// Decodes the page whose page-index number is PageNo against G.ColumnDefs.
// Reads the page record from G.DataFileStream or G.PageSourceStreams (by
// LocatePage over G.StreamFirstPage, stride G.PageRecordSize), restores its
// torn bits, takes the slot count from G.PageIndex[PageNo], writes one log
// line (ObjectKey "数据页" PageNo "slotcn" slot count), and walks the slots.
// Each live record of type 0 or 1 becomes one row, one text per column
// definition ("<NULL>" for NULL, "" for a zero-length value), routed to
// LoadCatalogRow(G, ObjectKey, row) when G.LoadingCatalog is set and
// IsCatalogKey(G.SqlVersion, ObjectKey), else to AddGridRow (when set).
// A record whose value cannot be converted (EValueError) or that is damaged
// (FormatError) gives no row. A slot of 0 is skipped; a slot of 1 to 95 or
// 8192 and above ends the walk of the page.
// Returns 0 when the page was read and walked, 1 when the page record could
// not be read whole (no log line then): a short read, no such stream,
// PageNo outside G.PageIndex, or G.PageRecordSize below 8192.
std::int32_t DecodeDataPage(Unitfunc& G, std::int32_t ObjectKey, std::int32_t PageNo,
                            const std::function<void(const std::vector<std::string>&)>& AddGridRow);

}  // namespace kestrav

// Large values: text, ntext and image values, the values of the (max) types
// stored off the row, and variable-length values pushed off the row, read
// from the text pages that the record points to. Pure: the pages come
// through TLobPages, found by their file and page number.
//
// A column whose off-row flag is set holds in the record (offsets from its
// first byte):
//   text pointer, 16 bytes (text, ntext, image): 0 the text timestamp (8),
//       which the root record repeats as its blob id; 8 page (4); 12 file
//       (2); 14 slot (2) of the value's root record;
//   in-row root, byte 0 = 4 ((max) types, text in row): 1 level, 2 unused
//       (2), 4 update sequence (4), 8 timestamp (4), then from 12 links of
//       12 bytes: cumulative end offset (4), page (4), file (2), slot (2);
//       at level 0 the links name data records, above it internal records;
//   row-overflow pointer, byte 0 = 2, 24 bytes: the same with one link to
//       the data record that holds the whole value.
// A record of a text page (record type 4, blob fragment; offsets from its
// first byte): 0 status bytes (2), 2 its length (2), 4 blob id (8), 12 type
// (2), then by type:
//   0 small root: 14 size (2), the data from 20;
//   2 internal:   14 most links (2), 16 links (2), 18 level (2), from 20
//                 links of 16 bytes: cumulative end offset (8), page (4),
//                 file (2), slot (2);
//   3 data:       the data from 14 to the record's length;
//   4, 5 large root (4 as SQL Server 2000 writes it, 5 as 2005 and later
//                 do): 14 most links (2), 16 links (2), 18 level (2), from
//                 24 links of 12 bytes as the in-row root's.
// Every read is bounds-checked; a tree deeper than kMaxLobDepth, a record
// met twice (a cycle), more than kMaxLobRecords records or more than
// kMaxLargeValueBytes bytes end the read with the reason.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "format/PageIndex.h"
#include "format/PageSource.h"
#include "format/Schemas.h"

namespace kestrav {

constexpr std::int32_t kMaxLobDepth = 16;                  // levels of a value's tree
constexpr std::int64_t kMaxLobRecords = 400000;            // records of one value (2 GB in 8040-byte pieces)
constexpr std::int64_t kMaxLargeValueBytes = 2147483647;   // the server's largest value
// Characters of a cell that the window's grid shows; longer texts end in "…".
constexpr std::size_t kGridCellChars = 2000;

// Where the text pages of a database are read from.
class TLobPages {
 public:
  virtual ~TLobPages() = default;
  // Page PageNo of file FileId into Page (8192 bytes), its torn bits
  // restored. False when no stream holds it or it cannot be read whole.
  // Suspect (when given) is set when the page fails its checksum or
  // torn-page check.
  virtual bool ReadLobPage(std::uint16_t FileId, std::int32_t PageNo, std::vector<std::uint8_t>& Page,
                           bool* Suspect) = 0;
};

// The page-index numbers of the text pages (page types 3 and 4) by file and
// page number, built from the index on first use.
struct TLobPageMap {
  bool Built = false;
  std::unordered_map<std::uint64_t, std::int32_t> Numbers;  // file << 32 | page -> page-index number
  void Build(const TPageIndex& Index);
};

// TLobPages over the page streams of an open database and its page index.
class TIndexedLobPages : public TLobPages {
 public:
  TIndexedLobPages(TPageSource& Pages, const TPageIndex& Index, TLobPageMap& Map)
      : pages_(Pages), index_(Index), map_(Map) {}
  bool ReadLobPage(std::uint16_t FileId, std::int32_t PageNo, std::vector<std::uint8_t>& Page,
                   bool* Suspect) override;

 private:
  TPageSource& pages_;
  const TPageIndex& index_;
  TLobPageMap& map_;
};

// True for the types whose off-row values ReadLargeValue reads: text,
// ntext, image, varchar, nvarchar, varbinary (and their (max) forms), xml.
bool IsLargeValueType(std::int32_t TypeCode);

struct TLargeValue {
  std::vector<std::uint8_t> Bytes;  // the whole value when read
  std::string Problem;              // why it could not be read; empty when read
  std::int32_t SuspectPage = -1;    // a page the value was read from that fails its check
};

// Reads the value of a column of type TypeCode whose off-row flag is set and
// whose bytes in the record are Stored. True with Out.Bytes; false with
// Out.Problem, nothing invented.
bool ReadLargeValue(std::int32_t TypeCode, std::span<const std::uint8_t> Stored, TLobPages& Pages,
                    TLargeValue& Out);

// The text of a large value: text and varchar in the code page of the
// column's collation and ntext and nvarchar as UTF-16LE, each up to the
// first NUL character; image and varbinary as "0x" and upper-case hex.
std::string LargeValueText(const TColumnDef& Def, std::span<const std::uint8_t> Bytes);

// The cell as the grid shows it: at most MaxChars characters (UTF-8), a
// longer text cut and ended by "…".
std::string GridCellText(std::string_view Text, std::size_t MaxChars = kGridCellChars);

}  // namespace kestrav

// Large values for synthetic databases: the records of text pages as the
// server writes them, text pages built from them, and AttachLargeValues,
// which gives cells of a table built by BuildSynthDatabase their values
// stored off the row.
//
// Record layouts (offsets from the record's first byte; see
// format/LargeValues.h for the reader's side):
//   text record: status 0x08, 0, length (2), blob id (8), type (2), then
//     small root (0): size (2), 4 unused bytes, the data (padded to 84 bytes);
//     large root (5; 4 for SQL Server 2000): most links 5, links, level,
//       4 unused bytes, links of 12 bytes (cumulative end, page, file, slot),
//       padded to room for 5 links;
//     internal (2): most links 501, links, level, links of 16 bytes
//       (cumulative end (8), page, file, slot);
//     data (3): the data, at most 8040 bytes;
//   text pointer (16): blob id (8), page (4), file (2), slot (2);
//   in-row root: 4, level, 0, 0, update sequence 1 (4), timestamp (4), links
//     of 12 bytes; row-overflow pointer: the same with type 2 and one link.
//
// How a value is laid out (LobPageWriter::Shape):
//   Auto         text/ntext/image: a small root up to 64 bytes, else a large
//                root over data records (level 1 with internal records above
//                5 pieces); other columns: an in-row root over data records
//   SmallRoot, LargeRoot (text pointer) / InRowRoot, RowOverflow (other types)
// Pieces are 8040 bytes (the server's size), or LobCell::PieceBytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/SyntheticDb.h"

namespace kestrav::test {

using LobBytes = std::vector<std::uint8_t>;

struct LobRowId {
  std::int32_t Page = 0;
  std::uint16_t File = 1;
  std::uint16_t Slot = 0;
};

struct LobLink {
  std::int64_t End = 0;  // cumulative end offset of the child's data
  LobRowId Child;
};

LobBytes LobDataRecord(std::uint64_t blobId, const LobBytes& data);
LobBytes LobSmallRoot(std::uint64_t blobId, const LobBytes& data);
LobBytes LobLargeRoot(std::uint64_t blobId, int level, const std::vector<LobLink>& links, bool sql2000 = false);
LobBytes LobInternal(std::uint64_t blobId, int level, const std::vector<LobLink>& links);
LobBytes TextPointer(std::uint64_t blobId, const LobRowId& root);
LobBytes InRowRoot(int level, const std::vector<LobLink>& links);
LobBytes RowOverflowPointer(std::int64_t size, const LobRowId& data);

// Text pages (type 3) from page FirstPage on, records placed in the order
// they are added; a page is begun when the next record does not fit.
class LobPageWriter {
 public:
  LobPageWriter(std::int32_t firstPage, std::uint16_t file, std::int32_t objId, std::uint16_t indexId);
  LobRowId Add(const LobBytes& record);
  // Adds the value's records; returns what the record holds in the column.
  enum class Shape { Auto, SmallRoot, LargeRoot, InRowRoot, RowOverflow };
  LobBytes AddValue(const LobBytes& value, bool textPointer, Shape shape = Shape::Auto, int pieceBytes = 8040);
  const std::vector<LobBytes>& Pages() const { return pages_; }
  std::int32_t FirstPage() const { return first_; }

 private:
  std::vector<LobRowId> AddPieces(const LobBytes& value, int pieceBytes, std::uint64_t blobId,
                                  std::vector<LobLink>& links);
  std::int32_t first_;
  std::uint16_t file_;
  std::int32_t objId_;
  std::uint16_t indexId_;
  std::uint64_t nextBlob_ = 0x10000;
  std::vector<LobBytes> pages_;
};

// One value to store off the row. Value holds the stored bytes: text and
// varchar in the column's code page, ntext and nvarchar UTF-16LE (see
// AsciiBytes, Utf16Bytes), image and varbinary as they are.
struct LobCell {
  int Row = 0;             // row of the table, in input order
  std::string Column;      // column name
  LobBytes Value;          // the stored bytes of the value
  LobPageWriter::Shape Shape = LobPageWriter::Shape::Auto;
  int PieceBytes = 8040;
};

// Gives the named cells of `table` (built by BuildSynthDatabase from
// `columns`) their values stored off the row: appends text pages at the end
// of the file (its page count grows, recorded in the file header page) and
// rewrites each cell's record: a text/ntext/image column gets the text
// pointer in place of the builder's, another variable-length column the
// in-row root or row-overflow pointer with its off-row flag. The database
// must be of SynthProtection::None (Reprotect afterwards). Returns the
// appended page numbers.
std::vector<std::int32_t> AttachLargeValues(SynthDatabase& db, const std::string& version, const SynthTable& table,
                                            const std::vector<LobCell>& cells);

// UTF-16LE bytes of UTF-8 text, and single-byte text as it is.
LobBytes Utf16Bytes(const std::string& utf8);
LobBytes AsciiBytes(const std::string& text);

}  // namespace kestrav::test

// Records that are no longer live: the bytes that a ghost record, a freed
// slot or a freed page left on a page, checked against the record format
// and a table's columns before they are believed. Pure over page bytes.
//
// A candidate at page offset s is a record of the table when, in order:
//   status byte A: type 0 (primary) or 6 (ghost data), the null bitmap bit
//     (0x10) set, bits 0 and 7 clear;
//   F (the column-count offset) and N (the column count) are a pair that
//     the table's records carry (TRecordShape::Layouts);
//   no NOT NULL column has its null bit set;
//   with a variable part (0x20): 1 <= V <= the table's variable columns,
//     end offsets that never decrease and start after the offset array, a
//     NULL column of zero length, a column not stored (number above V) or
//     a record without a variable part only for NULL columns, lengths
//     within the declared size (even for Unicode), an off-row flag only
//     with the length of a text pointer or a large-value root;
//   the record (14 more bytes with a versioning tag) ends before the slot
//     array's first entry.
// Such a record is Whole when it lies wholly in the bytes no live record
// uses and every value is valid for its type (dates and times in range,
// decimals within their precision, finite floats, no NUL character in
// text); otherwise it is Suspect (partly overwritten). Anything else is
// no record of the table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "format/Schemas.h"

namespace kestrav {

constexpr int kRecordTypePrimary = 0;
constexpr int kRecordTypeForwarded = 1;
constexpr int kRecordTypeGhostData = 6;

// What a table's records look like.
struct TRecordShape {
  // (F, N) pairs that records of the table carry: the one the column
  // definitions give, and any added from the table's live records (rows
  // written before a column was added or dropped carry others).
  std::vector<std::pair<std::int32_t, std::int32_t>> Layouts;
  std::int32_t VarColumns = 0;  // the highest variable-length column number
  void AddLayout(std::int32_t F, std::int32_t N);
  bool HasLayout(std::int32_t F, std::int32_t N) const;
};

// The shape the column definitions give: F = 4 + the end of the fixed data
// (the largest Offset + Length of a fixed-length column, 4 when none),
// N = the largest of the number of columns and their null bits.
TRecordShape RecordShapeOf(const std::vector<TColumnDef>& Defs);

enum class TCandidateVerdict { None, Whole, Suspect };

struct TCandidateCheck {
  TCandidateVerdict Verdict = TCandidateVerdict::None;
  std::int32_t Length = 0;  // Whole, Suspect: the record's bytes from s
  std::string Problem;      // Suspect: what is wrong
};

// Checks the bytes at page offset s (96 <= s) as a record of the table of
// Defs and Shape. [s, FreeEnd) are bytes that no live record uses: a record
// that runs past FreeEnd is Suspect. Page holds 8192 bytes.
TCandidateCheck CheckRecordCandidate(std::span<const std::uint8_t> Page, std::int64_t s, std::int64_t FreeEnd,
                                     const std::vector<TColumnDef>& Defs, const TRecordShape& Shape);

// The bytes of the record at page offset s as its own header says: for
// types 0, 1 and 6 the end of its last variable-length column (or of its
// null bitmap), plus a versioning tag; 9 for a forwarding stub (type 2);
// 0 when it cannot be told or runs past the page.
std::int32_t StoredRecordLength(std::span<const std::uint8_t> Page, std::int64_t s);

// The page's byte ranges [first, second) that no record of its slot array
// uses, between the header (byte 96) and the slot array (8192 - 2 *
// m_slotCnt). A record whose length cannot be told is taken to reach the
// next record or the slot array.
std::vector<std::pair<std::int32_t, std::int32_t>> UnusedRanges(std::span<const std::uint8_t> Page);

}  // namespace kestrav

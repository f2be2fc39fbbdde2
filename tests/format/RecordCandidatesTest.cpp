// The checks a record found in a page's free bytes must pass: one hand-built
// record of (Id int NOT NULL, At datetime, Name varchar(10)), whole, then
// spoiled one field at a time.
#include <gtest/gtest.h>

#include <functional>

#include "format/RecordCandidates.h"
#include "format/TypeCodes.h"

namespace kestrav {
namespace {

constexpr std::int64_t kAt = 200;  // the record's page offset

// Offset 4 or 8 is a byte position in the record, while -1 stands for the first variable-length
// column. NullBit counts from 1, so Id is bit 0x01 of the bitmap byte and Name 0x04. TypeStat 1
// sets Id apart as the NOT NULL column.
std::vector<TColumnDef> Columns() {
  TColumnDef id, at, name;
  id.Name = "Id", id.TypeCode = TypeCode::Int, id.Length = 4, id.Offset = 4, id.NullBit = 1, id.TypeStat = 1;
  at.Name = "At", at.TypeCode = TypeCode::DateTime, at.Length = 8, at.Offset = 8, at.NullBit = 2;
  name.Name = "Name", name.TypeCode = TypeCode::VarChar, name.Length = 10, name.Offset = -1, name.NullBit = 3;
  return {id, at, name};
}

// A = 0x30 (primary, null bitmap, variable part), F = 16, Id 7, At
// 1900-01-01, N = 3, bitmap 0, V = 1, end 26, "abc": 26 bytes.
std::vector<std::uint8_t> Page() {
  std::vector<std::uint8_t> page(8192, 0);
  // Positions the cases below rely on: F at 2, At at 8, N at 16, bitmap at 18, V at 19, end offset
  // at 21, text at 23.
  const std::uint8_t record[] = {0x30, 0, 16, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 3, 0, 0, 1, 0, 26, 0, 'a', 'b', 'c'};
  std::copy(std::begin(record), std::end(record), page.begin() + kAt);
  return page;
}

struct Case {
  const char* Name;
  std::function<void(std::vector<std::uint8_t>&)> Spoil;
  // End of the free bytes: 8000 leaves ample room, while kAt + 20 = 220 cuts into a record that
  // runs to 226.
  std::int64_t FreeEnd;
  // None where the structure contradicts the format or the table, Suspect where it holds but a
  // value or the free range does not fit.
  TCandidateVerdict Verdict;
};

TEST(RecordCandidates, EachCheckOfTheRecordFormat) {
  // The text starts at 23, so end 20 lies before it and end 40 would make 17 bytes in a
  // varchar(10).
  const std::vector<Case> cases = {
      {"whole", [](auto&) {}, 8000, TCandidateVerdict::Whole},
      {"ghost data record", [](auto& p) { p[kAt] = 0x3C; }, 8000, TCandidateVerdict::Whole},
      {"index record type", [](auto& p) { p[kAt] = 0x36; }, 8000, TCandidateVerdict::None},
      {"no null bitmap bit", [](auto& p) { p[kAt] = 0x20; }, 8000, TCandidateVerdict::None},
      {"fixed part of another size", [](auto& p) { p[kAt + 2] = 12; }, 8000, TCandidateVerdict::None},
      {"another column count", [](auto& p) { p[kAt + 16] = 4; }, 8000, TCandidateVerdict::None},
      {"NOT NULL column marked NULL", [](auto& p) { p[kAt + 18] = 0x01; }, 8000, TCandidateVerdict::None},
      {"NULL variable column with bytes", [](auto& p) { p[kAt + 18] = 0x04; }, 8000, TCandidateVerdict::None},
      {"more variable columns than the table", [](auto& p) { p[kAt + 19] = 2; }, 8000, TCandidateVerdict::None},
      {"end offset before the data", [](auto& p) { p[kAt + 21] = 20; }, 8000, TCandidateVerdict::None},
      {"longer than declared", [](auto& p) { p[kAt + 21] = 40; }, 8000, TCandidateVerdict::None},
      {"off-row flag on three bytes", [](auto& p) { p[kAt + 22] = 0x80; }, 8000, TCandidateVerdict::None},
      {"runs into bytes in use", [](auto&) {}, kAt + 20, TCandidateVerdict::Suspect},
      {"datetime past 24 hours", [](auto& p) { p[kAt + 8] = 0xFF, p[kAt + 9] = 0xFF, p[kAt + 10] = 0xFF, p[kAt + 11] = 0x7F; },
       8000, TCandidateVerdict::Suspect},
      {"NUL byte in text", [](auto& p) { p[kAt + 24] = 0; }, 8000, TCandidateVerdict::Suspect},
      {"zeroed bytes", [](auto& p) { std::fill(p.begin() + kAt, p.begin() + kAt + 26, 0); }, 8000,
       TCandidateVerdict::None},
  };
  const std::vector<TColumnDef> defs = Columns();
  const TRecordShape shape = RecordShapeOf(defs);
  // F = 16 is where At ends (8 + 8). The verdicts below mean nothing if the shape differs, hence
  // the assert.
  ASSERT_TRUE(shape.HasLayout(16, 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh page per case, since Spoil edits it in place.
    std::vector<std::uint8_t> page = Page();
    c.Spoil(page);
    const TCandidateCheck check = CheckRecordCandidate(page, kAt, c.FreeEnd, defs, shape);
    EXPECT_EQ(check.Verdict, c.Verdict);
    // A suspect record still reports its full 26 bytes, even when the free range ends after 20.
    if (c.Verdict != TCandidateVerdict::None) {
      EXPECT_EQ(check.Length, 26);
    }
  }
}

TEST(RecordCandidates, UnusedRangesLeaveOutTheRecordsOfTheSlotArray) {
  std::vector<std::uint8_t> page = Page();
  page[22] = 1;                        // m_slotCnt 1
  // Slot 0 is the page's last two bytes, low byte first.
  page[8190] = kAt & 0xFF, page[8191] = kAt >> 8;  // slot 0 -> the record
  EXPECT_EQ(StoredRecordLength(page, kAt), 26);
  const auto ranges = UnusedRanges(page);
  ASSERT_EQ(ranges.size(), 2u);
  // Ranges are half-open: from the end of the 96-byte header to the record, then from 200 + 26 =
  // 226 to the slot array.
  EXPECT_EQ(ranges[0], std::make_pair(96, 200));
  EXPECT_EQ(ranges[1], std::make_pair(226, 8190));
}

}  // namespace
}  // namespace kestrav

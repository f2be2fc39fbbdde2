#include "format/Records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "format/Catalog.h"
#include "format/PageIndex.h"
#include "format/PageSource.h"
#include "format/TestPages.h"
#include "platform/Text.h"
#include "support/Cells.h"
#include "support/Versions.h"

namespace kestrav {
namespace {

using test::Bytes;
using test::Le32;
using test::TPageWriter;
using test::TRecordSpec;
using Rows = std::vector<std::vector<std::string>>;

TColumnDef Column(const std::string& name, std::int32_t type, std::int32_t length, std::int32_t offset,
                  std::int32_t nullBit) {
  TColumnDef c;
  c.Name = name;
  c.TypeCode = type;
  c.UserType = type;
  c.Length = length;
  c.Offset = offset;
  c.NullBit = nullBit;
  return c;
}

// id int (bytes 4-7), code char(3) (bytes 8-10), name varchar (variable 1),
// note varchar (variable 2).
std::vector<TColumnDef> SampleColumns() {
  return {Column("id", 56, 4, 4, 1), Column("code", 175, 3, 8, 2), Column("name", 167, 40, -1, 3),
          Column("note", 167, 40, -2, 4)};
}

// A primary record of the sample table.
TRecordSpec Sample(std::int32_t id, const std::string& code, const std::string& name,
                   const std::string& note) {
  TRecordSpec r;
  r.Fixed = Le32(id);
  const auto c = Bytes(code);
  r.Fixed.insert(r.Fixed.end(), c.begin(), c.end());
  r.ColumnCount = 4;
  r.Var = {Bytes(name), Bytes(note)};
  return r;
}

std::vector<std::uint8_t> Rec(const TRecordSpec& spec) { return test::BuildRecord(spec); }

// The last variable-length column of a forwarded record: a marker, then
// the row id (page, file, slot) of its forwarding stub.
std::vector<std::uint8_t> BackPointer() { return {0x04, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00}; }

// Pages held in memory as the records of a file, with their page index.
struct TOpenPages {
  explicit TOpenPages(const std::vector<std::vector<std::uint8_t>>& records, int recordSize = 8192)
      : Source(Concatenated(records), recordSize) {
    EXPECT_EQ(BuildPageIndex(Index, Source, recordSize, 0, static_cast<std::int32_t>(records.size()), {}), 0);
    Index.Count = static_cast<std::int32_t>(records.size());
  }
  static std::vector<std::uint8_t> Concatenated(const std::vector<std::vector<std::uint8_t>>& records) {
    std::vector<std::uint8_t> all;
    for (const auto& r : records) all.insert(all.end(), r.begin(), r.end());
    return all;
  }
  TMemoryPageSource Source;
  TPageIndex Index;
};

class RecordsTest : public ::testing::Test {
 protected:
  // Decodes page 0 of a one-page file built by `build`, with `defs`.
  std::int32_t DecodeOne(const std::function<void(TPageWriter&)>& build, const std::vector<TColumnDef>& defs,
                         Rows& rows, int recordSize = 8192) {
    TPageWriter w(77, 0);
    build(w);
    TOpenPages pages({w.Record(recordSize)}, recordSize);
    return DecodeDataPage(pages.Source, pages.Index, 0, defs, {},
                          [&](const TRow& r) { rows.push_back(test::ShownRow(r)); });
  }
};

struct PageCase {
  const char* Name;
  std::function<void(TPageWriter&)> Build;
  std::vector<TColumnDef> Defs;
  Rows Expected;
};

// The record-walk cases of a data page, one table.
TEST_F(RecordsTest, PageCases) {
  const std::string N = kNullText;
  const auto defs = SampleColumns();
  std::vector<PageCase> cases = {
      {"primary record", [](TPageWriter& w) { w.Add(Rec(Sample(1, "abc", "Smith", "x"))); }, defs,
       {{"1", "abc", "Smith", "x"}}},
      {"slot 0 is skipped, the next slot is decoded",
       [](TPageWriter& w) {
         w.Add(Rec(Sample(1, "aaa", "A", "a")));
         w.Slot(0);
         w.Add(Rec(Sample(3, "ccc", "C", "c")));
       },
       defs, {{"1", "aaa", "A", "a"}, {"3", "ccc", "C", "c"}}},
      {"slot 50 ends the page",
       [](TPageWriter& w) {
         w.Add(Rec(Sample(1, "aaa", "A", "a")));
         w.Slot(50);
         w.Add(Rec(Sample(3, "ccc", "C", "c")));
       },
       defs, {{"1", "aaa", "A", "a"}}},
      // Slot 1 names the record of slot 0 again: it is read once.
      {"slot 95 ends the page, 96 is a record",
       [](TPageWriter& w) {
         w.Add(Rec(Sample(1, "aaa", "A", "a")));
         w.Slot(96);
         w.Slot(95);
         w.Add(Rec(Sample(3, "ccc", "C", "c")));
       },
       defs, {{"1", "aaa", "A", "a"}}},
      {"slot 8192 ends the page",
       [](TPageWriter& w) {
         w.Slot(8192);
         w.Add(Rec(Sample(3, "ccc", "C", "c")));
       },
       defs, {}},
      {"ghost record and forwarding stub give no row, a forwarded record does",
       [](TPageWriter& w) {
         TRecordSpec ghost = Sample(1, "ggg", "G", "g");
         ghost.Type = 6;
         TRecordSpec stub = Sample(2, "sss", "S", "s");
         stub.Type = 2;
         TRecordSpec forwarded = Sample(3, "fff", "F", "f");
         forwarded.Type = 1;
         forwarded.Var.push_back(BackPointer());
         TRecordSpec index = Sample(4, "iii", "I", "i");
         index.Type = 3;
         w.Add(Rec(ghost));
         w.Add(Rec(stub));
         w.Add(Rec(forwarded));
         w.Add(Rec(index));
       },
       defs, {{"3", "fff", "F", "f"}}},
      {"a forwarded record's pointer back to its stub is not a column",
       [](TPageWriter& w) {
         // note NULL and left out: the pointer takes its place among the
         // variable-length columns.
         TRecordSpec trailingNull = Sample(6, "ttt", "T", "");
         trailingNull.Type = 1;
         trailingNull.NullBits = {4};
         trailingNull.Var = {Bytes("T"), BackPointer()};
         // The same without the null bit: the pointer is still not shown,
         // and note, left out with its bit clear, is a zero-length value.
         TRecordSpec noBit = trailingNull;
         noBit.NullBits = {};
         w.Add(Rec(trailingNull));
         w.Add(Rec(noBit));
       },
       defs, {{"6", "ttt", "T", N}, {"6", "ttt", "T", ""}}},
      {"null bits",
       [](TPageWriter& w) {
         TRecordSpec r = Sample(5, "nnn", "", "");
         r.NullBits = {2, 3};
         w.Add(Rec(r));
       },
       defs, {{"5", N, N, ""}}},
      // The record holds N = 4 columns: a column whose null bit is 5 or more
      // was added after the row was written, even where the bitmap's byte
      // has room for its bit.
      {"a null bit beyond N is NULL, within the bitmap's byte or not",
       [](TPageWriter& w) { w.Add(Rec(Sample(6, "bbb", "B", "b"))); },
       {Column("id", 56, 4, 4, 4), Column("late", 56, 4, 4, 5), Column("later", 167, 40, -3, 9)},
       {{"6", N, N}}},
      {"a fixed column past F is NULL",
       [](TPageWriter& w) {
         TRecordSpec r;
         r.Fixed = Le32(7);  // F = 8: the char(3) at 8 is not in the record
         r.ColumnCount = 4;
         r.Var = {Bytes("Short"), Bytes("n")};
         w.Add(Rec(r));
       },
       defs, {{"7", N, "Short", "n"}}},
      // The server leaves trailing zero-length and NULL values out of the
      // offset array; the null bit tells them apart.
      {"a variable column beyond V is '' when its null bit is clear, NULL when set",
       [](TPageWriter& w) {
         TRecordSpec r = Sample(8, "vvv", "One", "");
         r.Var.pop_back();
         w.Add(Rec(r));
         TRecordSpec n = r;
         n.NullBits = {4};
         w.Add(Rec(n));
         TRecordSpec both = Sample(8, "vvv", "", "");
         both.Var = {};
         both.NullBits = {3};
         w.Add(Rec(both));
       },
       defs, {{"8", "vvv", "One", ""}, {"8", "vvv", "One", N}, {"8", "vvv", N, ""}}},
      {"bit 5 clear: no variable part, every variable column '' or NULL by its null bit",
       [](TPageWriter& w) {
         TRecordSpec r = Sample(9, "fix", "ignored", "ignored");
         r.VarPart = false;
         w.Add(Rec(r));
         r.NullBits = {3, 4};
         w.Add(Rec(r));
         r.NullBits = {4};
         w.Add(Rec(r));
       },
       defs, {{"9", "fix", "", ""}, {"9", "fix", N, N}, {"9", "fix", "", N}}},
      {"zero-length variable columns are empty",
       [](TPageWriter& w) { w.Add(Rec(Sample(10, "zzz", "", ""))); }, defs, {{"10", "zzz", "", ""}}},
      {"N = 0: every column is NULL",
       [](TPageWriter& w) {
         TRecordSpec r = Sample(11, "ooo", "O", "o");
         r.ColumnCount = 0;
         w.Add(Rec(r));
       },
       defs, {{N, N, N, N}}},
      {"off-row value shows lobdata",
       [](TPageWriter& w) {
         TRecordSpec r = Sample(12, "lob", "in row", std::string(16, '\x01'));
         r.OffRow = {false, true};
         w.Add(Rec(r));
       },
       defs, {{"12", "lob", "in row", "lobdata"}}},
      {"other type codes stay empty, NULL still wins",
       [](TPageWriter& w) {
         TRecordSpec r = Sample(13, "xyz", "V", "w");
         r.NullBits = {2};
         w.Add(Rec(r));
       },
       {Column("variant", 98, 4, 4, 1), Column("xml", 241, 0, -1, 2), Column("name", 167, 40, -1, 3)},
       {{"", N, "V"}}},
      {"definitions without a place in the record are NULL",
       [](TPageWriter& w) { w.Add(Rec(Sample(14, "ppp", "P", "p"))); },
       {Column("no null bit", 56, 4, 4, 0), Column("variable 0", 167, 40, 0, 1),
        Column("negative offset", 56, 4, -4, 1), Column("plain variable number", 167, 40, 2, 1)},
       {{N, N, N, "p"}}},
      {"a value that cannot be converted drops its record only",
       [](TPageWriter& w) {
         TRecordSpec bad;
         bad.Fixed = {0xFF, 0xFF, 0xFF};  // date: 16,777,215 days after 0001-01-01
         bad.ColumnCount = 1;
         bad.VarPart = false;
         TRecordSpec good;
         good.Fixed = {0x71, 0x2F, 0x0B};
         good.ColumnCount = 1;
         good.VarPart = false;
         w.Add(Rec(bad));
         w.Add(Rec(good));
       },
       {Column("d", 40, 3, 4, 1)}, {{"2008-01-01"}}},
      {"no columns: one empty row per record",
       [](TPageWriter& w) { w.Add(Rec(Sample(15, "eee", "E", "e"))); }, {}, {{}}},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Rows rows;
    EXPECT_EQ(DecodeOne(c.Build, c.Defs, rows), 0);
    EXPECT_EQ(rows, c.Expected);
  }
}

// The cells carry what the texts only show: a NULL cell has no value, a
// text holding "<NULL>" or "lobdata" is a value like any other, an off-row
// value not read is Unreadable. The cells of one row are reused for the
// next, every part of them set again.
TEST_F(RecordsTest, TypedCells) {
  std::vector<TRow> rows;
  std::vector<const TCell*> firstCells;
  TPageWriter w(77, 0);
  TRecordSpec nulls = Sample(1, "nul", "<NULL>", "lobdata");
  nulls.NullBits = {2, 4};
  w.Add(Rec(nulls));
  TRecordSpec lob = Sample(2, "lob", "in row", std::string(16, '\x01'));
  lob.OffRow = {false, true};
  w.Add(Rec(lob));
  w.Add(Rec(Sample(3, "all", "", "x")));
  TOpenPages pages({w.Record()});
  ASSERT_EQ(DecodeDataPage(pages.Source, pages.Index, 0, SampleColumns(), {},
                           [&](const TRow& r) {
                             rows.push_back(r);
                             firstCells.push_back(r.data());
                           }),
            0);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(firstCells[0], firstCells[2]) << "one row's cells, reused";
  const auto expectCell = [](const TCell& cell, bool null, TCellState state, const std::string& value) {
    EXPECT_EQ(cell.Null, null);
    EXPECT_EQ(cell.State, state);
    EXPECT_EQ(cell.Value, value);
  };
  expectCell(rows[0][0], false, TCellState::Whole, "1");
  expectCell(rows[0][1], true, TCellState::Whole, "");
  expectCell(rows[0][2], false, TCellState::Whole, "<NULL>");
  expectCell(rows[0][3], true, TCellState::Whole, "");
  expectCell(rows[1][2], false, TCellState::Whole, "in row");
  expectCell(rows[1][3], false, TCellState::Unreadable, "");
  expectCell(rows[2][1], false, TCellState::Whole, "all");
  expectCell(rows[2][2], false, TCellState::Whole, "");
  expectCell(rows[2][3], false, TCellState::Whole, "x");
  EXPECT_EQ(test::ShownRow(rows[0]), (std::vector<std::string>{"1", "<NULL>", "<NULL>", "<NULL>"}));
  EXPECT_EQ(test::ShownRow(rows[1]), (std::vector<std::string>{"2", "lob", "in row", "lobdata"}));
}

// Records that point outside the page give no row; the walk goes on.
TEST_F(RecordsTest, DamagedRecords) {
  const auto defs = SampleColumns();
  auto patched = [](const std::function<void(std::vector<std::uint8_t>&)>& patch) {
    return [patch](TPageWriter& w) {
      auto r = Rec(Sample(1, "bad", "Bad", "b"));
      patch(r);
      w.Add(r);
      w.Add(Rec(Sample(2, "ok!", "Good", "g")));
    };
  };
  struct Row {
    const char* Name;
    std::function<void(TPageWriter&)> Build;
  };
  const Row rows[] = {
      {"F past the page", patched([](std::vector<std::uint8_t>& r) { PutU16(r, 2, 0xFFF0); })},
      {"N read at the last page byte",
       patched([](std::vector<std::uint8_t>& r) { PutU16(r, 2, static_cast<std::uint16_t>(8191 - 96)); })},
      {"null bitmap past the page",
       patched([](std::vector<std::uint8_t>& r) { PutU16(r, 11, 0xFFFF); })},
      {"end offset past the page",
       patched([](std::vector<std::uint8_t>& r) { PutU16(r, 14 + 2, 0x7FFF); })},
      {"more than 255 variable columns", patched([](std::vector<std::uint8_t>& r) { PutU16(r, 14, 256); })},
      {"V entries past the page", patched([](std::vector<std::uint8_t>& r) { PutU16(r, 14, 0xFFFF); })},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    Rows got;
    EXPECT_EQ(DecodeOne(r.Build, defs, got), 0);
    EXPECT_EQ(got, (Rows{{"2", "ok!", "Good", "g"}}));
  }
  // A record at the very end of the page: its F lies in the last two bytes
  // and N beyond them.
  Rows got;
  EXPECT_EQ(DecodeOne(
                [](TPageWriter& w) {
                  w.Add(Rec(Sample(2, "ok!", "Good", "g")));
                  w.Bytes()[8188] = 0x10;
                  PutU16(w.Bytes(), 8190, 8188);  // slot 0 at 8188, its F in 8190-8191
                },
                defs, got),
            0);
  EXPECT_TRUE(got.empty());
}

// What a page lost comes back as a typed list: the undecodable record by
// its slot, a damaged slot array with the slots it leaves, and nothing for
// a forwarding stub or a ghost record.
TEST_F(RecordsTest, DamageOfAPageAsATypedList) {
  const auto defs = SampleColumns();
  TPageWriter w(77, 0);
  auto bad = Rec(Sample(1, "bad", "Bad", "b"));
  PutU16(bad, 2, 0xFFF0);
  w.Add(Rec(Sample(1, "ok!", "Good", "g")));
  w.Add(bad);
  auto stub = Rec(Sample(3, "stb", "Stub", "s"));
  stub[0] = 0x04;  // forwarding stub
  w.Add(stub);
  auto ghost = Rec(Sample(4, "gho", "Ghost", "g"));
  ghost[0] = static_cast<std::uint8_t>((ghost[0] & 0xF1) | 0x0C);  // ghost data record
  w.Add(ghost);
  w.Slot(50);  // a damaged slot: it and the one after are not decoded
  w.Add(Rec(Sample(5, "lat", "Late", "l")));
  TOpenPages pages({w.Record()});
  Rows got;
  TPageDecodeResult result;
  ASSERT_EQ(DecodeDataPage(pages.Source, pages.Index, 0, defs, {},
                           [&](const TRow& r) { got.push_back(test::ShownRow(r)); }, false, &result),
            0);
  EXPECT_EQ(got, (Rows{{"1", "ok!", "Good", "g"}}));
  EXPECT_EQ(result.Rows, 1);
  ASSERT_EQ(result.Damage.size(), 2u);
  EXPECT_EQ(result.Damage[0].Kind, TDamageKind::RecordUndecodable);
  EXPECT_EQ(result.Damage[0].Slot, 1);
  EXPECT_EQ(result.Damage[0].RowsLost, 1);
  EXPECT_EQ(result.Damage[1].Kind, TDamageKind::SlotArrayDamaged);
  EXPECT_EQ(result.Damage[1].Slot, 4);
  EXPECT_EQ(result.Damage[1].RowsLost, 2);
  EXPECT_EQ(result.Damage[1].PageNo, 0);
}

// A slot count the page cannot hold beside its records (m_freeData set):
// stale slot entries past the real count would name records again; no
// slot is read, and the count is named as damage.
TEST_F(RecordsTest, ImpossibleSlotCountReadsNoSlotAndIsSaid) {
  TPageWriter w(77, 0);
  const std::uint16_t a = w.Add(Rec(Sample(1, "aaa", "A", "a")));
  const std::uint16_t b = w.Add(Rec(Sample(2, "bbb", "B", "b")));
  // Old entries beyond the two slots, as a page keeps after deletes.
  w.Slot(a);
  w.Slot(b);
  w.SetSlotCount(2);
  std::vector<std::uint8_t> page = w.Record(8192);
  const std::uint16_t freeData = static_cast<std::uint16_t>(b + Rec(Sample(2, "bbb", "B", "b")).size());
  page[30] = static_cast<std::uint8_t>(freeData);
  page[31] = static_cast<std::uint8_t>(freeData >> 8);
  page[22] = 0xFF;
  page[23] = 0xFF;
  Rows got;
  const TPageDecodeResult result =
      DecodeRecords(page, 65535, SampleColumns(), [&](const TRow& r) { got.push_back(test::ShownRow(r)); });
  EXPECT_EQ(got, Rows{});
  ASSERT_EQ(result.Damage.size(), 1u);
  EXPECT_EQ(result.Damage[0].Kind, TDamageKind::SlotCountImpossible);
  EXPECT_EQ(result.Damage[0].RowsLost, kRowsUnknown);
}

// A slot naming an offset inside the slot array gives no row (not a row of
// NULLs) and is named; the slots after it are read.
TEST_F(RecordsTest, SlotInsideTheSlotArrayIsSkippedAndSaid) {
  TPageWriter w(77, 0);
  w.Add(Rec(Sample(1, "aaa", "A", "a")));
  w.Slot(8188);
  w.Add(Rec(Sample(3, "ccc", "C", "c")));
  std::vector<std::uint8_t> page = w.Record(8192);
  Rows got;
  const TPageDecodeResult result =
      DecodeRecords(page, 3, SampleColumns(), [&](const TRow& r) { got.push_back(test::ShownRow(r)); });
  EXPECT_EQ(got, (Rows{{"1", "aaa", "A", "a"}, {"3", "ccc", "C", "c"}}));
  ASSERT_EQ(result.Damage.size(), 1u);
  EXPECT_EQ(result.Damage[0].Kind, TDamageKind::SlotOutsideRecords);
  EXPECT_EQ(result.Damage[0].Slot, 1);
  EXPECT_EQ(result.Damage[0].RowsLost, 1);
}

// A slot count larger than the page holds reads no slot: the entries past
// the real count would be stale ones.
TEST_F(RecordsTest, HugeSlotCount) {
  Rows got;
  EXPECT_EQ(DecodeOne(
                [](TPageWriter& w) {
                  w.Add(Rec(Sample(1, "aaa", "A", "a")));
                  w.SetSlotCount(65535);
                },
                SampleColumns(), got),
            0);
  EXPECT_EQ(got, Rows{});
}

// A value that crosses a sector end is read with its torn bits restored;
// the trailing sector number of an 8196-byte record is not part of the page.
TEST_F(RecordsTest, TornBitsAreRestoredBeforeDecoding) {
  for (int recordSize : {8192, 8196}) {
    SCOPED_TRACE(recordSize);
    Rows got;
    ASSERT_EQ(DecodeOne(
                  [](TPageWriter& w) {
                    std::string name(1100, 'a');
                    w.Add(Rec(Sample(1, "tor", name, "n")));
                    auto& p = w.Bytes();
                    // Torn-page bits, pattern 2: byte 1023 ('a' = 0x61, low bits 01) is
                    // stored with the pattern and its own bits saved in m_tornBits.
                    p[5] = 0x01;
                    std::uint32_t torn = 2;
                    for (int k = 1; k < 16; ++k) {
                      std::uint8_t& end = p[512 * k + 511];
                      torn |= static_cast<std::uint32_t>(end & 3) << (2 * k);
                      end = static_cast<std::uint8_t>((end & 0xFC) | 2);
                    }
                    PutU32(p, 60, torn);
                  },
                  SampleColumns(), got, recordSize),
              0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][2], std::string(1100, 'a'));
  }
}

// A page whose record cannot be read whole, or that lies outside the index,
// gives 1 and no rows, and its slot count is not reported.
TEST_F(RecordsTest, ShortReadAndPagesOutsideTheIndex) {
  TPageWriter w(1234, 0);
  w.Add(Rec(Sample(1, "aaa", "A", "a")));
  w.Slot(0);
  w.Add(Rec(Sample(2, "bbb", "B", "b")));
  auto page = w.Record();
  TOpenPages pages({page, std::vector<std::uint8_t>(page.begin(), page.begin() + 8000)});
  ASSERT_EQ(pages.Index.Entries.size(), 2u);
  pages.Index.Entries[1] = pages.Index.Entries[0];  // an entry of a record that is no longer whole
  const auto defs = SampleColumns();
  int rows = 0;
  std::vector<std::int32_t> decoded;
  const auto count = [&](const TRow&) { ++rows; };
  const auto slots = [&](std::int32_t n) { decoded.push_back(n); };
  EXPECT_EQ(DecodeDataPage(pages.Source, pages.Index, 0, defs, slots, count), 0);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(DecodeDataPage(pages.Source, pages.Index, 1, defs, slots, count), 1);
  EXPECT_EQ(DecodeDataPage(pages.Source, pages.Index, 2, defs, slots, count), 1);  // not in the index
  EXPECT_EQ(DecodeDataPage(pages.Source, pages.Index, -1, defs, slots, count), 1);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(decoded, std::vector<std::int32_t>{3}) << "the slot count of page 0 only";
}

// Rows of catalog keys are catalog rows: while a catalog is read they go to
// the loader, which stores each of them.
TEST_F(RecordsTest, Routing) {
  struct Row {
    const char* Version;
    bool Loading;
    std::int32_t Key;
    bool ToCatalog;
  };
  const Row rows[] = {
      {"SQL2000", true, 1, true},   {"SQL2000", true, 3, true},   {"SQL2000", true, 2, false},
      {"SQL2000", true, 41, false}, {"SQL2000", false, 1, false}, {"SQL2000", false, 3, false},
      {"SQL2005", true, 41, true},  {"SQL2005", true, 13, true},  {"SQL2005", true, 5, true},
      {"SQL2005", true, 34, true},  {"SQL2005", true, 7, true},   {"SQL2005", true, 3, false},
      {"SQL2005", true, 1, false},  {"SQL2008", true, 3, true},   {"SQL2008", true, 13, false},
      {"SQL2008", true, 41, true},  {"SQL2008", true, 34, true},  {"SQL2008", false, 41, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.Version) + (r.Loading ? " loading " : " browsing ") + std::to_string(r.Key));
    const TSqlVersion version = test::VersionNamed(r.Version);
    EXPECT_EQ(IsCatalogKey(version, r.Key), r.ToCatalog || (!r.Loading && IsCatalogKey(version, r.Key)));
    TCatalog c;
    c.Version = version;
    TPageWriter w(r.Key, 0);
    w.Add(Rec(Sample(1, "aaa", "name", "x")));
    TOpenPages pages({w.Record()});
    const auto defs = SampleColumns();
    int gridRows = 0;
    const bool toCatalog = r.Loading && IsCatalogKey(version, r.Key);
    ASSERT_EQ(DecodeDataPage(pages.Source, pages.Index, 0, defs, {},
                             [&](const TRow& row) {
                               if (toCatalog) LoadCatalogRow(c, r.Key, defs, row);
                               else ++gridRows;
                             }),
              0);
    const std::int64_t stored = static_cast<std::int64_t>(c.TableList.size()) + c.AllColumnCount +
                                c.ColParCount + c.HobtColumnCount + c.RowsetCount + c.AllocUnitCount +
                                c.SchObjCount + c.RsColCount + c.RowsetCount2008 + c.AllocUnitCount2008;
    EXPECT_EQ(gridRows, r.ToCatalog ? 0 : 1);
    EXPECT_EQ(stored, r.ToCatalog ? 1 : 0);
  }
}

// An empty row sink is allowed (the rows are dropped).
TEST_F(RecordsTest, NoGridSink) {
  TPageWriter w(5, 0);
  w.Add(Rec(Sample(1, "aaa", "A", "a")));
  TOpenPages pages({w.Record()});
  EXPECT_EQ(DecodeDataPage(pages.Source, pages.Index, 0, SampleColumns(), {}, {}), 0);
}

}  // namespace
}  // namespace kestrav

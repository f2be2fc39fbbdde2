/*
 * Checks that values stored outside their row are put together again from in-memory text pages,
 * and that damage is reported with a reason instead of partial data. A page writer lays out the
 * records of a value and returns the bytes the row would hold; the pages go into a map that stands
 * in for the database file, and the reader follows the stored bytes through it. Pages are copied
 * into the map, so a value has to be written before its pages are added, and damage is done to the
 * copies. Later tests cover turning the bytes into text, cutting that text for the grid, and
 * decoding whole records that point at such values.
 */
#include "format/LargeValues.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "format/Records.h"
#include "format/TypeCodes.h"
#include "support/Cells.h"
#include "support/SyntheticLob.h"

namespace kestrav {
namespace {

using test::LobBytes;
using test::LobLink;
using test::LobPageWriter;
using test::LobRowId;
using Shape = LobPageWriter::Shape;

// Text pages held in memory by file and page number.
class MemoryLobPages : public TLobPages {
 public:
  // Files each page under the number in its own header: the page number from bytes 32 to 34 and
  // the file from 36 and 37, low byte first. Only three bytes of the page number are read, so test
  // pages must stay below 16777216. A page with a number already held replaces the earlier copy.
  void Add(const std::vector<LobBytes>& pages) {
    for (const LobBytes& p : pages) pages_[Key(p[36] | (p[37] << 8), p[32] | (p[33] << 8) | (p[34] << 16))] = p;
  }
  void Remove(std::int32_t page) { pages_.erase(Key(1, page)); }
  // Gives the held copy itself, so that a test can damage single bytes in place. The page must
  // have been added, since at throws for an unknown key.
  LobBytes& Page(std::int32_t page) { return pages_.at(Key(1, page)); }
  // A page that is not held gives false and leaves out and suspect untouched. The caller may pass
  // null for suspect.
  bool ReadLobPage(std::uint16_t file, std::int32_t page, std::vector<std::uint8_t>& out, bool* suspect) override {
    ++Reads;
    const auto it = pages_.find(Key(file, page));
    if (it == pages_.end()) return false;
    out = it->second;
    if (suspect) *suspect = false;
    return true;
  }
  int Reads = 0;

 private:
  static std::uint64_t Key(std::uint16_t file, std::int32_t page) {
    // The file goes in the upper 32 bits and the page in the lower, so page 100 of file 1 is
    // 0x100000064. The cast to unsigned keeps a negative page number from spreading its sign into
    // the file part.
    return (std::uint64_t{file} << 32) | static_cast<std::uint32_t>(page);
  }
  std::map<std::uint64_t, LobBytes> pages_;
};

// Test data in which a lost or misplaced piece shows up. With i * 7 alone the bytes would repeat
// every 256; adding i / 251 shifts them, so b[0] is 0 but b[256] is 1.
LobBytes Pattern(std::size_t n) {
  LobBytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  return b;
}

struct ShapeCase {
  const char* Name;
  std::int32_t Type;
  std::size_t Bytes;
  Shape Form;
  // The most value bytes put in one data record: 7000 bytes in pieces of 500 need fourteen
  // records.
  int PieceBytes;
};

TEST(LargeValuesTest, EveryFormOfTheTreeGivesTheWholeValue) {
  const ShapeCase cases[] = {
      {"text of 0 bytes in a small root", TypeCode::Text, 0, Shape::SmallRoot, 8040},
      {"text in a small root", TypeCode::Text, 60, Shape::Auto, 8040},
      {"image in one data record", TypeCode::Image, 5000, Shape::LargeRoot, 8040},
      {"image across three pages", TypeCode::Image, 20000, Shape::LargeRoot, 8040},
      {"ntext across many pages under internal records", TypeCode::NText, 60000, Shape::LargeRoot, 8040},
      {"ntext in many small pieces", TypeCode::NText, 7000, Shape::LargeRoot, 500},
      {"varbinary(max) off the row, one piece", TypeCode::VarBinary, 3000, Shape::InRowRoot, 8040},
      {"varchar(max) off the row, two pieces", TypeCode::VarChar, 9000, Shape::InRowRoot, 8040},
      {"nvarchar(max) off the row under internal records", TypeCode::NVarChar, 50000, Shape::InRowRoot, 8040},
      {"varchar(8000) pushed off the row", TypeCode::VarChar, 7000, Shape::RowOverflow, 8040},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    LobPageWriter writer(100, 1, 77, 256);
    const LobBytes value = Pattern(c.Bytes);
    // The flag is true for text, ntext and image, whose rows hold a text pointer; the other types
    // keep a root or an overflow pointer in the row.
    const LobBytes stored = writer.AddValue(value, c.Type == TypeCode::Text || c.Type == TypeCode::NText ||
                                                       c.Type == TypeCode::Image, c.Form, c.PieceBytes);
    MemoryLobPages pages;
    pages.Add(writer.Pages());
    TLargeValue out;
    ASSERT_TRUE(ReadLargeValue(c.Type, stored, pages, out)) << out.Problem;
    EXPECT_EQ(out.Bytes, value);
  }
}

TEST(LargeValuesTest, SqlServer2000LargeRootAndItsData) {
  // As pub_info.pr_info of the SQL Server 2000 pubs: a root of type 4 with
  // three links to data records of 8080 bytes.
  LobPageWriter writer(40, 1, 357576312, 255);
  const LobBytes value = Pattern(18518);
  std::vector<LobLink> links;
  // Cuts the value into 8080, 8080 and 2358 bytes. Each link holds the offset at which its piece
  // ends, not its length: 8080, 16160 and 18518.
  for (std::size_t at = 0; at < value.size(); at += 8080) {
    const std::size_t n = std::min<std::size_t>(8080, value.size() - at);
    links.push_back({static_cast<std::int64_t>(at + n),
                     writer.Add(test::LobDataRecord(0x700000, LobBytes(value.begin() + static_cast<long>(at),
                                                                       value.begin() + static_cast<long>(at + n))))});
  }
  // Built from the leaves up, because a root needs the row ids of its data records and the pointer
  // needs that of the root. All of them carry the same blob id, 0x700000, which the reader
  // compares.
  const LobBytes stored = test::TextPointer(0x700000, writer.Add(test::LobLargeRoot(0x700000, 0, links, true)));
  MemoryLobPages pages;
  pages.Add(writer.Pages());
  TLargeValue out;
  ASSERT_TRUE(ReadLargeValue(TypeCode::Text, stored, pages, out)) << out.Problem;
  EXPECT_EQ(out.Bytes, value);
}

// A value that cannot be read is reported with its reason, never invented.
TEST(LargeValuesTest, DamagedTreesEndWithTheReason) {
  // Make writes a value, adds its pages and does the damage, then returns what the row would hold.
  // Each case gets a fresh writer and page map, so damage cannot carry over.
  struct Case {
    const char* Name;
    std::function<LobBytes(LobPageWriter&, MemoryLobPages&)> Make;  // stored bytes; pages added after
    std::string Reason;                                              // a part of the problem
  };
  const auto text = [](LobPageWriter& w) { return w.AddValue(Pattern(20000), true, Shape::LargeRoot); };
  const Case cases[] = {
      {"a data page missing",
       [&](LobPageWriter& w, MemoryLobPages& p) {
         const LobBytes s = text(w);
         p.Add(w.Pages());
         // Takes away a page further down the tree, while page 100, the writer's first, stays
         // readable.
         p.Remove(101);
         return s;
       },
       "page (1:101) not found"},
      {"the root's slot taken by another value",
       [&](LobPageWriter& w, MemoryLobPages& p) {
         LobBytes s = text(w);
         p.Add(w.Pages());
         // Changes the blob id in the pointer only, so it no longer matches the record it leads
         // to.
         s[0] ^= 1;
         return s;
       },
       "blob id differs"},
      {"a page of another type where a text page belongs",
       [&](LobPageWriter& w, MemoryLobPages& p) {
         const LobBytes s = text(w);
         p.Add(w.Pages());
         // Byte 1 of the page header is the page type, and 1 is a data page.
         p.Page(100)[1] = 1;
         return s;
       },
       "not a text page"},
      {"a slot past the slot array",
       [&](LobPageWriter& w, MemoryLobPages& p) {
         // Points at slot 9 of page 100. The small value written next makes that page exist, so
         // the lookup fails at the slot and not at the page.
         const LobBytes s = test::TextPointer(5, {100, 1, 9});
         w.AddValue(Pattern(10), true);
         p.Add(w.Pages());
         return s;
       },
       "no slot 9"},
      {"a record longer than its page",
       [&](LobPageWriter& w, MemoryLobPages& p) {
         const LobBytes s = w.AddValue(Pattern(10), true);
         p.Add(w.Pages());
         // The first record starts at 96, right after the page header, with its length in bytes 2
         // and 3, low byte first. The two writes make it 0x7FFF, or 32767, on a page of 8192
         // bytes.
         p.Page(100)[96 + 2] = 0xFF;
         p.Page(100)[96 + 3] = 0x7F;
         return s;
       },
       "does not fit its page"},
      {"a cycle through an internal record",
       [&](LobPageWriter& w, MemoryLobPages& p) {
         // The first record written lands in slot 0 of page 100, so its address is known
         // beforehand and the record can link to itself.
         const LobRowId self{100, 1, 0};
         w.Add(test::LobInternal(9, 1, {{100, self}}));
         p.Add(w.Pages());
         return test::InRowRoot(2, {{100, self}});
       },
       "cycle"},
      {"a tree deeper than the limit",
       [&](LobPageWriter& w, MemoryLobPages& p) {
         // The last of the 40 records links to slot 40, which is not written, so the depth limit
         // has to stop the reader before it gets there.
         for (int k = 0; k < 40; ++k)  // record k points at record k + 1, one level lower
           w.Add(test::LobInternal(9, 60 - k, {{100, {100, 1, static_cast<std::uint16_t>(k + 1)}}}));
         p.Add(w.Pages());
         return test::InRowRoot(61, {{100, {100, 1, 0}}});
       },
       "deeper than"},
      {"less data than the root says",
       [&](LobPageWriter& w, MemoryLobPages& p) {
         LobBytes s = w.AddValue(Pattern(300), false, Shape::InRowRoot);
         p.Add(w.Pages());
         // The low byte of the first link's end offset: 300 is 0x012C, and this makes it 0x012D.
         s[12] = 0x2D;  // end offset 301
         return s;
       },
       "where its root says 301"},
      {"a row-overflow pointer to a record of other length",
       [&](LobPageWriter& w, MemoryLobPages& p) {
         LobBytes s = w.AddValue(Pattern(300), false, Shape::RowOverflow);
         p.Add(w.Pages());
         // Turns the stored length from 300 (0x012C) into 288 (0x0120), so here the record holds
         // more than the pointer says.
         s[12] = 0x20;
         return s;
       },
       "where its root says 288"},
      {"a pointer to file 0",
       [&](LobPageWriter&, MemoryLobPages&) { return test::TextPointer(0x07D10000, {0, 0, 0}); },
       "names no file"},
      {"an off-row value of unknown form",
       [&](LobPageWriter&, MemoryLobPages&) { return LobBytes{7, 0, 0, 0, 0}; },
       "unknown form"},
      {"an in-row root cut short",
       [&](LobPageWriter&, MemoryLobPages&) { return LobBytes{4, 0, 0, 0, 1, 0, 0, 0, 9, 9, 9, 9, 1, 2}; },
       "in-row root of 14 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    LobPageWriter writer(100, 1, 77, 256);
    MemoryLobPages pages;
    const LobBytes stored = c.Make(writer, pages);
    TLargeValue out;
    // A stored value of 16 bytes is a text pointer and is read as an image; other lengths are read
    // as varbinary(max).
    EXPECT_FALSE(ReadLargeValue(stored.size() == 16 ? TypeCode::Image : TypeCode::VarBinary, stored, pages, out));
    // Pieces read before the fault must not be left in the result.
    EXPECT_TRUE(out.Bytes.empty());
    EXPECT_NE(out.Problem.find(c.Reason), std::string::npos) << out.Problem;
  }
}

TEST(LargeValuesTest, TextOfEachType) {
  TColumnDef def;
  const LobBytes latin = {'c', 'a', 'f', 0xE9};
  def.TypeCode = TypeCode::Text;
  def.CollationId = 53256;  // Latin1_General: code page 1252
  EXPECT_EQ(LargeValueText(def, latin), "caf\xC3\xA9");
  def.TypeCode = TypeCode::VarChar;
  // Text of a character type ends at the first zero character. For nvarchar below that means a
  // whole two-byte zero, as the high byte of 'a' is zero too.
  EXPECT_EQ(LargeValueText(def, LobBytes{'a', 'b', 0, 'c'}), "ab");
  def.TypeCode = TypeCode::NText;
  EXPECT_EQ(LargeValueText(def, test::Utf16Bytes("日本 text")), "日本 text");
  def.TypeCode = TypeCode::NVarChar;
  EXPECT_EQ(LargeValueText(def, LobBytes{'a', 0, 0, 0, 'b', 0}), "a");
  EXPECT_EQ(LargeValueText(def, LobBytes{'a', 0, 'b'}), "a");  // an odd last byte is ignored
  def.TypeCode = TypeCode::Image;
  // Binary types are shown as 0x and two upper-case hex digits a byte, zero bytes included, so an
  // empty value is just 0x.
  EXPECT_EQ(LargeValueText(def, LobBytes{0x15, 0x1C, 0xAF}), "0x151CAF");
  EXPECT_EQ(LargeValueText(def, LobBytes{}), "0x");
  def.TypeCode = TypeCode::VarBinary;
  EXPECT_EQ(LargeValueText(def, LobBytes{0x00, 0xFF}), "0x00FF");
}

TEST(LargeValuesTest, GridCellsAreCutAtTheLimitWithAnEllipsis) {
  EXPECT_EQ(GridCellText("short", 10), "short");
  EXPECT_EQ(GridCellText("0123456789", 10), "0123456789");
  EXPECT_EQ(GridCellText("0123456789A", 10), "0123456789…");
  EXPECT_EQ(GridCellText("日本語のテキスト", 3), "日本語…");  // characters, not bytes
  // Without a limit given, kGridCellChars applies. Adding sizes works because x is one byte; the
  // ellipsis takes more than one and comes on top of the limit.
  EXPECT_EQ(GridCellText(std::string(5000, 'x')).size(), kGridCellChars + std::string("…").size());
}

// Records with values off the row, decoded with and without the text pages.
TEST(LargeValuesTest, RecordsReadTheirValuesOffTheRowAndReportWhatIsMissing) {
  LobPageWriter writer(100, 1, 77, 256);
  const LobBytes body = Pattern(12000);
  const LobBytes pointer = writer.AddValue(body, true);
  const LobBytes root = writer.AddValue(test::AsciiBytes("a long varchar(max) value"), false, Shape::InRowRoot);
  MemoryLobPages pages;
  pages.Add(writer.Pages());

  TColumnDef id, photo, note;
  id.Name = "id", id.TypeCode = TypeCode::Int, id.Length = 4, id.Offset = 4, id.NullBit = 1;
  // In the row an image is its 16-byte pointer. Offsets -1 and -2 make photo and note the first
  // and second variable-length columns, matching the order in which their bytes are appended
  // below.
  photo.Name = "photo", photo.TypeCode = TypeCode::Image, photo.Length = 16, photo.Offset = -1, photo.NullBit = 2;
  note.Name = "note", note.TypeCode = TypeCode::VarChar, note.Length = -1, note.Offset = -2, note.NullBit = 3;
  note.CollationId = 53256;
  const std::vector<TColumnDef> defs = {id, photo, note};

  // One record: id 7, both variable-length columns off the row.
  LobBytes rec = {0x30, 0, 8, 0, 7, 0, 0, 0, 3, 0, 0, 2, 0};
  // Remembers where the two end offsets belong, as they are known only once each value has been
  // appended.
  const std::size_t ends = rec.size();
  rec.resize(rec.size() + 4);
  rec.insert(rec.end(), pointer.begin(), pointer.end());
  // An end offset counts from the start of the record, low byte first; the top bit marks a value
  // kept off the row. After 13 + 4 + 16 bytes the first is 33, stored as 0x21 0x80.
  rec[ends] = static_cast<std::uint8_t>(rec.size()), rec[ends + 1] = static_cast<std::uint8_t>(0x80 | (rec.size() >> 8));
  rec.insert(rec.end(), root.begin(), root.end());
  rec[ends + 2] = static_cast<std::uint8_t>(rec.size()), rec[ends + 3] = static_cast<std::uint8_t>(0x80 | (rec.size() >> 8));
  LobBytes page(8192, 0);
  // Sets the page type to data, the slot count to 1 and the page number to 20, which the damage
  // report must name later.
  page[1] = 1, page[22] = 1, page[32] = 20;
  std::copy(rec.begin(), rec.end(), page.begin() + 96);
  // The slot array grows from the end of the page, so its last two bytes hold the offset of slot
  // 0.
  page[8190] = 96;

  std::vector<std::vector<std::string>> rows;
  std::vector<TCellState> states;  // of the image's cell
  const auto sink = [&](const TRow& r) {
    rows.push_back(test::ShownRow(r));
    states.push_back(r[1].State);
  };
  TPageDecodeResult result = DecodeRecords(page, 1, defs, sink, &pages);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "7");
  // The whole image is expected as hex text, not cut to the grid limit.
  EXPECT_EQ(rows[0][1], LargeValueText(photo, body));
  EXPECT_EQ(rows[0][2], "a long varchar(max) value");
  EXPECT_TRUE(result.Damage.empty());

  // Without the text pages: "lobdata", unreported, as the catalog reader sees it.
  rows.clear();
  result = DecodeRecords(page, 1, defs, sink);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"7", "lobdata", "lobdata"}));
  // States are not cleared between the runs, so the last entry belongs to the latest decode.
  EXPECT_EQ(states.back(), TCellState::Unreadable);
  EXPECT_TRUE(result.Damage.empty());

  // A page of the image missing: the row is given, the image shows
  // "lobdata" and is reported with the record's page and slot.
  pages.Remove(100);  // the image's first piece; its second and the varchar are on page 101
  rows.clear();
  result = DecodeRecords(page, 1, defs, sink, &pages);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"7", "lobdata", "a long varchar(max) value"}));
  EXPECT_EQ(states.back(), TCellState::Unreadable);
  ASSERT_EQ(result.Damage.size(), 1u);
  EXPECT_EQ(result.Damage[0].Kind, TDamageKind::LargeValueUnreadable);
  EXPECT_EQ(result.Damage[0].PageNo, 20);
  EXPECT_EQ(result.Damage[0].Slot, 0);
  // The row itself was delivered, so an unreadable value does not count as a lost row.
  EXPECT_EQ(result.Damage[0].RowsLost, 0);
  EXPECT_NE(result.Damage[0].Detail.find("column photo: page (1:100) not found"), std::string::npos)
      << result.Damage[0].Detail;
}

}  // namespace
}  // namespace kestrav

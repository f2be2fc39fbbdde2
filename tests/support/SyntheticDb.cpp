/*
 * Builds SQL Server style data files in memory from tables given as text, and edits finished files
 * by forwarding rows, copying pages and dropping tables. Values are encoded to column bytes,
 * columns get offsets, and rows become records packed into pages. The system tables hold page
 * numbers, their own included, so records are encoded once to learn how many pages are needed,
 * pages are handed out, and the catalog is encoded again with the real numbers. Allocation maps
 * and page protection come last, because they depend on the pages before them.
 */
#include "support/SyntheticDb.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <set>
#include <stdexcept>

#include "format/Collations.h"
#include "platform/Text.h"

namespace kestrav::test {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Cell = std::optional<Bytes>;  // stored bytes of one column, nullopt for NULL
using CellRow = std::vector<Cell>;  // one cell per stored column

constexpr int kPageSize = 8192;
constexpr int kHeaderSize = 96;
constexpr int kMaxRecord = 8060;
// The PFS record has one byte per page, so page 1 covers pages 0 to 8087 and page 8088 is the next
// PFS page, covering itself and those after it.
constexpr int kPagesPerPfs = 8088;
// A bitmap record of 7992 bytes starts with 4 bytes of record header, which leaves 7988 bytes of 8
// bits. With one bit per extent of 8 pages that makes 63904 extents or 511232 pages, the limit
// EnsureExtent and Allocate enforce.
constexpr int kGamExtents = 7988 * 8;  // extents one GAM page describes
// Part of the rowset and unit ids of user tables. Shifted right by 48 bits it gives 256, which
// becomes the index id on their pages.
constexpr std::int64_t kUserUnitBase = std::int64_t{1} << 56;  // 0x0100000000000000
constexpr int kTicksPerDay = 300 * 86400;
constexpr std::int32_t kDefaultCollation = 53284;  // Chinese_PRC_CI_AS, code page 936

enum TypeCode : int {
  kImage = 34, kText = 35, kSqlVariant = 98, kClr = 240, kXml = 241, kGuid = 36, kDate = 40, kTime = 41, kDateTime2 = 42,
  kDateTimeOffset = 43, kTinyInt = 48, kSmallInt = 52, kInt = 56, kSmallDateTime = 58,
  kReal = 59, kMoney = 60, kDateTime = 61, kFloat = 62, kNText = 99, kBit = 104,
  kDecimal = 106, kNumeric = 108, kSmallMoney = 122, kBigInt = 127, kVarBinary = 165,
  kVarChar = 167, kBinary = 173, kChar = 175, kNVarChar = 231, kNChar = 239,
};

// The text, ntext and image types belong here because their 16-byte pointer is stored among the
// variable columns. LayOut gives these types negative offsets, and EncodeRecord tells variable
// from fixed columns by that sign.
bool IsVariable(int type) {
  return type == kImage || type == kText || type == kNText || type == kVarBinary ||
         type == kVarChar || type == kNVarChar || type == kSqlVariant || type == kClr || type == kXml;
}
// Large-object types: the record holds a 16-byte pointer flagged off-row.
bool IsLob(int type) { return type == kImage || type == kText || type == kNText; }
bool IsCharacter(int type) {
  return type == kText || type == kNText || type == kVarChar || type == kChar ||
         type == kNVarChar || type == kNChar;
}

// ---------------------------------------------------------------- bytes

// n may exceed 8: the bytes beyond the 64-bit value are 0.
void PutLe(std::uint8_t* p, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = i < 8 ? static_cast<std::uint8_t>(v >> (8 * i)) : 0;
}
void AppendLe(Bytes& b, std::uint64_t v, int n) {
  // Shifting a 64-bit value by 64 or more is undefined, hence the test on i. RenderFileHeader
  // passes a 10-byte value through here.
  for (int i = 0; i < n; ++i) b.push_back(i < 8 ? static_cast<std::uint8_t>(v >> (8 * i)) : 0);
}
Bytes Le(std::uint64_t v, int n) {
  Bytes b;
  AppendLe(b, v, n);
  return b;
}

// UTF-8 text as UTF-16LE bytes; invalid sequences become U+FFFD.
Bytes Utf16(const std::string& s) {
  Bytes out;
  auto put = [&out](std::uint32_t u) { AppendLe(out, u, 2); };
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    // The top bits of the lead byte tell how many bytes follow: C3 starts with 110, so one does. A
    // stray continuation byte, or a byte from F8 up, gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    std::uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    // A sequence cut off by the end of the text fails here, before its missing bytes would be
    // read. For a single-byte character the limit is raised by one so that the test passes.
    bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < s.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; ok && k <= extra; ++k) {
      const auto cc = static_cast<std::uint8_t>(s[i + static_cast<std::size_t>(k)]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // One byte is skipped for one replacement character, so decoding resumes at the very next byte
    // and a valid character after a broken one is kept.
    if (!ok) {
      put(0xFFFD);
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(extra) + 1;
    // Code points above FFFF need a surrogate pair. For U+1F600 the rest is F600; its upper ten
    // bits are 3D and its lower ten bits 200, which gives D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

// ---------------------------------------------------------------- cells of system rows

Cell CInt(std::int64_t v, int n) { return Le(static_cast<std::uint64_t>(v), n); }
Cell CTiny(std::int64_t v) { return CInt(v, 1); }
Cell CSmall(std::int64_t v) { return CInt(v, 2); }
Cell CI32(std::int64_t v) { return CInt(v, 4); }
Cell CI64(std::int64_t v) { return CInt(v, 8); }
Cell CNVar(const std::string& s) { return Utf16(s); }
// nchar of `bytes` bytes padded with UTF-16 spaces.
Cell CNChar(const std::string& s, int bytes) {
  // Cutting at an even byte count keeps a UTF-16 unit from being halved. Longer text loses its
  // end, because EncodeRecord refuses a fixed cell that is not exactly the column's length.
  Bytes b = Utf16(s);
  b.resize(std::min<std::size_t>(b.size(), static_cast<std::size_t>(bytes)) & ~std::size_t{1});
  while (static_cast<int>(b.size()) < bytes) AppendLe(b, 0x20, 2);
  return b;
}
Cell CChar(const std::string& s, int bytes) {
  // The resize both cuts and pads, so the result has exactly the asked length: "S" in a 2-byte
  // column is stored as "S" and a space.
  Bytes b(s.begin(), s.end());
  b.resize(static_cast<std::size_t>(bytes), ' ');
  return b;
}
// Stores the page number in 4 bytes, then the file id in 2. Page 0 stands for no page here, and
// its file id is zeroed too, so a table without pages gets six zero bytes. No table can own page
// 0, as it is reserved for the file header.
Cell CPageAddr(std::int32_t page, std::uint16_t file) {
  Bytes b = Le(static_cast<std::uint32_t>(page), 4);
  AppendLe(b, page == 0 ? 0 : file, 2);
  return b;
}
// The time comes first, in ticks of 1/300 second, then the days since 1900-01-01. Days before 1900
// are negative and keep their two's complement form through the cast.
Cell CDateTime(std::int32_t days, std::uint32_t ticks) {
  Bytes b = Le(ticks, 4);
  AppendLe(b, static_cast<std::uint32_t>(days), 4);
  return b;
}
const Cell kNull = std::nullopt;

// ---------------------------------------------------------------- dates

// Days from 1970-01-01 to y-m-d (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end of the year and lets one
  // formula give the month starts. 1970-01-01 becomes year 1969: era 4, year of era 369, day of
  // year 306, day of era 135080. Then 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
// The epochs as day numbers, -25567 and -719162. Subtracting one turns a day number into days
// since 1900 or since year 1. Constants set at program start take their values in the order
// written, so kCatalogDays has to stay below kDay1900.
const std::int64_t kDay1900 = DaysFromCivil(1900, 1, 1);
const std::int64_t kDay0001 = DaysFromCivil(1, 1, 1);

// Catalog dates of every object: 2010-05-17 14:22:10.000.
const std::int32_t kCatalogDays = static_cast<std::int32_t>(DaysFromCivil(2010, 5, 17) - kDay1900);
constexpr std::uint32_t kCatalogTicks = (14 * 3600 + 22 * 60 + 10) * 300;

// ---------------------------------------------------------------- column specs and layout

struct ColSpec {
  std::string Name;
  int Type = 0;       // server type code
  int Length = 0;     // stored bytes; maximum bytes of a variable column
  int Precision = 0;
  int Scale = 0;
  bool Nullable = false;
  int UserType = 0;   // 0: same as Type (256 marks sysname)
  int FixedAt = 0;    // explicit offset of a fixed column, 0: next free byte
  bool Computed = false;  // "SQL2000" catalog column not stored in rows
  // Makes a clustered table's column rows in sysrscols and syshobtcolumns show the column as part
  // of the key. The order of the rows does not come from this flag but from the keys that
  // SystemRows passes along.
  bool Key = false;   // clustered key column of a system table
  // Filled by LayOut:
  int ColumnId = 0;
  int Offset = 0;     // fixed: byte offset in the record; variable: -n
  int NullBit = 0;    // 1-based
  // Number of the bit within the byte at Offset, for bit columns; it stays 0 for other types.
  int BitPos = 0;
  int UType() const { return UserType != 0 ? UserType : Type; }
  std::int32_t CollationId = 0;  // 0: the default, Chinese_PRC_CI_AS
  int Collation(const std::string&) const {
    if (!IsCharacter(Type)) return 0;
    return CollationId != 0 ? CollationId : kDefaultCollation;
  }
};

// Assigns offsets in column order (fixed data from byte 4, bit columns
// sharing bytes, variable columns numbered from 1). Returns the end of the
// fixed data, which is F of every record.
int LayOut(std::vector<ColSpec>& cols) {
  // Column ids count computed columns too, while null bits and offsets go to stored columns alone,
  // so the two numberings drift apart after a computed column. Fixed data starts at byte 4 because
  // the first 4 bytes of a record hold its status and the end of its fixed data.
  int next = 4, bitByte = 0, bitsInByte = 8, var = 0, nullBit = 0, colId = 0;
  for (ColSpec& c : cols) {
    c.ColumnId = ++colId;
    if (c.Computed) continue;
    c.NullBit = ++nullBit;
    if (IsVariable(c.Type)) {
      c.Offset = -(++var);
    } else if (c.Type == kBit) {
      // A bit column joins the last opened bit byte even when other columns lie between. For bit,
      // int, bit the first bit is at byte 4 bit 0, the int at bytes 5 to 8 and the second bit at
      // byte 4 bit 1. A ninth bit column opens a new byte.
      if (bitsInByte == 8) {
        bitByte = next++;
        bitsInByte = 0;
      }
      c.Offset = bitByte;
      c.BitPos = bitsInByte++;
    } else {
      c.Offset = c.FixedAt != 0 ? c.FixedAt : next;
      // An explicit offset may leave a gap. In sysobjects, id takes bytes 4 to 7 and xtype 8 and
      // 9; uid is placed at 12, and the next column follows at 14. The maximum keeps the free
      // position from moving backwards.
      next = std::max(next, c.Offset + c.Length);
    }
  }
  return next;
}

// The pointers refer into cols and are good as long as that vector is not resized or destroyed.
// Row cells are matched to this list by position, so its order must stay the column order.
std::vector<const ColSpec*> Stored(const std::vector<ColSpec>& cols) {
  std::vector<const ColSpec*> out;
  for (const ColSpec& c : cols)
    if (!c.Computed) out.push_back(&c);
  return out;
}

// One FixedVar record. Cells follow the stored columns.
Bytes EncodeRecord(const std::vector<const ColSpec*>& stored, int fixedEnd, const CellRow& cells) {
  if (cells.size() != stored.size()) throw std::logic_error("cell count differs from column count");
  Bytes rec(static_cast<std::size_t>(fixedEnd), 0);
  rec.reserve(static_cast<std::size_t>(fixedEnd) + 64);
  // This bit says that the record has a null bitmap; 0x20 is added below when there is a variable
  // part.
  rec[0] = 0x10;
  PutLe(&rec[2], static_cast<std::uint64_t>(fixedEnd), 2);
  const int n = static_cast<int>(stored.size());
  // Number of the last variable column that is not NULL. NULL columns after it get no end offset:
  // for "ab", NULL, NULL one offset is written, and the null bitmap alone tells a reader about the
  // other two.
  int lastVar = 0;
  for (int i = 0; i < n; ++i) {
    const ColSpec& c = *stored[static_cast<std::size_t>(i)];
    const Cell& v = cells[static_cast<std::size_t>(i)];
    if (c.Offset < 0) {
      if (v) lastVar = std::max(lastVar, -c.Offset);
      continue;
    }
    // A NULL fixed column keeps its space, filled with zeros, because the offsets of the columns
    // after it are the same in every row.
    if (!v) continue;
    if (c.Type == kBit) {
      if (!v->empty() && (*v)[0] != 0) rec[static_cast<std::size_t>(c.Offset)] |= static_cast<std::uint8_t>(1u << c.BitPos);
      continue;
    }
    // A cell of another size would run into the next column or leave stale space, so this is
    // treated as a mistake in the builder rather than in the caller's data.
    if (static_cast<int>(v->size()) != c.Length) throw std::logic_error("fixed cell of wrong size: " + c.Name);
    std::copy(v->begin(), v->end(), rec.begin() + c.Offset);
  }
  AppendLe(rec, static_cast<std::uint64_t>(n), 2);
  const std::size_t bitmapAt = rec.size();
  rec.resize(rec.size() + static_cast<std::size_t>((n + 7) / 8), 0);
  for (int i = 0; i < n; ++i) {
    if (cells[static_cast<std::size_t>(i)]) continue;
    // Null bits are numbered from 1 and a set bit means NULL, so null bit 9 is the lowest bit of
    // the second bitmap byte.
    const int b = stored[static_cast<std::size_t>(i)]->NullBit - 1;
    rec[bitmapAt + static_cast<std::size_t>(b / 8)] |= static_cast<std::uint8_t>(1u << (b % 8));
  }
  if (lastVar > 0) {
    rec[0] |= 0x20;
    AppendLe(rec, static_cast<std::uint64_t>(lastVar), 2);
    // End offsets count from the start of the record. An int and the varchar "ab" give fixed data
    // up to 8, the column count at 8, the bitmap at 10, the variable count at 11, one end offset
    // at 13 and the text at 15, so the stored end is 17, the record's length.
    const std::size_t endsAt = rec.size();
    rec.resize(rec.size() + 2 * static_cast<std::size_t>(lastVar), 0);
    std::vector<std::pair<const ColSpec*, const Cell*>> vars(static_cast<std::size_t>(lastVar), {nullptr, nullptr});
    for (int i = 0; i < n; ++i) {
      const ColSpec& c = *stored[static_cast<std::size_t>(i)];
      if (c.Offset < 0 && -c.Offset <= lastVar)
        vars[static_cast<std::size_t>(-c.Offset - 1)] = {&c, &cells[static_cast<std::size_t>(i)]};
    }
    for (int j = 0; j < lastVar; ++j) {
      const auto [c, v] = vars[static_cast<std::size_t>(j)];
      // A NULL column in the middle adds no bytes and repeats the end before it. An empty string
      // looks the same in the offsets and differs by its null bit.
      const bool present = v != nullptr && *v;
      if (present) rec.insert(rec.end(), (*v)->begin(), (*v)->end());
      const bool offRow = present && IsLob(c->Type);
      // The offset is written after the insert, and the slot is looked up anew, because the insert
      // may move the record's memory. The top bit marks a value that is a pointer to data outside
      // the row.
      PutLe(&rec[endsAt + 2 * static_cast<std::size_t>(j)], rec.size() | (offRow ? 0x8000u : 0u), 2);
    }
  }
  return rec;
}

// ---------------------------------------------------------------- user values

[[noreturn]] void Bad(const std::string& what) { throw std::invalid_argument(what); }

std::int64_t ParseInt(const std::string& s, std::int64_t lo, std::int64_t hi) {
  std::int64_t v = 0;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  // from_chars does not take a leading plus sign, so it is stepped over. The checks below also
  // refuse an empty string and text left over after the number.
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e || v < lo || v > hi) Bad("integer out of range or malformed: '" + s + "'");
  return v;
}

// "0x" and hex digit pairs; "" and "0x" are zero bytes.
Bytes ParseHex(const std::string& s) {
  if (s.empty()) return Bytes();
  if (s.size() < 2 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X') || s.size() % 2 != 0)
    Bad("binary value must be 0x followed by pairs of hex digits: '" + s + "'");
  Bytes b;
  for (std::size_t i = 2; i < s.size(); i += 2) {
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data() + i, s.data() + i + 2, v, 16);
    // Both characters must be used up: "4G" reads as 4 with one character left, and is refused
    // here.
    if (ec != std::errc() || p != s.data() + i + 2) Bad("bad hex digits in '" + s + "'");
    b.push_back(static_cast<std::uint8_t>(v));
  }
  return b;
}

// "-123.45" as sign, integer digits and fraction digits.
struct DecimalText {
  bool Negative = false;
  std::string Int, Frac;
};
DecimalText ParseDecimalText(const std::string& s) {
  DecimalText d;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) d.Negative = s[i++] == '-';
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) d.Int += s[i++];
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) d.Frac += s[i++];
  }
  // Digits may be missing on one side of the point but not on both, so ".5" and "5." are numbers
  // while "-" and "." are not.
  if (i != s.size() || (d.Int.empty() && d.Frac.empty())) Bad("malformed number: '" + s + "'");
  return d;
}
// Value scaled by 10^scale as an unsigned 128-bit magnitude.
unsigned __int128 ScaledMagnitude(const DecimalText& d, int scale, int maxDigits) {
  // Zeros past the scale are dropped first, so "1.500" fits scale 1 and "1.55" does not; nothing
  // is rounded. "123.45" at scale 4 becomes the digits 1234500.
  std::string frac = d.Frac;
  while (static_cast<int>(frac.size()) > scale && frac.back() == '0') frac.pop_back();
  if (static_cast<int>(frac.size()) > scale) Bad("more than " + std::to_string(scale) + " decimals");
  frac.resize(static_cast<std::size_t>(scale), '0');
  std::string digits = d.Int + frac;
  // Leading zeros do not count against the precision. For a value of zero no other digit is found
  // and the minimum erases the whole string, which then gives 0 below.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (static_cast<int>(digits.size()) > maxDigits) Bad("more than " + std::to_string(maxDigits) + " digits");
  // Callers allow at most 38 digits, which fit in 128 bits, so the sum cannot overflow.
  unsigned __int128 v = 0;
  for (char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

struct DateParts {
  int Y = 0, M = 0, D = 0;
};
DateParts ParseDate(const std::string& s) {
  DateParts p;
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') Bad("date must be yyyy-mm-dd: '" + s + "'");
  p.Y = static_cast<int>(ParseInt(s.substr(0, 4), 1, 9999));
  p.M = static_cast<int>(ParseInt(s.substr(5, 2), 1, 12));
  p.D = static_cast<int>(ParseInt(s.substr(8, 2), 1, 31));
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (p.Y % 4 == 0 && p.Y % 100 != 0) || p.Y % 400 == 0;
  // February gets its 29th day from the leap flag: 2000-02-29 is accepted, 1900-02-29 is not.
  if (p.D > kDays[p.M - 1] + (p.M == 2 && leap ? 1 : 0)) Bad("no such day: '" + s + "'");
  return p;
}
std::int64_t DayNumber(const DateParts& p) {
  return DaysFromCivil(p.Y, static_cast<unsigned>(p.M), static_cast<unsigned>(p.D));
}

struct TimeParts {
  int H = 0, M = 0, S = 0;
  std::string Frac;  // fraction digits as written
};
TimeParts ParseTime(const std::string& s) {
  TimeParts t;
  if (s.size() < 5 || s[2] != ':') Bad("time must be hh:mm[:ss[.f]]: '" + s + "'");
  t.H = static_cast<int>(ParseInt(s.substr(0, 2), 0, 23));
  t.M = static_cast<int>(ParseInt(s.substr(3, 2), 0, 59));
  if (s.size() > 5) {
    if (s.size() < 8 || s[5] != ':') Bad("time must be hh:mm[:ss[.f]]: '" + s + "'");
    t.S = static_cast<int>(ParseInt(s.substr(6, 2), 0, 59));
    if (s.size() > 8) {
      if (s[8] != '.' || s.size() == 9) Bad("bad fraction in '" + s + "'");
      // The fraction stays text because its meaning depends on the column: datetime wants
      // milliseconds, while the newer types pad or trim it to their own scale.
      t.Frac = s.substr(9);
      for (char c : t.Frac)
        if (!std::isdigit(static_cast<unsigned char>(c))) Bad("bad fraction in '" + s + "'");
    }
  }
  return t;
}
// Splits "date[ time]" at the first space.
std::pair<std::string, std::string> SplitDateTime(const std::string& s) {
  // Without a space the second part is empty, which callers take as midnight. The datetimeoffset
  // encoder applies this twice to split off the offset.
  const std::size_t sp = s.find(' ');
  if (sp == std::string::npos) return {s, std::string()};
  return {s.substr(0, sp), s.substr(sp + 1)};
}

// The sizes follow from the units in a day: 8640000 at scale 2 fits in 3 bytes, 864000000 at scale
// 4 fits in 4 bytes, and 864000000000 at scale 7 fits in 5.
int TimeBytes(int scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

// Time of day in units of 10^-scale seconds.
std::uint64_t TimeUnits(const TimeParts& t, int scale) {
  // As with decimals, spare zeros are dropped and other digits past the scale are refused.
  // "12:34:56.789" at scale 3 is 45296 seconds, so the result is 45296789.
  std::string frac = t.Frac;
  while (static_cast<int>(frac.size()) > scale && frac.back() == '0') frac.pop_back();
  if (static_cast<int>(frac.size()) > scale) Bad("more fraction digits than the scale " + std::to_string(scale));
  frac.resize(static_cast<std::size_t>(scale), '0');
  std::uint64_t v = static_cast<std::uint64_t>(t.H * 3600 + t.M * 60 + t.S);
  for (int i = 0; i < scale; ++i) v *= 10;
  // At scale 0 the fraction is empty, and ParseInt would refuse it as malformed.
  return v + (frac.empty() ? 0 : static_cast<std::uint64_t>(ParseInt(frac, 0, INT64_MAX)));
}

// A user column: its catalog spec and the name it was declared with.
struct UserType {
  int Code = 0;
  // Becomes the column's Length. It is -1 for types without a maximum, and EncodeUserValue does
  // not check the size of those.
  int Bytes = 0;
  int Precision = 0;
  int Scale = 0;
  int User = 0;  // user type id when it differs from Code (CLR types)
};

UserType ResolveType(const SynthColumn& c, const std::string& version) {
  const std::string& t = c.Type;
  // A length left at 0 means 1, so a plain char column holds one byte.
  const int len = c.Length > 0 ? c.Length : 1;
  // The limit is in bytes, not characters: nchar and nvarchar pass twice their length, so 4000 is
  // the longest they allow.
  auto sized = [&](int code, int bytes, int maxBytes) {
    if (bytes > maxBytes) Bad(c.Name + ": length above " + std::to_string(maxBytes));
    return UserType{code, bytes, 0, 0};
  };
  if (t == "int") return {kInt, 4, 10, 0};
  if (t == "bigint") return {kBigInt, 8, 19, 0};
  if (t == "smallint") return {kSmallInt, 2, 5, 0};
  if (t == "tinyint") return {kTinyInt, 1, 3, 0};
  if (t == "bit") return {kBit, 1, 1, 0};
  if (t == "char") return sized(kChar, len, 8000);
  if (t == "varchar") return sized(kVarChar, len, 8000);
  if (t == "nchar") return sized(kNChar, 2 * len, 8000);
  if (t == "nvarchar") return sized(kNVarChar, 2 * len, 8000);
  if (t == "binary") return sized(kBinary, len, 8000);
  if (t == "varbinary") return sized(kVarBinary, len, 8000);
  if (t == "decimal" || t == "numeric") {
    const int p = c.Precision > 0 ? c.Precision : 18;
    if (p > 38 || c.Scale < 0 || c.Scale > p) Bad(c.Name + ": bad precision or scale");
    // One byte is the sign, the rest holds the largest number of p digits: 4 bytes for 9 digits, 8
    // for 19, 12 for 28 and 16 for 38.
    const int bytes = p <= 9 ? 5 : p <= 19 ? 9 : p <= 28 ? 13 : 17;
    return {t == "decimal" ? kDecimal : kNumeric, bytes, p, c.Scale};
  }
  if (t == "money") return {kMoney, 8, 19, 4};
  if (t == "smallmoney") return {kSmallMoney, 4, 10, 4};
  if (t == "datetime") return {kDateTime, 8, 23, 3};
  if (t == "smalldatetime") return {kSmallDateTime, 4, 16, 0};
  if (t == "float") return {kFloat, 8, 53, 0};
  if (t == "real") return {kReal, 4, 24, 0};
  if (t == "uniqueidentifier") return {kGuid, 16, 0, 0};
  // For text, ntext and image the length is that of the pointer in the row, not of the value.
  if (t == "text") return {kText, 16, 0, 0};
  if (t == "ntext") return {kNText, 16, 0, 0};
  if (t == "image") return {kImage, 16, 0, 0};
  if (t == "sql_variant") return {kSqlVariant, 8016, 0, 0};
  if ((t == "xml") && version == "SQL2000") Bad(c.Name + ": type xml needs SQL2005 or SQL2008");
  if (t == "xml") return {kXml, -1, 0, 0};
  const int clr = t == "hierarchyid" ? 128 : t == "geometry" ? 130 : t == "geography" ? 131 : 0;
  if (clr != 0 && version != "SQL2008") Bad(c.Name + ": type " + t + " needs SQL2008");
  // The three CLR types share one type code and are told apart by the user type id, which ends up
  // in ColSpec::UserType and from there in the catalog.
  if (clr != 0) return {kClr, t == "hierarchyid" ? 892 : -1, 0, 0, clr};
  const bool newTypes = t == "date" || t == "time" || t == "datetime2" || t == "datetimeoffset";
  if (newTypes && version != "SQL2008") Bad(c.Name + ": type " + t + " needs SQL2008");
  // Types handled above return before this check, so a scale set on an int column, say, is ignored
  // rather than refused.
  if (c.Scale < 0 || c.Scale > 7) Bad(c.Name + ": fractional digits must be 0 to 7");
  if (t == "date") return {kDate, 3, 10, 0};
  // The precision is the number of characters shown: time(3) has 8 for hh:mm:ss, one for the point
  // and 3 digits, 12 in all.
  if (t == "time") return {kTime, TimeBytes(c.Scale), 8 + (c.Scale > 0 ? c.Scale + 1 : 0), c.Scale};
  if (t == "datetime2") return {kDateTime2, TimeBytes(c.Scale) + 3, 19 + (c.Scale > 0 ? c.Scale + 1 : 0), c.Scale};
  if (t == "datetimeoffset")
    return {kDateTimeOffset, TimeBytes(c.Scale) + 5, 26 + (c.Scale > 0 ? c.Scale + 1 : 0), c.Scale};
  Bad(c.Name + ": unsupported type '" + t + "'");
}

Bytes EncodeUserValue(const ColSpec& c, const std::string& s) {
  switch (c.Type) {
    case kInt: return Le(static_cast<std::uint64_t>(ParseInt(s, INT32_MIN, INT32_MAX)), 4);
    case kBigInt: return Le(static_cast<std::uint64_t>(ParseInt(s, INT64_MIN, INT64_MAX)), 8);
    case kSmallInt: return Le(static_cast<std::uint64_t>(ParseInt(s, INT16_MIN, INT16_MAX)), 2);
    case kTinyInt: return Le(static_cast<std::uint64_t>(ParseInt(s, 0, 255)), 1);
    case kBit: return Bytes{static_cast<std::uint8_t>(ParseInt(s, 0, 1))};
    case kChar:
    case kVarChar: {
      const std::int32_t codePage = CollationCodePage(c.Collation(""));
      Bytes b = Utf8ToCodePage(s, codePage);
      // Converting back and comparing finds characters that the code page lacks; without it they
      // would be stored as something else and a test would compare against the wrong text.
      if (CodePageToUtf8(b, codePage) != s) Bad("text '" + s + "' not in code page " + std::to_string(codePage));
      // The length counts encoded bytes, so in a double-byte code page a Chinese character uses up
      // two of them.
      if (static_cast<int>(b.size()) > c.Length) Bad("text longer than " + std::to_string(c.Length) + " bytes");
      if (c.Type == kChar) b.resize(static_cast<std::size_t>(c.Length), ' ');
      return b;
    }
    case kNChar:
    case kNVarChar: {
      Bytes b = Utf16(s);
      if (static_cast<int>(b.size()) > c.Length) Bad("text longer than " + std::to_string(c.Length / 2) + " characters");
      while (c.Type == kNChar && static_cast<int>(b.size()) < c.Length) AppendLe(b, 0x20, 2);
      return b;
    }
    case kBinary:
    case kVarBinary: {
      Bytes b = ParseHex(s);
      if (static_cast<int>(b.size()) > c.Length) Bad("binary longer than " + std::to_string(c.Length) + " bytes");
      // A short binary value is filled up with zero bytes on the right, the way char is with
      // spaces; varbinary keeps its own length.
      if (c.Type == kBinary) b.resize(static_cast<std::size_t>(c.Length), 0);
      return b;
    }
    case kDecimal:
    case kNumeric: {
      const DecimalText d = ParseDecimalText(s);
      unsigned __int128 m = ScaledMagnitude(d, c.Scale, c.Precision);
      // The sign byte is 1 for positive and 0 for negative numbers, and the magnitude follows with
      // its low byte first. 123.45 as decimal(5,2) is 12345 or hex 3039, stored as 01 39 30 00 00.
      Bytes b{static_cast<std::uint8_t>(d.Negative ? 0 : 1)};
      for (int i = 1; i < c.Length; ++i) {
        b.push_back(static_cast<std::uint8_t>(m));
        m >>= 8;
      }
      return b;
    }
    case kMoney:
    case kSmallMoney: {
      const DecimalText d = ParseDecimalText(s);
      const unsigned __int128 m = ScaledMagnitude(d, 4, 19);
      const __int128 v = d.Negative ? -static_cast<__int128>(m) : static_cast<__int128>(m);
      // Money counts ten-thousandths in a signed integer of 8 or 4 bytes. The negative side
      // reaches one further, so -922337203685477.5808 is accepted while the same positive number
      // is not.
      const __int128 lim = c.Type == kMoney ? INT64_MAX : INT32_MAX;
      if (v > lim || v < -lim - 1) Bad("money value out of range: '" + s + "'");
      return Le(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), c.Length);
    }
    case kFloat:
    case kReal: {
      char* end = nullptr;
      const double v = std::strtod(s.c_str(), &end);
      // The end pointer finds text after the number. The empty string needs its own test, since
      // there the end pointer equals the end of the text although no number was read.
      if (s.empty() || end != s.c_str() + s.size()) Bad("malformed float: '" + s + "'");
      if (c.Type == kFloat) return Le(std::bit_cast<std::uint64_t>(v), 8);
      return Le(std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4);
    }
    case kDateTime: {
      const auto [ds, ts] = SplitDateTime(s);
      std::int64_t days = DayNumber(ParseDate(ds)) - kDay1900;
      std::int64_t ticks = 0;
      if (!ts.empty()) {
        const TimeParts t = ParseTime(ts);
        if (t.Frac.size() > 3) Bad("datetime keeps milliseconds only: '" + s + "'");
        std::string ms = t.Frac;
        ms.resize(3, '0');
        // Milliseconds are rounded to the nearest tick: 997 gives (2991 + 5) / 10 = 299, and 123
        // gives 37. 999 gives 300, which is one whole second.
        ticks = (t.H * 3600 + t.M * 60 + t.S) * 300 + (ParseInt(ms, 0, 999) * 3 + 5) / 10;
      }
      // That rounding can reach midnight: 23:59:59.999 becomes 25920000 ticks, a full day, and is
      // stored as tick 0 of the next day.
      if (ticks >= kTicksPerDay) {
        ticks -= kTicksPerDay;
        ++days;
      }
      return *CDateTime(static_cast<std::int32_t>(days), static_cast<std::uint32_t>(ticks));
    }
    case kSmallDateTime: {
      const auto [ds, ts] = SplitDateTime(s);
      const std::int64_t days = DayNumber(ParseDate(ds)) - kDay1900;
      // The day is an unsigned 16-bit number, so the range runs from 1900-01-01 to 2079-06-06.
      if (days < 0 || days > 65535) Bad("smalldatetime out of range: '" + s + "'");
      const TimeParts t = ts.empty() ? TimeParts{} : ParseTime(ts);
      // Seconds are refused rather than rounded, so the stored value always reads back as the text
      // that was given.
      if (t.S != 0 || !t.Frac.empty()) Bad("smalldatetime keeps minutes only: '" + s + "'");
      Bytes b = Le(static_cast<std::uint64_t>(t.H * 60 + t.M), 2);
      AppendLe(b, static_cast<std::uint64_t>(days), 2);
      return b;
    }
    case kGuid: {
      if (s.size() == 36 && s[8] == '-' && s[13] == '-' && s[18] == '-' && s[23] == '-') {
        std::string hex = s;
        hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
        Bytes b = ParseHex("0x" + hex);
        // In the dashed form the first three groups are numbers and are stored low byte first,
        // while the last two stay as written: 33221100-5544-7766-8899 begins with the bytes 00 11
        // 22 33 44 55 66 77 88 99. The 0x form below is taken as stored bytes, without swapping.
        std::reverse(b.begin(), b.begin() + 4);
        std::reverse(b.begin() + 4, b.begin() + 6);
        std::reverse(b.begin() + 6, b.begin() + 8);
        return b;
      }
      Bytes b = ParseHex(s);
      if (b.size() != 16) Bad("uniqueidentifier needs 16 bytes: '" + s + "'");
      return b;
    }
    case kDate:
      // Counts days from 0001-01-01 as day 0, so 2008-01-01 is 733041.
      return Le(static_cast<std::uint64_t>(DayNumber(ParseDate(s)) - kDay0001), 3);
    case kTime:
      return Le(TimeUnits(ParseTime(s), c.Scale), c.Length);
    case kDateTime2: {
      const auto [ds, ts] = SplitDateTime(s);
      // The time comes first and its size depends on the scale; the date takes the last 3 bytes.
      Bytes b = Le(ts.empty() ? 0 : TimeUnits(ParseTime(ts), c.Scale), c.Length - 3);
      AppendLe(b, static_cast<std::uint64_t>(DayNumber(ParseDate(ds)) - kDay0001), 3);
      return b;
    }
    case kDateTimeOffset: {
      const auto [ds, rest] = SplitDateTime(s);
      const auto [ts, os] = SplitDateTime(rest);
      if (os.size() != 6 || (os[0] != '+' && os[0] != '-') || os[3] != ':')
        Bad("datetimeoffset must end with +hh:mm or -hh:mm: '" + s + "'");
      const int sign = os[0] == '-' ? -1 : 1;
      // The sign applies to hours and minutes together: "-01:30" is -90 minutes.
      const int offset = sign * static_cast<int>(ParseInt(os.substr(1, 2), 0, 14) * 60 + ParseInt(os.substr(4, 2), 0, 59));
      const TimeParts t = ParseTime(ts);
      std::uint64_t scaleUnit = 1;
      for (int i = 0; i < c.Scale; ++i) scaleUnit *= 10;
      std::int64_t day = DayNumber(ParseDate(ds)) - kDay0001;
      const std::uint64_t local = TimeUnits(t, c.Scale);
      // What is stored is UTC, so the offset is subtracted, in whole seconds, and the fraction is
      // added back untouched. 20:00:00.25 +08:00 at scale 2 is 7200025 units local: 72000 seconds
      // less 28800 leaves 43200, and the result is 4320025.
      std::int64_t secs = static_cast<std::int64_t>(local / scaleUnit) - 60 * offset;
      // The shift can cross midnight in both directions. 02:00 +08:00 gives -21600 seconds, which
      // becomes 18:00 on the day before.
      if (secs < 0) {
        secs += 86400;
        --day;
      } else if (secs >= 86400) {
        secs -= 86400;
        ++day;
      }
      const std::uint64_t utc = static_cast<std::uint64_t>(secs) * scaleUnit + local % scaleUnit;
      Bytes b = Le(utc, c.Length - 5);
      AppendLe(b, static_cast<std::uint64_t>(day), 3);
      AppendLe(b, static_cast<std::uint64_t>(static_cast<std::int16_t>(offset)), 2);
      return b;
    }
    case kSqlVariant:
    case kClr: {
      Bytes b = ParseHex(s);
      // The bytes are stored just as given, with no check of their inner form. A length of -1
      // means no maximum.
      if (c.Length > 0 && static_cast<int>(b.size()) > c.Length) Bad("value longer than " + std::to_string(c.Length) + " bytes");
      return b;
    }
    case kXml:
      return Utf16(s);
    case kText:
    case kNText:
    case kImage: {
      // Text pointer: timestamp (8), page (4), file (2), slot (2). The value
      // itself is not written; the program shows "lobdata" for it.
      Bytes b = Le(0x07D10000ULL, 8);
      AppendLe(b, 0, 8);
      return b;
    }
    default:
      Bad("type code " + std::to_string(c.Type) + " has no encoder");
  }
}

// ---------------------------------------------------------------- tables under construction

struct Table {
  std::string Name;
  std::int32_t ObjectId = 0;
  bool System = false;
  // In the version 2000 catalog this also sets the index id of the table's sysindexes row and its
  // IAM page.
  bool Clustered = false;  // chained data pages, sorted rows; index id 1
  std::vector<ColSpec> Columns;
  int FixedEnd = 4;
  int RowsPerPage = 0;
  int Compression = 0;  // sysrowsets cmprlevel ("SQL2008")
  // Encoded cells in stored-column order. They are released once the records are made, after which
  // Records holds the data.
  std::vector<CellRow> Rows;  // user rows; system rows are generated
  // "SQL2005"/"SQL2008"
  std::int64_t RowsetId = 0;
  std::int64_t AllocUnitId = 0;
  // Stays 0 when the table has no such unit, and SystemRows then writes no sysallocunits row for
  // it.
  std::int64_t OverflowUnitId = 0;  // row-overflow unit of a user table with variable columns
  std::int64_t LobUnitId = 0;       // large-object unit of a user table with text, ntext or image columns
  // page keys
  std::int32_t PageObjId = 0;
  // On data pages; the IAM page has its own index id next to it, because version 2000 writes 0 on
  // the data pages of a clustered table and 1 on its IAM page.
  std::uint16_t PageIndexId = 0;
  std::uint16_t IamIndexId = 0;
  std::uint8_t TypeFlagBits = 0;
  // placement
  std::vector<Bytes> Records;
  // Made by the first encoding pass. Allocate takes one page per entry, so Pages ends up with the
  // same length.
  std::vector<int> PageRecordCounts;  // records per data page, in page order
  std::vector<std::int32_t> Pages;
  std::int32_t IamPage = 0;
  // Data pages taken one by one from mixed extents, at most 8; RenderIam lists them in the IAM
  // page, and the uniform extents below go into its bitmap.
  std::vector<std::int32_t> SinglePages;
  std::vector<int> UniformExtents;
  // Uniform extents count in full even when the last one is partly empty. A table of 10 data pages
  // has 8 single pages, one extent and an IAM page, so 17 are reserved.
  int Reserved() const { return static_cast<int>(SinglePages.size() + 8 * UniformExtents.size()) + (IamPage != 0 ? 1 : 0); }
  int VariableCount() const {
    // Goes by the negative offsets, so LayOut must have run; before that the count would be 0.
    int n = 0;
    for (const ColSpec& c : Columns)
      if (!c.Computed && c.Offset < 0) ++n;
    return n;
  }
  bool HasLob() const {
    return std::any_of(Columns.begin(), Columns.end(), [](const ColSpec& c) { return IsLob(c.Type); });
  }
  int StoredCount() const { return static_cast<int>(Stored(Columns).size()); }
};

ColSpec Col(std::string name, int type, int length, int prec = 0, int scale = 0, bool nullable = false) {
  ColSpec c;
  c.Name = std::move(name);
  c.Type = type;
  c.Length = length;
  c.Precision = prec;
  c.Scale = scale;
  c.Nullable = nullable;
  return c;
}
ColSpec SysName(std::string name) {
  ColSpec c = Col(std::move(name), kNVarChar, 256);
  // Makes the catalog show the column as sysname, while its bytes are stored as nvarchar of up to
  // 128 characters.
  c.UserType = 256;
  return c;
}
ColSpec I8(std::string n) { return Col(std::move(n), kTinyInt, 1, 3); }
ColSpec I16(std::string n) { return Col(std::move(n), kSmallInt, 2, 5); }
ColSpec I32(std::string n) { return Col(std::move(n), kInt, 4, 10); }
ColSpec I64(std::string n) { return Col(std::move(n), kBigInt, 8, 19); }
ColSpec Computed(ColSpec c) {
  // LayOut gives such a column a column id but no place in the record, and SystemRows supplies no
  // cell for it. It still gets its own row in syscolumns.
  c.Computed = true;
  c.Nullable = true;
  return c;
}
ColSpec Keyed(ColSpec c) {
  c.Key = true;
  return c;
}
ColSpec At(ColSpec c, int offset) {
  c.FixedAt = offset;
  return c;
}

// ---------------------------------------------------------------- system table schemas

std::vector<ColSpec> SysObjects2000() {
  // The cells in SystemRows are listed in the order of these columns, so a change here needs the
  // same change there. DropTable further relies on id being the first fixed column, at byte 4 of
  // the record.
  return {SysName("name"), Keyed(I32("id")), Col("xtype", kChar, 2), At(I16("uid"), 12), I16("info"),
          I32("status"), I32("base_schema_ver"), I32("replinfo"), I32("parent_obj"),
          Col("crdate", kDateTime, 8, 23, 3), I16("ftcatid"),
          Computed(I32("schema_ver")), Computed(I32("stats_schema_ver")), Computed(Col("type", kChar, 2)),
          Computed(I16("userstat")), Computed(I16("sysstat")), Computed(I16("indexdel")),
          Computed(Col("refdate", kDateTime, 8, 23, 3)), Computed(I32("version")), Computed(I32("deltrig")),
          Computed(I32("instrig")), Computed(I32("updtrig")), Computed(I32("seltrig")),
          Computed(I32("category")), Computed(I16("cache"))};
}
std::vector<ColSpec> SysIndexes2000() {
  return {Keyed(I32("id")), I32("status"), Col("first", kBinary, 6), Keyed(I16("indid")),
          Col("root", kBinary, 6), I16("minlen"), I16("keycnt"), I16("groupid"), I32("dpages"),
          I32("reserved"), I32("used"), I64("rowcnt"), I32("rowmodctr"), I8("reserved3"), I8("reserved4"),
          I16("xmaxlen"), I16("maxirow"), I8("OrigFillFactor"), I8("StatVersion"), I32("reserved2"),
          Col("FirstIAM", kBinary, 6), I16("impid"), I16("lockflags"), I32("pgmodctr"),
          Col("keys", kVarBinary, 1088, 0, 0, true), SysName("name"), Col("statblob", kImage, 16, 0, 0, true),
          Computed(I32("maxlen")), Computed(I32("rows"))};
}
std::vector<ColSpec> SysColumns2000() {
  return {SysName("name"), Keyed(I32("id")), I8("xtype"), I8("typestat"), I16("xusertype"), I16("length"),
          I8("xprec"), I8("xscale"), Keyed(I16("colid")), I16("xoffset"), I8("bitpos"), I8("reserved"),
          I16("colstat"), I32("cdefault"), I32("domain"), I16("number"), I16("colorder"),
          Col("autoval", kVarBinary, 8000, 0, 0, true), I16("offset"), Col("collationid", kInt, 4, 10, 0, true),
          I32("language"),
          Computed(I8("status")), Computed(I8("type")), Computed(I16("usertype")),
          Computed(Col("printfmt", kVarChar, 255)), Computed(I16("prec")), Computed(I32("scale")),
          Computed(I32("iscomputed")), Computed(I32("isoutparam")), Computed(I32("isnullable")),
          Computed(SysName("collation")), Computed(Col("tdscollation", kBinary, 5))};
}
std::vector<ColSpec> SysFiles1() {
  return {I32("status"), I16("fileid"), Col("name", kNChar, 256), Col("filename", kNChar, 520)};
}
std::vector<ColSpec> SysColPars() {
  // id comes first and so lies at byte 4, where DropTable looks for it; number and colid complete
  // the sort key.
  return {Keyed(I32("id")), Keyed(I16("number")), Keyed(I32("colid")), SysName("name"), I8("xtype"),
          I32("utype"), I16("length"), I8("prec"), I8("scale"), I32("collationid"), I32("status"),
          I16("maxinrow"), I32("xmlns"), I32("dflt"), I32("chk"), Col("idtval", kVarBinary, 64, 0, 0, true)};
}
// SQL Server 2012 and later (newer) add status2.
std::vector<ColSpec> SysSchObjs(bool newer = false) {
  std::vector<ColSpec> c = {Keyed(I32("id")), SysName("name"), I32("nsid"), I8("nsclass"), I32("status"),
                            Col("type", kChar, 2), I32("pid"), I8("pclass"), I32("intprop"),
                            Col("created", kDateTime, 8, 23, 3), Col("modified", kDateTime, 8, 23, 3)};
  if (newer) c.push_back(I32("status2"));
  return c;
}
std::vector<ColSpec> SysRowsets(bool v2008) {
  std::vector<ColSpec> c = {Keyed(I64("rowsetid")), I8("ownertype"), I32("idmajor"), I32("idminor"),
                            I32("numpart"), I32("status"), I16("fgidfs"), I64("rcrows")};
  if (v2008) {
    for (ColSpec x : {I8("cmprlevel"), I8("fillfact"), I16("maxnullbit"), I32("maxleaf"), I16("maxint"),
                      I16("minleaf"), I16("minint"), Col("rsguid", kVarBinary, 16, 0, 0, true),
                      Col("lockres", kVarBinary, 8, 0, 0, true), I32("dbfragid")})
      c.push_back(x);
  }
  return c;
}
std::vector<ColSpec> SysAllocUnits(bool v2008) {
  // auid takes bytes 4 to 11 and type byte 12, which puts ownerid at 13. DropTable reads it there,
  // so columns must not be added before it.
  std::vector<ColSpec> c = {Keyed(I64("auid")), I8("type"), I64("ownerid"), I32("status"), I16("fgid"),
                            Col("pgfirst", kBinary, 6), Col("pgroot", kBinary, 6), Col("pgfirstiam", kBinary, 6),
                            I64("pcused"), I64("pcdata"), I64("pcreserved")};
  if (v2008) c.push_back(I32("dbfragid"));
  return c;
}
std::vector<ColSpec> SysHobtColumns() {
  return {Keyed(I64("hobtid")), Keyed(I32("hobtcolumnid")), I32("status"), I16("ordkey"), I8("xtype"),
          I16("length"), I8("prec"), I8("scale"), I32("collationid"), I16("offsetleaf"), I16("offsetint"),
          I8("bitposleaf"), I8("bitposint"), I16("nullbitleaf"), I16("nullbitint")};
}
// SQL Server 2012 and later (newer) drop dbfragid.
std::vector<ColSpec> SysRsCols(bool newer = false) {
  std::vector<ColSpec> c = {Keyed(I64("rsid")), Keyed(I32("rscolid")), I32("hbcolid"), I64("rcmodified"),
                            I32("ti"), I32("cid"), I16("ordkey"), I16("maxinrowlen"), I32("status"),
                            I32("offset"), I32("nullbit"), I16("bitpos"), Col("colguid", kVarBinary, 16, 0, 0, true)};
  // SystemRows drops the matching last cell under the same condition; if the two disagree,
  // EncodeRecord throws on the cell count.
  if (!newer) c.push_back(I32("dbfragid"));
  return c;
}

Table SystemTable(const std::string& name, std::int32_t id, bool clustered, std::vector<ColSpec> cols) {
  Table t;
  t.Name = name;
  t.ObjectId = id;
  t.System = true;
  t.Clustered = clustered;
  t.Columns = std::move(cols);
  return t;
}

// ---------------------------------------------------------------- the build

void ProtectPage(std::uint8_t* page, std::int32_t p, SynthProtection protection);

// Builds one file. The members work on shared state in the order Run gives: tables are defined and
// numbered, their records counted into pages, pages allocated, and then the bytes written. An
// object is meant for one Run, since the tables, page maps and extent counters are not reset.
class Builder {
 public:
  Builder(const SynthOptions& o, const std::vector<SynthTable>& user) : o_(o), user_(user) {}
  SynthDatabase Run();

 private:
  bool V2000() const { return o_.Version == "SQL2000"; }
  bool V2008() const { return o_.Version == "SQL2008"; }
  // SQL Server 2012 and later: the 2008 catalog with their changes.
  bool Newer() const { return V2008() && o_.BootVersion > 661 && o_.BootVersion < 2000; }
  void Validate() const;
  void DefineSystemTables();
  void DefineUserTables();
  void AssignIds();
  std::vector<CellRow> SystemRows(const Table& t) const;
  void EncodeAndPack(bool final);
  void Allocate();
  void Render(SynthDatabase& db);
  void RenderDataPages(const Table& t);
  void RenderIam(const Table& t);
  void RenderAllocationPages();
  void RenderBootPage();
  void RenderFileHeader();
  void Protect();

  // page allocation
  static bool IsReservedPage(std::int64_t p) { return p < 8 || p == 9 || p == 32 || (p % kPagesPerPfs == 0 && p > 0); }
  int TakeExtent(bool uniform);
  std::int32_t TakeMixedPage();
  void EnsureExtent(int e);
  std::uint8_t* PageAt(std::int32_t p) { return db_.data() + static_cast<std::size_t>(p) * kPageSize; }
  void Header(std::int32_t p, std::uint8_t type, std::int32_t objId, std::uint16_t indexId, std::uint8_t tfb,
              std::uint16_t pmin);
  // Appends records at the page's free data, writes the slot array and counts.
  void PlaceRecords(std::int32_t p, const std::vector<const Bytes*>& recs);
  std::uint8_t Fullness(std::int32_t p);

  // References to the caller's objects, which must outlive the builder.
  const SynthOptions& o_;
  const std::vector<SynthTable>& user_;
  std::vector<Table> tables_;  // system tables by object id, then user tables in input order
  std::int32_t pageCount_ = 0;
  Bytes db_;
  // extent states: 0 free, 1 mixed, 2 uniform
  std::vector<std::uint8_t> extentState_;
  std::vector<std::uint8_t> pageUsed_;
  // Filled in while data and IAM pages are rendered, and copied into the PFS pages afterwards.
  std::vector<std::uint8_t> pfs_;  // PFS byte of every page
  // Extents 0 and 1 are set aside as mixed by Allocate, so new extents start at 2, page 16.
  int nextExtent_ = 2;
  // The extent that TakeMixedPage searches at the moment; it starts with pages 8 to 15.
  int mixedExtent_ = 1;
  // Extents that were passed over for uniform use because of a reserved page; their other pages
  // are used up as mixed pages before a new extent is opened.
  std::deque<int> pendingMixed_;
};

void Builder::Validate() const {
  if (o_.Version != "SQL2000" && o_.Version != "SQL2005" && o_.Version != "SQL2008")
    Bad("version must be SQL2000, SQL2005 or SQL2008, not '" + o_.Version + "'");
  if (o_.FileId == 0) Bad("file id 0 is not a data file");
  if (o_.MinPages < 0) Bad("MinPages below 0");
  // Names must differ because SynthDatabase::Find and DropTable look tables up by name.
  std::set<std::string> names;
  for (const SynthTable& t : user_) {
    if (t.Name.empty() || !names.insert(t.Name).second) Bad("table names must be unique and not empty: '" + t.Name + "'");
    if (t.Columns.empty()) Bad(t.Name + ": a table needs columns");
    if (t.RowsPerPage < 0) Bad(t.Name + ": RowsPerPage below 0");
  }
}

void Builder::DefineSystemTables() {
  // The tables are added by ascending object id, and this order also decides who gets pages first.
  // Id 3 is syscolumns in version 2000 and sysrscols in 2008, so code that switches on the id has
  // to look at the version too.
  if (V2000()) {
    tables_.push_back(SystemTable("sysobjects", 1, true, SysObjects2000()));
    tables_.push_back(SystemTable("sysindexes", 2, true, SysIndexes2000()));
    tables_.push_back(SystemTable("syscolumns", 3, true, SysColumns2000()));
    tables_.push_back(SystemTable("sysfiles1", 8, false, SysFiles1()));
  } else {
    if (V2008()) tables_.push_back(SystemTable("sysrscols", 3, true, SysRsCols(Newer())));
    tables_.push_back(SystemTable("sysrowsets", 5, true, SysRowsets(V2008())));
    tables_.push_back(SystemTable("sysallocunits", 7, true, SysAllocUnits(V2008() && !Newer())));
    tables_.push_back(SystemTable("sysfiles1", 8, false, SysFiles1()));
    if (!V2008()) tables_.push_back(SystemTable("syshobtcolumns", 13, true, SysHobtColumns()));
    tables_.push_back(SystemTable("sysschobjs", 34, true, SysSchObjs(Newer())));
    tables_.push_back(SystemTable("syscolpars", 41, true, SysColPars()));
  }
}

void Builder::DefineUserTables() {
  std::set<std::int32_t> ids;
  for (const Table& t : tables_) ids.insert(t.ObjectId);
  // User object ids start here and grow by 16000057, so the second table gets 69575286. Ids in use
  // are skipped.
  std::int64_t nextId = 53575229;
  for (const SynthTable& st : user_) {
    Table t;
    t.Name = st.Name;
    t.RowsPerPage = st.RowsPerPage;
    t.Compression = st.Compression;
    while (ids.count(static_cast<std::int32_t>(nextId)) != 0) nextId += 16000057;
    t.ObjectId = static_cast<std::int32_t>(nextId);
    ids.insert(t.ObjectId);
    // Wrapping at 2000000000 above the start keeps the next id at 2053575228 or below, which fits
    // a signed 32-bit integer.
    nextId = 53575229 + (nextId - 53575229 + 16000057) % 2000000000;
    for (const SynthColumn& sc : st.Columns) {
      const UserType ut = ResolveType(sc, o_.Version);
      t.Columns.push_back(Col(sc.Name, ut.Code, ut.Bytes, ut.Precision, ut.Scale, sc.Nullable));
      t.Columns.back().UserType = ut.User;
      t.Columns.back().CollationId = sc.CollationId;
    }
    // The layout has to come before the rows, as the cells are matched with the stored columns and
    // encoded by their specs.
    t.FixedEnd = LayOut(t.Columns);
    const std::vector<const ColSpec*> stored = Stored(t.Columns);
    for (std::size_t r = 0; r < st.Rows.size(); ++r) {
      const SynthRow& row = st.Rows[r];
      if (row.size() != stored.size())
        Bad(st.Name + " row " + std::to_string(r) + ": " + std::to_string(row.size()) + " cells for " +
            std::to_string(stored.size()) + " columns");
      CellRow cells;
      for (std::size_t i = 0; i < row.size(); ++i) {
        const ColSpec& c = *stored[i];
        if (!row[i]) {
          if (!c.Nullable) Bad(st.Name + " row " + std::to_string(r) + " column " + c.Name + ": NULL in a NOT NULL column");
          cells.push_back(std::nullopt);
          continue;
        }
        try {
          // A failed value is reported again with table, row and column in front, so that the
          // message points at the cell. Errors of other kinds pass through unchanged.
          cells.push_back(EncodeUserValue(c, *row[i]));
        } catch (const std::invalid_argument& e) {
          Bad(st.Name + " row " + std::to_string(r) + " column " + c.Name + ": " + e.what());
        }
      }
      t.Rows.push_back(std::move(cells));
    }
    tables_.push_back(std::move(t));
  }
  // System tables are laid out here as well, which gives column ids and offsets to the columns of
  // every table before the catalog rows that list them are made.
  for (Table& t : tables_)
    if (t.System) t.FixedEnd = LayOut(t.Columns);
}

void Builder::AssignIds() {
  std::int64_t nextRowset = 10, nextUnit = 30;
  for (Table& t : tables_) {
    if (V2000()) {
      // In version 2000 pages carry the object id itself. The rowset and unit ids stay 0, and
      // DropTable recognises the version by that.
      t.PageObjId = t.ObjectId;
      t.PageIndexId = 0;
      t.IamIndexId = t.Clustered ? 1 : 0;
      t.TypeFlagBits = 0;
      continue;
    }
    if (t.System) {
      // Tables 34 and 41 have 1 in the upper 16 bits of their unit id and the others 0. For table
      // 34 the pages therefore show object id 34 and index id 1.
      const std::int64_t index = (t.ObjectId == 34 || t.ObjectId == 41) ? 1 : 0;
      t.RowsetId = t.AllocUnitId = (index << 48) | (std::int64_t{t.ObjectId} << 16);
    } else {
      // The numbers are shifted by 16 bits, so the first user table has number 10 for its rowset
      // and 30 for its unit. Rowsets and units count separately, and one table may use up to three
      // units.
      t.RowsetId = kUserUnitBase | (nextRowset++ << 16);
      t.AllocUnitId = kUserUnitBase | (nextUnit++ << 16);
      if (t.HasLob()) t.LobUnitId = kUserUnitBase | (nextUnit++ << 16);
      if (t.VariableCount() > 0) t.OverflowUnitId = kUserUnitBase | (nextUnit++ << 16);
    }
    // From version 2005 on a page names its allocation unit, not its table. The middle 32 bits of
    // the unit id become the object id and the top 16 bits the index id: unit 30 of a user table
    // gives 30 and 256.
    t.PageObjId = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(t.AllocUnitId) >> 16));
    t.PageIndexId = static_cast<std::uint16_t>(static_cast<std::uint64_t>(t.AllocUnitId) >> 48);
    t.IamIndexId = t.PageIndexId;
    // SQL Server 2012 and later write sysrscols pages with type flag bits 0.
    t.TypeFlagBits = t.System && (t.ObjectId == 8 || (Newer() && t.ObjectId == 3)) ? 0 : 4;
  }
}

// The rows of a system table from the current state of all tables, sorted
// by key for clustered tables.
std::vector<CellRow> Builder::SystemRows(const Table& t) const {
  // Holds the sort key beside the row, since the encoded cells store integers low byte first and
  // would not compare in number order.
  struct KeyedRow {
    std::vector<std::int64_t> Key;
    CellRow Row;
  };
  std::vector<KeyedRow> rows;
  const std::uint16_t file = o_.FileId;
  // Gives 0 in the first encoding pass, when no pages are allocated. The address has 6 bytes
  // either way, so the record size does not change in the second pass.
  auto firstPage = [](const Table& x) { return x.Pages.empty() ? 0 : x.Pages.front(); };
  auto add = [&rows](std::vector<std::int64_t> key, CellRow row) { rows.push_back({std::move(key), std::move(row)}); };
  const std::string& v = o_.Version;

  switch (t.ObjectId) {
    case 1:  // sysobjects
      for (const Table& x : tables_)
        add({x.ObjectId}, {CNVar(x.Name), CI32(x.ObjectId), CChar(x.System ? "S" : "U", 2), CSmall(1),
                           CSmall(static_cast<std::int64_t>(x.Columns.size())),
                           CI32(x.System ? -536870909 : 1610612736), CI32(0), CI32(0), CI32(0),
                           CDateTime(kCatalogDays, kCatalogTicks), CSmall(0)});
      break;
    case 2:  // sysindexes
      for (const Table& x : tables_) {
        // dpages counts data pages, used adds the IAM page, and reserved comes from
        // Table::Reserved. All of them are 0 in the first pass and have their real values in the
        // second.
        const int data = static_cast<int>(x.Pages.size());
        add({x.ObjectId, x.Clustered ? 1 : 0},
            {CI32(x.ObjectId), CI32(x.Clustered ? 18 : 0), CPageAddr(firstPage(x), file), CSmall(x.Clustered ? 1 : 0),
             CPageAddr(firstPage(x), file), CSmall(x.FixedEnd), CSmall(x.Clustered ? 1 : 0), CSmall(1), CI32(data),
             CI32(x.Reserved()), CI32(data + (x.IamPage != 0 ? 1 : 0)), CI64(static_cast<std::int64_t>(x.Records.size())),
             CI32(0), CTiny(0), CTiny(0), CSmall(8060), CSmall(0), CTiny(0), CTiny(0), CI32(0),
             CPageAddr(x.IamPage, file), CSmall(0), CSmall(0), CI32(0), kNull, CNVar(x.Name), kNull});
      }
      break;
    case 3:
      if (V2000()) {  // syscolumns
        for (const Table& x : tables_)
          for (const ColSpec& c : x.Columns) {
            const bool ch = IsCharacter(c.Type);
            // Bit 1 marks a NOT NULL column, bit 2 a variable or character type. In the row below,
            // xoffset is the record offset from LayOut, while offset is 2 less for a fixed column:
            // an int at byte 4 has 4 and 2.
            const int typestat = (c.Nullable ? 0 : 1) | (IsVariable(c.Type) || ch ? 2 : 0);
            add({x.ObjectId, 0, c.ColumnId},
                {CNVar(c.Name), CI32(x.ObjectId), CTiny(c.Type), CTiny(typestat), CSmall(c.UType()),
                 CSmall(c.Length), CTiny(c.Precision), CTiny(c.Scale), CSmall(c.ColumnId),
                 CSmall(c.Computed ? 0 : c.Offset), CTiny(c.BitPos), CTiny(0), CSmall(c.Computed ? 4 : 0),
                 CI32(0), CI32(0), CSmall(0), CSmall(c.ColumnId), kNull,
                 CSmall(c.Computed ? 0 : c.Offset < 0 ? c.Offset : c.Offset - 2),
                 ch ? CI32(c.Collation(v)) : kNull, CI32(x.System ? 2097184 : 0)});
          }
      } else {  // sysrscols
        for (const Table& x : tables_)
          for (const ColSpec& c : x.Columns) {
            const bool key = x.Clustered && c.Key;
            // Packs the type with its size: decimals add precision and scale, string and binary
            // types their length, the rest their scale. decimal(10,2) is 106 + 10 * 256 + 2 *
            // 65536 = 133738, and varchar(20) is 167 + 20 * 256 = 5287.
            const std::int64_t ti = c.Type == kDecimal || c.Type == kNumeric
                                        ? c.Type | (c.Precision << 8) | (c.Scale << 16)
                                    : IsVariable(c.Type) || c.Type == kChar || c.Type == kNChar || c.Type == kBinary
                                        ? c.Type | (c.Length << 8)
                                        : c.Type | (c.Scale << 8);
            // A variable column's negative number is kept in 16 bits, so the first one, -1, is
            // 65535. For a fixed key column 0x10000 is added to the byte offset.
            const std::int64_t offset = c.Offset < 0 ? (0x10000 + c.Offset) : (c.Offset | (key ? 0x10000 : 0));
            add({x.RowsetId, c.ColumnId},
                {CI64(x.RowsetId), CI32(c.ColumnId), CI32(c.ColumnId), CI64(0), CI32(ti), CI32(c.ColumnId),
                 CSmall(key ? 1 : 0), CSmall(0), CI32(c.Nullable ? 0 : 128), CI32(offset), CI32(c.NullBit),
                 CSmall(c.BitPos), kNull, CI32(1)});
            // Takes off the dbfragid cell, which SysRsCols leaves out for these versions.
            if (Newer()) rows.back().Row.pop_back();
          }
      }
      break;
    case 5:  // sysrowsets
      for (const Table& x : tables_) {
        CellRow r = {CI64(x.RowsetId), CTiny(1), CI32(x.ObjectId), CI32(x.Clustered ? 1 : 0), CI32(1),
                     CI32(x.Clustered ? 516 : 2), CSmall(0), CI64(static_cast<std::int64_t>(x.Records.size()))};
        if (V2008()) {
          // The longest record, or the fixed part for a table without rows. In the first pass
          // tables later in the list have no records yet; the field is a fixed int, so the second
          // pass can correct it without changing the record's size.
          int maxLeaf = x.FixedEnd;
          for (const Bytes& rec : x.Records) maxLeaf = std::max(maxLeaf, static_cast<int>(rec.size()));
          for (Cell c : {CTiny(x.Compression), CTiny(0), CSmall(x.StoredCount()), CI32(maxLeaf), CSmall(0),
                         CSmall(x.FixedEnd), CSmall(0), kNull, kNull, CI32(1)})
            r.push_back(std::move(c));
        }
        add({x.RowsetId}, std::move(r));
      }
      break;
    case 7:  // sysallocunits
      for (const Table& x : tables_) {
        const int data = static_cast<int>(x.Pages.size());
        CellRow r = {CI64(x.AllocUnitId), CTiny(1), CI64(x.RowsetId), CI32(0), CSmall(1),
                     CPageAddr(firstPage(x), file), CPageAddr(firstPage(x), file), CPageAddr(x.IamPage, file),
                     CI64(data + (x.IamPage != 0 ? 1 : 0)), CI64(data), CI64(x.Reserved())};
        if (V2008() && !Newer()) r.push_back(CI32(1));
        add({x.AllocUnitId}, std::move(r));
        // Large-object (type 2) and row-overflow (type 3) units own no pages here.
        for (auto [unit, type] : {std::pair{x.LobUnitId, 2}, std::pair{x.OverflowUnitId, 3}}) {
          // The id 0 means that the table has no such unit. The units that do exist have zero
          // addresses and counts.
          if (unit == 0) continue;
          CellRow o = {CI64(unit), CTiny(type), CI64(x.RowsetId), CI32(0), CSmall(1),
                       CPageAddr(0, file), CPageAddr(0, file), CPageAddr(0, file), CI64(0), CI64(0), CI64(0)};
          // SysAllocUnits has the dbfragid column under this same condition, so these two tests
          // and the one in DefineSystemTables change together.
          if (V2008() && !Newer()) o.push_back(CI32(1));
          add({unit}, std::move(o));
        }
      }
      break;
    case 8: {  // sysfiles1: the data file, then the log
      // The log's path comes from the data file's: C:\Data\synth.mdf gives C:\Data\synth_log.ldf.
      // The ending is matched in upper or lower case; with another ending the whole name is kept
      // and _log.ldf follows it.
      std::string log = o_.PhysicalName;
      const std::size_t n = log.size();
      if (n >= 4 && log[n - 4] == '.' && std::tolower(static_cast<unsigned char>(log[n - 3])) == 'm' &&
          std::tolower(static_cast<unsigned char>(log[n - 2])) == 'd' &&
          std::tolower(static_cast<unsigned char>(log[n - 1])) == 'f')
        log.resize(n - 4);
      log += "_log.ldf";
      add({0}, {CI32(V2000() ? 3 : 2), CSmall(o_.FileId), CNChar(o_.DatabaseName, 256), CNChar(o_.PhysicalName, 520)});
      add({1}, {CI32(V2000() ? 0xC042 : 0x100042), CSmall(2), CNChar(o_.DatabaseName + "_log", 256), CNChar(log, 520)});
      break;
    }
    case 13:  // syshobtcolumns
      for (const Table& x : tables_)
        for (const ColSpec& c : x.Columns)
          add({x.RowsetId, c.ColumnId},
              {CI64(x.RowsetId), CI32(c.ColumnId), CI32(x.System ? 32 : 0), CSmall(x.Clustered && c.Key ? 1 : 0),
               CTiny(c.Type), CSmall(c.Length), CTiny(c.Precision), CTiny(c.Scale), CI32(c.Collation(v)),
               CSmall(c.Offset), CSmall(0), CTiny(c.BitPos), CTiny(0), CSmall(c.NullBit), CSmall(0)});
      break;
    case 34:  // sysschobjs
      for (const Table& x : tables_)
        add({x.ObjectId}, {CI32(x.ObjectId), CNVar(x.Name), CI32(x.System ? 4 : 1), CTiny(0),
                           CI32(x.System ? 917505 : 917504), CChar(x.System ? "S" : "U", 2), CI32(0), CTiny(1),
                           CI32(static_cast<std::int64_t>(x.Columns.size())), CDateTime(kCatalogDays, kCatalogTicks),
                           CDateTime(kCatalogDays, kCatalogTicks + 300)});
      if (Newer())
        for (KeyedRow& k : rows) k.Row.push_back(CI32(0));
      break;
    case 41:  // syscolpars
      for (const Table& x : tables_)
        for (const ColSpec& c : x.Columns) {
          const int status = (c.Nullable ? 0 : 1) | (c.Type == kChar || c.Type == kVarChar || c.Type == kNChar ||
                                                              c.Type == kNVarChar || c.Type == kBinary ||
                                                              c.Type == kVarBinary
                                                          ? 2
                                                          : 0);
          add({x.ObjectId, 0, c.ColumnId},
              {CI32(x.ObjectId), CSmall(0), CI32(c.ColumnId), CNVar(c.Name), CTiny(c.Type), CI32(c.UType()),
               CSmall(c.Length), CTiny(c.Precision), CTiny(c.Scale), CI32(c.Collation(v)), CI32(status),
               CSmall(c.Length), CI32(0), CI32(0), CI32(0), kNull});
        }
      break;
    default:
      throw std::logic_error("no rows for system table " + t.Name);
  }
  // Rows of a clustered table must lie in key order across its chained pages. Keys compare number
  // by number, so the columns of one object stay together in column order. sysfiles1 is not
  // clustered and keeps the order given above.
  if (t.Clustered)
    std::stable_sort(rows.begin(), rows.end(), [](const KeyedRow& a, const KeyedRow& b) { return a.Key < b.Key; });
  std::vector<CellRow> out;
  for (KeyedRow& k : rows) out.push_back(std::move(k.Row));
  return out;
}

// Encodes every table's records and splits them into pages. The second
// pass, with page numbers known, must give records of the same sizes.
void Builder::EncodeAndPack(bool final) {
  for (Table& t : tables_) {
    std::vector<Bytes> recs;
    const std::vector<const ColSpec*> stored = Stored(t.Columns);
    if (t.System) {
      for (const CellRow& r : SystemRows(t)) recs.push_back(EncodeRecord(stored, t.FixedEnd, r));
    } else if (t.Records.empty()) {
      // User records hold no page numbers, so they are encoded in the first pass and skipped in
      // the second. A user table without rows comes here again and gives no records again.
      recs.reserve(t.Rows.size());
      for (const CellRow& r : t.Rows) recs.push_back(EncodeRecord(stored, t.FixedEnd, r));
      t.Rows.clear();
    } else {
      continue;
    }
    // A record is kept within one page; longer rows are refused with the table's name instead of
    // being split.
    for (const Bytes& r : recs)
      if (static_cast<int>(r.size()) > kMaxRecord)
        Bad(t.Name + ": a row of " + std::to_string(r.size()) + " bytes exceeds " + std::to_string(kMaxRecord));
    if (final) {
      // Pages were handed out for the first pass's sizes. A different count or size would no
      // longer fit PageRecordCounts, so it stops the build.
      if (recs.size() != t.Records.size()) throw std::logic_error("catalog row count changed: " + t.Name);
      for (std::size_t i = 0; i < recs.size(); ++i)
        if (recs[i].size() != t.Records[i].size()) throw std::logic_error("catalog row size changed: " + t.Name);
      t.Records = std::move(recs);
      continue;
    }
    t.Records = std::move(recs);
    t.PageRecordCounts.clear();
    int used = kHeaderSize, count = 0;
    for (const Bytes& r : t.Records) {
      // A record needs 2 more bytes for its slot, and the slots of the records before it count
      // too. Rows of 100 bytes fit 79 to a page: 96 + 79 * 102 is 8154, and one more would make
      // 8256.
      const int need = static_cast<int>(r.size()) + 2;
      // A page takes at least one record, so no empty page is cut. RowsPerPage is an upper limit:
      // a page that is full earlier ends earlier.
      if (count > 0 && ((t.RowsPerPage > 0 && count == t.RowsPerPage) || used + need + 2 * count > kPageSize)) {
        t.PageRecordCounts.push_back(count);
        used = kHeaderSize;
        count = 0;
      }
      used += static_cast<int>(r.size());
      ++count;
    }
    if (count > 0) t.PageRecordCounts.push_back(count);
  }
}

void Builder::EnsureExtent(int e) {
  // Keeps the file within what one GAM page, one SGAM page and one IAM page per table can
  // describe, since no second set is written.
  if (static_cast<std::int64_t>(e + 1) * 8 > kGamExtents * std::int64_t{8})
    Bad("the synthetic file would pass the first GAM interval (511232 pages)");
  // Both lists grow together, with 8 page entries per extent, so a page can be looked up once its
  // extent is known here.
  if (static_cast<int>(extentState_.size()) <= e) {
    extentState_.resize(static_cast<std::size_t>(e) + 1, 0);
    pageUsed_.resize(static_cast<std::size_t>(e + 1) * 8, 0);
  }
}

int Builder::TakeExtent(bool uniform) {
  for (;;) {
    const int e = nextExtent_++;
    EnsureExtent(e);
    bool reserved = false;
    for (int p = e * 8; p < e * 8 + 8; ++p) reserved = reserved || IsReservedPage(p);
    // A uniform extent belongs to one table with all its 8 pages, so it must not contain a
    // reserved page. Extent 4 with page 32 and extent 1011 with page 8088 become mixed instead,
    // and the search goes on.
    if (uniform && reserved) {
      extentState_[static_cast<std::size_t>(e)] = 1;
      pendingMixed_.push_back(e);
      continue;
    }
    extentState_[static_cast<std::size_t>(e)] = uniform ? 2 : 1;
    return e;
  }
}

std::int32_t Builder::TakeMixedPage() {
  for (;;) {
    if (mixedExtent_ >= 0) {
      for (int p = mixedExtent_ * 8; p < mixedExtent_ * 8 + 8; ++p) {
        // The first free page in number order is taken. Page 8 is thus the first table's IAM page,
        // page 9 is reserved, and page 10 is its first data page.
        if (IsReservedPage(p) || pageUsed_[static_cast<std::size_t>(p)] != 0) continue;
        pageUsed_[static_cast<std::size_t>(p)] = 1;
        return p;
      }
    }
    // Extents put aside by TakeExtent are used before a new one is opened, so their free pages are
    // not left behind.
    if (!pendingMixed_.empty()) {
      mixedExtent_ = pendingMixed_.front();
      pendingMixed_.pop_front();
    } else {
      mixedExtent_ = TakeExtent(false);
    }
  }
}

// IAM page and first eight data pages from mixed extents, the rest in
// uniform extents; sysfiles1 keeps page 32.
void Builder::Allocate() {
  // The entries must exist before they are written, as EnsureExtent is what sizes the lists.
  // Extents 0 and 1 hold the allocation, boot and first table pages.
  EnsureExtent(1);
  extentState_[0] = extentState_[1] = 1;
  EnsureExtent(4);
  extentState_[4] = 1;  // holds page 32
  pageUsed_[32] = 1;
  for (Table& t : tables_) {
    const int n = static_cast<int>(t.PageRecordCounts.size());
    t.Pages.clear();
    // A table without rows owns neither data pages nor an IAM page; its catalog rows then show
    // zero addresses.
    if (n == 0) continue;
    t.IamPage = TakeMixedPage();
    int extent = -1, inExtent = 8;
    for (int i = 0; i < n; ++i) {
      // The first page of sysfiles1 is fixed at 32, but its IAM page is taken from the mixed pages
      // like the others.
      if (t.System && t.ObjectId == 8 && i == 0) {
        t.Pages.push_back(32);
        t.SinglePages.push_back(32);
      } else if (i < 8) {
        const std::int32_t p = TakeMixedPage();
        t.Pages.push_back(p);
        t.SinglePages.push_back(p);
      } else {
        // A new extent is opened when the last is full. With 50 data pages, 8 are single and 42
        // need six extents, the last with 2 pages in use.
        if (inExtent == 8) {
          extent = TakeExtent(true);
          t.UniformExtents.push_back(extent);
          inExtent = 0;
        }
        const std::int32_t p = extent * 8 + inExtent++;
        pageUsed_[static_cast<std::size_t>(p)] = 1;
        t.Pages.push_back(p);
      }
    }
  }
  // The file ends after the last extent in use, or at MinPages if that is larger. Because extent 4
  // is in use, a file has at least 40 pages.
  std::int64_t last = 33;
  for (std::size_t p = 0; p < pageUsed_.size(); ++p)
    if (pageUsed_[p] != 0) last = std::max<std::int64_t>(last, static_cast<std::int64_t>(p) + 1);
  for (std::size_t e = 0; e < extentState_.size(); ++e)
    if (extentState_[e] != 0) last = std::max<std::int64_t>(last, static_cast<std::int64_t>(e + 1) * 8);
  last = std::max<std::int64_t>(last, o_.MinPages);
  if (last > kGamExtents * std::int64_t{8}) Bad("MinPages passes the first GAM interval (511232 pages)");
  pageCount_ = static_cast<std::int32_t>(last);
  // With a large MinPages the file reaches past the allocated extents; the lists must cover those
  // pages too, as the allocation maps read them.
  EnsureExtent((pageCount_ - 1) / 8);
}

void Builder::Header(std::int32_t p, std::uint8_t type, std::int32_t objId, std::uint16_t indexId, std::uint8_t tfb,
                     std::uint16_t pmin) {
  // Writes into a zeroed page, so fields not set here stay 0: the links to other pages, the record
  // counts and the protection word.
  std::uint8_t* h = PageAt(p);
  h[0] = 1;
  h[1] = type;
  h[2] = tfb;
  PutLe(h + 6, indexId, 2);
  PutLe(h + 14, pmin, 2);
  PutLe(h + 24, static_cast<std::uint32_t>(objId), 4);
  PutLe(h + 32, static_cast<std::uint32_t>(p), 4);
  PutLe(h + 36, o_.FileId, 2);
  PutLe(h + 40, o_.LogFile, 4);  // m_lsn: the log file, a block, slot 1
  PutLe(h + 44, static_cast<std::uint32_t>(100 + p), 4);
  PutLe(h + 48, 1, 2);
}

void Builder::PlaceRecords(std::int32_t p, const std::vector<const Bytes*>& recs) {
  std::uint8_t* page = PageAt(p);
  // Records start right behind the header, not after earlier ones, so a page must get its records
  // in a single call.
  int at = kHeaderSize;
  for (std::size_t k = 0; k < recs.size(); ++k) {
    const Bytes& r = *recs[k];
    if (at + static_cast<int>(r.size()) > kPageSize - 2 * static_cast<int>(recs.size()))
      throw std::logic_error("records overflow page " + std::to_string(p));
    std::copy(r.begin(), r.end(), page + at);
    // Slots grow backwards from the end of the page, slot 0 at 8190 and slot 1 at 8188.
    PutLe(page + kPageSize - 2 - 2 * k, static_cast<std::uint64_t>(at), 2);
    at += static_cast<int>(r.size());
  }
  PutLe(page + 22, recs.size(), 2);
  // Free bytes are what lies between the last record and the slots. A GAM page with records of 94
  // and 7992 bytes has them at 96 and 190, ends at 8182 and keeps 8192 - 8182 - 4 = 6 bytes free.
  PutLe(page + 28, static_cast<std::uint64_t>(kPageSize - at - 2 * static_cast<int>(recs.size())), 2);
  PutLe(page + 30, static_cast<std::uint64_t>(at), 2);
}

std::uint8_t Builder::Fullness(std::int32_t p) {
  const std::uint8_t* page = PageAt(p);
  // Reads the count that PlaceRecords stored, so the records must be in place. With 38 bytes free
  // the page is 99 percent full and gets 4, the highest level.
  const int freeCnt = page[28] | (page[29] << 8);
  const int pct = (kPageSize - kHeaderSize - freeCnt) * 100 / (kPageSize - kHeaderSize);
  return static_cast<std::uint8_t>(pct == 0 ? 0 : pct <= 50 ? 1 : pct <= 80 ? 2 : pct <= 95 ? 3 : 4);
}

void Builder::RenderDataPages(const Table& t) {
  // Runs on across the pages: they take the records in order, with the counts fixed by
  // EncodeAndPack.
  std::size_t next = 0;
  for (std::size_t k = 0; k < t.Pages.size(); ++k) {
    const std::int32_t p = t.Pages[k];
    Header(p, 1, t.PageObjId, t.PageIndexId, t.TypeFlagBits, static_cast<std::uint16_t>(t.FixedEnd));
    // Pages of a clustered table are linked both ways in key order. The first page has no previous
    // and the last no next page, shown by the zeros of the fresh page; other tables have no links
    // and are found through the IAM page.
    if (t.Clustered) {
      std::uint8_t* h = PageAt(p);
      if (k > 0) {
        PutLe(h + 8, static_cast<std::uint32_t>(t.Pages[k - 1]), 4);
        PutLe(h + 12, o_.FileId, 2);
      }
      if (k + 1 < t.Pages.size()) {
        PutLe(h + 16, static_cast<std::uint32_t>(t.Pages[k + 1]), 4);
        PutLe(h + 20, o_.FileId, 2);
      }
    }
    if (p == 32) PageAt(p)[4] = 0x04;
    std::vector<const Bytes*> recs;
    for (int i = 0; i < t.PageRecordCounts[k]; ++i) recs.push_back(&t.Records[next++]);
    PlaceRecords(p, recs);
    // Combines the allocated bit, the mixed bit and the fullness: a full page is 0x64 in a mixed
    // extent and 0x44 in a uniform one.
    const bool mixed = extentState_[static_cast<std::size_t>(p / 8)] == 1;
    pfs_[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(0x40 | (mixed ? 0x20 : 0) | Fullness(p));
  }
}

void Builder::RenderIam(const Table& t) {
  if (t.IamPage == 0) return;
  const std::int32_t p = t.IamPage;
  Header(p, 10, t.PageObjId, t.IamIndexId, 0, 90);
  Bytes head(94, 0);
  PutLe(&head[2], 94, 2);
  PutLe(&head[44], o_.FileId, 2);  // first page of the interval: page 0 of this file
  // The 8 places of 6 bytes run from byte 46 to the end of the 94-byte record; unused ones remain
  // zero.
  for (std::size_t m = 0; m < t.SinglePages.size() && m < 8; ++m) {
    PutLe(&head[46 + 6 * m], static_cast<std::uint32_t>(t.SinglePages[m]), 4);
    PutLe(&head[50 + 6 * m], o_.FileId, 2);
  }
  Bytes bitmap(7992, 0);
  PutLe(&bitmap[2], 7992, 2);
  // One bit per extent, lowest bit first, after the 4-byte record header. Extent 12 is bit 4 of
  // byte 5. The single pages' mixed extents are not marked, because other tables share them.
  for (int e : t.UniformExtents) bitmap[4 + static_cast<std::size_t>(e / 8)] |= static_cast<std::uint8_t>(1u << (e % 8));
  PlaceRecords(p, {&head, &bitmap});
  // Allocated, mixed and IAM page bits, with a fullness of 0.
  pfs_[static_cast<std::size_t>(p)] = 0x70;
}

void Builder::RenderAllocationPages() {
  // Pages of the first extent and the boot page count as full and allocated.
  for (int p : {0, 1, 2, 3, 6, 7}) pfs_[static_cast<std::size_t>(p)] = 0x44;
  pfs_[9] = 0x64;
  for (std::int32_t p = kPagesPerPfs; p < pageCount_; p += kPagesPerPfs) pfs_[static_cast<std::size_t>(p)] = 0x44;

  const int extents = pageCount_ / 8;
  // In the GAM a set bit means a free extent, so it starts full of ones and loses bits. In the
  // SGAM a set bit means a mixed extent with a free page, so it starts empty.
  Bytes gam(7992, 0xFF), sgam(7992, 0), zeros(7992, 0), head(94, 0);
  for (Bytes* b : {&gam, &sgam, &zeros}) {
    (*b)[0] = (*b)[1] = 0;
    PutLe(&(*b)[2], 7992, 2);
  }
  PutLe(&head[2], 94, 2);
  for (int e = 0; e < extents; ++e) {
    bool used = extentState_[static_cast<std::size_t>(e)] != 0, freePage = false;
    for (int p = e * 8; p < e * 8 + 8; ++p) {
      // Reserved pages count as in use although pageUsed_ does not list most of them, so extent 0
      // shows as used.
      const bool inUse = pageUsed_[static_cast<std::size_t>(p)] != 0 || (IsReservedPage(p) && p < pageCount_);
      used = used || inUse;
      freePage = freePage || (!inUse && !IsReservedPage(p));
    }
    const std::size_t byte = 4 + static_cast<std::size_t>(e / 8);
    const auto bit = static_cast<std::uint8_t>(1u << (e % 8));
    if (used) gam[byte] &= static_cast<std::uint8_t>(~bit);
    // A mixed extent whose pages are all taken has neither bit set, so both maps say that nothing
    // is to be had there.
    if (extentState_[static_cast<std::size_t>(e)] == 1 && freePage) sgam[byte] |= bit;
  }
  Header(2, 8, 99, 0, 0, 90);
  PlaceRecords(2, {&head, &gam});
  Header(3, 9, 99, 0, 0, 90);
  PlaceRecords(3, {&head, &sgam});
  Header(6, 16, 99, 0, 0, 90);
  PlaceRecords(6, {&head, &zeros});
  Header(7, 17, 99, 0, 0, 90);
  PlaceRecords(7, {&head, &zeros});

  // Page 1 describes pages from 0 on, but page 8088 and its multiples describe pages from their
  // own number on. This has to follow the lines that fill pfs_, since the bytes are copied here.
  for (std::int32_t p = 1; p < pageCount_; p = (p == 1 ? kPagesPerPfs : p + kPagesPerPfs)) {
    const std::int32_t base = p == 1 ? 0 : p;
    Bytes rec(4 + kPagesPerPfs, 0);
    PutLe(&rec[2], rec.size(), 2);
    // The record has its full length in a short file too. The unused zeros at its end let
    // AppendFreedCopy enter a page added later.
    for (int j = 0; j < kPagesPerPfs && base + j < pageCount_; ++j) rec[4 + static_cast<std::size_t>(j)] = pfs_[static_cast<std::size_t>(base + j)];
    Header(p, 11, 99, 0, 0, 0);
    PlaceRecords(p, {&rec});
  }
}

void Builder::RenderBootPage() {
  const int length = V2000() ? 552 : o_.Version == "SQL2005" ? 732 : 1444;
  const int createVersion = V2000() ? 539 : o_.Version == "SQL2005" ? 611 : 655;
  Bytes rec(static_cast<std::size_t>(length), 0);
  PutLe(&rec[2], rec.size(), 2);
  PutLe(&rec[4], static_cast<std::uint16_t>(o_.BootVersion), 2);  // dbi_version: page byte 100
  // The creation version is capped at the boot version, so a file cannot seem to be made by a
  // later version than its own: with boot version 661 it is 655.
  PutLe(&rec[6], static_cast<std::uint16_t>(std::min(o_.BootVersion, createVersion)), 2);
  PutLe(&rec[36], 0x40010008, 4);
  PutLe(&rec[40], 2105058535, 4);
  const Cell crdate = CDateTime(kCatalogDays, kCatalogTicks);
  std::copy(crdate->begin(), crdate->end(), rec.begin() + 44);
  Bytes name = Utf16(o_.DatabaseName);
  // The field is 256 bytes long, so a longer name is cut there and cannot run over the bytes
  // behind it.
  name.resize(std::min<std::size_t>(name.size(), 256));
  std::fill(rec.begin() + 52, rec.begin() + 52 + 256, 0x20);
  std::copy(name.begin(), name.end(), rec.begin() + 52);
  Header(9, 13, 99, 0, 0, 0);
  PlaceRecords(9, {&rec});
}

// The file header record: fixed part of 4 zero bytes and only variable
// columns; the fifth holds the size in pages and the sixth the maximum size
// 0xFFFFFFFF (unlimited), so the size is the value just before the first
// four 0xFF bytes of the record.
void Builder::RenderFileHeader() {
  const std::uint8_t kBinding[16] = {0x4B, 0x9D, 0x9E, 0x22, 0x36, 0x47, 0x85, 0x4A,
                                     0xA5, 0x89, 0x6E, 0x74, 0xC9, 0x57, 0xE4, 0x52};
  const std::uint8_t kFamily[16] = {0xB7, 0xE4, 0x0C, 0x3A, 0x11, 0x13, 0x46, 0x49,
                                    0xB2, 0xD6, 0xC2, 0xC9, 0x03, 0x9E, 0xB0, 0x6D};
  const Bytes binding(std::begin(kBinding), std::end(kBinding));
  const Bytes family(std::begin(kFamily), std::end(kFamily));
  // The size is at most 511232, so its top byte is 0 and the run of 0xFF bytes begins exactly with
  // the maximum size behind it. This is what makes the search described above work.
  const Bytes size = Le(static_cast<std::uint32_t>(pageCount_), 4);
  const Bytes unlimited = Le(0xFFFFFFFFu, 4);
  auto z = [](int n) { return Bytes(static_cast<std::size_t>(n), 0); };
  std::vector<Bytes> vars;
  if (V2000()) {
    vars = {binding, z(0), Le(o_.FileId, 2), Le(1, 2), size, unlimited, Le(10, 4), z(4), z(0),
            Le(0x6A00000005ULL, 10), z(0), z(0), size, Le(0x100000, 4), unlimited, Le(512, 4),
            z(0), z(0), z(0), z(10), z(10), z(16)};
  } else {
    vars = {binding, z(0), Le(o_.FileId, 2), Le(1, 2), size, unlimited, Le(128, 4), z(4), z(10), z(10), z(10),
            z(0), size, z(4), unlimited, Le(512, 4), z(10), z(28), z(10), z(10), z(10), family, z(10), family,
            z(4), z(10), z(0), Utf16(o_.DatabaseName), z(16), z(0), z(0), z(0), z(0), z(0), z(0), z(16),
            z(0), z(0), z(10), z(10), z(28), z(10), z(16), z(28)};
    if (V2008()) {
      vars.push_back(z(8));
      vars.push_back(z(600));
    }
  }
  // One more than the variable columns, for the fixed part. Unlike EncodeRecord, the variable part
  // keeps empty columns at its end, and the null bitmap stays zero, so they are empty rather than
  // NULL.
  const int n = static_cast<int>(vars.size()) + 1;
  Bytes rec = {0x30, 0x00, 0x08, 0x00, 0, 0, 0, 0};
  AppendLe(rec, static_cast<std::uint64_t>(n), 2);
  rec.resize(rec.size() + static_cast<std::size_t>((n + 7) / 8), 0);
  AppendLe(rec, vars.size(), 2);
  const std::size_t endsAt = rec.size();
  rec.resize(rec.size() + 2 * vars.size(), 0);
  for (std::size_t j = 0; j < vars.size(); ++j) {
    rec.insert(rec.end(), vars[j].begin(), vars[j].end());
    PutLe(&rec[endsAt + 2 * j], rec.size(), 2);
  }
  Header(0, 15, 99, 0, 0, 0);
  PageAt(0)[4] = o_.Version == "SQL2005" ? 0x00 : 0x08;
  PlaceRecords(0, {&rec});
}

// Torn-page bits: pattern 1 on even pages, 2 on odd pages. Checksums over
// the finished page. Zero pages stay zero.
void Builder::Protect() {
  // Has to be the last step on the bytes: a checksum covers the whole page, and torn bits replace
  // data bits that earlier steps write.
  for (std::int32_t p = 0; p < pageCount_; ++p) ProtectPage(PageAt(p), p, o_.Protection);
}

void ProtectPage(std::uint8_t* page, std::int32_t p, SynthProtection protection) {
  {
    if (protection == SynthProtection::None) return;
    // A page of zeros is one that was not written, and marking it would make it look used.
    if (std::all_of(page, page + kPageSize, [](std::uint8_t b) { return b == 0; })) return;
    if (protection == SynthProtection::TornBits) {
      page[5] = static_cast<std::uint8_t>((page[5] & 0xF0) | 1);
      const std::uint32_t pattern = (p % 2 == 0) ? 1 : 2;
      std::uint32_t saved = pattern;
      // The low two bits at the end of sector k move to bits 2k and 2k + 1 of the saved word, so
      // sector 15 uses bits 30 and 31, and a reader can put them back. The page must still have
      // its data in those places, since whatever is there gets saved. Sector 0 keeps its own bits.
      for (int k = 1; k < 16; ++k) {
        std::uint8_t& end = page[512 * k + 511];
        saved |= static_cast<std::uint32_t>(end & 3) << (2 * k);
        end = static_cast<std::uint8_t>((end & 0xFC) | pattern);
      }
      PutLe(page + 60, saved, 4);
    } else {
      // The kind of protection is entered before the sum is taken, because the sum includes this
      // byte.
      page[5] = static_cast<std::uint8_t>((page[5] & 0xF0) | 2);
      std::uint32_t sum = 0;
      for (int i = 0; i < kPageSize / 4; ++i) {
        // Word 15 is bytes 60 to 63, where the sum itself goes, so it cannot be part of it.
        if (i == 15) continue;
        std::uint32_t w = 0;
        for (int b = 3; b >= 0; --b) w = (w << 8) | page[4 * i + b];
        // A sector has 128 words, and its number sets the rotation: 15 bits for sector 0 down to
        // none for sector 15. The same words in another sector thus give a different sum.
        sum ^= std::rotl(w, 15 - i / 128);
      }
      PutLe(page + 60, sum, 4);
    }
  }
}

void Builder::Render(SynthDatabase& db) {
  // Pages not written later stay zero, which also serves as the default for the header fields.
  db_.assign(static_cast<std::size_t>(pageCount_) * kPageSize, 0);
  pfs_.assign(static_cast<std::size_t>(pageCount_), 0);
  for (const Table& t : tables_) {
    RenderDataPages(t);
    RenderIam(t);
  }
  // Follows the loop over the tables, which fills the PFS bytes that are written out here.
  RenderAllocationPages();
  RenderBootPage();
  RenderFileHeader();
  Protect();
  // PageAt must not be used after this, as the bytes have moved to the result.
  db.Bytes = std::move(db_);
  db.PageCount = pageCount_;
  for (const Table& t : tables_) {
    SynthTableInfo info;
    info.Name = t.Name;
    info.ObjectId = t.ObjectId;
    info.System = t.System;
    info.RowsetId = t.RowsetId;
    info.AllocUnitId = t.AllocUnitId;
    info.PageObjId = t.PageObjId;
    info.PageIndexId = t.PageIndexId;
    info.IamPage = t.IamPage;
    info.DataPages = t.Pages;
    // The table's own list is in the order of its records. This copy is sorted by page number, so
    // a clustered table's chain has to be read from the page headers.
    std::sort(info.DataPages.begin(), info.DataPages.end());
    info.RowCount = static_cast<std::int64_t>(t.Records.size());
    db.Tables.push_back(std::move(info));
  }
}

SynthDatabase Builder::Run() {
  // The order is fixed: columns are laid out before ids are given, since units depend on the
  // column types; packing tells Allocate the page counts; and the second pass puts the allocated
  // page numbers into the catalog without moving a record.
  Validate();
  DefineSystemTables();
  DefineUserTables();
  AssignIds();
  EncodeAndPack(false);
  Allocate();
  EncodeAndPack(true);
  SynthDatabase db;
  Render(db);
  return db;
}

// ---------------------------------------------------------------- sample data

SynthColumn C(std::string name, std::string type, int length = 0, bool nullable = true, int prec = 0, int scale = 0) {
  // The arguments are in another order than the fields: nullable comes before precision and scale
  // here, because samples set it more often, and last in the struct.
  return SynthColumn{std::move(name), std::move(type), length, prec, scale, nullable};
}
SynthValue N() { return std::nullopt; }
SynthValue S(std::string s) { return SynthValue(std::move(s)); }

// v / 10^digits with exactly `digits` decimals, as decimal(p, digits) shows it: Scaled(250, 2) is "2.50".
std::string Scaled(std::int64_t v, int digits) {
  std::int64_t unit = 1;
  for (int i = 0; i < digits; ++i) unit *= 10;
  // The sign is written separately, as a quotient of 0 would lose it: -1 with two digits is
  // "-0.01".
  std::string s = (v < 0 ? "-" : "") + std::to_string(std::llabs(v) / unit);
  // Adding the unit keeps leading zeros of the fraction: for 5 and two digits, 105 without its
  // first digit is "05". With no digits the fraction is empty and the point is left out.
  std::string frac = std::to_string(std::llabs(v) % unit + unit).substr(1);
  return frac.empty() ? s : s + "." + frac;
}
// v / 100 with two decimals; as money or smallmoney is shown, with four.
std::string Hundredths(std::int64_t v) { return Scaled(v, 2); }
// Multiplying by 100 adds two decimals: 1250 hundredths is shown as "12.5000".
std::string MoneyOfHundredths(std::int64_t v) { return Scaled(v * 100, 4); }
// Text padded with spaces to n characters, as nchar(n) shows it.
std::string PadTo(std::string s, std::size_t n) {
  // Counts bytes, which equal characters for ASCII text alone; its caller passes ASCII words.
  if (s.size() < n) s.resize(n, ' ');
  return s;
}
std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

// Returns null for an unknown name. The pointer leads into Tables and is good until that vector
// changes.
const SynthTableInfo* SynthDatabase::Find(const std::string& name) const {
  for (const SynthTableInfo& t : Tables)
    if (t.Name == name) return &t;
  return nullptr;
}

SynthOptions OptionsFor(const std::string& version, int bootVersion) {
  SynthOptions o;
  o.Version = version;
  // An explicit boot version wins over the usual one. A higher one with SQL2008, such as 706,
  // selects the later catalog layout through Builder::Newer, while the default 661 does not.
  o.BootVersion = bootVersion != 0 ? bootVersion : version == "SQL2000" ? 539 : version == "SQL2005" ? 611 : 661;
  return o;
}

SynthDatabase BuildSynthDatabase(const SynthOptions& options, const std::vector<SynthTable>& tables) {
  return Builder(options, tables).Run();
}

std::vector<std::uint8_t> BuildDatabase(const SynthOptions& options, const std::vector<SynthTable>& tables) {
  return BuildSynthDatabase(options, tables).Bytes;
}

namespace {

// The result has 32 bits, so an 8-byte id is read in two halves, as DropTable does.
std::uint32_t GetLe(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::uint8_t* PageOf(SynthDatabase& db, std::int32_t page) {
  // Checks against the bytes themselves, so a wrong page number throws instead of reaching outside
  // the buffer. The returned pointer is lost once db.Bytes grows.
  if (page < 0 || static_cast<std::size_t>(page + 1) * kPageSize > db.Bytes.size())
    throw std::invalid_argument("no page " + std::to_string(page));
  return db.Bytes.data() + static_cast<std::size_t>(page) * kPageSize;
}

// Offset of the record in slot k, and its length.
std::pair<int, int> RecordAt(const std::uint8_t* page, int k) {
  const int s = static_cast<int>(GetLe(page + 8190 - 2 * k, 2));
  if (k >= static_cast<int>(GetLe(page + 22, 2)) || s < kHeaderSize) throw std::invalid_argument("no record in slot");
  const int f = static_cast<int>(GetLe(page + s + 2, 2));
  const int n = static_cast<int>(GetLe(page + s + f, 2));
  // The position after the null bitmap. The record has no stored length, so it is worked out from
  // the fixed part, the column count and, if there is one, the variable part.
  const int p = s + f + 2 + (n + 7) / 8;
  if ((page[s] & 0x20) == 0) return {s, p - s};
  const int v = static_cast<int>(GetLe(page + p, 2));
  // The last end offset is the length of the record. Its top bit may mark an off-row pointer and
  // is masked out.
  return {s, v == 0 ? p + 2 - s : static_cast<int>(GetLe(page + p + 2 * v, 2) & 0x7FFF)};
}

// Appends a record to the page's free data and slot array; its slot.
int AppendRecord(std::uint8_t* page, const Bytes& rec) {
  const int count = static_cast<int>(GetLe(page + 22, 2));
  const int at = static_cast<int>(GetLe(page + 30, 2));
  // Tested before anything is written, so a full page is left as it was.
  if (at + static_cast<int>(rec.size()) > 8190 - 2 * (count + 1)) throw std::invalid_argument("no room on the page");
  std::copy(rec.begin(), rec.end(), page + at);
  PutLe(page + 8190 - 2 * count, static_cast<std::uint64_t>(at), 2);
  PutLe(page + 22, static_cast<std::uint64_t>(count + 1), 2);
  PutLe(page + 30, static_cast<std::uint64_t>(at) + rec.size(), 2);
  // The new record and its 2-byte slot both come out of the free space.
  PutLe(page + 28, GetLe(page + 28, 2) - rec.size() - 2, 2);
  return count;
}

}  // namespace

// Moves a row to the end of toPage and leaves a pointer in its old place. Both copies refer to
// each other by page, file and slot. The old slot keeps its number, so references to the row still
// lead to it through the stub.
int ForwardRow(SynthDatabase& db, std::int32_t fromPage, int slot, std::int32_t toPage) {
  std::uint8_t* from = PageOf(db, fromPage);
  std::uint8_t* to = PageOf(db, toPage);
  const auto [s, length] = RecordAt(from, slot);
  const Bytes old(from + s, from + s + length);
  const int f = static_cast<int>(GetLe(&old[2], 2));
  const int n = static_cast<int>(GetLe(&old[static_cast<std::size_t>(f)], 2));
  const std::size_t p = static_cast<std::size_t>(f + 2 + (n + 7) / 8);
  // The forwarded record: fixed data and null bitmap as they were, the
  // variable-length columns and one more, the pointer back to the stub.
  Bytes rec(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(p));
  // The mask clears the record type in bits 1 to 3 while keeping the null bitmap bit. Type 1 marks
  // a forwarded record, and the variable part is needed for the back pointer even if the row had
  // none.
  rec[0] = static_cast<std::uint8_t>((rec[0] & 0xF1) | 0x02 | 0x20);
  const int v = (old[0] & 0x20) != 0 ? static_cast<int>(GetLe(&old[p], 2)) : 0;
  std::vector<std::uint32_t> ends;
  // One more end offset pushes the variable data back by 2 bytes, so each end grows by 2. A flag
  // in the top bit survives the addition.
  for (int j = 1; j <= v; ++j) ends.push_back(GetLe(&old[p + 2 * static_cast<std::size_t>(j)], 2) + 2);
  const std::size_t dataAt = (old[0] & 0x20) != 0 ? p + 2 + 2 * static_cast<std::size_t>(v) : p;
  AppendLe(rec, static_cast<std::uint64_t>(v + 1), 2);
  for (std::uint32_t e : ends) AppendLe(rec, e + (v == 0 ? 0 : 0), 2);
  // The back pointer takes 10 bytes at the very end. For a 17-byte row with an int and "ab", p is
  // 11 and v is 1: 11 + 2 + 4 + 2 + 10 = 29, with "ab" now ending at 19.
  const std::size_t backEnd = p + 2 + 2 * static_cast<std::size_t>(v + 1) + (old.size() - dataAt) + 10;
  AppendLe(rec, backEnd, 2);
  rec.insert(rec.end(), old.begin() + static_cast<std::ptrdiff_t>(dataAt), old.end());
  // Read before the record is appended, so it is the slot the record will get; the check after
  // AppendRecord confirms this.
  const int newSlot = static_cast<int>(GetLe(to + 22, 2));
  AppendLe(rec, 0x0004, 2);  // the back pointer's marker, then the stub's row id
  AppendLe(rec, static_cast<std::uint32_t>(fromPage), 4);
  AppendLe(rec, GetLe(from + 36, 2), 2);
  AppendLe(rec, static_cast<std::uint64_t>(slot), 2);
  if (AppendRecord(to, rec) != newSlot) throw std::logic_error("slot");
  // The stub: record type 2 and the forwarded record's row id.
  Bytes stub{0x04};
  AppendLe(stub, static_cast<std::uint32_t>(toPage), 4);
  AppendLe(stub, GetLe(to + 36, 2), 2);
  AppendLe(stub, static_cast<std::uint64_t>(newSlot), 2);
  // The stub takes 9 bytes at the start of the old record. The bytes behind it, the slot and the
  // page's free count stay as they were.
  std::copy(stub.begin(), stub.end(), from + s);
  return newSlot;
}

// Adds a copy of a page behind the end of the file, with its own page number but marked as not
// allocated. It must lie in the first PFS interval because page 1 is where it is entered.
std::int32_t AppendFreedCopy(SynthDatabase& db, std::int32_t page) {
  const std::int32_t copy = db.PageCount;
  if (copy >= kPagesPerPfs) throw std::invalid_argument("the copy would pass the first PFS interval");
  // The bytes are copied out first: inserting a vector's own elements into it while it grows would
  // read memory that has moved.
  const Bytes bytes(PageOf(db, page), PageOf(db, page) + kPageSize);
  db.Bytes.insert(db.Bytes.end(), bytes.begin(), bytes.end());
  ++db.PageCount;
  PutLe(PageOf(db, copy) + 32, static_cast<std::uint32_t>(copy), 4);
  // The PFS byte: the page's fullness kept, its allocated bit clear.
  std::uint8_t* pfs = PageOf(db, 1);
  // Slot 0 of page 1 gives the start of the PFS record, and the page bytes begin 4 bytes in, at
  // page 0.
  const int record = static_cast<int>(GetLe(pfs + 8190, 2));
  std::uint8_t& original = pfs[record + 4 + page];
  // The original's own entry is read but not changed, so that page stays allocated.
  pfs[record + 4 + copy] = static_cast<std::uint8_t>(original & ~0x40);
  return copy;
}

// Marks the catalog rows of a user table as deleted and frees its pages in the PFS. The data pages
// keep their contents, and db.Tables keeps its entry, so a test can still find them.
void DropTable(SynthDatabase& db, const std::string& name) {
  const SynthTableInfo* gone = db.Find(name);
  if (!gone || gone->System) throw std::invalid_argument("no user table " + name);
  const bool v2000 = gone->RowsetId == 0;
  for (const SynthTableInfo& t : db.Tables) {
    if (!t.System) continue;
    // Where a row names the table: the object id, the rowset id or (the
    // units) the owning rowset, at its record offset and of its size.
    std::size_t at = 4;
    int size = 4;
    std::int64_t key = gone->ObjectId;
    switch (t.ObjectId) {
      // These tables begin their fixed data with the object id, which the defaults above describe.
      // sysfiles1 names no table and is skipped by the default case.
      case 1: case 2: case 34: case 41: break;
      case 3: if (!v2000) { size = 8; key = gone->RowsetId; } break;
      case 5: case 13: size = 8; key = gone->RowsetId; break;
      // Matching the owning rowset rather than the unit's own id catches the large-object and
      // row-overflow units of the table as well.
      case 7: at = 13; size = 8; key = gone->RowsetId; break;
      default: continue;
    }
    for (std::int32_t p : t.DataPages) {
      std::uint8_t* page = PageOf(db, p);
      const int slots = static_cast<int>(GetLe(page + 22, 2));
      for (int k = 0; k < slots; ++k) {
        std::uint8_t* rec = page + GetLe(page + 8190 - 2 * k, 2);
        // Looks at primary records alone, type 0, so rows that were marked by an earlier drop are
        // passed over.
        if (((rec[0] >> 1) & 7) != 0) continue;
        const std::uint64_t value = GetLe(rec + at, 4) | (size == 8 ? std::uint64_t{GetLe(rec + at + 4, 4)} << 32 : 0);
        const std::int64_t signedValue = size == 4 ? static_cast<std::int32_t>(value) : static_cast<std::int64_t>(value);
        // Type 6 is a ghost data record: the row keeps its slot and bytes but counts as deleted. A
        // status byte of 0x30 becomes 0x3C.
        if (signedValue == key) rec[0] = static_cast<std::uint8_t>((rec[0] & ~0x0E) | 6 << 1);
      }
    }
  }
  std::uint8_t* pfs = PageOf(db, 1);
  const int record = static_cast<int>(GetLe(pfs + 8190, 2));
  std::vector<std::int32_t> pages = gone->DataPages;
  if (gone->IamPage != 0) pages.push_back(gone->IamPage);
  for (std::int32_t p : pages) {
    if (p >= kPagesPerPfs) throw std::invalid_argument("the table passes the first PFS interval");
    // Clears the allocated bit and leaves fullness and the mixed bit, as AppendFreedCopy does.
    pfs[record + 4 + p] = static_cast<std::uint8_t>(pfs[record + 4 + p] & ~0x40);
  }
}

// ForwardRow, AppendFreedCopy and DropTable change bytes without renewing the protection, so this
// is run after them. With None the pages are left as they are.
void Reprotect(SynthDatabase& db, SynthProtection protection) {
  for (std::int32_t p = 0; p < db.PageCount; ++p) ProtectPage(PageOf(db, p), p, protection);
}

SynthDatabase WriteDatabase(const std::string& path, const SynthOptions& options,
                            const std::vector<SynthTable>& tables) {
  SynthDatabase db = BuildSynthDatabase(options, tables);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(db.Bytes.data()), static_cast<std::streamsize>(db.Bytes.size()));
  // A stream that failed to open stays in its failed state, so this one check covers both opening
  // and writing.
  if (!out) throw std::runtime_error("cannot write " + path);
  return db;
}

std::vector<SynthTable> SampleTables(const std::string& version) {
  // The rows mix ordinary values with limits of the types. Row 3 has an empty City beside a NULL
  // State, which a reader must keep apart, and the dates reach from 1753, stored as negative days,
  // to the last tick of 9999.
  SynthTable customers{"Customers",
                       {C("Id", "int", 0, false), C("Name", "nvarchar", 40, false), C("City", "varchar", 30),
                        C("State", "char", 2), C("Active", "bit", 0, false), C("Vip", "bit"),
                        C("Balance", "money"), C("Joined", "datetime"), C("Rating", "decimal", 0, true, 5, 2)},
                       {{S("1"), S("Alice"), S("Seattle"), S("WA"), S("1"), S("0"), S("12.5000"),
                         S("2008-01-01 00:00:00.000"), S("123.45")},
                        {S("2"), S("张三"), N(), S("BJ"), S("0"), S("1"), S("-0.0001"),
                         S("1999-12-31 23:59:59.997"), S("-123.45")},
                        {S("3"), S("Bob"), S(""), N(), S("1"), N(), N(), N(), N()},
                        {S("4"), S(""), S("Zürich"), S("ZH"), S("0"), S("0"), S("922337203685477.5807"),
                         S("1753-01-01 00:00:00.000"), S("0.01")},
                        {S("5"), S("Carol"), S("Portland"), S("OR"), S("1"), S("1"), S("1000.0000"),
                         S("9999-12-31 23:59:59.997"), S("999.99")}},
                       0};
  SynthTable orders{"Orders",
                    {C("OrderId", "bigint", 0, false), C("CustomerId", "int", 0, false), C("Qty", "smallint"),
                     C("Code", "tinyint"), C("Price", "decimal", 0, true, 12, 4), C("Weight", "float"),
                     C("Ratio", "real"), C("Ref", "uniqueidentifier"), C("Note", "varchar", 100),
                     C("Shipped", "smalldatetime")},
                    {},
                    0};
  // The formulas stay within the column types and the calendar: ids pass 32 bits, Code goes up to
  // 232, months run from 1 to 9 and days from 2 to 28 or 1. The different remainders spread the
  // NULLs over different rows.
  for (int i = 1; i <= 30; ++i) {
    const std::string id = std::to_string(i);
    orders.Rows.push_back({S(std::to_string(9000000000LL + i)), S(std::to_string(1 + i % 5)),
                           S(std::to_string(i * 3 - 40)), i % 6 == 0 ? N() : S(std::to_string(i * 8)),
                           S(Scaled(i * 123400LL, 4)), S(std::to_string(i) + ".5"), S("0.5"),
                           S("33221100-5544-7766-8899-AABBCCDDEE" + Two(i)),
                           i % 4 == 0 ? N() : S("order note " + id),
                           i % 5 == 0 ? N() : S("2009-0" + std::to_string(1 + i % 9) + "-" + Two(i % 28 + 1) + " 13:45:00")});
  }
  std::vector<SynthColumn> all = {
      C("Id", "int", 0, false), C("TinyCol", "tinyint"), C("SmallCol", "smallint"), C("IntCol", "int"),
      C("BigCol", "bigint"), C("BitCol", "bit"), C("CharCol", "char", 5), C("VarcharCol", "varchar", 50),
      C("NcharCol", "nchar", 5), C("NvarcharCol", "nvarchar", 50), C("BinaryCol", "binary", 4),
      C("VarbinaryCol", "varbinary", 16), C("DecimalCol", "decimal", 0, true, 18, 4),
      C("NumericCol", "numeric", 0, true, 9, 0), C("MoneyCol", "money"), C("SmallmoneyCol", "smallmoney"),
      C("FloatCol", "float"), C("RealCol", "real"), C("DatetimeCol", "datetime"),
      C("SmalldatetimeCol", "smalldatetime"), C("GuidCol", "uniqueidentifier")};
  // Values at the edge of their types, so that a reader using too few bytes or the wrong sign
  // shows it.
  SynthRow full = {S("1"), S("255"), S("-32768"), S("-2147483648"), S("9223372036854775807"), S("1"),
                   S("abcde"), S("variable text"), S("xyzzy"), S("中文 text"), S("0xDEADBEEF"),
                   S("0x0102030405"), S("-1234567890.1234"), S("123456789"), S("-922337203685477.5808"),
                   S("214748.3647"), S("3.14159265358979"), S("0.1"),
                   S("2000-02-29 12:34:56.123"), S("2079-06-06 23:59:00"),
                   S("67452301-AB89-EFCD-0123-456789ABCDEF")};
  // Sized from the column list, so it follows when a column is added above; the other two rows
  // need a new cell by hand.
  SynthRow nulls(all.size(), std::nullopt);
  nulls[0] = S("2");
  // Zeros, empty strings and epoch dates, which are stored as zero bytes or nothing and must still
  // read as values, not as NULL.
  SynthRow small = {S("3"), S("0"), S("0"), S("0"), S("0"), S("0"), S("a    "), S(""), S("b    "), S(""),
                    S("0x00000000"), S(""), S("0.0000"), S("0"), S("0.0000"), S("0.0000"), S("0"), S("0"),
                    S("1900-01-01 00:00:00.000"), S("1900-01-01 00:00:00"),
                    S("00000000-0000-0000-0000-000000000000")};
  // Columns and cells are extended together by four, as DefineUserTables refuses a row whose cell
  // count differs. In the last cell, an offset of -01:30 makes the UTC time 01:30 on the same day.
  if (version == "SQL2008") {
    for (SynthColumn c : {C("DateCol", "date"), C("TimeCol", "time", 0, true, 0, 3),
                          C("Datetime2Col", "datetime2", 0, true, 0, 7),
                          C("DtoCol", "datetimeoffset", 0, true, 0, 2)})
      all.push_back(c);
    for (const char* v : {"2008-01-01", "12:34:56.789", "2008-01-01 12:34:56.1234567", "2008-06-30 20:00:00.25 +08:00"})
      full.push_back(S(v));
    for (int i = 0; i < 4; ++i) nulls.push_back(std::nullopt);
    for (const char* v : {"0001-01-01", "00:00:00.000", "0001-01-01 00:00:00.0000000", "0001-01-02 00:00:00.00 -01:30"})
      small.push_back(S(v));
  }
  std::vector<SynthTable> out;
  out.push_back(std::move(customers));
  out.push_back(std::move(orders));
  out.push_back(SynthTable{"AllTypes", std::move(all), {std::move(full), std::move(nulls), std::move(small)}, 0});
  // Has catalog rows but no data or IAM page.
  out.push_back(SynthTable{"Empty", {C("Id", "int", 0, false), C("Name", "varchar", 10)}, {}, 0});
  // The "lobdata" cells say no more than that the value is not NULL; the encoder does not read
  // them. Row 3 has NULL in all columns but the first, so its record has no variable part.
  out.push_back(SynthTable{"Documents",
                           {C("DocId", "int", 0, false), C("Title", "varchar", 40), C("Body", "text"),
                            C("Photo", "image"), C("Memo", "ntext"), C("Tag", "nvarchar", 10)},
                           {{S("1"), S("first"), S("lobdata"), S("lobdata"), S("lobdata"), S("a")},
                            {S("2"), S("second"), N(), S("lobdata"), N(), N()},
                            {S("3"), N(), N(), N(), N(), N()}},
                           0});
  return out;
}

// Makes rows that a test can predict from their number: row 3 has the amount 3.75 and the flag 1,
// and Note is NULL in every seventh row. Zero or fewer rows give a table without data.
SynthTable CountingTable(const std::string& name, int rows, int rowsPerPage) {
  SynthTable t{name,
               {C("Id", "int", 0, false), C("Label", "varchar", 20, false), C("Amount", "decimal", 0, true, 10, 2),
                C("Flag", "bit", 0, false), C("Note", "nvarchar", 30)},
               {},
               rowsPerPage};
  t.Rows.reserve(static_cast<std::size_t>(std::max(rows, 0)));
  for (int i = 1; i <= rows; ++i)
    t.Rows.push_back({S(std::to_string(i)), S("row " + std::to_string(i)), S(Hundredths(i * 125LL)),
                      S(i % 2 == 1 ? "1" : "0"), i % 7 == 0 ? N() : S("note " + std::to_string(i))});
  return t;
}

std::vector<SynthTable> DemoTables(const std::string& version, int rowsPerTable) {
  // The seed is fixed, so the rows look random but repeat from run to run. An added or removed
  // call of rnd changes the values that come after it.
  std::uint64_t seed = 12345;
  auto rnd = [&seed](int n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The upper bits are used because the low bits of such a generator repeat after short periods.
    return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(n));
  };
  static const char* const kCities[] = {"Seattle", "Portland", "Boston", "Austin", "Denver", "上海", "北京", "Zürich"};
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
  auto date = [&](int baseYear) {
    std::string y = std::to_string(baseYear + rnd(20));
    // Days stop at 28 so that every month has them. Years below 1000 are filled with zeros to the
    // four digits ParseDate expects.
    return std::string(4 - y.size(), '0') + y + "-" + Two(1 + rnd(12)) + "-" + Two(1 + rnd(28));
  };
  auto clock = [&] { return Two(rnd(24)) + ":" + Two(rnd(60)) + ":" + Two(rnd(60)); };

  SynthTable customers{"DemoCustomers",
                       {C("CustomerId", "int", 0, false), C("Name", "nvarchar", 50, false), C("City", "nvarchar", 40),
                        C("Country", "char", 2), C("Phone", "varchar", 24), C("Active", "bit", 0, false),
                        C("Since", "datetime"), C("Credit", "money")},
                       {},
                       0};
  SynthTable orders{"DemoOrders",
                    {C("OrderId", "bigint", 0, false), C("CustomerId", "int", 0, false), C("Amount", "decimal", 0, false, 12, 2),
                     C("Discount", "real"), C("Shipped", "smalldatetime"), C("Ref", "uniqueidentifier"),
                     C("Comment", "varchar", 200)},
                    {},
                    0};
  SynthTable products{"DemoProducts",
                      {C("ProductId", "smallint", 0, false), C("Code", "char", 8, false), C("Title", "nvarchar", 60),
                       C("Price", "smallmoney"), C("Stock", "int"), C("Weight", "float"), C("Discontinued", "bit"),
                       C("Image", "varbinary", 32)},
                      {},
                      0};
  SynthTable events{"DemoEvents",
                    {C("EventId", "int", 0, false), C("Kind", "tinyint", 0, false), C("At", "datetime", 0, false),
                     C("Payload", "nvarchar", 100), C("Score", "numeric", 0, true, 9, 3)},
                    {},
                    0};
  SynthTable readings{"DemoReadings",
                      {C("SensorId", "int", 0, false), C("Seq", "bigint", 0, false), C("Value", "float", 0, false),
                       C("Ok", "bit", 0, false), C("Label", "nchar", 10)},
                      {},
                      0};
  if (version == "SQL2008") {
    events.Columns.push_back(C("Day", "date"));
    events.Columns.push_back(C("Clock", "time", 0, true, 0, 3));
    events.Columns.push_back(C("Stamp", "datetime2", 0, true, 0, 7));
    events.Columns.push_back(C("Local", "datetimeoffset", 0, true, 0, 0));
  }
  for (int i = 1; i <= rowsPerTable; ++i) {
    const std::string id = std::to_string(i);
    customers.Rows.push_back({S(id), S("Customer " + id), rnd(10) == 0 ? N() : S(kCities[rnd(8)]),
                              S(rnd(2) == 0 ? "US" : "CN"), rnd(5) == 0 ? N() : S("+1-555-" + std::to_string(1000 + rnd(9000))),
                              S(rnd(3) == 0 ? "0" : "1"), S(date(1990) + " " + clock() + ".000"),
                              S(MoneyOfHundredths(rnd(10000000) - 100000))});
    char guid[40];
    const auto r1 = static_cast<unsigned>(rnd(1 << 30)), r2 = static_cast<unsigned>(rnd(1 << 30)),
               r3 = static_cast<unsigned>(rnd(1 << 30));
    // The row number fills the first group, so the values differ from row to row whatever the
    // random parts are.
    std::snprintf(guid, sizeof guid, "%08X-%04X-%04X-%04X-%04X%08X", static_cast<unsigned>(i), r1 >> 16, r1 & 0xFFFF,
                  r2 >> 16, r2 & 0xFFFF, r3);
    // The customer number lies between 1 and rowsPerTable, so an order refers to a row that
    // DemoCustomers has.
    orders.Rows.push_back({S(std::to_string(100000LL + i)), S(std::to_string(1 + rnd(rowsPerTable))),
                           S(Hundredths(rnd(100000000))), rnd(4) == 0 ? N() : S("0.25"),
                           rnd(6) == 0 ? N() : S(date(2000) + " " + Two(rnd(24)) + ":" + Two(rnd(60)) + ":00"), S(guid),
                           rnd(3) == 0 ? N() : S(std::string(kWords[rnd(8)]) + " order " + id)});
    // The id wraps to 0 at 32768, as smallint ends at 32767, so it is not unique in larger tables.
    products.Rows.push_back({S(std::to_string(i % 32768)), S("P" + std::to_string(1000000 + i)),
                             S(std::string(kWords[rnd(8)]) + " " + kWords[rnd(8)] + " " + id),
                             S(MoneyOfHundredths(rnd(1000000))), rnd(5) == 0 ? N() : S(std::to_string(rnd(5000))),
                             S(std::to_string(rnd(1000)) + ".25"), rnd(2) == 0 ? N() : S(rnd(2) == 0 ? "0" : "1"),
                             rnd(4) == 0 ? N() : S("0x" + std::string(static_cast<std::size_t>(2 * (1 + rnd(16))), 'A'))});
    SynthRow e = {S(id), S(std::to_string(rnd(256))), S(date(1995) + " " + clock() + ".000"),
                  rnd(4) == 0 ? N() : S("事件 " + id + " " + kWords[rnd(8)]),
                  rnd(5) == 0 ? N() : S(Scaled(rnd(999999999), 3))};
    if (version == "SQL2008") {
      e.push_back(S(date(1)));
      // The random part starts at 100, so the fraction has exactly the three digits of the
      // column's scale; Stamp gets seven in the same way.
      e.push_back(S(clock() + "." + std::to_string(100 + rnd(900))));
      e.push_back(rnd(3) == 0 ? N() : S(date(1800) + " " + clock() + "." + std::to_string(1000000 + rnd(9000000))));
      // Local has scale 0. The ".0" is accepted because TimeUnits drops zeros past the scale.
      e.push_back(S(date(2000) + " " + clock() + ".0 " + (rnd(2) == 0 ? "+08:00" : "-05:30")));
    }
    events.Rows.push_back(std::move(e));
    readings.Rows.push_back({S(std::to_string(1 + i % 17)), S(id), S(std::to_string(rnd(200000) - 100000) + ".5"),
                             S(rnd(10) == 0 ? "0" : "1"), rnd(3) == 0 ? N() : S(PadTo(kWords[rnd(8)], 10))});
  }
  std::vector<SynthTable> out;
  for (SynthTable* t : {&customers, &orders, &products, &events, &readings}) out.push_back(std::move(*t));
  return out;
}

}  // namespace kestrav::test

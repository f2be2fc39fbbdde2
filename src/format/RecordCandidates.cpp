/*
 * Judges whether bytes on a page still form a record of a given table, and finds the parts of the
 * page where such leftovers can lie. RecordShapeOf turns column definitions into the layouts a
 * record may have; UnusedRanges walks the slot array, sizes each record with StoredRecordLength
 * and returns the gaps. CheckRecordCandidate then tests one offset, structure first and values
 * second, so that a misfit is dropped before its values are read. Layouts from older rows must be
 * added to the shape before that check, which rejects a pair it does not list. The functions keep
 * no state between calls.
 */
#include "format/RecordCandidates.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "format/Page.h"
#include "format/TypeCodes.h"
#include "platform/ByteReader.h"

namespace kestrav {

namespace {

constexpr std::int64_t kRecordsStart = 96;
constexpr std::int64_t kSlotArrayEnd = 8192;
constexpr std::int32_t kVersioningTag = 14;
constexpr std::int32_t kTextPointer = 16;       // text, ntext, image pointer kept in the row
constexpr std::int32_t kLargeRootHeader = 12;   // large-value root: header, then 12 bytes per link
constexpr std::int32_t kMaxInRowBytes = 8000;

// Little-endian: the loop starts at the highest byte, so 34 12 gives 0x1234. The caller keeps from
// + n within b, and n at most 8.
std::uint64_t Unsigned(std::span<const std::uint8_t> b, std::size_t from, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = v << 8 | b[from + i];
  return v;
}

std::uint64_t PowerOfTen(int s) {
  std::uint64_t v = 1;
  for (int i = 0; i < s; ++i) v *= 10;
  return v;
}

// 0001-01-01 plus 3652058 days is 9999-12-31.
constexpr std::uint64_t kLastDay = 3652058;

// A time is a count of 10^-scale second units since midnight, so it must stay below one day of
// them. At scale 7 that is 864000000000, which still fits the 5 bytes allowed.
bool TimeValid(std::span<const std::uint8_t> b, std::size_t n, int scale) {
  if (n == 0 || n > 5 || scale < 0 || scale > 7) return false;
  return Unsigned(b, 0, n) < 86400ull * PowerOfTen(scale);
}

// A fixed-length value valid for its type; what is wrong otherwise.
bool FixedValueValid(const TColumnDef& def, std::span<const std::uint8_t> b, std::string& problem) {
  const std::size_t n = b.size();
  bool ok = true;
  switch (def.TypeCode) {
    case TypeCode::DateTime: {
      // 1753-01-01 is day -53690, 9999-12-31 day 2958463; 300 ticks a second.
      const auto days = static_cast<std::int32_t>(Unsigned(b, 4, 4));
      // 25920000 is 86400 seconds times 300 ticks. The ticks come first and the signed day number
      // after them.
      ok = Unsigned(b, 0, 4) < 25920000u && days >= -53690 && days <= 2958463;
      break;
    }
    // Only the minutes in the first two bytes need a check: 1440 is a full day, and each 16-bit
    // day number is a date.
    case TypeCode::SmallDateTime: ok = Unsigned(b, 0, 2) < 1440u; break;
    case TypeCode::Date: ok = Unsigned(b, 0, 3) <= kLastDay; break;
    case TypeCode::Time: ok = TimeValid(b, n, def.Scale); break;
    case TypeCode::DateTime2:
      // The last 3 bytes are the day number and the bytes before them the time, whose width varies
      // with the scale; hence the offsets counted from the end.
      ok = n > 3 && TimeValid(b, n - 3, def.Scale) && Unsigned(b, n - 3, 3) <= kLastDay;
      break;
    case TypeCode::DateTimeOffset: {
      if (n <= 5) { ok = false; break; }
      const auto offset = static_cast<std::int16_t>(Unsigned(b, n - 2, 2));
      // The time, 3 bytes of date and 2 bytes of signed offset in minutes; 840 minutes are 14
      // hours.
      ok = TimeValid(b, n - 5, def.Scale) && Unsigned(b, n - 5, 3) <= kLastDay && offset >= -840 && offset <= 840;
      break;
    }
    case TypeCode::Decimal:
    case TypeCode::Numeric: {
      if (n < 2 || n > 17 || b[0] > 1) { ok = false; break; }
      // 128 bits are enough: the magnitude has at most 16 bytes, and the largest limit, 10^38, is
      // below 2^128.
      unsigned __int128 magnitude = 0, limit = 1;
      // Stops before byte 0, which holds the sign (0 or 1) and is no part of the magnitude.
      for (std::size_t i = n; i-- > 1;) magnitude = magnitude << 8 | b[i];
      const int precision = def.Precision > 0 && def.Precision <= 38 ? def.Precision : 38;
      for (int i = 0; i < precision; ++i) limit *= 10;
      // With precision 5 the limit is 100000, so 99999 passes and 100000 does not.
      ok = magnitude < limit;
      break;
    }
    case TypeCode::Real: {
      float f;
      std::memcpy(&f, b.data(), 4);
      ok = n == 4 && std::isfinite(f);
      break;
    }
    case TypeCode::Float: {
      double d;
      std::memcpy(&d, b.data(), 8);
      ok = n == 8 && std::isfinite(d);
      break;
    }
    // For the remaining fixed-length types no bit pattern is refused.
    default:
      break;
  }
  if (!ok) problem = "column " + def.Name + ": not a valid value";
  return ok;
}

bool IsUnicode(std::int32_t type) { return type == TypeCode::NVarChar || type == TypeCode::NText; }
bool IsTextPointerType(std::int32_t type) {
  return type == TypeCode::Text || type == TypeCode::NText || type == TypeCode::Image;
}

// Invalid means the value's place and length fit but its content does not, which makes the record
// Suspect; NotThisTable means the length or storage cannot belong to the column, which rejects the
// whole candidate.
enum class TValueCheck { Valid, Invalid, NotThisTable };

// A stored variable-length value (not NULL) of `length` bytes at `b`.
TValueCheck VarValueCheck(const TColumnDef& def, std::span<const std::uint8_t> b, bool offRow,
                          std::string& problem) {
  const auto length = static_cast<std::int32_t>(b.size());
  // Off the row only a pointer is stored, so its length is tested and not the column's declared
  // size: 16 bytes, or a root of 24, 36, 48 and so on (12 plus 12 for each link).
  if (offRow)
    return length == kTextPointer || (length >= 2 * kLargeRootHeader && (length - kLargeRootHeader) % 12 == 0)
               ? TValueCheck::Valid
               : TValueCheck::NotThisTable;
  // text, ntext and image keep only their pointer in the row.
  if (IsTextPointerType(def.TypeCode)) return TValueCheck::NotThisTable;
  // A declared length of zero or less sets no limit of its own, so the in-row maximum applies.
  const std::int32_t most = def.Length > 0 ? std::min(def.Length, kMaxInRowBytes) : kMaxInRowBytes;
  if (length > most) return TValueCheck::NotThisTable;
  if (IsUnicode(def.TypeCode)) {
    if (length % 2 != 0) return TValueCheck::NotThisTable;
    for (std::int32_t i = 0; i < length; i += 2) {
      const std::uint16_t c = static_cast<std::uint16_t>(b[i] | b[i + 1] << 8);
      const bool high = c >= 0xD800 && c < 0xDC00, low = c >= 0xDC00 && c < 0xE000;
      bool paired = false;
      // A high surrogate needs a whole second unit after it; at the end of the value it stays
      // unpaired and the text is Invalid.
      if (high && i + 3 < length) {
        const std::uint16_t d = static_cast<std::uint16_t>(b[i + 2] | b[i + 3] << 8);
        paired = d >= 0xDC00 && d < 0xE000;
      }
      if (c == 0 || low || (high && !paired)) {
        problem = "column " + def.Name + ": not valid UTF-16 text";
        return TValueCheck::Invalid;
      }
      // Steps over the low surrogate just matched, which would otherwise be taken for a stray one
      // on the next turn.
      if (paired) i += 2;
    }
  } else if (def.TypeCode == TypeCode::VarChar) {
    if (std::find(b.begin(), b.end(), 0) != b.end()) {
      problem = "column " + def.Name + ": a NUL byte in text";
      return TValueCheck::Invalid;
    }
  }
  return TValueCheck::Valid;
}

// Null bits are numbered from 1: bit 9 is the lowest bit of the second byte. A number outside the
// bitmap counts as NULL, so a column that an older, shorter record does not reach is not read.
bool NullBitSet(std::span<const std::uint8_t> bitmap, std::int32_t nullBit) {
  if (nullBit < 1 || static_cast<std::size_t>(nullBit - 1) >= 8 * bitmap.size()) return true;
  return (bitmap[static_cast<std::size_t>(nullBit - 1) >> 3] >> ((nullBit - 1) & 7) & 1) != 0;
}

}  // namespace

void TRecordShape::AddLayout(std::int32_t F, std::int32_t N) {
  if (!HasLayout(F, N)) Layouts.emplace_back(F, N);
}

bool TRecordShape::HasLayout(std::int32_t F, std::int32_t N) const {
  return std::find(Layouts.begin(), Layouts.end(), std::make_pair(F, N)) != Layouts.end();
}

TRecordShape RecordShapeOf(const std::vector<TColumnDef>& Defs) {
  TRecordShape shape;
  // Offsets count from the record's start, and the first 4 bytes are two status bytes and F
  // itself. An int at 4 and a datetime at 8 give F = 16.
  std::int32_t fixedEnd = 4, n = static_cast<std::int32_t>(Defs.size());
  for (const TColumnDef& d : Defs) {
    // Null bits may run higher than the count of definitions: three columns with bits 1, 2 and 5
    // give N = 5.
    n = std::max(n, d.NullBit);
    if (GroupOf(d.TypeCode) == TColumnGroup::Fixed) fixedEnd = std::max(fixedEnd, d.Offset + d.Length);
    // The column number is the offset without its sign.
    if (GroupOf(d.TypeCode) == TColumnGroup::Variable) shape.VarColumns = std::max(shape.VarColumns, std::abs(d.Offset));
  }
  shape.AddLayout(fixedEnd, n);
  return shape;
}

// Trusts the record's header but bounds each step by the page, so that no field is read past its
// end. With F = 16 and N = 3 the bitmap ends at 19; with V = 2 the end offsets lie at 21 and 23,
// and the one at 23 gives the length.
std::int32_t StoredRecordLength(std::span<const std::uint8_t> Page, std::int64_t s) {
  if (Page.size() < static_cast<std::size_t>(kPageSize) || s < kRecordsStart || s + 4 > kSlotArrayEnd) return 0;
  const ByteReader page(Page.first(kPageSize));
  const std::uint8_t a = page.U8(s);
  const int type = (a >> 1) & 7;
  if (type == 2) return s + 9 <= kSlotArrayEnd ? 9 : 0;
  if (type != kRecordTypePrimary && type != kRecordTypeForwarded && type != kRecordTypeGhostData) return 0;
  const std::int64_t f = page.U16(s + 2);
  if (f < 4 || s + f + 2 > kSlotArrayEnd) return 0;
  const std::int64_t n = page.U16(s + f);
  std::int64_t end = f + 2 + (n + 7) / 8;
  if ((a & 0x20) != 0) {
    if (s + end + 2 > kSlotArrayEnd) return 0;
    const std::int64_t v = page.U16(s + end);
    if (s + end + 2 + 2 * v > kSlotArrayEnd) return 0;
    const std::int64_t last = v > 0 ? (page.U16(s + end + 2 * v) & 0x7FFF) : end + 2;
    // A last offset that points before the end of the offset array cannot make the record shorter
    // than its own header.
    end = std::max(last, end + 2 + 2 * v);
  }
  if ((a & 0x40) != 0) end += kVersioningTag;
  return s + end <= kSlotArrayEnd ? static_cast<std::int32_t>(end) : 0;
}

std::vector<std::pair<std::int32_t, std::int32_t>> UnusedRanges(std::span<const std::uint8_t> Page) {
  std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
  if (Page.size() < static_cast<std::size_t>(kPageSize)) return ranges;
  const ByteReader page(Page.first(kPageSize));
  const std::int64_t slots = page.U16(22);
  // A damaged slot count could put the array's start inside the page header or below zero; it is
  // held at byte 96.
  const std::int64_t arrayStart = std::max<std::int64_t>(kRecordsStart, kSlotArrayEnd - 2 * slots);
  std::vector<std::int64_t> starts;
  for (std::int64_t k = 0; k < slots && kSlotArrayEnd - 2 - 2 * k >= kRecordsStart; ++k) {
    const std::int64_t s = page.U16(kSlotArrayEnd - 2 - 2 * k);
    if (s >= kRecordsStart && s < arrayStart) starts.push_back(s);
  }
  // Slots need not follow the order of the records on the page, and both the search for the next
  // record and the sweep below need ascending starts.
  std::sort(starts.begin(), starts.end());
  std::vector<std::pair<std::int64_t, std::int64_t>> used;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::int64_t next = i + 1 < starts.size() ? starts[i + 1] : arrayStart;
    const std::int32_t length = StoredRecordLength(Page, starts[i]);
    // Records with a slot count as used whatever their type, ghosts included.
    used.emplace_back(starts[i], length > 0 ? std::min(starts[i] + length, arrayStart) : next);
  }
  std::int64_t at = kRecordsStart;
  for (const auto& [from, to] : used) {
    if (from > at) ranges.emplace_back(static_cast<std::int32_t>(at), static_cast<std::int32_t>(from));
    // The maximum keeps overlapping or repeated records from moving the sweep back. Records of 50
    // bytes at 96 and 40 bytes at 200, with two slots, leave [146, 200) and [240, 8188).
    at = std::max(at, to);
  }
  if (arrayStart > at) ranges.emplace_back(static_cast<std::int32_t>(at), static_cast<std::int32_t>(arrayStart));
  return ranges;
}

TCandidateCheck CheckRecordCandidate(std::span<const std::uint8_t> Page, std::int64_t s, std::int64_t FreeEnd,
                                     const std::vector<TColumnDef>& Defs, const TRecordShape& Shape) {
  TCandidateCheck none;
  // The record ends before the slot array's first entry (bytes 8190, 8191).
  constexpr std::int64_t kEnd = kSlotArrayEnd - 2;
  if (Page.size() < static_cast<std::size_t>(kPageSize) || s < kRecordsStart || s + 4 > kEnd) return none;
  const ByteReader page(Page.first(kPageSize));
  const std::uint8_t a = page.U8(s);
  const int type = (a >> 1) & 7;
  // Forwarded records are refused here, although StoredRecordLength can size them.
  if ((type != kRecordTypePrimary && type != kRecordTypeGhostData) || (a & 0x81) != 0 || (a & 0x10) == 0)
    return none;
  const std::int64_t f = page.U16(s + 2);
  if (f < 4 || s + f + 2 > kEnd) return none;
  const std::int64_t n = page.U16(s + f);
  if (!Shape.HasLayout(static_cast<std::int32_t>(f), static_cast<std::int32_t>(n))) return none;
  const std::int64_t bitmapBytes = (n + 7) / 8;
  if (s + f + 2 + bitmapBytes > kEnd) return none;
  const std::span<const std::uint8_t> bitmap = page.Slice(s + f + 2, bitmapBytes);
  // The lowest bit of TypeStat marks a NOT NULL column. Columns numbered above N are passed over,
  // since a row written before they were added does not hold them.
  for (const TColumnDef& d : Defs)
    if ((d.TypeStat & 1) != 0 && d.NullBit >= 1 && d.NullBit <= n && NullBitSet(bitmap, d.NullBit)) return none;

  const bool hasVar = (a & 0x20) != 0;
  const std::int64_t p = f + 2 + bitmapBytes;  // from s
  std::int64_t v = 0, length = p;
  std::vector<std::int64_t> ends;  // ends[j]: end of variable column j from s; ends[0]: where column 1 starts
  std::vector<bool> offRow;
  if (hasVar) {
    if (s + p + 2 > kEnd) return none;
    v = page.U16(s + p);
    if (v < 1 || v > Shape.VarColumns || s + p + 2 + 2 * v > kEnd) return none;
    // Column 1 starts right after the offset array. With p = 11 and V = 2 that is 17; end offsets
    // 20 and 25 then give the columns [17, 20) and [20, 25).
    ends.push_back(p + 2 + 2 * v);
    offRow.push_back(false);
    for (std::int64_t j = 1; j <= v; ++j) {
      const std::uint16_t e = page.U16(s + p + 2 * j);
      const std::int64_t end = e & 0x7FFF;
      // As the first comparison is with the end of the array, this also refuses an offset that
      // points into the array or the header.
      if (end < ends.back()) return none;
      ends.push_back(end);
      offRow.push_back((e & 0x8000) != 0);
    }
    length = ends.back();
  }
  if ((a & 0x40) != 0) length += kVersioningTag;
  if (s + length > kEnd) return none;

  // The structure fits from here on. Bad content only lowers the verdict to Suspect, while a
  // contradiction between null bits, lengths and columns still returns none.
  TCandidateCheck check;
  check.Verdict = TCandidateVerdict::Whole;
  check.Length = static_cast<std::int32_t>(length);
  const auto suspect = [&](const std::string& problem) {
    // Keeps the first problem only; later ones leave the text as it is.
    if (check.Verdict == TCandidateVerdict::Whole) check.Problem = problem;
    check.Verdict = TCandidateVerdict::Suspect;
  };
  for (const TColumnDef& d : Defs) {
    const bool isNull = NullBitSet(bitmap, d.NullBit);
    switch (GroupOf(d.TypeCode)) {
      case TColumnGroup::Fixed: {
        // A NULL column's bytes mean nothing, and a column that ends beyond F is not in this
        // record's layout; neither is checked.
        if (isNull || d.Offset < 4 || d.Length <= 0 || d.Offset + d.Length > f) break;
        std::string problem;
        if (!FixedValueValid(d, page.Slice(s + d.Offset, d.Length), problem)) suspect(problem);
        break;
      }
      case TColumnGroup::Variable: {
        const std::int64_t j = std::abs(d.Offset);
        if (j < 1) break;
        if (j > v) {
          // A column not stored is a trailing NULL.
          if (!isNull) return none;
          break;
        }
        const std::int64_t from = ends[static_cast<std::size_t>(j - 1)], to = ends[static_cast<std::size_t>(j)];
        if (isNull) {
          // A NULL takes no room in the variable part, so a length here shows that the bytes are
          // not such a record.
          if (to != from) return none;
          break;
        }
        std::string problem;
        const TValueCheck value = VarValueCheck(d, page.Slice(s + from, to - from), offRow[static_cast<std::size_t>(j)], problem);
        if (value == TValueCheck::NotThisTable) return none;
        if (value == TValueCheck::Invalid) suspect(problem);
        break;
      }
      case TColumnGroup::Other:
        break;
    }
  }
  // Comes last, so a bad value found earlier is the problem reported. Length stays the full
  // length, even past FreeEnd.
  if (s + length > FreeEnd) suspect("runs into bytes in use at page offset " + std::to_string(FreeEnd));
  return check;
}

}  // namespace kestrav

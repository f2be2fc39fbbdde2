#include "format/Values.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>

#include "format/Collations.h"
#include "format/TypeCodes.h"
#include "platform/ByteReader.h"
#include "platform/Formats.h"
#include "platform/Text.h"

namespace kestrav {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Unicode values are cut at 4001 characters.
constexpr std::size_t MaxUnicodeBytes = 4001 * 2;
// Ticks of datetime are 1/300 second.
constexpr std::uint32_t TicksPerHour = 1080000, TicksPerMinute = 18000, TicksPerSecond = 300;

// The first `count` bytes of `data`; EValueError when it holds fewer.
Bytes Take(Bytes data, std::int64_t count, const char* what) {
  if (count < 0 || static_cast<std::uint64_t>(count) > data.size())
    throw EValueError(std::string(what) + " value needs " + std::to_string(count) +
                      " bytes, the column holds " + std::to_string(data.size()));
  return data.first(static_cast<std::size_t>(count));
}

// Little-endian unsigned number; bytes beyond the eighth are lost.
std::uint64_t LittleEndian(Bytes bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) v |= std::uint64_t{bytes[i]} << (8 * i);
  return v;
}

// Appends the UTF-16LE characters up to the first NUL character, at most 4001.
void AppendUnicodeText(std::string& out, Bytes bytes) {
  if (bytes.size() > MaxUnicodeBytes) bytes = bytes.first(MaxUnicodeBytes);
  AppendUnicodeValueText(out, bytes);
}

TCalendarDate DayAfter(const TCalendarDate& origin, std::int64_t days) {
  // The two origins of the date types, as day numbers.
  static const std::int64_t day0001 = DaysFrom0001(Date0001), day1900 = DaysFrom0001(Date1900);
  const std::int64_t from = origin == Date0001 ? day0001 : origin == Date1900 ? day1900 : DaysFrom0001(origin);
  TCalendarDate date;
  if (days < -from || days > std::numeric_limits<std::int64_t>::max() - from || !TryDateOfDay(from + days, date))
    throw EValueError("date out of range: " + std::to_string(days) + " days from " +
                      FormatDate(origin));
  return date;
}

// A time field of the time types: whole seconds and the fraction in units
// of 10^-Scale seconds.
struct TTimeValue {
  unsigned __int128 Secs = 0;
  std::uint64_t Frac = 0;
  std::int32_t Scale = 0;
};

TTimeValue SplitTime(Bytes field, std::int32_t scale) {
  if (scale < 0 || scale > 7)
    throw EValueError("time scale " + std::to_string(scale) + " outside 0..7");
  std::uint64_t unit = 1;
  for (std::int32_t i = 0; i < scale; ++i) unit *= 10;
  const std::uint64_t v = LittleEndian(field);
  return {v / unit, v % unit, scale};
}

// "hh:mm:ss.f": at least two digits each, the fraction with exactly Scale
// digits, none (and no point) for scale 0, as the server shows time(0).
// Written at `out`; returns the end.
char* PutTime(char* out, const TTimeValue& t) {
  // 64-bit division when the seconds fit, as they do unless an offset
  // pushed a damaged value past 2^64.
  const bool narrow = t.Secs <= std::numeric_limits<std::uint64_t>::max();
  const auto secs = narrow ? static_cast<std::uint64_t>(t.Secs) % 3600 : static_cast<std::uint64_t>(t.Secs % 3600);
  out = PutDigits(out, narrow ? static_cast<std::uint64_t>(t.Secs) / 3600 : static_cast<std::uint64_t>(t.Secs / 3600), 2);
  *out++ = ':';
  out = PutDigits(out, secs / 60, 2);
  *out++ = ':';
  out = PutDigits(out, secs % 60, 2);
  if (t.Scale == 0) return out;
  *out++ = '.';
  return PutDigits(out, t.Frac, t.Scale);
}

char* PutDateText(char* out, Bytes three) {
  return PutDate(out, DayAfter(Date0001, static_cast<std::int64_t>(LittleEndian(three))));
}

char* PutDateTime2Text(char* out, Bytes field, std::int32_t scale) {
  if (field.size() < 3) throw EValueError("datetime2 value shorter than its date");
  const std::size_t n = field.size() - 3;
  const TTimeValue time = SplitTime(field.first(n), scale);
  out = PutDateText(out, field.subspan(n, 3));
  *out++ = ' ';
  return PutTime(out, time);
}

// Stored in UTC; shown in local time, then the offset.
char* PutDateTimeOffsetText(char* out, Bytes field, std::int32_t scale) {
  if (field.size() < 5) throw EValueError("datetimeoffset value shorter than its date and offset");
  const std::size_t n = field.size() - 5;
  TTimeValue time = SplitTime(field.first(n), scale);
  std::int64_t days = static_cast<std::int64_t>(LittleEndian(field.subspan(n, 3)));
  const std::int16_t offset = ByteReader(field).I16(static_cast<std::int64_t>(n) + 3);

  __int128 secs = static_cast<__int128>(time.Secs) + 60 * offset;
  if (secs > 86399) {
    secs -= 86400;
    ++days;
  } else if (secs < 0) {
    secs += 86400;
    --days;
  }
  if (secs < 0) throw EValueError("datetimeoffset offset of " + std::to_string(offset) + " minutes");
  time.Secs = static_cast<unsigned __int128>(secs);

  const std::uint64_t minutes = offset < 0 ? -static_cast<std::int64_t>(offset) : offset;
  out = PutDate(out, DayAfter(Date0001, days));
  *out++ = ' ';
  out = PutTime(out, time);
  *out++ = ' ';
  *out++ = offset < 0 ? '-' : '+';
  out = PutDigits(out, minutes / 60, 2);
  *out++ = ':';
  return PutDigits(out, minutes % 60, 2);
}

char* PutSmallDateTimeText(char* out, Bytes four) {
  ByteReader r(four);
  const std::uint16_t minutes = r.U16(0);
  const std::uint16_t days = r.U16(2);
  out = PutDate(out, DayAfter(Date1900, days));
  *out++ = ' ';
  out = PutDigits(out, minutes / 60, 2);
  *out++ = ':';
  out = PutDigits(out, minutes % 60, 2);
  return std::copy_n(":00", 3, out);
}

char* PutDateTimeText(char* out, Bytes eight) {
  ByteReader r(eight);
  std::uint32_t t = r.U32(0);
  const std::int32_t days = r.I32(4);
  const std::uint32_t hh = t / TicksPerHour;
  t %= TicksPerHour;
  const std::uint32_t mm = t / TicksPerMinute;
  t %= TicksPerMinute;
  const std::uint32_t ss = t / TicksPerSecond;
  t %= TicksPerSecond;
  // Milliseconds as the server shows them: t × 10/3 rounded to the
  // nearest (fractions are 0, 1/3 or 2/3, so .000, .003, .007, .010 ...).
  const std::uint32_t ms = (t * 10 + 1) / 3;
  out = PutDate(out, DayAfter(Date1900, days));
  *out++ = ' ';
  out = PutDigits(out, hh, 2);
  *out++ = ':';
  out = PutDigits(out, mm, 2);
  *out++ = ':';
  out = PutDigits(out, ss, 2);
  *out++ = '.';
  return PutDigits(out, ms, 3);
}

// magnitude × 10^-scale exactly, with exactly `scale` decimals as the
// server shows decimal, numeric and money values ("123.45", "1.00",
// "0.0000", never an exponent). Scale 0..38.
char* PutExactDecimal(char* out, unsigned __int128 magnitude, std::int32_t scale) {
  if (scale < 0 || scale > 38) throw EValueError("decimal scale " + std::to_string(scale) + " outside 0..38");
  char digits[48];  // 2^128 has 39 digits
  char* end = digits + sizeof digits;
  char* d = end;
  do {
    *--d = static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  // At least one digit before the point.
  while (end - d < scale + 1) *--d = '0';
  const char* point = end - scale;
  out = std::copy(static_cast<const char*>(d), point, out);
  if (scale == 0) return out;
  *out++ = '.';
  return std::copy(point, static_cast<const char*>(end), out);
}

// A signed value of money or smallmoney: units of 1/10000, four decimals.
char* PutMoneyText(char* out, std::int64_t units) {
  if (units < 0) *out++ = '-';
  const std::uint64_t magnitude = units < 0 ? ~static_cast<std::uint64_t>(units) + 1 : static_cast<std::uint64_t>(units);
  return PutExactDecimal(out, magnitude, 4);
}

// Byte 0 the sign (0 negative), then the magnitude, little-endian; bytes
// beyond 128 bits are lost.
char* PutDecimalText(char* out, Bytes field, std::int32_t scale) {
  if (field.empty()) throw EValueError("decimal value without its sign byte");
  unsigned __int128 magnitude = 0;
  for (std::size_t i = 1; i < field.size() && i <= 16; ++i)
    magnitude |= static_cast<unsigned __int128>(field[i]) << (8 * (i - 1));
  if (field[0] == 0) *out++ = '-';
  return PutExactDecimal(out, magnitude, scale);
}

// The canonical text of a uniqueidentifier, as the server shows it:
// 8-4-4-4-12 upper-case hexadecimal digits; the first three groups are
// little-endian numbers (their bytes reversed), the last two in stored order.
char* PutGuidText(char* out, Bytes sixteen) {
  static const char Digits[] = "0123456789ABCDEF";
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int k = 0; k < 16; ++k) {
    if (k == 4 || k == 6 || k == 8 || k == 10) *out++ = '-';
    const std::uint8_t b = sixteen[static_cast<std::size_t>(kOrder[k])];
    *out++ = Digits[b >> 4];
    *out++ = Digits[b & 15];
  }
  return out;
}

char* PutBitText(char* out, std::uint8_t value, std::int32_t bitPos) {
  if (bitPos > 7) return out;
  if (bitPos < 0) bitPos = 0;
  char bits[8];
  BitsToText(value, bits, 7);
  *out++ = bits[bitPos];
  return out;
}

// Room for the text of any number, date or time.
constexpr std::size_t kNumberOrDateRoom = 160 + kNumberTextRoom;

// The text of a number, date, time or bit column written at `out` (room
// for kNumberOrDateRoom bytes): its end, or nullptr for a type of another
// kind. The row decoder's hot path: no allocation.
char* PutNumberOrDate(char* out, const TColumnDef& def, Bytes data) {
  switch (def.TypeCode) {
    case TypeCode::Date:
      return PutDateText(out, Take(data, 3, "date"));
    case TypeCode::Time:
      return PutTime(out, SplitTime(Take(data, def.Length, "time"), def.Scale));
    case TypeCode::DateTime2:
      return PutDateTime2Text(out, Take(data, def.Length, "datetime2"), def.Scale);
    case TypeCode::DateTimeOffset:
      return PutDateTimeOffsetText(out, Take(data, def.Length, "datetimeoffset"), def.Scale);
    case TypeCode::SmallDateTime:
      return PutSmallDateTimeText(out, Take(data, 4, "smalldatetime"));
    case TypeCode::DateTime:
      return PutDateTimeText(out, Take(data, 8, "datetime"));
    case TypeCode::TinyInt:
      return std::to_chars(out, out + 24, Take(data, 1, "tinyint")[0]).ptr;
    case TypeCode::SmallInt:
      return std::to_chars(out, out + 24, ByteReader(Take(data, 2, "smallint")).I16(0)).ptr;
    case TypeCode::Int:
      return std::to_chars(out, out + 24, ByteReader(Take(data, 4, "int")).I32(0)).ptr;
    case TypeCode::BigInt:
      return std::to_chars(out, out + 24, ByteReader(Take(data, 8, "bigint")).I64(0)).ptr;
    case TypeCode::Real:
      return PutReal(out, std::bit_cast<float>(ByteReader(Take(data, 4, "real")).U32(0)));
    case TypeCode::Float:
      return PutDouble(out, std::bit_cast<double>(ByteReader(Take(data, 8, "float")).U64(0)));
    case TypeCode::Money:
      return PutMoneyText(out, ByteReader(Take(data, 8, "money")).I64(0));
    case TypeCode::SmallMoney:
      return PutMoneyText(out, ByteReader(Take(data, 4, "smallmoney")).I32(0));
    case TypeCode::UniqueIdentifier:
      return PutGuidText(out, Take(data, 16, "uniqueidentifier"));
    case TypeCode::Bit:
      return PutBitText(out, Take(data, 1, "bit")[0], def.BitPos);
    case TypeCode::Decimal:
    case TypeCode::Numeric:
      return PutDecimalText(out, Take(data, def.Length, "decimal"), def.Scale);
    default:
      return nullptr;
  }
}

// Appends to `out` the text of a value of any other type (nothing for a
// type without a text). False, with nothing appended, for a large value
// stored off the row, which is not read here.
bool AppendValueText(std::string& out, const TColumnDef& def, std::int32_t len, bool offRow, Bytes data) {
  switch (def.TypeCode) {
    case TypeCode::Image:
    case TypeCode::VarBinary:
      if (offRow) return false;
      AppendHexLiteral(out, Take(data, len, "binary"));
      return true;
    case TypeCode::Text:
    case TypeCode::VarChar:
      if (offRow) return false;
      AppendCodePageText(out, Take(data, len, "text"), def.CollationId);
      return true;
    case TypeCode::Char:
      AppendCodePageText(out, Take(data, def.Length, "char"), def.CollationId);
      return true;
    case TypeCode::NText:
    case TypeCode::NVarChar:  // sysname too
      if (offRow) return false;
      AppendUnicodeText(out, Take(data, len, "Unicode text"));
      return true;
    case TypeCode::NChar:
      AppendUnicodeText(out, Take(data, def.Length, "nchar"));
      return true;
    case TypeCode::Binary:
    case TypeCode::Timestamp:
      AppendHexLiteral(out, Take(data, def.Length, "binary"));
      return true;
    case TypeCode::ClrType:  // only hierarchyid has a text, stored or not
      if (def.UserType == UserType::HierarchyId) AppendHexLiteral(out, Take(data, len, "hierarchyid"));
      return true;
    default:
      return true;
  }
}

}  // namespace

void AppendCodePageText(std::string& Out, std::span<const std::uint8_t> Bytes, std::int32_t CollationId) {
  std::size_t n = 0;
  while (n < Bytes.size() && Bytes[n] != 0) ++n;
  const auto text = Bytes.first(n);
  const std::int32_t codePage = CollationCodePage(CollationId);
  // A collation recorded but of no code page the program knows: its bytes
  // are not guessed at. ASCII, the same in every code page, is text; other
  // bytes are shown in hex.
  if (codePage == 0 && CollationId != 0 && CollationId != kNullNumber &&
      std::any_of(text.begin(), text.end(), [](std::uint8_t b) { return b >= 0x80; })) {
    AppendHexLiteral(Out, text);
    return;
  }
  AppendCodePageAsUtf8(Out, text, codePage);
}

void AppendUnicodeValueText(std::string& Out, std::span<const std::uint8_t> Bytes) {
  std::size_t n = 0;
  while (n + 1 < Bytes.size() && (Bytes[n] != 0 || Bytes[n + 1] != 0)) n += 2;
  if (n + 1 >= Bytes.size()) n = Bytes.size();  // no NUL: all bytes, an odd last one ignored
  AppendUtf16LeAsUtf8(Out, Bytes.first(n));
}

std::string HexLiteral(std::span<const std::uint8_t> bytes) {
  std::string out;
  AppendHexLiteral(out, bytes);
  return out;
}

void AppendHexLiteral(std::string& out, std::span<const std::uint8_t> bytes) {
  static const char Digits[] = "0123456789ABCDEF";
  const std::size_t start = out.size();
  out.resize(start + 2 + 2 * bytes.size());
  char* o = out.data() + start;
  *o++ = '0';
  *o++ = 'x';
  for (std::uint8_t b : bytes) {
    *o++ = Digits[b >> 4];
    *o++ = Digits[b & 15];
  }
}

std::int32_t FormatColumnValue(const std::vector<TColumnDef>& ColumnDefs, std::int32_t ColumnIndex,
                               std::int32_t Len, std::int32_t OffRowFlag,
                               std::span<const std::uint8_t> Data, TCell& Cell) {
  if (ColumnIndex < 0 || static_cast<std::size_t>(ColumnIndex) >= ColumnDefs.size())
    throw EValueError("no column definition " + std::to_string(ColumnIndex));
  const TColumnDef& def = ColumnDefs[static_cast<std::size_t>(ColumnIndex)];
  Cell.Null = false;
  Cell.State = TCellState::Whole;
  char text[kNumberOrDateRoom];
  if (const char* end = PutNumberOrDate(text, def, Data)) {
    Cell.Value.assign(text, static_cast<std::size_t>(end - text));
  } else {
    // Into the caller's string, whose room is kept from row to row.
    Cell.Value.clear();
    if (!AppendValueText(Cell.Value, def, Len, OffRowFlag != 0, Data)) Cell.State = TCellState::Unreadable;
  }
  return 0;
}

std::int32_t BitsToText(std::uint8_t Value, char* Out, std::int32_t Last) {
  for (std::int32_t k = 0; k <= Last; ++k) Out[k] = '0';
  for (std::int32_t k = 0; k <= 7 && k <= Last; ++k)
    if (Value & (1u << k)) Out[k] = '1';
  return 0;
}

}  // namespace kestrav

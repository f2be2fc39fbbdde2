// The program's date and number formats, implemented once: the general
// float format (15 significant digits), the general currency format (up to
// four decimals), the patterns "yyyy-mm-dd hh:mm:ss", "yyyymm" and
// "yyyy-mm-dd", and day arithmetic on the proleptic Gregorian calendar
// between 0001-01-01 and 9999-12-31.
#pragma once

#include <cstdint>
#include <string>

namespace kestrav {

// A calendar date; valid dates lie in 0001-01-01..9999-12-31.
struct TCalendarDate {
  std::int32_t Year = 1;
  std::int32_t Month = 1;
  std::int32_t Day = 1;
  friend bool operator==(const TCalendarDate&, const TCalendarDate&) = default;
};

// Day 0 of the date, datetime2 and datetimeoffset types.
inline constexpr TCalendarDate Date0001{1, 1, 1};
// Day 0 of the smalldatetime and datetime types.
inline constexpr TCalendarDate Date1900{1900, 1, 1};

// Number of days from 0001-01-01 to `date` (0 for 0001-01-01, 3652058 for
// 9999-12-31). `date` must be a valid date.
std::int64_t DaysFrom0001(const TCalendarDate& date);
// The date `day` days after 0001-01-01 (DaysFrom0001 back). False,
// `result` untouched, when it falls outside 0001-01-01..9999-12-31.
bool TryDateOfDay(std::int64_t day, TCalendarDate& result);
// `origin` plus `days` days (negative goes back). False, `result`
// untouched, when the date falls outside 0001-01-01..9999-12-31.
bool TryAddDays(const TCalendarDate& origin, std::int64_t days, TCalendarDate& result);

// "yyyy-mm-dd": four-digit year, two-digit month and day.
std::string FormatDate(const TCalendarDate& date);
// The same text written at `out` (room for 48 bytes); returns its end.
char* PutDate(char* out, const TCalendarDate& date);
// `value` in decimal with at least `width` digits (leading zeros) written
// at `out` (room for max(width, 20) bytes); returns its end.
char* PutDigitsWide(char* out, std::uint64_t value, int width);
// The same; inline for the fields of dates and times (a value with at
// most `width` digits, `width` 1 to 8), the most frequent call of a row.
inline char* PutDigits(char* out, std::uint64_t value, int width) {
  constexpr std::uint32_t kLimit[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  // "00" to "99": two digits at a time from the right.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  if (width < 1 || width > 8 || value >= kLimit[width]) return PutDigitsWide(out, value, width);
  auto v = static_cast<std::uint32_t>(value);
  int i = width;
  for (; i >= 2; i -= 2) {
    const char* pair = kPairs + 2 * (v % 100);
    out[i - 2] = pair[0];
    out[i - 1] = pair[1];
    v /= 100;
  }
  if (i == 1) out[0] = static_cast<char>('0' + v);
  return out + width;
}
// "yyyymm".
std::string FormatYearMonth(const TCalendarDate& date);
// "yyyy-mm-dd hh:mm:ss", hour in 24-hour form.
std::string FormatDateTime(const TCalendarDate& date, std::int32_t hour, std::int32_t minute,
                           std::int32_t second);

// Numerator / Denominator rounded to the nearest whole number, halves to
// the even neighbour (the platform's Round): 10.5 gives 10, 11.5 gives 12.
// Denominator must be positive; a negative Numerator rounds the same way
// (-10.5 gives -10).
std::int64_t RoundHalfEven(std::int64_t Numerator, std::int64_t Denominator);
// The gauge after Numerator of Denominator units: Numerator * 100 /
// Denominator, RoundHalfEven. 0 when Denominator is not positive.
int GaugePercent(std::int64_t Numerator, std::int64_t Denominator);

// The number formats below also write into a buffer: Put... writes the
// same text at `out`, which has room for kNumberTextRoom bytes, and
// returns its end.
constexpr std::size_t kNumberTextRoom = 128;
char* PutReal(char* out, float value);
char* PutDouble(char* out, double value);
char* PutDecimal(char* out, unsigned __int128 magnitude, std::int32_t scale);
char* PutCurrency(char* out, std::int64_t units);

// General float format: the value rounded to 15 significant digits (from
// its 18-digit decimal form, halves away from zero), trailing zeros and a
// bare decimal point dropped, "." as decimal point. Exponent notation
// ("1E-5", "1.5E20", "-2.5E-7") when the magnitude is below 0.0001 or has
// more than 15 integer digits. Zero gives "0"; NaN "NAN"; infinities
// "INF" and "-INF".
std::string FloatToStr(long double value);
// A 32-bit float in the same layout, with the fewest significant digits
// that read back as the same 32-bit value: 0.15f gives "0.15", not the
// digits of its widened double.
std::string RealToStr(float value);
// A 64-bit float in the general float format when that text reads back as
// the same value, else with the fewest significant digits (16 or 17) that
// do, in the same layout: a float column's value never loses digits. 0.1
// gives "0.1", 0.1 + 0.2 "0.30000000000000004", 1.0 / 3 "0.3333333333333333".
std::string DoubleToStr(double value);
// General float format of the exact value magnitude × 10^-scale (any
// scale), rounded from all its digits to 15 significant digits, halves
// away from zero. No sign is written.
std::string DecimalToStr(unsigned __int128 magnitude, std::int32_t scale);
// General currency format of units / 10000: exact, up to four decimals,
// trailing zeros and a bare decimal point dropped, "-" for a negative value.
std::string CurrToStr(std::int64_t units);

}  // namespace kestrav

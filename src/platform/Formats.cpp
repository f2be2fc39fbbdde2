#include "platform/Formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kestrav {
namespace {

// Days from 0001-01-01 to 9999-12-31.
constexpr std::int64_t LastDay = 3652058;

// Days from 1970-01-01 of a proleptic Gregorian date (any year).
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;                                  // [0, 399]
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;          // [0, 146096]
  return era * 146097 + doe - 719468;
}

// The date `day` days after 0001-01-01, for day in 0..LastDay. Counted
// from 0000-03-01, so that a leap day ends its year; every division is by a
// constant or a power of two on 32-bit values (a date is decoded for every
// date cell of a table).
TCalendarDate DateOfDay(std::uint32_t day) {
  const std::uint32_t n = 4 * (day + 306) + 3;  // 306 days from 0000-03-01 to 0001-01-01
  const std::uint32_t century = n / 146097;
  const std::uint32_t dayOfCentury = n % 146097 / 4;
  // 2939745 / 2^32 is 4 / 1461 to the precision needed: the high half is the
  // year of the century, the low half the day of that year, times 4 * 2939745.
  const std::uint64_t p = 2939745ULL * (4 * dayOfCentury + 3);
  const auto yearOfCentury = static_cast<std::uint32_t>(p >> 32);
  const std::uint32_t dayOfYear = static_cast<std::uint32_t>(p) / 2939745 / 4;  // from March 1
  // Month and day from the day of the year: 2141 / 2^16 is 5 / 153.
  const std::uint32_t m = 2141 * dayOfYear + 197913;
  const bool nextYear = dayOfYear >= 306;  // January or February
  const std::uint32_t month = (m >> 16) - (nextYear ? 12 : 0);
  const std::uint32_t year = 100 * century + yearOfCentury + (nextYear ? 1 : 0);
  return {static_cast<std::int32_t>(year), static_cast<std::int32_t>(month),
          static_cast<std::int32_t>((m & 0xFFFF) / 2141 + 1)};
}

const std::int64_t Day0001 = DaysFromCivil(1, 1, 1);

// Significant digits of the general float format.
constexpr std::size_t kGeneralPrecision = 15;

// Writes at `out` the general format of 0.d[0..n) × 10^pointPos (d without
// leading zeros, n >= 1), rounded to `precision` digits, halves up: the
// layout switches to exponent notation when the value has more than 15
// integer digits or is below 0.0001. Returns the end. `out` holds 64 bytes
// plus `precision`; d is rounded in place.
char* PutGeneral(char* out, bool negative, char* d, std::size_t n, std::int64_t pointPos, std::size_t precision) {
  if (n > precision) {
    const bool up = d[precision] >= '5';
    n = precision;
    if (up) {
      std::size_t i = precision;
      while (i > 0 && d[i - 1] == '9') d[--i] = '0';
      if (i == 0) {
        d[0] = '1';  // 99..9 became 100..0, one place further left
        ++pointPos;
      } else {
        ++d[i - 1];
      }
    }
  }
  while (n > 0 && d[n - 1] == '0') --n;
  if (n == 0) {
    *out++ = '0';
    return out;
  }
  if (negative) *out++ = '-';
  if (pointPos > static_cast<std::int64_t>(kGeneralPrecision) || pointPos < -3) {
    *out++ = d[0];
    if (n > 1) {
      *out++ = '.';
      out = std::copy(d + 1, d + n, out);
    }
    *out++ = 'E';
    return std::to_chars(out, out + 24, pointPos - 1).ptr;
  }
  if (pointPos <= 0) {
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n(out, -pointPos, '0');
    return std::copy(d, d + n, out);
  }
  const auto intDigits = static_cast<std::size_t>(pointPos);
  if (n <= intDigits) {
    out = std::copy(d, d + n, out);
    return std::fill_n(out, intDigits - n, '0');
  }
  out = std::copy(d, d + intDigits, out);
  *out++ = '.';
  return std::copy(d + intDigits, d + n, out);
}

// The shortest digits that read back as `value` (finite, not zero), in the
// general layout, written at `out`: std::to_chars gives "d.ddde±x".
template <typename Real>
char* PutShortestGeneral(char* out, Real value, std::size_t* significantDigits = nullptr) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific);
  if (ec != std::errc()) {
    const std::string general = FloatToStr(value);
    return std::copy(general.begin(), general.end(), out);
  }
  char digits[32];
  std::size_t n = 0;
  const char* p = text;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  long exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
  if (significantDigits) *significantDigits = n;
  return PutGeneral(out, std::signbit(value), digits, n, exponent + 1, n);
}

char* PutText(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

// NaN, the infinities and zero as the general float format writes them;
// nullptr for any other value.
template <typename Real>
char* PutSpecial(char* out, Real value) {
  if (std::isnan(value)) return PutText(out, "NAN");
  if (std::isinf(value)) return PutText(out, value < 0 ? "-INF" : "INF");
  if (value == 0) return PutText(out, "0");
  return nullptr;
}

}  // namespace

std::int64_t RoundHalfEven(std::int64_t Numerator, std::int64_t Denominator) {
  std::int64_t q = Numerator / Denominator;
  std::int64_t r = Numerator % Denominator;
  if (r < 0) {  // floor division, so that the remainder lies in [0, Denominator)
    r += Denominator;
    --q;
  }
  if (2 * r > Denominator || (2 * r == Denominator && (q & 1) != 0)) ++q;
  return q;
}

int GaugePercent(std::int64_t Numerator, std::int64_t Denominator) {
  if (Denominator <= 0) return 0;
  return static_cast<int>(RoundHalfEven(Numerator * 100, Denominator));
}

std::int64_t DaysFrom0001(const TCalendarDate& date) {
  return DaysFromCivil(date.Year, date.Month, date.Day) - Day0001;
}

bool TryDateOfDay(std::int64_t day, TCalendarDate& result) {
  if (day < 0 || day > LastDay) return false;
  result = DateOfDay(static_cast<std::uint32_t>(day));
  return true;
}

bool TryAddDays(const TCalendarDate& origin, std::int64_t days, TCalendarDate& result) {
  const std::int64_t base = DaysFrom0001(origin);
  if (base < 0 || base > LastDay) return false;
  if (days < -base || days > LastDay - base) return false;
  result = DateOfDay(static_cast<std::uint32_t>(base + days));
  return true;
}

char* PutDigitsWide(char* out, std::uint64_t value, int width) {
  char digits[24];
  char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto count = static_cast<int>(end - digits);
  if (count < width) out = std::fill_n(out, width - count, '0');
  return std::copy(digits, end, out);
}

char* PutDate(char* out, const TCalendarDate& date) {
  if (date.Year < 0 || date.Month < 0 || date.Day < 0)
    return out + std::snprintf(out, 48, "%04d-%02d-%02d", date.Year, date.Month, date.Day);
  out = PutDigits(out, static_cast<std::uint64_t>(date.Year), 4);
  *out++ = '-';
  out = PutDigits(out, static_cast<std::uint64_t>(date.Month), 2);
  *out++ = '-';
  return PutDigits(out, static_cast<std::uint64_t>(date.Day), 2);
}

std::string FormatDate(const TCalendarDate& date) {
  char buf[48];
  return std::string(buf, PutDate(buf, date));
}

std::string FormatYearMonth(const TCalendarDate& date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d", date.Year, date.Month);
  return buf;
}

std::string FormatDateTime(const TCalendarDate& date, std::int32_t hour, std::int32_t minute,
                           std::int32_t second) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", date.Year, date.Month, date.Day,
                hour, minute, second);
  return buf;
}

std::string FloatToStr(long double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  // 18 significant digits, correctly rounded: "d.ddddddddddddddddde±x".
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17Le", std::fabs(value));
  char digits[18];
  digits[0] = buf[0];
  std::copy(buf + 2, buf + 19, digits + 1);
  const long exponent = std::strtol(std::strchr(buf, 'e') + 1, nullptr, 10);
  char text[kNumberTextRoom];
  return std::string(text, PutGeneral(text, std::signbit(value), digits, sizeof digits, exponent + 1,
                                      kGeneralPrecision));
}

char* PutReal(char* out, float value) {
  if (char* end = PutSpecial(out, value)) return end;
  return PutShortestGeneral(out, value);
}

std::string RealToStr(float value) {
  char text[kNumberTextRoom];
  return std::string(text, PutReal(text, value));
}

char* PutDouble(char* out, double value) {
  if (char* end = PutSpecial(out, value)) return end;
  std::size_t digits = 0;
  char* const end = PutShortestGeneral(out, value, &digits);
  // A normal value whose shortest digits are 15 or fewer: they are the 15
  // digits of the general float format, trailing zeros dropped.
  if (std::isnormal(value) && digits <= kGeneralPrecision) return end;
  // Otherwise the general float format's text is kept when it reads back
  // as the same value, and the shortest text given when it would not.
  const std::string general = FloatToStr(value);
  if (std::strtod(general.c_str(), nullptr) != value) return end;
  return std::copy(general.begin(), general.end(), out);
}

std::string DoubleToStr(double value) {
  char text[kNumberTextRoom];
  return std::string(text, PutDouble(text, value));
}

char* PutDecimal(char* out, unsigned __int128 magnitude, std::int32_t scale) {
  if (magnitude == 0) return PutText(out, "0");
  // Decimal digits in groups of 19 (two divisions at most for 128 bits).
  constexpr std::uint64_t kGroup = 10000000000000000000ULL;  // 10^19
  char digits[48];
  char* end;
  if (magnitude <= std::numeric_limits<std::uint64_t>::max()) {
    end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(magnitude)).ptr;
  } else {
    const auto low = static_cast<std::uint64_t>(magnitude % kGroup);
    const unsigned __int128 rest = magnitude / kGroup;
    if (rest <= std::numeric_limits<std::uint64_t>::max()) {
      end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(rest)).ptr;
    } else {
      end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(rest / kGroup)).ptr;
      end = PutDigits(end, static_cast<std::uint64_t>(rest % kGroup), 19);
    }
    end = PutDigits(end, low, 19);
  }
  const auto n = static_cast<std::size_t>(end - digits);
  return PutGeneral(out, false, digits, n, static_cast<std::int64_t>(n) - scale, kGeneralPrecision);
}

std::string DecimalToStr(unsigned __int128 magnitude, std::int32_t scale) {
  char text[kNumberTextRoom];
  return std::string(text, PutDecimal(text, magnitude, scale));
}

char* PutCurrency(char* out, std::int64_t units) {
  const bool negative = units < 0;
  const std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(units) + 1 : static_cast<std::uint64_t>(units);
  if (negative) *out++ = '-';
  out = std::to_chars(out, out + 24, magnitude / 10000).ptr;
  auto frac = static_cast<unsigned>(magnitude % 10000);
  if (frac != 0) {
    int n = 4;
    while (frac % 10 == 0) {
      frac /= 10;
      --n;
    }
    *out++ = '.';
    out = PutDigits(out, frac, n);
  }
  return out;
}

std::string CurrToStr(std::int64_t units) {
  char text[kNumberTextRoom];
  return std::string(text, PutCurrency(text, units));
}

}  // namespace kestrav

#include "platform/Formats.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

TCalendarDate CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return {static_cast<std::int32_t>(y), static_cast<std::int32_t>(m), static_cast<std::int32_t>(d)};
}

const std::int64_t Day0001 = DaysFromCivil(1, 1, 1);

// General format of 0.digits × 10^pointPos (digits without leading zeros,
// any count): rounded to 15 digits, halves up.
std::string General(bool negative, std::string digits, std::int64_t pointPos) {
  constexpr std::size_t Precision = 15;
  if (digits.size() > Precision) {
    const bool up = digits[Precision] >= '5';
    digits.resize(Precision);
    if (up) {
      std::size_t i = Precision;
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++pointPos;
      } else {
        ++digits[i - 1];
      }
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) return "0";

  std::string out = negative ? "-" : "";
  if (pointPos > static_cast<std::int64_t>(Precision) || pointPos < -3) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(pointPos - 1);
  } else if (pointPos <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-pointPos), '0');
    out += digits;
  } else {
    const auto intDigits = static_cast<std::size_t>(pointPos);
    if (digits.size() <= intDigits) {
      out += digits;
      out.append(intDigits - digits.size(), '0');
    } else {
      out.append(digits, 0, intDigits);
      out += '.';
      out.append(digits, intDigits);
    }
  }
  return out;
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

bool TryAddDays(const TCalendarDate& origin, std::int64_t days, TCalendarDate& result) {
  const std::int64_t base = DaysFrom0001(origin);
  if (base < 0 || base > LastDay) return false;
  if (days < -base || days > LastDay - base) return false;
  result = CivilFromDays(base + days + Day0001);
  return true;
}

std::string FormatDate(const TCalendarDate& date) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.Year, date.Month, date.Day);
  return buf;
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
  std::string digits(1, buf[0]);
  digits.append(buf + 2, 17);
  const long exponent = std::strtol(std::strchr(buf, 'e') + 1, nullptr, 10);
  return General(std::signbit(value), digits, exponent + 1);
}

std::string RealToStr(float value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  // Shortest round-trip form "d.ddde±x" (at most 9 significant digits).
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  if (ec != std::errc()) return FloatToStr(value);
  const std::string text(buf, end);
  const std::size_t e = text.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (text[i] != '.') digits += text[i];
  const long exponent = std::strtol(text.c_str() + e + 1, nullptr, 10);
  return General(std::signbit(value), digits, exponent + 1);
}

std::string DecimalToStr(unsigned __int128 magnitude, std::int32_t scale) {
  if (magnitude == 0) return "0";
  std::string digits;
  for (; magnitude != 0; magnitude /= 10) digits.insert(digits.begin(), char('0' + int(magnitude % 10)));
  return General(false, digits, static_cast<std::int64_t>(digits.size()) - scale);
}

std::string CurrToStr(std::int64_t units) {
  const bool negative = units < 0;
  const std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(units) + 1 : static_cast<std::uint64_t>(units);
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / 10000);
  char frac[8];
  std::snprintf(frac, sizeof frac, "%04u", static_cast<unsigned>(magnitude % 10000));
  std::size_t n = 4;
  while (n > 0 && frac[n - 1] == '0') --n;
  if (n > 0) {
    out += '.';
    out.append(frac, n);
  }
  return out;
}

}  // namespace kestrav

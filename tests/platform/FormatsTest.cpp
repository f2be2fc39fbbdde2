/*
 * Checks how numbers, decimals, currency and dates become text, mostly through tables of named
 * cases that a loop feeds to one function each. Two checks go further than a table: a shortest
 * float text is parsed back to the same float, and each day number up to 9999-12-31 is compared
 * with a calendar stepped forward by hand. The last two tests cover the integer rounding in which
 * exact halves go to the even neighbour. The tests share no state and can run in any order.
 */
#include "platform/Formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace kestrav {
namespace {

// Fifteen significant digits, in fixed notation from 1e-4 to below 1e15 and with an exponent
// outside that range. Rounding can carry into a new digit, so 9.9999999999999999 gives "10". A
// float widened to long double shows its binary error: 0.1f is 0.100000001490116.
TEST(FormatsTest, GeneralFloatFormat) {
  const struct {
    const char* Name;
    long double In;
    const char* Out;
  } cases[] = {
      {"zero", 0.0L, "0"},
      {"integer", 12.0L, "12"},
      {"fraction", 123.45L, "123.45"},
      {"negative", -2.5L, "-2.5"},
      {"fixed at 1e-4", 0.0001L, "0.0001"},
      {"exponent below 1e-4", 0.00001L, "1E-5"},
      {"exponent 1e-6", 0.000001L, "1E-6"},
      {"negative exponent", -0.00000025L, "-2.5E-7"},
      {"positive exponent", 1.5e20L, "1.5E20"},
      {"15 integer digits", 999999999999999.0L, "999999999999999"},
      {"16 integer digits", 1e15L, "1E15"},
      {"15 significant digits", 1.0L / 3.0L, "0.333333333333333"},
      {"rounding carries", 9.9999999999999999L, "10"},
      {"single 0.1", static_cast<long double>(0.1f), "0.100000001490116"},
      {"double 0.1", static_cast<long double>(0.1), "0.1"},
      {"largest double", std::numeric_limits<double>::max(), "1.79769313486232E308"},
      {"not a number", std::numeric_limits<long double>::quiet_NaN(), "NAN"},
      {"infinity", -std::numeric_limits<long double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.In), c.Out) << c.Name;
}

// The text need only pick out the right float, not spell its exact value. The step above 1 is
// about 1.19E-7, so "1.0000001" is enough for 1.00000012f, and "1E-45" still reads back as the
// smallest subnormal, about 1.4E-45.
TEST(FormatsTest, RealWithTheFewestDigitsThatReadBack) {
  const struct {
    const char* Name;
    float In;
    const char* Out;
  } cases[] = {
      {"0.15", 0.15f, "0.15"},
      {"0.1", 0.1f, "0.1"},
      {"negative", -2.5f, "-2.5"},
      {"integer", 16777216.0f, "16777216"},
      {"nine digits", 1.00000012f, "1.0000001"},
      {"small", 1e-5f, "1E-5"},
      {"largest", std::numeric_limits<float>::max(), "3.4028235E38"},
      {"smallest subnormal", std::numeric_limits<float>::denorm_min(), "1E-45"},
      {"zero", 0.0f, "0"},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), "NAN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RealToStr(c.In), c.Out) << c.Name;
    // NaN compares unequal even to itself, so the read-back check is kept to finite values.
    if (std::isfinite(c.In)) EXPECT_EQ(std::strtof(RealToStr(c.In).c_str(), nullptr), c.In) << c.Name;
  }
}

TEST(FormatsTest, ExactDecimalInGeneralFormat) {
  // C++ has no 128-bit literals, so 10^38 - 1 is put together from two 19-digit halves.
  const unsigned __int128 max38 =
      static_cast<unsigned __int128>(9999999999999999999ULL) * 10000000000000000000ULL +
      9999999999999999999ULL;  // 38 nines
  // The value is Magnitude / 10^Scale, and a negative scale multiplies. It must be rounded to 15
  // digits once: 123456789012345.49999 stays at ...345, while rounding first to 16 digits would
  // make it ...345.5 and then ...346.
  const struct {
    const char* Name;
    unsigned __int128 Magnitude;
    std::int32_t Scale;
    const char* Out;
  } cases[] = {
      {"scaled", 12345, 2, "123.45"},
      {"tiny", 1, 6, "1E-6"},
      {"zero", 0, 4, "0"},
      {"negative scale", 12, -3, "12000"},
      {"38 nines round up", max38, 0, "1E38"},
      {"beyond 63 bits", static_cast<unsigned __int128>(1) << 63, 0, "9.22337203685478E18"},
      {"half rounds up", 1234567890123455, 0, "1.23456789012346E15"},
      {"below half rounds down", static_cast<unsigned __int128>(12345678901234549999ULL), 5,
       "123456789012345"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecimalToStr(c.Magnitude, c.Scale), c.Out) << c.Name;
}

// Units are ten-thousandths, so 125000 is 12.5 with its trailing zeros dropped. The extremes keep
// all 19 digits, beyond the 15 of the float format, and the minimum has no positive counterpart in
// 64 bits.
TEST(FormatsTest, GeneralCurrencyFormat) {
  const struct {
    std::int64_t Units;
    const char* Out;
  } cases[] = {
      {125000, "12.5"},
      {10000, "1"},
      {0, "0"},
      {12345, "1.2345"},
      {-5000, "-0.5"},
      {std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808"},
      {std::numeric_limits<std::int64_t>::max(), "922337203685477.5807"},
  };
  for (const auto& c : cases) EXPECT_EQ(CurrToStr(c.Units), c.Out) << c.Units;
}

TEST(FormatsTest, DatePatternsAndDayArithmetic) {
  EXPECT_EQ(FormatDateTime({2010, 5, 3}, 7, 8, 9), "2010-05-03 07:08:09");
  EXPECT_EQ(FormatYearMonth({2010, 5, 31}), "201005");
  EXPECT_EQ(FormatDate({1, 1, 1}), "0001-01-01");
  EXPECT_EQ(DaysFrom0001({9999, 12, 31}), 3652058);

  // Day 0 is the origin itself. From 1900-01-01, 100 years hold 24 leap days because 1900 is not
  // one, so 36524 + 31 + 28 days reach 2000-02-29. For the largest count, adding the origin's own
  // day number in 64 bits would overflow, yet the call must simply return false.
  const struct {
    const char* Name;
    TCalendarDate Origin;
    std::int64_t Days;
    bool Valid;
    const char* Out;
  } cases[] = {
      {"day 0 of date", Date0001, 0, true, "0001-01-01"},
      {"0x0B2F71 days", Date0001, 0x0B2F71, true, "2008-01-01"},
      {"last day", Date0001, 3652058, true, "9999-12-31"},
      {"after the last day", Date0001, 3652059, false, ""},
      {"before the first day", Date0001, -1, false, ""},
      {"day before 1900", Date1900, -1, true, "1899-12-31"},
      {"leap day", Date1900, 365 * 100 + 24 + 31 + 28, true, "2000-02-29"},
      {"1900 is no leap year", Date1900, 59, true, "1900-03-01"},
      {"far future", Date1900, std::numeric_limits<std::int64_t>::max(), false, ""},
      {"far past", Date1900, std::numeric_limits<std::int64_t>::min(), false, ""},
  };
  for (const auto& c : cases) {
    // The date is read only after a successful call; a failing case checks nothing but the result.
    TCalendarDate date;
    ASSERT_EQ(TryAddDays(c.Origin, c.Days, date), c.Valid) << c.Name;
    if (c.Valid) {
      EXPECT_EQ(FormatDate(date), c.Out) << c.Name;
    }
  }
}

// Every day of 0001-01-01..9999-12-31 against a calendar walked day by day,
// and back through DaysFrom0001; the digits of each field at every width
// the date and time texts use.
TEST(FormatsTest, EveryDayOfTheCalendarAndItsDigits) {
  TCalendarDate walked{1, 1, 1};
  const auto monthDays = [](int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
  };
  for (std::int64_t day = 0; day <= 3652058; ++day) {
    TCalendarDate date;
    ASSERT_TRUE(TryDateOfDay(day, date)) << day;
    ASSERT_EQ(date, walked) << day << ": " << FormatDate(date) << " against " << FormatDate(walked);
    ASSERT_EQ(DaysFrom0001(date), day);
    // Day carries into month and month into year before the next pass, so monthDays gets months 1
    // to 12 only. This walk shares no arithmetic with TryDateOfDay.
    if (++walked.Day > monthDays(walked.Year, walked.Month)) {
      walked.Day = 1;
      if (++walked.Month > 12) {
        walked.Month = 1;
        ++walked.Year;
      }
    }
  }
  const struct {
    std::uint64_t Value;
    int Width;
    const char* Out;
  } digits[] = {{0, 1, "0"},        {7, 2, "07"},          {59, 2, "59"},          {100, 2, "100"},
                {5, 3, "005"},       {999, 3, "999"},       {1, 4, "0001"},         {12345, 4, "12345"},
                {42, 7, "0000042"},  {9999999, 7, "9999999"}, {10000000, 7, "10000000"},
                {99999999, 8, "99999999"}, {123, 9, "000000123"}, {18446744073709551615ULL, 2, "18446744073709551615"}};
  for (const auto& d : digits) {
    // Width is a minimum: 42 at width 7 is padded to "0000042", but 12345 at width 4 keeps its
    // five digits. The 32 bytes hold the longest 64-bit value, which has 20 digits.
    char buf[32];
    EXPECT_EQ(std::string(buf, PutDigits(buf, d.Value, d.Width)), d.Out) << d.Value << " width " << d.Width;
  }
}

// Numerator / Denominator rounded, halves to the even neighbour, for any sign.
TEST(RoundHalfEven, HalvesGoToEven) {
  // Half of 8196 is 4098: with that remainder 32 stays 32 and 33 becomes 34, while 4099 takes 32
  // up to 33. Integer division truncates towards zero, so negative rows check the other side:
  // -5000/8196 is about -0.61 and gives -1.
  const struct {
    std::int64_t N, D, Q;
  } rows[] = {{0, 8196, 0},        {32 * 8196, 8196, 32}, {32 * 8196 + 4097, 8196, 32}, {32 * 8196 + 4098, 8196, 32},
              {33 * 8196 + 4098, 8196, 34}, {32 * 8196 + 4099, 8196, 33}, {21, 2, 10},   {23, 2, 12},
              {-21, 2, -10},       {-23, 2, -12},         {-1, 8196, 0},              {-5000, 8196, -1}};
  for (const auto& r : rows) EXPECT_EQ(RoundHalfEven(r.N, r.D), r.Q) << r.N << "/" << r.D;
}

// 1/8 is 12.5% and gives 12, 3/8 is 37.5% and gives 38. A zero denominator gives 0 instead of
// dividing.
TEST(GaugePercent, RoundsHalvesToEven) {
  const struct {
    std::int64_t N, D;
    int Percent;
  } rows[] = {{1, 8, 12}, {3, 8, 38}, {1, 200, 0}, {3, 200, 2}, {5, 200, 2}, {125, 300, 42},
              {300, 300, 100}, {1, 0, 0}};
  for (const auto& r : rows) EXPECT_EQ(GaugePercent(r.N, r.D), r.Percent) << r.N << "/" << r.D;
}

}  // namespace
}  // namespace kestrav

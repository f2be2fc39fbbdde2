// The texts of numeric values pinned case by case: the row decoder's
// number formatting is tuned for speed, and none of it may change a byte
// of what a value shows. Where a float's 15-digit text would not read back
// as the stored value, the text carries the digits that do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include "format/Values.h"
#include "platform/Formats.h"
#include "format/TestPages.h"

namespace kestrav {
namespace {

using test::HexBytes;

// Checks number formatting from two sides: a table of stored bytes with their exact texts, and a
// generated stream of doubles with no fixed expectations. A table row becomes a one-column
// definition plus raw bytes, goes through FormatColumnValue, and the cell text is compared with
// the row's Text. The generated doubles bypass columns and call DoubleToStr directly, with strtod
// as the judge and FloatToStr as the reference. The two sides share no state, so either test can
// run alone.
struct TNumberCase {
  const char* Name;
  std::int32_t TypeCode;
  std::int32_t Length;
  // Digits after the decimal point for decimal and numeric rows: the stored integer 123456789 with
  // Scale 2 shows as 1234567.89. Trailing zeros stay, so 100 with Scale 6 gives 0.000100.
  std::int32_t Scale;
  std::int32_t BitPos;
  std::int32_t UserType;
  // Handed to FormatColumnValue as an argument, whereas Length goes into the column definition.
  // The rows here leave it 0.
  std::int32_t Len;
  std::int32_t OffRowFlag;
  // Hex bytes in storage order, lowest byte first: money "0C 30 00 ..." is 0x300C = 12300
  // ten-thousandths, shown as 1.2300. Decimal and numeric rows begin with a sign byte, 01 for
  // positive and 00 for negative, and the magnitude follows.
  const char* Data;
  const char* Text;
};

std::string Format(const TNumberCase& c) {
  TColumnDef def;
  def.TypeCode = c.TypeCode;
  // A row with UserType 0 takes its TypeCode here, so only a row whose two codes differ has to
  // name both.
  def.UserType = c.UserType ? c.UserType : c.TypeCode;
  def.Length = c.Length;
  def.Scale = c.Scale;
  def.BitPos = c.BitPos;
  const std::vector<TColumnDef> defs = {def};
  // The starting text matches no expected text, so a call that returns 0 without writing the cell
  // still fails the comparison.
  TCell cell{false, TCellState::Whole, "unset"};
  EXPECT_EQ(FormatColumnValue(defs, 0, c.Len, c.OffRowFlag, HexBytes(c.Data), cell), 0) << c.Name;
  return std::string(CellText(cell));
}

TEST(NumberTextTest, TrickyValuesKeepTheirTexts) {
  // The rows sit where the form of the text changes or the arithmetic runs out of room. Floats
  // turn to exponent form between 123456789012345 and 1E15, and between 0.0001 and 1E-5. The
  // smallest money value is -2^63, whose positive counterpart does not fit a signed 64-bit
  // integer. Negative zero shows as 0 for floats but as -0 for numeric, which keeps its sign byte.
  // The datetime row holds 25919999 ticks of 1/300 second, which is 23:59:59.997.
  const TNumberCase cases[] = {
      {"float 0.1", 62, 8, 0, 0, 0, 0, 0, "9A 99 99 99 99 99 B9 3F", "0.1"},
      {"float negative zero", 62, 8, 0, 0, 0, 0, 0, "00 00 00 00 00 00 00 80", "0"},
      {"float one third", 62, 8, 0, 0, 0, 0, 0, "55 55 55 55 55 55 D5 3F", "0.3333333333333333"},  // 15 digits gave 0.333333333333333
      {"float 0.1 + 0.2", 62, 8, 0, 0, 0, 0, 0, "34 33 33 33 33 33 D3 3F", "0.30000000000000004"},  // 15 digits gave 0.3
      {"float 15 integer digits", 62, 8, 0, 0, 0, 0, 0, "40 DE 77 83 21 12 DC 42", "123456789012345"},
      {"float 1E15", 62, 8, 0, 0, 0, 0, 0, "00 00 34 26 F5 6B 0C 43", "1E15"},
      {"float 1E16", 62, 8, 0, 0, 0, 0, 0, "00 80 E0 37 79 C3 41 43", "1E16"},
      {"float 19 digits", 62, 8, 0, 0, 0, 0, 0, "81 E9 7D F4 10 22 B1 43", "1.2345678901234568E18"},  // 15 digits gave 1.23456789012346E18
      {"float largest", 62, 8, 0, 0, 0, 0, 0, "FF FF FF FF FF FF EF 7F", "1.7976931348623157E308"},  // 15 digits gave 1.79769313486232E308
      {"float smallest normal", 62, 8, 0, 0, 0, 0, 0, "00 00 00 00 00 00 10 00", "2.2250738585072014E-308"},  // 15 digits gave 2.2250738585072E-308
      {"float smallest subnormal", 62, 8, 0, 0, 0, 0, 0, "01 00 00 00 00 00 00 00", "4.94065645841247E-324"},
      {"float 1E-5", 62, 8, 0, 0, 0, 0, 0, "F1 68 E3 88 B5 F8 E4 3E", "1E-5"},
      {"float 0.0001", 62, 8, 0, 0, 0, 0, 0, "2D 43 1C EB E2 36 1A 3F", "0.0001"},
      {"float -2.5", 62, 8, 0, 0, 0, 0, 0, "00 00 00 00 00 00 04 C0", "-2.5"},
      {"float 2^53 + 2", 62, 8, 0, 0, 0, 0, 0, "01 00 00 00 00 00 40 43", "9.007199254740994E15"},  // 15 digits gave 9.00719925474099E15
      {"float -1E-300", 62, 8, 0, 0, 0, 0, 0, "59 F3 F8 C2 1F 6E A5 81", "-1E-300"},
      {"float 0.000123456789012345678", 62, 8, 0, 0, 0, 0, 0, "74 0B 18 BE 85 2E 20 3F", "0.00012345678901234567"},  // 15 digits gave 0.000123456789012346
      {"float not a number", 62, 8, 0, 0, 0, 0, 0, "00 00 00 00 00 00 F8 7F", "NAN"},
      {"float infinity", 62, 8, 0, 0, 0, 0, 0, "00 00 00 00 00 00 F0 7F", "INF"},
      {"float -infinity", 62, 8, 0, 0, 0, 0, 0, "00 00 00 00 00 00 F0 FF", "-INF"},
      {"real negative zero", 59, 4, 0, 0, 0, 0, 0, "00 00 00 80", "0"},
      {"real largest", 59, 4, 0, 0, 0, 0, 0, "FF FF 7F 7F", "3.4028235E38"},
      {"real smallest subnormal", 59, 4, 0, 0, 0, 0, 0, "01 00 00 00", "1E-45"},
      {"real 2^24", 59, 4, 0, 0, 0, 0, 0, "00 00 80 4B", "16777216"},
      {"real -0.25", 59, 4, 0, 0, 0, 0, 0, "00 00 80 BE", "-0.25"},
      {"real not a number", 59, 4, 0, 0, 0, 0, 0, "00 00 C0 7F", "NAN"},
      {"real -infinity", 59, 4, 0, 0, 0, 0, 0, "00 00 80 FF", "-INF"},
      {"money smallest", 60, 8, 0, 0, 0, 0, 0, "00 00 00 00 00 00 00 80", "-922337203685477.5808"},
      {"money largest", 60, 8, 0, 0, 0, 0, 0, "FF FF FF FF FF FF FF 7F", "922337203685477.5807"},
      {"money -0.0001", 60, 8, 0, 0, 0, 0, 0, "FF FF FF FF FF FF FF FF", "-0.0001"},
      {"money 1.23", 60, 8, 0, 0, 0, 0, 0, "0C 30 00 00 00 00 00 00", "1.2300"},
      {"money zero", 60, 8, 0, 0, 0, 0, 0, "00 00 00 00 00 00 00 00", "0.0000"},
      {"money 100", 60, 8, 0, 0, 0, 0, 0, "40 42 0F 00 00 00 00 00", "100.0000"},
      {"smallmoney smallest", 122, 4, 0, 0, 0, 0, 0, "00 00 00 80", "-214748.3648"},
      {"smallmoney largest", 122, 4, 0, 0, 0, 0, 0, "FF FF FF 7F", "214748.3647"},
      {"smallmoney -0.0001", 122, 4, 0, 0, 0, 0, 0, "FF FF FF FF", "-0.0001"},
      {"smallmoney zero", 122, 4, 0, 0, 0, 0, 0, "00 00 00 00", "0.0000"},
      {"decimal(9,2)", 106, 5, 2, 0, 0, 0, 0, "01 15 CD 5B 07", "1234567.89"},
      {"decimal(19,4) 19 digits round", 106, 9, 4, 0, 0, 0, 0, "01 FF FF FF FF FF FF FF 7F", "922337203685477.5807"},
      {"decimal(18,0) 18 nines", 106, 9, 0, 0, 0, 0, 0, "01 FF FF 63 A7 B3 B6 E0 0D", "999999999999999999"},
      {"decimal(38,38) smallest step", 106, 17, 38, 0, 0, 0, 0,
       "01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "0.00000000000000000000000000000000000001"},
      {"decimal(5,2) 0.01", 106, 5, 2, 0, 0, 0, 0, "01 01 00 00 00", "0.01"},
      {"decimal(9,6) 0.0001", 106, 5, 6, 0, 0, 0, 0, "01 64 00 00 00", "0.000100"},
      {"decimal(9,6) 0.00001", 106, 5, 6, 0, 0, 0, 0, "01 0A 00 00 00", "0.000010"},
      {"numeric(9,3) negative", 108, 5, 3, 0, 0, 0, 0, "00 40 E2 01 00", "-123.456"},
      {"numeric negative zero", 108, 5, 0, 0, 0, 0, 0, "00 00 00 00 00", "-0"},
      {"bigint smallest", 127, 8, 0, 0, 0, 0, 0, "00 00 00 00 00 00 00 80", "-9223372036854775808"},
      {"int smallest", 56, 4, 0, 0, 0, 0, 0, "00 00 00 80", "-2147483648"},
      {"smallint smallest", 52, 2, 0, 0, 0, 0, 0, "00 80", "-32768"},
      {"datetime last tick of 9999", 61, 8, 0, 0, 0, 0, 0, "FF 81 8B 01 7F 24 2D 00", "9999-12-31 23:59:59.997"},
      {"smalldatetime last minute", 58, 4, 0, 0, 0, 0, 0, "9F 05 FF FF", "2079-06-06 23:59:00"},
      {"datetime2(7) last", 42, 8, 7, 0, 0, 0, 0, "FF BF 69 2A C9 DA B9 37", "9999-12-31 23:59:59.9999999"},
      {"time(0) 5 bytes", 41, 5, 0, 0, 0, 0, 0, "7F 51 01 00 00", "23:59:59"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run names every row
  // whose text changed.
  for (const TNumberCase& c : cases) EXPECT_EQ(Format(c), c.Text) << c.Name;
}

// Every float reads back from its text, and the text is the general float
// format's whenever that one reads back: random bit patterns, subnormals
// included.
TEST(NumberTextTest, FloatTextsReadBackAndKeepTheGeneralFormatWhenItDoes) {
  // The fixed seed makes each run produce the same values, so a failure can be reproduced.
  std::uint64_t seed = 99;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of a generator modulo 2^64 repeat after short periods. Folding the high bits
    // onto them varies the low end of the fraction too, where the 16th and 17th digits are
    // decided.
    std::uint64_t bits = seed ^ (seed >> 29);
    // The mask keeps the sign and the 52 fraction bits and clears the exponent.
    if (i % 4 == 1) bits &= 0x800FFFFFFFFFFFFFULL;  // subnormal
    // The sign is cleared and the exponent field replaced. In this branch i % 40 takes the values
    // 2, 6, up to 38, so the doubles run from 4 to just below 2^39.
    if (i % 4 == 2) bits = (bits & 0x000FFFFFFFFFFFFFULL) | (static_cast<std::uint64_t>(1023 + i % 40) << 52);  // near 1
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // The untouched bit patterns can encode infinities and NaN. A NaN never equals itself, so it
    // would fail the comparison below; the table pins those texts instead.
    if (!std::isfinite(value)) continue;
    const std::string text = DoubleToStr(value);
    // The comparison is by value, so a negative zero written as 0 would pass. ASSERT stops at the
    // first bad value instead of flooding the output.
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    const std::string general = FloatToStr(value);
    // The texts must agree only if the general one is exact. For 0.1 + 0.2 the 15-digit text 0.3
    // reads back as a different double, so the longer text is allowed to differ.
    if (std::strtod(general.c_str(), nullptr) == value) {
      ASSERT_EQ(text, general);
    }
  }
}

}  // namespace
}  // namespace kestrav

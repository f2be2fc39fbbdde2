/*
 * Checks the text that stored column values are shown as, type by type, from bytes written out in
 * hex. A TValueCase goes through Format, which builds a column definition and a cell for it, calls
 * FormatColumnValue and hands back the cell's text for the test to compare. Values that cannot be
 * converted leave Format as an EValueError, which the test of such values expects. The cases share
 * no state, so their order does not matter. BitsToText is tested directly, on plain character
 * buffers.
 */
#include "format/Values.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "format/TestPages.h"

namespace kestrav {
namespace {

using test::HexBytes;

// The tables fill this struct by position, and six integers stand side by side, so a field added
// or moved in the middle shifts the values of every case without a compile error. Format never
// reads Text: a test that passes its expected text separately leaves it nullptr too, without
// expecting an exception.
struct TValueCase {
  const char* Name;
  std::int32_t TypeCode;
  std::int32_t Length;  // fixed-length byte count, or declared maximum
  std::int32_t Scale;
  std::int32_t BitPos;
  std::int32_t UserType;  // 0: same as TypeCode
  std::int32_t Len;       // variable-length byte count, 0 for fixed-length
  std::int32_t OffRowFlag;
  // Hex pairs separated by spaces, in storage order, so integers have their low byte first; an
  // empty string gives no bytes.
  const char* Data;
  const char* Text;  // nullptr: the value raises EValueError
};

// The checks in here do not stop the test, so the text is returned even after one fails. An
// exception from FormatColumnValue passes through to the caller, which EXPECT_THROW relies on.
std::string Format(const TValueCase& c) {
  TColumnDef def;
  def.TypeCode = c.TypeCode;
  def.UserType = c.UserType ? c.UserType : c.TypeCode;
  def.Length = c.Length;
  def.Scale = c.Scale;
  def.BitPos = c.BitPos;
  // The column under test is the second entry, behind a default one, so a formatter that ignored
  // the index it is given would pick up the wrong definition.
  const std::vector<TColumnDef> defs = {TColumnDef{}, def};
  const std::vector<std::uint8_t> data = HexBytes(c.Data);
  // The cell starts as null, Suspect and "unset", so a part that FormatColumnValue forgets to
  // write fails a check below or shows up in the text.
  TCell cell{true, TCellState::Suspect, "unset"};  // every part is set
  EXPECT_EQ(FormatColumnValue(defs, 1, c.Len, c.OffRowFlag, data, cell), 0) << c.Name;
  EXPECT_FALSE(cell.Null) << c.Name;
  EXPECT_NE(cell.State, TCellState::Suspect) << c.Name;
  // An unreadable value must not leave partial text behind. The state itself is not returned, so a
  // case that expects "" says nothing about which state the cell has.
  if (cell.State == TCellState::Unreadable) {
    EXPECT_EQ(cell.Value, "") << c.Name;
  }
  return std::string(CellText(cell));
}

// The string cases fix where text ends and how it is decoded: varchar stops at a zero byte, while
// char keeps its trailing spaces; an odd last byte of ntext is dropped, and an unpaired surrogate
// becomes U+FFFD. With the off-row flag 0x80 the character types and image show "lobdata" whatever
// bytes are there, but hierarchyid still shows its bytes.
TEST(ValuesTest, EveryTypeCode) {
  // Some values worked out: 71 2F 0B is 733,041 days after 0001-01-01, which is 2008-01-01. In a
  // decimal the first byte is the sign, 01 for positive, and 39 30 is 12345, so scale 2 gives
  // 123.45. A datetimeoffset is stored in UTC: 20:00 with E0 01, or 480 minutes, shows 04:00 on
  // the next day. The smalldatetime DD 05 is 1501 minutes and stays 25:01, with no carry into the
  // date.
  const TValueCase cases[] = {
      // date, time and their combinations
      {"date day 0", 40, 3, 0, 0, 0, 0, 0, "00 00 00", "0001-01-01"},
      {"date 2008", 40, 3, 0, 0, 0, 0, 0, "71 2F 0B", "2008-01-01"},
      {"time(7) one unit", 41, 5, 7, 0, 0, 0, 0, "01 00 00 00 00", "00:00:00.0000001"},
      {"time(3)", 41, 4, 3, 0, 0, 0, 0, "95 2C B3 02", "12:34:56.789"},
      {"time(0)", 41, 3, 0, 0, 0, 0, 0, "3D 00 00", "00:01:01"},
      {"datetime2(3)", 42, 7, 3, 0, 0, 0, 0, "95 2C B3 02 71 2F 0B", "2008-01-01 12:34:56.789"},
      {"datetimeoffset +480 crosses midnight", 43, 10, 7, 0, 0, 0, 0,
       "00 20 58 A3 A7 71 2F 0B E0 01", "2008-01-02 04:00:00.0000000 +08:00"},
      {"datetimeoffset -90", 43, 10, 7, 0, 0, 0, 0, "00 E0 34 95 64 71 2F 0B A6 FF",
       "2008-01-01 10:30:00.0000000 -01:30"},
      {"smalldatetime zero", 58, 4, 0, 0, 0, 0, 0, "00 00 00 00", "1900-01-01 00:00:00"},
      {"smalldatetime 25:01", 58, 4, 0, 0, 0, 0, 0, "DD 05 01 00", "1900-01-02 25:01:00"},
      {"datetime zero", 61, 8, 0, 0, 0, 0, 0, "00 00 00 00 00 00 00 00", "1900-01-01 00:00:00.000"},
      {"datetime 1 tick", 61, 8, 0, 0, 0, 0, 0, "01 00 00 00 00 00 00 00", "1900-01-01 00:00:00.003"},
      {"datetime 150 ticks", 61, 8, 0, 0, 0, 0, 0, "96 00 00 00 00 00 00 00", "1900-01-01 00:00:00.500"},
      {"datetime 299 ticks", 61, 8, 0, 0, 0, 0, 0, "2B 01 00 00 00 00 00 00", "1900-01-01 00:00:00.997"},
      {"datetime day -1", 61, 8, 0, 0, 0, 0, 0, "00 00 00 00 FF FF FF FF", "1899-12-31 00:00:00.000"},
      // exact and approximate numerics
      {"decimal(5,2)", 106, 5, 2, 0, 0, 0, 0, "01 39 30 00 00", "123.45"},
      {"decimal(5,2) negative", 106, 5, 2, 0, 0, 0, 0, "00 39 30 00 00", "-123.45"},
      {"decimal negative zero", 106, 5, 2, 0, 0, 0, 0, "00 00 00 00 00", "-0.00"},
      {"decimal(10,6) 0.000001", 106, 9, 6, 0, 0, 0, 0, "01 01 00 00 00 00 00 00 00", "0.000001"},
      {"numeric(19,0) 2^63", 108, 13, 0, 0, 0, 0, 0, "01 00 00 00 00 00 00 00 80 00 00 00 00",
       "9223372036854775808"},
      {"decimal(38,0) 38 nines", 106, 17, 0, 0, 0, 0, 0,
       "01 FF FF FF FF 3F 22 8A 09 7A C4 86 5A A8 4C 3B 4B", "99999999999999999999999999999999999999"},
      {"decimal(38,10) 38 digits", 106, 17, 10, 0, 0, 0, 0,
       "00 15 81 39 AE 28 A3 DF AA C5 FE 15 60 A5 E9 E0 5C", "-12345678901234567890123456789.0123456789"},
      {"tinyint", 48, 1, 0, 0, 0, 0, 0, "FF", "255"},
      {"smallint", 52, 2, 0, 0, 0, 0, 0, "FF FF", "-1"},
      {"int", 56, 4, 0, 0, 0, 0, 0, "FF FF FF FF", "-1"},
      {"bigint", 127, 8, 0, 0, 0, 0, 0, "35 FB 04 8E E0 FE FF FF", "-1234567890123"},
      {"money 12.5", 60, 8, 0, 0, 0, 0, 0, "48 E8 01 00 00 00 00 00", "12.5000"},
      {"smallmoney 1", 122, 4, 0, 0, 0, 0, 0, "10 27 00 00", "1.0000"},
      {"smallmoney -1.5", 122, 4, 0, 0, 0, 0, 0, "68 C5 FF FF", "-1.5000"},
      {"real 0.1", 59, 4, 0, 0, 0, 0, 0, "CD CC CC 3D", "0.1"},
      {"real 0.15", 59, 4, 0, 0, 0, 0, 0, "9A 99 19 3E", "0.15"},
      {"float 1.5E20", 62, 8, 0, 0, 0, 0, 0, "30 29 88 1A 56 43 20 44", "1.5E20"},
      // character and Unicode strings
      {"varchar ends at zero", 167, 50, 0, 0, 0, 5, 0, "41 42 00 43 44", "AB"},
      {"varchar code page 936", 167, 50, 0, 0, 0, 4, 0, "D6 D0 CE C4", "中文"},
      {"varchar off row", 167, 50, 0, 0, 0, 3, 0x80, "41 42 43", "lobdata"},
      {"text off row", 35, 16, 0, 0, 0, 16, 0x80, "", "lobdata"},
      {"char keeps trailing spaces", 175, 4, 0, 0, 0, 0, 0, "61 62 20 20", "ab  "},
      {"nvarchar", 231, 100, 0, 0, 0, 6, 0, "2D 4E 87 65 00 00", "中文"},
      {"sysname", 231, 256, 0, 0, 256, 4, 0, "61 00 62 00", "ab"},
      {"nvarchar off row", 231, 100, 0, 0, 0, 2, 0x80, "41 00", "lobdata"},
      {"ntext not in code page 936", 99, 16, 0, 0, 0, 5, 0, "61 00 F1 00 62", "añ"},
      {"nvarchar outside the basic plane", 231, 100, 0, 0, 0, 4, 0, "3D D8 00 DE", "😀"},
      {"nvarchar unpaired surrogate", 231, 100, 0, 0, 0, 4, 0, "3D D8 41 00", "\xEF\xBF\xBD" "A"},
      {"ntext off row", 99, 16, 0, 0, 0, 16, 0x80, "", "lobdata"},
      {"nchar", 239, 4, 0, 0, 0, 0, 0, "61 00 20 00", "a "},
      // binary data
      {"uniqueidentifier", 36, 16, 0, 0, 0, 0, 0,
       "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF", "33221100-5544-7766-8899-AABBCCDDEEFF"},
      {"binary", 173, 3, 0, 0, 0, 0, 0, "00 AB 0F", "0x00AB0F"},
      {"timestamp", 189, 8, 0, 0, 0, 0, 0, "00 00 00 00 00 00 07 D1", "0x00000000000007D1"},
      {"varbinary", 165, 10, 0, 0, 0, 2, 0, "CA FE", "0xCAFE"},
      {"image off row", 34, 16, 0, 0, 0, 16, 0x80, "", "lobdata"},
      {"hierarchyid off row", 240, 892, 0, 0, 128, 1, 0x80, "58", "0x58"},
      {"other CLR type", 240, 892, 0, 0, 129, 1, 0, "58", ""},
      // bit
      {"bit 0 of 05", 104, 1, 0, 0, 0, 0, 0, "05", "1"},
      {"bit 1 of 05", 104, 1, 0, 1, 0, 0, 0, "05", "0"},
      {"bit 2 of 05", 104, 1, 0, 2, 0, 0, 0, "05", "1"},
      {"bit 7 of 80", 104, 1, 0, 7, 0, 0, 0, "80", "1"},
      {"bit position above 7", 104, 1, 0, 8, 0, 0, 0, "FF", ""},
      {"negative bit position is 0", 104, 1, 0, -10, 0, 0, 0, "01", "1"},
      // types without a text
      {"sql_variant", 98, 8016, 0, 0, 0, 4, 0, "01 02 03 04", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c), c.Text) << c.Name;
}

// datetime keeps 1/300 s ticks; the server shows them "rounded to
// increments of .000, .003, or .007 seconds": 3 ticks are exactly 10 ms,
// so tick 3k shows 10k ms and ticks 3k + 1, 3k + 2 show 10k + 3, 10k + 7.
TEST(ValuesTest, DateTimeMillisecondsAsTheServerRoundsThem) {
  for (std::uint32_t ticks = 0; ticks < 300; ++ticks) {
    // Integer division finds the full 10 ms steps and the remainder picks 0, 3 or 7: tick 299 is
    // 99 steps and remainder 2, so 990 + 7 = 997 ms.
    const std::uint32_t ms = ticks / 3 * 10 + (ticks % 3 == 0 ? 0 : ticks % 3 == 1 ? 3 : 7);
    char data[48], text[32];
    // The ticks fill the first four bytes and the day the last four, here day 0. Ticks below 300
    // need two bytes, low byte first: 299 is 2B 01.
    std::snprintf(data, sizeof data, "%02X %02X 00 00 00 00 00 00", ticks & 0xFF, ticks >> 8);
    std::snprintf(text, sizeof text, "1900-01-01 00:00:00.%03u", ms);
    EXPECT_EQ(Format({"datetime ticks", 61, 8, 0, 0, 0, 0, 0, data, nullptr}), text) << ticks;
  }
  // 12:34:08.420, which truncating t x 3.33 showed as .419: 45,248 s and 126 ticks.
  EXPECT_EQ(Format({"datetime .420", 61, 8, 0, 0, 0, 0, 0, "7E 21 CF 00 00 00 00 00", nullptr}),
            "1900-01-01 12:34:08.420");
}

// uniqueidentifier as the server shows it: the first three groups are
// little-endian (CONVERT(binary(16), '6F9619FF-8B86-D011-B42D-00C04FC964FF')
// gives 0xFF19966F868B11D0B42D00C04FC964FF).
TEST(ValuesTest, UniqueIdentifierInCanonicalText) {
  EXPECT_EQ(Format({"guid", 36, 16, 0, 0, 0, 0, 0, "FF 19 96 6F 86 8B 11 D0 B4 2D 00 C0 4F C9 64 FF", nullptr}),
            "6F9619FF-8B86-D011-B42D-00C04FC964FF");
  // The last eight bytes keep their order, so the final 01 ends the text, and groups of zeros are
  // written at full width.
  EXPECT_EQ(Format({"guid", 36, 16, 0, 0, 0, 0, 0, "5E BF 53 ED 9B 88 00 00 00 00 00 00 00 00 00 01", nullptr}),
            "ED53BF5E-889B-0000-0000-000000000001");
}

// Exact numerics in every digit and with their scale, never an exponent:
// decimal(p, s) shows s decimals, money and smallmoney four.
TEST(ValuesTest, ExactNumericsKeepEveryDigit) {
  // These values have more digits than a double can hold or lie at a limit: 2^64 - 1 does not fit
  // a signed 64-bit integer, and the money value is the largest one, 9223372036854775807 / 10000.
  const TValueCase cases[] = {
      {"decimal(5,2) 1", 106, 5, 2, 0, 0, 0, 0, "01 64 00 00 00", "1.00"},
      {"decimal(38,0) 10^37", 106, 17, 0, 0, 0, 0, 0, "01 00 00 00 00 A0 36 F4 00 D9 46 DA D5 10 EE 85 07",
       "10000000000000000000000000000000000000"},
      {"decimal(19,0) 2^64 - 1", 106, 13, 0, 0, 0, 0, 0, "01 FF FF FF FF FF FF FF FF 00 00 00 00",
       "18446744073709551615"},
      {"money 922337203685477.5807", 60, 8, 0, 0, 0, 0, 0, "FF FF FF FF FF FF FF 7F", "922337203685477.5807"},
      {"smallmoney 0.01", 122, 4, 0, 0, 0, 0, 0, "64 00 00 00", "0.0100"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c), c.Text) << c.Name;
}

TEST(ValuesTest, UnconvertibleValuesRaise) {
  // The dates fail by range: C0 C6 2D 00 is day 3,000,000 after 1900, and C4 FF is an offset of
  // -60 minutes, which moves midnight of 0001-01-01 into the day before. The others fail by shape:
  // a scale above 7, or a length that is negative or does not match the bytes.
  const TValueCase cases[] = {
      {"date past 9999-12-31", 40, 3, 0, 0, 0, 0, 0, "FF FF FF", nullptr},
      {"datetime past 9999-12-31", 61, 8, 0, 0, 0, 0, 0, "00 00 00 00 C0 C6 2D 00", nullptr},
      {"datetime before 0001-01-01", 61, 8, 0, 0, 0, 0, 0, "00 00 00 00 00 00 00 80", nullptr},
      {"local date before 0001-01-01", 43, 8, 0, 0, 0, 0, 0, "00 00 00 00 00 00 C4 FF", nullptr},
      {"time scale above 7", 41, 5, 9, 0, 0, 0, 0, "00 00 00 00 00", nullptr},
      {"int of two bytes", 56, 4, 0, 0, 0, 0, 0, "FF FF", nullptr},
      {"varchar longer than its bytes", 167, 50, 0, 0, 0, 9, 0, "41 42", nullptr},
      {"negative length", 165, 50, 0, 0, 0, -1, 0, "41 42", nullptr},
      {"datetime2 shorter than a date", 42, 2, 0, 0, 0, 0, 0, "00 00", nullptr},
  };
  for (const auto& c : cases) EXPECT_THROW(Format(c), EValueError) << c.Name;

  // Without any column definitions, index 0 is already out of range and must raise as well.
  TCell cell;
  EXPECT_THROW(FormatColumnValue({}, 0, 0, 0, {}, cell), EValueError);
}

TEST(ValuesTest, BitsToTextSpellsBitZeroFirst) {
  // The ninth byte is the terminating zero of the initializer, so EXPECT_STREQ works although only
  // the x characters get overwritten. Last is an inclusive index: 7 writes eight characters, and
  // 0x05 has bits 0 and 2 set, hence "10100000".
  char out[9] = "xxxxxxxx";
  EXPECT_EQ(BitsToText(0x05, out, 7), 0);
  EXPECT_STREQ(out, "10100000");
  char shortOut[9] = "xxxxxxxx";
  BitsToText(0xFF, shortOut, 3);  // only Out[0..Last] is written
  EXPECT_STREQ(shortOut, "1111xxxx");
}

}  // namespace
}  // namespace kestrav

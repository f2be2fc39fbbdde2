#include "platform/Text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>

namespace kestrav {
namespace {

std::vector<std::uint8_t> Utf16(std::u16string s) {
  std::vector<std::uint8_t> b;
  for (char16_t c : s) {
    b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return b;
}

TEST(TextTest, Utf16ToCodePage936) {
  const struct {
    std::u16string In;
    const char* Out;
  } cases[] = {
      {u"SALES DB.MDF", "SALES DB.MDF"},
      {u"中文名", "中文名"},
      {u"ma\u00f1ana", "ma?ana"},      // not in code page 936
      {u"a\U0001F600b", "a?b"},      // one "?" for a character outside the BMP
      {u"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16LeToAnsi(Utf16(c.In)), c.Out);
}

TEST(TextTest, Utf16ToUtf8Exactly) {
  const struct {
    std::u16string In;
    const char* Out;
  } cases[] = {
      {u"ma\u00f1ana", "mañana"},
      {u"Lule\u00e5 \u4e2d\u6587 \u041f\u0440\u0438 \u0395\u03bb", "Luleå 中文 При Ελ"},
      {u"a\U0001F600b", "a😀b"},
      {u"a\xD83D" u"b", "a\xEF\xBF\xBD" "b"},  // an unpaired surrogate
      {u"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16LeToUtf8(Utf16(c.In)), c.Out);
}

// What iconv makes of UTF-16LE, an unconvertible unit (or pair) as U+FFFD:
// the reference the program's own decoder must match byte for byte.
std::string IconvUtf16LeToUtf8(const std::vector<std::uint8_t>& in) {
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out;
  char* src = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
  std::size_t left = in.size() & ~std::size_t{1};
  while (left > 0) {
    char buf[256];
    char* dst = buf;
    std::size_t room = sizeof buf;
    const std::size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // An unpaired surrogate unit: one unit skipped, U+FFFD written.
    src += 2;
    left -= 2;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out += "\xEF\xBF\xBD";
  }
  iconv_close(cd);
  return out;
}

TEST(TextTest, Utf16ToUtf8MatchesIconvUnitForUnit) {
  const std::vector<std::u16string> cases = {
      u"\xD800", u"\xDBFF", u"\xDC00", u"\xDFFF",        // lone surrogates
      u"\xDC00\xD800", u"\xD800\xD800\xDC00",            // low before high, two highs
      u"\xD83D\xDE00\xD83D", u"a\xD83D",                 // a pair, then a high at the end
      u"\xFEFF\xFFFE\xFFFF\x007F\x0080\x07FF\x0800\xD7FF\xE000",  // edges of each length
      u"\U0010FFFF\U00010000",
  };
  for (const std::u16string& c : cases) {
    const std::vector<std::uint8_t> bytes = Utf16(c);
    EXPECT_EQ(Utf16LeToUtf8(bytes), IconvUtf16LeToUtf8(bytes)) << ::testing::PrintToString(bytes);
  }
  // Odd byte counts drop the last byte.
  EXPECT_EQ(Utf16LeToUtf8(std::vector<std::uint8_t>{0x41, 0x00, 0x42}), "A");
  // Random units weighted towards the surrogate range.
  std::uint64_t seed = 7;
  for (int round = 0; round < 2000; ++round) {
    std::u16string s;
    for (int i = 0; i < 1 + round % 9; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      const auto r = static_cast<unsigned>(seed >> 33);
      s += static_cast<char16_t>(r % 3 == 0 ? 0xD800 + (r >> 8) % 0x800 : (r >> 8) & 0xFFFF);
    }
    const std::vector<std::uint8_t> bytes = Utf16(s);
    ASSERT_EQ(Utf16LeToUtf8(bytes), IconvUtf16LeToUtf8(bytes)) << ::testing::PrintToString(bytes);
  }
}

// Bytes of each code page as text, and text back to the bytes a client
// stores.
TEST(TextTest, CodePagesBothWays) {
  const struct {
    std::int32_t CodePage;
    std::vector<std::uint8_t> Bytes;
    const char* Text;
  } cases[] = {
      {1252, {'L', 'u', 'l', 'e', 0xE5}, "Luleå"},
      {1252, {'k', 0xF6, 'p', ' ', 0x80}, "köp €"},
      {936, {0xD6, 0xD0, 0xCE, 0xC4}, "中文"},
      {950, {0xA4, 0x70, 0xB5, 0xD8}, "小華"},
      {1251, {0xCF, 0xF0, 0xE8}, "При"},
      {1253, {0xC1, 0xE8, 0xDE, 0xED, 0xE1}, "Αθήνα"},
      {1250, {0xC8, 0xE1, 0xDA}, "ČáÚ"},
      {1254, {0xFD, 0xD0}, "ıĞ"},
      {874, {0xA1}, "ก"},
      {932, {0x82, 0xA0}, "あ"},
      {949, {0xB0, 0xA1}, "가"},
      // The OEM code pages: "München" as instpubs.sql stores it (0x81 is ü
      // in 437 and 850), box drawing in 437, ø in 850.
      {437, {'M', 0x81, 'n', 'c', 'h', 'e', 'n'}, "München"},
      {437, {0xC9, 0xCD}, "╔═"},
      {850, {'M', 0x81, 'n'}, "Mün"},
      {850, {0x9B}, "ø"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.CodePage);
    EXPECT_EQ(CodePageToUtf8(c.Bytes, c.CodePage), c.Text);
    EXPECT_EQ(Utf8ToCodePage(c.Text, c.CodePage), c.Bytes);
  }
  // A byte 1252 leaves undefined is kept as the character of its number;
  // a sequence a double-byte code page does not hold becomes U+FFFD; a code
  // page not known reads as 936.
  EXPECT_EQ(CodePageToUtf8(std::vector<std::uint8_t>{'M', 0x81, 'n'}, 1252), "M\xC2\x81n");
  EXPECT_EQ(CodePageToUtf8(std::vector<std::uint8_t>{'a', 0xFF, 'b'}, 936), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(CodePageToUtf8(std::vector<std::uint8_t>{0xD6, 0xD0}, 0), "中");
  EXPECT_EQ(Utf8ToCodePage("a中", 1252), (std::vector<std::uint8_t>{'a', '?'}));
}

TEST(TextTest, AnsiBytesAsText) {
  const std::vector<std::uint8_t> good = {'a', 0xD6, 0xD0, 0xCE, 0xC4};  // a中文
  EXPECT_EQ(AnsiToUtf8(good), "a中文");
  const std::vector<std::uint8_t> bad = {'a', 0xFF, 'b'};
  EXPECT_EQ(AnsiToUtf8(bad), "a?b");
  const std::vector<std::uint8_t> cut = {'a', 0xD6};  // lead byte without trail
  EXPECT_EQ(AnsiToUtf8(cut), "a?");
}

TEST(TextTest, CutAt255CodePageBytes) {
  std::string ascii(300, 'x');
  EXPECT_EQ(CutAnsi(ascii).size(), 255u);
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "中";  // 2 bytes each in code page 936
  std::string cut = CutAnsi(wide);
  EXPECT_EQ(AnsiLength(cut), 254u);  // never inside a character
}

TEST(TextTest, IntegerConversion) {
  const struct {
    const char* Text;
    bool Ok;
    std::int32_t Value;
  } cases[] = {{"12", true, 12},  {" -7 ", true, -7}, {"$1F", true, 31}, {"00000", true, 0},
               {"", false, 0},    {"12a", false, 0},  {"2147483648", false, 0},
               {"<NULL>", false, 0}};
  for (const auto& c : cases) {
    std::int32_t v = 0;
    EXPECT_EQ(TryStrToInt(c.Text, v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
    }
  }
  EXPECT_THROW(StrToInt("abc"), EConvertError);
}

}  // namespace
}  // namespace kestrav

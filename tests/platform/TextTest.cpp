#include "platform/Text.h"

#include <gtest/gtest.h>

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
    if (c.Ok) EXPECT_EQ(v, c.Value) << c.Text;
  }
  EXPECT_THROW(StrToInt("abc"), EConvertError);
}

}  // namespace
}  // namespace kestrav

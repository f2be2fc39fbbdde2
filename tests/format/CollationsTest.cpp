// Collation ids of the catalog, the code pages of their char data and
// their names.
#include "format/Collations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/Values.h"

namespace kestrav {
namespace {

// Ids as the catalog stores them: sort order << 24, then bit 16 _BIN,
// bits 12-15 ignore case/accent/kana/width, bit 11 _BIN2, bits 17 up the
// version, bit 7 _UTF8, bits 0-6 the designator.
constexpr std::int32_t kCiAs = 0xD000, kCsAs = 0xC000, kCiAi = 0xF000;
// The result goes into an id with |, so v has to stay below 128: bits 17 to 23 hold it, and a
// larger value would spill into the sort order in the top byte. Version(2) is 0x40000.
constexpr std::int32_t Version(int v) { return v << 17; }

// A known sort order in the top byte decides before the designator does. With designator 8 in
// both, sort order 106 expects 1251 while the plain id 53256 expects 1252. Sort order 250 is not
// known, so its designator 0x24 gives 936. The UTF-8 bit gives 65001 only with a known designator:
// 0xD0FF still expects 0.
TEST(CollationsTest, CodePageOfEachCollation) {
  const struct {
    // Only labels a failure. Some entries describe the case instead of naming a collation, so this
    // text can't be compared with CollationName.
    const char* Name;
    // Signed, so sort orders from 128 up make the id negative: 192 << 24 is 0xC0000000. A negative
    // id therefore can't be taken as "no collation", although -10 (0xFFFFFFF6) has to give 0.
    std::int32_t Id;
    // 0 stands for no code page, whether the id is 0, the collation is Unicode only or the
    // designator is not known.
    std::int32_t CodePage;
  } cases[] = {
      {"SQL_Latin1_General_CP1_CI_AS", 872468488, 1252},
      {"SQL_Latin1_General_CP1_CS_AS (sort order 51)", (51 << 24) | 0xD008, 1252},
      {"a SQL collation of code page 1251 (sort order 106)", (106 << 24) | 0xD008, 1251},
      {"a SQL collation of code page 1250 (sort order 82)", (82 << 24) | 0xD008, 1250},
      {"a SQL collation of code page 1253 (sort order 114)", (114 << 24) | 0xD008, 1253},
      {"a sort order not known falls back on the designator", (250 << 24) | 0xD024, 936},
      {"SQL_Latin1_General_CP437_BIN (sort order 30)", (30 << 24) | 0xD008, 437},
      {"SQL_Latin1_General_CP437_CI_AS (sort order 32)", (32 << 24) | 0xD008, 437},
      {"SQL_Latin1_General_CP850_BIN (sort order 40)", (40 << 24) | 0xD008, 850},
      {"SQL_Latin1_General_CP850_CI_AS (sort order 42)", (42 << 24) | 0xD008, 850},
      {"SQL_1xCompat_CP850_CI_AS (sort order 49)", (49 << 24) | 0xD008, 850},
      {"SQL_Scandinavian_Cp850_CI_AS (sort order 60)", (60 << 24) | 0xD008, 850},
      {"Latin1_General_CI_AS as a sort order (72)", (72 << 24) | 0xD008, 1252},
      {"SQL_Latin1_General_CP1257_CI_AS (sort order 154)", (154 << 24) | 0xD008, 1257},
      {"a Japanese sort order (192)", (192 << 24) | 0xD010, 932},
      {"a Korean sort order (194)", (194 << 24) | 0xD011, 949},
      {"Korean Wansung, case-sensitive (201)", (201 << 24) | 0xD011, 949},
      {"a Traditional Chinese sort order (196)", (196 << 24) | 0xD003, 950},
      {"a Simplified Chinese sort order (198)", (198 << 24) | 0xD024, 936},
      {"a Thai sort order (204)", (204 << 24) | 0xD019, 874},
      {"Latin1_General_CI_AS", 53256, 1252},
      {"Latin1_General_CI_AI", 61448, 1252},
      {"Latin1_General_CI_AS_KS_WS", 4104, 1252},
      {"Latin1_General_BIN", 0x10008, 1252},
      {"Danish_Norwegian_CI_AS", 53253, 1252},
      {"Finnish_Swedish_CI_AS", 53258, 1252},
      {"Chinese_PRC_CI_AS", 53284, 936},
      {"Chinese_PRC, other flags", 20516, 936},
      {"Chinese_Taiwan_Stroke_CI_AS", 53251, 950},
      {"Cyrillic_General_CI_AS", 53269, 1251},
      {"Greek_CI_AS", 53255, 1253},
      {"Romanian_CI_AS", 53268, 1250},
      {"Turkish_CI_AS", 53274, 1254},
      {"Thai_CI_AS", 53273, 874},
      {"Arabic_CI_AS", kCiAs | 1, 1256},
      {"Hebrew_CI_AS", kCiAs | 12, 1255},
      {"Japanese_CI_AS", kCiAs | 16, 932},
      {"Korean_Wansung_CI_AS", kCiAs | 17, 949},
      {"Polish_CI_AS", kCiAs | 19, 1250},
      {"Ukrainian_CI_AS", kCiAs | 27, 1251},
      {"Estonian_CI_AS", kCiAs | 29, 1257},
      {"Latvian_CI_AS", kCiAs | 30, 1257},
      {"Lithuanian_CI_AS", kCiAs | 31, 1257},
      {"Vietnamese_CI_AS", kCiAs | 32, 1258},
      {"Modern_Spanish_CI_AS", kCiAs | 40, 1252},
      {"Japanese_90_CI_AS", Version(1) | kCiAs | 48, 932},
      {"Chinese_PRC_90_CI_AS", Version(1) | kCiAs | 49, 936},
      {"Chinese_Hong_Kong_Stroke_90_CI_AS", Version(1) | kCiAs | 62, 950},
      {"Korean_100_CI_AS", Version(2) | kCiAs | 64, 949},
      {"Japanese_XJIS_140_CI_AS", Version(3) | kCiAs | 0x300 | 72, 932},
      {"Vietnamese_100_BIN2", Version(2) | 0x800 | 32, 1258},
      {"Latin1_General_100_CI_AS_SC_UTF8", Version(2) | kCiAs | 0x180 | 8, 65001},
      {"Indic_General_90_CI_AS (Unicode only)", Version(1) | kCiAs | 53, 0},
      {"none (numbers and binary columns)", 0, 0},
      {"NULL in the catalog", -10, 0},
      {"a designator not known", 0xD07F, 0},
      {"a designator not known, with the UTF-8 bit", 0xD0FF, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CollationCodePage(c.Id), c.CodePage) << c.Name;
}

// The ignore bits give the suffixes, and kana and width are named only when they are sensitive.
// 0xD008 has bits 12, 14 and 15 set, which ignores case, kana and width, hence CI_AS. 0x1008 has
// bit 12 alone, hence CI_AS_KS_WS, and 0x5024 adds bit 14, hence CI_AS_WS. Bit 8 depends on the
// version: with version 2 it adds _SC, with version 3 it gives _VSS when bit 9 is clear, and 0x300
// adds nothing.
TEST(CollationsTest, NameOfEachCollation) {
  const struct {
    // With a sort order the name does not follow the flag bits alone: sort order 30 is a _BIN name
    // although bit 16 is clear.
    std::int32_t Id;
    const char* Name;
  } cases[] = {
      {872468488, "SQL_Latin1_General_CP1_CI_AS"},
      {(51 << 24) | 0xC008, "SQL_Latin1_General_CP1_CS_AS"},
      {(30 << 24) | 0x0008, "SQL_Latin1_General_CP437_BIN"},
      {(42 << 24) | 0xD008, "SQL_Latin1_General_CP850_CI_AS"},
      {(154 << 24) | 0xD008, "SQL_Latin1_General_CP1257_CI_AS"},
      {(183 << 24) | 0xD008, "SQL_Danish_Pref_CP1_CI_AS"},
      {53284, "Chinese_PRC_CI_AS"},
      {53256, "Latin1_General_CI_AS"},
      {kCsAs | 8, "Latin1_General_CS_AS"},
      {kCiAi | 8, "Latin1_General_CI_AI"},
      {0x1008, "Latin1_General_CI_AS_KS_WS"},
      {0x5024, "Chinese_PRC_CI_AS_WS"},
      {0x10008, "Latin1_General_BIN"},
      {Version(2) | 0x800 | 8, "Latin1_General_100_BIN2"},
      {Version(2) | kCiAs | 0x100 | 8, "Latin1_General_100_CI_AS_SC"},
      {Version(2) | kCiAs | 0x180 | 8, "Latin1_General_100_CI_AS_SC_UTF8"},
      {Version(2) | 0x800 | 0x80 | 8, "Latin1_General_100_BIN2_UTF8"},
      {kCiAs | 16, "Japanese_CI_AS"},
      {kCiAs | 17, "Korean_Wansung_CI_AS"},
      {kCiAs | 31, "Lithuanian_CI_AS"},
      {kCsAs | 32, "Vietnamese_CS_AS"},
      {Version(1) | kCiAs | 48, "Japanese_90_CI_AS"},
      {Version(1) | kCiAs | 62, "Chinese_Hong_Kong_Stroke_90_CI_AS"},
      {Version(1) | kCiAs | 56, "Uzbek_Latin_90_CI_AS"},
      {Version(3) | kCiAs | 0x300 | 72, "Japanese_XJIS_140_CI_AS"},
      {Version(3) | kCiAs | 0x100 | 72, "Japanese_XJIS_140_CI_AS_VSS"},
      {Version(3) | 0x10000 | 72, "Japanese_XJIS_140_BIN"},
  };
  // The id is printed in hex so that its sort order, version and flags can be read off a failure.
  for (const auto& c : cases) EXPECT_EQ(CollationName(c.Id), c.Name) << std::hex << c.Id;
  // What the id cannot tell: no name.
  for (std::int32_t id : {0, -10, 0xD07F, (71 << 24) | 0xC008, (250 << 24) | 0xD008, Version(5) | kCiAs | 8,
                          kCiAs | 48 /* a _90 family without its version */})
    EXPECT_EQ(CollationName(id), "") << std::hex << id;
}

// char bytes of the Baltic, Vietnamese, Japanese and Korean collations,
// with the characters the code page charts give them.
TEST(CollationsTest, CharDataInTheCollationsCodePage) {
  // Ids 0 and 0xD07F both have code page 0 but must decode differently: 0 is read as code page
  // 936, while 0xD07F keeps plain ASCII and turns the whole value into hex as soon as one byte is
  // above 0x7F, not just that byte.
  const struct {
    const char* Name;
    std::int32_t Id;
    // Bytes and characters need not match in number. In the Japanese case 0x82 0xA0 is one
    // character and the last byte, 0xB1, is one by itself, so seven bytes give four characters.
    std::vector<std::uint8_t> Bytes;
    std::string Text;
  } cases[] = {
      {"Japanese_CI_AS: hiragana A, NI HON, half-width katakana A", kCiAs | 16,
       {0x82, 0xA0, 0x93, 0xFA, 0x96, 0x7B, 0xB1}, "\u3042\u65E5\u672C\uFF71"},
      {"Korean_Wansung_CI_AS: GA, HAN", kCiAs | 17, {0xB0, 0xA1, 0xC7, 0xD1}, "\uAC00\uD55C"},
      {"Lithuanian_CI_AS: A ogonek, a ogonek, C caron, e dot", kCiAs | 31, {0xC0, 0xE0, 0xC8, 0xEB},
       "\u0104\u0105\u010C\u0117"},
      {"Latvian_CI_AS: S caron, o slash", kCiAs | 30, {0xD0, 0xB8}, "\u0160\u00F8"},
      {"Vietnamese_CI_AS: A breve, D stroke, dong sign, u horn", kCiAs | 32, {0xC3, 0xD0, 0xFE, 0xFD},
       "\u0102\u0110\u20AB\u01B0"},
      // The combining acute after "a" stays a character of its own.
      {"Vietnamese_CI_AS: a and a combining acute", kCiAs | 32, {0x61, 0xEC}, "a\u0301"},
      {"SQL_Latin1_General_CP850_CI_AS: u umlaut", (42 << 24) | 0xD008, {0x4D, 0x81}, "M\u00FC"},
      {"Latin1_General_100_CI_AS_SC_UTF8", Version(2) | kCiAs | 0x180 | 8, {0x47, 0x72, 0xC3, 0xBC, 0xC3, 0x9F},
       "Gr\u00FC\u00DF"},
      // A collation of no known code page: bytes not guessed at.
      {"a designator not known", 0xD07F, {0x4D, 0xFC, 0x6E}, "0x4DFC6E"},
      {"a designator not known, ASCII", 0xD07F, {0x4D, 0x6E}, "Mn"},
      {"no collation recorded: the program's code page 936", 0, {0xD6, 0xD0}, "\u4E2D"},
  };
  for (const auto& c : cases) {
    // Starts empty for each case, since the call appends and would otherwise keep the text of the
    // case before.
    std::string out;
    // Takes the collation id, not its code page, because the code page alone could not tell a
    // missing collation from an unknown one.
    AppendCodePageText(out, c.Bytes, c.Id);
    EXPECT_EQ(out, c.Text) << c.Name;
  }
}

}  // namespace
}  // namespace kestrav

/*
 * Checks DecodeBinaryXml by writing token streams by hand and comparing the text or the reason it
 * gives back. The Xml builder appends to one byte vector and numbers names as it defines them, so
 * a name has to be defined before an element or attribute refers to it. Its calls chain in
 * document order, and end tokens are added through Raw, which lets a test leave them out. One test
 * covers well-formed input, the other input that must be refused with a stated reason.
 */
#include "format/BinaryXml.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrav {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds binary xml as the server writes it.
struct Xml {
  Bytes B = {0xDF, 0xFF, 0x01, 0xB0, 0x04};
  int Names = 0, QNames = 0;
  // Writes seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes
  // 0xAC 0x02. The do-while makes 0 one byte, not none.
  Xml& Mb32(std::uint32_t v) {
    do {
      B.push_back(static_cast<std::uint8_t>((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
      v >>= 7;
    } while (v != 0);
    return *this;
  }
  // The length counts UTF-16 units, not bytes, and each unit goes low byte first.
  Xml& Chars(const std::u16string& s) {
    Mb32(static_cast<std::uint32_t>(s.size()));
    for (char16_t c : s) B.push_back(static_cast<std::uint8_t>(c)), B.push_back(static_cast<std::uint8_t>(c >> 8));
    return *this;
  }
  // Defines a name and a qualified name of it; returns the latter's number.
  int Define(const std::u16string& local, int prefix = 0) {
    B.push_back(0xF0);
    Chars(local);
    B.push_back(0xEF);
    // Both counters are raised before use, so the first name and the first qualified name are
    // number 1 and 0 is left free to mean no namespace or prefix.
    Mb32(0).Mb32(static_cast<std::uint32_t>(prefix)).Mb32(static_cast<std::uint32_t>(++Names));
    return ++QNames;
  }
  Xml& Element(int q) { B.push_back(0xF8); return Mb32(static_cast<std::uint32_t>(q)); }
  Xml& Attribute(int q, const std::u16string& v) {
    B.push_back(0xF6);
    Mb32(static_cast<std::uint32_t>(q));
    B.push_back(0x11);
    return Chars(v);
  }
  Xml& Text(const std::u16string& v) { B.push_back(0x11); return Chars(v); }
  Xml& Raw(std::initializer_list<std::uint8_t> b) { B.insert(B.end(), b); return *this; }
};

TEST(BinaryXmlTest, ElementsAttributesAndTextAsTheServerWritesThem) {
  // As a row of a real table holds it: a root with one empty element of
  // two attributes.
  Xml x;
  const int root = x.Define(u"root");
  x.Element(root);
  const int element = x.Define(u"element");
  x.Element(element);
  const int s = x.Define(u"strattr");
  x.Attribute(s, u"strvalue");
  const int i = x.Define(u"intattr");
  // The 0xF5 closes the attribute list, then one 0xF7 ends the element and the other the root.
  // Nothing stands between the first two, hence the short form with " />".
  x.Attribute(i, u"12345").Raw({0xF5, 0xF7, 0xF7});
  std::string text, problem;
  ASSERT_TRUE(DecodeBinaryXml(x.B, text, problem)) << problem;
  EXPECT_EQ(text, "<root><element strattr=\"strvalue\" intattr=\"12345\" /></root>");

  Xml y;
  const int doc = y.Define(u"doc");
  const int note = y.Define(u"note");
  const int lang = y.Define(u"lang");
  y.Element(doc).Element(note).Attribute(lang, u"zh \"CN\"").Raw({0xF5}).Text(u"日本 & <b>").Raw({0xF7});
  // The text after 0xF3 becomes the comment's content, and the last 0xF7 ends doc, since note was
  // already ended on the line before.
  y.Raw({0xF3}).Text(u" c ").Raw({0xF7});
  ASSERT_TRUE(DecodeBinaryXml(y.B, text, problem)) << problem;
  EXPECT_EQ(text, "<doc><note lang=\"zh &quot;CN&quot;\">日本 &amp; &lt;b&gt;</note><!-- c --></doc>");
}

TEST(BinaryXmlTest, WhatIsNotDecodedIsSaid) {
  struct Case {
    const char* Name;
    Bytes Input;
    std::string Reason;
  };
  Xml typed;
  // Define runs as the argument, so its bytes land before the element token that uses the number.
  typed.Element(typed.Define(u"a")).Raw({0x02, 1, 0, 0, 0, 0xF7});
  Xml unended;
  unended.Element(unended.Define(u"a"));
  Xml cut;
  // The text claims five characters, ten bytes, but only one character follows.
  cut.Element(cut.Define(u"a")).Raw({0x11, 0x05, 'x', 0});
  const Case cases[] = {
      {"no header", {0x3C, 0x61, 0x3E}, "no binary xml header"},
      {"a typed value", typed.B, "token 0x02 at offset"},
      {"an element never ended", unended.B, "not ended"},
      {"text cut short", cut.B, "cut short"},
      {"an undefined name", Xml().Element(3).B, "qualified name 3 not defined"},
      {"an endless number", Xml().Raw({0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}).B, "longer than 5 bytes"},
      {"an end tag without a start", Xml().Raw({0xF7}).B, "never begun"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The old text is there to show that a failed decoding empties the output instead of leaving
    // an earlier result in it.
    std::string text = "old", problem;
    EXPECT_FALSE(DecodeBinaryXml(c.Input, text, problem));
    EXPECT_TRUE(text.empty());
    EXPECT_NE(problem.find(c.Reason), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace kestrav

/*
 * Works out which rows a SQL script should have put into a table and checks decoded rows against
 * them. ReadScript turns a script file into UTF-8, and Tokenize splits that text for both
 * ParseInserts and DdlColumns. ExpectedRows takes the parsed inserts with the column definitions
 * and has ExpectedText convert every value into the text the server would show, going through the
 * column's code page, scale or length where its type has one. ExpectSameRows then compares those
 * rows with the decoded ones, with TextMatches resolving the placeholders for values that can't be
 * known in advance. No changing state outlives a call.
 */
#include "browse/SqlScript.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <span>

#include "format/Collations.h"
#include "format/Records.h"
#include "platform/Formats.h"
#include "platform/Text.h"

namespace kestrav::test {

namespace {

std::string Lower(std::string t) {
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// Encodes by range: 6 payload bits go into every trailing byte and the rest into the lead byte.
// U+00E9, for instance, becomes C3 A9. There is no range check, so cp must not exceed 0x10FFFF.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::vector<std::uint32_t> CodePoints(const std::string& utf8) {
  std::vector<std::uint32_t> cps;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // The lead byte alone decides the length, and the input is taken to be well-formed UTF-8. A
    // sequence cut off by the end of the string yields a code point from the bytes that are there.
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n && i + k < utf8.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    cps.push_back(cp);
    i += static_cast<std::size_t>(n);
  }
  return cps;
}

// ---- Tokens ----

struct Token {
  enum Kind { Word, String, Number, Money, Hex, Punct } K;
  // Holds the content without its delimiters: strings lose their quotes and N prefix, hex its 0x,
  // money its $. Quoted and bracketed names come out as Word, just like bare ones.
  std::string Text;
};

std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> out;
  std::size_t i = 0;
  // Reads as a zero character past the end, so the branches below can look ahead without checking
  // bounds.
  const auto at = [&](std::size_t k) { return k < s.size() ? s[k] : '\0'; };
  const auto isWord = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' ||
           (static_cast<unsigned char>(c) >= 0x80);
  };
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && at(i + 1) == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '/' && at(i + 1) == '*') {
      const std::size_t e = s.find("*/", i + 2);
      i = e == std::string::npos ? s.size() : e + 2;
    } else if (c == '\'' || ((c == 'N' || c == 'n') && at(i + 1) == '\'')) {
      // Steps over the quote, or over N and the quote. This branch has to come before the word
      // branch, which would otherwise take the N of N'abc' as a name.
      i += c == '\'' ? 1 : 2;
      std::string text;
      while (i < s.size()) {
        // A doubled quote stands for one quote and does not end the literal: 'it''s' gives it's.
        if (s[i] == '\'') {
          if (at(i + 1) == '\'') {
            text += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text += s[i++];
      }
      out.push_back({Token::String, text});
    } else if (c == '"' || c == '[') {
      const char close = c == '"' ? '"' : ']';
      const std::size_t e = s.find(close, i + 1);
      const std::size_t end = e == std::string::npos ? s.size() : e;
      out.push_back({Token::Word, s.substr(i + 1, end - i - 1)});
      // For an unclosed name end is already the text's size, so this lands one past it and the
      // outer loop stops.
      i = end + 1;
    } else if (c == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
      std::size_t e = i + 2;
      while (e < s.size() && std::isxdigit(static_cast<unsigned char>(s[e]))) ++e;
      out.push_back({Token::Hex, s.substr(i + 2, e - i - 2)});
      i = e;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && std::isdigit(static_cast<unsigned char>(at(i + 1)))) ||
               c == '$') {
      // The $ is dropped and only remembered in the token kind, so $12.50 becomes Money with the
      // text 12.50.
      const bool money = c == '$';
      std::size_t b = money ? i + 1 : i;
      std::size_t e = b;
      // Can only apply after a $, as in $-5, because a plain number starts with a digit or a
      // point. The minus in -5 is a separate Punct token that InsertParser::Value joins to the
      // number.
      if (at(e) == '-') ++e;
      while (e < s.size() && (std::isdigit(static_cast<unsigned char>(s[e])) || s[e] == '.')) ++e;
      if ((at(e) == 'e' || at(e) == 'E') &&
          (std::isdigit(static_cast<unsigned char>(at(e + 1))) || at(e + 1) == '-' || at(e + 1) == '+')) {
        // Passes the e together with the sign or first digit after it, which the condition has
        // just checked. In 1e-5 this leaves e at the 5.
        e += 2;
        while (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) ++e;
      }
      out.push_back({money ? Token::Money : Token::Number, s.substr(b, e - b)});
      i = e;
    } else if (isWord(c)) {
      std::size_t e = i;
      while (e < s.size() && isWord(s[e])) ++e;
      out.push_back({Token::Word, s.substr(i, e - i)});
      i = e;
    } else {
      out.push_back({Token::Punct, std::string(1, c)});
      ++i;
    }
  }
  return out;
}

// Recursive descent over the token list, with pos_ as the one cursor. The Eat and Word helpers
// advance only when they match, while Name, Statement and Value may stop halfway on failure, so
// their result decides whether the output is usable.
class InsertParser {
 public:
  explicit InsertParser(const std::vector<Token>& t) : t_(t) {}

  std::vector<SqlInsert> All() {
    std::vector<SqlInsert> out;
    for (std::size_t k = 0; k < t_.size(); ++k) {
      // Scans for the word insert anywhere, so other statements need no grammar of their own. If
      // Statement fails, the half-filled insert is dropped and the scan goes on right after that
      // word, which means an INSERT ... SELECT is simply passed over.
      if (t_[k].K != Token::Word || Lower(t_[k].Text) != "insert") continue;
      pos_ = k + 1;
      SqlInsert ins;
      if (Statement(ins)) {
        out.push_back(std::move(ins));
        // pos_ is the first token after the statement; the loop's ++k brings k there.
        k = pos_ - 1;
      }
    }
    return out;
  }

 private:
  const Token* Peek() const { return pos_ < t_.size() ? &t_[pos_] : nullptr; }
  bool IsPunct(char c) const { return Peek() && Peek()->K == Token::Punct && Peek()->Text[0] == c; }
  bool EatPunct(char c) {
    if (!IsPunct(c)) return false;
    ++pos_;
    return true;
  }
  bool Word(std::string& w) {
    if (!Peek() || Peek()->K != Token::Word) return false;
    w = t_[pos_++].Text;
    return true;
  }
  // Keeps only the last part of a qualified name, because each Word call overwrites the one
  // before: dbo.Orders gives Orders.
  bool Name(std::string& name) {
    if (!Word(name)) return false;
    while (EatPunct('.'))
      if (!Word(name)) return false;
    return true;
  }
  // Accepts [INTO] name [(columns)] VALUES (one row). Columns stays empty when the script lists
  // none, and ExpectedRows relies on that to fall back to the declared order.
  bool Statement(SqlInsert& ins) {
    std::string w;
    if (!Word(w)) return false;
    if (Lower(w) == "into") {
      if (!Name(ins.Table)) return false;
    } else {
      // Without INTO the word just read is already the table name or its first qualifier, so Name
      // can't be used here: it would start one token too late.
      ins.Table = w;
      while (EatPunct('.'))
        if (!Word(ins.Table)) return false;
    }
    if (EatPunct('(')) {
      do {
        std::string c;
        if (!Word(c)) return false;
        ins.Columns.push_back(c);
      } while (EatPunct(','));
      if (!EatPunct(')')) return false;
    }
    if (!Word(w) || Lower(w) != "values" || !EatPunct('(')) return false;
    do {
      SqlValue v;
      if (!Value(v)) return false;
      ins.Values.push_back(v);
    } while (EatPunct(','));
    return EatPunct(')');
  }
  // Reads one literal or call. A leading minus is accepted only before a number or money value;
  // before anything else the whole statement fails.
  bool Value(SqlValue& v) {
    const bool negative = EatPunct('-');
    const Token* t = Peek();
    if (!t) return false;
    switch (t->K) {
      case Token::String:
        v = {SqlValue::String, t->Text};
        ++pos_;
        // The token is consumed either way; the result only tells whether a minus stood before it.
        return !negative;
      case Token::Number:
      case Token::Money:
        v = {t->K == Token::Money ? SqlValue::Money : SqlValue::Number, (negative ? "-" : "") + t->Text};
        ++pos_;
        return true;
      case Token::Hex:
        v = {SqlValue::Hex, t->Text};
        ++pos_;
        return !negative;
      case Token::Word: {
        const std::string w = Lower(t->Text);
        ++pos_;
        // Leaves v as the caller created it.
        if (w == "null") return !negative;
        if (w == "cast") {
          std::string as, type;
          // The only cast understood is CAST(0x... AS datetime). The hex digits are kept undecoded
          // for ExpectedText to split into days and ticks.
          if (!EatPunct('(') || !Peek() || Peek()->K != Token::Hex) return false;
          v = {SqlValue::CastHex, t_[pos_++].Text};
          return Word(as) && Lower(as) == "as" && Word(type) && Lower(type) == "datetime" && EatPunct(')');
        }
        // A call must have empty parentheses, as in getdate(). The name is stored in lower case,
        // which the comparison in ExpectedText depends on.
        v = {SqlValue::Call, w};
        return EatPunct('(') && EatPunct(')');
      }
      default:
        return false;
    }
  }

  // A reference, so the token vector must outlive the parser. ParseInserts keeps it in a local for
  // that reason.
  const std::vector<Token>& t_;
  std::size_t pos_ = 0;
};

// ---- Texts ----

// The script's text as a client stores it in a char column: characters
// below 256 as the byte of that number (the client's code page was Latin-1
// or 1252, and scripts read as Latin-1 keep their bytes so), others in the
// column's code page ("?" when it has none), cut at a zero byte.
std::vector<std::uint8_t> StoredBytes(const std::string& utf8, std::int32_t codePage) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t cp : CodePoints(utf8)) {
    if (cp < 256) {
      bytes.push_back(static_cast<std::uint8_t>(cp));
      continue;
    }
    // From here cp is at least 256, so its UTF-8 form has two or three bytes. It is rebuilt as a
    // one-character string because the converter works on UTF-8 text.
    std::string one;
    if (cp < 0x800) one = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    else if (cp < 0x10000)
      one = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
             static_cast<char>(0x80 | (cp & 0x3F))};
    else one = "?";
    const std::vector<std::uint8_t> encoded = Utf8ToCodePage(one, codePage);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  return std::vector<std::uint8_t>(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
}

// Goes to stored bytes and back with the same code page, so the result is what a reader of the
// column sees, not the script's own text. With code page 1252 a script character U+0093 is stored
// as byte 0x93 and comes back as a curly quote.
std::string CharacterText(const std::string& utf8, const TColumnDef& column) {
  const std::int32_t codePage = CollationCodePage(column.CollationId);
  return CodePageToUtf8(StoredBytes(utf8, codePage), codePage);
}

std::vector<std::uint8_t> Utf16Bytes(const std::string& utf8) {
  std::vector<std::uint8_t> b;
  for (std::uint32_t cp : CodePoints(utf8)) {
    if (cp >= 0x10000) {
      const std::uint32_t v = cp - 0x10000;
      // Splits a code point above U+FFFF into a surrogate pair, low byte first. U+1F600 gives v =
      // 0xF600, the units D83D and DE00, and so the bytes 3D D8 00 DE.
      for (std::uint32_t u : {0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)}) {
        b.push_back(static_cast<std::uint8_t>(u));
        b.push_back(static_cast<std::uint8_t>(u >> 8));
      }
    } else {
      b.push_back(static_cast<std::uint8_t>(cp));
      b.push_back(static_cast<std::uint8_t>(cp >> 8));
    }
  }
  return b;
}

std::string Upper(std::string t) {
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

// Units of 10^-scale in a decimal literal ("-12.5", scale 2 -> -1250).
bool ScaledValue(const std::string& text, int scale, __int128& value) {
  std::string t = text;
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.erase(0, 1);
  }
  const std::size_t dot = t.find('.');
  std::string whole = t.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : t.substr(dot + 1);
  // Extra decimals are refused, not rounded. The test must come before the resize, which would
  // silently cut them off.
  if (static_cast<int>(frac.size()) > scale) return false;
  frac.resize(static_cast<std::size_t>(scale), '0');
  __int128 v = 0;
  // Whole and padded decimals are read as one integer: 5 at scale 4 is read as 50000. Any
  // character that isn't a digit, an exponent included, fails and leaves value untouched.
  for (char c : whole + frac) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  value = negative ? -v : v;
  return true;
}

// Units of 10^-scale with exactly `scale` decimals, as the server shows
// decimal, numeric and money values.
std::string FixedPointText(__int128 units, int scale) {
  const bool negative = units < 0;
  unsigned __int128 m = static_cast<unsigned __int128>(negative ? -units : units);
  std::string digits;
  // Runs at least once, so zero still yields a digit.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  // Pads so that at least one digit remains before the point. Units of -5 at scale 4 go from 5 to
  // 00005, then 0.0005, then -0.0005.
  if (digits.size() < static_cast<std::size_t>(scale) + 1) digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
  if (scale > 0) digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
  return (negative ? "-" : "") + digits;
}

// Ticks of 1/300 s; the server shows the milliseconds rounded to
// increments of .000, .003 and .007 (3 ticks are 10 ms).
std::string DateTimeText(const TCalendarDate& date, std::int64_t ticks) {
  // 1080000 ticks make an hour, 18000 a minute and 300 a second. A remainder of 100 ticks shows as
  // 33 * 10 + 3 = 333 ms, and the last one, 299, as 997.
  const std::int64_t hh = ticks / 1080000, r1 = ticks % 1080000;
  const std::int64_t mm = r1 / 18000, r2 = r1 % 18000;
  const std::int64_t ss = r2 / 300, r3 = r2 % 300;
  const std::int64_t ms = r3 / 3 * 10 + (r3 % 3 == 0 ? 0 : r3 % 3 == 1 ? 3 : 7);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %02lld:%02lld:%02lld.%03lld", FormatDate(date).c_str(),
                static_cast<long long>(hh), static_cast<long long>(mm), static_cast<long long>(ss),
                static_cast<long long>(ms));
  return buf;
}

// A date literal as y, m, d, h, mi, s, ms; false when its form is unknown.
bool ParseDate(const std::string& text, DateOrder order, int& y, int& m, int& d, int& h, int& mi, int& s, int& ms) {
  h = mi = s = ms = 0;
  static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  char mon[8] = {};
  int a = 0, b = 0, c = 0;
  char sep = 0;
  // Three fields are enough, as the time is optional. Requiring y above 31 rejects texts that
  // start with a day or month: 05-06-04 fails here and matches none of the later forms.
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &m, &d, &h, &mi, &s, &ms) >= 3 && y > 31) return true;
  if (std::sscanf(text.c_str(), "%3s %d %d", mon, &d, &y) == 3) {
    for (int k = 0; k < 12; ++k)
      if (Lower(mon) == months[k]) {
        m = k + 1;
        return true;
      }
    return false;
  }
  // The second separator is skipped by %*c and not counted, so four fields are a, sep, b and c.
  if (std::sscanf(text.c_str(), "%d%c%d%*c%d %d:%d:%d", &a, &sep, &b, &c, &h, &mi, &s) >= 4 && (sep == '/' || sep == '.')) {
    // Two-digit years pivot at 50: 49 is 2049 and 50 is 1950.
    y = c < 100 ? (c < 50 ? 2000 + c : 1900 + c) : c;
    // The text alone can't tell 5/6/2004 as May 6 from 5 June, so the caller's order decides.
    if (order == DateOrder::MonthFirst) {
      m = a;
      d = b;
    } else {
      d = a;
      m = b;
    }
    return true;
  }
  return false;
}

}  // namespace

// Returns the script as UTF-8, choosing the source encoding from the first bytes. A file that
// can't be opened gives an empty string, the same as an empty file.
std::string ReadScript(const std::string& path, bool oemTranslated) {
  std::ifstream in(path, std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), {});
  if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return raw.substr(3);
  // A zero second byte or a leading 0xFF is taken as UTF-16 and left to the code below. The zero
  // covers files without a mark, since an ASCII first character has a zero high byte in
  // little-endian order.
  if (!raw.empty() && !(raw.size() >= 2 && (raw[1] == '\0' || static_cast<unsigned char>(raw[0]) == 0xFF))) {
    // Without a byte order mark: Latin-1, or code page 437 for 0x80-0x9F.
    static const std::uint16_t kOem437[32] = {0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8,
                                              0xEF, 0xEE, 0xEC, 0xC4, 0xC5, 0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2,
                                              0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x20A7, 0x192};
    std::string out;
    for (char c : raw) {
      const auto b = static_cast<unsigned char>(c);
      AppendUtf8(out, oemTranslated && b >= 0x80 && b < 0xA0 ? kOem437[b - 0x80] : b);
    }
    return out;
  }
  const bool bom = raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE;
  std::string out;
  // Works on whole two-byte units, so an odd last byte is ignored.
  for (std::size_t i = bom ? 2 : 0; i + 1 < raw.size(); i += 2) {
    std::uint32_t u = static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < raw.size()) {
      const std::uint32_t lo = static_cast<unsigned char>(raw[i + 2]) | (static_cast<unsigned char>(raw[i + 3]) << 8);
      // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600. The extra
      // step of i keeps the low half from being read again as a character.
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    }
    AppendUtf8(out, u);
  }
  return out;
}

std::vector<SqlInsert> ParseInserts(const std::string& script) {
  const std::vector<Token> tokens = Tokenize(script);
  return InsertParser(tokens).All();
}

// Returns the name as written and the type in lower case for each column of the first CREATE TABLE
// that matches the table, ignoring case and any qualifiers. The result is empty when there is no
// such statement.
std::vector<std::pair<std::string, std::string>> DdlColumns(const std::string& script, const std::string& table) {
  const std::vector<Token> t = Tokenize(script);
  std::vector<std::pair<std::string, std::string>> columns;
  const auto word = [&](std::size_t k, const char* w) {
    return k < t.size() && t[k].K == Token::Word && Lower(t[k].Text) == w;
  };
  for (std::size_t k = 0; k + 2 < t.size(); ++k) {
    if (!word(k, "create") || !word(k + 1, "table")) continue;
    std::size_t n = k + 2;
    std::string name = t[n].Text;
    while (n + 2 < t.size() && t[n + 1].K == Token::Punct && t[n + 1].Text == ".") {
      n += 2;
      name = t[n].Text;
    }
    if (Lower(name) != Lower(table) || n + 1 >= t.size() || t[n + 1].Text != "(") continue;
    // Counts parentheses opened inside the column list. Only a comma at depth 0 starts a new item,
    // so the one in decimal(10, 2) doesn't split a column; a closing parenthesis at depth 0 ends
    // the list.
    int depth = 0;
    bool start = true;
    for (std::size_t i = n + 2; i < t.size(); ++i) {
      if (t[i].K == Token::Punct && t[i].Text == "(") ++depth;
      if (t[i].K == Token::Punct && t[i].Text == ")") {
        if (depth == 0) break;
        --depth;
      }
      if (depth == 0 && t[i].K == Token::Punct && t[i].Text == ",") {
        start = true;
        continue;
      }
      if (!start) continue;
      start = false;
      const std::string first = Lower(t[i].Text);
      // Table constraints share the comma-separated list with the columns. As start is already
      // false, the rest of such an item is skipped up to the next comma at depth 0.
      if (first == "constraint" || first == "primary" || first == "foreign" || first == "unique" || first == "check")
        continue;
      if (i + 1 < t.size() && t[i + 1].K == Token::Word) columns.emplace_back(t[i].Text, Lower(t[i + 1].Text));
    }
    return columns;
  }
  return columns;
}

// Maps a type name, in any case, to the number that ExpectedText switches on, or -1 for an unknown
// name.
int TypeCodeOf(const std::string& typeName) {
  static const std::map<std::string, int> codes = {
      {"image", 34},     {"text", 35},     {"uniqueidentifier", 36}, {"date", 40},      {"time", 41},
      {"datetime2", 42}, {"tinyint", 48},  {"smallint", 52},         {"int", 56},       {"smalldatetime", 58},
      {"real", 59},      {"money", 60},    {"datetime", 61},         {"float", 62},     {"ntext", 99},
      {"bit", 104},      {"decimal", 106}, {"numeric", 108},         {"smallmoney", 122}, {"bigint", 127},
      {"varbinary", 165}, {"varchar", 167}, {"binary", 173},         {"char", 175},     {"timestamp", 189},
      {"nvarchar", 231}, {"nchar", 239}};
  const auto it = codes.find(Lower(typeName));
  return it == codes.end() ? -1 : it->second;
}

// The scripts ran on Windows: a line break inside a string literal was CR LF
// in the file the server read. The copies in the corpus have LF alone; the
// long texts (text, ntext) that hold such breaks get their CR back.
std::string WindowsLineBreaks(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Checks the preceding character in the source text, so an existing CR LF is not given a
    // second CR.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// Gives the text a column should show for a script value. Values that can't be converted mostly
// come back as a "bad ..." text, so they surface as a row mismatch that names the cause.
std::string ExpectedText(const TColumnDef& column, const std::optional<SqlValue>& given, DateOrder dates) {
  if (!given || given->K == SqlValue::Null) return kNullText;
  const SqlValue& v = *given;
  // The result of a call isn't known in advance, so a placeholder is returned that TextMatches
  // later checks by form only. This comes before the switch because the name of the call is not a
  // literal of the column's type.
  if (v.K == SqlValue::Call) return v.Text == "getdate" ? kAnyDateTime : kAnyHex;
  switch (column.TypeCode) {
    case 34:
      return "0x" + Upper(v.K == SqlValue::Hex ? v.Text : "");
    case 35:
      return CharacterText(WindowsLineBreaks(v.Text), column);
    case 48:
    case 52:
    case 56:
    case 127:
      // The round trip through a number normalizes the literal, so 007 becomes 7. std::stoll
      // throws if the text doesn't start with a number.
      return std::to_string(std::stoll(v.Text));
    case 104:
      return (v.Text == "0" || Lower(v.Text) == "false") ? "0" : "1";
    case 59:
      return RealToStr(std::strtof(v.Text.c_str(), nullptr));
    case 62:
      // Parsed as a double first, so the digits shown come from the rounded value a float column
      // holds and not from the wider type. The real case above uses strtof for the same reason.
      return FloatToStr(static_cast<long double>(std::strtod(v.Text.c_str(), nullptr)));
    case 60:
    case 122: {
      __int128 units = 0;
      if (!ScaledValue(v.Text, 4, units)) return "bad money " + v.Text;
      return FixedPointText(units, 4);
    }
    case 106:
    case 108: {
      __int128 units = 0;
      if (!ScaledValue(v.Text, column.Scale, units)) return "bad decimal " + v.Text;
      return FixedPointText(units, column.Scale);
    }
    case 61:
    case 58: {
      // Eight hex digits of days since 1900-01-01, then eight of ticks. 0000901A 00C5C100 is 36890
      // days and 12960000 ticks, which is 2001-01-01 at noon. The cast to a signed 32-bit number
      // lets FFFFFFFF mean the day before 1900.
      if (v.K == SqlValue::CastHex && v.Text.size() == 16) {
        const auto days = static_cast<std::int32_t>(std::stoul(v.Text.substr(0, 8), nullptr, 16));
        const auto ticks = static_cast<std::int64_t>(std::stoul(v.Text.substr(8), nullptr, 16));
        TCalendarDate date;
        if (!TryAddDays(Date1900, days, date)) return "bad date";
        return DateTimeText(date, ticks);
      }
      int y, m, d, h, mi, s, ms;
      if (!ParseDate(v.Text, dates, y, m, d, h, mi, s, ms)) return "bad date " + v.Text;
      const TCalendarDate date{y, m, d};
      if (column.TypeCode == 58) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s %02d:%02d:00", FormatDate(date).c_str(), h, mi);
        return buf;
      }
      // Milliseconds become ticks by rounding to the nearest 1/300 s: 7 ms is 2.1, so 2 ticks,
      // which DateTimeText shows as .007 again.
      const auto ticks = static_cast<std::int64_t>(((h * 60 + mi) * 60 + s) * 300) + std::llround(ms * 0.3);
      return DateTimeText(date, ticks);
    }
    case 175: {
      const std::int32_t codePage = CollationCodePage(column.CollationId);
      std::vector<std::uint8_t> bytes = StoredBytes(v.Text, codePage);
      // Fixed length: pads with spaces up to the column's byte length. This is done on the stored
      // bytes and before decoding, because Length counts bytes and not characters.
      bytes.resize(static_cast<std::size_t>(column.Length), ' ');
      return CodePageToUtf8(bytes, codePage);
    }
    case 167:
      return CharacterText(v.Text, column);
    case 99:
    case 231:
    case 239: {
      std::vector<std::uint8_t> bytes = Utf16Bytes(column.TypeCode == 99 ? WindowsLineBreaks(v.Text) : v.Text);
      if (column.TypeCode == 239) {
        // Length is in bytes here too, and each space takes two. With Length 10 and three
        // characters (6 bytes), the loop runs for k = 6 and 8 and adds two spaces.
        for (std::size_t k = bytes.size(); k + 1 < static_cast<std::size_t>(column.Length) + 1; k += 2) {
          bytes.push_back(' ');
          bytes.push_back(0);
        }
      }
      // Cuts at the first zero character. The scan must go unit by unit: A followed by U+0100 is
      // 41 00 00 01, where two zero bytes meet without forming a zero character.
      for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
        if (bytes[k] == 0 && bytes[k + 1] == 0) {
          bytes.resize(k);
          break;
        }
      return Utf16LeToUtf8(bytes);
    }
    case 165:
    case 173: {
      std::string hex = Upper(v.K == SqlValue::Hex ? v.Text : "");
      // Fixed-length binary is filled up with zero bytes at two digits a byte: AB in a column of
      // length 4 becomes AB000000. Type 165 keeps its own length.
      if (column.TypeCode == 173) hex.resize(static_cast<std::size_t>(column.Length) * 2, '0');
      return "0x" + hex;
    }
    case 36: {
      // The server shows a uniqueidentifier as the literal that set it,
      // in upper case.
      if (v.K != SqlValue::String || v.Text.size() != 36) return "bad guid";
      return Upper(v.Text);
    }
    case 189:
      return kAnyHex;
    default:
      return v.Text;
  }
}

// Builds one row per insert into the table, in script order, with the cells in the order of defs.
// A cell takes the value given in the script, else the identity number, else the column's default,
// else NULL.
RowList ExpectedRows(const std::vector<SqlInsert>& inserts, const std::string& table,
                     const std::vector<TColumnDef>& defs, const TableScript& how) {
  RowList rows;
  // The identity is taken to start at 1 and rise by 1 with every insert into this table, including
  // those that supply the value themselves.
  std::int64_t next = 1;
  for (const SqlInsert& ins : inserts) {
    if (Lower(ins.Table) != Lower(table)) continue;
    std::vector<std::string> names = ins.Columns;
    if (names.empty()) {
      // Values in declared order; the grid's columns follow the catalog.
      std::vector<TColumnDef> declared = defs;
      std::stable_sort(declared.begin(), declared.end(),
                       [](const TColumnDef& a, const TColumnDef& b) { return a.ColumnId < b.ColumnId; });
      for (const TColumnDef& c : declared)
        if (c.Name != how.Identity) names.push_back(c.Name);
    }
    Row row;
    for (const TColumnDef& c : defs) {
      std::optional<SqlValue> v;
      const auto it = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return Lower(n) == Lower(c.Name); });
      // The size check covers an insert that lists more columns than values; the surplus columns
      // are treated as not given.
      if (it != names.end() && static_cast<std::size_t>(it - names.begin()) < ins.Values.size())
        v = ins.Values[static_cast<std::size_t>(it - names.begin())];
      else if (c.Name == how.Identity)
        v = SqlValue{SqlValue::Number, std::to_string(next)};
      else if (how.Defaults.count(c.Name))
        v = how.Defaults.at(c.Name);
      row.push_back(ExpectedText(c, v, how.Dates));
    }
    ++next;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Not symmetric: placeholders are recognized only in expected. Both patterns must match the whole
// text, and the hex one needs at least one digit after 0x.
bool TextMatches(const std::string& expected, const std::string& actual) {
  if (expected == kAnyDateTime)
    return std::regex_match(actual, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})"));
  // Hex of any length, or as the grid shows a long one: cut, ending in "…".
  if (expected == kAnyHex) return std::regex_match(actual, std::regex("0x([0-9A-F]{2})+|0x[0-9A-F]+…"));
  return expected == actual;
}

namespace {
std::string Describe(const Row& row, const Row& columns) {
  std::string text;
  for (std::size_t i = 0; i < row.size(); ++i)
    text += (i < columns.size() ? columns[i] : "?") + "=" + row[i].substr(0, 60) + " | ";
  return text;
}
}  // namespace

// Compares without regard to order, expecting every row copies times. Returns the number of rows
// reported as missing or unexpected; a difference in the total count is reported to the test but
// not included in that number. actual is taken by value because matched rows are removed from it.
int ExpectSameRows(const RowList& expected, RowList actual, const Row& columns, int copies) {
  int failures = 0;
  EXPECT_EQ(actual.size(), expected.size() * static_cast<std::size_t>(copies));
  for (const Row& e : expected) {
    for (int k = 0; k < copies; ++k) {
      const auto it = std::find_if(actual.begin(), actual.end(), [&](const Row& a) {
        if (a.size() != e.size()) return false;
        for (std::size_t i = 0; i < e.size(); ++i)
          if (!TextMatches(e[i], a[i])) return false;
        return true;
      });
      if (it == actual.end()) {
        ADD_FAILURE() << "no decoded row " << Describe(e, columns);
        ++failures;
        // One missing copy is enough; further copies of the same row would only repeat the
        // message.
        break;
      }
      // A decoded row can satisfy only one expected row, so duplicates have to occur the right
      // number of times. Whatever is left after the loop was not expected.
      actual.erase(it);
    }
  }
  for (const Row& a : actual) {
    ADD_FAILURE() << "unexpected decoded row " << Describe(a, columns);
    ++failures;
  }
  return failures;
}

}  // namespace kestrav::test

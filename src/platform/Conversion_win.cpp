// The converter on Windows: one character at a time through
// MultiByteToWideChar and WideCharToMultiByte (UTF-8 and UTF-16LE by hand),
// so that a character that cannot be converted is replaced exactly where
// iconv stops on it.
#include <windows.h>

#include "platform/Conversion.h"

namespace kestrav {
namespace {

// Lies above U+10FFFF, so it can never equal a character that Decode returns.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Page matters only for the kind CodePage; Utf8 and Utf16Le are converted by hand. The default
// None stands for an encoding that cannot be used.
struct TEncoding {
  enum { Utf8, Utf16Le, CodePage, None } Kind = None;
  UINT Page = 0;
};

// Names match exactly, case included. After "CP" a number must follow, because std::stoul throws
// when there is none. A code page the system does not have yields None, which makes ConvertText
// return "".
TEncoding EncodingOf(const char* name) {
  const std::string text = name;
  if (text == "UTF-8") return {TEncoding::Utf8, CP_UTF8};
  if (text == "UTF-16LE") return {TEncoding::Utf16Le, 1200};
  if (text.size() > 2 && text.compare(0, 2, "CP") == 0) {
    const UINT page = static_cast<UINT>(std::stoul(text.substr(2)));
    if (IsValidCodePage(page)) return {TEncoding::CodePage, page};
  }
  return {};
}

// The character at p and its length in bytes; kInvalid when the bytes are
// not a whole valid character there.
char32_t Decode(const TEncoding& from, const std::uint8_t* p, std::size_t left, std::size_t& length) {
  length = 0;
  switch (from.Kind) {
    case TEncoding::Utf8: {
      const std::uint8_t b = p[0];
      std::size_t n;
      char32_t c;
      if (b < 0x80) { length = 1; return b; }
      // 0xC0 and 0xC1 could only start overlong forms, and bytes from 0xF5 up only values past
      // U+10FFFF, so neither counts as a lead byte.
      if (b >= 0xC2 && b <= 0xDF) { n = 2; c = b & 0x1F; }
      else if (b >= 0xE0 && b <= 0xEF) { n = 3; c = b & 0x0F; }
      else if (b >= 0xF0 && b <= 0xF4) { n = 4; c = b & 0x07; }
      else return kInvalid;
      if (left < n) return kInvalid;
      for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return kInvalid;
        c = (c << 6) | (p[i] & 0x3F);
      }
      // Refuses overlong forms, surrogates and values past U+10FFFF: E0 80 80 passes the loop
      // above but gives 0, which is below 0x800. Two-byte forms need no such test, as the lead
      // byte 0xC2 already gives at least 0x80.
      if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
        return kInvalid;
      length = n;
      return c;
    }
    case TEncoding::Utf16Le: {
      if (left < 2) return kInvalid;
      const char32_t unit = p[0] | (p[1] << 8);
      // A low surrogate with no high one before it is no character.
      if (unit >= 0xDC00 && unit <= 0xDFFF) return kInvalid;
      if (unit < 0xD800 || unit > 0xDBFF) { length = 2; return unit; }
      if (left < 4) return kInvalid;
      const char32_t next = p[2] | (p[3] << 8);
      if (next < 0xDC00 || next > 0xDFFF) return kInvalid;
      length = 4;
      // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      return 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
    }
    case TEncoding::CodePage: {
      if (p[0] < 0x80) { length = 1; return p[0]; }
      wchar_t wide[2];
      const std::size_t n = IsDBCSLeadByteEx(from.Page, p[0]) ? 2 : 1;
      if (left < n) return kInvalid;
      const int got = MultiByteToWideChar(from.Page, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(p),
                                          static_cast<int>(n), wide, 2);
      // 0 means the bytes are not valid in the code page; 2 means they became two UTF-16 units,
      // which the single wide[0] returned here could not carry.
      if (got != 1) return kInvalid;
      length = n;
      return static_cast<char32_t>(wide[0]);
    }
    case TEncoding::None:
      break;
  }
  return kInvalid;
}

// Expects a character Decode accepted, or a single byte. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Appends the character in `to`; false when `to` cannot hold it.
bool Encode(const TEncoding& to, char32_t c, std::string& out) {
  wchar_t wide[2];
  int units = 1;
  // wchar_t has 16 bits on Windows, so a character past U+FFFF has to be split into a surrogate
  // pair.
  if (c >= 0x10000) {
    wide[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
    wide[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    units = 2;
  } else {
    wide[0] = static_cast<wchar_t>(c);
  }
  switch (to.Kind) {
    case TEncoding::Utf8:
      AppendUtf8(out, c);
      return true;
    case TEncoding::Utf16Le:
      for (int i = 0; i < units; ++i) {
        out += static_cast<char>(wide[i] & 0xFF);
        out += static_cast<char>(wide[i] >> 8);
      }
      return true;
    case TEncoding::CodePage: {
      if (c < 0x80) {
        out += static_cast<char>(c);
        return true;
      }
      char bytes[8];
      BOOL defaulted = FALSE;
      // Without WC_NO_BEST_FIT_CHARS the system would silently write a similar character; with it,
      // an unmappable one sets `defaulted` and is refused below.
      const int n = WideCharToMultiByte(to.Page, WC_NO_BEST_FIT_CHARS, wide, units, bytes, sizeof bytes, nullptr,
                                        &defaulted);
      if (n <= 0 || defaulted) return false;
      out.append(bytes, static_cast<std::size_t>(n));
      return true;
    }
    case TEncoding::None:
      break;
  }
  return false;
}

}  // namespace

std::string ConvertText(const char* to, const char* from, std::span<const std::uint8_t> in, TSkip skip,
                        const char* replacement) {
  const TEncoding source = EncodingOf(from), target = EncodingOf(to);
  if (source.Kind == TEncoding::None || target.Kind == TEncoding::None) return std::string();
  std::string out;
  out.reserve(in.size() * 2);
  std::size_t at = 0;
  while (at < in.size()) {
    const std::uint8_t* p = in.data() + at;
    const std::size_t left = in.size() - at;
    std::size_t length = 0;
    const char32_t c = Decode(source, p, left, length);
    // Encode appends nothing when it fails, so `out` still ends at the last whole character and
    // the replacement follows it directly.
    if (c != kInvalid && Encode(target, c, out)) {
      at += length;
      continue;
    }
    // Reached both for invalid input and for a character the target cannot hold. Taking all that
    // is left when skip gives 0 or too much keeps `at` moving, so the loop ends.
    std::size_t n = skip(p, left);
    if (n == 0 || n > left) n = left;
    if (replacement == nullptr) {
      // Writes UTF-8 whatever the target is: byte E9 becomes C3 A9.
      for (std::size_t i = 0; i < n; ++i) AppendUtf8(out, p[i]);
    } else {
      out += replacement;
    }
    at += n;
  }
  return out;
}

}  // namespace kestrav

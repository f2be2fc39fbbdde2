#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/Conversion.h"
#include "platform/Messages.h"

namespace kestrav {
namespace {

std::size_t SkipUtf16(const std::uint8_t* p, std::size_t left) {
  if (left < 2) return left;
  unsigned unit = p[0] | (p[1] << 8);
  if (unit >= 0xD800 && unit <= 0xDBFF && left >= 4) {
    unsigned next = p[2] | (p[3] << 8);
    if (next >= 0xDC00 && next <= 0xDFFF) return 4;
  }
  return 2;
}

std::size_t SkipUtf8(const std::uint8_t* p, std::size_t left) {
  std::size_t n = 1;
  if ((p[0] & 0xE0) == 0xC0) n = 2;
  else if ((p[0] & 0xF0) == 0xE0) n = 3;
  else if ((p[0] & 0xF8) == 0xF0) n = 4;
  if (n > left) n = left;
  for (std::size_t i = 1; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80) return i;
  return n;
}

std::size_t SkipOne(const std::uint8_t*, std::size_t) { return 1; }

std::span<const std::uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string Utf16LeToAnsi(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 2) bytes = bytes.first(bytes.size() - 1);
  // UTF-16LE -> CP936 with "?" for what CP936 cannot hold -> UTF-8.
  std::string utf8 = ConvertText("UTF-8", "UTF-16LE", bytes, SkipUtf16);
  std::string gbk = ConvertText("CP936", "UTF-8", AsBytes(utf8), SkipUtf8);
  return AnsiToUtf8(AsBytes(gbk));
}

// U+FFFD in UTF-8: what a value shows for bytes its encoding does not allow.
constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

// Decoded here rather than through iconv: it runs once per Unicode value of
// every row, and the encoding is fixed. Same result as iconv's UTF-16LE to
// UTF-8 with an unconvertible unit replaced: a surrogate pair gives its
// character, any other surrogate unit U+FFFD.
std::string Utf16LeToUtf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  AppendUtf16LeAsUtf8(out, bytes);
  return out;
}

void AppendUtf16LeAsUtf8(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t units = bytes.size() / 2;  // an odd last byte is ignored
  const std::size_t start = out.size();
  out.resize(start + units * 3);  // at most 3 bytes a unit (4 a pair)
  char* const first = out.data() + start;
  char* o = first;
  const auto put = [&o](unsigned b) { *o++ = static_cast<char>(b); };
  for (std::size_t i = 0; i < units; ++i) {
    const unsigned u = bytes[2 * i] | (unsigned{bytes[2 * i + 1]} << 8);
    if (u < 0x80) {
      put(u);
    } else if (u < 0x800) {
      put(0xC0 | (u >> 6));
      put(0x80 | (u & 0x3F));
    } else if (u < 0xD800 || u > 0xDFFF) {
      put(0xE0 | (u >> 12));
      put(0x80 | ((u >> 6) & 0x3F));
      put(0x80 | (u & 0x3F));
    } else {
      const unsigned next = i + 1 < units ? bytes[2 * i + 2] | (unsigned{bytes[2 * i + 3]} << 8) : 0;
      if (u <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
        const unsigned c = 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00);
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
        ++i;
      } else {
        for (const char b : std::string_view(kReplacementUtf8)) *o++ = b;
      }
    }
  }
  out.resize(start + static_cast<std::size_t>(o - first));
}

bool IsKnownCodePage(std::int32_t codePage) {
  switch (codePage) {
    case 437: case 850: case 874: case 932: case 936: case 949: case 950:
    case 1250: case 1251: case 1252: case 1253: case 1254: case 1255: case 1256: case 1257: case 1258:
    case 65001:
      return true;
    default:
      return false;
  }
}

// True when every byte is ASCII, which every supported code page maps to
// itself.
namespace {
bool AllAscii(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; });
}
}  // namespace

namespace {
// iconv's name of a known code page ("CP" and its number), made once: it
// is asked for every value of a text column that is not all ASCII.
const char* CodePageName(std::int32_t codePage) {
  switch (codePage) {
    case 437: return "CP437";
    case 850: return "CP850";
    case 874: return "CP874";
    case 932: return "CP932";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 65001: return "UTF-8";
    default: return "CP936";
  }
}
}  // namespace

std::string CodePageToUtf8(std::span<const std::uint8_t> bytes, std::int32_t codePage) {
  if (AllAscii(bytes)) return std::string(bytes.begin(), bytes.end());
  if (!IsKnownCodePage(codePage)) codePage = kAnsiCodePage;
  const char* name = CodePageName(codePage);
  // Single-byte code pages: a byte the code page leaves undefined (0x81 in
  // 1252) is shown as the character of the same number, as the server
  // itself converts it, so that no byte is lost.
  // Code page 1258 holds combining accents (0xEC is U+0301); each byte is
  // its own character, never composed with the one before it.
  if (codePage == 1258) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] < 0x80) out += static_cast<char>(bytes[i]);
      else out += ConvertText("UTF-8", name, bytes.subspan(i, 1), SkipOne, nullptr);
    }
    return out;
  }
  if (codePage == 437 || codePage == 850 || codePage == 874 || (codePage >= 1250 && codePage <= 1257))
    return ConvertText("UTF-8", name, bytes, SkipOne, nullptr);
  return ConvertText("UTF-8", name, bytes, SkipOne, kReplacementUtf8);
}

void AppendCodePageAsUtf8(std::string& out, std::span<const std::uint8_t> bytes, std::int32_t codePage) {
  if (AllAscii(bytes)) out.append(bytes.begin(), bytes.end());
  else out += CodePageToUtf8(bytes, codePage);
}

std::vector<std::uint8_t> Utf8ToCodePage(const std::string& utf8, std::int32_t codePage) {
  if (!IsKnownCodePage(codePage)) codePage = kAnsiCodePage;
  const std::string out = ConvertText(CodePageName(codePage), "UTF-8", AsBytes(utf8), SkipUtf8);
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

std::string AnsiToUtf8(std::span<const std::uint8_t> bytes) {
  if (AllAscii(bytes)) return std::string(bytes.begin(), bytes.end());
  return ConvertText("UTF-8", "CP936", bytes, SkipOne);
}

std::vector<std::uint8_t> Utf8ToAnsi(const std::string& utf8) {
  std::string gbk = ConvertText("CP936", "UTF-8", AsBytes(utf8), SkipUtf8);
  return std::vector<std::uint8_t>(gbk.begin(), gbk.end());
}

std::size_t AnsiLength(const std::string& utf8) { return Utf8ToAnsi(utf8).size(); }

std::string CutAnsi(const std::string& utf8, std::size_t maxBytes) {
  std::vector<std::uint8_t> gbk = Utf8ToAnsi(utf8);
  if (gbk.size() <= maxBytes) return utf8;
  // Cut at a character boundary: walk GBK characters (lead byte >= 0x81 is two bytes).
  std::size_t at = 0;
  while (at < gbk.size()) {
    std::size_t n = (gbk[at] >= 0x81 && at + 1 < gbk.size()) ? 2 : 1;
    if (at + n > maxBytes) break;
    at += n;
  }
  return AnsiToUtf8(std::span<const std::uint8_t>(gbk.data(), at));
}

std::string Trim(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

namespace {

// The two readings of an integer text (see Text.h): the platform's (blanks
// around the text, "$" or "0x", the signed value must fit) and the
// catalog's (leading spaces, "$", "x" or "0x" giving a bit pattern).
enum class TIntegerSyntax { Platform, Catalog };

// Reads [b, e) of text as digits of the base into a value no greater than
// max. False when there is no digit, a character that is not one, or overflow.
bool ReadDigits(const std::string& text, std::size_t b, std::size_t e, unsigned base, std::uint64_t max,
                std::uint64_t& value) {
  if (b >= e) return false;
  value = 0;
  for (std::size_t i = b; i < e; ++i) {
    const char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    if (value > (max - d) / base) return false;
    value = value * base + d;
  }
  return true;
}

// The number written in text, as a `bits`-bit signed value (32 or 64)
// sign-extended into value.
bool ParseInteger(const std::string& text, TIntegerSyntax syntax, int bits, std::int64_t& value) {
  const bool platform = syntax == TIntegerSyntax::Platform;
  std::size_t i = 0, e = text.size();
  if (platform) {
    while (i < e && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    while (e > i && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  } else {
    while (i < e && text[i] == ' ') ++i;
  }
  bool negative = false;
  if (i < e && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < e && (text[i] == '$' || (!platform && (text[i] == 'x' || text[i] == 'X')))) {
    hex = true;
    i += 1;
  } else if (i + 1 < e && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  const std::uint64_t widthMask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  const std::uint64_t maxPositive = widthMask >> 1;  // 2^(bits-1) - 1
  std::uint64_t magnitude = 0;
  if (hex && !platform) {
    if (!ReadDigits(text, i, e, 16, widthMask, magnitude)) return false;
    const std::uint64_t pattern = negative ? (0 - magnitude) & widthMask : magnitude;
    value = bits == 32 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern))
                       : static_cast<std::int64_t>(pattern);
    return true;
  }
  if (!ReadDigits(text, i, e, hex ? 16 : 10, maxPositive + (negative ? 1 : 0), magnitude)) return false;
  value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

}  // namespace

bool TryStrToInt64(const std::string& text, std::int64_t& value) {
  return ParseInteger(text, TIntegerSyntax::Platform, 64, value);
}

bool TryStrToInt(const std::string& text, std::int32_t& value) {
  std::int64_t v;
  if (!ParseInteger(text, TIntegerSyntax::Platform, 32, v)) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

std::int32_t StrToInt(const std::string& text) {
  std::int32_t v;
  if (!TryStrToInt(text, v)) throw EConvertError(msg::NotAnInteger(text));
  return v;
}

std::int64_t StrToInt64(const std::string& text) {
  std::int64_t v;
  if (!TryStrToInt64(text, v)) throw EConvertError(msg::NotAnInteger(text));
  return v;
}

std::int32_t TextToInt(const std::string& text) {
  std::int64_t v;
  return ParseInteger(text, TIntegerSyntax::Catalog, 32, v) ? static_cast<std::int32_t>(v) : kNullNumber;
}

std::int64_t TextToInt64(const std::string& text) {
  std::int64_t v;
  return ParseInteger(text, TIntegerSyntax::Catalog, 64, v) ? v : kNullNumber;
}

namespace {

constexpr std::size_t kMaxNamePart = 120;  // bytes of one part of a file name
bool IsReservedDeviceName(const std::string& part) {
  // The part up to its first dot, trailing spaces ignored, as Windows reads it.
  std::string base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  std::string upper;
  for (char c : base) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
      upper == "CONOUT$")
    return true;
  return upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace

std::string SafeFileName(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    // C1 controls in UTF-8: C2 80 .. C2 9F.
    if (b == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9f &&
        static_cast<unsigned char>(name[i + 1]) >= 0x80) {
      out += '_';
      ++i;
    } else if (b < 0x20 || b == 0x7f || std::strchr("<>:\"/\\|?*", name[i]) != nullptr) {
      out += '_';
    } else {
      out += name[i];
    }
  }
  // Runs of dots (".." and longer), a leading dot, trailing dots and spaces.
  for (std::size_t i = 0; i + 1 < out.size(); ++i)
    if (out[i] == '.' && out[i + 1] == '.') {
      std::size_t j = i;
      while (j < out.size() && out[j] == '.') out[j++] = '_';
    }
  if (!out.empty() && out.front() == '.') out.front() = '_';
  for (std::size_t j = out.size(); j > 0 && (out[j - 1] == '.' || out[j - 1] == ' '); --j) out[j - 1] = '_';
  if (out.size() > kMaxNamePart) {
    std::size_t cut = kMaxNamePart;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;
    out.resize(cut);
  }
  if (out.empty()) return "_";
  if (IsReservedDeviceName(out)) out = "_" + out;
  return out;
}

}  // namespace kestrav

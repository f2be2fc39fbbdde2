// The program's ANSI code page is 936 (GBK). Texts inside the program are
// UTF-8; these conversions keep the byte-level rules at the boundaries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrav {

// The program's ANSI code page, the one of its log file and its texts.
constexpr std::int32_t kAnsiCodePage = 936;

// Text of the user's data, never altered:
// UTF-16LE bytes (an odd last byte is ignored) as UTF-8, character for
// character; an unpaired surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(std::span<const std::uint8_t> bytes);
// The same text appended to `out` (the row decoder's form: no new string).
void AppendUtf16LeAsUtf8(std::string& out, std::span<const std::uint8_t> bytes);
// Code pages whose text CodePageToUtf8 decodes: the OEM pages 437 and 850
// of the SQL collations, the Windows pages 874, 932, 936,
// 949, 950 and 1250 to 1258, and 65001 (UTF-8, of the _UTF8 collations).
bool IsKnownCodePage(std::int32_t codePage);
// Bytes in that Windows code page as UTF-8 (code page 936 for one not
// known). In a double-byte code page a sequence not valid there becomes
// U+FFFD; in a single-byte one a byte the code page leaves undefined is
// the character of its number (0x81 in 1252 is U+0081), as the server
// converts it.
std::string CodePageToUtf8(std::span<const std::uint8_t> bytes, std::int32_t codePage);
// The same text appended to `out`.
void AppendCodePageAsUtf8(std::string& out, std::span<const std::uint8_t> bytes, std::int32_t codePage);

// UTF-8 text in that Windows code page (936 for one not known), "?" for
// what it cannot hold: how a client stores text in a char column.
std::vector<std::uint8_t> Utf8ToCodePage(const std::string& utf8, std::int32_t codePage);

// UTF-16LE bytes (an odd last byte is ignored) converted to code page 936,
// "?" for each character it cannot hold, returned as UTF-8: exactly what a
// code-page-936 system shows.
std::string Utf16LeToAnsi(std::span<const std::uint8_t> bytes);
// Bytes taken as code page 936 text; a sequence not valid there becomes "?".
std::string AnsiToUtf8(std::span<const std::uint8_t> bytes);
// UTF-8 text as code page 936 bytes ("?" for what it cannot hold).
std::vector<std::uint8_t> Utf8ToAnsi(const std::string& utf8);
// Length of the text in code-page-936 bytes.
std::size_t AnsiLength(const std::string& utf8);
// The text cut to at most `maxBytes` bytes of code page 936 (never inside a
// character), returned as UTF-8. Texts of the global tables are cut at 255.
std::string CutAnsi(const std::string& utf8, std::size_t maxBytes = 255);

// Integers written in texts. Two readings share one parser:
//  - the platform's (StrToInt): blanks (any character up to ' ') around the
//    text, an optional sign, decimal digits or hexadecimal digits after "$"
//    or "0x"; the value, sign applied, must fit the result;
//  - the catalog's (TextToInt): leading spaces, an optional sign, decimal
//    digits, or hexadecimal digits after "$", "x" or "0x" (any case) whose
//    bit pattern is taken as is within the result's width.
// The platform's conversion error, thrown by StrToInt with the message
// "'<text>' is not a valid integer value" when the text is not a number.
class EConvertError : public std::exception {
 public:
  explicit EConvertError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};
std::int32_t StrToInt(const std::string& text);
std::int64_t StrToInt64(const std::string& text);
// Same rules; false instead of an error.
bool TryStrToInt(const std::string& text, std::int32_t& value);
bool TryStrToInt64(const std::string& text, std::int64_t& value);

// A row text converted to a number: "<NULL>", the empty text and anything
// that is not a number (or does not fit) give kNullNumber.
constexpr std::int32_t kNullNumber = -10;
std::int32_t TextToInt(const std::string& text);
std::int64_t TextToInt64(const std::string& text);

std::string Trim(const std::string& text);

// A name read from disk (a catalog name, a file name a page records) made
// safe as one part of a file name, by one rule wherever an output is named:
// path separators, characters Windows refuses (< > : " / \ | ? *), control
// characters (C0, DEL, C1 in UTF-8) and runs of dots become '_', as do a
// leading dot and trailing dots and spaces; a reserved device name of
// Windows (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9, alone or
// before a dot) gets a leading '_'; "" becomes "_"; at most 120 bytes, cut
// at a character boundary.
std::string SafeFileName(const std::string& name);

}  // namespace kestrav

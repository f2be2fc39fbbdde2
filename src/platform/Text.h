// The program's ANSI code page is 936 (GBK). Texts inside the program are
// UTF-8; these conversions keep the byte-level rules at the boundaries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrav {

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

}  // namespace kestrav

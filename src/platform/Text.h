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

// Platform integer conversion: throws EConvertError with the message
// "'<text>' is not a valid integer value" when text is not a number.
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
std::string Trim(const std::string& text);

}  // namespace kestrav

// The one converter between encodings that Text.cpp's functions stand on:
// iconv on POSIX (Conversion_posix.cpp), the Windows code page functions on
// Windows (Conversion_win.cpp), with the same results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kestrav {

// How many input bytes one character that cannot be converted takes (the
// bytes at `p`, `left` of them remain); 0 or more than left means all.
using TSkip = std::size_t (*)(const std::uint8_t* p, std::size_t left);

// Converts `in` from the encoding `from` to `to` (names "UTF-8",
// "UTF-16LE" and "CP<number>"), character by character. A character that
// is not valid in `from`, or that `to` cannot hold, is replaced by
// `replacement` after skipping skip(at, left) input bytes for it; a null
// replacement writes each skipped byte b as the UTF-8 of U+00b. "" when
// the system cannot convert between the two encodings.
std::string ConvertText(const char* to, const char* from, std::span<const std::uint8_t> in, TSkip skip,
                        const char* replacement = "?");

}  // namespace kestrav

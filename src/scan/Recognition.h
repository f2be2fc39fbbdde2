// Tests that decide, from the 96-byte header at the start of a sector,
// whether a page of the wanted database file begins there. Only bytes 0 to
// 95 are examined; a header shorter than 96 bytes fails every test. The
// wanted file id is the 16-bit FileId in little-endian byte order.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kestrav {

// A page of the wanted file other than page 0: plausible counts and
// offsets, header version 1, type 1 to 19, type flags 0, 1 or 4, reserved
// bytes 64 to 95 zero, level 0 unless an index page, page number > 0.
bool IsPageOfFile(std::span<const std::uint8_t> Header, std::array<std::uint8_t, 2> WantedFileId);

// Page 0 (the file header page) of the wanted file.
bool IsFileHeaderPage(std::span<const std::uint8_t> Header, std::array<std::uint8_t, 2> WantedFileId);

// Page 1 (the first PFS page) of the wanted file.
bool IsPfsPage(std::span<const std::uint8_t> Header, std::array<std::uint8_t, 2> WantedFileId);

// The record holds page ExpectedPage of file FileNo: IsPageOfFile holds,
// and its page number and 16-bit file id are the ones expected.
bool IsNextPage(std::span<const std::uint8_t> Record, std::int16_t FileNo, std::int32_t ExpectedPage,
                std::array<std::uint8_t, 2> WantedFileId);

}  // namespace kestrav

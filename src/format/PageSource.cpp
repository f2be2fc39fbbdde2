/*
 * Reads page records, or just their headers, by record number. The base ReadHeader goes through
 * the virtual ReadPage, and the memory source overrides it to copy 96 bytes directly.
 */
#include "format/PageSource.h"

#include <algorithm>
#include <vector>

#include "platform/ByteReader.h"

namespace kestrav {

bool TPageSource::ReadHeader(std::int64_t n, std::span<std::uint8_t> header) {
  if (header.size() < kPageHeaderSize) return false;
  std::vector<std::uint8_t> page(kPageSize);
  if (!ReadPage(n, page)) return false;
  std::copy_n(page.begin(), kPageHeaderSize, header.begin());
  return true;
}

bool TMemoryPageSource::ReadPage(std::int64_t n, std::span<std::uint8_t> page) {
  // The record size is tested first, so the division cannot be by zero, and the quotient keeps n *
  // recordSize_ from overflowing.
  if (recordSize_ < kPageSize || page.size() < static_cast<std::size_t>(kPageSize) || n < 0 ||
      n > INT64_MAX / recordSize_)
    return false;
  if (!InRange(bytes_.size(), n * recordSize_, recordSize_)) return false;
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(n * recordSize_), kPageSize, page.begin());
  return true;
}

bool TMemoryPageSource::ReadHeader(std::int64_t n, std::span<std::uint8_t> header) {
  if (recordSize_ < kPageSize || header.size() < kPageHeaderSize || n < 0 || n > INT64_MAX / recordSize_)
    return false;
  // Tests the whole record although only the header is copied, so that a cut record fails here
  // just as in ReadPage.
  if (!InRange(bytes_.size(), n * recordSize_, recordSize_)) return false;
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(n * recordSize_), kPageHeaderSize, header.begin());
  return true;
}

}  // namespace kestrav

// One bounds-checked little-endian reader for every on-disk structure.
// Every access checks offset < size, then length <= size - offset, so the
// checks cannot overflow. A failed check throws FormatError; callers that
// must not throw use the Try* forms or InRange first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>

namespace kestrav {

class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when [offset, offset + length) lies inside a buffer of `size` bytes.
constexpr bool InRange(std::size_t size, std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length < 0) return false;
  if (static_cast<std::uint64_t>(offset) > size) return false;
  return static_cast<std::uint64_t>(length) <= size - static_cast<std::uint64_t>(offset);
}

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t Size() const { return bytes_.size(); }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }
  bool Has(std::int64_t offset, std::int64_t length) const {
    return InRange(bytes_.size(), offset, length);
  }

  std::uint8_t U8(std::int64_t off) const { return bytes_[Check(off, 1)]; }
  std::int8_t I8(std::int64_t off) const { return static_cast<std::int8_t>(U8(off)); }
  std::uint16_t U16(std::int64_t off) const { return static_cast<std::uint16_t>(Unsigned(off, 2)); }
  std::int16_t I16(std::int64_t off) const { return static_cast<std::int16_t>(U16(off)); }
  std::uint32_t U32(std::int64_t off) const { return static_cast<std::uint32_t>(Unsigned(off, 4)); }
  std::int32_t I32(std::int64_t off) const { return static_cast<std::int32_t>(U32(off)); }
  std::uint64_t U64(std::int64_t off) const { return Unsigned(off, 8); }
  std::int64_t I64(std::int64_t off) const { return static_cast<std::int64_t>(U64(off)); }

  // Unsigned little-endian number of `length` bytes (0 to 8).
  std::uint64_t Unsigned(std::int64_t off, int length) const {
    std::size_t at = Check(off, length);
    std::uint64_t v = 0;
    for (int i = length - 1; i >= 0; --i) v = (v << 8) | bytes_[at + static_cast<std::size_t>(i)];
    return v;
  }

  std::span<const std::uint8_t> Slice(std::int64_t off, std::int64_t length) const {
    return bytes_.subspan(Check(off, length), static_cast<std::size_t>(length));
  }

  // Compares bytes at `off` with the ASCII text `text`; false when out of range.
  bool Matches(std::int64_t off, std::string_view text) const {
    if (!Has(off, static_cast<std::int64_t>(text.size()))) return false;
    return std::memcmp(bytes_.data() + off, text.data(), text.size()) == 0;
  }

 private:
  std::size_t Check(std::int64_t off, std::int64_t length) const {
    if (!InRange(bytes_.size(), off, length)) [[unlikely]]
      ReadPastEnd(off, length, bytes_.size());
    return static_cast<std::size_t>(off);
  }

  // Kept out of line, so that the check itself is small enough to inline
  // into every read of a record's fields.
  [[noreturn, gnu::cold, gnu::noinline]] static void ReadPastEnd(std::int64_t off, std::int64_t length,
                                                                 std::size_t size) {
    throw FormatError("read of " + std::to_string(length) + " bytes at offset " + std::to_string(off) +
                      " passes the end of a " + std::to_string(size) + "-byte structure");
  }

  std::span<const std::uint8_t> bytes_;
};

// Little-endian writers into a caller's buffer (bounds-checked the same way).
inline void PutU16(std::span<std::uint8_t> b, std::int64_t off, std::uint16_t v) {
  if (!InRange(b.size(), off, 2)) throw FormatError("write past the end of a buffer");
  b[off] = static_cast<std::uint8_t>(v);
  b[off + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::span<std::uint8_t> b, std::int64_t off, std::uint32_t v) {
  if (!InRange(b.size(), off, 4)) throw FormatError("write past the end of a buffer");
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutU64(std::span<std::uint8_t> b, std::int64_t off, std::uint64_t v) {
  if (!InRange(b.size(), off, 8)) throw FormatError("write past the end of a buffer");
  for (int i = 0; i < 8; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutI32(std::span<std::uint8_t> b, std::int64_t off, std::int32_t v) {
  PutU32(b, off, static_cast<std::uint32_t>(v));
}

}  // namespace kestrav

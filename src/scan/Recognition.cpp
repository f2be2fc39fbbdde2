/*
 * Recognises pages of one database file from raw header bytes, by fixed values, ranges and zeroed
 * areas. The functions keep no state and can be called in any order. Page 0 has its own test
 * because IsPageOfFile refuses page number 0, while IsNextPage narrows IsPageOfFile to one
 * expected page.
 */
#include "scan/Recognition.h"

#include <cstring>

#include "format/Page.h"

namespace kestrav {

namespace {

constexpr std::size_t kHeaderSize = 96;

// Readers over a header already known to hold 96 bytes; offsets are
// constants below 96.
inline std::uint16_t U16(const std::uint8_t* h, int off) {
  // Low byte first: 34 12 in hexadecimal gives 0x1234.
  return static_cast<std::uint16_t>(h[off] | (h[off + 1] << 8));
}
inline std::uint32_t U32(const std::uint8_t* h, int off) {
  // Each byte is widened to unsigned before its shift; as an int, a top byte of 0x80 or more would
  // be shifted into the sign bit.
  return static_cast<std::uint32_t>(h[off]) | (static_cast<std::uint32_t>(h[off + 1]) << 8) |
         (static_cast<std::uint32_t>(h[off + 2]) << 16) | (static_cast<std::uint32_t>(h[off + 3]) << 24);
}

// Bytes [from, to) are all zero.
inline bool AllZero(const std::uint8_t* h, int from, int to) {
  std::uint8_t any = 0;
  for (int i = from; i < to; ++i) any |= h[i];
  return any == 0;
}

inline bool SameFileId(const std::uint8_t* h, std::array<std::uint8_t, 2> wanted) {
  return h[36] == wanted[0] && h[37] == wanted[1];
}

// m_freeCnt, m_freeData, m_reservedCnt and m_ghostRecCnt within a page.
inline bool PlausibleCounts(const std::uint8_t* h) {
  const std::uint16_t freeData = U16(h, 30);
  // 8096 is the 8192-byte page less its 96-byte header, so free data can start no earlier than 96
  // and no later than the page's end.
  return U16(h, 28) <= 8096 && freeData >= 96 && freeData <= 8192 && U16(h, 38) <= 8192 &&
         U16(h, 58) <= 8096;
}

// The tests shared by page 0 and page 1: everything but m_type, byte 4 and
// the page number.
inline bool FirstPagesCommon(const std::uint8_t* h, std::array<std::uint8_t, 2> wanted) {
  return h[0] == 1 && h[3] == 0 && SameFileId(h, wanted) && h[22] == 1 && h[23] == 0 &&
         U32(h, 24) == kAllocationPageOwner && PlausibleCounts(h) &&
         AllZero(h, 6, 22) && AllZero(h, 64, 96);
}

}  // namespace

bool IsPageOfFile(std::span<const std::uint8_t> Header, std::array<std::uint8_t, 2> WantedFileId) {
  // The length is tested first because the readers below check no bounds.
  if (Header.size() < kHeaderSize) return false;
  const std::uint8_t* h = Header.data();
  // Most selective first: random sector contents rarely start with 01 0x.
  if (h[0] != 1) return false;
  const std::uint8_t type = h[1];
  if (type < 1 || type > 19) return false;
  if (h[2] != 0 && h[2] != 1 && h[2] != 4) return false;
  if (!SameFileId(h, WantedFileId)) return false;
  if (type != PageType::Index && h[3] != 0) return false;
  // Read as signed, so FF FF FF FF is -1 and is refused along with page 0.
  if (static_cast<std::int32_t>(U32(h, 32)) <= 0) return false;
  if (U16(h, 22) > 8096) return false;
  if (!PlausibleCounts(h)) return false;
  return AllZero(h, 64, 96);
}

bool IsFileHeaderPage(std::span<const std::uint8_t> Header, std::array<std::uint8_t, 2> WantedFileId) {
  if (Header.size() < kHeaderSize) return false;
  const std::uint8_t* h = Header.data();
  // Page number 0 and the two values allowed in byte 4 are tested here, as the shared tests leave
  // them out.
  return h[1] == PageType::FileHeader && (h[4] == 0 || h[4] == 8) && U32(h, 32) == 0 &&
         FirstPagesCommon(h, WantedFileId);
}

bool IsPfsPage(std::span<const std::uint8_t> Header, std::array<std::uint8_t, 2> WantedFileId) {
  if (Header.size() < kHeaderSize) return false;
  const std::uint8_t* h = Header.data();
  return h[1] == PageType::Pfs && U32(h, 32) == 1 && FirstPagesCommon(h, WantedFileId);
}

bool IsNextPage(std::span<const std::uint8_t> Record, std::int16_t FileNo, std::int32_t ExpectedPage,
                std::array<std::uint8_t, 2> WantedFileId) {
  if (!IsPageOfFile(Record, WantedFileId)) return false;
  const std::uint8_t* h = Record.data();
  // An ExpectedPage of 0 or less never matches, since IsPageOfFile has already required a positive
  // number. The file id is cast to signed to compare with FileNo: bytes FF FF equal -1, not 65535.
  return static_cast<std::int32_t>(U32(h, 32)) == ExpectedPage &&
         static_cast<std::int16_t>(U16(h, 36)) == FileNo;
}

}  // namespace kestrav

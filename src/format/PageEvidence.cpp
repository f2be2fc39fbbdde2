#include "format/PageEvidence.h"

#include <algorithm>
#include <array>

#include "format/Page.h"
#include "platform/ByteReader.h"

namespace kestrav {

TPageProof ProvePage(std::span<const std::uint8_t> page, std::int32_t pageNo, std::uint16_t fileId) {
  if (page.size() < static_cast<std::size_t>(kPageSize)) return TPageProof::Refuted;
  const ByteReader r(page);
  if (r.U8(0) != 1 || r.I32(32) != pageNo || r.U16(36) != fileId) return TPageProof::Refuted;
  if (!CheckPageIntegrity(page)) return TPageProof::Refuted;
  const int protection = page[5] & 0x0F;
  if (protection == 2) return TPageProof::Proven;
  // The structure is read as the server wrote it: the torn bits restored
  // (they replace the low bits of every sector's last byte, the slot array's
  // included).
  std::array<std::uint8_t, kPageSize> restored{};
  std::copy_n(page.begin(), kPageSize, restored.begin());
  FixTornBits(restored);
  return CheckPageStructure(restored) ? TPageProof::Consistent : TPageProof::Refuted;
}

std::optional<TLsn> BootPageLsn(std::span<const std::uint8_t> page, std::uint16_t fileId) {
  if (page.size() < static_cast<std::size_t>(kPageSize)) return std::nullopt;
  const ByteReader r(page);
  if (r.U8(0) != 1 || r.U8(1) != PageType::Boot || r.I32(32) != 9 || r.U16(36) != fileId) return std::nullopt;
  return TLsn{r.U32(40), r.U32(44), r.U16(48)};
}

bool LsnBeyondBoot(std::span<const std::uint8_t> header, const TLsn& boot) {
  if (header.size() < kPageHeaderSize) return false;
  const std::uint64_t files = ByteReader(header).U32(40);
  return files > std::uint64_t{boot.FileSeq} + kLsnLeadFiles;
}

}  // namespace kestrav

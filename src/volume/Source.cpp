/*
 * Opens a scan's source for reading and translates sector positions and counts into byte reads,
 * reporting failures as small status codes.
 */
#include "volume/Source.h"

#include <algorithm>
#include <limits>

#include "volume/Drives.h"

namespace kestrav {

bool IsImageFile(TSourceKind kind) {
  return kind == TSourceKind::PartitionImage || kind == TSourceKind::WholeDiskImage;
}

bool TSource::Open(const std::string& path, TSourceKind kind) {
  Limit = 0;
  kind_ = kind;
  return file_.OpenRead(path);
}

std::int64_t TSource::SizeSectors() const { return RoundBytesToSectors(file_.Size()); }

std::int32_t TSource::ReadSectors(std::span<std::uint8_t> buffer, std::int64_t first, std::int64_t count) const {
  // Keeps the multiplications by the sector size within 64 bits.
  constexpr std::int64_t kMaxSectors = std::numeric_limits<std::int64_t>::max() / kSourceSectorSize;
  if (!file_.IsOpen() || first < 0 || first > kMaxSectors) return 2;
  // With Limit 100, 8 sectors from 96 become 4; from 104 the count becomes -4 and the next check
  // returns 3.
  if (Limit > 0 && count > Limit - first) count = Limit - first;
  if (count < 0 || count > kMaxSectors) return 3;
  const std::int64_t want = count * kSourceSectorSize;
  const std::size_t room = std::min<std::size_t>(buffer.size(), static_cast<std::uint64_t>(want));
  const std::int64_t got = room == 0 ? 0 : file_.ReadAt(first * kSourceSectorSize, buffer.first(room));
  return got == want ? 0 : 3;
}

}  // namespace kestrav

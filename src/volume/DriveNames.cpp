// What the drives share on every system: their names, numbers and sizes,
// and the file system a volume holds.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/FileStream.h"
#include "platform/Formats.h"
#include "platform/Messages.h"
#include "volume/BootSector.h"
#include "volume/Drives.h"

namespace kestrav {

bool ParseDiskName(const std::string& name, int& disk) {
  const std::size_t prefix = std::strlen(msg::kDiskPrefix);
  if (name.size() <= prefix || name.compare(0, prefix, msg::kDiskPrefix) != 0) return false;
  const std::string digits = name.substr(prefix);
  if (digits.size() > 6 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  disk = std::stoi(digits);
  return true;
}

std::int32_t DriveNumber(const std::string& text) {
  if (text.empty()) return 0;
  char c = text[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
  return 0;
}

std::int64_t RoundBytesToSectors(std::int64_t bytes) {
  if (bytes < 0) return 0;  // a failed query (-1 bytes) rounds to 0
  return RoundHalfEven(bytes, 512);
}

std::string VolumeFileSystemName(const std::string& path) {
  TFileStream volume;
  if (!volume.OpenRead(path)) return "";
  std::vector<std::uint8_t> head(kFileSystemProbeSize);
  const std::int64_t n = volume.ReadAt(0, head);
  if (n <= 0) return "";
  head.resize(static_cast<std::size_t>(n));
  return DetectFileSystemName(head);
}

}  // namespace kestrav

// Boot-sector fields of an NTFS or FAT32 partition and the file-system name
// of a volume, read from the volume's first bytes. Pure: no UI, no I/O.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kestrav {

// Sector 0 of a partition, little-endian. The bytes-per-sector field
// (offset 11) and the FAT count (offset 16) are not read: sectors are 512
// bytes and FAT32 volumes have 2 FATs.
struct TBootSector {
  bool NtfsText = false;               // bytes 3..6 are "NTFS"
  bool Fat32Text = false;              // bytes 82..86 are "FAT32"
  std::uint8_t SectorsPerCluster = 0;  // byte 13
  std::int16_t ReservedSectors = 0;    // bytes 14..15, signed
  std::uint32_t TotalSectors32 = 0;    // bytes 32..35 (FAT32)
  std::uint32_t SectorsPerFat = 0;     // bytes 36..39 (FAT32)
  std::int64_t MftCluster = 0;         // bytes 48..55 (NTFS)
};

constexpr std::size_t kBootSectorSize = 512;

// Reads the fields from the first 512 bytes; false when fewer are given.
bool ParseBootSector(std::span<const std::uint8_t> sector, TBootSector& boot);

// A partition image's file system: "NTFS" when bytes 3..6 say so (even if
// bytes 82..86 say "FAT32"), else "FAT32" when bytes 82..86 say so, else "".
std::string PartitionFileSystem(const TBootSector& boot);

// FAT32: first sector of the data area (cluster 2), reserved sectors plus
// two FATs. 64-bit, so a damaged boot sector cannot overflow it.
std::int64_t Fat32DataStartSector(const TBootSector& boot);

// How many leading bytes of a volume DetectFileSystemName looks at.
constexpr std::size_t kFileSystemProbeSize = 69632;  // 64 KiB + 4 KiB

// The file-system name of a volume, as a volume-information query names
// it: "NTFS", "FAT32", "FAT" (FAT12/16), "EXFAT", "EXT2", "EXT3", "EXT4",
// "XFS", "BTRFS", "SWAP"; "" when none is recognised. `head` holds the
// volume's first bytes (up to kFileSystemProbeSize; fewer only narrow what
// can be recognised).
std::string DetectFileSystemName(std::span<const std::uint8_t> head);

}  // namespace kestrav

// Boot-sector fields of an NTFS or FAT32 partition and the file-system name
// of a volume, read from the volume's first bytes. Pure: no UI, no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "volume/VolumeError.h"

namespace kestrav {

// The file systems whose clusters the scan can tell free from used.
enum class TFileSystem { Unknown, Ntfs, Fat32 };
// "NTFS" and "FAT32" name theirs; any other name (or "") is Unknown.
TFileSystem FileSystemOfName(const std::string& name);

// Sector 0 of a partition, little-endian. The scan itself does not use the
// bytes-per-sector field, the FAT count nor the end marker (sectors are 512
// bytes, FAT32 volumes have 2 FATs); CheckBootSector reports them.
struct TBootSector {
  bool NtfsText = false;               // bytes 3..6 are "NTFS"
  bool Fat32Text = false;              // bytes 82..86 are "FAT32"
  std::uint16_t BytesPerSector = 0;    // bytes 11..12
  std::uint8_t SectorsPerCluster = 0;  // byte 13
  std::uint8_t FatCount = 0;           // byte 16
  bool EndMarker = false;              // bytes 510..511 are 55 AA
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

// The boot sector of a volume of `fs`: "NTFS boot sector", "FAT32 boot
// sector", or "boot sector" for another file system.
std::string BootSectorName(TFileSystem fs);

// The fact of a boot sector that a scan cannot go on with: a cluster size
// of 0 (the scan steps by it). nullopt when there is none.
std::optional<TVolumeError> UnusableBootSector(const TBootSector& boot, TFileSystem fs);

// Every fact of the boot sector that is wrong for a volume of `fs`, in
// field order ("bytes per sector 4097, not 512 in the FAT32 boot sector"),
// the unusable one among them. The scan reads past all but that one.
std::vector<TVolumeError> CheckBootSector(const TBootSector& boot, TFileSystem fs);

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

#include "volume/BootSector.h"

#include "platform/ByteReader.h"

namespace kestrav {

bool ParseBootSector(std::span<const std::uint8_t> sector, TBootSector& boot) {
  if (sector.size() < kBootSectorSize) return false;
  ByteReader r(sector.first(kBootSectorSize));
  boot.NtfsText = r.Matches(3, "NTFS");
  boot.Fat32Text = r.Matches(82, "FAT32");
  boot.SectorsPerCluster = r.U8(13);
  boot.ReservedSectors = r.I16(14);
  boot.TotalSectors32 = r.U32(32);
  boot.SectorsPerFat = r.U32(36);
  boot.MftCluster = r.I64(48);
  return true;
}

std::string PartitionFileSystem(const TBootSector& boot) {
  if (boot.NtfsText) return "NTFS";
  if (boot.Fat32Text) return "FAT32";
  return "";
}

std::int64_t Fat32DataStartSector(const TBootSector& boot) {
  return static_cast<std::int64_t>(boot.ReservedSectors) +
         2 * static_cast<std::int64_t>(boot.SectorsPerFat);
}

namespace {

// ext2/3/4 superblock at byte 1024.
constexpr std::int64_t kExtSuper = 1024;
constexpr std::uint32_t kExtCompatJournal = 0x4;
constexpr std::uint32_t kExtIncompatExt4 = 0x40 | 0x80 | 0x200;  // extents, 64bit, flex_bg

}  // namespace

std::string DetectFileSystemName(std::span<const std::uint8_t> head) {
  ByteReader r(head);
  if (r.Matches(3, "NTFS    ")) return "NTFS";
  if (r.Matches(3, "EXFAT   ")) return "EXFAT";
  if (r.Has(510, 2) && r.U16(510) == 0xAA55) {
    if (r.Matches(82, "FAT32")) return "FAT32";
    if (r.Matches(54, "FAT12") || r.Matches(54, "FAT16") || r.Matches(54, "FAT  ")) return "FAT";
  }
  if (r.Has(kExtSuper + 56, 2) && r.U16(kExtSuper + 56) == 0xEF53 && r.Has(kExtSuper + 96, 4)) {
    if (r.U32(kExtSuper + 96) & kExtIncompatExt4) return "EXT4";
    if (r.U32(kExtSuper + 92) & kExtCompatJournal) return "EXT3";
    return "EXT2";
  }
  if (r.Matches(0, "XFSB")) return "XFS";
  if (r.Matches(65536 + 64, "_BHRfS_M")) return "BTRFS";
  if (r.Matches(4086, "SWAPSPACE2")) return "SWAP";
  return "";
}

}  // namespace kestrav

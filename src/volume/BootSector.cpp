/*
 * Turns the raw first bytes of a volume into typed fields, a file-system name and a list of
 * faults. ParseBootSector only copies fields and judges none of them, so it returns true for any
 * 512 bytes. PartitionFileSystem then picks the name, and CheckBootSector and UnusableBootSector
 * weigh the values against it. DetectFileSystemName works apart from these, on a longer head and
 * with signatures of its own.
 */
#include "volume/BootSector.h"

#include "platform/ByteReader.h"

namespace kestrav {

bool ParseBootSector(std::span<const std::uint8_t> sector, TBootSector& boot) {
  if (sector.size() < kBootSectorSize) return false;
  ByteReader r(sector.first(kBootSectorSize));
  boot.NtfsText = r.Matches(3, "NTFS");
  boot.Fat32Text = r.Matches(82, "FAT32");
  boot.BytesPerSector = r.U16(11);
  boot.SectorsPerCluster = r.U8(13);
  boot.FatCount = r.U8(16);
  boot.EndMarker = r.U8(510) == 0x55 && r.U8(511) == 0xAA;
  // Read as signed: a stored 0x8000 or more turns negative, and CheckBootSector reports it along
  // with 0.
  boot.ReservedSectors = r.I16(14);
  boot.TotalSectors32 = r.U32(32);
  boot.SectorsPerFat = r.U32(36);
  boot.MftCluster = r.I64(48);
  return true;
}

TFileSystem FileSystemOfName(const std::string& name) {
  if (name == "NTFS") return TFileSystem::Ntfs;
  if (name == "FAT32") return TFileSystem::Fat32;
  return TFileSystem::Unknown;
}

std::string BootSectorName(TFileSystem fs) {
  switch (fs) {
    case TFileSystem::Ntfs:
      return "NTFS boot sector";
    case TFileSystem::Fat32:
      return "FAT32 boot sector";
    case TFileSystem::Unknown:
      break;
  }
  return "boot sector";
}

std::optional<TVolumeError> UnusableBootSector(const TBootSector& boot, TFileSystem fs) {
  if (boot.SectorsPerCluster == 0) return CorruptStructure(BootSectorName(fs), "cluster size 0");
  return std::nullopt;
}

std::vector<TVolumeError> CheckBootSector(const TBootSector& boot, TFileSystem fs) {
  std::vector<TVolumeError> errors;
  const std::string name = BootSectorName(fs);
  auto wrong = [&](const std::string& fact) { errors.push_back(CorruptStructure(name, fact)); };
  // For an unknown file system only a cluster size of 0 is reported.
  const bool known = fs != TFileSystem::Unknown;
  if (known && boot.BytesPerSector != 512)
    wrong("bytes per sector " + std::to_string(boot.BytesPerSector) + ", not 512");
  // Zero is tested first because 0 & (0 - 1) is also 0 and would pass as a power of two. With 6
  // sectors, 6 & 5 = 4 is reported; with 8, 8 & 7 = 0 is not.
  if (boot.SectorsPerCluster == 0) {
    wrong("cluster size 0");
  } else if (fs == TFileSystem::Fat32 && (boot.SectorsPerCluster & (boot.SectorsPerCluster - 1)) != 0) {
    wrong("cluster size " + std::to_string(boot.SectorsPerCluster) + ", not a power of two");
  }
  if (fs == TFileSystem::Fat32) {
    if (boot.ReservedSectors <= 0) wrong("reserved sectors " + std::to_string(boot.ReservedSectors));
    if (boot.FatCount != 2) wrong("FAT count " + std::to_string(boot.FatCount) + ", not 2");
    if (boot.SectorsPerFat == 0) wrong("FAT size 0");
  }
  if (fs == TFileSystem::Ntfs && boot.MftCluster < 0)
    wrong("MFT cluster " + std::to_string(boot.MftCluster) + ", negative");
  if (known && !boot.EndMarker) wrong("no end marker 55 AA");
  return errors;
}

std::string PartitionFileSystem(const TBootSector& boot) {
  if (boot.NtfsText) return "NTFS";
  if (boot.Fat32Text) return "FAT32";
  return "";
}

std::int64_t Fat32DataStartSector(const TBootSector& boot) {
  // 32 reserved sectors and 1001 sectors per FAT give 32 + 2002 = 2034.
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
  // All eight bytes must match here, padding included, while ParseBootSector compares just the
  // first four.
  if (r.Matches(3, "NTFS    ")) return "NTFS";
  if (r.Matches(3, "EXFAT   ")) return "EXFAT";
  // 0xAA55 is the byte pair 55 AA read little-endian.
  if (r.Has(510, 2) && r.U16(510) == 0xAA55) {
    if (r.Matches(82, "FAT32")) return "FAT32";
    if (r.Matches(54, "FAT12") || r.Matches(54, "FAT16") || r.Matches(54, "FAT  ")) return "FAT";
  }
  if (r.Has(kExtSuper + 56, 2) && r.U16(kExtSuper + 56) == 0xEF53 && r.Has(kExtSuper + 96, 4)) {
    // Tested before the journal flag, so a volume with both is EXT4.
    if (r.U32(kExtSuper + 96) & kExtIncompatExt4) return "EXT4";
    if (r.U32(kExtSuper + 92) & kExtCompatJournal) return "EXT3";
    return "EXT2";
  }
  if (r.Matches(0, "XFSB")) return "XFS";
  if (r.Matches(65536 + 64, "_BHRfS_M")) return "BTRFS";
  // The ten characters end exactly at byte 4096, the end of a 4 KiB page.
  if (r.Matches(4086, "SWAPSPACE2")) return "SWAP";
  return "";
}

}  // namespace kestrav

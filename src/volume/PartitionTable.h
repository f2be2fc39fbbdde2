// The partition tables of a whole disk: the four primary entries of the MBR
// in sector 0 (a GPT disk shows one protective entry of type EE), the
// extended boot records that chain the logical partitions of an extended
// partition, and the GPT header with its partition entries. The scan of a
// whole disk probes each partition on its own cluster grid (volume/
// DiskLayout.h). Pure: no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "volume/VolumeError.h"

namespace kestrav {

struct TPartitionEntry {
  std::int32_t Number = 0;         // 1 to 4, its place in the table
  std::uint8_t Type = 0;           // byte 4 of the entry (0x07 NTFS, 0x0B/0x0C FAT32, 0xEE GPT)
  bool Bootable = false;           // status byte 0x80
  std::uint32_t FirstSector = 0;   // bytes 8..11
  std::uint32_t Sectors = 0;       // bytes 12..15
};

struct TPartitionTable {
  std::vector<TPartitionEntry> Entries;  // the used entries (type not 0), in table order
  // True when the disk is a GPT disk: its MBR holds a protective entry.
  bool Protective() const;
};

constexpr std::int64_t kPartitionTableOffset = 446;

// Reads the MBR in `sector` (512 bytes) of a disk of `diskSectors` sectors
// (0: unknown). nullopt on success; else the fact that is wrong in the
// "MBR": "no end marker 55 AA", "status byte 0x12 of partition 1",
// "partition 2 ends past the disk's end (sector 4096 of 2048)".
std::optional<TVolumeError> ParsePartitionTable(std::span<const std::uint8_t> sector, std::int64_t diskSectors,
                                                TPartitionTable& table);

// An extended partition (types 05, 0F, 85): a container of logical
// partitions chained by extended boot records.
bool IsExtendedPartitionType(std::uint8_t type);

// One extended boot record: its first entry is a logical partition (its
// first sector counted from the EBR itself; absent when its type is 0), its
// second the link to the next EBR (its first sector counted from the start
// of the extended partition; absent at the chain's end).
struct TExtendedBootRecord {
  std::optional<TPartitionEntry> Logical;
  std::optional<std::uint32_t> NextRelative;
};

// Reads an EBR sector (512 bytes). nullopt on success; else the fact that
// is wrong in the "EBR".
std::optional<TVolumeError> ParseExtendedBootRecord(std::span<const std::uint8_t> sector, TExtendedBootRecord& record);

// The GPT header (sector 1, or the disk's last sector for the backup).
struct TGptHeader {
  std::uint64_t CurrentLba = 0;      // bytes 24..31: where this header lies
  std::uint64_t FirstUsableLba = 0;  // bytes 40..47
  std::uint64_t LastUsableLba = 0;   // bytes 48..55
  std::uint64_t EntriesLba = 0;      // bytes 72..79
  std::uint32_t EntryCount = 0;      // bytes 80..83
  std::uint32_t EntrySize = 0;       // bytes 84..87
};

// Limits of a GPT's entry array that the reader accepts.
constexpr std::uint32_t kMaxGptEntries = 1024;
constexpr std::uint32_t kGptEntryMinSize = 128;

// Reads a GPT header sector: signature "EFI PART", a header size of 92 to
// 512 bytes whose CRC32 matches, entries of 128 bytes or a larger multiple
// of 8, at most kMaxGptEntries of them. nullopt on success; else the fact
// that is wrong in the "GPT header".
std::optional<TVolumeError> ParseGptHeader(std::span<const std::uint8_t> sector, TGptHeader& header);

// One used GPT entry (type GUID not all zero) of a disk.
struct TGptPartition {
  std::int32_t Number = 0;        // its place in the array, from 1
  std::uint64_t FirstLba = 0;     // bytes 32..39
  std::uint64_t LastLba = 0;      // bytes 40..47, inclusive
};

// The used entries of a GPT entry array (`bytes` holds header.EntryCount
// entries of header.EntrySize bytes; fewer bytes give fewer entries),
// skipping entries whose range is empty or lies past `diskSectors`
// (0: unknown). The CRC32 of the array is header bytes 88..91; a mismatch
// is the error "entry array CRC32 differs in the GPT".
std::optional<TVolumeError> ParseGptEntries(std::span<const std::uint8_t> bytes, const TGptHeader& header,
                                            std::uint32_t arrayCrc, std::int64_t diskSectors,
                                            std::vector<TGptPartition>& partitions);

// The CRC32 (IEEE 802.3, reflected, as GPT uses it) of `bytes`.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

}  // namespace kestrav

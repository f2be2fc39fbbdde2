// The partition table of a whole disk as its sector 0 holds it: the four
// primary entries of the MBR (a GPT disk shows one protective entry of type
// EE). The scan of a whole disk reads every sector and does not consult
// it; it says where the disk's partitions lie. Pure: no I/O.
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

}  // namespace kestrav

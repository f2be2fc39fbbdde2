#include "volume/PartitionTable.h"

#include <cstdio>
#include <string>

#include "platform/ByteReader.h"

namespace kestrav {

namespace {

constexpr char kMbr[] = "MBR";

std::string Hex(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

}  // namespace

bool TPartitionTable::Protective() const {
  for (const TPartitionEntry& e : Entries)
    if (e.Type == 0xEE) return true;
  return false;
}

std::optional<TVolumeError> ParsePartitionTable(std::span<const std::uint8_t> sector, std::int64_t diskSectors,
                                                TPartitionTable& table) {
  table.Entries.clear();
  ByteReader r(sector);
  if (!r.Has(0, 512)) return CorruptStructure(kMbr, "only " + std::to_string(sector.size()) + " bytes");
  if (r.U8(510) != 0x55 || r.U8(511) != 0xAA) return CorruptStructure(kMbr, "no end marker 55 AA");
  for (std::int32_t i = 0; i < 4; ++i) {
    const std::int64_t at = kPartitionTableOffset + 16 * i;
    TPartitionEntry e;
    e.Number = i + 1;
    e.Type = r.U8(at + 4);
    if (e.Type == 0) continue;
    const std::uint8_t status = r.U8(at);
    if (status != 0 && status != 0x80)
      return CorruptStructure(kMbr, "status byte " + Hex(status) + " of partition " + std::to_string(e.Number));
    e.Bootable = status == 0x80;
    e.FirstSector = r.U32(at + 8);
    e.Sectors = r.U32(at + 12);
    const std::int64_t end = std::int64_t{e.FirstSector} + e.Sectors;
    if (diskSectors > 0 && e.Type != 0xEE && end > diskSectors)
      return CorruptStructure(kMbr, "partition " + std::to_string(e.Number) + " ends past the disk's end (sector " +
                                        std::to_string(end) + " of " + std::to_string(diskSectors) + ")");
    table.Entries.push_back(e);
  }
  return std::nullopt;
}

}  // namespace kestrav

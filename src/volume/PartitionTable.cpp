/*
 * Turns raw sector bytes into MBR, extended boot record and GPT partition data, or into an error
 * naming the first check that failed. Each parser resets its output first, then checks the length
 * and a marker or checksum before it takes any field. GPT needs two calls in order: the header
 * parser bounds the entry count and size, and the entry parser walks the array by them. The
 * array's checksum is passed in by the caller, as the header struct does not carry it.
 */
#include "volume/PartitionTable.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ByteReader.h"

namespace kestrav {

namespace {

constexpr char kMbr[] = "MBR";
constexpr char kEbr[] = "EBR";
constexpr char kGptHeaderName[] = "GPT header";
constexpr char kGpt[] = "GPT";

// The table of the reflected CRC32 polynomial EDB88320.
std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // Eight shifts push one byte through the polynomial. For n = 128, seven shifts leave 1, and
    // the eighth gives EDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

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
  // Entries accepted before a later one fails stay in the table, so its content counts only when
  // nullopt is returned.
  table.Entries.clear();
  ByteReader r(sector);
  if (!r.Has(0, 512)) return CorruptStructure(kMbr, "only " + std::to_string(sector.size()) + " bytes");
  if (r.U8(510) != 0x55 || r.U8(511) != 0xAA) return CorruptStructure(kMbr, "no end marker 55 AA");
  for (std::int32_t i = 0; i < 4; ++i) {
    const std::int64_t at = kPartitionTableOffset + 16 * i;
    TPartitionEntry e;
    e.Number = i + 1;
    e.Type = r.U8(at + 4);
    // An unused entry is skipped before its status byte is checked, and it leaves a gap in the
    // numbers: with slots 1 and 3 used, the entries are numbered 1 and 3.
    if (e.Type == 0) continue;
    const std::uint8_t status = r.U8(at);
    if (status != 0 && status != 0x80)
      return CorruptStructure(kMbr, "status byte " + Hex(status) + " of partition " + std::to_string(e.Number));
    e.Bootable = status == 0x80;
    e.FirstSector = r.U32(at + 8);
    e.Sectors = r.U32(at + 12);
    // The sum is taken in 64 bits because two 32-bit fields can wrap. The end is exclusive: 2048
    // sectors from sector 2048 end at 4096, which fits a disk of 4096.
    const std::int64_t end = std::int64_t{e.FirstSector} + e.Sectors;
    // A protective entry is exempt, since its size field may exceed the real disk.
    if (diskSectors > 0 && e.Type != 0xEE && end > diskSectors)
      return CorruptStructure(kMbr, "partition " + std::to_string(e.Number) + " ends past the disk's end (sector " +
                                        std::to_string(end) + " of " + std::to_string(diskSectors) + ")");
    table.Entries.push_back(e);
  }
  return std::nullopt;
}

bool IsExtendedPartitionType(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

std::optional<TVolumeError> ParseExtendedBootRecord(std::span<const std::uint8_t> sector, TExtendedBootRecord& record) {
  record = {};
  ByteReader r(sector);
  if (!r.Has(0, 512)) return CorruptStructure(kEbr, "only " + std::to_string(sector.size()) + " bytes");
  if (r.U8(510) != 0x55 || r.U8(511) != 0xAA) return CorruptStructure(kEbr, "no end marker 55 AA");
  for (std::int32_t i = 0; i < 2; ++i) {
    const std::int64_t at = kPartitionTableOffset + 16 * i;
    const std::uint8_t type = r.U8(at + 4);
    if (type == 0) continue;
    const std::uint8_t status = r.U8(at);
    if (status != 0 && status != 0x80)
      return CorruptStructure(kEbr, "status byte " + Hex(status) + " of entry " + std::to_string(i + 1));
    if (i == 0) {
      // Number stays 0, because a single record does not tell its place in the chain.
      TPartitionEntry e;
      e.Type = type;
      e.Bootable = status == 0x80;
      e.FirstSector = r.U32(at + 8);
      e.Sectors = r.U32(at + 12);
      record.Logical = e;
    } else if (IsExtendedPartitionType(type)) {
      // The value is stored as read, relative to the extended partition. A second entry of another
      // type leaves the link absent.
      record.NextRelative = r.U32(at + 8);
    }
  }
  return std::nullopt;
}

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  // Built on the first call and shared by later ones; C++ makes this initialization thread-safe.
  static const std::array<std::uint32_t, 256> table = MakeCrcTable();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::optional<TVolumeError> ParseGptHeader(std::span<const std::uint8_t> sector, TGptHeader& header) {
  header = {};
  ByteReader r(sector);
  if (!r.Has(0, 512)) return CorruptStructure(kGptHeaderName, "only " + std::to_string(sector.size()) + " bytes");
  static constexpr char kSignature[] = "EFI PART";
  for (int i = 0; i < 8; ++i)
    if (r.U8(i) != static_cast<std::uint8_t>(kSignature[i])) return CorruptStructure(kGptHeaderName, "no signature EFI PART");
  const std::uint32_t size = r.U32(12);
  // The upper bound keeps the copy below inside both the sector and the 512-byte array.
  if (size < 92 || size > 512) return CorruptStructure(kGptHeaderName, "header size " + std::to_string(size));
  std::array<std::uint8_t, 512> copy{};
  std::memcpy(copy.data(), sector.data(), size);
  // The header's checksum is computed with its own field, bytes 16 to 19, taken as zero, so a copy
  // is cleared and the stored value is read from the sector.
  std::memset(copy.data() + 16, 0, 4);
  if (Crc32(std::span<const std::uint8_t>(copy).first(size)) != r.U32(16))
    return CorruptStructure(kGptHeaderName, "header CRC32 differs");
  header.CurrentLba = r.U64(24);
  header.FirstUsableLba = r.U64(40);
  header.LastUsableLba = r.U64(48);
  header.EntriesLba = r.U64(72);
  header.EntryCount = r.U32(80);
  header.EntrySize = r.U32(84);
  // The minimum also guarantees that the entry parser's reads, up to byte 47, stay within one
  // entry.
  if (header.EntrySize < kGptEntryMinSize || header.EntrySize % 8 != 0 || header.EntrySize > 4096)
    return CorruptStructure(kGptHeaderName, "entry size " + std::to_string(header.EntrySize));
  if (header.EntryCount > kMaxGptEntries)
    return CorruptStructure(kGptHeaderName, std::to_string(header.EntryCount) + " entries");
  return std::nullopt;
}

std::optional<TVolumeError> ParseGptEntries(std::span<const std::uint8_t> bytes, const TGptHeader& header,
                                            std::uint32_t arrayCrc, std::int64_t diskSectors,
                                            std::vector<TGptPartition>& partitions) {
  partitions.clear();
  const std::uint64_t want = std::uint64_t{header.EntryCount} * header.EntrySize;
  // The length must match exactly: 128 entries of 128 bytes need 16384 bytes. A wrong length gives
  // the same error as a wrong checksum.
  if (want != bytes.size() || Crc32(bytes) != arrayCrc) return CorruptStructure(kGpt, "entry array CRC32 differs");
  ByteReader r(bytes);
  for (std::uint32_t i = 0; i < header.EntryCount; ++i) {
    const std::int64_t at = std::int64_t{i} * header.EntrySize;
    bool used = false;
    for (int k = 0; k < 16; ++k) used = used || r.U8(at + k) != 0;
    if (!used) continue;
    TGptPartition p;
    p.Number = static_cast<std::int32_t>(i + 1);
    p.FirstLba = r.U64(at + 32);
    p.LastLba = r.U64(at + 40);
    if (p.LastLba < p.FirstLba) continue;
    // LastLba is inclusive, so on a disk of 1000 sectors 999 passes and 1000 is skipped. Unlike in
    // the MBR, a bad range drops only its entry.
    if (diskSectors > 0 && p.LastLba >= static_cast<std::uint64_t>(diskSectors)) continue;
    partitions.push_back(p);
  }
  return std::nullopt;
}

}  // namespace kestrav

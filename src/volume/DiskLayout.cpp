/*
 * Finds the partitions of a disk and divides its sectors into regions, each with the grid of
 * sectors at which a cluster can begin. ReadDiskLayout tries a file system at sector 0 first, then
 * the partition table there, following GPT headers or EBR chains, and leaves the partitions sorted
 * by start. ProbeRegions depends on that order to cover the disk in one forward sweep, reading
 * each partition's boot sector for its cluster size. FirstProbeFrom then steps through a region on
 * its grid.
 */
#include "volume/DiskLayout.h"

#include <algorithm>
#include <array>
#include <set>

#include "platform/ByteReader.h"
#include "volume/BootSector.h"
#include "volume/PartitionTable.h"

namespace kestrav {

namespace {

constexpr std::size_t kSector = 512;
// Logical partitions followed along an EBR chain at most.
constexpr int kMaxLogicalPartitions = 256;

bool ReadOne(const TSource& source, std::int64_t sector, std::array<std::uint8_t, kSector>& bytes) {
  bytes.fill(0);
  return sector >= 0 && source.ReadSectors(bytes, sector, 1) == 0;
}

// The file system whose boot sector lies at `sector`, with its cluster size.
struct TBootFacts {
  std::string FileSystem;  // "NTFS", "FAT32" or ""
  TBootSector Boot;
};

// An unreadable sector and one without a known file system both give an empty name, and
// ProbeRegions then leaves the region's Step at its default.
TBootFacts BootFactsAt(const TSource& source, std::int64_t sector) {
  TBootFacts facts;
  std::array<std::uint8_t, kSector> bytes{};
  if (!ReadOne(source, sector, bytes)) return facts;
  ParseBootSector(bytes, facts.Boot);
  facts.FileSystem = PartitionFileSystem(facts.Boot);
  // The cluster size becomes the region's Step, and FirstProbeFrom takes a remainder by it, so 0
  // must not get through.
  if (facts.Boot.SectorsPerCluster == 0) facts.FileSystem.clear();
  return facts;
}

void AddPartition(TDiskLayout& layout, const std::string& scheme, std::int32_t number, std::int64_t first,
                  std::int64_t sectors, std::int64_t diskSectors) {
  // Sector 0 holds the table itself, so an entry that starts there is dropped like an empty one or
  // one past the disk.
  if (sectors <= 0 || first <= 0 || first >= diskSectors) return;
  // Cut to the disk: on 1000 sectors, a partition of 200 at 900 keeps 100.
  sectors = std::min(sectors, diskSectors - first);
  layout.Partitions.push_back({scheme, number, first, sectors});
}

// The logical partitions of the extended partition at `extendedFirst`.
void ReadLogicalPartitions(const TSource& source, std::int64_t extendedFirst, std::int64_t diskSectors,
                           TDiskLayout& layout) {
  std::set<std::int64_t> seen;
  std::int64_t ebr = extendedFirst;
  // `seen` ends a chain that links back to a record already read; the count bounds one that keeps
  // going.
  for (int n = 0; n < kMaxLogicalPartitions && seen.insert(ebr).second; ++n) {
    std::array<std::uint8_t, kSector> bytes{};
    if (!ReadOne(source, ebr, bytes)) return;
    TExtendedBootRecord record;
    if (ParseExtendedBootRecord(bytes, record)) return;
    // The number counts records, so a record with no logical partition still uses one up. The
    // partition's start is relative to its own record, but the link to the next record is relative
    // to the extended partition. With that at 2048, a link of 10000 leads to 12048, and a start of
    // 63 there means sector 12111.
    if (record.Logical && !IsExtendedPartitionType(record.Logical->Type))
      AddPartition(layout, "EBR", 5 + n, ebr + record.Logical->FirstSector, record.Logical->Sectors, diskSectors);
    if (!record.NextRelative || *record.NextRelative == 0) return;
    ebr = extendedFirst + *record.NextRelative;
  }
}

// The GPT partitions from the header at `headerLba`; false when that header
// or its entry array cannot be read.
bool ReadGpt(const TSource& source, std::int64_t headerLba, std::int64_t diskSectors, TDiskLayout& layout) {
  std::array<std::uint8_t, kSector> bytes{};
  if (!ReadOne(source, headerLba, bytes)) return false;
  TGptHeader header;
  if (ParseGptHeader(bytes, header)) return false;
  const std::uint64_t arrayBytes = std::uint64_t{header.EntryCount} * header.EntrySize;
  // Rounded up to whole sectors: 128 entries of 128 bytes are 16384 bytes, or 32 sectors.
  const std::uint64_t arraySectors = (arrayBytes + kSector - 1) / kSector;
  if (header.EntriesLba == 0 || header.EntriesLba + arraySectors > static_cast<std::uint64_t>(diskSectors))
    return false;
  std::vector<std::uint8_t> array(static_cast<std::size_t>(arraySectors * kSector));
  if (source.ReadSectors(array, static_cast<std::int64_t>(header.EntriesLba), static_cast<std::int64_t>(arraySectors)) != 0)
    return false;
  std::vector<TGptPartition> partitions;
  // Bytes 88..91 of a GPT header are the CRC32 of the entry array. The span passed with it stops
  // at arrayBytes, leaving out the padding of the last sector.
  const std::uint32_t crc = ByteReader(bytes).U32(88);
  if (ParseGptEntries(std::span<const std::uint8_t>(array).first(static_cast<std::size_t>(arrayBytes)), header, crc,
                      diskSectors, partitions))
    return false;
  // LastLba is inclusive, hence the + 1: 2048 to 4095 is 2048 sectors.
  for (const TGptPartition& p : partitions)
    AddPartition(layout, "GPT", p.Number, static_cast<std::int64_t>(p.FirstLba),
                 static_cast<std::int64_t>(p.LastLba - p.FirstLba + 1), diskSectors);
  return true;
}

}  // namespace

// The first sector at or after `sector` that lies a whole number of Steps from Origin; End means
// none is left.
std::int64_t TProbeRegion::FirstProbeFrom(std::int64_t sector) const {
  const std::int64_t from = std::max(sector, First);
  std::int64_t offset = (from - Origin) % Step;
  // Origin can lie beyond First, and % keeps the sign of a negative difference. With Origin 100,
  // Step 8 and from 90, -10 % 8 is -2, corrected to 6, so the probe is 92, one step below Origin.
  if (offset < 0) offset += Step;
  const std::int64_t probe = offset == 0 ? from : from + (Step - offset);
  return std::min(probe, End);
}

TDiskLayout ReadDiskLayout(const TSource& source, std::int64_t diskSectors) {
  TDiskLayout layout;
  if (diskSectors <= 1) return layout;
  std::array<std::uint8_t, kSector> sector0{};
  if (!ReadOne(source, 0, sector0)) return layout;

  // One file system over the whole disk, with no table.
  TBootSector boot;
  ParseBootSector(sector0, boot);
  // Comes before the table because a boot sector also ends in 55 AA, and its code bytes could be
  // taken for partition entries.
  if (!PartitionFileSystem(boot).empty()) {
    // Added directly, as AddPartition refuses a start at sector 0.
    layout.Partitions.push_back({"boot sector", 0, 0, diskSectors});
    layout.TableRead = true;
    return layout;
  }

  TPartitionTable table;
  if (ParsePartitionTable(sector0, diskSectors, table)) return layout;
  if (table.Protective()) {
    // The main GPT header is in sector 1 and its backup in the disk's last sector, read only when
    // the main one fails.
    if (!ReadGpt(source, 1, diskSectors, layout)) {
      layout.Partitions.clear();
      ReadGpt(source, diskSectors - 1, diskSectors, layout);
    }
  } else {
    for (const TPartitionEntry& e : table.Entries) {
      if (IsExtendedPartitionType(e.Type)) ReadLogicalPartitions(source, e.FirstSector, diskSectors, layout);
      else AddPartition(layout, "MBR", e.Number, e.FirstSector, e.Sectors, diskSectors);
    }
  }
  // ProbeRegions needs ascending starts. Being stable, the sort lets the entry listed first win
  // among equal starts.
  std::stable_sort(layout.Partitions.begin(), layout.Partitions.end(),
                   [](const TDiskPartition& a, const TDiskPartition& b) { return a.FirstSector < b.FirstSector; });
  // A table without a usable partition counts as unread, so ProbeRegions takes the whole disk as
  // one region.
  layout.TableRead = !layout.Partitions.empty();
  return layout;
}

std::vector<TProbeRegion> ProbeRegions(const TSource& source, const TDiskLayout& layout, std::int64_t total,
                                       bool everySector) {
  std::vector<TProbeRegion> regions;
  if (total <= 0) return regions;
  auto everyOne = [&](std::int64_t first, std::int64_t end) {
    if (end <= first) return;
    TProbeRegion r;
    r.First = first;
    r.End = end;
    r.Origin = first;
    regions.push_back(r);
  };
  if (everySector || !layout.TableRead) {
    everyOne(0, total);
    return regions;
  }
  std::int64_t at = 0;  // sectors below are covered
  for (const TDiskPartition& p : layout.Partitions) {
    // Where partitions overlap, the later one keeps only what is not yet covered: after 100..300,
    // one spanning 200..400 gets 300..400.
    const std::int64_t first = std::max(p.FirstSector, at);
    const std::int64_t end = std::min(p.FirstSector + p.Sectors, total);
    if (end <= first) continue;  // within an earlier partition, or past the disk
    everyOne(at, first);
    TProbeRegion r;
    r.First = first;
    r.End = end;
    // The grid stays tied to the partition's real start even when an overlap has cut the region's
    // beginning.
    r.Origin = p.FirstSector;
    r.Partition = p;
    const TBootFacts facts = BootFactsAt(source, p.FirstSector);
    r.FileSystem = facts.FileSystem;
    if (facts.FileSystem == "NTFS") {
      r.Step = facts.Boot.SectorsPerCluster;
    } else if (facts.FileSystem == "FAT32") {
      r.Step = facts.Boot.SectorsPerCluster;
      // FAT32 clusters count from the data area, which need not lie a whole number of clusters
      // into the partition: a data start of 2034 with 8-sector clusters shifts the grid by 2. A
      // start outside the partition is ignored.
      const std::int64_t dataStart = Fat32DataStartSector(facts.Boot);
      if (dataStart < p.Sectors) r.Origin = p.FirstSector + dataStart;
    }
    regions.push_back(r);
    at = end;
  }
  everyOne(at, total);
  return regions;
}

}  // namespace kestrav

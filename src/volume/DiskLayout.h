// Where a whole disk's file systems lie, and the sectors its scan probes.
// A file's clusters start on its file system's cluster grid, which on a
// whole disk is counted from the partition's first sector (FAT32: from its
// data area): a partition at sector 63, as older systems laid disks out,
// has its clusters on sectors 63 + k x cluster size, which no grid counted
// from sector 0 meets. So the disk's partition table is read (MBR with its
// logical partitions, or GPT), each partition is probed on its own grid, and
// everything else (the gaps, a partition with no known file system, a disk
// whose table cannot be read) is probed at every sector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "volume/Source.h"

namespace kestrav {

// One partition of a disk.
struct TDiskPartition {
  // "MBR" (a primary entry), "EBR" (a logical partition), "GPT", or
  // "boot sector" (the disk holds one file system from sector 0 on, with no
  // partition table).
  std::string Scheme;
  std::int32_t Number = 0;  // its number in the table (logical partitions from 5); 0 for "boot sector"
  std::int64_t FirstSector = 0;
  std::int64_t Sectors = 0;
};

struct TDiskLayout {
  bool TableRead = false;  // a table (or a file system at sector 0) says where partitions lie
  std::vector<TDiskPartition> Partitions;  // by first sector
};

// Reads the partition table of the disk `source` (`diskSectors` sectors):
// a file system's boot sector at sector 0 makes the whole disk one
// partition; else the MBR, and through a protective entry the GPT (the
// backup header at the disk's end when the primary cannot be read), and the
// chain of an extended partition's logical partitions. TableRead is false
// when no table can be read or it names no partition.
TDiskLayout ReadDiskLayout(const TSource& source, std::int64_t diskSectors);

// A stretch of sectors and the grid on which it is probed: the sectors s of
// [First, End) with (s - Origin) mod Step = 0.
struct TProbeRegion {
  std::int64_t First = 0;
  std::int64_t End = 0;
  std::int32_t Step = 1;
  std::int64_t Origin = 0;
  // The partition it covers (Number 0 and an empty Scheme: none, a gap
  // between partitions or a disk without a table) and the file system its
  // boot sector names ("" when none is known).
  TDiskPartition Partition;
  std::string FileSystem;

  // The first sector of the grid at or after `sector` (End when none).
  std::int64_t FirstProbeFrom(std::int64_t sector) const;
};

// The probe regions of a disk of `total` sectors, in ascending sector order,
// covering [0, total) without overlap: each partition of `layout` on the
// cluster grid its boot sector gives (NTFS: from the partition's first
// sector; FAT32: from its data area), every other sector one by one. With
// `everySector`, one region probing every sector.
std::vector<TProbeRegion> ProbeRegions(const TSource& source, const TDiskLayout& layout, std::int64_t total,
                                       bool everySector);

}  // namespace kestrav

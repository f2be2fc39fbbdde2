// What lies under a path: the block devices of the system, which loop
// device shows which file, which file system is mounted from which device;
// and from that, every path by which a source's bytes can be written.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestrav {

// Where the system describes its devices; tests point these at fabricated
// folders. Empty members are not read.
struct TSystemRoots {
  std::string Sys = "/sys";                          // holds block/<disk>/...
  std::string MountInfo = "/proc/self/mountinfo";
  std::string Dev = "/dev";                          // device nodes, for the loop query
};

// A file by device and inode.
using TFileKey = std::pair<std::uint64_t, std::uint64_t>;

struct TBlockDevice {
  std::string Name;            // "loop0", "sda1"
  std::uint64_t Rdev = 0;
  std::uint64_t Disk = 0;      // the whole disk holding it (itself for a disk)
  bool HasBacking = false;     // a loop device attached to a file
  TFileKey Backing{0, 0};      // that file
  std::vector<std::uint64_t> Holders;  // devices built on it (device mapper, md)
};

struct TMountedFileSystem {
  std::uint64_t FileSystem = 0;  // st_dev of its files (major:minor of the mount)
  std::uint64_t Device = 0;      // the block device it is mounted from; 0 when none is known
};

struct TStorageSnapshot {
  std::vector<TBlockDevice> Devices;
  std::vector<TMountedFileSystem> Mounts;
};

// The devices and mounts as the system describes them under `roots`; what
// cannot be read is left out.
TStorageSnapshot ReadStorageSnapshot(const TSystemRoots& roots);

// Every way to a source's bytes:
//   Files        files that hold them (an image, a loop device's backing
//                file over the source or under it);
//   Devices      block devices that show them (the source device, its
//                disk and partitions, loops over the source or over files on
//                it, their partitions and holders);
//   FileSystems  file systems whose files lie on them (mounted from those
//                devices), by st_dev.
struct TSourceReach {
  std::set<TFileKey> Files;
  std::set<std::uint64_t> Devices;
  std::set<std::uint64_t> FileSystems;
  bool Empty() const { return Files.empty() && Devices.empty() && FileSystems.empty(); }
};

// The reach of a source: an image file (its key; `device` 0) or a block
// device (`device`, with `disk` its whole disk or 0; `file` its node). A
// device source's disk and that disk's partitions count as the source.
TSourceReach ReachOfSource(const TStorageSnapshot& snapshot, const TFileKey& file, std::uint64_t device,
                           std::uint64_t disk);

}  // namespace kestrav

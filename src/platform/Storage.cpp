#include "platform/Storage.h"

#include <algorithm>

namespace kestrav {

namespace {

const TBlockDevice* DeviceOf(const TStorageSnapshot& s, std::uint64_t rdev) {
  for (const TBlockDevice& d : s.Devices)
    if (d.Rdev == rdev) return &d;
  return nullptr;
}

// The block device a file system of st_dev `fs` lives on: itself when it is
// a device, else the device it is mounted from; null when unknown.
const TBlockDevice* DeviceUnder(const TStorageSnapshot& s, std::uint64_t fs) {
  if (const TBlockDevice* d = DeviceOf(s, fs)) return d;
  for (const TMountedFileSystem& m : s.Mounts)
    if (m.FileSystem == fs && m.Device != 0) return DeviceOf(s, m.Device);
  return nullptr;
}

// The loop's backing file of `d` or of its whole disk; null when neither is a loop.
const TBlockDevice* LoopOf(const TStorageSnapshot& s, const TBlockDevice& d) {
  if (d.HasBacking) return &d;
  if (d.Disk != 0 && d.Disk != d.Rdev)
    if (const TBlockDevice* disk = DeviceOf(s, d.Disk); disk && disk->HasBacking) return disk;
  return nullptr;
}

}  // namespace

TSourceReach ReachOfSource(const TStorageSnapshot& snapshot, const TFileKey& file, std::uint64_t device,
                           std::uint64_t disk) {
  TSourceReach reach;
  // Upwards: the files the source itself lies in (a loop device's backing
  // file, the file behind the file system a source file lies on, and so on).
  // A loop's backing file holds the same bytes as a device source (what
  // shows it shows the source too); a file that merely holds the source
  // among other files may not be written, but what shows it is no source.
  std::set<TFileKey> same;
  const TBlockDevice* up = nullptr;
  bool whole = device != 0;
  if (device != 0) {
    reach.Devices.insert(device);
    if (disk != 0) reach.Devices.insert(disk);
    up = DeviceOf(snapshot, device);
  } else {
    same.insert(file);
    up = DeviceUnder(snapshot, file.first);
  }
  for (int depth = 0; up && depth < 32; ++depth) {
    const TBlockDevice* loop = LoopOf(snapshot, *up);
    if (!loop) break;
    (whole ? same : reach.Files).insert(loop->Backing);
    whole = false;
    up = DeviceUnder(snapshot, loop->Backing.first);
  }
  reach.Files.insert(same.begin(), same.end());
  // Downwards, until nothing more is added: loops over those files or over
  // files on those file systems, partitions of those disks, their holders,
  // and the file systems mounted from any of them.
  for (bool grew = true; grew;) {
    const std::size_t before = reach.Devices.size() + reach.FileSystems.size();
    for (const TBlockDevice& d : snapshot.Devices) {
      if (d.HasBacking && (same.count(d.Backing) || reach.FileSystems.count(d.Backing.first)))
        reach.Devices.insert(d.Rdev);
      if (d.Disk != 0 && reach.Devices.count(d.Disk)) reach.Devices.insert(d.Rdev);
    }
    for (const TBlockDevice& d : snapshot.Devices)
      if (reach.Devices.count(d.Rdev)) reach.Devices.insert(d.Holders.begin(), d.Holders.end());
    reach.FileSystems.insert(reach.Devices.begin(), reach.Devices.end());
    for (const TMountedFileSystem& m : snapshot.Mounts)
      if (m.Device != 0 && reach.Devices.count(m.Device)) reach.FileSystems.insert(m.FileSystem);
    grew = reach.Devices.size() + reach.FileSystems.size() != before;
  }
  return reach;
}

}  // namespace kestrav

// The platform side of sources: the logical drives (block devices holding a
// partition or a file system), the whole disks, their file systems and sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrav {

// One line of /proc/partitions: a block device's name, skipping loop, ram,
// zram, optical and floppy devices, which never hold a lost database.
std::vector<std::string> BlockDevicesFromPartitions(const std::string& partitionsText);

// The logical drives: every block device that holds a partition or a file
// system (whole disks that carry partitions are left out), as device paths.
// False when /proc/partitions cannot be read.
bool ListBlockDevices(std::vector<std::string>& drives);

// Whole disks named in a /proc/partitions text, in its order, skipping the
// devices BlockDevicesFromPartitions skips; `isWholeDisk` tells a disk from
// a partition (on a live system, /sys/block/<name> exists).
std::vector<std::string> WholeDisksFromPartitions(const std::string& partitionsText,
                                                  bool (*isWholeDisk)(const std::string& name));
// Device path of the N-th whole disk counted from 0 ("" when there is none).
std::string WholeDiskPath(int disk);

// "磁盘N" with N a decimal number: true and N in `disk`.
bool ParseDiskName(const std::string& name, int& disk);

// Number of the drive named by the first character of text, upper-cased:
// 1 for "A" to 26 for "Z"; 0 for anything else.
std::int32_t DriveNumber(const std::string& text);

// A size in bytes divided by 512 and rounded to the nearest whole number,
// halves to the even neighbour. -1 (a failed size query) gives 0.
std::int64_t RoundBytesToSectors(std::int64_t bytes);

// The file-system name of the volume at `path` ("" when it cannot be read
// or is not recognised). Opens the path read-only and closes it again.
std::string VolumeFileSystemName(const std::string& path);

// The whole disk that the block device numbered `device` (a st_rdev, or
// the st_dev of a file system) belongs to: the disk of a partition, the
// device itself for a disk, 0 when the system does not say. Its device
// path goes to `path` when given.
std::uint64_t WholeDiskOf(std::uint64_t device, std::string* path = nullptr);

}  // namespace kestrav

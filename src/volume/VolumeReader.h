// Sources of a scan: texts the reader shows, and the platform side of
// logical drives and whole disks (block devices on this platform).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrav {

constexpr char kImageItem[] = "img文件";
constexpr char kOpenFailedMessage[] = "error,打开失败";
constexpr char kUnknownPartitionMessage[] = "error,不可识别的分区格式 ";
constexpr char kZeroClusterMessage[] = "error,扇区每簇为0,不可识别的分区格式";
constexpr char kTooManySectorsMessage[] =
    "error,磁盘扇区总数超过2147483647(2^31-1, 1TB),无法扫描";
constexpr char kBitmapFailedMessage[] = "取$bitmap文件失败";
constexpr char kDiskPrefix[] = "磁盘";
constexpr std::int64_t kPageHeaderBytes = 96;
// Sector numbers of the scan and of the store are 32-bit signed.
constexpr std::int64_t kMaxScanSectors = 2147483647;

// A size in bytes divided by 512 and rounded to the nearest whole number,
// halves to the even neighbour (the platform's Round). -1 (a failed size
// query) gives 0.
std::int64_t RoundBytesToSectors(std::int64_t bytes);

// "磁盘N" with N a decimal number: true and N in `disk`.
bool ParseDiskName(const std::string& name, int& disk);

// Whole disks named in a /proc/partitions text, in its order, skipping
// loop, ram, zram, optical and floppy devices; `isWholeDisk` tells a disk
// from a partition (on a live system, /sys/block/<name> exists).
std::vector<std::string> WholeDisksFromPartitions(const std::string& partitionsText,
                                                  bool (*isWholeDisk)(const std::string& name));
// Device path of the N-th whole disk counted from 0 ("" when there is none).
std::string WholeDiskPath(int disk);

// The file-system name of the volume at `path` ("" when it cannot be read
// or is not recognised). Opens the path read-only and closes it again.
std::string VolumeFileSystemName(const std::string& path);

}  // namespace kestrav

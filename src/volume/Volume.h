// A volume as the scan reads it: the source (TSource: what it is, its size,
// its read-only reads), the file system found on it and its allocation map
// (TAllocationMap: the NTFS bitmap or the FAT window), and the scan's 6 MiB
// read-ahead window over the source's sectors.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Reporter.h"
#include "volume/AllocationMap.h"
#include "volume/BootSector.h"
#include "volume/DiskLayout.h"
#include "volume/Source.h"
#include "volume/VolumeError.h"

namespace kestrav {

constexpr std::int64_t kScanWindowSectors = 12288;  // the 6 MiB read-ahead window
constexpr std::int64_t kPageHeaderBytes = 96;
// Sector numbers of the scan and of the store are 32-bit signed.
constexpr std::int64_t kMaxScanSectors = 2147483647;

// How the scan reads its source. The front end says what the source is:
// the window from its drive list and its questions, the command line from
// its flags.
struct TScanSourceOptions {
  TSourceKind Kind = TSourceKind::PartitionImage;
  // False when no source was named (the window's drive list left blank):
  // the scan stops with its message.
  bool Named = true;
  // The device to open for PartitionDevice and WholeDisk ("" when there is
  // no such disk); an image file is the one opened when it was chosen.
  std::string DevicePath;
  bool FormatMode = false;     // lost by formatting: every sector is probed
  // Every sector is probed, whatever the source (a whole disk too, whose
  // partitions are otherwise probed on their own cluster grids).
  bool AllSectors = false;
  bool FreeClustersOnly = true;
  std::string BitmapPath;      // where the NTFS allocation bitmap is copied
};

struct TPreparedSource {
  bool Ok = false;             // false: the scan must stop (its message already reported)
  std::uint8_t ScanStep = 0;   // sectors between two probes, > 0 when Ok
  std::int32_t StartSector = 0;
  std::int32_t Total = 0;      // sectors of the source
  bool FreeClustersOnly = true;  // as the scan uses it: off for a whole disk
  // A whole disk: the sectors probed, region by region in ascending order
  // (each partition on its cluster grid, the rest sector by sector), and
  // the partitions found. Empty for a partition: every ScanStep-th sector
  // from StartSector is probed.
  std::vector<TProbeRegion> Regions;
  TDiskLayout Layout;
  // When not Ok: the structure and the fact that stopped it.
  std::optional<TVolumeError> Error;
};

class TVolume {
 public:
  TSource Source;
  // The file system as the window shows it ("NTFS", "FAT32", another name
  // detected, or ""); Map.FileSystem follows it.
  std::string FileSystemName;
  TAllocationMap Map;

  // ---- The read-ahead window: ScanWindow holds ScanWindow.size() valid
  // bytes from sector ScanWindowStart on; it answers for sectors
  // [ScanWindowStart, ScanWindowEnd). ----
  std::vector<std::uint8_t> ScanWindow;
  std::int32_t ScanWindowStart = 0;
  std::int32_t ScanWindowEnd = 0;

  // The file system as shown, and as the allocation map reads it.
  void SetFileSystem(const std::string& name) {
    FileSystemName = name;
    Map.FileSystem = FileSystemOfName(name);
  }

  // Names the device of a logical drive as the source: its file system is
  // detected from the device; the scan opens it.
  void ChooseDrive(const std::string& path);
  // Opens an image file read-only as the source (closing the earlier one),
  // as a partition image until SetKind says otherwise: false, after
  // "error,打开失败", when it cannot be opened.
  bool OpenImage(const std::string& path, TReporter& reporter);
  // A partition image: its file system from its boot sector. False when
  // sector 0 cannot be read (a log line) or names no known file system
  // (a message); the file system then stays as it was. When not
  // `required` (format mode), an unknown boot sector leaves the file system
  // Unknown, without a message.
  bool ReadPartitionFileSystem(TReporter& reporter, bool required = true);

  // Reads through the source (see TSource::ReadSectors).
  std::int32_t ReadSectors(std::span<std::uint8_t> buffer, std::int64_t first, std::int64_t count) const {
    return Source.ReadSectors(buffer, first, count);
  }
  // Copies the first 96 bytes of `sector` into dest, from the read-ahead
  // window when it holds the sector (moving it forward by whole windows when
  // useWindow and the sector lies ahead), else by a direct read. 0 success,
  // 1 read failed.
  std::int32_t ReadPageHeader(std::span<std::uint8_t> dest, bool useWindow, std::int64_t total,
                              std::int64_t windowSize, std::int64_t sector);
  // The first read-ahead window of a scan starting at `start`: it holds only
  // the sectors the source has. The ReadSectors result.
  std::int32_t LoadScanWindow(std::int32_t start, std::int32_t total);
  // True when sector `sector` of the window holds a first byte other than 1
  // (no page starts there); false when the window does not hold it.
  bool WindowRulesOut(std::int64_t sector) const;

  // Opens and measures the source of a scan as options.Kind says: an image
  // file (opened when chosen) of a whole disk, a whole disk's device, or a
  // partition (image or device) by its boot sector (the FAT window loaded,
  // the NTFS bitmap copied when only free clusters are scanned). Reports
  // the sector count through reporter.SectorCount.
  TPreparedSource PrepareScanSource(const TScanSourceOptions& options, TReporter& reporter);

  // True when the sector lies in a cluster that the file system marks in
  // use. A FAT window that cannot be read is logged and counts as free.
  bool IsSectorInUse(std::int64_t sector, TReporter& reporter) {
    return Map.IsSectorInUse(Source, sector, reporter);
  }

 private:
  // Opens `path` as the source; the earlier source's size and window
  // describe nothing here.
  bool OpenSource(const std::string& path, TSourceKind kind);
  // Sector 0 read and parsed; the read error logged otherwise.
  std::optional<TVolumeError> ReadBootSector(TBootSector& boot, TReporter& reporter);
  // The probe regions of a whole disk of `total` sectors.
  void PlanWholeDisk(const TScanSourceOptions& options, TPreparedSource& prepared, std::int64_t total);
  // A formatted volume whose file system cannot be used: every sector from
  // the first, no cluster map; `why` is said.
  void PlanRawVolume(TPreparedSource& prepared, const std::string& why, TReporter& reporter);
  std::optional<TVolumeError> PrepareFromBootSector(const TScanSourceOptions& options, TPreparedSource& prepared,
                                                    std::int64_t& total, TReporter& reporter);
};

}  // namespace kestrav

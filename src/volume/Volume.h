// The source of a scan: a logical drive, a partition image or a whole-disk
// image, opened read-only (nothing is ever written to it). It reads sectors
// plainly and through the scan's 6 MiB read-ahead window, knows the file
// system of the source, and answers whether a sector lies in a cluster the
// file system marks in use (the free-cluster map: a copy of the NTFS
// allocation bitmap held in memory, or a 20-sector window of the first FAT
// that moves forward with the scan).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/FileStream.h"
#include "platform/Reporter.h"
#include "volume/BootSector.h"
#include "volume/FreeClusterMap.h"

namespace kestrav {

constexpr std::int64_t kScanWindowSectors = 12288;  // the 6 MiB read-ahead window
constexpr std::int64_t kPageHeaderBytes = 96;
// Sector numbers of the scan and of the store are 32-bit signed.
constexpr std::int64_t kMaxScanSectors = 2147483647;

// The file systems whose clusters the scan can tell free from used.
enum class TFileSystem { Unknown, Ntfs, Fat32 };
// "NTFS" and "FAT32" name theirs; any other name (or "") is Unknown.
TFileSystem FileSystemOfName(const std::string& name);

// How the scan reads its source (the choices made in the window).
struct TScanSourceOptions {
  std::string SourceName;      // the drive list's text: a device path or "磁盘N"
  bool FormatMode = false;     // lost by formatting: every sector is probed
  bool FreeClustersOnly = true;
  std::string BitmapPath;      // where the NTFS allocation bitmap is copied
};

struct TPreparedSource {
  bool Ok = false;             // false: the scan must stop (its message already reported)
  std::uint8_t ScanStep = 0;   // sectors between two probes, > 0 when Ok
  std::int32_t StartSector = 0;
  std::int32_t Total = 0;      // sectors of the source
  bool FreeClustersOnly = true;  // as the scan uses it: off for a whole disk
};

class TVolume {
 public:
  // ---- The source ----
  TFileStream VolumeHandle;
  bool IsDrive = false;         // a logical drive of the drive list, else an image file
  bool WholeDiskImage = false;  // the image holds a whole disk
  // The file system as the window shows it ("NTFS", "FAT32", another name
  // detected, or ""); FileSystem follows it.
  std::string FileSystemName;
  TFileSystem FileSystem = TFileSystem::Unknown;
  std::int16_t SectorsPerCluster = 0;
  // Sector count of the source; reads are cut at it when it is positive.
  std::int64_t TotalSectors = 0;

  // ---- The read-ahead window: ScanWindow holds ScanWindow.size() valid
  // bytes from sector ScanWindowStart on; it answers for sectors
  // [ScanWindowStart, ScanWindowEnd). ----
  std::vector<std::uint8_t> ScanWindow;
  std::int32_t ScanWindowStart = 0;
  std::int32_t ScanWindowEnd = 0;

  // ---- FAT32: the window of the first FAT ----
  std::int64_t FatStartSector = 0;   // first sector of the first FAT
  std::int64_t FatWindowSector = 0;  // first sector held in FatWindow
  std::int64_t FatWindowStart = 0;   // FAT byte offset of FatWindow's first byte
  std::int64_t FatWindowEnd = 0;     // FatWindowStart + 10240
  std::int64_t DataStartSector = 0;  // first sector of cluster 2
  std::array<std::uint8_t, 10240> FatWindow{};

  // ---- NTFS: the allocation bitmap ----
  std::int64_t MftCluster = 0;
  TFileStream BitmapStream;              // the copy in the store folder
  std::vector<std::uint8_t> BitmapBytes; // its contents, held for IsSectorInUse

  // The file system as shown, and as the free-cluster map reads it.
  void SetFileSystem(const std::string& name) {
    FileSystemName = name;
    FileSystem = FileSystemOfName(name);
  }

  // Names a logical drive as the source: its file system is detected from
  // the device; the scan opens it.
  void ChooseDrive(const std::string& name);
  // Opens an image file read-only as the source (closing the earlier one):
  // false, after "error,打开失败", when it cannot be opened.
  bool OpenImage(const std::string& path, TReporter& reporter);
  // A partition image: its file system from its boot sector. False when
  // sector 0 cannot be read (a log line) or names no known file system
  // (a message); the file system then stays as it was.
  bool ReadPartitionFileSystem(TReporter& reporter);

  // Opens `path` read-only as the source, closing the earlier one; the
  // earlier source's size and window describe nothing here.
  bool OpenSource(const std::string& path);

  // Reads `count` sectors from `first` into buffer (cut at TotalSectors when
  // it is positive). 0 success, 2 positioning failed, 3 short read.
  std::int32_t ReadSectors(std::span<std::uint8_t> buffer, std::int64_t first, std::int64_t count);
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

  // Opens and measures the source of a scan: a whole-disk image, a whole
  // disk ("磁盘N") or a logical drive or partition image by its boot sector
  // (the FAT window loaded, the NTFS bitmap copied when only free clusters
  // are scanned). Reports the sector count through reporter.SectorCount.
  TPreparedSource PrepareScanSource(const TScanSourceOptions& options, TReporter& reporter);

  // Copies the NTFS allocation bitmap (the data of MFT record 6) into a new
  // file at `path` and holds it in memory. 0 success, 1 failure (reported).
  std::int32_t BuildBitmapFile(const std::string& path, TReporter& reporter);
  std::int32_t AppendRunToBitmap(std::int64_t cluster, std::int64_t count, TReporter& reporter);
  // True when the sector lies in a cluster that the file system marks in
  // use. A FAT window that cannot be read is logged and counts as free.
  bool IsSectorInUse(std::int64_t sector, TReporter& reporter);

 private:
  // Sector 0 read and parsed; false after its read error was logged.
  bool ReadBootSector(TBootSector& boot, TReporter& reporter);
  bool PrepareFromBootSector(const TScanSourceOptions& options, TPreparedSource& prepared, std::int64_t& total,
                             TReporter& reporter);
};

}  // namespace kestrav

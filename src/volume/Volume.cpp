#include "volume/Volume.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#ifdef __linux__
#endif

#include "platform/ByteReader.h"
#include "platform/Messages.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "volume/Drives.h"

namespace kestrav {

namespace {

constexpr std::int64_t kSectorBytes = 512;

// The 6 MiB read-ahead window, zero-filled. Where the platform backs its
// aligned 2 MiB stretches with huge pages, filling it takes a few page
// faults instead of 1536, and the probes of its sectors rarely miss the TLB.
void AllocateScanWindow(std::vector<std::uint8_t>& window) {
  const std::size_t bytes = static_cast<std::size_t>(kScanWindowSectors) * kSectorBytes;
  window.clear();
  window.shrink_to_fit();
  window.reserve(bytes);
  PreferHugePages(window.data(), bytes);
  window.resize(bytes, 0);
}

}  // namespace

// ---- Choosing a source ----

void TVolume::ChooseDrive(const std::string& path) { SetFileSystem(Trim(VolumeFileSystemName(Trim(path)))); }

bool TVolume::OpenImage(const std::string& path, TReporter& reporter) {
  if (OpenSource(path, TSourceKind::PartitionImage)) return true;
  reporter.Message(msg::kOpenFailed);
  return false;
}

std::optional<TVolumeError> TVolume::ReadBootSector(TBootSector& boot, TReporter& reporter) {
  std::array<std::uint8_t, kBootSectorSize> sector{};
  const std::int32_t r = ReadSectors(sector, 0, 1);
  if (r != 0) {
    reporter.Line(msg::ReadError(msg::kSectorReadError, r, 0));
    return UnreadableStructure("boot sector", r == 2 ? "sector 0 not reached" : "sector 0 read short");
  }
  ParseBootSector(sector, boot);
  return std::nullopt;
}

bool TVolume::ReadPartitionFileSystem(TReporter& reporter, bool required) {
  TBootSector boot;
  if (ReadBootSector(boot, reporter)) return false;
  const std::string fs = PartitionFileSystem(boot);
  if (fs.empty() && !required) {
    Map.FileSystem = TFileSystem::Unknown;
    return true;
  }
  if (fs.empty()) {
    reporter.Message(msg::kUnknownPartition);
    return false;
  }
  SetFileSystem(fs);
  return true;
}

bool TVolume::OpenSource(const std::string& path, TSourceKind kind) {
  ScanWindowStart = ScanWindowEnd = 0;
  ScanWindow.clear();
  return Source.Open(path, kind);
}

// ---- Reading sectors ----

// A short last window shrinks the window to what was loaded, and a window
// that could not be loaded empties it, so that a sector the buffer does not
// hold is read on its own.
std::int32_t TVolume::ReadPageHeader(std::span<std::uint8_t> dest, bool useWindow, std::int64_t total,
                                     std::int64_t windowSize, std::int64_t sector) {
  if (dest.size() < static_cast<std::size_t>(kPageHeaderBytes)) return 1;

  auto fromWindow = [&]() {
    const std::int64_t at = (sector - ScanWindowStart) * kSectorBytes;
    if (!InRange(ScanWindow.size(), at, kPageHeaderBytes)) return false;
    std::memcpy(dest.data(), ScanWindow.data() + at, kPageHeaderBytes);
    return true;
  };
  auto direct = [&]() -> std::int32_t {
    std::array<std::uint8_t, kSectorBytes> one{};
    if (ReadSectors(one, sector, 1) != 0) return 1;
    std::memcpy(dest.data(), one.data(), kPageHeaderBytes);
    return 0;
  };

  // Inside the window.
  if (sector >= ScanWindowStart && sector < ScanWindowEnd) return fromWindow() ? 0 : direct();
  // Window off, or below the window: one sector, the window stays.
  if (!useWindow || sector < ScanWindowStart) return direct();
  // Ahead: move the window forward by whole windows to the one holding the
  // sector and load only that one (short when the source ends in it).
  if (windowSize <= 0 || windowSize > (std::int64_t{1} << 21)) return direct();
  const std::int64_t start = ScanWindowEnd + (sector - ScanWindowEnd) / windowSize * windowSize;
  if (start > kMaxScanSectors) return direct();
  ScanWindowStart = static_cast<std::int32_t>(start);
  ScanWindowEnd = static_cast<std::int32_t>(std::min(start + windowSize, kMaxScanSectors));
  const std::int64_t n = std::min(windowSize, total - start);
  const std::size_t bytes = static_cast<std::size_t>(std::max<std::int64_t>(n, 0)) * kSectorBytes;
  if (ScanWindow.size() != bytes) ScanWindow.resize(bytes);
  if (n <= 0 || ReadSectors(ScanWindow, start, n) != 0) {
    // The sectors of a window that cannot be loaded are read one by one.
    ScanWindow.clear();
    return direct();
  }
  fromWindow();
  return 0;
}

std::int32_t TVolume::LoadScanWindow(std::int32_t start, std::int32_t total) {
  AllocateScanWindow(ScanWindow);
  ScanWindowStart = start;
  ScanWindowEnd = static_cast<std::int32_t>(
      std::min<std::int64_t>(std::int64_t{start} + kScanWindowSectors, std::numeric_limits<std::int32_t>::max()));
  const std::int32_t r = ReadSectors(ScanWindow, start, kScanWindowSectors);
  if (r != 0) return r;
  const std::int64_t loaded = std::clamp<std::int64_t>(std::int64_t{total} - start, 0, kScanWindowSectors);
  ScanWindow.resize(static_cast<std::size_t>(loaded) * kSectorBytes);
  return 0;
}

bool TVolume::WindowRulesOut(std::int64_t sector) const {
  if (sector < ScanWindowStart || sector >= ScanWindowEnd) return false;
  const std::int64_t at = (sector - ScanWindowStart) * kSectorBytes;
  if (!InRange(ScanWindow.size(), at, kPageHeaderBytes)) return false;
  return ScanWindow[static_cast<std::size_t>(at)] != 1;
}

// ---- Preparing a scan ----

TPreparedSource TVolume::PrepareScanSource(const TScanSourceOptions& options, TReporter& reporter) {
  TPreparedSource prepared;
  prepared.FreeClustersOnly = options.FreeClustersOnly;
  std::int64_t total = 0;
  // Reads while preparing are not cut at an earlier source's size.
  Source.Limit = 0;
  ScanWindowStart = ScanWindowEnd = 0;

  auto stop = [&](TVolumeError error) {
    prepared.Error = std::move(error);
    return prepared;
  };
  auto finish = [&]() {
    if (total > kMaxScanSectors) {
      reporter.Message(msg::kTooManySectors);
      return stop(CorruptStructure("source", std::to_string(total) + " sectors, more than 2147483647"));
    }
    prepared.Total = static_cast<std::int32_t>(total);
    if (options.AllSectors) prepared.ScanStep = 1;
    prepared.Ok = true;
    reporter.SectorCount(prepared.Total);
    return prepared;
  };
  auto openFailed = [&](const std::string& what) {
    reporter.Message(msg::kOpenFailed);
    return stop(UnreadableStructure("source", what));
  };

  switch (options.Kind) {
    case TSourceKind::PartitionImage:
    case TSourceKind::WholeDiskImage:
      // An image file, opened when it was chosen.
      if (!Source.IsOpen()) return openFailed("no image file open");
      Source.SetKind(options.Kind);
      total = Source.SizeSectors();
      if (options.Kind == TSourceKind::WholeDiskImage) {
        Map.SectorsPerCluster = 8;
        prepared.StartSector = 0;
        PlanWholeDisk(options, prepared, total);
        return finish();
      }
      break;
    case TSourceKind::WholeDisk:
      // A whole disk, with its real size.
      if (options.DevicePath.empty()) return openFailed("no such disk");
      if (!OpenSource(options.DevicePath, options.Kind)) return openFailed("cannot open " + options.DevicePath);
      total = Source.SizeSectors();
      Map.SectorsPerCluster = 8;
      prepared.StartSector = 0;
      PlanWholeDisk(options, prepared, total);
      return finish();
    case TSourceKind::PartitionDevice:
      // A logical drive: its device, measured once open.
      if (!OpenSource(options.DevicePath, options.Kind)) return openFailed("cannot open " + options.DevicePath);
      total = Source.SizeSectors();
      break;
  }
  if (auto error = PrepareFromBootSector(options, prepared, total, reporter)) return stop(*error);
  return finish();
}

// A whole disk (image or device) has no cluster map: every cluster of it is
// examined, each partition's on the partition's own grid, the sectors
// outside partitions and every sector of a disk without a readable table
// one by one.
void TVolume::PlanWholeDisk(const TScanSourceOptions& options, TPreparedSource& prepared, std::int64_t total) {
  prepared.FreeClustersOnly = false;
  const std::int64_t sectors = std::min(total, kMaxScanSectors);
  prepared.Layout = ReadDiskLayout(Source, sectors);
  prepared.Regions = ProbeRegions(Source, prepared.Layout, sectors, options.AllSectors);
  prepared.ScanStep = 1;
  if (!prepared.Regions.empty()) {
    std::int32_t step = prepared.Regions.front().Step;
    for (const TProbeRegion& r : prepared.Regions) step = std::min(step, r.Step);
    prepared.ScanStep = static_cast<std::uint8_t>(std::clamp(step, 1, 255));
  }
}

void TVolume::PlanRawVolume(TPreparedSource& prepared, const std::string& why, TReporter& reporter) {
  reporter.Line(msg::NoFileSystemProbeAll(why));
  Map.SectorsPerCluster = 8;
  prepared.ScanStep = 1;
  prepared.StartSector = 0;
  prepared.FreeClustersOnly = false;
}

// The boot-sector steps of a partition image or a logical drive.
std::optional<TVolumeError> TVolume::PrepareFromBootSector(const TScanSourceOptions& options,
                                                           TPreparedSource& prepared, std::int64_t& total,
                                                           TReporter& reporter) {
  TBootSector boot;
  if (auto error = ReadBootSector(boot, reporter)) return error;
  const bool ntfs = Map.FileSystem == TFileSystem::Ntfs;
  const bool fat32 = Map.FileSystem == TFileSystem::Fat32;
  // Format mode needs nothing of the file system: a boot sector that is
  // not one of a known file system (a formatted or wiped volume) is probed
  // sector by sector.
  if (options.FormatMode && Map.FileSystem == TFileSystem::Unknown) {
    PlanRawVolume(prepared, "no file system's boot sector", reporter);
    return std::nullopt;
  }
  // The step is a divisor of the scan: 0 is refused.
  if (auto error = UnusableBootSector(boot, Map.FileSystem)) {
    if (options.FormatMode) {
      PlanRawVolume(prepared, error->Text(), reporter);
      return std::nullopt;
    }
    reporter.Message(msg::kZeroCluster);
    return error;
  }
  Map.SectorsPerCluster = boot.SectorsPerCluster;
  prepared.ScanStep = boot.SectorsPerCluster;
  if (ntfs) Map.Ntfs.MftCluster = boot.MftCluster;
  // Formatted away: every sector is probed.
  if (options.FormatMode) prepared.ScanStep = 1;
  prepared.StartSector = 0;
  std::int64_t dataStart = 0;
  if (fat32) {
    dataStart = Fat32DataStartSector(boot);
    // A drive counts the sectors its boot sector gives.
    if (options.Kind == TSourceKind::PartitionDevice) total = boot.TotalSectors32;
  }
  if (total > kMaxScanSectors || dataStart > kMaxScanSectors) {
    reporter.Message(msg::kTooManySectors);
    if (total > kMaxScanSectors)
      return CorruptStructure(options.Kind == TSourceKind::PartitionDevice && fat32 ? BootSectorName(Map.FileSystem)
                                                                                     : "source",
                              std::to_string(total) + " sectors, more than 2147483647");
    return CorruptStructure(BootSectorName(Map.FileSystem),
                            "data area at sector " + std::to_string(dataStart) + ", past 2147483647");
  }
  if (ntfs && options.FreeClustersOnly) {
    if (auto error = Map.Ntfs.Build(Source, Map.SectorsPerCluster, options.BitmapPath, reporter)) {
      if (options.FormatMode) {
        PlanRawVolume(prepared, error->Text(), reporter);
        return std::nullopt;
      }
      reporter.Message(msg::kBitmapFailed);
      return error;
    }
  }
  // The FAT window is set up in every mode; the data area is where the scan starts.
  if (fat32) {
    prepared.StartSector = static_cast<std::int32_t>(dataStart);
    const std::int32_t f = Map.Fat.Load(Source, boot.ReservedSectors, dataStart);
    if (f != 0 && options.FormatMode) {
      PlanRawVolume(prepared, "first FAT", reporter);
      return std::nullopt;
    }
    if (f != 0) {
      reporter.Line(msg::ReadError(msg::kFatReadError, f, Map.Fat.WindowSector));
      return UnreadableStructure("first FAT", "sector " + std::to_string(Map.Fat.WindowSector) + " unreadable");
    }
  }
  return std::nullopt;
}

}  // namespace kestrav

#include "volume/Volume.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "platform/ByteReader.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "volume/BootSector.h"
#include "volume/Drives.h"

namespace kestrav {

namespace {

constexpr std::int64_t kSectorBytes = 512;

// Appends `count` zero sectors to the stream; false when a write fails.
bool AppendZeroSectors(TFileStream& out, std::int64_t count) {
  static const std::array<std::uint8_t, 64 * 512> zeros{};
  while (count > 0) {
    const std::int64_t n = std::min<std::int64_t>(count, 64);
    const auto bytes = std::span<const std::uint8_t>(zeros).first(static_cast<std::size_t>(n) * 512);
    if (out.Write(bytes) != static_cast<std::int64_t>(bytes.size())) return false;
    count -= n;
  }
  return true;
}

// The 6 MiB read-ahead window, zero-filled. Where the platform backs its
// aligned 2 MiB stretches with huge pages, filling it takes a few page
// faults instead of 1536, and the probes of its sectors rarely miss the TLB.
void AllocateScanWindow(std::vector<std::uint8_t>& window) {
  const std::size_t bytes = static_cast<std::size_t>(kScanWindowSectors) * kSectorBytes;
  window.clear();
  window.shrink_to_fit();
  window.reserve(bytes);
#ifdef __linux__
  const auto base = reinterpret_cast<std::uintptr_t>(window.data());
  const std::uintptr_t huge = std::uintptr_t{2} << 20;
  const std::uintptr_t from = (base + huge - 1) & ~(huge - 1);
  const std::uintptr_t to = (base + bytes) & ~(huge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
  window.resize(bytes, 0);
}

}  // namespace

TFileSystem FileSystemOfName(const std::string& name) {
  if (name == "NTFS") return TFileSystem::Ntfs;
  if (name == "FAT32") return TFileSystem::Fat32;
  return TFileSystem::Unknown;
}

// ---- Choosing a source ----

void TVolume::ChooseDrive(const std::string& name) {
  IsDrive = true;
  SetFileSystem(Trim(VolumeFileSystemName(Trim(name))));
}

bool TVolume::OpenImage(const std::string& path, TReporter& reporter) {
  IsDrive = false;
  if (OpenSource(path)) return true;
  reporter.Message(msg::kOpenFailed);
  return false;
}

bool TVolume::ReadBootSector(TBootSector& boot, TReporter& reporter) {
  std::array<std::uint8_t, kBootSectorSize> sector{};
  const std::int32_t r = ReadSectors(sector, 0, 1);
  if (r != 0) {
    reporter.Line(msg::ReadError(msg::kSectorReadError, r, 0));
    return false;
  }
  ParseBootSector(sector, boot);
  return true;
}

bool TVolume::ReadPartitionFileSystem(TReporter& reporter) {
  TBootSector boot;
  if (!ReadBootSector(boot, reporter)) return false;
  const std::string fs = PartitionFileSystem(boot);
  if (fs.empty()) {
    reporter.Message(msg::kUnknownPartition);
    return false;
  }
  SetFileSystem(fs);
  return true;
}

bool TVolume::OpenSource(const std::string& path) {
  TotalSectors = 0;
  ScanWindowStart = ScanWindowEnd = 0;
  ScanWindow.clear();
  return VolumeHandle.OpenRead(path);
}

// ---- Reading sectors ----

std::int32_t TVolume::ReadSectors(std::span<std::uint8_t> buffer, std::int64_t first, std::int64_t count) {
  if (!VolumeHandle.IsOpen() || first < 0 || first > std::numeric_limits<std::int64_t>::max() / 512) return 2;
  if (TotalSectors > 0 && count > TotalSectors - first) count = TotalSectors - first;
  if (count < 0 || count > std::numeric_limits<std::int64_t>::max() / 512) return 3;
  const std::int64_t want = count * 512;
  const std::size_t room = std::min<std::size_t>(buffer.size(), static_cast<std::uint64_t>(want));
  const std::int64_t got = room == 0 ? 0 : VolumeHandle.ReadAt(first * 512, buffer.first(room));
  return got == want ? 0 : 3;
}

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
  const std::string name = Trim(options.SourceName);
  std::int64_t total = 0;
  // Reads while preparing are not cut at an earlier source's size.
  TotalSectors = 0;
  ScanWindowStart = ScanWindowEnd = 0;

  auto finish = [&]() {
    if (total > kMaxScanSectors) {
      reporter.Message(msg::kTooManySectors);
      return prepared;
    }
    prepared.Total = static_cast<std::int32_t>(total);
    prepared.Ok = true;
    reporter.SectorCount(prepared.Total);
    return prepared;
  };

  if (!IsDrive) {
    // An image file, opened when it was chosen.
    if (!VolumeHandle.IsOpen()) {
      reporter.Message(msg::kOpenFailed);
      return prepared;
    }
    total = RoundBytesToSectors(VolumeHandle.Size());
    if (WholeDiskImage) {
      prepared.ScanStep = 8;
      SectorsPerCluster = 8;
      prepared.StartSector = 0;
      return finish();
    }
  } else {
    int disk = 0;
    if (ParseDiskName(name, disk)) {
      // A whole disk, with its real size.
      const std::string path = WholeDiskPath(disk);
      if (path.empty() || !OpenSource(path)) {
        reporter.Message(msg::kOpenFailed);
        return prepared;
      }
      total = RoundBytesToSectors(VolumeHandle.Size());
      prepared.ScanStep = 1;
      SectorsPerCluster = 8;
      prepared.StartSector = 0;
      // A whole disk has no cluster map: every sector is examined, as for a
      // whole-disk image.
      prepared.FreeClustersOnly = false;
      return finish();
    }
    // A logical drive: its device, measured once open.
    if (!OpenSource(name)) {
      reporter.Message(msg::kOpenFailed);
      return prepared;
    }
    total = RoundBytesToSectors(VolumeHandle.Size());
  }
  if (!PrepareFromBootSector(options, prepared, total, reporter)) return prepared;
  return finish();
}

// The boot-sector steps of a partition image or a logical drive.
bool TVolume::PrepareFromBootSector(const TScanSourceOptions& options, TPreparedSource& prepared,
                                    std::int64_t& total, TReporter& reporter) {
  TBootSector boot;
  if (!ReadBootSector(boot, reporter)) return false;
  const bool ntfs = FileSystem == TFileSystem::Ntfs;
  const bool fat32 = FileSystem == TFileSystem::Fat32;
  // The step is a divisor of the scan: 0 is refused.
  if (boot.SectorsPerCluster == 0) {
    reporter.Message(msg::kZeroCluster);
    return false;
  }
  SectorsPerCluster = boot.SectorsPerCluster;
  prepared.ScanStep = boot.SectorsPerCluster;
  if (ntfs) MftCluster = boot.MftCluster;
  // Formatted away: every sector is probed.
  if (options.FormatMode) prepared.ScanStep = 1;
  prepared.StartSector = 0;
  std::int64_t dataStart = 0;
  if (fat32) {
    dataStart = Fat32DataStartSector(boot);
    if (IsDrive) total = boot.TotalSectors32;
  }
  if (total > kMaxScanSectors || dataStart > kMaxScanSectors) {
    reporter.Message(msg::kTooManySectors);
    return false;
  }
  if (ntfs && options.FreeClustersOnly) {
    if (BuildBitmapFile(options.BitmapPath, reporter) != 0) {
      reporter.Message(msg::kBitmapFailed);
      return false;
    }
  }
  // The FAT window is set up in every mode; the data area is where the scan starts.
  if (fat32) {
    prepared.StartSector = static_cast<std::int32_t>(dataStart);
    FatStartSector = boot.ReservedSectors;
    DataStartSector = dataStart;
    FatWindowSector = boot.ReservedSectors;
    FatWindowStart = 0;
    FatWindowEnd = kFatWindowBytes;
    const std::int32_t f = ReadSectors(FatWindow, FatWindowSector, kFatWindowSectors);
    if (f != 0) {
      reporter.Line(msg::ReadError(msg::kFatReadError, f, FatWindowSector));
      return false;
    }
  }
  return true;
}

// ---- The free-cluster map ----

std::int32_t TVolume::BuildBitmapFile(const std::string& path, TReporter& reporter) {
  BitmapStream.Close();
  BitmapBytes.clear();

  // Record 6 of the MFT: six 1024-byte records take 12 sectors. A negative
  // cluster number, or one whose sector does not fit 64 bits, reads at -1,
  // which fails positioning.
  std::int64_t s = -1;
  if (MftCluster < 0 || __builtin_mul_overflow(MftCluster, static_cast<std::int64_t>(SectorsPerCluster), &s) ||
      __builtin_add_overflow(s, kBitmapRecordNumber * kMftRecordSize / 512, &s))
    s = -1;
  std::array<std::uint8_t, kMftRecordSize> record{};
  const std::int32_t r = ReadSectors(record, s, kMftRecordSize / 512);
  if (r != 0) {
    reporter.Line(msg::ReadError(msg::kBitmapReadError, r, s));
    return 1;
  }

  // The record's data attribute and its run list; a damaged record is a
  // failure that the caller reports.
  ApplyRecordFixups(record);
  std::vector<TDataRun> runs;
  if (!BitmapRunsFromRecord(record, runs)) return 1;
  std::int64_t sectors = 0;
  for (const TDataRun& run : runs) {
    if (run.Count > kMaxBitmapSectors) return 1;
    sectors += run.Count * SectorsPerCluster;
    if (sectors > kMaxBitmapSectors) return 1;
  }

  // The file, never over the source itself.
  const bool isSource = VolumeHandle.IsOpen() && SameFile(path, VolumeHandle.Path());
  if (isSource || !BitmapStream.Create(path)) {
    reporter.Message(msg::kBitmapCreateFailed);
    return 1;
  }

  // The runs' clusters, in run order.
  for (const TDataRun& run : runs) {
    const bool ok = run.Sparse ? AppendZeroSectors(BitmapStream, run.Count * SectorsPerCluster)
                               : AppendRunToBitmap(run.Cluster, run.Count, reporter) == 0;
    if (!ok) {
      BitmapStream.Close();
      reporter.Message(msg::kBitmapWriteFailed);
      return 1;
    }
  }

  // Reopened read-only; the answers are served from memory.
  BitmapStream.Close();
  if (!BitmapStream.OpenRead(path)) {
    reporter.Message(msg::kBitmapOpenFailed);
    return 1;
  }
  const std::int64_t size = BitmapStream.Size();
  BitmapBytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  if (size < 0 || BitmapStream.ReadAt(0, BitmapBytes) != size) {
    BitmapBytes.clear();
    BitmapStream.Close();
    reporter.Message(msg::kBitmapOpenFailed);
    return 1;
  }
  return 0;
}

std::int32_t TVolume::AppendRunToBitmap(std::int64_t cluster, std::int64_t count, TReporter& reporter) {
  std::int64_t first = 0, n = 0;
  if (__builtin_mul_overflow(cluster, static_cast<std::int64_t>(SectorsPerCluster), &first) ||
      __builtin_mul_overflow(count, static_cast<std::int64_t>(SectorsPerCluster), &n))
    return 1;
  // Copied in blocks; a block that fails is copied again sector by sector, so
  // that every sector before the failing one is in the file, as a copy made
  // sector by sector leaves it.
  constexpr std::int64_t kBlock = 128;
  std::vector<std::uint8_t> buffer(kBlock * 512);
  for (std::int64_t i = 0; i < n;) {
    const std::int64_t k = std::min(kBlock, n - i);
    const auto block = std::span<std::uint8_t>(buffer).first(static_cast<std::size_t>(k) * 512);
    if (ReadSectors(block, first + i, k) == 0) {
      if (BitmapStream.Write(block) != static_cast<std::int64_t>(block.size())) return 1;
      i += k;
      continue;
    }
    for (std::int64_t j = 0; j < k; ++j, ++i) {
      const auto one = std::span<std::uint8_t>(buffer).first(512);
      const std::int32_t r = ReadSectors(one, first + i, 1);
      if (r != 0) {
        reporter.Line(msg::ReadError(msg::kBitmapSectorError, r, first));
        return 1;
      }
      if (BitmapStream.Write(one) != 512) return 1;
    }
  }
  return 0;
}

bool TVolume::IsSectorInUse(std::int64_t sector, TReporter& reporter) {
  if (SectorsPerCluster <= 0) return false;
  if (FileSystem == TFileSystem::Fat32) {
    // Entry c of the FAT (cluster c) is the 32-bit value at FAT byte 4c.
    const std::int64_t c = (sector - DataStartSector) / SectorsPerCluster + 2;
    const std::int64_t e = 4 * c;
    if (e < 0) return false;
    if (e < FatWindowStart || e >= FatWindowEnd) {
      // The scan asks in ascending order and so moves one step at a time;
      // any other caller gets the window (on the same 20-sector grid) that
      // holds the entry.
      if (e >= FatWindowEnd && e < FatWindowEnd + kFatWindowBytes)
        FatWindowSector += kFatWindowSectors;
      else
        FatWindowSector = FatStartSector + kFatWindowSectors * (e / kFatWindowBytes);
      FatWindowStart = (FatWindowSector - FatStartSector) * 512;
      FatWindowEnd = FatWindowStart + kFatWindowBytes;
      const std::int32_t r = ReadSectors(FatWindow, FatWindowSector, kFatWindowSectors);
      if (r != 0) {
        reporter.Line(msg::ReadError(msg::kFatReadError, r, FatWindowSector));
        // Every cluster of a window that cannot be read counts as free.
        FatWindow.fill(0);
        return false;
      }
    }
    const std::int64_t at = e - FatWindowStart;
    if (!InRange(FatWindow.size(), at, 4)) return false;
    return FatWindow[at] != 0 || FatWindow[at + 1] != 0 || FatWindow[at + 2] != 0 || FatWindow[at + 3] != 0;
  }
  if (FileSystem == TFileSystem::Ntfs) {
    if (sector < 0) return false;
    const std::int64_t c = sector / SectorsPerCluster;
    const std::int64_t b = c / 8;
    const int k = static_cast<int>(c % 8);
    // Two bytes must be readable at b, as a 2-byte read of the file needs.
    if (!InRange(BitmapBytes.size(), b, 2)) return false;
    return (BitmapBytes[b] >> k) & 1;
  }
  return false;
}

}  // namespace kestrav

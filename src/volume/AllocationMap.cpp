#include "volume/AllocationMap.h"

#include <algorithm>
#include <array>

#include "platform/ByteReader.h"
#include "platform/Messages.h"

namespace kestrav {

namespace {

constexpr char kBitmapRecord[] = "MFT record 6 ($Bitmap)";
constexpr char kBitmapData[] = "allocation bitmap ($Bitmap)";
constexpr char kBitmapFile[] = "bitmap file";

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

}  // namespace

// ---- FAT32 ----

std::int32_t TFatWindow::Load(const TSource& source, std::int64_t fatStart, std::int64_t dataStart) {
  FatStartSector = fatStart;
  DataStartSector = dataStart;
  WindowSector = fatStart;
  WindowStart = 0;
  WindowEnd = kFatWindowBytes;
  return source.ReadSectors(Bytes, WindowSector, kFatWindowSectors);
}

bool TFatWindow::IsEntryInUse(const TSource& source, std::int64_t e, TReporter& reporter) {
  if (e < 0) return false;
  if (e < WindowStart || e >= WindowEnd) {
    // The scan asks in ascending order and so moves one step at a time;
    // any other caller gets the window (on the same 20-sector grid) that
    // holds the entry.
    if (e >= WindowEnd && e < WindowEnd + kFatWindowBytes)
      WindowSector += kFatWindowSectors;
    else
      WindowSector = FatStartSector + kFatWindowSectors * (e / kFatWindowBytes);
    WindowStart = (WindowSector - FatStartSector) * 512;
    WindowEnd = WindowStart + kFatWindowBytes;
    const std::int32_t r = source.ReadSectors(Bytes, WindowSector, kFatWindowSectors);
    if (r != 0) {
      reporter.Line(msg::ReadError(msg::kFatReadError, r, WindowSector));
      // Every cluster of a window that cannot be read counts as free.
      Bytes.fill(0);
      return false;
    }
  }
  const std::int64_t at = e - WindowStart;
  if (!InRange(Bytes.size(), at, 4)) return false;
  return Bytes[at] != 0 || Bytes[at + 1] != 0 || Bytes[at + 2] != 0 || Bytes[at + 3] != 0;
}

// ---- NTFS ----

std::optional<TVolumeError> TNtfsBitmap::Build(const TSource& source, std::int16_t sectorsPerCluster,
                                               const std::string& path, TReporter& reporter) {
  Stream.Close();
  Bytes.clear();

  // Record 6 of the MFT: six 1024-byte records take 12 sectors. A negative
  // cluster number, or one whose sector does not fit 64 bits, reads at -1,
  // which fails positioning.
  std::int64_t s = -1;
  if (MftCluster < 0 || __builtin_mul_overflow(MftCluster, static_cast<std::int64_t>(sectorsPerCluster), &s) ||
      __builtin_add_overflow(s, kBitmapRecordNumber * kMftRecordSize / 512, &s))
    s = -1;
  std::array<std::uint8_t, kMftRecordSize> record{};
  const std::int32_t r = source.ReadSectors(record, s, kMftRecordSize / 512);
  if (r != 0) {
    reporter.Line(msg::ReadError(msg::kBitmapReadError, r, s));
    return UnreadableStructure(kBitmapRecord, "sector " + std::to_string(s) + " unreadable");
  }

  // The record's data attribute and its run list; a damaged record is a
  // failure that the caller reports.
  ApplyRecordFixups(record);
  std::vector<TDataRun> runs;
  std::string fact;
  if (!BitmapRunsFromRecord(record, runs, &fact)) return CorruptStructure(kBitmapRecord, fact);
  std::int64_t sectors = 0;
  for (const TDataRun& run : runs) {
    if (run.Count > kMaxBitmapSectors)
      return CorruptStructure(kBitmapRecord, "a run of " + std::to_string(run.Count) + " clusters");
    sectors += run.Count * sectorsPerCluster;
    if (sectors > kMaxBitmapSectors)
      return CorruptStructure(kBitmapRecord, "runs of more than " + std::to_string(kMaxBitmapSectors) + " sectors");
  }

  // The file, never over the source itself.
  const bool isSource = source.IsOpen() && SameFile(path, source.Path());
  if (isSource || !Stream.Create(path)) {
    reporter.Message(msg::kBitmapCreateFailed);
    return UnreadableStructure(kBitmapFile, isSource ? "the source itself" : "not creatable");
  }

  // The runs' clusters, in run order.
  for (const TDataRun& run : runs) {
    std::int64_t first = 0, n = 0;
    const bool fits = !__builtin_mul_overflow(run.Cluster, static_cast<std::int64_t>(sectorsPerCluster), &first) &&
                      !__builtin_mul_overflow(run.Count, static_cast<std::int64_t>(sectorsPerCluster), &n);
    const bool ok = run.Sparse ? AppendZeroSectors(Stream, run.Count * sectorsPerCluster)
                               : fits && AppendRun(source, first, n, reporter) == 0;
    if (!ok) {
      Stream.Close();
      reporter.Message(msg::kBitmapWriteFailed);
      return UnreadableStructure(kBitmapData, "the run at cluster " + std::to_string(run.Cluster) + " not copied");
    }
  }

  // Reopened read-only; the answers are served from memory.
  Stream.Close();
  if (!Stream.OpenRead(path)) {
    reporter.Message(msg::kBitmapOpenFailed);
    return UnreadableStructure(kBitmapFile, "not reopened");
  }
  const std::int64_t size = Stream.Size();
  Bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  if (size < 0 || Stream.ReadAt(0, Bytes) != size) {
    Bytes.clear();
    Stream.Close();
    reporter.Message(msg::kBitmapOpenFailed);
    return UnreadableStructure(kBitmapFile, "not read back");
  }
  return std::nullopt;
}

std::int32_t TNtfsBitmap::AppendRun(const TSource& source, std::int64_t first, std::int64_t n, TReporter& reporter) {
  // Copied in blocks; a block that fails is copied again sector by sector, so
  // that every sector before the failing one is in the file, as a copy made
  // sector by sector leaves it.
  constexpr std::int64_t kBlock = 128;
  std::vector<std::uint8_t> buffer(kBlock * 512);
  for (std::int64_t i = 0; i < n;) {
    const std::int64_t k = std::min(kBlock, n - i);
    const auto block = std::span<std::uint8_t>(buffer).first(static_cast<std::size_t>(k) * 512);
    if (source.ReadSectors(block, first + i, k) == 0) {
      if (Stream.Write(block) != static_cast<std::int64_t>(block.size())) return 1;
      i += k;
      continue;
    }
    for (std::int64_t j = 0; j < k; ++j, ++i) {
      const auto one = std::span<std::uint8_t>(buffer).first(512);
      const std::int32_t r = source.ReadSectors(one, first + i, 1);
      if (r != 0) {
        reporter.Line(msg::ReadError(msg::kBitmapSectorError, r, first));
        return 1;
      }
      if (Stream.Write(one) != 512) return 1;
    }
  }
  return 0;
}

bool TNtfsBitmap::IsClusterInUse(std::int64_t c) const {
  if (c < 0) return false;
  const std::int64_t b = c / 8;
  const int k = static_cast<int>(c % 8);
  // Two bytes must be readable at b, as a 2-byte read of the file needs.
  if (!InRange(Bytes.size(), b, 2)) return false;
  return (Bytes[b] >> k) & 1;
}

// ---- Either ----

bool TAllocationMap::IsSectorInUse(const TSource& source, std::int64_t sector, TReporter& reporter) {
  if (SectorsPerCluster <= 0) return false;
  if (FileSystem == TFileSystem::Fat32) {
    // Entry c of the FAT (cluster c) is the 32-bit value at FAT byte 4c.
    const std::int64_t c = (sector - Fat.DataStartSector) / SectorsPerCluster + 2;
    return Fat.IsEntryInUse(source, 4 * c, reporter);
  }
  if (FileSystem == TFileSystem::Ntfs) {
    if (sector < 0) return false;
    return Ntfs.IsClusterInUse(sector / SectorsPerCluster);
  }
  return false;
}

}  // namespace kestrav

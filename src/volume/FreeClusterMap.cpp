// The free-cluster map: which sectors of the source lie in clusters that
// the file system marks in use. NTFS answers come from a copy of the
// volume's allocation bitmap ("bitmap" in the store folder), held in memory
// once written; FAT32 answers from a 20-sector window of the first FAT that
// moves forward with the scan.
#include "volume/FreeClusterMap.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "app/Form.h"
#include "platform/ByteReader.h"

namespace kestrav {

namespace {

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

std::int32_t Tfrmfindmdffile::BuildBitmapFile(const std::string& path) {
  Unitfunc& st = State;
  st.BitmapStream.Close();
  st.BitmapBytes.clear();

  // 1. Record 6 of the MFT: six 1024-byte records take 12 sectors.
  // A negative cluster number, or one whose sector does not fit 64 bits,
  // reads at -1, which fails positioning.
  std::int64_t s = -1;
  if (MftCluster < 0 ||
      __builtin_mul_overflow(MftCluster, static_cast<std::int64_t>(st.SectorsPerCluster), &s) ||
      __builtin_add_overflow(s, kBitmapRecordNumber * kMftRecordSize / 512, &s))
    s = -1;
  std::array<std::uint8_t, kMftRecordSize> record{};
  const std::int32_t r = ReadSectors(record, s, kMftRecordSize / 512);
  if (r != 0) {
    Memo1.Add("读bitmap错误" + std::to_string(r) + "sec" + std::to_string(s));
    return 1;
  }

  // 2-4. The record's data attribute and its run list; a damaged record is
  // a failure that the caller reports.
  ApplyRecordFixups(record);
  std::vector<TDataRun> runs;
  if (!BitmapRunsFromRecord(record, runs)) return 1;
  std::int64_t sectors = 0;
  for (const TDataRun& run : runs) {
    if (run.Count > kMaxBitmapSectors) return 1;
    sectors += run.Count * st.SectorsPerCluster;
    if (sectors > kMaxBitmapSectors) return 1;
  }

  // 5. Create the file; never over the source itself.
  const bool isSource = st.VolumeHandle.IsOpen() && SameFile(path, st.VolumeHandle.Path());
  if (isSource || !st.BitmapStream.Create(path)) {
    Host.ShowMessage("error,无法创建bitmap文件");
    return 1;
  }

  // 6. The runs' clusters, in run order.
  for (const TDataRun& run : runs) {
    const bool ok = run.Sparse
                        ? AppendZeroSectors(st.BitmapStream, run.Count * st.SectorsPerCluster)
                        : AppendRunToBitmap(run.Cluster, run.Count) == 0;
    if (!ok) {
      st.BitmapStream.Close();
      Host.ShowMessage("error,向bitmap文件写内容失败");
      return 1;
    }
  }

  // 7. Reopen read-only; the answers are served from memory.
  st.BitmapStream.Close();
  if (!st.BitmapStream.OpenRead(path)) {
    Host.ShowMessage("error,无法打开bitmap文件");
    return 1;
  }
  const std::int64_t size = st.BitmapStream.Size();
  st.BitmapBytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  if (size < 0 || st.BitmapStream.ReadAt(0, st.BitmapBytes) != size) {
    st.BitmapBytes.clear();
    st.BitmapStream.Close();
    Host.ShowMessage("error,无法打开bitmap文件");
    return 1;
  }
  return 0;
}

std::int32_t Tfrmfindmdffile::AppendRunToBitmap(std::int64_t cluster, std::int64_t count) {
  Unitfunc& st = State;
  std::int64_t first = 0, n = 0;
  if (__builtin_mul_overflow(cluster, static_cast<std::int64_t>(st.SectorsPerCluster), &first) ||
      __builtin_mul_overflow(count, static_cast<std::int64_t>(st.SectorsPerCluster), &n))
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
      if (st.BitmapStream.Write(block) != static_cast<std::int64_t>(block.size())) return 1;
      i += k;
      continue;
    }
    for (std::int64_t j = 0; j < k; ++j, ++i) {
      const auto one = std::span<std::uint8_t>(buffer).first(512);
      const std::int32_t r = ReadSectors(one, first + i, 1);
      if (r != 0) {
        Memo1.Add("512bitmaperror" + std::to_string(r) + "sec" + std::to_string(first));
        return 1;
      }
      if (st.BitmapStream.Write(one) != 512) return 1;
    }
  }
  return 0;
}

bool Tfrmfindmdffile::IsSectorInUse(std::int64_t sector) {
  const Unitfunc& st = State;
  const std::string& fs = Label5.Caption();
  if (st.SectorsPerCluster <= 0) return false;
  if (fs == "FAT32") {
    // Entry c of the FAT (cluster c) is the 32-bit value at FAT byte 4c.
    const std::int64_t c = (sector - DataStartSector) / st.SectorsPerCluster + 2;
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
        Memo1.Add("读fat表错误" + std::to_string(r) + "sec" + std::to_string(FatWindowSector));
        // Every cluster of a window that cannot be read counts as free.
        FatWindow.fill(0);
        return false;
      }
    }
    const std::int64_t at = e - FatWindowStart;
    if (!InRange(FatWindow.size(), at, 4)) return false;
    return FatWindow[at] != 0 || FatWindow[at + 1] != 0 || FatWindow[at + 2] != 0 ||
           FatWindow[at + 3] != 0;
  }
  if (fs == "NTFS") {
    if (sector < 0) return false;
    const std::int64_t c = sector / st.SectorsPerCluster;
    const std::int64_t b = c / 8;
    const int k = static_cast<int>(c % 8);
    // Two bytes must be readable at b, as a 2-byte read of the file needs.
    if (!InRange(st.BitmapBytes.size(), b, 2)) return false;
    return (st.BitmapBytes[b] >> k) & 1;
  }
  return false;
}

}  // namespace kestrav

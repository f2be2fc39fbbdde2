// The file system's allocation map as the scan asks it: whether a sector
// lies in a cluster the file system marks in use. NTFS answers from a copy
// of its allocation bitmap ($Bitmap, the data of MFT record 6) held in
// memory; FAT32 from a 20-sector window of the first FAT that moves forward
// with the scan. Every read goes to the source, read-only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileStream.h"
#include "platform/Reporter.h"
#include "volume/BootSector.h"
#include "volume/FreeClusterMap.h"
#include "volume/Source.h"
#include "volume/VolumeError.h"

namespace kestrav {

// FAT32: the window of the first FAT. Bytes holds FAT bytes
// [WindowStart, WindowEnd) read from sector WindowSector on.
struct TFatWindow {
  std::int64_t FatStartSector = 0;   // first sector of the first FAT
  std::int64_t WindowSector = 0;     // first sector held in Bytes
  std::int64_t WindowStart = 0;      // FAT byte offset of Bytes' first byte
  std::int64_t WindowEnd = 0;        // WindowStart + 10240
  std::int64_t DataStartSector = 0;  // first sector of cluster 2
  std::array<std::uint8_t, kFatWindowBytes> Bytes{};

  // Places the window on the FAT's first 20 sectors and reads them: the
  // ReadSectors result.
  std::int32_t Load(const TSource& source, std::int64_t fatStart, std::int64_t dataStart);
  // True when FAT entry `entryByte` / 4 is not 0, moving the window to it
  // first (one step forward when it lies just ahead, else straight to the
  // window on the same 20-sector grid that holds it). A window that cannot
  // be read is logged, and every cluster of it counts as free.
  bool IsEntryInUse(const TSource& source, std::int64_t entryByte, TReporter& reporter);
};

// NTFS: the allocation bitmap, copied into a file of the store folder and
// held in memory.
struct TNtfsBitmap {
  std::int64_t MftCluster = 0;
  TFileStream Stream;               // the copy in the store folder
  std::vector<std::uint8_t> Bytes;  // its contents

  // Copies the bitmap into a new file at `path` (never the source itself)
  // and holds it in memory. nullopt on success; else what went wrong, the
  // read errors logged and the file errors' messages shown.
  std::optional<TVolumeError> Build(const TSource& source, std::int16_t sectorsPerCluster, const std::string& path,
                                    TReporter& reporter);
  // True when bit c % 8 of byte c / 8 is set (two bytes readable there, as a
  // 2-byte read of the file needs).
  bool IsClusterInUse(std::int64_t cluster) const;

 private:
  std::int32_t AppendRun(const TSource& source, std::int64_t first, std::int64_t sectors, TReporter& reporter);
};

class TAllocationMap {
 public:
  TFileSystem FileSystem = TFileSystem::Unknown;
  std::int16_t SectorsPerCluster = 0;
  TFatWindow Fat;
  TNtfsBitmap Ntfs;

  // True when the sector lies in a cluster that the file system marks in
  // use; false for other file systems and while the cluster size is 0.
  bool IsSectorInUse(const TSource& source, std::int64_t sector, TReporter& reporter);
};

}  // namespace kestrav

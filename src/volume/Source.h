// The source of a scan as the program reads it: what it is (an image file
// of a partition or of a whole disk, a partition's device, a whole disk),
// its size, its sector size, its identity and read-only reads of its
// sectors. Nothing is ever written to a source.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/FileStream.h"

namespace kestrav {

enum class TSourceKind {
  PartitionImage,   // an image file of one partition (the command line reads a device named on it so too)
  WholeDiskImage,   // an image file of a whole disk: no file system is read
  PartitionDevice,  // a logical drive: the block device of a partition or file system
  WholeDisk,        // a whole disk's block device
};

// True for the two kinds of image file.
bool IsImageFile(TSourceKind kind);

constexpr std::int64_t kSourceSectorSize = 512;

class TSource {
 public:
  // Opens `path` read-only as a source of `kind`, closing the earlier one;
  // the sector limit is cleared. False when it cannot be opened (the source
  // is closed then).
  bool Open(const std::string& path, TSourceKind kind);
  void Close() { file_.Close(); }
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& Path() const { return file_.Path(); }

  TSourceKind Kind() const { return kind_; }
  // What an image file holds, once the user has said.
  void SetKind(TSourceKind kind) { kind_ = kind; }

  // Bytes of the source; -1 when closed or unknown.
  std::int64_t SizeBytes() const { return file_.Size(); }
  // Its sectors, the byte count rounded to the nearest whole sector (0 when unknown).
  std::int64_t SizeSectors() const;
  std::int64_t SectorSize() const { return kSourceSectorSize; }
  // Device and inode of the open source, for the output guard.
  bool Identity(std::uint64_t& dev, std::uint64_t& ino) const { return file_.Identity(dev, ino); }

  // Sectors the reads are cut at when positive (the scan's total); 0: no cut.
  std::int64_t Limit = 0;  // >= 0

  // Reads `count` sectors from `first` into buffer (cut at Limit when it is
  // positive). 0 success, 2 positioning failed (closed, or a position that
  // does not fit), 3 short read.
  std::int32_t ReadSectors(std::span<std::uint8_t> buffer, std::int64_t first, std::int64_t count) const;

 private:
  TFileStream file_;
  TSourceKind kind_ = TSourceKind::PartitionImage;
};

}  // namespace kestrav

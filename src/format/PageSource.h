// Where the pages of a database are read from: page records numbered from
// 0, each a page of 8192 bytes (followed, in a store's page files, by the
// 4-byte number of the sector it began at). Format code reads pages only
// through this interface, so that the catalog reader, the record decoder
// and their tests and fuzz targets run from memory as well as from files.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "format/Page.h"

namespace kestrav {

class TPageSource {
 public:
  virtual ~TPageSource() = default;
  // Reads the first kPageSize bytes of record n into `page` (at least
  // kPageSize bytes). False, `page` undefined, when record n cannot be read
  // whole (its trailing sector number included) or does not exist.
  virtual bool ReadPage(std::int64_t n, std::span<std::uint8_t> page) = 0;
  // Reads the first kPageHeaderSize bytes of record n into `header` (at
  // least kPageHeaderSize bytes), with the same verdict as ReadPage: false
  // when the record cannot be read whole. Sources that can read less than a
  // page override it; this one reads the whole page.
  virtual bool ReadHeader(std::int64_t n, std::span<std::uint8_t> header);
};

// Page records held in memory, `recordSize` bytes each (kPageSize for a
// plain data file, kPageRecordSize for a store's page file).
class TMemoryPageSource : public TPageSource {
 public:
  explicit TMemoryPageSource(std::vector<std::uint8_t> bytes, std::int32_t recordSize = kPageSize)
      : bytes_(std::move(bytes)), recordSize_(recordSize) {}
  bool ReadPage(std::int64_t n, std::span<std::uint8_t> page) override;
  bool ReadHeader(std::int64_t n, std::span<std::uint8_t> header) override;
  std::int64_t Size() const { return static_cast<std::int64_t>(bytes_.size()); }
  std::int32_t RecordSize() const { return recordSize_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int32_t recordSize_;  // > 0
};

}  // namespace kestrav

// The page streams of the current database file: the data file stream
// (a store's head page file, records of kPageRecordSize bytes, or a plain
// data file, records of kPageSize bytes) and further page streams behind
// it, all read-only. Page-index numbers run over the streams in turn:
// StreamFirstPage[k] is the first number of further stream k.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "format/PageSource.h"
#include "platform/FileStream.h"

namespace kestrav {

// One file of page records as a page source (records numbered from 0).
class TFilePageSource : public TPageSource {
 public:
  TFilePageSource(const TFileStream& file, std::int32_t recordSize) : file_(file), recordSize_(recordSize) {}
  bool ReadPage(std::int64_t n, std::span<std::uint8_t> page) override;
  // Reads the header bytes alone, once the file's size shows the record whole.
  bool ReadHeader(std::int64_t n, std::span<std::uint8_t> header) override;

 private:
  const TFileStream& file_;
  std::int32_t recordSize_;
  std::int64_t size_ = -2;  // the file's size once asked (-1 unknown), -2 before
};

class TPageStreams : public TPageSource {
 public:
  // The data file stream, opened read-only; empty when closed.
  TFileStream DataFileStream;
  // Stride of every stream: kPageRecordSize or kPageSize.
  std::int16_t PageRecordSize = kPageSize;
  // Further page streams behind the data file stream, and the first
  // page-index number of each (ascending).
  std::vector<std::unique_ptr<TFileStream>> PageSourceStreams;
  std::vector<std::int32_t> StreamFirstPage;
  // Pages read instead of their records, by page-index number (8192 bytes
  // each): pages mended where their file was cut. Dropped with the
  // streams.
  std::map<std::int64_t, std::vector<std::uint8_t>> MendedPages;

  // Closes the data file stream and opens `path` read-only; false when it
  // cannot be opened (the stream then stays closed).
  bool OpenDataFile(const std::string& path);
  // Drops the further streams (and the mended pages).
  void DropFurtherStreams();
  // Page records in the data file stream, rounded as the page index counts them.
  std::int64_t DataFileRecords() const;
  // The stream of StreamNo (0 the data file, k the (k - 1)th further one); null when there is none.
  const TFileStream* Stream(std::int32_t streamNo) const;

  // The page of page-index number n: its mended page, else LocatePage over
  // StreamFirstPage, then the record at its position in that stream.
  bool ReadPage(std::int64_t n, std::span<std::uint8_t> page) override;
  // Record `index` of the data file stream, PageRecordSize bytes into `record`.
  bool ReadDataFileRecord(std::int64_t index, std::span<std::uint8_t> record) const;
};

}  // namespace kestrav

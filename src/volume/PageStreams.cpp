#include "volume/PageStreams.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "format/Page.h"
#include "format/PageIndex.h"
#include "platform/ByteReader.h"

namespace kestrav {

namespace {

// Reads the first kPageSize bytes of the record at `index` of a file of
// `stride`-byte records, which must arrive whole.
bool ReadRecordPage(const TFileStream& file, std::int64_t index, std::int32_t stride, std::span<std::uint8_t> page) {
  if (!file.IsOpen() || stride < kPageSize || index < 0 || index > INT64_MAX / stride ||
      page.size() < static_cast<std::size_t>(kPageSize))
    return false;
  if (stride == kPageSize) return file.ReadAt(index * stride, page.first(kPageSize)) == kPageSize;
  std::vector<std::uint8_t> record(static_cast<std::size_t>(stride));
  if (file.ReadAt(index * stride, record) != stride) return false;
  std::copy_n(record.begin(), kPageSize, page.begin());
  return true;
}

}  // namespace

bool TFilePageSource::ReadPage(std::int64_t n, std::span<std::uint8_t> page) {
  return ReadRecordPage(file_, n, recordSize_, page);
}

bool TFilePageSource::ReadHeader(std::int64_t n, std::span<std::uint8_t> header) {
  if (!file_.IsOpen() || recordSize_ < kPageSize || n < 0 || n > INT64_MAX / recordSize_ ||
      header.size() < kPageHeaderSize)
    return false;
  if (size_ == -2) size_ = file_.Size();
  // A file of unknown size (or one that shrank since) falls back to reading
  // the record whole, whose read then decides.
  if (size_ < 0 || !InRange(static_cast<std::uint64_t>(size_), n * recordSize_, recordSize_))
    return TPageSource::ReadHeader(n, header);
  if (file_.ReadAt(n * recordSize_, header.first(kPageHeaderSize)) != static_cast<std::int64_t>(kPageHeaderSize))
    return TPageSource::ReadHeader(n, header);
  return true;
}

bool TPageStreams::OpenDataFile(const std::string& path) {
  DataFileStream.Close();
  MendedPages.clear();
  return DataFileStream.OpenRead(path);
}

void TPageStreams::DropFurtherStreams() {
  PageSourceStreams.clear();
  StreamFirstPage.clear();
  MendedPages.clear();
}

std::int64_t TPageStreams::DataFileRecords() const { return PageRecordCount(DataFileStream.Size(), PageRecordSize); }

const TFileStream* TPageStreams::Stream(std::int32_t streamNo) const {
  if (streamNo == 0) return &DataFileStream;
  if (streamNo < 1 || static_cast<std::size_t>(streamNo) > PageSourceStreams.size()) return nullptr;
  return PageSourceStreams[static_cast<std::size_t>(streamNo) - 1].get();
}

bool TPageStreams::ReadPage(std::int64_t n, std::span<std::uint8_t> page) {
  if (n < 0 || n > INT32_MAX) return false;
  if (const auto mended = MendedPages.find(n);
      mended != MendedPages.end() && mended->second.size() >= static_cast<std::size_t>(kPageSize) &&
      page.size() >= static_cast<std::size_t>(kPageSize)) {
    std::copy_n(mended->second.begin(), kPageSize, page.begin());
    return true;
  }
  std::int32_t streamNo = 0, position = 0;
  LocatePage(StreamFirstPage, static_cast<std::int32_t>(n), streamNo, position);
  const TFileStream* stream = Stream(streamNo);
  if (stream == nullptr || position < 0) return false;
  return ReadRecordPage(*stream, position, PageRecordSize, page);
}

bool TPageStreams::ReadDataFileRecord(std::int64_t index, std::span<std::uint8_t> record) const {
  if (!DataFileStream.IsOpen() || PageRecordSize <= 0 || index < 0 || index > INT64_MAX / PageRecordSize ||
      record.size() < static_cast<std::size_t>(PageRecordSize))
    return false;
  const auto bytes = record.first(static_cast<std::size_t>(PageRecordSize));
  return DataFileStream.ReadAt(index * PageRecordSize, bytes) == PageRecordSize;
}

}  // namespace kestrav

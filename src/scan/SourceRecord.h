// The source record: a side file of the store ("source") that says what
// the scan read (the output guard, scan/OutputGuard.h, keeps every output
// off it).
//
// The file is text, one "key value" line per field, with '%', CR and LF in
// values written as %25, %0D and %0A:
//   path      the source as opened (an image file or a device)
//   dev ino   its identity (device and inode of the file or device node)
//   rdev      a device source's own device number (0 for an image file)
//   size      bytes of an image file (0 for a device)
//   disk      the whole disk that holds a device source, and its number
//   diskrdev
// Stores written before the record existed have no such file; they stay
// usable, guarded by what the command itself knows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrav {

inline constexpr const char* kSourceRecordFileName = "source";

struct TSourceRecord {
  std::string Path;
  std::uint64_t Dev = 0;
  std::uint64_t Ino = 0;
  std::uint64_t Rdev = 0;
  std::int64_t Size = 0;
  std::string DiskPath;
  std::uint64_t DiskRdev = 0;
};

// The record of the source at `path` as it is now; nullopt when it cannot
// be examined.
std::optional<TSourceRecord> DescribeSource(const std::string& path);

std::string EncodeSourceRecord(const TSourceRecord& record);
// nullopt when the text holds no path or a number cannot be read.
std::optional<TSourceRecord> DecodeSourceRecord(std::string_view text);

// Writes the record into the store folder (ending with the separator);
// true on success.
bool WriteSourceRecord(const std::string& storeFolder, const TSourceRecord& record);
// The record of the store folder; nullopt when the store has none or it
// cannot be read (larger than 64 KiB, or damaged).
std::optional<TSourceRecord> ReadSourceRecord(const std::string& storeFolder);

}  // namespace kestrav

// The pure parts of the free-cluster map: the MFT file record of the NTFS
// allocation bitmap and its data runs. No UI, no I/O; every read is
// bounds-checked, and a damaged record gives false, never a crash.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrav {

constexpr std::int64_t kMftRecordSize = 1024;
constexpr std::int64_t kBitmapRecordNumber = 6;   // $Bitmap
constexpr std::uint32_t kDataAttribute = 0x80;
constexpr std::uint32_t kEndOfAttributes = 0xFFFFFFFF;
constexpr std::int64_t kFatWindowSectors = 20;
constexpr std::int64_t kFatWindowBytes = kFatWindowSectors * 512;  // 10240

// The allocation bitmap of a volume below 2^31 sectors has at most 2^31
// bits, 524288 sectors; a run list asking for more is damaged.
constexpr std::int64_t kMaxBitmapSectors = (std::int64_t{1} << 31) / 8 / 512;

// One decoded data run: Count clusters from Cluster. A sparse run (offset
// field of size 0) has no clusters on disk and reads as zeros.
struct TDataRun {
  std::int64_t Cluster = 0;
  std::int64_t Count = 0;
  bool Sparse = false;
};

// Decodes a data-run list starting at bytes[0]. Each run is a header byte h
// (L = h & 15 length bytes, O = h >> 4 offset bytes), the unsigned length,
// then the offset: absolute for the first run, a signed delta to the previous
// run's cluster for later runs. A header byte of 0 ends the list.
// False when the list is damaged: a field wider than 8 bytes, a run past the
// end of `bytes`, no terminating 0, a negative length or cluster; `fact`,
// when given, then says which and in which run ("no terminating 0 (run 2)").
bool DecodeDataRuns(std::span<const std::uint8_t> bytes, std::vector<TDataRun>& runs,
                    std::string* fact = nullptr);

// Applies the update-sequence fix-ups of a file record in place when they
// are consistent (signature "FILE", every sector end carries the update
// sequence number); otherwise leaves the record as read. True when applied.
bool ApplyRecordFixups(std::span<std::uint8_t> record);

// Offset of the data-run list of the first non-resident data attribute
// (type 0x80) of a file record, walking attributes from the first-attribute
// offset (record bytes 20..21) by their lengths; -1 when there is none
// before the end of the record or the attribute chain is damaged (`fact`,
// when given, then says what was found: "no data attribute").
std::int64_t FindDataRunList(std::span<const std::uint8_t> record, std::string* fact = nullptr);

// Both steps over one record: the runs of its data attribute; `fact` as
// either step gives it.
bool BitmapRunsFromRecord(std::span<const std::uint8_t> record, std::vector<TDataRun>& runs,
                          std::string* fact = nullptr);

}  // namespace kestrav

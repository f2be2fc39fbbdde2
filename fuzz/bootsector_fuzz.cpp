// Boot sectors, partition tables (MBR, EBR, GPT header and entries), MFT file records and data-run lists from
// untrusted bytes: the parsers must give a result or a refusal, never read
// out of bounds.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "volume/BootSector.h"
#include "volume/FreeClusterMap.h"
#include "volume/PartitionTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrav;
  const std::span<const std::uint8_t> bytes(data, size);

  TBootSector boot;
  if (ParseBootSector(bytes, boot)) {
    (void)PartitionFileSystem(boot);
    (void)Fat32DataStartSector(boot);
    for (TFileSystem fs : {TFileSystem::Unknown, TFileSystem::Ntfs, TFileSystem::Fat32}) {
      (void)CheckBootSector(boot, fs);
      (void)UnusableBootSector(boot, fs);
    }
  }
  TPartitionTable table;
  (void)ParsePartitionTable(bytes, static_cast<std::int64_t>(size), table);
  TExtendedBootRecord ebr;
  (void)ParseExtendedBootRecord(bytes, ebr);
  TGptHeader gpt;
  if (!ParseGptHeader(bytes, gpt)) {
    // The rest of the bytes as its entry array, cut to the size it declares.
    const std::uint64_t want = std::uint64_t{gpt.EntryCount} * gpt.EntrySize;
    const auto array = bytes.subspan(std::min<std::size_t>(size, 512));
    std::vector<TGptPartition> partitions;
    (void)ParseGptEntries(array.first(std::min<std::size_t>(array.size(), static_cast<std::size_t>(want))), gpt,
                          Crc32(array), static_cast<std::int64_t>(size), partitions);
  }
  (void)DetectFileSystemName(bytes);

  std::vector<TDataRun> runs;
  std::string fact;
  (void)DecodeDataRuns(bytes, runs, &fact);

  // As a file record: the reader always holds exactly 1024 bytes.
  std::vector<std::uint8_t> record(kMftRecordSize, 0);
  std::copy_n(data, std::min<std::size_t>(size, record.size()), record.begin());
  (void)FindDataRunList(record);
  (void)BitmapRunsFromRecord(record, runs);
  (void)ApplyRecordFixups(record);
  (void)BitmapRunsFromRecord(record, runs, &fact);
  return 0;
}

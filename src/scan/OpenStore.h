// An open fragment store and the two steps that open it: reopening a store
// (its fragment file, cluster size, head page files and fragment table), and
// choosing one of its head page files as the current database file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/FileStream.h"
#include "platform/Reporter.h"
#include "scan/DataFile.h"
#include "scan/ScanState.h"
#include "scan/SourceRecord.h"
#include "scan/StoreRecords.h"

namespace kestrav {

// The fragment index holds entries 0 to 2,000,000.
constexpr std::int64_t kMaxFragments = 2000001;
// Head page files listed per opening.
constexpr std::size_t kMaxHeadPageFiles = 50;

struct TStore {
  std::string StoreFolder;               // ends with the path separator
  TFileStream FragmentFileStream;        // read-only
  std::int16_t SectorsPerCluster = 0;    // from the sysinfo file
  std::int16_t FileId = 1;               // the data file's id: its fragment index is "ctlinfo"<FileId>
  std::vector<std::string> HeadPageFiles;  // paths
  TFragmentTable FragmentTable;          // the fragment index file's records, in file order
  std::vector<TFragmentIndexEntry> FragmentIndex;  // the table sorted by first page
  // What the scan read, from the store's source record (none in a store
  // written before the record existed).
  std::optional<TSourceRecord> Source;
  // Whether the scan that wrote the store completed, and how far it got
  // (none in a store written before the scan state existed).
  std::optional<TScanState> ScanState;

  std::int32_t FragmentCount() const { return static_cast<std::int32_t>(FragmentTable.size()); }
  // Row `row` of the fragment table (1 to FragmentCount). A row the table
  // does not hold has empty cells, which are no number: the platform's
  // conversion error.
  const TFragmentRow& Row(std::int32_t row) const;
  // "ctlinfo"<FileId> in the store folder.
  std::string FragmentIndexPath() const;
};

struct TOpenStoreResult {
  bool FragmentFileOpened = false;  // the earlier store is gone from here on
  bool Ok = false;                  // the sysinfo file was read and the head page files listed
};

// Opens the store whose fragment file is `fragmentFilePath` (read-only):
// the store folder, the cluster size from the sysinfo file (a file shorter
// than 2 bytes leaves it as it was) and the first head page files of the
// folder. Failures are reported as messages.
TOpenStoreResult OpenStore(TStore& store, const std::string& fragmentFilePath, TReporter& reporter);

// The file ids whose fragment index files ("ctlinfo"<N>, N from 1 to
// 32767 in decimal without leading zeros) the store folder holds, ascending.
std::vector<std::int32_t> StoreFileIds(const std::string& storeFolder);

// The names (not paths) of the entries matching `pattern` (a folder and a
// wildcard name), at most kMaxHeadPageFiles, in the order the file system
// returns them. Returns their count.
std::int32_t FindHeadPageFiles(const std::string& pattern, std::vector<std::string>& names);

// Loads the fragment table from the fragment index file at `path` (the
// table is empty until the file is read; a trailing partial record is no
// fragment), then sorts the fragment index. "文件打开失败" when the file
// cannot be opened; a refusal when it holds more than kMaxFragments records.
// True when the file was read (the table may be empty).
bool LoadFragmentGrid(TStore& store, const std::string& path, TReporter& reporter);
// FragmentIndex made from FragmentTable: by first page, the earliest of
// equal first pages first as a selection sort leaves them (the order in
// which later commands take candidates).
void BuildFragmentIndex(TStore& store, TReporter& reporter);

// The 7680-byte lead-in of fragment record `index` of the fragment index
// file at `path` into destination (zeros stay when the record cannot be
// read whole). 0, or 1 after "文件打开失败" when the file cannot be opened.
std::int32_t ReadFragmentLeadIn(const std::string& path, std::int32_t index, std::span<std::uint8_t> destination,
                                TReporter& reporter);

// The files of the store and of the current database file that the
// assembly tools read: no output may be one of them.
std::vector<std::string> StoreFiles(const TStore& store, const TDataFile& file);

// Opens `path` read-only as the data file stream. 0, or 1 after
// "文件打开失败".
std::int32_t OpenDataFile(TDataFile& file, const std::string& path, TReporter& reporter);

enum class TChooseStatus {
  Chosen,       // the head page file is the current database file
  OpenFailed,   // it could not be opened
  Page0Failed,  // its page 0 could not be read
  // Page 32 could not be read or names no ".mdf" file ("无效文件"): a
  // short head run, a secondary file or a damaged page 32. The file is the
  // current database file all the same; only its name is unknown.
  InvalidFile,
};

struct TChooseResult {
  TChooseStatus Status = TChooseStatus::OpenFailed;
  std::string Name;  // the physical file name page 32 records
  // The head page file is the current database file (its name may be
  // unknown): assembly and browsing can go on.
  bool Usable() const { return Status == TChooseStatus::Chosen || Status == TChooseStatus::InvalidFile; }
};

// Makes the head page file `path` the current database file (records of
// 8196 bytes, no further streams): its declared size from page 0 and the
// physical file name from page 32, announced as a message. Without a name
// ("无效文件") the file stays chosen.
// The name of a data file whose physical name is unknown: the head page
// file's name with ".mdf" ("hmdf2048.mdf").
std::string UnknownDataFileName(const std::string& headPath);

TChooseResult ChooseDatabaseFile(TDataFile& file, const std::string& path, TReporter& reporter);
// The open head page file's declared size from `page0` (its page 0, torn
// bits restored), and its head run's pages; both 0 when page 0 declares no
// size. False then.
bool TakeDeclaredSize(TDataFile& file, std::span<const std::uint8_t> page0);

// The most pages the chosen file of a store without a source record can
// be taken to declare: the file system's size when the store's bitmap file
// gives it, else the highest page the store holds (its head page file's
// pages, the end of its last fragment). 0 for a store with a record (its
// source bounds the size, assemble/PageOutput.h).
std::int64_t StoreHeldPageLimit(const TStore& store, const TDataFile& file);
// A declared size beyond StoreHeldPageLimit is cut to it, with a message.
void BoundDeclaredSize(const TStore& store, TDataFile& file, TReporter& reporter);

}  // namespace kestrav

// The whole recovery in one call, as `kestrav recover` runs it: a scan of
// the source into a new store, then for every file whose start the scan
// found (in the order of the sectors where they began), searches until
// nothing new is found, the file combined into a new file of the output
// folder, and a first read of its tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs/StoreJobs.h"
#include "scan/Scan.h"

namespace kestrav {

// A scan of a source into a new store.
struct TScanJobOptions {
  std::string Source;        // the image or device, read only
  std::string Store;         // the store's fragment file (its folder exists)
  std::int32_t FileId = 0;   // 0: the primary file; else a secondary file's id (> 1)
  bool WholeDisk = false;    // the image holds a whole disk: read sector by sector
  bool FormatMode = false;   // lost by formatting: every sector is probed
  bool AllSectors = false;   // used clusters too, not only free ones
  bool Continuity = true;    // the continuity test of runs of pages
};

// Opens the source read-only, reads its file system (a partition image)
// and scans it into the store. Stopped after a failure it reported.
TScanResult ScanSource(const TScanJobOptions& options, TScanReporter& reporter);

struct TRecoverOptions {
  TScanJobOptions Scan;
  std::string OutDir;  // the output folder; created when missing
};

enum class TRecoverStatus {
  Done,           // every file found was worked on: see Files
  OutputRefused,  // the output folder is the source, on it, or a device (reported)
  NoOutputDir,    // the output folder could not be created
  NotFound,       // the scan found no database file's start
  ScanFailed,     // the scan stopped (reported)
  StoreFailed,    // the new store could not be opened (reported)
  SeveralFiles,   // the store holds fragments of several files and no file id was given: FileIds
};

// One file found: what was written and how much of it came back. Absent
// numbers were not measured (the file could not be chosen or written).
struct TRecoveredFile {
  std::string Name;     // the file written, else the name it would have had
  std::string Version;  // the version it reads as; "" when its catalog cannot be read
  std::optional<std::int64_t> DeclaredPages;
  std::optional<std::int64_t> PagesRecovered;
  std::optional<std::int64_t> PagesMissing;
  std::optional<std::int64_t> TablesReadable;
};

struct TRecoverResult {
  TRecoverStatus Status = TRecoverStatus::ScanFailed;
  std::vector<TRecoveredFile> Files;
  bool Failed = false;   // a file could not be chosen, searched, named or written
  bool Missing = false;  // a file written lacks pages
  std::vector<std::int32_t> FileIds;  // SeveralFiles
};

class TRecoverReporter : public TJobReporter {
 public:
  // File `index` (from 0) of `count`, of head page file `head`, begins.
  virtual void FileBegins(std::size_t index, std::size_t count, const std::string& head) {
    (void)index, (void)count, (void)head;
  }
  // Page 0 of head page file `head` declares no file size: nothing is written.
  virtual void NoDeclaredSize(const std::string& head) { (void)head; }
  // No new file could be created for `name` in `folder`.
  virtual void CannotCreate(const std::string& name, const std::string& folder) { (void)name, (void)folder; }
};

TRecoverResult Recover(const TRecoverOptions& options, TRecoverReporter& reporter);

// The user tables of the data file at `path` whose first block of rows
// reads, and the version it is read as ("" when its catalog cannot be read).
struct TReadableTables {
  std::string Version;
  std::int64_t Tables = 0;
};
TReadableTables ReadableTables(const std::string& path, TBrowseReporter& reporter);

}  // namespace kestrav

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
  std::string Version;  // exactly, as ExactVersionName; "" when the boot page cannot be read
  std::optional<std::int64_t> DeclaredPages;
  std::optional<std::int64_t> PagesRecovered;  // pages the fragment list placed
  // The verifier's classes of the file written, up to its declared size.
  std::optional<std::int64_t> PagesMissing;
  std::optional<std::int64_t> PagesSuspect;
  std::optional<std::int64_t> PagesVerified;
  std::optional<std::int64_t> PagesConsistent;
  // Its user tables by reading every row: read whole, read with losses
  // (pages or rows lost, or rows suspect), unreadable (the table cannot be
  // opened or a page of it read, or the catalog cannot be read: nullopt).
  std::optional<std::int64_t> TablesWhole;
  std::optional<std::int64_t> TablesWithLosses;
  std::optional<std::int64_t> TablesUnreadable;
  bool Secondary = false;  // a secondary file: its tables are read with its primary, not here
  // Among copies of one file (the same recorded name): "newest" for the one
  // whose boot page was written last, which takes the plain name, "older"
  // for each other ("<name>-older.mdf"); "" for a file of which no other
  // copy was found.
  std::string Copy;
  // Every allocated page verified or consistent and, for a primary file,
  // every table whole.
  bool Complete() const;
};

struct TRecoverResult {
  TRecoverStatus Status = TRecoverStatus::ScanFailed;
  std::vector<TRecoveredFile> Files;
  bool Failed = false;      // a file could not be chosen, searched, named or written
  bool Incomplete = false;  // a file written is not Complete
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

// The user tables of the data file at `path`, each read row by row to its
// end, and the version it is read as ("" when its boot page cannot be
// read). Read is false when the catalog cannot be read.
struct TTableReads {
  std::string Version;
  bool Read = false;
  std::int64_t Whole = 0, WithLosses = 0, Unreadable = 0;
};
TTableReads ReadTables(const std::string& path, TBrowseReporter& reporter);

}  // namespace kestrav

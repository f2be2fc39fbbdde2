// The open database of the data browser: the page index over the current
// database file's page streams and the catalog read from them. Opening a
// database for browsing and reading its catalog is one engine; its
// reporter carries the messages, the gauge and the diagnostic log lines.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/Catalog.h"
#include "format/PageIndex.h"
#include "format/PageWalk.h"
#include "platform/FileStream.h"
#include "platform/Reporter.h"
#include "scan/DataFile.h"
#include "scan/StoreRecords.h"

namespace kestrav {

struct TDatabase {
  TPageIndex PageIndex;
  // Page records of the data file when it is the only stream (pages at or
  // past it lie past the end of the file); -1 when further streams follow.
  std::int64_t FileEnd = -1;
  TCatalog Catalog;  // Catalog.Version: the version the catalog was read as
  // What reading the catalog found damaged: the boot page, the system
  // tables' pages (each reported as a damage line when found).
  std::vector<TNamedDamage> Damage;
};

// A database file holds at least this many page records.
constexpr std::int64_t kMinPageRecords = 10;

// What the browser reports: the engine's messages and lines, and the hooks
// of its page walks.
class TBrowseReporter : public virtual TReporter {
 public:
  // The catalog reader walked one system table whole.
  virtual void TableWalked() {}
};

// A TBrowseReporter seen as the observer of a page walk: each decoded page
// is a diagnostic log line (object key "数据页" page "slotcn" slots), an
// unreadable page a log line and the message "提数据失败".
class TReportingWalkObserver : public TPageWalkObserver {
 public:
  explicit TReportingWalkObserver(TBrowseReporter& reporter) : reporter_(reporter) {}
  void PageDecoded(std::int32_t ObjectKey, std::int32_t PageNo, std::int32_t SlotCount) override;
  void PageUnreadable(std::int32_t Position) override;
  void Percent(int percent) override { reporter_.Percent(percent); }
  void Yield() override { reporter_.Yield(); }
  void TableWalked() override { reporter_.TableWalked(); }

 private:
  TBrowseReporter& reporter_;
};

// Makes `path` the data file stream for browsing, with records of
// RecordSize bytes and no further streams. False, after the message
// "文件打开失败", when it cannot be opened.
bool OpenForBrowsing(TDataFile& File, const std::string& Path, std::int16_t RecordSize, TReporter& Reporter);

enum class TReadCatalogStatus {
  Ok,               // the catalog is read; UserTables lists the user tables
  InvalidFile,      // fewer than kMinPageRecords page records ("无效文件")
  IndexRefused,     // the data file stream could not be indexed (the refusal shown)
  StructureFailed,  // a system table's columns could not be set up
  DataFailed,       // a page of a system table could not be read
  LimitReached,     // a system table passed its capacity
  NoCatalog,        // no page of the table of objects or of columns was found (the missing ones named)
  SecondaryFile,    // a secondary data file: no boot page, no catalog of its own (said so)
};

struct TReadCatalogResult {
  TReadCatalogStatus Status = TReadCatalogStatus::Ok;
  // The version the database is read as, once it was decided (every
  // status but InvalidFile).
  std::optional<TSqlVersion> Version;
  // The boot page's version number (kDefaultBootVersion when the boot page
  // cannot be read), once the version was decided.
  std::int32_t BootVersion = 0;
  // The boot page names a version the program knows (every status but
  // InvalidFile); false for a file whose boot page holds none.
  bool VersionKnown = false;
  std::vector<std::string> UserTables;  // Ok: in catalog order
  // The damage found while reading the catalog (as Database.Damage).
  std::vector<TNamedDamage> Damage;
};

// Reads the database of File's page streams: the version from its boot page
// (record 9; FallbackVersion when the boot page names none; SQL Server 2012
// and later read as Sql2008 with their changes; either said as a line), the
// page index
// over the data file stream and every further stream (the gauge from 0 to
// 100 for each), then the catalog. Every failure is reported as a message.
// A file whose page 0 is the file header of a secondary file (file id other
// than 1) and whose page 9 is no boot page is said to be one
// (SecondaryFile), as nothing of its own names its tables.
//
// With Fragments, a second read-only handle on the fragment file is the one
// further stream instead, indexed before the catalog is read (a fragmented
// file's system tables lie in fragments too): its records outside
// Fragments->Records get all-zero entries, which no table's selection takes;
// its mended pages are read instead of their records.
// "碎片文件未打开..." when the fragment file is not open; the head page file
// is then read alone.
TReadCatalogResult ReadCatalog(TDataFile& File, TDatabase& Database, TSqlVersion FallbackVersion,
                               TBrowseReporter& Reporter, const TChosenFragments* Fragments = nullptr);

// Adds a second read-only handle on the store's fragment file as a further
// page stream behind the head page file and indexes it after what is
// indexed. "碎片文件未打开..." when the fragment file is not open; a refusal
// of the index leaves the stream without entries. True when its pages were
// indexed.
bool IndexFragmentFile(TDataFile& File, TDatabase& Database, const TFileStream& FragmentFile,
                       TBrowseReporter& Reporter);

}  // namespace kestrav

// The disk scan: walks the source's sectors, recognises pages of the wanted
// database file by their headers and copies every run of consecutive pages
// into a new fragment store: every run that begins with a page 0 into a
// head page file of its own (whether page 1 follows it or not), every other
// run, whatever its first page, into the fragment file with one fragment
// record in the fragment index file. And the pure decisions it
// takes on the way.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Reporter.h"
#include "volume/Volume.h"

namespace kestrav {

// Slots of the most recent fragments: entry i is the sector just past
// fragment i (0 while the slot is unused).
using TFragmentEnds = std::array<std::int32_t, 5>;

// Where a fragment starting at Sector may be recorded:
//   -1  Sector lies on the page grid of a recent fragment that ends after it
//       (some entry e > Sector with (e - Sector) mod 16 = 0);
//   -2  all five recent fragments end after Sector;
//   0..4 the first slot whose entry is not greater than Sector.
std::int32_t FindOverlapSlot(std::int64_t Sector, const TFragmentEnds& Ends);

// The continuity test: a page numbered PageNo at Sector continues the
// latest run (first sector RunStart, StoredPages pages stored, first page
// number RunFirstPage; 0 for a head page file) when Sector lies on the
// run's page grid, PageNo is the number its position predicts, and Sector
// lies after the stored part by 1 to 256 sectors (at most 16 pages).
bool ContinuesLatestRun(std::int64_t Sector, std::int32_t PageNo, std::int64_t RunStart,
                        std::int64_t StoredPages, std::int32_t RunFirstPage);

// The sector the scan may probe again after a run that ended at Resume
// (the sector just past it; 0 before any run): with a step below one page
// the grid sectors of the run's last page from Resume - 16 + Step on.
std::int64_t ResumeLimit(std::int64_t Resume, std::int32_t Step);

struct TScanOptions {
  // The fragment file of the new store; the store's other files are
  // created beside it.
  std::string FragmentFilePath;
  // How the source is read; its BitmapPath is set by the scan (the store
  // folder's "bitmap").
  TScanSourceOptions Source;
  // The image file chosen, which no store file may be.
  std::string ImagePath;
  // The continuity test bridges up to 16 pages of a run that are not pages
  // of the file.
  bool Continuity = true;
  // The id of the data file looked for: 1 for the primary file.
  std::int16_t FileId = 1;
};

enum class TScanStatus {
  Found,     // the scan ended and found a database file's start ("MDF碎片文件已经全部提取...")
  NotFound,  // the scan ended without one ("未找到MDF文件")
  Stopped,   // the scan stopped (its message reported)
  // The user stopped the scan between two sectors: the store holds every
  // run found before, closed and complete ("扫描已停止..." reported).
  UserStopped,
};

struct TScanResult {
  TScanStatus Status = TScanStatus::Stopped;
  std::string StoreFolder;  // set once the fragment file was created
  // The sectors began to be examined; HeadPageFiles lists the head page
  // files created from then on (a head page file counts from its creation).
  bool Began = false;
  std::vector<std::string> HeadPageFiles;
  // Whether only free clusters were scanned (a whole disk has no cluster map).
  bool FreeClustersOnly = true;
  // UserStopped: the sector the scan had reached (not examined).
  std::int64_t StoppedAt = 0;
  // The file ids (above 1) of the file header pages of other files than
  // the wanted one that the scan met, in the order first met: secondary
  // files, each found by a scan of its own.
  std::vector<std::int32_t> OtherFiles;
};

// What a scan tells its front end besides lines, messages and progress.
class TScanReporter : public virtual TReporter {
 public:
  // The sectors are about to be examined: a second scan must not start.
  virtual void ScanBegins() {}
  // Asked between sectors, after Yield: true ends the scan there, keeping
  // what it stored.
  virtual bool StopRequested() { return false; }
};

// Runs one scan of `volume` (chosen before, opened as the options say) into
// a new store. The store files it holds open are closed when it ends,
// however it ends; the source is only read.
TScanResult RunScan(TVolume& volume, const TScanOptions& options, TScanReporter& reporter);

// Announces a head page file that holds a database file's start: more than
// 32 records, a size on its page 0 and a ".mdf" name on its page 32 give
// the line "找到MDF文件<name>,大小<n>KB". 0 announced, 1 not.
std::int32_t CheckHeadPageFile(const std::string& path, TReporter& reporter);

}  // namespace kestrav

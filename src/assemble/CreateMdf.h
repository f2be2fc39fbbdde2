// Create MDF: writes a plain data file, 8192 bytes a page, from the open
// fragment store. The current database file (a head page file) gives pages
// 0 on; then the fragments whose first page is the next page number needed
// follow, chosen by page number, or named by a row chooser where the choice
// is not unique (and, in the manual mode, where no fragment follows). The
// output's page count is held against the size its file header page
// declares. And the pure parts: the page-tail repair and the volume-order
// test of fragment rows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Reporter.h"
#include "scan/DataFile.h"
#include "scan/OpenStore.h"

namespace kestrav {

// Trials of the page-tail repair on a volume of `SectorsPerCluster`: the
// clusters in a page, 16 / SectorsPerCluster rounded (16 for 1 sector, 2
// for 8). 0 when the repair does not run: clusters of a page or more, and
// a cluster size of 0 or less, which cannot be a divisor.
std::int32_t PageTailTrialCount(std::int32_t SectorsPerCluster);

struct TTailRepair {
  std::int32_t Passed = -1;   // t of the first trial that passed, -1 none
  std::int32_t Examined = 0;  // trials checked
  // The page carries neither torn-page bits nor a checksum: the trials were
  // judged by CheckPageStructure.
  bool Structural = false;
};

// The page-tail repair of the last page written before a follow-on
// fragment. Trial t (0 to trials - 1) is LastPage with its last
// t * SectorsPerCluster * 512 bytes replaced by the last as many bytes of
// LeadIn (the 15 sectors before the follow-on fragment on the volume);
// the first trial that passes ends the search: CheckPageIntegrity for a
// page with torn-page bits or a checksum, CheckPageStructure for a page
// with neither (a page already consistent stays as it is). Trial receives
// that trial; when none passes, trial (trials - 1) for a protected page
// and LastPage for an unprotected one; LastPage unchanged when the repair
// does not run. LastPage and Trial are 8192
// bytes, LeadIn 7680; shorter buffers give Trial = LastPage's bytes as far
// as they go and no trial.
TTailRepair MendPageTail(std::span<const std::uint8_t> LastPage, std::span<const std::uint8_t> LeadIn,
                         std::int32_t SectorsPerCluster, std::span<std::uint8_t> Trial);

// True when fragment B lies on the volume where its page number puts it
// after fragment A: (AtB - AtA) / 16 sectors, rounded with halves to even,
// equals PageB - PageA.
bool LiesInVolumeOrder(std::int32_t AtA, std::int32_t PageA, std::int32_t AtB, std::int32_t PageB);

// Names the next row of the fragment table when the choice is not unique:
// a row number as text, or "00000" to finish.
class TRowChooser {
 public:
  virtual ~TRowChooser() = default;
  // pagesWritten: pages in the output so far, the page number needed next.
  virtual std::string NextRow(std::int64_t pagesWritten) = 0;
};

// Asks the user ("下一个行号"); a cancelled question finishes.
class TAskedRows : public TRowChooser {
 public:
  explicit TAskedRows(TReporter& reporter) : reporter_(reporter) {}
  std::string NextRow(std::int64_t pagesWritten) override;

 private:
  TReporter& reporter_;
};

// The rows of a list, one per question; "00000" once the list is used up.
class TListedRows : public TRowChooser {
 public:
  explicit TListedRows(std::vector<std::string> rows) : rows_(std::move(rows)) {}
  std::string NextRow(std::int64_t pagesWritten) override;

 private:
  std::vector<std::string> rows_;
  std::size_t next_ = 0;
};

// The page just past the data file as far as it may be written: its
// declared size, or when page 0 declares none the most pages a data file of
// the store's source can have.
std::int64_t DataFileEndPage(const TStore& store, const TDataFile& file);

// The fragment with the smallest first page not below the pages written
// (the longest of those, then the first), so that gaps become zero pages;
// only fragments that end at or before `endPage` (DataFileEndPage) count.
// "00000" when none is left or the last choice wrote nothing.
class TNextFragmentRows : public TRowChooser {
 public:
  TNextFragmentRows(const TFragmentTable& table, std::int64_t endPage) : table_(table), endPage_(endPage) {}
  std::string NextRow(std::int64_t pagesWritten) override;

 private:
  const TFragmentTable& table_;
  std::int64_t endPage_;
  std::int64_t lastPages_ = -1;
};

struct TCreateMdfOptions {
  // The file to write; an empty path writes nothing (Cancelled).
  TOutputTarget Output;
  // Paths no output may be: the source and every file the tools read.
  std::vector<std::string> Inputs;
  // The manual mode ("自动加手工"): where no fragment follows, ask.
  bool Manual = false;
  // Names the rows when asked.
  TRowChooser* Chooser = nullptr;
};

enum class TCreateMdfStatus {
  SizeConfirmed,  // "正确,...": the pages written are the pages declared
  SizeDiffers,    // "警告,...": they are not
  SizeUnknown,    // page 0 of the output declares no size
  Cancelled,      // no output was chosen
  Failed,         // refused output or a failure (its message reported)
};

// The pages a data file lacks at its end (from the pages written to the
// size its file header page declares), as the file's own PFS pages
// describe them: free pages hold no data (the file's trailing empty
// pages, which no scan can find); allocated pages held data that was not
// found; pages whose PFS page is not in the file (or is not a sound PFS
// page) cannot be judged.
struct TMissingTail {
  std::int64_t Missing = 0;
  std::int64_t Free = 0;
  std::int64_t Held = 0;
  std::int64_t Unknown = 0;
  bool operator==(const TMissingTail&) const = default;
};

// ReadPage(n, page) reads page n of the file (8192 bytes), false when it
// cannot. Only pages below PagesWritten are read.
TMissingTail DescribeMissingTail(const std::function<bool(std::int64_t, std::span<std::uint8_t>)>& ReadPage,
                                 std::int64_t PagesWritten, std::int64_t DeclaredPages);

struct TCreateMdfResult {
  TCreateMdfStatus Status = TCreateMdfStatus::Failed;
  std::string OutputPath;  // the output chosen
  std::int64_t PagesWritten = 0;
  // SizeDiffers with fewer pages than declared: the pages lacking at the
  // end (their line "文件尾部缺少..." is logged).
  TMissingTail MissingTail;
  // The automatic mode stopped at a page no fragment begins with: the pages
  // of the fragments of later pages it left out (their line is logged).
  std::int64_t PagesLeftOut = 0;
};

// Writes the output the options name.
// A declared size larger than the file can be is refused before anything
// is written; a row that would pass the declared size is never followed.

TCreateMdfResult CreateMdf(const TStore& store, const TDataFile& file, const TCreateMdfOptions& options,
                           TReporter& reporter);

}  // namespace kestrav

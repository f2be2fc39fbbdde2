// Combine MDF and create data file: two more ways of writing a data file
// from the open fragment store.
//
// Combine MDF writes the items of the fragment list in list order (sorted
// by first page): the head run, then each fragment, zero pages in every gap
// and up to the declared size, the page at each boundary where two items
// touch mended from the lead-in of the second.
//
// Create data file writes the whole head page file and then the data and
// text pages of every fragment in the order of the fragment table: every
// row-bearing page the scan found, for the browser, not in page order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assemble/FragmentList.h"
#include "platform/Reporter.h"
#include "scan/DataFile.h"
#include "scan/OpenStore.h"

namespace kestrav {

// Fragments that end beyond this page are left out of a created data file.
constexpr std::int64_t kLastDataFileEndPage = 557825;

struct TWriteOptions {
  // The file to write; an empty path writes nothing (NotStarted).
  TOutputTarget Output;
  // Paths no output may be: the source and every file the tools read.
  std::vector<std::string> Inputs;
};

enum class TWriteStatus {
  Written,      // the file was written
  NotStarted,   // the list does not start with page 0, or no output was chosen: nothing was done
  Overlapping,  // two items of the list overlap ("error"): nothing was written
  Failed,       // refused output or a failure (its message reported)
};

// Writes the data file from the list (the head run first, sorted by first
// page) to the output the options name; the gauge moves from item to
// item. "组合完毕" in the log when done.
TWriteStatus CombineMdf(const TStore& store, const TDataFile& file, const TFragmentList& list,
                        const TWriteOptions& options, TReporter& reporter);

// A page cut where a piece of the file ended, as Combine MDF mends it.
struct TMendedPage {
  bool InHeadPageFile = false;     // a record of the head page file, else of the fragment file
  std::int64_t Record = 0;         // its record in that file
  std::vector<std::uint8_t> Page;  // the mended page, 8192 bytes
};

// The pages that Combine MDF would mend for the list (sorted by first
// page): the last page of every item that the next item touches, when a
// trial of the page-tail repair with the next item's lead-in passes and
// changes it. Pages that cannot be read, and lead-ins that cannot, are left
// out (a lead-in's failure is reported as the repair reports it).
std::vector<TMendedPage> MendedPages(const TStore& store, const TDataFile& file, const TFragmentList& list,
                                     TReporter& reporter);

// The fragments the list chooses for its head page file, as browsing reads
// them: the records of the list's rows in the store's fragment file, and
// the pages Combine MDF would mend (MendedPages of the list sorted by first
// page).
TChosenFragments ChosenFragments(const TStore& store, const TDataFile& file, const TFragmentList& list,
                                 TReporter& reporter);

// Writes every page of the head page file, then the data and text pages of
// every fragment in table order (the page before each fragment mended when
// that fragment continues it). "系统检查完毕..." when done.
TWriteStatus CreateDataFile(const TStore& store, const TDataFile& file, const TWriteOptions& options,
                            TReporter& reporter);

}  // namespace kestrav

// The page check: before a file is combined, the important pages the
// fragment list still lacks, one log line each: the PFS pages in a gap
// between two items, and every page in such a gap that PageMap knows as
// allocated; and the same for the pages after the last item up to the
// file's declared size.
#pragma once

#include <cstdint>

#include "assemble/AssemblyState.h"
#include "assemble/FragmentList.h"
#include "platform/Reporter.h"
#include "scan/DataFile.h"

namespace kestrav {

enum class TPageCheckStatus {
  Done,        // every gap checked ("检测完毕")
  NotStarted,  // the list is empty or does not start with page 0
  ListError,   // two items overlap ("error")
};

struct TPageCheckResult {
  TPageCheckStatus Status = TPageCheckStatus::NotStarted;
  std::int64_t Missing = 0;  // lines naming a missing page
};

// What the list recovers of the file's declared pages: the pages its items
// place, and the pages it lacks that hold data (PFS pages, and pages
// PageMap knows as allocated) in every gap, after the last item too. Free
// pages it lacks are written as zero pages and count as neither.
struct TCoverage {
  std::int64_t Placed = 0;
  std::int64_t Missing = 0;
};
TCoverage MeasureCoverage(const TDataFile& file, const AssemblyState& assembly, const TFragmentList& list);

TPageCheckResult CheckPages(const TDataFile& file, const AssemblyState& assembly, const TFragmentList& list,
                            TReporter& reporter);

}  // namespace kestrav

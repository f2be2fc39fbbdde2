// Pure decisions of the disk scan, apart from the window that runs it.
#pragma once

#include <array>
#include <cstdint>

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

}  // namespace kestrav

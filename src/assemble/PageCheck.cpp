/*
 * Compares the pages a fragment list covers with those the file declares, and counts uncovered
 * pages that are PFS pages or allocated in the page map. MeasureCoverage marks pages in a bitmap,
 * so its items may overlap or come in any order; CheckPages compares neighbouring items and needs
 * them sorted by first page.
 */
#include "assemble/PageCheck.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Messages.h"

namespace kestrav {

TCoverage MeasureCoverage(const TDataFile& file, const AssemblyState& assembly, const TFragmentList& list) {
  TCoverage coverage;
  // A negative declared size becomes 0; cast to size_t unclamped, it would ask for an enormous
  // bitmap.
  const std::int64_t declared = std::max<std::int32_t>(file.DeclaredFilePages, 0);
  std::vector<bool> placed(static_cast<std::size_t>(declared), false);
  for (const TListEntry& item : list)
    for (std::int64_t p = std::max<std::int64_t>(item.FirstPage, 0); p < std::min(item.EndPage, declared); ++p)
      placed[static_cast<std::size_t>(p)] = true;
  std::vector<bool> pfs(static_cast<std::size_t>(declared), false);
  for (std::int32_t p : PfsPagesBelow(file.DeclaredFilePages))
    if (p < declared) pfs[static_cast<std::size_t>(p)] = true;
  for (std::int64_t p = 0; p < declared; ++p) {
    if (placed[static_cast<std::size_t>(p)])
      ++coverage.Placed;
    else if (pfs[static_cast<std::size_t>(p)] || assembly.PageMap.Get(p).Allocated == 1)
      ++coverage.Missing;
  }
  return coverage;
}

TPageCheckResult CheckPages(const TDataFile& file, const AssemblyState& assembly, const TFragmentList& list,
                            TReporter& reporter) {
  TPageCheckResult result;
  if (list.empty() || list.front().FirstPage != 0) return result;
  const std::vector<std::int32_t> pfsPages = PfsPagesToCheck(file.DeclaredFilePages);
  const TPageMap& map = assembly.PageMap;
  // Each gap between two items, then the pages after the last item up to
  // the declared size.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::int64_t e = list[i].EndPage;
    // Items 0 to 8 and 10 to 20 with 25 declared pages give two gaps: pages 8 and 9, then pages 20
    // to 24.
    const std::int64_t g = i + 1 < list.size() ? list[i + 1].FirstPage : file.DeclaredFilePages;
    if (g < e) {
      // Leaves only the loop, so the check still ends as Done.
      if (i + 1 == list.size()) break;  // the last item reaches past the declared size
      reporter.Message(msg::kError);
      // Lines logged for earlier gaps stand, and Missing keeps their count.
      result.Status = TPageCheckStatus::ListError;
      return result;
    }
    if (g == e) continue;
    for (std::int32_t p : pfsPages)
      if (e <= p && p < g) {
        reporter.Line(msg::kMissingPfsPage + std::to_string(p));
        ++result.Missing;
      }
    // Pages beyond the map are not known as allocated.
    for (std::int64_t q = std::max<std::int64_t>(e, 0); q < std::min(g, map.Size()); ++q)
      if (map.Get(q).Allocated == 1) {
        reporter.Line(msg::kMissingPage + std::to_string(q));
        ++result.Missing;
      }
  }
  reporter.Line(msg::kPageCheckDone);
  result.Status = TPageCheckStatus::Done;
  return result;
}

}  // namespace kestrav

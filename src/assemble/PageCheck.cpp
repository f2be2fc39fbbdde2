#include "assemble/PageCheck.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Messages.h"

namespace kestrav {

TPageCheckResult CheckPages(const TDataFile& file, const AssemblyState& assembly, const TFragmentList& list,
                            TReporter& reporter) {
  TPageCheckResult result;
  if (list.empty() || list.front().FirstPage != 0) return result;
  const std::vector<std::int32_t> pfsPages = PfsPagesToCheck(file.DeclaredFilePages);
  const TPageMap& map = assembly.PageMap;
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    const std::int64_t e = list[i].EndPage, g = list[i + 1].FirstPage;
    if (g < e) {
      reporter.Message(msg::kError);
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

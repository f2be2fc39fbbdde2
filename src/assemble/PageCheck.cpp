// The page check (Button13): before a file is combined, the important
// pages the fragment list still lacks, one Memo3 line each: the PFS pages
// in a gap between two items, and every page in such a gap that PageMap
// knows as allocated. Pages after the last item are not checked.
#include <algorithm>
#include <string>
#include <vector>

#include "app/Form.h"
#include "assemble/FragmentList.h"

namespace kestrav {

namespace {

constexpr char kError[] = "error";
constexpr char kMissingPfsPage[] = "缺少重要的PFS页面";
constexpr char kMissingPage[] = "缺少页面";
constexpr char kCheckDone[] = "检测完毕";

}  // namespace

void Tfrmfindmdffile::Button13Click() {
  if (ListView4.Items().empty()) return;
  // 1.
  Memo3.Clear();
  const std::vector<TListEntry> items = ReadFragmentList(ListView4);
  if (items.front().FirstPage != 0) return;
  // 2.
  const std::vector<std::int32_t> pfsPages = PfsPagesToCheck(State.DataFile.DeclaredFilePages);
  const TPageMap& map = State.Assembly.PageMap;
  // 3.
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    const std::int64_t e = items[i].EndPage, g = items[i + 1].FirstPage;
    if (g < e) {
      Host.ShowMessage(kError);
      return;
    }
    if (g == e) continue;
    for (std::int32_t p : pfsPages)
      if (e <= p && p < g) Memo3.Add(kMissingPfsPage + std::to_string(p));
    // Pages beyond the map are not known as allocated.
    for (std::int64_t q = std::max<std::int64_t>(e, 0); q < std::min(g, map.Size()); ++q)
      if (map.Get(q).Allocated == 1) Memo3.Add(kMissingPage + std::to_string(q));
  }
  // 4.
  Memo3.Add(kCheckDone);
}

}  // namespace kestrav

/*
 * Turns chosen fragments into list entries, entries into text cells and cells back into entries,
 * and sorts entries by page. EndPage is exclusive throughout: an entry covers FirstPage up to
 * EndPage - 1.
 */
#include "assemble/FragmentList.h"

#include <algorithm>

#include "platform/Text.h"

namespace kestrav {

std::vector<std::string> ListEntryCells(const TListEntry& entry) {
  return {std::to_string(entry.No),       "0", std::to_string(entry.Row),     std::to_string(entry.SizeKb),
          std::to_string(entry.FirstPage), std::to_string(entry.EndPage), " "};
}

TListEntry ParseListCells(const std::vector<std::string>& cells) {
  static const std::string kEmpty;
  // A row with too few cells yields kEmpty here instead of an index past the vector's end.
  const auto cell = [&](int column) -> const std::string& {
    return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)] : kEmpty;
  };
  TListEntry e;
  e.FirstPage = StrToInt64(cell(kListFirstPage));
  e.EndPage = StrToInt64(cell(kListEndPage));
  e.SizeKb = StrToInt64(cell(kListSizeKb));
  e.Row = StrToInt64(cell(kListRow));
  if (!TryStrToInt64(cell(kListNo), e.No)) e.No = 0;
  return e;
}

TFragmentList BuildFragmentList(const TFragmentTable& table, std::int32_t headPageCount,
                                const TFragmentChosen& chosen) {
  TFragmentList list;
  const std::int64_t headPages = headPageCount;
  list.push_back({0, headPages, headPages * 8, 0, 1});
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!chosen.IsChosen(static_cast<std::int64_t>(i))) continue;
    const TFragmentRow& f = table[i];
    // Row is i + 1, as 0 marks the head run. PageId 100 with Length 3 at i = 4, chosen first,
    // gives pages 100 to 103, 24 KB, Row 5, No 2.
    list.push_back({f.PageId, std::int64_t{f.PageId} + f.Length, std::int64_t{f.Length} * 8,
                    static_cast<std::int64_t>(i) + 1, static_cast<std::int64_t>(list.size()) + 1});
  }
  return list;
}

void SortByFirstPage(TFragmentList& list) {
  // Entries with equal first pages may end in either order, since std::sort is not stable.
  std::sort(list.begin(), list.end(), [](const TListEntry& a, const TListEntry& b) { return a.FirstPage < b.FirstPage; });
}

}  // namespace kestrav

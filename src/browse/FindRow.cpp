/*
 * Searches the fragment table's rows for the smallest page number above a bound. Both searches
 * make two passes: Consider lowers the minimum row by row, then CollectHits gathers the rows that
 * hold it, so that fragments sharing one pageid are all returned.
 */
#include "browse/FindRow.h"

#include <algorithm>

#include "platform/Messages.h"

namespace kestrav {

namespace {

const TFragmentKey& RowAt(const std::vector<TFragmentKey>& Rows, int Row) {
  return Rows[static_cast<std::size_t>(Row - 1)];
}

void Consider(const std::vector<TFragmentKey>& Rows, int Row, std::int64_t Bound, std::int64_t& Min) {
  const auto& page = RowAt(Rows, Row).PageId;
  if (page && *page > Bound && *page < Min) Min = *page;
}

void CollectHits(const std::vector<TFragmentKey>& Rows, int First, int Last, TFindRowResult& Result) {
  for (int r = First; r <= Last; ++r) {
    const auto& page = RowAt(Rows, r).PageId;
    if (page && *page == Result.Min) Result.Rows.push_back(r);
  }
}

}  // namespace

TFindRowResult FindFollowingPage(const std::vector<TFragmentKey>& Rows, std::int64_t Bound) {
  TFindRowResult result;
  const int last = static_cast<int>(Rows.size());
  for (int r = 1; r <= last; ++r) Consider(Rows, r, Bound, result.Min);
  CollectHits(Rows, 1, last, result);
  return result;
}

std::optional<TFindRowResult> FindFollowingFragment(const std::vector<TFragmentKey>& Rows, std::int32_t Row0,
                                                    std::string& Error) {
  const int last = static_cast<int>(Rows.size());
  if (Row0 < 1 || Row0 > last) {
    Error = msg::RowNotInFragmentTable(Row0, last);
    return std::nullopt;
  }
  const TFragmentKey& row0 = RowAt(Rows, Row0);
  if (!row0.PageId || !row0.Length) {
    Error = msg::RowHoldsNoFragment(Row0);
    return std::nullopt;
  }
  // Summed in 64 bits, since two 32-bit cells can exceed that width together. Pageid 100 with
  // length 8 gives 108: a fragment at 108 does not qualify, one at 109 does.
  const std::int64_t bound = std::int64_t{*row0.PageId} + *row0.Length;
  TFindRowResult result;
  for (int r = Row0 - 1; r >= Row0 - kFindRowRange; --r)
    if (r >= 1) Consider(Rows, r, bound, result.Min);
  for (int r = Row0 + 1; r <= Row0 + kFindRowRange; ++r)
    if (r <= last) Consider(Rows, r, bound, result.Min);
  // Clipped to the table because RowAt checks no range: row 5 of a 50-row table looks through rows
  // 1 to 50.
  CollectHits(Rows, std::max(1, Row0 - kFindRowRange), std::min(last, Row0 + kFindRowRange), result);
  return result;
}

}  // namespace kestrav

// The row search over the fragment table: the fragment that follows a page
// number, or the fragment that follows a row's fragment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrav {

// Start of the search's minimum: no fragment starts at or above it.
constexpr std::int32_t kFindRowStart = 2000000000;
// The No mode looks at most this many rows either side.
constexpr std::int32_t kFindRowRange = 200;

// One row of the fragment table as the search reads it: its "length" and
// "pageid" cells as numbers, absent when a cell holds no number.
struct TFragmentKey {
  std::optional<std::int32_t> Length;
  std::optional<std::int32_t> PageId;
};

// Rows are numbered from 1 (Rows[0] is row 1). Min starts at kFindRowStart;
// a row qualifies when its pageid is strictly above the bound and strictly
// below the current minimum. Rows whose cells are not numbers never qualify.
struct TFindRowResult {
  std::int64_t Min = kFindRowStart;
  std::vector<std::int32_t> Rows;  // rows whose pageid equals Min, ascending
};
// Yes mode: every row, bound Bound.
TFindRowResult FindFollowingPage(const std::vector<TFragmentKey>& Rows, std::int64_t Bound);
// No mode: bound pageid + length of Row0; the minimum over rows Row0 - 200
// to Row0 + 200 but Row0 itself, the rows reported among all rows within
// 200 of Row0. nullopt (with Error set) when Row0 is not a row of the table
// or its cells are not numbers.
std::optional<TFindRowResult> FindFollowingFragment(const std::vector<TFragmentKey>& Rows, std::int32_t Row0,
                                                    std::string& Error);

}  // namespace kestrav

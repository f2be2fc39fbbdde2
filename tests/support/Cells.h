// Typed rows in tests: a decoded row as the grid shows it, and a row of
// cells built from texts with std::nullopt for NULL.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "format/Cells.h"

namespace kestrav::test {

// Each cell as CellText shows it ("<NULL>", "lobdata" or the value).
inline std::vector<std::string> ShownRow(const TRow& Row) {
  std::vector<std::string> shown;
  shown.reserve(Row.size());
  for (const TCell& cell : Row) shown.emplace_back(CellText(cell));
  return shown;
}

// Whole cells of the texts; std::nullopt gives a NULL cell.
inline TRow CellRow(const std::vector<std::optional<std::string>>& Values) {
  TRow row;
  row.reserve(Values.size());
  for (const std::optional<std::string>& v : Values)
    row.push_back(v ? TCell{false, TCellState::Whole, *v} : TCell{true, TCellState::Whole, {}});
  return row;
}

}  // namespace kestrav::test

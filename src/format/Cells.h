// Typed cells: what the row decoder gives for one column of one row. The
// texts that stand for a cell without a value ("<NULL>", "lobdata") are
// made only where a cell is shown or written, by CellText; nothing compares
// a value with them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrav {

enum class TCellState : std::uint8_t {
  Whole,       // the value as stored
  Unreadable,  // a large value stored off the row that could not be read: no value
  Suspect,     // a large value read from a text page that fails its check
};

// One column of a decoded row. Value is the value's text: a number, date
// or time as the grid shows it, binary bytes as "0x" and hexadecimal
// digits, text as UTF-8; "" for a zero-length value, and always "" when
// Null or Unreadable.
struct TCell {
  bool Null = false;
  TCellState State = TCellState::Whole;
  std::string Value;
};

// One cell per column definition, in definition order.
using TRow = std::vector<TCell>;

// What a NULL cell and an unreadable large value show.
inline constexpr char kNullText[] = "<NULL>";
inline constexpr char kUnreadableText[] = "lobdata";

// The cell as the grid and `kestrav rows` show it: "<NULL>" for NULL,
// "lobdata" for an unreadable large value, the value otherwise. Valid as
// long as the cell is unchanged.
inline std::string_view CellText(const TCell& Cell) {
  if (Cell.Null) return kNullText;
  if (Cell.State == TCellState::Unreadable) return kUnreadableText;
  return Cell.Value;
}

}  // namespace kestrav

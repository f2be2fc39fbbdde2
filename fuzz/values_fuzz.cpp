// Column value formatting from arbitrary bytes. Input: type selector,
// Length (int16), Scale (int8), BitPos (int8), flags (bit 0: UserType 128,
// bit 1: off-row), Len (int16), then the column's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/Values.h"

namespace {

constexpr std::int32_t TypeCodes[] = {34, 35, 36, 40, 41, 42, 43, 48, 52, 56, 58, 59, 60, 61, 62, 98,
                                      99, 104, 106, 108, 122, 127, 165, 167, 173, 175, 189, 231, 239, 240};
constexpr std::size_t HeaderBytes = 8;

std::int16_t I16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < HeaderBytes) return 0;
  kestrav::TColumnDef def;
  def.TypeCode = TypeCodes[data[0] % std::size(TypeCodes)];
  def.Length = I16(data + 1);
  def.Scale = static_cast<std::int8_t>(data[3]);
  def.BitPos = static_cast<std::int8_t>(data[4]);
  def.UserType = (data[5] & 1) ? 128 : def.TypeCode;
  const std::int32_t offRow = (data[5] & 2) ? 0x80 : 0;
  const std::int32_t len = I16(data + 6);
  // An exact-size copy, so that a read past the column's bytes is caught.
  const std::vector<std::uint8_t> column(data + HeaderBytes, data + size);
  const std::vector<kestrav::TColumnDef> defs = {def};
  kestrav::TCell cell;
  try {
    kestrav::FormatColumnValue(defs, 0, len, offRow, column, cell);
    // Only a NULL or an unreadable value is without a value.
    if (cell.Null || (cell.State == kestrav::TCellState::Unreadable && !cell.Value.empty())) std::abort();
  } catch (const kestrav::EValueError&) {
  }
  return 0;
}

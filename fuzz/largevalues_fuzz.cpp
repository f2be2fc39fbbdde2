// ReadLargeValue on arbitrary column bytes and arbitrary text pages.
//
// Input: byte 0 the type choice; byte 1 the length n of the column's bytes
// (mod 65); then those n bytes; the rest is cut into pages of 8192 bytes
// (the last one zero-padded), each found by the file and page number of its
// own header.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "format/LargeValues.h"

namespace {

constexpr std::int32_t kTypes[] = {34, 35, 99, 165, 167, 231};

class FuzzPages : public kestrav::TLobPages {
 public:
  std::map<std::uint64_t, std::vector<std::uint8_t>> Pages;
  bool ReadLobPage(std::uint16_t file, std::int32_t page, std::vector<std::uint8_t>& out, bool* suspect) override {
    const auto it = Pages.find((std::uint64_t{file} << 32) | static_cast<std::uint32_t>(page));
    if (it == Pages.end()) return false;
    out = it->second;
    if (suspect) *suspect = (out[5] & 1) != 0;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int32_t type = kTypes[data[0] % std::size(kTypes)];
  const std::size_t n = std::min<std::size_t>(data[1] % 65, size - 2);
  // An exact-size copy, so that a read past the column's bytes is caught.
  const std::vector<std::uint8_t> stored(data + 2, data + 2 + n);
  FuzzPages pages;
  for (std::size_t at = 2 + n; at < size; at += 8192) {
    std::vector<std::uint8_t> page(data + at, data + std::min(size, at + 8192));
    page.resize(8192, 0);
    const std::uint64_t key = (std::uint64_t{static_cast<std::uint16_t>(page[36] | (page[37] << 8))} << 32) |
                              (page[32] | (page[33] << 8) | (page[34] << 16) | (std::uint32_t{page[35]} << 24));
    pages.Pages.emplace(key, std::move(page));
  }
  kestrav::TLargeValue value;
  const bool read = kestrav::ReadLargeValue(type, stored, pages, value);
  // Read whole, or a reason and no bytes: never both, never neither.
  if (read != value.Problem.empty() || (!read && !value.Bytes.empty())) std::abort();
  kestrav::TColumnDef def;
  def.TypeCode = type;
  const std::string text = kestrav::GridCellText(kestrav::LargeValueText(def, value.Bytes), 100);
  (void)text;
  return 0;
}

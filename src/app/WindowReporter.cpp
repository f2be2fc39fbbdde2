#include "app/WindowReporter.h"

#include <charconv>

namespace kestrav {

void TWindowReporter::SectorReached(std::int64_t sector) {
  // The scan examines sectors in ascending order: the digits shown last are
  // counted up in place instead of formatting the number anew.
  if (shownSector_ >= 0 && sector > shownSector_) {
    std::uint64_t carry = static_cast<std::uint64_t>(sector - shownSector_);
    for (std::size_t i = sectorText_.size(); carry != 0 && i-- > 0;) {
      const std::uint64_t v = static_cast<std::uint64_t>(sectorText_[i] - '0') + carry;
      sectorText_[i] = static_cast<char>('0' + v % 10);
      carry = v / 10;
    }
    for (; carry != 0; carry /= 10) sectorText_.insert(sectorText_.begin(), static_cast<char>('0' + carry % 10));
  } else {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, sector);
    sectorText_.assign(digits, end);
  }
  shownSector_ = sector;
  form_.edtsec.SetText(sectorText_);
}

void TWindowReporter::TableWalked() {
  form_.Edit2.SetText(std::to_string(form_.GridDataRows()));
  form_.Button4.SetEnabled(false);
}

}  // namespace kestrav

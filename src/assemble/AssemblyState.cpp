/*
 * Growth on write for the page map and the chosen fragments; numbers out of range are refused
 * before anything grows.
 */
#include "assemble/AssemblyState.h"

#include <algorithm>

namespace kestrav {

TPageMapEntry* TPageMap::At(std::int64_t page) {
  if (page < 0 || page > kLastMappedPage) return nullptr;
  // Page 5000 lands in block 1 at entry 904; block 0, if unwritten, stays null, which Get reads as
  // zeros.
  const auto b = static_cast<std::size_t>(page / kBlockPages);
  if (b >= blocks_.size()) blocks_.resize(b + 1);
  if (!blocks_[b]) blocks_[b] = std::make_unique<TBlock>();  // zero entries
  size_ = std::max(size_, page + 1);
  return &(*blocks_[b])[static_cast<std::size_t>(page % kBlockPages)];
}

bool TFragmentChosen::Choose(std::int64_t fragmentNo) {
  if (fragmentNo < 0 || fragmentNo > kLastFragmentNo) return false;
  if (fragmentNo >= static_cast<std::int64_t>(chosen_.size())) chosen_.resize(static_cast<std::size_t>(fragmentNo) + 1, 0);
  chosen_[static_cast<std::size_t>(fragmentNo)] = 1;
  return true;
}

}  // namespace kestrav

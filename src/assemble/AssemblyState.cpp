#include "assemble/AssemblyState.h"

namespace kestrav {

TPageMapEntry* TPageMap::At(std::int64_t page) {
  if (page < 0 || page > kLastMappedPage) return nullptr;
  if (page >= static_cast<std::int64_t>(entries_.size())) entries_.resize(static_cast<std::size_t>(page) + 1);
  return &entries_[static_cast<std::size_t>(page)];
}

bool TFragmentChosen::Choose(std::int64_t fragmentNo) {
  if (fragmentNo < 0 || fragmentNo > kLastFragmentNo) return false;
  if (fragmentNo >= static_cast<std::int64_t>(chosen_.size())) chosen_.resize(static_cast<std::size_t>(fragmentNo) + 1, 0);
  chosen_[static_cast<std::size_t>(fragmentNo)] = 1;
  return true;
}

}  // namespace kestrav

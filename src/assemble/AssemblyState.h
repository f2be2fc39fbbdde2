// State of the assembly tools: what the allocation pages and the page links
// placed so far say of each page of the file being assembled (PageMap), and
// which fragments the second search has taken (FragmentChosen). Both grow
// as they are written; an entry never written reads as zero.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/Allocation.h"
#include "format/Page.h"

namespace kestrav {

// Pages 0 to kLastMappedPage. Writes beyond it are refused. Entries are
// kept in blocks of kBlockPages made when a page of theirs is first
// written, so a map that names a few pages far apart stays small.
class TPageMap {
 public:
  static constexpr std::int64_t kLastMappedPage = 10000000;
  static constexpr std::int64_t kBlockPages = 4096;

  // The entry of `page`; a zero entry for a page never written, beyond the
  // map or negative.
  TPageMapEntry Get(std::int64_t page) const {
    if (page < 0 || page >= size_) return {};
    const auto& block = blocks_[static_cast<std::size_t>(page / kBlockPages)];
    return block ? (*block)[static_cast<std::size_t>(page % kBlockPages)] : TPageMapEntry{};
  }
  // The entry of `page` to change, the map grown to hold it; nullptr when
  // page is negative or beyond kLastMappedPage.
  TPageMapEntry* At(std::int64_t page);
  // Pages 0 to Size() - 1 may hold non-zero entries.
  std::int64_t Size() const { return size_; }
  void Clear() {
    blocks_.clear();
    size_ = 0;
  }

 private:
  using TBlock = std::array<TPageMapEntry, kBlockPages>;
  std::vector<std::unique_ptr<TBlock>> blocks_;
  std::int64_t size_ = 0;
};

// Fragment numbers (row - 1 of the fragment table) 0 to kLastFragmentNo.
class TFragmentChosen {
 public:
  static constexpr std::int64_t kLastFragmentNo = 1000000;

  bool IsChosen(std::int64_t fragmentNo) const {
    return fragmentNo >= 0 && fragmentNo < static_cast<std::int64_t>(chosen_.size()) &&
           chosen_[static_cast<std::size_t>(fragmentNo)] != 0;
  }
  // Marks the fragment chosen; false, marking nothing, when its number is
  // negative or beyond kLastFragmentNo.
  bool Choose(std::int64_t fragmentNo);
  void Clear() { chosen_.clear(); }

 private:
  std::vector<std::uint8_t> chosen_;
};

// Fitting and conflicting pages of a fragment judged against PageMap.
struct TPageFit {
  std::int32_t Fits = 0;
  std::int32_t Conflicts = 0;
};

struct AssemblyState {
  TPageMap PageMap;
  TFragmentChosen FragmentChosen;
  // The head page file the state belongs to ("" before any): choosing it
  // again keeps what the second search learned of it.
  std::string HeadPath;
  // The LSN of the head run's boot page (page 9), when the head run holds
  // it: allocated pages far ahead of it belong to another database.
  std::optional<TLsn> BootLsn;
  // Opening a store starts afresh: the next choice of a head page file,
  // whichever it is, begins a new state.
  void Forget() { HeadPath.clear(); }
};

}  // namespace kestrav

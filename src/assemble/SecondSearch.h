// The second search for missed fragments, on the fragment list (the head
// run of the current database file and the fragments chosen so far). For
// each gap between neighbouring items, and from the last item to the
// declared file size, it takes at most one fragment that lies wholly inside
// the gap: the first that PageMap confirms, else the first it cannot judge.
// PageMap learns from every page placed: PFS pages say which pages are
// allocated (and which are IAM pages), IAM pages which object owns them,
// data and index pages the owners of their neighbours.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "assemble/AssemblyState.h"
#include "assemble/FragmentList.h"
#include "platform/Reporter.h"
#include "scan/DataFile.h"
#include "scan/OpenStore.h"

namespace kestrav {

// Ratings of a candidate fragment.
enum TRating { kFits = 1, kRejected = 2, kUndecided = 3 };

// The page headers of the fragments whose every page a check read, by
// fragment table row, kept for mapping the one taken without reading them
// again (at most kMaxHeaderBytes of them).
struct TCheckedHeaders {
  static constexpr std::size_t kMaxHeaderBytes = 64u << 20;
  std::map<std::int32_t, std::vector<std::uint8_t>> ByRow;  // kPageHeaderSize bytes per page, in page order
  std::size_t Bytes = 0;
  void Clear() {
    ByRow.clear();
    Bytes = 0;
  }
};

// Positions of the store's FragmentIndex whose fragments have
// FirstPage >= a and EndPage <= b.
void FindGapFragments(const TStore& store, std::int32_t a, std::int32_t b, std::vector<std::int32_t>& list);
// The fragment at that position of FragmentIndex: kFits, kRejected (no
// pages, beyond the declared size, a page that conflicts) or kUndecided.
// With `checked`, the headers its check read whole are kept there.
std::int32_t RateFragment(const TStore& store, const TDataFile& file, const AssemblyState& assembly,
                          std::int32_t position, TReporter& reporter, TCheckedHeaders* checked = nullptr);
// The n pages of the fragment table's row `row` (first page number
// `first`) against PageMap, up to the first conflict; with `checked`, the
// headers of a check that read every page are kept there.
TPageFit CheckFragmentPages(const TStore& store, const AssemblyState& assembly, std::int32_t row, std::int32_t n,
                            std::int32_t first, TReporter& reporter, TCheckedHeaders* checked = nullptr);
// Enters a source's pages into PageMap: row 0 the head page file, else
// that row's fragment (its headers taken from `checked` when they are
// there). 0 done, 1 a page could not be read (reported).
std::int32_t MapFragmentPages(const TStore& store, const TDataFile& file, AssemblyState& assembly, std::int32_t row,
                              std::int32_t first, TReporter& reporter, const TCheckedHeaders* checked = nullptr);

// Starts the assembly state of the current database file: PageMap and the
// chosen fragments afresh, the PFS pages of its declared size pending, and
// its head run mapped. When the state already belongs to this head page
// file (chosen again since the store was opened), it is kept as it is:
// false then, true when it was started afresh.
bool BeginAssembly(const TStore& store, const TDataFile& file, AssemblyState& assembly, TReporter& reporter);

enum class TSearchStatus {
  Done,        // every gap searched ("本次找到碎片数量N。二次查找完毕")
  NotStarted,  // the list is empty or does not start with page 0
  ListError,   // two items overlap ("error")
  Stopped,     // a chosen fragment could not be mapped
};

struct TSearchResult {
  TSearchStatus Status = TSearchStatus::NotStarted;
  std::int32_t Found = 0;  // fragments chosen by this run
};

// One run of the second search over the list as it stands.
TSearchResult SecondSearch(const TStore& store, const TDataFile& file, AssemblyState& assembly,
                           const TFragmentList& list, TReporter& reporter);

}  // namespace kestrav

#include "format/FreedPages.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "format/Allocation.h"
#include "format/Page.h"

namespace kestrav {

namespace {

// (file number, page number).
using TPageKey = std::pair<std::uint16_t, std::int32_t>;

// A page at page-index number n, read and checked: its bytes with the torn
// bits restored, or nullopt when it cannot be read or fails its check.
std::optional<std::vector<std::uint8_t>> SoundPage(TPageSource& Source, std::int32_t n) {
  std::vector<std::uint8_t> page(kPageSize);
  if (!Source.ReadPage(n, page) || !CheckPageIntegrity(page)) return std::nullopt;
  FixTornBits(page);
  return page;
}

// What the PFS pages present in the index say of a page's allocation; each
// PFS page is read once.
class TPfsPages {
 public:
  TPfsPages(TPageSource& source, const TPageIndex& index) : source_(source) {
    const std::int32_t inUse = index.InUse();
    for (std::int32_t n = 0; n < inUse; ++n) {
      const TPageIndexEntry& e = index.Entries[static_cast<std::size_t>(n)];
      if (e.PageType == PageType::Pfs && e.PageNo >= 0 && PfsPageOf(e.PageNo) == e.PageNo)
        copies_[{e.FileNo, e.PageNo}].push_back(n);
    }
  }

  // True or false when every sound copy of the PFS page covering the page
  // describes it and they agree (false only when all clear the allocated
  // bit); nullopt when no sound copy describes it.
  std::optional<bool> Allocated(std::uint16_t fileNo, std::int32_t pageNo) {
    if (pageNo < 0) return std::nullopt;
    const std::int32_t pfs = PfsPageOf(pageNo);
    const auto at = static_cast<std::size_t>(pfs == 1 ? pageNo : pageNo - pfs);
    const auto& found = SoundCopies({fileNo, pfs});
    if (found.empty()) return std::nullopt;
    for (const auto& bytes : found) {
      if (at >= bytes.size()) return std::nullopt;
      if ((bytes[at] & kPfsAllocated) != 0) return true;
    }
    return false;
  }

  // True when a sound copy of the PFS page covering the page is present
  // (whether or not it describes the page).
  bool Present(std::uint16_t fileNo, std::int32_t pageNo) {
    return pageNo >= 0 && !SoundCopies({fileNo, PfsPageOf(pageNo)}).empty();
  }

 private:
  const std::vector<std::vector<std::uint8_t>>& SoundCopies(const TPageKey& key) {
    auto it = sound_.find(key);
    if (it != sound_.end()) return it->second;
    std::vector<std::vector<std::uint8_t>> found;
    if (auto c = copies_.find(key); c != copies_.end())
      for (std::int32_t n : c->second)
        if (auto page = SoundPage(source_, n); page && (*page)[1] == PageType::Pfs) {
          const std::span<const std::uint8_t> bytes = PfsBytes(*page);
          if (!bytes.empty()) found.emplace_back(bytes.begin(), bytes.end());
        }
    return sound_.emplace(key, std::move(found)).first->second;
  }

  TPageSource& source_;
  std::map<TPageKey, std::vector<std::int32_t>> copies_;
  std::map<TPageKey, std::vector<std::vector<std::uint8_t>>> sound_;
};

constexpr std::int32_t kExtentPages = 8;

}  // namespace

std::int32_t PfsPageOf(std::int32_t PageNo) {
  return PageNo < kPfsInterval ? 1 : PageNo / kPfsInterval * kPfsInterval;
}

TAllocatedPages KeepAllocatedPages(TPageSource& Source, const TPageIndex& Index,
                                   const std::vector<std::int32_t>& Pages, const std::vector<std::int32_t>* IamPages) {
  TAllocatedPages result;
  TPfsPages pfs(Source, Index);
  const std::int32_t inUse = Index.InUse();
  const auto entry = [&](std::int32_t n) -> const TPageIndexEntry* {
    return n >= 0 && n < inUse ? &Index.Entries[static_cast<std::size_t>(n)] : nullptr;
  };
  // The single pages the trusted IAM pages name.
  std::set<TPageKey> singles;
  if (IamPages) {
    std::vector<std::int32_t> allocated, all;
    for (std::int32_t n : *IamPages)
      if (const TPageIndexEntry* e = entry(n)) {
        all.push_back(n);
        if (pfs.Allocated(e->FileNo, e->PageNo) == true) allocated.push_back(n);
      }
    for (std::int32_t n : allocated.empty() ? all : allocated) {
      const auto page = SoundPage(Source, n);
      if (!page) continue;
      const TIamPage iam = ReadIamPage(*page);
      if (!iam.HasHeader) continue;
      for (std::int32_t single : iam.SinglePages)
        if (single > 0) singles.insert({entry(n)->FileNo, single});
    }
  }
  for (std::int32_t n : Pages) {
    std::optional<bool> allocated;
    const TPageIndexEntry* e = entry(n);
    if (e) {
      allocated = pfs.Allocated(e->FileNo, e->PageNo);
      if (!allocated && !pfs.Present(e->FileNo, e->PageNo)) result.Unknown.push_back(e->PageNo);
    }
    if (allocated == false) {
      if (!singles.count({e->FileNo, e->PageNo})) {
        ++result.LeftOut;
        continue;
      }
      result.Contradicted.push_back(e->PageNo);
    }
    result.Pages.push_back(n);
  }
  std::sort(result.Contradicted.begin(), result.Contradicted.end());
  std::sort(result.Unknown.begin(), result.Unknown.end());
  return result;
}

std::vector<std::int32_t> SelectIamPages(TSqlVersion Version, const TPageIndex& Index, std::int32_t UnitObjId,
                                         std::uint16_t UnitIndexId) {
  std::vector<std::int32_t> pages;
  const std::int32_t count = Index.InUse();
  for (std::int32_t n = 0; n < count; ++n) {
    const TPageIndexEntry& e = Index.Entries[static_cast<std::size_t>(n)];
    if (e.PageType != PageType::Iam || !SameObjectId(e, UnitObjId)) continue;
    if (Version == TSqlVersion::Sql2000 ? (SameIndexId(e, 0) || SameIndexId(e, 1)) : SameIndexId(e, UnitIndexId))
      pages.push_back(n);
  }
  return pages;
}

TDamageList MissingTablePages(TPageSource& Source, const TPageIndex& Index, const std::vector<std::int32_t>& IamPages,
                              std::int64_t FileEnd) {
  TDamageList missing;
  const std::int32_t inUse = Index.InUse();
  // Pages listed, with whether the IAM page names them one by one.
  std::map<TPageKey, bool> listed;
  for (std::int32_t n : IamPages) {
    if (n < 0 || n >= inUse) continue;
    const std::uint16_t fileNo = Index.Entries[static_cast<std::size_t>(n)].FileNo;
    const auto page = SoundPage(Source, n);
    if (!page) continue;
    const TIamPage iam = ReadIamPage(*page);
    if (!iam.HasHeader) continue;
    for (std::int32_t single : iam.SinglePages)
      if (single > 0) listed[{fileNo, single}] = true;
    for (std::size_t j = 0; j < iam.ExtentBits.size(); ++j)
      for (int b = 0; b < 8; ++b) {
        if ((iam.ExtentBits[j] >> b & 1) == 0) continue;
        const std::int64_t first = static_cast<std::int64_t>(iam.StartPage) + 64 * static_cast<std::int64_t>(j) + 8 * b;
        for (std::int64_t p = first; p < first + kExtentPages && p <= INT32_MAX; ++p)
          listed.emplace(TPageKey{fileNo, static_cast<std::int32_t>(p)}, false);
      }
  }
  if (listed.empty()) return missing;
  // The pages some stream holds drop out of the list.
  for (std::int32_t n = 0; n < inUse && !listed.empty(); ++n) {
    const TPageIndexEntry& e = Index.Entries[static_cast<std::size_t>(n)];
    if (e.PageType != 0) listed.erase({e.FileNo, e.PageNo});
  }
  TPfsPages pfs(Source, Index);
  std::set<std::int32_t> reported;
  for (const auto& [page, single] : listed) {
    // An extent's page is lost only when it was in use.
    if (!single && pfs.Allocated(page.first, page.second) != true) continue;
    if (!reported.insert(page.second).second) continue;
    const bool pastEnd = FileEnd >= 0 && page.second >= FileEnd;
    missing.push_back({pastEnd ? TDamageKind::PagePastEnd : TDamageKind::PageMissing, page.second, -1, kRowsUnknown, 0,
                       single ? "single page of the table's IAM page" : "page of an extent of the table's IAM page"});
  }
  return missing;
}

}  // namespace kestrav

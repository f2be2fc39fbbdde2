#include "assemble/SecondSearch.h"

#include "assemble/CutPages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <string>
#include <vector>

#include "format/FreedPages.h"
#include "format/Page.h"
#include "format/PageEvidence.h"
#include "platform/ByteReader.h"
#include "platform/Messages.h"

namespace kestrav {

namespace {

// The window lets pending events run this often while a source is mapped.
constexpr std::int32_t kPagesPerMessageCheck = 256;

std::string Decimal(std::int64_t v) { return std::to_string(v); }

std::int32_t ClampPage(std::int64_t page) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(page, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Enters the pages of one source into PageMap (MapFragmentPages). A write
// beyond the map's last page is refused; the first refusal is logged.
class PageMapper {
 public:
  PageMapper(TPageMap& map, std::int16_t fileId, std::int32_t row, TReporter& reporter)
      : Map(map), fileId_(fileId), row_(row), R(reporter) {}

  // Page k of the source, at page number q, whose torn bits are restored.
  void MapPage(std::int32_t k, std::int64_t q, std::span<const std::uint8_t> page) {
    k_ = k;
    const ByteReader r(page);
    switch (r.U8(1)) {
      case PageType::Pfs: MapPfs(q, r); break;
      case PageType::Iam: MapIam(q, r); break;
      default: MapLinks(r); break;
    }
  }

 private:
  TPageMapEntry* Entry(std::int64_t page) {
    TPageMapEntry* e = Map.At(page);
    if (!e && !refused_) {
      refused_ = true;
      R.Line(msg::kPageBeyondMap + Decimal(page));
    }
    return e;
  }

  void MapPfs(std::int64_t q, const ByteReader& r) {
    if (TPageMapEntry* own = Entry(q)) own->OwnerId = r.I32(24);
    const std::int64_t p = r.U32(32);
    const auto bytes = PfsBytes(r.Bytes());
    for (std::size_t j = 0; j < bytes.size(); ++j) {
      const std::int64_t t = p == 1 ? static_cast<std::int64_t>(j) : p + static_cast<std::int64_t>(j);
      const std::uint8_t b = bytes[j];
      if (b & kPfsAllocated) {
        if (TPageMapEntry* e = Entry(t)) {
          e->Allocated = 1;
          if (b & kPfsIamPage) e->Mark = kIamMark;
        }
      } else if (t < Map.Size()) {
        Map.At(t)->Allocated = 0;
      }
    }
  }

  void MapIam(std::int64_t q, const ByteReader& r) {
    const std::int32_t o = r.I32(24);
    if (TPageMapEntry* own = Entry(q)) own->OwnerId = o;
    const TIamPage iam = ReadIamPage(r.Bytes());
    if (!iam.HasHeader) return;
    for (std::int32_t t : iam.SinglePages) Claim(t, o, t > 0, msg::kMixedClaim);
    for (std::size_t j = 0; j < iam.ExtentBits.size(); ++j) {
      const std::uint8_t byte = iam.ExtentBits[j];
      for (int b = 0; b < 8; ++b) {
        if (!(byte & (1u << b))) continue;
        const std::int64_t x = static_cast<std::int64_t>(j) * 64 + b * 8 + iam.StartPage;
        for (std::int64_t t = x; t < x + 8; ++t) Claim(t, o, x > 0, msg::kUniformClaim);
      }
    }
  }

  // Page t claimed for owner o by an IAM page, when `condition` holds: a
  // page without owner, or one whose owner came from a link, takes o; a
  // different owner learned from an IAM page is kept and logged.
  void Claim(std::int64_t t, std::int32_t o, bool condition, const char* text) {
    if (!condition) return;
    const TPageMapEntry e = Map.Get(t);
    if (e.OwnerId != 0) {
      if (e.OwnerId == o || e.OwnerId == kAllocationPageOwner) return;
      if (e.Linked == 0) {
        R.Line(Decimal(row_) + ":" + Decimal(k_) + text + Decimal(e.OwnerId) + msg::kNewOwner + Decimal(o) +
                    msg::kAbout + Decimal(t));
        return;
      }
    }
    if (TPageMapEntry* w = Entry(t)) {
      w->OwnerId = o;
      w->Linked = 0;
    }
  }

  // The neighbours a data or index page points at belong to its object.
  void MapLinks(const ByteReader& r) {
    const std::int32_t prev = r.I32(8), next = r.I32(16);
    if (prev == 0 && next == 0) return;
    const std::int32_t o = r.I32(24);
    const std::uint16_t fileId = static_cast<std::uint16_t>(fileId_);
    const std::pair<std::int32_t, std::uint16_t> pointers[] = {{prev, r.U16(12)}, {next, r.U16(20)}};
    for (const auto& [page, file] : pointers) {
      if (page <= 0 || file != fileId) continue;
      const TPageMapEntry e = Map.Get(page);
      if (e.Allocated != 1) return;
      if (e.OwnerId == 0) {
        TPageMapEntry* w = Map.At(page);  // allocated, so inside the map
        w->OwnerId = o;
        w->Linked = 1;
      } else if (e.OwnerId != o) {
        R.Line(Decimal(row_) + ":" + Decimal(k_) + msg::kLinkClaim + Decimal(e.OwnerId) + msg::kNewOwner + Decimal(o) +
                    msg::kAbout + Decimal(page));
      }
    }
  }

  TPageMap& Map;
  const std::int16_t fileId_;
  const std::int32_t row_;
  TReporter& R;
  std::int32_t k_ = 0;
  bool refused_ = false;
};

// One run of the second search over the list as it stood at the start.
class SecondSearchRun {
 public:
  SecondSearchRun(const TStore& store, const TDataFile& file, AssemblyState& assembly, TReporter& reporter)
      : St(store), F(file), A(assembly), R(reporter) {}

  TSearchResult Execute(const TFragmentList& items) {
    TSearchResult result;
    if (items.empty() || items.front().FirstPage != 0) return result;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::int64_t e = items[i].EndPage;
      const std::int64_t g = i + 1 < items.size() ? items[i + 1].FirstPage : F.DeclaredFilePages;
      if (g < e) {
        R.Message(msg::kError);
        result.Status = TSearchStatus::ListError;
        return result;
      }
      if (g == e) continue;
      // Where the item after the gap begins on the volume (-1: no item, or
      // unknown).
      std::int64_t nextSector = -1;
      if (i + 1 < items.size() && items[i + 1].Row >= 1 && items[i + 1].Row <= St.FragmentCount())
        nextSector = St.Row(static_cast<std::int32_t>(items[i + 1].Row)).At;
      if (!SearchGap(e, g, LastPageSector(St, F, items[i]), nextSector)) {
        result.Status = TSearchStatus::Stopped;
        result.Found = found_;
        return result;
      }
      R.Yield();
    }
    R.Line(msg::SearchDoneLine(found_));
    result.Status = TSearchStatus::Done;
    result.Found = found_;
    return result;
  }

 private:
  // How far the fragment at `position` of FragmentIndex lies after
  // `endSector` on the volume; one before it counts as farther than any
  // after it.
  std::int64_t Distance(std::int32_t position, std::int64_t endSector) const {
    const std::int32_t no = St.FragmentIndex[static_cast<std::size_t>(position)].FragmentNo;
    if (no < 0 || no >= St.FragmentCount()) return std::numeric_limits<std::int64_t>::max();
    const std::int64_t d = std::int64_t{St.FragmentTable[static_cast<std::size_t>(no)].At} - endSector;
    return d > 0 ? d : (std::int64_t{1} << 40) - d;
  }

  // Takes at most one fragment for the gap [e, g) after an item whose last
  // page lies at endSector, before one that begins at nextSector; false
  // when the run ends. Of the fragments that
  // fit it takes the one that lies nearest after endSector, else of those
  // that cannot be judged the nearest: a file's pieces follow one another on
  // the volume, and another database's fragments with the same pages, which
  // the allocation pages cannot tell apart, lie elsewhere. When the sector
  // is unknown, the first in page order.
  // True when the file's maps mark every page of the fragment at
  // `position` free (the PFS page describing each was read: it gave its
  // place an owner): it brings
  // nothing the file needs, and another database's pages fit there as well
  // as leftovers of the file's own.
  bool OnlyFreePlaces(std::int32_t position) const {
    const TFragmentIndexEntry& entry = St.FragmentIndex[static_cast<std::size_t>(position)];
    for (std::int64_t p = entry.FirstPage; p < entry.EndPage; ++p) {
      if (A.PageMap.Get(PfsPageOf(static_cast<std::int32_t>(p))).OwnerId == 0 || A.PageMap.Get(p).Allocated != 0)
        return false;
    }
    return entry.EndPage > entry.FirstPage;
  }

  // Such a fragment is the file's own only where it lies on the volume
  // between the pieces around its gap, as a file's pieces follow one
  // another.
  bool BetweenNeighbours(std::int32_t position, std::int64_t endSector, std::int64_t nextSector) const {
    const TFragmentIndexEntry& entry = St.FragmentIndex[static_cast<std::size_t>(position)];
    if (endSector < 0 || nextSector < 0 || entry.FragmentNo < 0 || entry.FragmentNo >= St.FragmentCount())
      return false;
    const TFragmentRow& row = St.FragmentTable[static_cast<std::size_t>(entry.FragmentNo)];
    return row.At > endSector &&
           std::int64_t{row.At} + std::int64_t{std::max(row.Length, 0)} * kSectorsPerPage <= nextSector;
  }

  bool SearchGap(std::int64_t e, std::int64_t g, std::int64_t endSector, std::int64_t nextSector) {
    checked_.Clear();  // the headers of this gap's candidates only
    std::vector<std::int32_t> candidates;
    FindGapFragments(St, ClampPage(e), ClampPage(g), candidates);
    if (endSector >= 0) {
      std::vector<std::pair<std::int64_t, std::int32_t>> byDistance;
      byDistance.reserve(candidates.size());
      for (std::int32_t c : candidates) byDistance.emplace_back(Distance(c, endSector), c);
      std::stable_sort(byDistance.begin(), byDistance.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t c = 0; c < candidates.size(); ++c) candidates[c] = byDistance[c].second;
    }
    std::int32_t undecided = -1;
    for (std::int32_t c : candidates) {
      const std::int32_t rating = Rate(c);
      if (rating != kRejected && OnlyFreePlaces(c) && !BetweenNeighbours(c, endSector, nextSector)) continue;
      if (rating == kFits) return Take(c, msg::kFound);
      if (rating == kUndecided && undecided < 0) undecided = c;
    }
    if (undecided >= 0) return Take(undecided, msg::kFoundUndecided);
    return true;
  }

  std::int32_t Rate(std::int32_t position) {
    const std::int32_t no = St.FragmentIndex[static_cast<std::size_t>(position)].FragmentNo;
    if (no > TFragmentChosen::kLastFragmentNo) {
      R.Line(msg::kFragmentBeyondLimit + Decimal(no));
      return kRejected;
    }
    return RateFragment(St, F, A, position, R, &checked_);
  }

  bool Take(std::int32_t position, const char* text) {
    const TFragmentIndexEntry entry = St.FragmentIndex[static_cast<std::size_t>(position)];
    ++found_;
    R.Line(text + Decimal(entry.FragmentNo));
    A.FragmentChosen.Choose(entry.FragmentNo);
    const bool mapped = MapFragmentPages(St, F, A, entry.FragmentNo + 1, entry.FirstPage, R, &checked_) == 0;
    checked_.Clear();
    if (!mapped) {
      R.Line(msg::kPageInfoError + Decimal(entry.FragmentNo));
      return false;
    }
    return true;
  }

  const TStore& St;
  const TDataFile& F;
  AssemblyState& A;
  TReporter& R;
  std::int32_t found_ = 0;
  TCheckedHeaders checked_;
};

}  // namespace

void FindGapFragments(const TStore& store, std::int32_t a, std::int32_t b, std::vector<std::int32_t>& list) {
  list.clear();
  const auto& index = store.FragmentIndex;
  const std::int32_t count =
      std::clamp<std::int32_t>(store.FragmentCount(), 0, static_cast<std::int32_t>(index.size()));
  // FragmentIndex is sorted by FirstPage: the fragments inside [a, b) start
  // from the first at or after a; one that starts after b has no page in
  // the gap (only a negative length would end it at or before b).
  const auto begin = index.begin();
  auto at = std::lower_bound(begin, begin + count, a,
                             [](const TFragmentIndexEntry& e, std::int32_t page) { return e.FirstPage < page; });
  for (; at != begin + count && at->FirstPage <= b; ++at)
    if (at->EndPage <= b) list.push_back(static_cast<std::int32_t>(at - begin));
}

std::int32_t RateFragment(const TStore& store, const TDataFile& file, const AssemblyState& assembly,
                          std::int32_t position, TReporter& reporter, TCheckedHeaders* checked) {
  if (position < 0 || static_cast<std::size_t>(position) >= store.FragmentIndex.size()) return kRejected;
  const std::int32_t row = store.FragmentIndex[static_cast<std::size_t>(position)].FragmentNo + 1;
  const TFragmentRow& fragment = store.Row(row);
  // A fragment without pages fills no gap: taking it would find it again in
  // every run.
  if (fragment.Length < 1) return kRejected;
  // It must end within the file's declared size.
  if (std::int64_t{fragment.PageId} + fragment.Length > file.DeclaredFilePages) return kRejected;
  const TPageFit fit = CheckFragmentPages(store, assembly, row, fragment.Length, fragment.PageId, reporter, checked);
  if (fit.Conflicts > 0) return kRejected;
  return fit.Fits > 0 ? kFits : kUndecided;
}

namespace {

// The pages of a file of page records, read for their headers: only the
// header of a record whose page the file's size shows whole (one small read
// each, the cheapest way to a header), else the page whole, whose read then
// decides. A header is all a page's verdict or links need, and mending torn
// bits never touches it (it mends the ends of sectors 1 to 15).
class TPageHeaders {
 public:
  // `cached`: the headers of records cachedFirst on, read a moment ago.
  TPageHeaders(const TFileStream& file, std::int64_t stride, const std::vector<std::uint8_t>* cached = nullptr,
               std::int64_t cachedFirst = 0)
      : file_(file), stride_(stride), size_(file.Size()), cached_(cached), cachedFirst_(cachedFirst) {}
  // The header of `record`; empty when the record cannot be read.
  std::span<const std::uint8_t> Header(std::int64_t record) {
    record_ = record;
    whole_ = false;
    if (cached_ && record >= cachedFirst_ &&
        static_cast<std::uint64_t>(record - cachedFirst_) < cached_->size() / kPageHeaderSize)
      return std::span<const std::uint8_t>(*cached_).subspan(
          static_cast<std::size_t>(record - cachedFirst_) * kPageHeaderSize, kPageHeaderSize);
    if (record < 0 || stride_ < kPageSize || record > INT64_MAX / stride_) return {};
    const bool shown = size_ >= 0 && record * stride_ + kPageSize <= size_;
    const auto header = std::span<std::uint8_t>(page_).first(kPageHeaderSize);
    if (shown && file_.ReadAt(record * stride_, header) == std::int64_t{kPageHeaderSize}) return header;
    return Whole().empty() ? std::span<const std::uint8_t>() : header;
  }
  // The page of the record last asked for, whole and as stored; empty when
  // it cannot be read whole.
  std::span<const std::uint8_t> Whole() {
    if (!whole_) {
      if (record_ < 0 || file_.ReadAt(record_ * stride_, page_) != kPageSize) return {};
      whole_ = true;
    }
    return page_;
  }

 private:
  const TFileStream& file_;
  const std::int64_t stride_;
  const std::int64_t size_;  // -1 when unknown
  std::vector<std::uint8_t> page_ = std::vector<std::uint8_t>(kPageSize, 0);
  const std::vector<std::uint8_t>* cached_;
  const std::int64_t cachedFirst_;
  std::int64_t record_ = -1;
  bool whole_ = false;  // page_ holds the whole page of record_
};

}  // namespace

TPageFit CheckFragmentPages(const TStore& store, const AssemblyState& assembly, std::int32_t row, std::int32_t n,
                            std::int32_t first, TReporter& reporter, TCheckedHeaders* checked) {
  TPageFit fit;
  const std::int64_t s = std::int64_t{store.Row(row).FilePos} - n;
  TPageHeaders pages(store.FragmentFileStream, kPageRecordSize);
  // The headers are kept when there is room for all of them.
  std::vector<std::uint8_t> kept;
  const auto bytes = static_cast<std::size_t>(std::max(n, 0)) * kPageHeaderSize;
  const bool keep = checked && checked->Bytes + bytes <= TCheckedHeaders::kMaxHeaderBytes;
  if (keep) kept.reserve(bytes);
  for (std::int32_t k = 0; k < n; ++k) {
    const std::span<const std::uint8_t> header = pages.Header(s + k);
    if (header.empty()) {
      reporter.Message(msg::kReadFileError);
      return fit;
    }
    if (keep) kept.insert(kept.end(), header.begin(), header.end());
    const ByteReader r(header);
    const TPageMapEntry entry = assembly.PageMap.Get(std::int64_t{first} + k);
    TPageVerdict verdict = JudgePage(entry, r.U8(0), r.U8(1), r.I32(24));
    // A page the file allocated, with an LSN far ahead of the file's boot
    // page: written by another database. (Unallocated pages may hold
    // leftovers of any kind.)
    if (assembly.BootLsn && entry.Allocated == 1 && r.U8(0) == 1 && LsnBeyondBoot(header, *assembly.BootLsn))
      verdict = TPageVerdict::Conflict;
    if (verdict == TPageVerdict::Fits) ++fit.Fits;
    // The first conflicting page decides.
    if (verdict == TPageVerdict::Conflict) {
      ++fit.Conflicts;
      return fit;
    }
  }
  if (keep) {
    checked->Bytes += bytes;
    checked->ByRow[row] = std::move(kept);
  }
  return fit;
}

std::int32_t MapFragmentPages(const TStore& store, const TDataFile& file, AssemblyState& assembly, std::int32_t row,
                              std::int32_t first, TReporter& reporter, const TCheckedHeaders* checked) {
  // Row 0 is the head run, as the fragment list numbers it; `first` is the
  // source's first page number (0 for the head page file).
  const bool head = row == 0;
  const TFileStream& source = head ? file.DataFileStream : store.FragmentFileStream;
  std::int64_t firstRecord = 0, count = 0, stride = kPageRecordSize, firstPage = first;
  if (head) {
    count = file.HeadPageCount;
    stride = file.PageRecordSize;
    firstPage = 0;
  } else {
    const TFragmentRow& fragment = store.Row(row);
    firstRecord = std::int64_t{fragment.FilePos} - fragment.Length;
    count = fragment.Length;
    firstPage = fragment.PageId;
  }
  const TPageMap& map = assembly.PageMap;
  PageMapper mapper(assembly.PageMap, store.FileId, row, reporter);
  // Headers first: data and index pages give their links from the header
  // alone; allocation pages are read whole.
  const std::vector<std::uint8_t>* cached = nullptr;
  if (checked && !head)
    if (const auto found = checked->ByRow.find(row); found != checked->ByRow.end()) cached = &found->second;
  TPageHeaders pages(source, stride, cached, firstRecord);
  std::vector<std::uint8_t> page(kPageSize, 0);
  for (std::int64_t k = 0; k < count; ++k) {
    const std::int64_t record = firstRecord + k;
    const std::span<const std::uint8_t> header = pages.Header(record);
    if (header.empty()) {
      reporter.Message(head ? msg::kReadHeadFileError : msg::kReadFileError);
      return 1;
    }
    if (k % kPagesPerMessageCheck == kPagesPerMessageCheck - 1) reporter.Yield();
    // Only pages of this server's header that the file allocated say
    // anything: data, index, IAM and PFS pages; a PFS page's place takes
    // only a PFS page.
    const std::int64_t q = firstPage + k;
    const std::uint8_t type = header[1];
    const std::uint8_t allocated = map.Get(q).Allocated;
    if (header[0] != 1 || allocated == 0) continue;
    if (type != PageType::Data && type != PageType::Index && type != PageType::Iam && type != PageType::Pfs)
      continue;
    if (allocated == kPfsPending && type != PageType::Pfs) continue;
    if (type != PageType::Iam && type != PageType::Pfs) {
      mapper.MapPage(static_cast<std::int32_t>(k), q, header);
      continue;
    }
    const std::span<const std::uint8_t> stored = pages.Whole();
    if (stored.empty()) {
      reporter.Message(head ? msg::kReadHeadFileError : msg::kReadFileError);
      return 1;
    }
    std::copy(stored.begin(), stored.end(), page.begin());
    // The last page of a source may be cut on volumes with clusters smaller
    // than a page; an allocation page is only read whole.
    if (store.SectorsPerCluster < 16 && k == count - 1 && !CheckPageIntegrity(page)) continue;
    FixTornBits(page);
    mapper.MapPage(static_cast<std::int32_t>(k), q, page);
  }
  return 0;
}

bool BeginAssembly(const TStore& store, const TDataFile& file, AssemblyState& assembly, TReporter& reporter) {
  const std::string head = file.DataFileStream.Path();
  if (!assembly.HeadPath.empty() && assembly.HeadPath == head) return false;
  // A new database file: nothing learned of another file applies to it.
  assembly.PageMap.Clear();
  assembly.FragmentChosen.Clear();
  assembly.HeadPath = head;
  assembly.BootLsn.reset();
  if (file.HeadPageCount > 9 && file.PageRecordSize >= kPageSize) {
    std::vector<std::uint8_t> boot(kPageSize, 0);
    if (file.DataFileStream.ReadAt(9 * std::int64_t{file.PageRecordSize}, boot) == kPageSize)
      assembly.BootLsn = BootPageLsn(boot, static_cast<std::uint16_t>(store.FileId));
  }
  // Until a PFS page is mapped nothing marks its place; only a PFS page is
  // mapped there.
  for (std::int32_t p : PfsPagesBelow(file.DeclaredFilePages)) {
    TPageMapEntry* e = assembly.PageMap.At(p);
    if (!e) {
      reporter.Line(msg::kPageBeyondMap + Decimal(p));
      break;
    }
    e->Allocated = kPfsPending;
  }
  MapFragmentPages(store, file, assembly, 0, 0, reporter);
  return true;
}

TSearchResult SecondSearch(const TStore& store, const TDataFile& file, AssemblyState& assembly,
                           const TFragmentList& list, TReporter& reporter) {
  return SecondSearchRun(store, file, assembly, reporter).Execute(list);
}

}  // namespace kestrav

// The second search for missed fragments (Button12) and the fragment list
// it works on (ListView4). The list's first item is the run of the head
// page file; further items are fragments the search chose. For each gap
// between neighbouring items, and from the last item to the declared file
// size, the search takes at most one fragment that lies wholly inside the
// gap: the first that PageMap confirms, else the first it cannot judge.
// PageMap learns from every page placed: PFS pages say which pages are
// allocated (and which are IAM pages), IAM pages which object owns them,
// data and index pages the owners of their neighbours.
#include <algorithm>
#include <cctype>
#include <limits>
#include <string>
#include <vector>

#include "app/Form.h"
#include "assemble/FragmentList.h"
#include "format/Page.h"
#include "platform/ByteReader.h"
#include "platform/Text.h"
#include "scan/Store.h"

namespace kestrav {

namespace {

constexpr char kError[] = "error";
constexpr char kReadFileError[] = "read file error";
constexpr char kReadHeadFileError[] = "read headfile error";
constexpr char kFound[] = "找到碎片号";
constexpr char kFoundUndecided[] = "找到未确定碎片号";
constexpr char kPageInfoError[] = "get page info error,碎片号";
constexpr char kRunCount[] = "本次找到碎片数量";
constexpr char kRunDone[] = "。二次查找完毕";
constexpr char kMixedClaim[] = "混合指向重复:old";
constexpr char kUniformClaim[] = "统一指向重复:old";
constexpr char kLinkClaim[] = "errc:old";
constexpr char kNewOwner[] = "new";
constexpr char kAbout[] = "关于:";
constexpr char kPageBeyondMap[] =
    "error,页面号超过10000000,不记入页面归属表(page number beyond the page map):";
constexpr char kFragmentBeyondLimit[] =
    "error,碎片号超过1000000,不能选用(fragment number beyond 1000000):";

enum FragmentColumn { kColFilePos = 1, kColLength = 2, kColPageId = 3 };

enum TRating { kFits = 1, kRejected = 2, kUndecided = 3 };

constexpr std::uint8_t kDataPage = 1, kIndexPage = 2, kIamPage = 10, kPfsPage = 11;
constexpr std::int32_t kAllocationPageOwner = 99;
constexpr std::uint8_t kIamMark = 10;
constexpr std::uint8_t kPfsAllocated = 0x40, kPfsIamPage = 0x10;
// The window processes pending messages this often while a source is mapped.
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
  PageMapper(Tfrmfindmdffile& form, std::int32_t row)
      : F(form), Map(form.State.Assembly.PageMap), row_(row) {}

  // Page k of the source, at page number q, whose torn bits are restored.
  void MapPage(std::int32_t k, std::int64_t q, std::span<const std::uint8_t> page) {
    k_ = k;
    const ByteReader r(page);
    switch (r.U8(1)) {
      case kPfsPage: MapPfs(q, r); break;
      case kIamPage: MapIam(q, r); break;
      default: MapLinks(r); break;
    }
  }

 private:
  TPageMapEntry* Entry(std::int64_t page) {
    TPageMapEntry* e = Map.At(page);
    if (!e && !refused_) {
      refused_ = true;
      F.Memo3.Add(kPageBeyondMap + Decimal(page));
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
    for (std::int32_t t : iam.SinglePages) Claim(t, o, t > 0, kMixedClaim);
    for (std::size_t j = 0; j < iam.ExtentBits.size(); ++j) {
      const std::uint8_t byte = iam.ExtentBits[j];
      for (int b = 0; b < 8; ++b) {
        if (!(byte & (1u << b))) continue;
        const std::int64_t x = static_cast<std::int64_t>(j) * 64 + b * 8 + iam.StartPage;
        for (std::int64_t t = x; t < x + 8; ++t) Claim(t, o, x > 0, kUniformClaim);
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
        F.Memo3.Add(Decimal(row_) + ":" + Decimal(k_) + text + Decimal(e.OwnerId) + kNewOwner + Decimal(o) +
                    kAbout + Decimal(t));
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
    const std::uint16_t fileId = static_cast<std::uint16_t>(F.State.FileId);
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
        F.Memo3.Add(Decimal(row_) + ":" + Decimal(k_) + kLinkClaim + Decimal(e.OwnerId) + kNewOwner + Decimal(o) +
                    kAbout + Decimal(page));
      }
    }
  }

  Tfrmfindmdffile& F;
  TPageMap& Map;
  const std::int32_t row_;
  std::int32_t k_ = 0;
  bool refused_ = false;
};

// One run of the second search over the list as it stood at the start.
class SecondSearchRun {
 public:
  explicit SecondSearchRun(Tfrmfindmdffile& form) : F(form), S(form.State) {}

  void Execute() {
    if (F.ListView4.Items().empty()) return;
    F.ListView4.SetVisible(true);
    // 1.
    F.Button8.SetEnabled(false);
    F.Button12.SetEnabled(false);
    F.Button13.SetEnabled(false);
    F.Memo3.Clear();
    // 2.
    const std::vector<TListEntry> items = ReadFragmentList(F.ListView4);
    if (items.front().FirstPage != 0) return;
    // 3.
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::int64_t e = items[i].EndPage;
      const std::int64_t g = i + 1 < items.size() ? items[i + 1].FirstPage : S.DataFile.DeclaredFilePages;
      if (g < e) {
        F.Host.ShowMessage(kError);
        return;
      }
      if (g == e) continue;
      if (!SearchGap(e, g)) return;
      F.ProcessMessages();
    }
    // 4., 5.
    F.Memo3.Add(kRunCount + Decimal(found_) + kRunDone);
    if (found_ > 0) F.FillFragmentList();
  }

 private:
  // Takes at most one fragment for the gap [e, g); false when the run ends.
  bool SearchGap(std::int64_t e, std::int64_t g) {
    std::vector<std::int32_t> candidates;
    F.FindGapFragments(ClampPage(e), ClampPage(g), candidates);
    // First pass: the first that fits. Ratings are kept for the second pass.
    std::vector<std::int32_t> ratings;
    for (std::int32_t position : candidates) {
      ratings.push_back(Rate(position));
      if (ratings.back() == kFits) return Take(position, kFound);
    }
    // Second pass: the first that cannot be judged.
    for (std::size_t c = 0; c < candidates.size(); ++c)
      if (ratings[c] == kUndecided) return Take(candidates[c], kFoundUndecided);
    return true;
  }

  std::int32_t Rate(std::int32_t position) {
    const std::int32_t no = S.FragmentIndex[static_cast<std::size_t>(position)].FragmentNo;
    if (no > TFragmentChosen::kLastFragmentNo) {
      F.Memo3.Add(kFragmentBeyondLimit + Decimal(no));
      return kRejected;
    }
    return F.RateFragment(position);
  }

  bool Take(std::int32_t position, const char* text) {
    const TFragmentIndexEntry entry = S.FragmentIndex[static_cast<std::size_t>(position)];
    ++found_;
    F.Memo3.Add(text + Decimal(entry.FragmentNo));
    S.Assembly.FragmentChosen.Choose(entry.FragmentNo);
    if (F.MapFragmentPages(entry.FragmentNo + 1, entry.FirstPage) != 0) {
      F.Memo3.Add(kPageInfoError + Decimal(entry.FragmentNo));
      return false;
    }
    return true;
  }

  Tfrmfindmdffile& F;
  Unitfunc& S;
  std::int32_t found_ = 0;
};

// A fragment row of FragmentTable, read back from its texts.
struct FragmentRow {
  std::int32_t FilePos = 0;  // record index just past the fragment's last page
  std::int32_t Length = 0;   // pages
  std::int32_t PageId = 0;   // page number of the first page
};

FragmentRow ReadRow(const TStringGrid& table, std::int32_t row) {
  return {StrToInt(table.Cell(kColFilePos, row)), StrToInt(table.Cell(kColLength, row)),
          StrToInt(table.Cell(kColPageId, row))};
}

int CompareNumbers(const std::string& a, const std::string& b) {
  // Texts that are not numbers count as 0.
  std::int64_t x = 0, y = 0;
  if (!TryStrToInt64(a, x)) x = 0;
  if (!TryStrToInt64(b, y)) y = 0;
  return x < y ? -1 : (x > y ? 1 : 0);
}

int CompareTextsIgnoringCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

const std::string& Cell(const TListItem& item, int column) {
  static const std::string kEmpty;
  if (column == kListNo) return item.Caption;
  const auto at = static_cast<std::size_t>(column - 1);
  return column > 0 && at < item.SubItems.size() ? item.SubItems[at] : kEmpty;
}

}  // namespace

void Tfrmfindmdffile::Button12Click() { SecondSearchRun(*this).Execute(); }

void Tfrmfindmdffile::FindGapFragments(std::int32_t a, std::int32_t b, std::vector<std::int32_t>& list) {
  list.clear();
  const auto& index = State.FragmentIndex;
  const std::int32_t count =
      std::clamp<std::int32_t>(State.FragmentCount, 0, static_cast<std::int32_t>(index.size()));
  // FragmentIndex is sorted by FirstPage: the fragments inside [a, b) start
  // from the first at or after a; one that starts after b has no page in
  // the gap (only a negative length would end it at or before b).
  const auto begin = index.begin();
  auto at = std::lower_bound(begin, begin + count, a, [](const TFragmentIndexEntry& e, std::int32_t page) {
    return e.FirstPage < page;
  });
  for (; at != begin + count && at->FirstPage <= b; ++at)
    if (at->EndPage <= b) list.push_back(static_cast<std::int32_t>(at - begin));
}

std::int32_t Tfrmfindmdffile::RateFragment(std::int32_t position) {
  if (position < 0 || static_cast<std::size_t>(position) >= State.FragmentIndex.size()) return kRejected;
  // 1.
  const std::int32_t row = State.FragmentIndex[static_cast<std::size_t>(position)].FragmentNo + 1;
  const FragmentRow fragment = ReadRow(StringGrid2, row);
  // A fragment without pages fills no gap: taking it would find it again
  // in every run.
  if (fragment.Length < 1) return kRejected;
  // 2.
  if (std::int64_t{fragment.PageId} + fragment.Length > State.DataFile.DeclaredFilePages) return kRejected;
  // 3.
  const TPageFit fit = CheckFragmentPages(row, fragment.Length, fragment.PageId);
  if (fit.Conflicts > 0) return kRejected;
  return fit.Fits > 0 ? kFits : kUndecided;
}

TPageFit Tfrmfindmdffile::CheckFragmentPages(std::int32_t row, std::int32_t n, std::int32_t first) {
  TPageFit fit;
  const std::int64_t s = std::int64_t{StrToInt(StringGrid2.Cell(kColFilePos, row))} - n;
  std::vector<std::uint8_t> page(kPageSize, 0);
  for (std::int32_t k = 0; k < n; ++k) {
    // 1.
    const std::int64_t record = s + k;
    if (record < 0 || State.FragmentFileStream.ReadAt(record * kPageRecordSize, page) != kPageSize) {
      Host.ShowMessage(kReadFileError);
      return fit;
    }
    // 2. to 5.
    FixTornBits(page);
    const ByteReader r(page);
    const TPageVerdict verdict =
        JudgePage(State.Assembly.PageMap.Get(std::int64_t{first} + k), r.U8(0), r.U8(1), r.I32(24));
    if (verdict == TPageVerdict::Fits) ++fit.Fits;
    // 6.
    if (verdict == TPageVerdict::Conflict) {
      ++fit.Conflicts;
      break;
    }
  }
  return fit;
}

std::int32_t Tfrmfindmdffile::MapFragmentPages(std::int32_t row, std::int32_t first) {
  // Row 0 is the head run, as the fragment list numbers it; `first` is the
  // source's first page number (0 for the head page file).
  const bool head = row == 0;
  const TFileStream& source = head ? State.DataFile.DataFileStream : State.FragmentFileStream;
  std::int64_t firstRecord = 0, count = 0, stride = kPageRecordSize, firstPage = first;
  if (head) {
    count = State.DataFile.HeadPageCount;
    stride = State.DataFile.PageRecordSize;
    firstPage = 0;
  } else {
    const FragmentRow fragment = ReadRow(StringGrid2, row);
    firstRecord = std::int64_t{fragment.FilePos} - fragment.Length;
    count = fragment.Length;
    firstPage = fragment.PageId;
  }
  const TPageMap& map = State.Assembly.PageMap;
  PageMapper mapper(*this, row);
  std::vector<std::uint8_t> page(kPageSize, 0);
  for (std::int64_t k = 0; k < count; ++k) {
    // 1.
    const std::int64_t record = firstRecord + k;
    if (record < 0 || source.ReadAt(record * stride, page) != kPageSize) {
      Host.ShowMessage(head ? kReadHeadFileError : kReadFileError);
      return 1;
    }
    if (k % kPagesPerMessageCheck == kPagesPerMessageCheck - 1) ProcessMessages();
    // 2.
    const std::int64_t q = firstPage + k;
    const std::uint8_t type = page[1];
    const std::uint8_t allocated = map.Get(q).Allocated;
    if (page[0] != 1 || allocated == 0) continue;
    if (type != kDataPage && type != kIndexPage && type != kIamPage && type != kPfsPage) continue;
    if (allocated == kPfsPending && type != kPfsPage) continue;
    // 3. The last page of a source may be cut on volumes with clusters
    // smaller than a page; an allocation page is only read whole.
    if (State.SectorsPerCluster < 16 && k == count - 1 && (type == kIamPage || type == kPfsPage) &&
        !CheckPageIntegrity(page))
      continue;
    // 4. to 7.
    FixTornBits(page);
    mapper.MapPage(static_cast<std::int32_t>(k), q, page);
  }
  // 8.
  return 0;
}

void Tfrmfindmdffile::FillFragmentList() {
  ListView4.ClearItems();
  const std::int64_t headPages = State.DataFile.HeadPageCount;
  ListView4.AddItem({"1", {"0", "0", Decimal(headPages * 8), "0", Decimal(headPages), " "}});
  for (std::int32_t r = 1; r <= State.FragmentCount; ++r) {
    if (!State.Assembly.FragmentChosen.IsChosen(r - 1)) continue;
    const FragmentRow fragment = ReadRow(StringGrid2, r);
    const std::string no = Decimal(static_cast<std::int64_t>(ListView4.Items().size()) + 1);
    ListView4.AddItem({no,
                       {"0", Decimal(r), Decimal(std::int64_t{fragment.Length} * 8), Decimal(fragment.PageId),
                        Decimal(std::int64_t{fragment.PageId} + fragment.Length), " "}});
  }
}

void Tfrmfindmdffile::ListView4ColumnClick(int column) {
  State.Assembly.ListSortColumn = column;
  const bool byFirstPage = column == kListFirstPage;
  Button8.SetEnabled(byFirstPage);
  Button12.SetEnabled(byFirstPage);
  Button13.SetEnabled(byFirstPage);
  ListView4.CustomSort([this](const TListItem& a, const TListItem& b) { return ListView4Compare(a, b); });
}

int Tfrmfindmdffile::ListView4Compare(const TListItem& a, const TListItem& b) {
  const int column = State.Assembly.ListSortColumn;
  if (column == kListNote) return CompareTextsIgnoringCase(Cell(a, column), Cell(b, column));
  if (column >= kListNo && column < kListNote) return CompareNumbers(Cell(a, column), Cell(b, column));
  return 0;
}

// The front end selects the clicked item; nothing else happens.
void Tfrmfindmdffile::ListView4Click() {}

void Tfrmfindmdffile::ListView4DblClick() { ListView4.SetVisible(false); }

void Tfrmfindmdffile::DropFragmentList() {
  Button8.SetEnabled(false);
  Button12.SetEnabled(false);
  Button13.SetEnabled(false);
  ListView4.ClearItems();
}

void Tfrmfindmdffile::BeginFragmentList() {
  DropFragmentList();
  // A new database file: nothing learned of another file applies to it.
  AssemblyState& assembly = State.Assembly;
  assembly.PageMap.Clear();
  assembly.FragmentChosen.Clear();
  // Until a PFS page is mapped nothing marks its place; only a PFS page
  // is mapped there.
  for (std::int32_t p : PfsPagesBelow(State.DataFile.DeclaredFilePages)) {
    TPageMapEntry* e = assembly.PageMap.At(p);
    if (!e) {
      Memo3.Add(kPageBeyondMap + Decimal(p));
      break;
    }
    e->Allocated = kPfsPending;
  }
  FillFragmentList();
  ListView4.SetVisible(true);
  MapFragmentPages(0, 0);
  // The list holds one item: it is in the order of every column.
  ListView4ColumnClick(kListFirstPage);
}

}  // namespace kestrav

/*
 * Compares what page headers say with where the pages lie and with each other, and turns each
 * disagreement into a damage entry. FileIdOfFile gives 0 when record 0 is no file header page, and
 * MisplacedPages takes a FileId of 0 as leave to compare page numbers only. MisplacedPages works
 * from the index alone, while BrokenPageChain reads headers again because index entries keep no
 * chain pointers.
 */
#include "format/PageChecks.h"

#include <array>
#include <set>
#include <string>
#include <utility>

#include "format/Page.h"
#include "platform/ByteReader.h"

namespace kestrav {

namespace {

bool HeaderZero(const TPageIndexEntry& e) {
  return e.HeaderVersion == 0 && e.PageType == 0 && e.PageNo == 0 && e.FileNo == 0 && e.SlotCount == 0;
}

}  // namespace

std::uint16_t FileIdOfFile(const TPageIndex& Index) {
  if (Index.InUse() < 1) return 0;
  const TPageIndexEntry& e = Index.Entries[0];
  return e.PageType == PageType::FileHeader && e.PageNo == 0 ? e.FileNo : 0;
}

TDamageList MisplacedPages(const TPageIndex& Index, const std::vector<std::int32_t>& Pages, std::int64_t FileEnd,
                           std::uint16_t FileId) {
  TDamageList found;
  if (FileEnd < 0) return found;
  const std::int32_t inUse = Index.InUse();
  for (std::int32_t n : Pages) {
    if (n < 0 || n >= inUse || n >= FileEnd) continue;
    const TPageIndexEntry& e = Index.Entries[static_cast<std::size_t>(n)];
    if (HeaderZero(e)) continue;
    if (e.PageNo == n && (FileId == 0 || e.FileNo == FileId)) continue;
    found.push_back({TDamageKind::PageMisplaced, n, -1, 0, 0,
                     "its header names page " + std::to_string(e.FileNo) + ":" + std::to_string(e.PageNo)});
  }
  return found;
}

TDamageList BrokenPageChain(TPageSource& Source, const TPageIndex& Index, const std::vector<std::int32_t>& Pages,
                            const std::vector<std::int32_t>& Held, std::int64_t FileEnd) {
  TDamageList broken;
  const std::int32_t inUse = Index.InUse();
  // Keyed by the file and page number in each header, not by n, because chain pointers name pages
  // that way and the two can differ when the index covers several streams.
  std::set<std::pair<std::uint16_t, std::int32_t>> held;
  for (std::int32_t n : Held)
    if (n >= 0 && n < inUse) {
      const TPageIndexEntry& e = Index.Entries[static_cast<std::size_t>(n)];
      held.insert({e.FileNo, e.PageNo});
    }
  // A set, so that pages 10 and 12 both naming an absent page 11 give one entry.
  std::set<std::int32_t> named;
  std::array<std::uint8_t, kPageHeaderSize> header{};
  for (std::int32_t n : Pages) {
    if (n < 0 || n >= inUse || !Source.ReadHeader(n, header)) continue;
    const ByteReader r(header);
    // Previous pointer at 8, next at 16: four bytes of page number, then two of file id.
    for (const std::int64_t at : {std::int64_t{8}, std::int64_t{16}}) {
      const std::int32_t page = r.I32(at);
      const std::uint16_t file = r.U16(at + 4);
      if (page <= 0 || file == 0) continue;
      if (!held.count({file, page})) named.insert(page);
    }
  }
  for (std::int32_t page : named) {
    // With FileEnd 100, page 100 is past the end and page 99 is missing; a negative FileEnd makes
    // each one missing.
    const bool pastEnd = FileEnd >= 0 && page >= FileEnd;
    broken.push_back({pastEnd ? TDamageKind::PagePastEnd : TDamageKind::PageMissing, page, -1, kRowsUnknown, 0,
                      "named by the page chain of the table's data pages"});
  }
  return broken;
}

}  // namespace kestrav

/*
 * Decodes a table's data pages in list order, passing rows to the sink and progress to the
 * observer. It stops at the end of the list, at the first unreadable page or when a block is full.
 * Damage from each decoded page gathers in the result.
 */
#include "format/PageWalk.h"

#include "platform/Formats.h"

namespace kestrav {

TWalkResult WalkTablePages(TPageSource& Source, const TPageIndex& Index, std::int32_t ObjectKey,
                           const std::vector<TColumnDef>& Defs, const std::vector<std::int32_t>& Pages,
                           std::int32_t FirstPosition, std::int32_t BlockRows, TPageWalkObserver& Observer,
                           const TCountingRowSink& Sink, bool LeaveOutSuspect, TLobPages* LargeValues) {
  TWalkResult result;
  const auto total = static_cast<std::int32_t>(Pages.size());
  std::int64_t counted = 0;
  const TRowSink take = [&](const TRow& row) {
    // Only rows the sink accepts count towards the block.
    if (Sink && Sink(row)) ++counted;
  };
  for (std::int32_t i = FirstPosition < 0 ? 0 : FirstPosition; i < total; ++i) {
    const std::int32_t pageNo = Pages[static_cast<std::size_t>(i)];
    const auto decoded = [&](std::int32_t slots) { Observer.PageDecoded(ObjectKey, pageNo, slots); };
    TPageDecodeResult page;
    if (DecodeDataPage(Source, Index, pageNo, Defs, decoded, take, LeaveOutSuspect, &page, LargeValues) != 0) {
      Observer.PageUnreadable(i);
      result.Read = false;
      const bool known = pageNo >= 0 && pageNo < Index.InUse();
      result.Damage.push_back({TDamageKind::PageUnreadable,
                               known ? Index.Entries[static_cast<std::size_t>(pageNo)].PageNo : pageNo, -1,
                               kRowsUnknown, 0, "page record " + std::to_string(pageNo) + " not read whole"});
      return result;
    }
    // Taken over before the block test, so the page that fills a block still reports its damage.
    for (TDamage& d : page.Damage) result.Damage.push_back(std::move(d));
    // Blocks end on page boundaries: with BlockRows 1000, exactly 1000 rows go on to another page,
    // and 1001 stop. NextPosition then serves as the next call's FirstPosition.
    if (BlockRows > 0 && counted > BlockRows) {
      result.BlockFull = true;
      result.NextPosition = i + 1;
      return result;
    }
    Observer.Percent(GaugePercent(static_cast<std::int64_t>(i) + 1, total));
    Observer.Yield();
  }
  return result;
}

}  // namespace kestrav

// The table page walk: a table's data pages (page-index numbers) decoded in
// order, the rows going to a sink, in blocks when the front end shows them
// a block at a time. Pure over the page source; the front end logs, moves
// its gauge and keeps its window alive through the observer.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "format/PageIndex.h"
#include "format/PageSource.h"
#include "format/Records.h"

namespace kestrav {

// Rows a block may add before the walk stops at the end of a page.
constexpr std::int32_t kBlockRows = 5000;

class TPageWalkObserver {
 public:
  virtual ~TPageWalkObserver() = default;
  // Page PageNo (a page-index number) of the object ObjectKey was read; its
  // rows follow. The diagnostic log gets one line per such page.
  virtual void PageDecoded(std::int32_t ObjectKey, std::int32_t PageNo, std::int32_t SlotCount) {
    (void)ObjectKey, (void)PageNo, (void)SlotCount;
  }
  // The page at Position of the walk could not be read; the walk ends.
  virtual void PageUnreadable(std::int32_t Position) { (void)Position; }
  // After each page that does not end a block: the gauge, then a chance for
  // pending events.
  virtual void Percent(int percent) { (void)percent; }
  virtual void Yield() {}
  // The catalog reader walked one system table whole.
  virtual void TableWalked() {}
};

// A row the walk decoded; true when it counts towards the block.
using TCountingRowSink = std::function<bool(const TRow&)>;

struct TWalkResult {
  bool Read = true;               // false: a page could not be read (PageUnreadable told)
  bool BlockFull = false;         // the walk stopped after the page that filled the block
  std::int32_t NextPosition = 0;  // when BlockFull: the position where the next block starts
  // What the pages walked lost or gave as suspect, page by page; an
  // unreadable page ends the list (PageUnreadable, its page-index number).
  TDamageList Damage;
};

// Decodes Pages[FirstPosition], Pages[FirstPosition + 1] ... with Defs,
// each page logged as ObjectKey's. With BlockRows > 0 the walk stops after
// the first page at which the rows counted since it started pass
// BlockRows; 0 walks every page. After each page that does not stop the
// walk: Observer.Percent(GaugePercent(position + 1, pages)), Observer.Yield().
// LeaveOutSuspect: rows of pages that fail their check are not given.
// LargeValues: where values stored off the row are read (DecodeRecords).
TWalkResult WalkTablePages(TPageSource& Source, const TPageIndex& Index, std::int32_t ObjectKey,
                           const std::vector<TColumnDef>& Defs, const std::vector<std::int32_t>& Pages,
                           std::int32_t FirstPosition, std::int32_t BlockRows, TPageWalkObserver& Observer,
                           const TCountingRowSink& Sink, bool LeaveOutSuspect = false,
                           TLobPages* LargeValues = nullptr);

}  // namespace kestrav

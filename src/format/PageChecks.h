// Checks of a table's pages against the places they hold: a page whose
// header names another page or file than where it lies in a whole data
// file, and the page chain (m_prevPage, m_nextPage) of a table's data
// pages naming a page that is not among them. Pure over the page source
// and the page index.
#pragma once

#include <cstdint>
#include <vector>

#include "format/Damage.h"
#include "format/PageIndex.h"
#include "format/PageSource.h"

namespace kestrav {

// The pages among Pages (page-index numbers) whose header names another
// page than their place: in a whole data file of FileEnd records
// (FileEnd >= 0), record n holds page n of file FileId. A page whose
// header is all zero names nothing. PageMisplaced, with the page's place
// as its number and what its header says as the detail; rows read from it
// are not counted (0). Nothing when FileEnd is negative (pages of several
// streams, whose places are not their numbers).
TDamageList MisplacedPages(const TPageIndex& Index, const std::vector<std::int32_t>& Pages, std::int64_t FileEnd,
                           std::uint16_t FileId);

// The pages that the previous and next pointers of the table's data pages
// (Pages, page-index numbers) name and that are not among Held (the
// table's pages before freed ones were left out, which a page left out
// as freed may still be named by):
// PagePastEnd when the number is at or past FileEnd (FileEnd >= 0), else
// PageMissing; rows lost unknown; each page once, ascending. A pointer to
// file 0 or to page 0 names nothing. Pages not read whole are passed over.
TDamageList BrokenPageChain(TPageSource& Source, const TPageIndex& Index, const std::vector<std::int32_t>& Pages,
                            const std::vector<std::int32_t>& Held, std::int64_t FileEnd);

// The file id a whole data file's pages carry: that of its file header
// page (record 0, type 15, page 0); 0 when record 0 is not one.
std::uint16_t FileIdOfFile(const TPageIndex& Index);

}  // namespace kestrav

// What the allocation pages say of a table's pages. A data page that still
// carries a table's header but that the PFS page covering it marks as not
// allocated holds old copies of rows (left behind by a rebuild or a large
// update). A page that the table's IAM pages list, that is allocated, and
// that no page stream holds is lost. Pure over the page source and the
// page index.
#pragma once

#include <cstdint>
#include <vector>

#include "format/Damage.h"
#include "format/PageIndex.h"
#include "format/PageSource.h"
#include "format/Version.h"

namespace kestrav {

// The PFS page that describes page PageNo of a file: page 1 for pages 0 to
// 8087, page 8088k for pages 8088k to 8088k + 8087.
std::int32_t PfsPageOf(std::int32_t PageNo);

struct TAllocatedPages {
  std::vector<std::int32_t> Pages;  // the pages kept, in their order
  std::int32_t LeftOut = 0;         // pages a sound PFS page marks free
  // Pages kept although a sound PFS page marks them free, because an IAM
  // page of the table lists them one by one (page numbers, ascending).
  std::vector<std::int32_t> Contradicted;
  // Pages kept without knowing whether they are in use: the PFS page
  // covering them is not present or fails its check (page numbers).
  std::vector<std::int32_t> Unknown;
};

// Keeps the pages (page-index numbers) that may hold live rows. A page is
// left out only when a PFS page covering it (a page of type 11 in the index
// with the PFS page's number and the page's file number) is present, passes
// its integrity check, describes the page, and clears its allocated bit
// (0x40); when several copies of that PFS page are present, every sound one
// must say so. A page whose PFS page is missing, damaged or silent counts
// as before (a missing or damaged one: listed in Unknown).
//
// With IamPages (the table's IAM pages, page-index numbers), a page the PFS
// marks free is kept all the same (and listed in Contradicted) when a
// sound IAM page of the table names it among its single pages, and that
// IAM page is one the PFS marks allocated or no IAM page of the table is
// (the PFS page was written before the table's pages: a file copied while
// the server wrote it). A freed single page leaves its IAM slot; an IAM
// page freed with it is marked free while its successor is not.
TAllocatedPages KeepAllocatedPages(TPageSource& Source, const TPageIndex& Index,
                                   const std::vector<std::int32_t>& Pages,
                                   const std::vector<std::int32_t>* IamPages = nullptr);

// The table's IAM pages: pages of type 10 with the table's key (Sql2000:
// object id, index field 0 or 1 (heap or clustered); otherwise the
// allocation unit's object and index fields), as page-index numbers.
std::vector<std::int32_t> SelectIamPages(TSqlVersion Version, const TPageIndex& Index, std::int32_t UnitObjId,
                                         std::uint16_t UnitIndexId);

// The pages the sound IAM pages among IamPages list (their single pages,
// and the pages of their extents that a sound PFS page marks allocated)
// that no entry of the index holds (no page of that number in the IAM
// page's file): PagePastEnd when the number is at or past FileEnd (the
// records of the file; negative when the streams are not one whole file),
// else PageMissing; rows lost unknown. Ascending page numbers.
TDamageList MissingTablePages(TPageSource& Source, const TPageIndex& Index, const std::vector<std::int32_t>& IamPages,
                              std::int64_t FileEnd);

}  // namespace kestrav

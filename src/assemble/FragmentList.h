// The fragment list of the assembly tools: the head run of the current
// database file and the fragments the second search chose, each with its
// place in the file. The window shows it (ListView4) and reads it back from
// its cells; the command line prints the same cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assemble/AssemblyState.h"
#include "scan/StoreRecords.h"

namespace kestrav {

// Columns of the fragment list; column 0 is the item's caption.
enum TFragmentListColumn {
  kListNo = 0,           // "序号"
  kListStartSector = 1,  // "开始扇区", always "0"
  kListRow = 2,          // "结束扇区": the fragment's row of the fragment table, 0 for the head run
  kListSizeKb = 3,       // "碎片大小(KB)": pages * 8
  kListFirstPage = 4,    // "起始页面号"
  kListEndPage = 5,      // "结束页面号": first page + pages
  kListNote = 6,         // "备注"
};

struct TListEntry {
  std::int64_t FirstPage = 0;
  std::int64_t EndPage = 0;
  std::int64_t SizeKb = 0;
  std::int64_t Row = 0;
  std::int64_t No = 0;  // its number when the list was filled (not read by the commands)
};
using TFragmentList = std::vector<TListEntry>;

// The cells of an item: caption, then the sub-items of columns 1 to 6.
std::vector<std::string> ListEntryCells(const TListEntry& entry);
// An item read back from its cells. A cell of columns 2 to 5 that is not a
// number throws the platform's conversion error (first page, end page,
// size, row, in that order); the caption counts 0 when it is not one.
TListEntry ParseListCells(const std::vector<std::string>& cells);

// The list as the second search leaves it: the head run (HeadPageCount
// pages from page 0), then every chosen fragment in the order of the
// fragment table, numbered from 1.
TFragmentList BuildFragmentList(const TFragmentTable& table, std::int32_t headPageCount,
                                const TFragmentChosen& chosen);

// Sorts the list by first page (the order in which the commands take it).
void SortByFirstPage(TFragmentList& list);

}  // namespace kestrav

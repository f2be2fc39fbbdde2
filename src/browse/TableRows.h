// Reading a table's rows: its column definitions, its data pages picked
// from the page index, then the pages decoded in blocks of a little over
// 5000 rows, the rows going to a sink.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browse/Database.h"
#include "format/PageWalk.h"

namespace kestrav {

// The table being read.
struct TTableCursor {
  std::vector<TColumnDef> ColumnDefs;
  std::vector<std::int32_t> TablePages;  // page-index numbers of its data pages
  std::int32_t NextTablePage = 0;        // where the next block starts
  std::int32_t ObjectKey = 0;            // the key its pages are logged with
};

enum class TOpenTableStatus {
  Ok,       // columns set up and pages chosen
  Refused,  // its columns cannot be set up (the reason and "取表id..结构失败" reported)
};

struct TOpenTableResult {
  TOpenTableStatus Status = TOpenTableStatus::Ok;
  // Sql2005/Sql2008: the table's rowsets (partitions), in catalog order.
  std::int32_t Partitions = 0;
  // Sql2005/Sql2008: the object field of the first partition's in-row
  // allocation unit; absent when the catalog holds no rowset of the table
  // (it then has no pages).
  std::optional<std::int32_t> UnitObjId;
};

// Sets up the columns of object ObjectId and picks its data pages from the
// page index: Sql2000 by object id, otherwise by the in-row allocation unit
// of its first partition. The cursor starts at its first page.
TOpenTableResult OpenTable(TDatabase& Database, std::int32_t ObjectId, TTableCursor& Cursor, TReporter& Reporter);

struct TBlockResult {
  bool Read = true;    // false: a page could not be read ("提数据失败" reported)
  bool More = false;   // pages remain for a next block
  std::int64_t Rows = 0;  // rows given to the sink
};

// Decodes the cursor's pages from FirstPosition on, stopping after the
// first page that takes the rows the sink counts past 5000 (the cursor then
// remembers where the next block starts). FirstPosition 0 starts the
// cursor afresh.
TBlockResult ReadTableBlock(TPageSource& Pages, const TDatabase& Database, TTableCursor& Cursor,
                            std::int32_t FirstPosition, TBrowseReporter& Reporter, const TCountingRowSink& Sink);

}  // namespace kestrav

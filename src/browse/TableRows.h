// Reading a table's rows: its column definitions, its data pages picked
// from the page index, then the pages decoded in blocks of a little over
// 5000 rows, the rows going to a sink.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browse/Database.h"
#include "format/LargeValues.h"
#include "format/PageWalk.h"

namespace kestrav {

// The table being read.
struct TTableCursor {
  std::vector<TColumnDef> ColumnDefs;
  std::vector<std::int32_t> TablePages;  // page-index numbers of its data pages
  std::int32_t NextTablePage = 0;        // where the next block starts
  std::int32_t ObjectKey = 0;            // the key its pages are logged with
  std::string TableName;                 // as the damage reports name it
  // Rows of pages that fail their checksum or torn-page check are left out
  // (counted as lost) instead of given as suspect.
  bool LeaveOutSuspect = false;
  // xml columns are read (decoded from binary xml) instead of refused; the
  // window refuses such tables, the command line reads them.
  bool ReadXml = false;
  // The text pages of the database, found when the first value stored off
  // the row is read.
  TLobPageMap LobPages;
};

enum class TOpenTableStatus {
  Ok,       // columns set up and pages chosen
  Refused,  // its columns cannot be set up (the reason and "取表id..结构失败" reported)
  Compressed,  // its records are row- or page-compressed (said so); no pages chosen
};

struct TOpenTableResult {
  TOpenTableStatus Status = TOpenTableStatus::Ok;
  // Sql2005/Sql2008: the table's rowsets (partitions), in catalog order.
  std::int32_t Partitions = 0;
  // Sql2005/Sql2008: the object field of the first partition's in-row
  // allocation unit; absent when the catalog holds no rowset of the table
  // (it then has no pages).
  std::optional<std::int32_t> UnitObjId;
  // Data pages of the table that a sound PFS page marks free: left out of
  // its pages (their count is logged).
  std::int32_t FreedPagesLeftOut = 0;
  // Pages of the table's allocation that no stream holds, or the table's
  // pages not found at all (each reported).
  TDamageList Damage;
};

// One line naming the table, the page (and slot), what is wrong and the
// rows lost or suspect.
std::string DamageText(const std::string& Table, const TDamage& Damage);
// The line to the command's log (the window's memo, the command line's
// standard error) and to the diagnostic log.
void ReportDamage(TReporter& Reporter, const std::string& Table, const TDamage& Damage);

// Sets up the columns of object ObjectId and picks its data pages from the
// page index: Sql2000 by object id, otherwise by the in-row allocation unit
// of its first partition; pages that a sound PFS page marks free are left
// out. A table whose first partition is compressed is not read: its
// records would decode to garbage (Compressed, said so). The cursor starts
// at its first page. Pages the table's IAM pages list that no stream holds,
// and a table whose pages cannot be found, are reported.
TOpenTableResult OpenTable(TPageSource& Pages, TDatabase& Database, std::int32_t ObjectId, TTableCursor& Cursor,
                           TReporter& Reporter);

struct TBlockResult {
  bool Read = true;    // false: a page could not be read ("提数据失败" reported)
  bool More = false;   // pages remain for a next block
  std::int64_t Rows = 0;  // rows given to the sink
  // What the block's pages lost or gave as suspect (each reported).
  TDamageList Damage;
  std::int64_t SuspectRows = 0;
};

// Decodes the cursor's pages from FirstPosition on, stopping after the
// first page that takes the rows the sink counts past 5000 (the cursor then
// remembers where the next block starts). FirstPosition 0 starts the
// cursor afresh.
TBlockResult ReadTableBlock(TPageSource& Pages, const TDatabase& Database, TTableCursor& Cursor,
                            std::int32_t FirstPosition, TBrowseReporter& Reporter, const TCountingRowSink& Sink);

}  // namespace kestrav

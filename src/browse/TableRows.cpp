/*
 * Readies a cursor over one table's pages, then reads its rows in blocks and reports the damage
 * met on the way. OpenTable has to run first: it fills the cursor's column definitions, page list
 * and object key, which ReadTableBlock hands to the page walk. The cursor also carries the
 * position from one block to the next. Damage from both steps is put into words by DamageText and
 * sent out through ReportDamage.
 */
#include "browse/TableRows.h"

#include <algorithm>

#include "format/CatalogReader.h"
#include "format/FreedPages.h"
#include "format/Page.h"
#include "platform/Messages.h"

namespace kestrav {

namespace {

// The name of the object in the table list ("" when it is not there).
std::string TableName(const TCatalog& catalog, std::int32_t objectId) {
  for (const TTableEntry& t : catalog.TableList)
    if (t.ObjectId == objectId) return t.Name;
  return "";
}

// True when the catalog records pages in use for the allocation unit.
template <typename Row>
bool UsesPages(const std::vector<Row>& rows, std::int32_t count, std::int64_t unit) {
  // The catalog's count may differ from the number of rows held: a negative count becomes 0 and
  // one past the vector is cut to its size, so the loop stays inside.
  const auto n = std::min<std::size_t>(rows.size(), static_cast<std::size_t>(std::max(count, 0)));
  for (std::size_t i = 0; i < n; ++i)
    if (rows[i].AllocUnitId == unit) return rows[i].PcUsed > 0;
  return false;
}

// Versions other than these two answer false, so OpenTable does not conclude from this test that
// their pages are missing.
bool UnitUsesPages(const TCatalog& catalog, std::int64_t unit) {
  if (catalog.Version == TSqlVersion::Sql2005) return UsesPages(catalog.AllocUnitRows, catalog.AllocUnitCount, unit);
  if (catalog.Version == TSqlVersion::Sql2008)
    return UsesPages(catalog.AllocUnitRows2008, catalog.AllocUnitCount2008, unit);
  return false;
}

}  // namespace

std::string DamageText(const std::string& table, const TDamage& d) {
  const char* what = "";
  switch (d.Kind) {
    case TDamageKind::PageFailsCheck: what = msg::kDamagePageFailsCheck; break;
    case TDamageKind::RecordUndecodable: what = msg::kDamageRecordUndecodable; break;
    case TDamageKind::SlotArrayDamaged: what = msg::kDamageSlotArray; break;
    case TDamageKind::PageUnreadable: what = msg::kDamagePageUnreadable; break;
    case TDamageKind::PagePastEnd: what = msg::kDamagePagePastEnd; break;
    case TDamageKind::PageMissing: what = msg::kDamagePageMissing; break;
    case TDamageKind::TablePagesNotFound: what = msg::kDamageTableNotFound; break;
    case TDamageKind::LargeValueUnreadable: what = msg::kDamageLargeValueUnreadable; break;
    case TDamageKind::LargeValueSuspect: what = msg::kDamageLargeValueSuspect; break;
    case TDamageKind::SlotCountImpossible: what = msg::kDamageSlotCount; break;
    case TDamageKind::SlotOutsideRecords: what = msg::kDamageSlotOutside; break;
    case TDamageKind::PageMisplaced: what = msg::kDamagePageMisplaced; break;
    case TDamageKind::AllocationUnknown: what = msg::kDamageAllocationUnknown; break;
    case TDamageKind::PfsContradicts: what = msg::kDamagePfsContradicts; break;
    case TDamageKind::BootPageDamaged: what = msg::kDamageBootPage; break;
  }
  return msg::DamageLine(table, d.PageNo, d.Slot, what, d.RowsLost, d.RowsSuspect, d.Detail);
}

// The same text goes to the reporter's lines and to the diagnostic log, so an entry reads alike in
// both.
void ReportDamage(TReporter& Reporter, const std::string& Table, const TDamage& Damage) {
  const std::string text = DamageText(Table, Damage);
  Reporter.Line(text);
  Reporter.DiagnosticLog(text);
}

TOpenTableResult OpenTable(TPageSource& Pages, TDatabase& Database, std::int32_t ObjectId, TTableCursor& Cursor,
                           TReporter& Reporter) {
  TOpenTableResult result;
  TCatalog& catalog = Database.Catalog;
  std::string reason;
  // A cursor may be used again for another table, so its pages, position and large-value map are
  // emptied before anything can fail. A table that is refused or compressed then leaves an empty
  // page list behind.
  Cursor.TablePages.clear();
  Cursor.NextTablePage = 0;
  Cursor.LobPages = TLobPageMap();
  Cursor.ObjectKey = ObjectId;
  if (SetupColumnDefs(catalog, ObjectId, Cursor.ColumnDefs, reason, Cursor.ReadXml) != 0) {
    if (!reason.empty()) Reporter.Message(reason);
    Reporter.Message(msg::StructureFailed(ObjectId));
    result.Status = TOpenTableStatus::Refused;
    return result;
  }
  // The catalog may list a table's columns in any order (syscolumns pages
  // keep rows where they were written); the grid and the CSV show them in
  // column id order, as the table was declared.
  std::stable_sort(Cursor.ColumnDefs.begin(), Cursor.ColumnDefs.end(),
                   [](const TColumnDef& a, const TColumnDef& b) { return a.ColumnId < b.ColumnId; });
  // Pages the server freed still carry the table's header and old copies
  // of its rows; what the table's pages say is wrong is reported.
  const auto keepAllocated = [&](std::int32_t objectField, std::uint16_t indexField) {
    const std::vector<std::int32_t> iam = SelectIamPages(catalog.Version, Database.PageIndex, objectField, indexField);
    // Copied before the filtered list replaces it, because TablePageDamage is given both the pages
    // first selected and those kept.
    const std::vector<std::int32_t> selected = Cursor.TablePages;
    TAllocatedPages kept = KeepAllocatedPages(Pages, Database.PageIndex, Cursor.TablePages, &iam);
    Cursor.TablePages = std::move(kept.Pages);
    result.FreedPagesLeftOut = kept.LeftOut;
    if (kept.LeftOut > 0) Reporter.DiagnosticLog(msg::FreedPagesLeftOut(ObjectId, kept.LeftOut));
    // This assignment replaces whatever result.Damage held, so a caller with earlier entries must
    // set them aside first.
    result.Damage = TablePageDamage(Pages, Database.PageIndex, selected, Cursor.TablePages, iam, kept.Contradicted,
                                    kept.Unknown, Database.FileEnd);
    return !iam.empty();
  };
  const auto report = [&] {
    for (const TDamage& d : result.Damage) ReportDamage(Reporter, Cursor.TableName, d);
  };
  Cursor.TableName = TableName(catalog, ObjectId);
  if (catalog.Version == TSqlVersion::Sql2000) {
    // For Sql2000 the object id itself is the page key, so there is no rowset or allocation unit
    // to look up, and Cursor.ObjectKey stays as set above.
    Cursor.TablePages = SelectTablePages(catalog.Version, Database.PageIndex, ObjectId, 0);
    keepAllocated(ObjectId, 0);
    report();
    return result;
  }
  catalog.RowsetIds.clear();
  CollectRowsetIds(catalog, ObjectId);
  result.Partitions = static_cast<std::int32_t>(catalog.RowsetIds.size());
  // Only the first rowset is checked for compression and read; Partitions tells the caller how
  // many there are. A compressed table returns here, before any page is selected.
  if (!catalog.RowsetIds.empty()) {
    if (const std::int32_t level = RowsetCompression(catalog, catalog.RowsetIds.front()); level != 0) {
      Reporter.Message(msg::CompressedTable(Cursor.TableName, level));
      result.Status = TOpenTableStatus::Compressed;
      return result;
    }
  }
  // kNoRowset stands for two cases, a table without a rowset and a rowset without an in-row unit;
  // the detail text below tells them apart.
  const std::int64_t unit = catalog.RowsetIds.empty() ? kNoRowset : FindInRowAllocUnit(catalog, catalog.RowsetIds.front());
  if (unit == kNoRowset) {
    // A user table has a rowset and an in-row unit from its creation on.
    if (ObjectId >= kFirstUserObjectId) {
      // There is no page or slot to name, so both are -1, and the loss is kRowsUnknown because
      // nothing says how many rows there were.
      result.Damage.push_back({TDamageKind::TablePagesNotFound, -1, -1, kRowsUnknown, 0,
                               catalog.RowsetIds.empty() ? "no rowset in the catalog" : "no in-row allocation unit"});
      // Reported at this point because the report at the end is skipped when there is no unit.
      report();
    }
    if (catalog.RowsetIds.empty()) return result;
  }
  std::int32_t objectField = 0;
  std::uint16_t indexField = 0;
  SplitAllocUnitId(unit, objectField, indexField);
  result.UnitObjId = objectField;
  // The walk's key changes from the object id to the object field of the allocation unit, the same
  // value the pages are selected by.
  Cursor.ObjectKey = objectField;
  Cursor.TablePages =
      SelectTablePages(catalog.Version, Database.PageIndex, objectField, indexField, catalog.BootVersion);
  // keepAllocated overwrites result.Damage, so the entries made so far are held here and put back
  // in front of the new ones.
  const TDamageList before = std::move(result.Damage);
  const bool hasIam = keepAllocated(objectField, indexField);
  result.Damage.insert(result.Damage.begin(), before.begin(), before.end());
  // For a user table without a unit the entry has already gone out above, and a second report
  // would repeat it.
  if (unit != kNoRowset) {
    // The unit uses pages, yet neither its IAM page nor any data page is found.
    if (!hasIam && Cursor.TablePages.empty() && UnitUsesPages(catalog, unit))
      result.Damage.push_back({TDamageKind::TablePagesNotFound, -1, -1, kRowsUnknown, 0,
                               "allocation unit " + std::to_string(unit) + " uses pages, none found"});
    report();
  }
  return result;
}

TBlockResult ReadTableBlock(TPageSource& Pages, const TDatabase& Database, TTableCursor& Cursor,
                            std::int32_t FirstPosition, TBrowseReporter& Reporter, const TCountingRowSink& Sink) {
  TBlockResult result;
  // Zero or a negative position starts the table over; to go on with the next block, the caller
  // passes the cursor's NextTablePage.
  if (FirstPosition <= 0) {
    FirstPosition = 0;
    Cursor.NextTablePage = 0;
  }
  TReportingWalkObserver observer(Reporter);
  TIndexedLobPages largeValues(Pages, Database.PageIndex, Cursor.LobPages);
  const TWalkResult walk =
      WalkTablePages(Pages, Database.PageIndex, Cursor.ObjectKey, Cursor.ColumnDefs, Cursor.TablePages,
                     FirstPosition, kBlockRows, observer,
                     [&](const TRow& row) {
                       // Counted before the sink is asked, so a row the sink answers with false is
                       // in Rows too. With an empty sink the rows are just counted.
                       ++result.Rows;
                       return !Sink || Sink(row);
                     },
                     Cursor.LeaveOutSuspect, &largeValues);
  result.Read = walk.Read;
  result.Damage = walk.Damage;
  for (const TDamage& d : result.Damage) {
    // Suspect rows are added up for every kind of damage, including the one not reported again
    // below.
    result.SuspectRows += d.RowsSuspect;
    // An unreadable page ends the block and has been reported by the walk.
    if (d.Kind != TDamageKind::PageUnreadable) ReportDamage(Reporter, Cursor.TableName, d);
  }
  // A full block does not by itself mean more rows: with 10 pages, a next position of 7 sets More,
  // while 10 leaves it false as no page remains. When the block did not fill, NextTablePage keeps
  // its value.
  if (walk.BlockFull) {
    Cursor.NextTablePage = walk.NextPosition;
    result.More = Cursor.NextTablePage < static_cast<std::int32_t>(Cursor.TablePages.size());
  }
  return result;
}

}  // namespace kestrav

#include "browse/TableRows.h"

#include "format/Page.h"
#include "platform/Messages.h"

namespace kestrav {

TOpenTableResult OpenTable(TDatabase& Database, std::int32_t ObjectId, TTableCursor& Cursor, TReporter& Reporter) {
  TOpenTableResult result;
  TCatalog& catalog = Database.Catalog;
  std::string reason;
  Cursor.TablePages.clear();
  Cursor.NextTablePage = 0;
  Cursor.ObjectKey = ObjectId;
  if (SetupColumnDefs(catalog, ObjectId, Cursor.ColumnDefs, reason) != 0) {
    if (!reason.empty()) Reporter.Message(reason);
    Reporter.Message(msg::StructureFailed(ObjectId));
    result.Status = TOpenTableStatus::Refused;
    return result;
  }
  if (catalog.Version == TSqlVersion::Sql2000) {
    Cursor.TablePages = SelectTablePages(catalog.Version, Database.PageIndex, ObjectId, 0);
    return result;
  }
  catalog.RowsetIds.clear();
  CollectRowsetIds(catalog, ObjectId);
  result.Partitions = static_cast<std::int32_t>(catalog.RowsetIds.size());
  if (catalog.RowsetIds.empty()) return result;
  std::int32_t objectField = 0;
  std::uint16_t indexField = 0;
  SplitAllocUnitId(FindInRowAllocUnit(catalog, catalog.RowsetIds.front()), objectField, indexField);
  result.UnitObjId = objectField;
  Cursor.ObjectKey = objectField;
  Cursor.TablePages = SelectTablePages(catalog.Version, Database.PageIndex, objectField, indexField);
  return result;
}

TBlockResult ReadTableBlock(TPageSource& Pages, const TDatabase& Database, TTableCursor& Cursor,
                            std::int32_t FirstPosition, TBrowseReporter& Reporter, const TCountingRowSink& Sink) {
  TBlockResult result;
  if (FirstPosition <= 0) {
    FirstPosition = 0;
    Cursor.NextTablePage = 0;
  }
  TReportingWalkObserver observer(Reporter);
  const TWalkResult walk =
      WalkTablePages(Pages, Database.PageIndex, Cursor.ObjectKey, Cursor.ColumnDefs, Cursor.TablePages,
                     FirstPosition, kBlockRows, observer, [&](const TRow& row) {
                       ++result.Rows;
                       return !Sink || Sink(row);
                     });
  result.Read = walk.Read;
  if (walk.BlockFull) {
    Cursor.NextTablePage = walk.NextPosition;
    result.More = Cursor.NextTablePage < static_cast<std::int32_t>(Cursor.TablePages.size());
  }
  return result;
}

}  // namespace kestrav

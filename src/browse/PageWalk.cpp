// The table page walk: a table's data pages picked from the page index into
// TablePages, then decoded page by page in blocks of a little over 5000
// rows.
#include "app/Form.h"
#include "platform/WriteLog.h"
#include "browse/Browse.h"
#include "format/Records.h"

namespace kestrav {

namespace {

// TablePages := every page-index number whose entry matches the key.
void SelectTablePages(Unitfunc& G, std::int32_t UnitObjId, std::uint16_t UnitIndexId) {
  G.TablePages.clear();
  const std::int32_t count = std::min<std::int32_t>(G.PageIndexCount, static_cast<std::int32_t>(G.PageIndex.size()));
  for (std::int32_t n = 0; n < count; ++n)
    if (PageOfTable(G.SqlVersion, G.PageIndex[static_cast<std::size_t>(n)], UnitObjId, UnitIndexId))
      G.TablePages.push_back(n);
}

std::int32_t DataRows(const TStringGrid& grid) { return std::max(grid.RowCount() - 2, 0); }

}  // namespace

std::int32_t Tfrmfindmdffile::CollectObjectPages(std::int32_t ObjectId) {
  // "SQL2000" key: data pages of the object, whatever their index field.
  State.TablePages.clear();
  if (State.SqlVersion == "SQL2000") SelectTablePages(State, ObjectId, 0);
  return WalkTablePages(ObjectId, 0);
}

std::int32_t Tfrmfindmdffile::CollectUnitPages(std::int32_t UnitObjId, std::uint16_t UnitIndexId) {
  // The allocation unit's pages; with "SQL2000" none.
  State.TablePages.clear();
  if (State.SqlVersion != "SQL2000") SelectTablePages(State, UnitObjId, UnitIndexId);
  return WalkTablePages(UnitObjId, 0);
}

std::int32_t Tfrmfindmdffile::WalkTablePages(std::int32_t ObjectKey, std::int32_t FirstPosition) {
  if (FirstPosition <= 0) {
    FirstPosition = 0;
    State.NextTablePage = 0;
  }
  const auto total = static_cast<std::int32_t>(State.TablePages.size());
  const std::int32_t rowsBefore = DataRows(StringGrid1);
  const auto addRow = [this](const std::vector<std::string>& values) { AddGridRow(values); };

  // The grid repaints once, when the block is complete.
  StringGrid1.BeginUpdate();
  struct EndUpdate {
    TStringGrid& Grid;
    ~EndUpdate() { Grid.EndUpdate(); }
  } endUpdate{StringGrid1};

  for (std::int32_t i = FirstPosition; i < total; ++i) {
    if (DecodeDataPage(State, ObjectKey, State.TablePages[static_cast<std::size_t>(i)], addRow) != 0) {
      WriteLog(kLogPageReadFailed + std::to_string(i) + kMsgPageReadFailed, TDateTime::Now());
      Host.ShowMessage(kMsgPageReadFailed);
      return 1;
    }
    if (DataRows(StringGrid1) - rowsBefore > kBlockRows) {
      State.NextTablePage = i + 1;
      Button4.SetEnabled(State.NextTablePage < total);
      Edit2.SetText(std::to_string(DataRows(StringGrid1)));
      return 0;
    }
    Gauge.SetProgress(GaugePercent(i + 1, total));
    ProcessMessages();
  }
  Edit2.SetText(std::to_string(DataRows(StringGrid1)));
  Button4.SetEnabled(false);
  return 0;
}

}  // namespace kestrav

// Showing the chosen table: its column definitions, the grid laid out for
// them, its partitions and the first block of its rows.
#include "app/Form.h"
#include "browse/Browse.h"
#include "format/Catalog.h"
#include "format/Page.h"
#include "format/Schemas.h"
#include "platform/Text.h"

namespace kestrav {

namespace {

// Step 2 of every version: ColumnDefs of the table; false after the messages.
bool SetupTableColumns(Tfrmfindmdffile& F, std::int32_t id) {
  std::string reason;
  if (SetupColumnDefs(F.State, id, reason) == 0) return true;
  if (!reason.empty()) F.Host.ShowMessage(reason);
  F.Host.ShowMessage(StructureFailedText(id));
  return false;
}

// ComboBox3 lists the partitions; the first is selected. Returns the
// allocation unit holding the first partition's in-row data (kNoRowset
// when the catalog holds no rowset of the table).
std::int64_t ListPartitions(Tfrmfindmdffile& F, std::int32_t id) {
  auto& rowsets = F.State.Catalog.RowsetIds;
  rowsets.clear();
  CollectRowsetIds(F.State, id);
  std::vector<std::string> items;
  for (std::size_t i = 1; i <= rowsets.size(); ++i) items.push_back(kPartitionItem + std::to_string(i));
  F.ComboBox3.ClearItems();
  F.ComboBox3.SetItems(std::move(items));
  F.ComboBox3.SetItemIndex(0);
  F.ComboBox3.SetEnabled(rowsets.size() >= 2);
  const int selected = F.ComboBox3.ItemIndex();
  if (selected < 0) return kNoRowset;
  return FindInRowAllocUnit(F.State, rowsets[static_cast<std::size_t>(selected)]);
}

}  // namespace

void Tfrmfindmdffile::Button7Click() {
  const std::string kind = Trim(SelTableKind);
  if (kind != "U" && kind != "S") return;
  std::int32_t id = 0;
  if (!TryStrToInt(SelTableId, id)) return;  // no table matched yet
  if (!SetupTableColumns(*this, id)) return;
  ResetDataGrid();

  if (State.SqlVersion == "SQL2000") {
    if (CollectObjectPages(id) != 0) Host.ShowMessage(DataFailedText(id));
    return;
  }
  const std::int64_t unit = ListPartitions(*this, id);
  if (unit == kNoRowset) {
    // No rowset, so no pages: the grid keeps its header and one empty row.
    SelUnitObjId.clear();
    State.TablePages.clear();
    WalkTablePages(id, 0);
    return;
  }
  std::int32_t objectField = 0;
  std::uint16_t indexField = 0;
  SplitAllocUnitId(unit, objectField, indexField);
  SelUnitObjId = std::to_string(objectField);
  if (CollectUnitPages(objectField, indexField) != 0) Host.ShowMessage(DataFailedText(id));
}

void Tfrmfindmdffile::ResetDataGrid() {
  StringGrid1.BeginUpdate();
  for (int c = 0; c < StringGrid1.ColCount(); ++c) StringGrid1.SetCell(c, 0, "");
  StringGrid1.SetRowCount(1);
  const auto& defs = State.ColumnDefs;
  StringGrid1.SetColCount(static_cast<int>(defs.size()) + 1);
  for (std::size_t i = 0; i < defs.size(); ++i) StringGrid1.SetCell(static_cast<int>(i) + 1, 0, defs[i].Name);
  GridRowNo = 1;
  StringGrid1.SetRowCount(2);
  StringGrid1.EndUpdate();
}

void Tfrmfindmdffile::AddGridRow(const std::vector<std::string>& values) {
  StringGrid1.SetRowCount(StringGrid1.RowCount() + 1);
  StringGrid1.SetCell(0, GridRowNo, std::to_string(GridRowNo));
  const std::size_t n = std::min(values.size(), State.ColumnDefs.size());
  for (std::size_t c = 0; c < n; ++c) StringGrid1.SetCell(static_cast<int>(c) + 1, GridRowNo, values[c]);
  ++GridRowNo;
}

}  // namespace kestrav

// The data browser's handlers: opening a store or a data file for browsing,
// the tree of user tables, the rows of the chosen table in blocks, and the
// row search of the fragment table.
#include <algorithm>
#include <optional>

#include "app/Form.h"
#include "app/WindowReporter.h"
#include "assemble/Combine.h"
#include "assemble/FragmentList.h"
#include "browse/Database.h"
#include "browse/FindRow.h"
#include "browse/TableRows.h"
#include "jobs/StoreJobs.h"
#include "platform/Messages.h"
#include "platform/Text.h"

namespace kestrav {

namespace {

// The version buttons as they stand: the version read when the boot page
// names none.
TSqlVersion CheckedVersion(const Tfrmfindmdffile& F) {
  if (F.rd2005.Checked()) return TSqlVersion::Sql2005;
  if (F.rd2008.Checked()) return TSqlVersion::Sql2008;
  return TSqlVersion::Sql2000;
}

void CheckVersion(Tfrmfindmdffile& F, TSqlVersion version) {
  switch (version) {
    case TSqlVersion::Sql2000:
      F.rd2000.SetChecked(true);
      break;
    case TSqlVersion::Sql2005:
      F.rd2005.SetChecked(true);
      break;
    case TSqlVersion::Sql2008:
      F.rd2008.SetChecked(true);
      break;
  }
}

// The fragment table's rows 1 to RowCount - 1 as the row search reads them.
std::vector<TFragmentKey> FragmentKeys(const TStringGrid& grid) {
  std::vector<TFragmentKey> rows;
  for (int r = 1; r < grid.RowCount(); ++r) {
    TFragmentKey key;
    std::int32_t v = 0;
    if (TryStrToInt(grid.Cell(kFragmentLength, r), v)) key.Length = v;
    if (TryStrToInt(grid.Cell(kFragmentPageId, r), v)) key.PageId = v;
    rows.push_back(key);
  }
  return rows;
}

// Holds the grid's repaint until the scope ends.
class TGridUpdate {
 public:
  explicit TGridUpdate(TStringGrid& grid) : grid_(grid) { grid_.BeginUpdate(); }
  ~TGridUpdate() { grid_.EndUpdate(); }
  TGridUpdate(const TGridUpdate&) = delete;
  TGridUpdate& operator=(const TGridUpdate&) = delete;

 private:
  TStringGrid& grid_;
};

// The fragments browsing the head page file of ComboBox2 reads, when it is
// the chosen database file (DataFile, before it is reopened for browsing):
// those of the fragment list when it names any, else those searches until
// nothing new is found take. nullopt when the head page file was not
// chosen, or a search stopped.
std::optional<TChosenFragments> StoreFragments(Tfrmfindmdffile& F, TReporter& reporter) {
  if (!F.DataFile.DataFileStream.IsOpen() || F.DataFile.DataFileStream.Path() != F.ComboBox2.Text())
    return std::nullopt;
  F.ReadFragmentTable();
  TFragmentList list;
  if (!F.ListView4.Items().empty()) list = F.ReadFragmentList();
  const bool listed = std::any_of(list.begin(), list.end(), [](const TListEntry& entry) { return entry.Row > 0; });
  return BrowsingFragments(F.Store, F.DataFile, F.Assembly, listed ? &list : nullptr, reporter);
}

void ShowHits(Tfrmfindmdffile& F, const TFindRowResult& found) {
  for (std::int32_t r : found.Rows)
    F.Host.ShowMessage(msg::FindRowHit(found.Min, r));
}

}  // namespace

int Tfrmfindmdffile::GridDataRows() const { return std::max(StringGrid1.RowCount() - 2, 0); }

void Tfrmfindmdffile::ReadCatalog(const TChosenFragments* Fragments) {
  // The tree starts again from a fresh root.
  if (!TreeView1.Roots().empty()) TreeView1.Delete(TreeView1.Roots().front().get());
  TTreeNode* root = TreeView1.AddRoot(msg::kTreeRoot);
  auto& roots = TreeView1.Roots();
  std::rotate(roots.begin(), roots.end() - 1, roots.end());

  // The version of a file of SQL Server 2012 or later, read as "SQL2008",
  // is said in Memo1.
  TWindowReporter reporter(*this, &Memo1);
  const TReadCatalogResult result = kestrav::ReadCatalog(DataFile, Database, CheckedVersion(*this), reporter, Fragments);
  if (result.Version) CheckVersion(*this, *result.Version);
  // A file with neither a known version nor a system table is no
  // database: say so rather than leave an empty tree. (A file too short
  // for one is "无效文件" already.)
  if (result.Status == TReadCatalogStatus::NoCatalog && !result.VersionKnown) Host.ShowMessage(msg::kNotADatabase);
  if (result.Status != TReadCatalogStatus::Ok) return;
  for (const std::string& name : result.UserTables) TreeView1.AddChild(root, name);
  TreeView1.FullExpand();
  TreeView1.AlphaSort();
  LoadingCatalog = false;
}

void Tfrmfindmdffile::TreeView1Change(TTreeNode* node) {
  if (node == nullptr) return;
  SelTableName = node->Text;
  if (const auto table = FindTable(Database.Catalog, node->Text)) {
    SelTableKind = table->Kind;
    SelTableId = std::to_string(table->ObjectId);
  }
  Label12.SetCaption(SelTableName);
  Button7.SetEnabled(true);
}

void Tfrmfindmdffile::Button7Click() {
  const std::string kind = Trim(SelTableKind);
  if (kind != "U" && kind != "S") return;
  std::int32_t id = 0;
  if (!TryStrToInt(SelTableId, id)) return;  // no table matched yet
  // What the table's pages lost or give as suspect goes to Memo1.
  TWindowReporter reporter(*this, &Memo1);
  const TOpenTableResult table = OpenTable(DataFile, Database, id, Table, reporter);
  if (table.Status != TOpenTableStatus::Ok) {
    // No rows of the table: none of the previous table's stay under its name.
    ClearDataGrid();
    return;
  }
  ResetDataGrid();

  if (Database.Catalog.Version != TSqlVersion::Sql2000) {
    // ComboBox3 lists the partitions; the first is the one shown.
    std::vector<std::string> items;
    for (std::int32_t i = 1; i <= table.Partitions; ++i) items.push_back(msg::kPartitionItem + std::to_string(i));
    ComboBox3.ClearItems();
    ComboBox3.SetItems(std::move(items));
    ComboBox3.SetItemIndex(0);
    ComboBox3.SetEnabled(table.Partitions >= 2);
    if (!table.UnitObjId) {
      // No rowset, so no pages: the grid keeps its header and one empty row.
      SelUnitObjId.clear();
      WalkTablePages(0);
      return;
    }
    SelUnitObjId = std::to_string(*table.UnitObjId);
  }
  if (WalkTablePages(0) != 0) Host.ShowMessage(msg::DataFailed(id));
}

void Tfrmfindmdffile::ResetDataGrid() {
  StringGrid1.BeginUpdate();
  for (int c = 0; c < StringGrid1.ColCount(); ++c) StringGrid1.SetCell(c, 0, "");
  StringGrid1.SetRowCount(1);
  const auto& defs = Table.ColumnDefs;
  StringGrid1.SetColCount(static_cast<int>(defs.size()) + 1);
  for (std::size_t i = 0; i < defs.size(); ++i) StringGrid1.SetCell(static_cast<int>(i) + 1, 0, defs[i].Name);
  GridRowNo = 1;
  StringGrid1.SetRowCount(2);
  StringGrid1.EndUpdate();
}

void Tfrmfindmdffile::ClearDataGrid() {
  const TGridUpdate update(StringGrid1);
  StringGrid1.SetRowCount(1);
  for (int c = 0; c < StringGrid1.ColCount(); ++c) StringGrid1.SetCell(c, 0, "");
  StringGrid1.SetRowCount(2);
  GridRowNo = 1;
  Edit2.SetText("");
  Button4.SetEnabled(false);
}

void Tfrmfindmdffile::AddGridRow(const TRow& values) {
  StringGrid1.SetRowCount(StringGrid1.RowCount() + 1);
  StringGrid1.SetCell(0, GridRowNo, std::to_string(GridRowNo));
  const std::size_t n = std::min(values.size(), Table.ColumnDefs.size());
  for (std::size_t c = 0; c < n; ++c)
    StringGrid1.SetCell(static_cast<int>(c) + 1, GridRowNo, GridCellText(CellText(values[c])));
  ++GridRowNo;
}

std::int32_t Tfrmfindmdffile::WalkTablePages(std::int32_t FirstPosition) {
  TTableCursor& table = Table;
  TCatalog& catalog = Database.Catalog;
  // While a catalog is being read, rows of its system tables go to the
  // catalog, not to the grid.
  const bool toCatalog = LoadingCatalog && IsCatalogKey(catalog.Version, table.ObjectKey);
  // Damaged pages and records of the block are listed in Memo1.
  TWindowReporter reporter(*this, &Memo1);

  // The grid repaints once, when the block is complete.
  const TGridUpdate update(StringGrid1);

  const TBlockResult block =
      ReadTableBlock(DataFile, Database, table, FirstPosition, reporter, [&](const TRow& row) {
        if (toCatalog) {
          LoadCatalogRow(catalog, table.ObjectKey, table.ColumnDefs, row);
          return false;
        }
        AddGridRow(row);
        return true;
      });
  if (!block.Read) return 1;
  Edit2.SetText(std::to_string(GridDataRows()));
  Button4.SetEnabled(block.More);
  return 0;
}

void Tfrmfindmdffile::Button4Click() {
  // Rows 1 on are emptied; the column names stay. One repaint.
  const TGridUpdate update(StringGrid1);
  StringGrid1.SetRowCount(1);
  StringGrid1.SetRowCount(2);
  GridRowNo = 1;
  std::int32_t key = 0;
  if (!TryStrToInt(Database.Catalog.Version == TSqlVersion::Sql2000 ? SelTableId : SelUnitObjId, key)) return;
  Table.ObjectKey = key;
  WalkTablePages(Table.NextTablePage);
}

void Tfrmfindmdffile::Button5Click() {
  TWindowReporter reporter(*this, nullptr);
  if (Host.AskYesNo(msg::kSourceKindCaption, msg::kBrowseSourceQuestion)) {
    // The head page file of step 3 with the fragments the assembly chooses
    // for it, as the command line opens a store: chosen again when another
    // file was browsed since. Without a fragment file, the head page file
    // alone.
    const bool store = Store.FragmentFileStream.IsOpen();
    if (store && !ComboBox2.Text().empty() && DataFile.DataFileStream.Path() != ComboBox2.Text()) ComboBox2Select();
    const std::optional<TChosenFragments> fragments = store ? StoreFragments(*this, reporter) : std::nullopt;
    if (!OpenForBrowsing(DataFile, ComboBox2.Text(), kPageRecordSize, reporter)) {
      Host.ShowMessage(msg::kOpenStoreFirst);
      return;
    }
    LoadingCatalog = true;
    ComboBox2.SetEnabled(false);
    if (fragments) {
      // The fragments are indexed before the catalog is read: the system
      // tables' pages lie in them too.
      ReadCatalog(&*fragments);
    } else {
      // Version, page index and catalog from the head page file alone
      // ("碎片文件未打开..." when no fragment file is open).
      ReadCatalog();
      IndexFragmentFile(DataFile, Database, Store.FragmentFileStream, reporter);
    }
    ComboBox2.SetEnabled(true);
  } else {
    const auto path = Host.OpenDialog("", "");
    if (!path) return;
    if (!OpenForBrowsing(DataFile, *path, kPageSize, reporter)) return;
    LoadingCatalog = true;
    ReadCatalog();
  }
  StringGrid2.SetVisible(false);
}

void Tfrmfindmdffile::Button9Click() {
  const bool smallest = Host.AskYesNo(msg::kSourceKindCaption, msg::kFindRowQuestion);
  std::int32_t number = 0;
  if (!TryStrToInt(edtbegin.Text(), number)) {
    Host.ShowMessage(msg::NotAnInteger(edtbegin.Text()));
    return;
  }
  const std::vector<TFragmentKey> rows = FragmentKeys(StringGrid2);
  if (smallest) {
    StringGrid2.SetVisible(true);
    ShowHits(*this, FindFollowingPage(rows, number));
    return;
  }
  std::string error;
  if (const auto found = FindFollowingFragment(rows, number, error)) ShowHits(*this, *found);
  else Host.ShowMessage(error);
}

}  // namespace kestrav

// Getting the data out from the window: the table tree's context menu
// writes the chosen table, or every user table, as CSV through the export
// engine, with the gauge as its progress and Memo1 as its log.
#include <algorithm>

#include "app/Form.h"
#include "app/WindowReporter.h"
#include "browse/Export.h"
#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "platform/Text.h"

namespace kestrav {

namespace {

// True when the open database has a catalog whose user tables the tree shows.
bool HasTables(const Tfrmfindmdffile& F) {
  return !F.LoadingCatalog && !F.TreeView1.Roots().empty() && !F.TreeView1.Roots().front()->Children.empty();
}

// The export's options for the window: CSV, NULL as an empty field, no
// output on the source or over an input.
TExportOptions WindowExportOptions(const Tfrmfindmdffile& F) {
  TExportOptions options;
  options.Format = TExportFormat::Csv;
  options.Guard.Source = F.Store.Source;
  options.Guard.Inputs = F.AssemblyInputs();
  return options;
}

// The tree, and with it its menu, is disabled while an export runs: the
// window keeps handling events meanwhile.
class TTreeDisabled {
 public:
  explicit TTreeDisabled(TTreeView& tree) : tree_(tree), was_(tree.Enabled()) { tree_.SetEnabled(false); }
  ~TTreeDisabled() { tree_.SetEnabled(was_); }
  TTreeDisabled(const TTreeDisabled&) = delete;
  TTreeDisabled& operator=(const TTreeDisabled&) = delete;

 private:
  TTreeView& tree_;
  bool was_;
};

void RunExport(Tfrmfindmdffile& F, const TExportOptions& options) {
  TWindowReporter reporter(F, &F.Memo1);
  TExportResult result;
  {
    const TTreeDisabled busy(F.TreeView1);
    result = ExportTables(F.DataFile, F.Database, options, reporter);
  }
  if (result.Status != TExportStatus::Done) return;
  const auto damaged = std::count_if(result.Tables.begin(), result.Tables.end(),
                                     [](const TTableExport& t) { return t.Damaged(); });
  const auto failed = std::count_if(result.Tables.begin(), result.Tables.end(), [](const TTableExport& t) {
    return t.Status != TTableExportStatus::Written;
  });
  F.Host.ShowMessage(msg::ExportDone(static_cast<std::int64_t>(result.Tables.size()), result.Rows, damaged, failed));
}

}  // namespace

std::vector<std::string> Tfrmfindmdffile::TreeView1MenuItems() const {
  return {msg::kExportCsvMenu, msg::kExportAllMenu};
}

void Tfrmfindmdffile::ExportCsvClick() {
  std::int32_t id = 0;
  if (!HasTables(*this) || Trim(SelTableKind) != "U" || !TryStrToInt(SelTableId, id)) {
    Host.ShowMessage(msg::kExportNoTable);
    return;
  }
  TExportOptions options = WindowExportOptions(*this);
  options.Tables = {SelTableName};
  // The proposed name is the one a folder export gives the table.
  std::vector<std::string> taken;
  const std::string proposed =
      ExportFileStem(SchemaName(Database.Catalog, id), SelTableName, taken) + ".csv";
  const auto path = Host.SaveDialog(msg::kExportFileTitle, proposed);
  if (!path) return;
  options.CsvFile = *path;
  // The save dialog asked before it gave an existing file.
  options.Guard.ReplaceExisting = true;
  RunExport(*this, options);
}

void Tfrmfindmdffile::ExportAllClick() {
  if (!HasTables(*this)) {
    Host.ShowMessage(msg::kExportNoTable);
    return;
  }
  const auto folder = Host.FolderDialog(msg::kExportFolderTitle);
  if (!folder) return;
  TExportOptions options = WindowExportOptions(*this);
  options.OutDir = *folder;
  const std::vector<std::string> outputs = ExportOutputs(Database.Catalog, options);
  if (std::any_of(outputs.begin(), outputs.end(), [](const std::string& p) { return FileExists(p); })) {
    if (!Host.AskYesNo(msg::kExportReplaceCaption, msg::kExportReplaceQuestion)) return;
    options.Guard.ReplaceExisting = true;
  }
  RunExport(*this, options);
}

}  // namespace kestrav

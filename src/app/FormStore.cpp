// The scan (step 1), reopening a fragment store (step 2) and choosing one of
// its database files (step 3).
#include <algorithm>

#include "app/Form.h"
#include "app/WindowReporter.h"
#include "assemble/CutPages.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "scan/Scan.h"

namespace kestrav {

void Tfrmfindmdffile::Button2Click() {
  // The mode controls stay disabled from here on, whatever follows.
  RadioButton1.SetEnabled(false);
  RadioButton2.SetEnabled(false);
  CheckBox2.SetEnabled(false);

  // A text that is not a number ends the command with the conversion error.
  Store.FileId = static_cast<std::int16_t>(StrToInt(edtid.Text()));
  if (CheckBox1.Checked() && Store.FileId <= 1) {
    Host.ShowMessage(msg::kNdfId);
    return;
  }
  const auto chosen = Host.SaveDialog(msg::kScanSaveTitle, kDefaultFragmentFileName);
  if (!chosen) return;
  edtspfile.SetText(*chosen);

  TScanOptions options;
  options.FragmentFilePath = *chosen;
  options.Source = ScanSource();
  options.Source.FormatMode = RadioButton2.Checked();
  options.Source.FreeClustersOnly = CheckBox2.Checked();
  options.ImagePath = edtfilename.Text();
  options.Continuity = CheckBox3.Checked();
  options.FileId = Store.FileId;
  TWindowReporter reporter(*this, &Memo1);
  ScanStopRequested = false;
  const TScanResult result = RunScan(Volume, options, reporter);
  Button14.SetVisible(false);
  ScanStopRequested = false;

  if (!result.StoreFolder.empty()) Store.StoreFolder = result.StoreFolder;
  if (result.Began) Store.HeadPageFiles = result.HeadPageFiles;
  CheckBox2.SetChecked(result.FreeClustersOnly);
  // The database file's start was found: step 2 runs without asking.
  if (result.Status == TScanStatus::Found) {
    AutoOpenStore = true;
    Button6Click();
  }
}

void Tfrmfindmdffile::Button14Click() {
  ScanStopRequested = true;
  Button14.SetEnabled(false);
}

void Tfrmfindmdffile::Button6Click() {
  if (!AutoOpenStore) {
    auto chosen = Host.OpenDialog("", "");
    if (!chosen) return;
    edtspfile.SetText(*chosen);
  }
  TWindowReporter reporter(*this, &Memo1);
  const TOpenStoreResult opened = OpenStore(Store, Trim(edtspfile.Text()), reporter);
  // The fragment list of the assembly tools belongs to the store it came from.
  if (opened.FragmentFileOpened) {
    DropFragmentList();
    Assembly.Forget();
  }
  if (!opened.Ok) return;
  // ComboBox2 keeps the items of earlier openings.
  for (const std::string& head : Store.HeadPageFiles) ComboBox2.AddItem(Trim(head));
  StringGrid2.SetVisible(true);
  // A text that is not a number ends the command with the conversion error.
  Store.FileId = static_cast<std::int16_t>(StrToInt(edtid.Text()));
  ShowFragmentTable(LoadFragmentGrid(Store, Store.FragmentIndexPath(), reporter));
}

void Tfrmfindmdffile::ShowFragmentTable(bool read) {
  const TFragmentTable& table = Store.FragmentTable;
  StringGrid2.BeginUpdate();
  StringGrid2.SetColCount(5);
  // An empty row stands for the table until it was read.
  StringGrid2.SetRowCount(read ? static_cast<int>(table.size()) + 1 : 2);
  for (int c = 0; c < 5; ++c) StringGrid2.SetCell(c, 0, msg::kFragmentTableHeaders[c]);
  if (!read)
    for (int c = 0; c < 5; ++c) StringGrid2.SetCell(c, 1, "");
  for (std::size_t i = 0; i < table.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    const std::vector<std::string> cells = FragmentRowCells(table[i], row);
    for (int c = 0; c < 5; ++c) StringGrid2.SetCell(c, row, cells[static_cast<std::size_t>(c)]);
  }
  StringGrid2.EndUpdate();
}

void Tfrmfindmdffile::ReadFragmentTable() {
  const auto count = static_cast<int>(Store.FragmentTable.size());
  std::vector<std::string> cells(5);
  for (int r = 1; r <= count; ++r) {
    for (int c = 0; c < 5; ++c) cells[static_cast<std::size_t>(c)] = StringGrid2.Cell(c, r);
    Store.FragmentTable[static_cast<std::size_t>(r - 1)] = ParseFragmentCells(cells);
  }
}

void Tfrmfindmdffile::ComboBox2Select() {
  DropFragmentList();
  Button5.SetEnabled(true);
  Button3.SetEnabled(true);
  TWindowReporter reporter(*this, &Memo1);
  const TChooseResult chosen = ChooseDatabaseFile(DataFile, ComboBox2.Text(), reporter);
  if (!chosen.Usable()) return;
  SizeFromMendedHead(Store, DataFile);
  // Without a name from page 32 ("无效文件": a short head run, a secondary
  // file, a damaged page) the file is still the one to assemble; outputs
  // are proposed under the head page file's name.
  edtfilename.SetText(chosen.Status == TChooseStatus::Chosen ? chosen.Name
                                                             : UnknownDataFileName(DataFile.DataFileStream.Path()));
  LoadingCatalog = true;
  ComboBox2.SetEnabled(false);
  ComboBox2.SetEnabled(true);
  BeginFragmentList();
}

}  // namespace kestrav

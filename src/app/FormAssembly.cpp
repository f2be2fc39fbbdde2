// The assembly commands: Create MDF (step 4), Combine MDF, create data
// file, the second search with its fragment list, and the page check.
#include <cctype>

#include "app/Form.h"
#include "app/WindowReporter.h"
#include "assemble/Combine.h"
#include "assemble/CreateMdf.h"
#include "assemble/PageCheck.h"
#include "assemble/PageOutput.h"
#include "assemble/Verify.h"
#include "assemble/SecondSearch.h"
#include "browse/Database.h"
#include "jobs/Naming.h"
#include "platform/Messages.h"
#include "platform/Text.h"

namespace kestrav {

namespace {

// Moves data between the window and the assembly engines: the cells of StringGrid2 and ListView4
// are the working copies, read back before an engine runs on them, and the results refill the list
// or go to a memo. BeginFragmentList sets up Assembly for a head page file and fills ListView4
// from it; the second search adds fragments and refills it, and combining writes the list in item
// order. That order matters, so sorting by a column other than the first page disables the three
// list commands.
int CompareNumbers(const std::string& a, const std::string& b) {
  // Texts that are not numbers count as 0.
  std::int64_t x = 0, y = 0;
  if (!TryStrToInt64(a, x)) x = 0;
  if (!TryStrToInt64(b, y)) y = 0;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Compares byte by byte in lower case; when one text is a prefix of the other the shorter sorts
// first, so "ab" comes before "ABC".
int CompareTextsIgnoringCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Without the cast a byte above 127 could reach tolower as a negative int, which is undefined.
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The cells of a list item: its caption, then its sub-items.
std::vector<std::string> CellsOf(const TListItem& item) {
  std::vector<std::string> cells{item.Caption};
  cells.insert(cells.end(), item.SubItems.begin(), item.SubItems.end());
  return cells;
}

// Column n above 0 is SubItems[n - 1]. A column the item lacks gives the static empty string, so
// the returned reference never points to a temporary.
const std::string& Cell(const TListItem& item, int column) {
  static const std::string kEmpty;
  if (column == kListNo) return item.Caption;
  const auto at = static_cast<std::size_t>(column - 1);
  return column > 0 && at < item.SubItems.size() ? item.SubItems[at] : kEmpty;
}

}  // namespace

std::vector<std::string> Tfrmfindmdffile::AssemblyInputs() const {
  std::vector<std::string> inputs = StoreFiles(Store, DataFile);
  if (Volume.Source.IsOpen()) inputs.push_back(Volume.Source.Path());
  inputs.push_back(Trim(ComboBox1.Text()));
  for (const auto& item : ComboBox2.Items()) inputs.push_back(item);
  return inputs;
}

std::string Tfrmfindmdffile::ProposedOutputName() const { return RecoveredFileName(edtfilename.Text()); }

std::optional<TOutputTarget> Tfrmfindmdffile::AskOutput(const char* title) {
  const auto path = Host.SaveDialog(title, ProposedOutputName());
  if (!path) return std::nullopt;
  // The save dialog asks before it returns an existing file.
  return TOutputTarget{*path, true};
}

void Tfrmfindmdffile::Button3Click() {
  TWindowReporter reporter(*this, &Memo1);
  // A cell that is not a number throws here, before a dialog is shown or a file written.
  ReadFragmentTable();
  TAskedRows asked(reporter);
  TCreateMdfOptions options;
  // Above the limit options.Output keeps its default, and CreateMdf still runs.
  if (DataFile.DeclaredFilePages <= DataFilePageLimit(Store.Source)) {
    // A size the file cannot have is refused before the dialog.
    const auto output = AskOutput(msg::kSaveMdfTitle);
    if (!output) return;
    options.Output = *output;
  }
  options.Inputs = AssemblyInputs();
  options.Manual = CheckBox4.Checked();
  options.Chooser = &asked;
  const TCreateMdfResult result = CreateMdf(Store, DataFile, options, reporter);
  if (result.Status == TCreateMdfStatus::Failed || result.Status == TCreateMdfStatus::Cancelled) return;
  SayWhatWasWritten(result.OutputPath, reporter);
  if (options.Manual) return;
  // The automatic mode opens the new file for browsing.
  if (!OpenForBrowsing(DataFile, result.OutputPath, kPageSize, reporter)) return;
  // Set before ReadCatalog, which clears it only on success. While it is set, WalkTablePages sends
  // system-table rows to the catalog and the CSV exports are refused.
  LoadingCatalog = true;
  ReadCatalog();
  StringGrid2.SetVisible(false);
  // Blanks the cells, header included, but keeps the row and column counts.
  StringGrid1.BeginUpdate();
  for (int row = 0; row < StringGrid1.RowCount(); ++row)
    for (int col = 0; col < StringGrid1.ColCount(); ++col) StringGrid1.SetCell(col, row, "");
  StringGrid1.EndUpdate();
}

void Tfrmfindmdffile::Button8Click() {
  if (ListView4.Items().empty()) return;
  Memo3.Clear();
  const TFragmentList list = ReadFragmentList();
  ReadFragmentTable();
  // A list that does not start with the head run writes nothing.
  if (list.empty() || list.front().FirstPage != 0) return;
  const auto output = AskOutput(msg::kCombineSaveTitle);
  if (!output) return;
  TWindowReporter reporter(*this, &Memo3);
  // The file is judged only when the engine reports it written; other outcomes leave the memo to
  // the engine's own lines.
  if (CombineMdf(Store, DataFile, list, {*output, AssemblyInputs()}, reporter) == TWriteStatus::Written)
    SayWhatWasWritten(output->Path, reporter);
}

void Tfrmfindmdffile::SayWhatWasWritten(const std::string& path, TReporter& reporter) {
  const TVerifyResult v = VerifyDataFile(path);
  // A file that cannot be opened again gets neither a line nor a message.
  if (!v.Opened) return;
  reporter.Line(msg::WrittenFileJudgedLine(v.Verified, v.Consistent, v.Suspect, v.Missing, v.Free));
  if (v.Whole()) return;
  std::string tables;
  // The separator is empty for the first name, so A and B give "A, B".
  for (const std::string& t : v.Tables) tables += (tables.empty() ? "" : ", ") + t;
  reporter.Message(msg::WrittenFileNotWhole(v.Suspect, v.Missing, tables));
}

void Tfrmfindmdffile::Button10Click() {
  ReadFragmentTable();
  const auto output = AskOutput(msg::kSaveMdfTitle);
  if (!output) return;
  TWindowReporter reporter(*this, &Memo3);
  CreateDataFile(Store, DataFile, {*output, AssemblyInputs()}, reporter);
}

void Tfrmfindmdffile::Button12Click() {
  if (ListView4.Items().empty()) return;
  ListView4.SetVisible(true);
  // The three commands stay disabled when this handler ends; a click on the first-page column
  // enables them again and sorts the list.
  Button8.SetEnabled(false);
  Button12.SetEnabled(false);
  Button13.SetEnabled(false);
  Memo3.Clear();
  const TFragmentList list = ReadFragmentList();
  ReadFragmentTable();
  TWindowReporter reporter(*this, &Memo3);
  const TSearchResult result = SecondSearch(Store, DataFile, Assembly, list, reporter);
  // When nothing was found or the search did not finish, the list keeps the items it had.
  if (result.Status == TSearchStatus::Done && result.Found > 0) FillFragmentList();
  ListView4.SetVisible(!ListView4.Items().empty());
}

void Tfrmfindmdffile::Button13Click() {
  if (ListView4.Items().empty()) return;
  Memo3.Clear();
  const TFragmentList list = ReadFragmentList();
  TWindowReporter reporter(*this, &Memo3);
  CheckPages(DataFile, Assembly, list, reporter);
}

// Entries keep the order of the items, so the current sort decides which one Button8Click finds in
// front.
TFragmentList Tfrmfindmdffile::ReadFragmentList() const {
  TFragmentList list;
  list.reserve(ListView4.Items().size());
  for (const TListItem& item : ListView4.Items()) list.push_back(ParseListCells(CellsOf(item)));
  return list;
}

void Tfrmfindmdffile::FillFragmentList() {
  // Read before the list is cleared: if a cell throws, the old items are still there.
  ReadFragmentTable();
  ListView4.ClearItems();
  for (const TListEntry& entry : BuildFragmentList(Store.FragmentTable, DataFile.HeadPageCount, Assembly.FragmentChosen)) {
    const std::vector<std::string> cells = ListEntryCells(entry);
    // The inverse of CellsOf: the first cell becomes the caption, the rest the sub-items.
    ListView4.AddItem({cells.front(), std::vector<std::string>(cells.begin() + 1, cells.end())});
  }
}

void Tfrmfindmdffile::ListView4ColumnClick(int column) {
  // Must be set before CustomSort, because ListView4Compare takes its column from here.
  ListSortColumn = column;
  // Ascending first pages put the head run, which starts at page 0, in front, as Button8Click
  // requires.
  const bool byFirstPage = column == kListFirstPage;
  Button8.SetEnabled(byFirstPage);
  Button12.SetEnabled(byFirstPage);
  Button13.SetEnabled(byFirstPage);
  ListView4.CustomSort([this](const TListItem& a, const TListItem& b) { return ListView4Compare(a, b); });
}

int Tfrmfindmdffile::ListView4Compare(const TListItem& a, const TListItem& b) {
  const int column = ListSortColumn;
  if (column == kListNote) return CompareTextsIgnoringCase(Cell(a, column), Cell(b, column));
  // These cells compare as numbers, so "9" sorts before "10"; as text it would come after.
  if (column >= kListNo && column < kListNote) return CompareNumbers(Cell(a, column), Cell(b, column));
  return 0;
}

// The front end selects the clicked item; nothing else happens.
void Tfrmfindmdffile::ListView4Click() {}

// Only hides the list. Its items stay, so the commands still work on them, and Button12Click shows
// it again.
void Tfrmfindmdffile::ListView4DblClick() { ListView4.SetVisible(false); }

// Touches only controls; Assembly keeps its chosen fragments, from which BeginFragmentList can
// fill the list again.
void Tfrmfindmdffile::DropFragmentList() {
  Button8.SetEnabled(false);
  Button12.SetEnabled(false);
  Button13.SetEnabled(false);
  ListView4.ClearItems();
  // An empty list would only cover the grids.
  ListView4.SetVisible(false);
}

void Tfrmfindmdffile::BeginFragmentList() {
  DropFragmentList();
  TWindowReporter reporter(*this, &Memo3);
  // The same head page file chosen again keeps PageMap and the fragments
  // chosen so far; the list shows them again, sorted by first page.
  BeginAssembly(Store, DataFile, Assembly, reporter);
  // Has to follow BeginAssembly, since the list is built from Assembly.FragmentChosen.
  FillFragmentList();
  ListView4.SetVisible(!ListView4.Items().empty());
  // Called directly to sort and to enable the commands; with an empty list they are enabled too,
  // but each returns at once.
  ListView4ColumnClick(kListFirstPage);
}

}  // namespace kestrav

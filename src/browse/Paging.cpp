// The next block of rows, opening a store or a data file for browsing, and
// the search of the fragment table for the fragment that follows a page.
#include <algorithm>
#include <limits>
#include <memory>

#include "app/Form.h"
#include "browse/Browse.h"
#include "platform/Text.h"

namespace kestrav {

namespace {

// The fragment file as a further page stream behind the head page file,
// indexed after it (a second read-only handle on the same file).
void IndexFragmentFile(Tfrmfindmdffile& F) {
  Unitfunc& G = F.State;
  G.PageSourceStreams.clear();
  G.StreamFirstPage.clear();
  if (!G.FragmentFileStream.IsOpen()) {
    F.Host.ShowMessage(kNoFragmentFile);
    return;
  }
  auto stream = std::make_unique<TFileStream>();
  if (!stream->OpenRead(G.FragmentFileStream.Path())) {
    F.Host.ShowMessage(kNoFragmentFile);
    return;
  }
  // A count past the index's capacity is refused by BuildPageIndex, which
  // says so; the stream then adds no entries.
  const std::int64_t m = std::min<std::int64_t>(PageRecordCount(stream->Size(), G.PageRecordSize),
                                                std::numeric_limits<std::int32_t>::max());
  G.StreamFirstPage.push_back(G.PageIndexCount);
  TFileStream& indexed = *stream;
  G.PageSourceStreams.push_back(std::move(stream));
  if (F.BuildPageIndex(indexed, G.PageIndexCount, static_cast<std::int32_t>(m)) == 0)
    G.PageIndexCount += static_cast<std::int32_t>(m);
}

void BrowseStore(Tfrmfindmdffile& F) {
  Unitfunc& G = F.State;
  // 1.
  if (F.OpenDataFile(F.ComboBox2.Text()) != 0) {
    F.Host.ShowMessage(kOpenStoreFirst);
    return;
  }
  // 2.
  G.PageSourceStreams.clear();
  G.StreamFirstPage.clear();
  G.PageRecordSize = kPageRecordSize;
  G.LoadingCatalog = true;
  F.ComboBox2.SetEnabled(false);
  // 3. Version, page index and catalog from the head page file alone.
  F.ReadCatalog();
  // 4. Whatever the catalog read reported.
  IndexFragmentFile(F);
  // 5.
  F.ComboBox2.SetEnabled(true);
  F.StringGrid2.SetVisible(false);
}

void BrowseDataFile(Tfrmfindmdffile& F) {
  Unitfunc& G = F.State;
  const auto path = F.Host.OpenDialog("", "");
  if (!path) return;
  if (F.OpenDataFile(*path) != 0) return;
  G.PageSourceStreams.clear();
  G.StreamFirstPage.clear();
  G.PageRecordSize = kPageSize;
  G.LoadingCatalog = true;
  F.ReadCatalog();
  F.StringGrid2.SetVisible(false);
}

void ShowHits(Tfrmfindmdffile& F, const TFindRowResult& found) {
  for (std::int32_t r : found.Rows) F.Host.ShowMessage(std::to_string(found.Min) + kFindRowHit + std::to_string(r));
}

}  // namespace

void Tfrmfindmdffile::Button4Click() {
  // 1. Rows 1 on are emptied; the column names stay. One repaint.
  StringGrid1.BeginUpdate();
  struct EndUpdate {
    TStringGrid& Grid;
    ~EndUpdate() { Grid.EndUpdate(); }
  } endUpdate{StringGrid1};
  StringGrid1.SetRowCount(1);
  StringGrid1.SetRowCount(2);
  GridRowNo = 1;
  // 2.
  std::int32_t key = 0;
  if (!TryStrToInt(State.SqlVersion == "SQL2000" ? SelTableId : SelUnitObjId, key)) return;
  // 3.
  WalkTablePages(key, State.NextTablePage);
}

void Tfrmfindmdffile::Button5Click() {
  if (Host.AskYesNo(kDataSourceCaption, kDataSourceQuestion)) BrowseStore(*this);
  else BrowseDataFile(*this);
}

void Tfrmfindmdffile::Button9Click() {
  const bool smallest = Host.AskYesNo(kDataSourceCaption, kFindRowQuestion);
  std::int32_t number = 0;
  if (!TryStrToInt(edtbegin.Text(), number)) {
    Host.ShowMessage("'" + edtbegin.Text() + "' is not a valid integer value");
    return;
  }
  if (smallest) {
    StringGrid2.SetVisible(true);
    ShowHits(*this, FindFollowingPage(StringGrid2, number));
    return;
  }
  std::string error;
  if (const auto found = FindFollowingFragment(StringGrid2, number, error)) ShowHits(*this, *found);
  else Host.ShowMessage(error);
}

}  // namespace kestrav

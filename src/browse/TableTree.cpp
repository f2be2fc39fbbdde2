// Opening a database for browsing: version, page index, catalog, the tree
// of user tables; and the choice of a table in the tree.
#include <algorithm>
#include <limits>

#include "app/Form.h"
#include "browse/Browse.h"
#include "format/Catalog.h"
#include "format/Records.h"
#include "format/Schemas.h"
#include "platform/ByteReader.h"
#include "platform/Text.h"

namespace kestrav {

namespace {

// Page records of a stream, as the page index counts them (rounded).
std::int64_t StreamRecords(const TFileStream& Stream, std::int32_t RecordSize) {
  return PageRecordCount(Stream.Size(), RecordSize);
}

// A count the index routine accepts; counts past its capacity stay past it
// and are refused there.
std::int32_t IndexCount(std::int64_t Records) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(Records, std::numeric_limits<std::int32_t>::max()));
}

// The version of the boot page (record 9), 539 when it cannot be read.
std::int32_t BootVersion(Unitfunc& G) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(G.PageRecordSize));
  if (G.DataFileStream.ReadAt(std::int64_t{kBootPage} * G.PageRecordSize, record) !=
      static_cast<std::int64_t>(record.size()))
    return 539;
  return ByteReader(record).U16(kBootVersionOffset);
}

// One step of the catalog reading sequence: a system table, or the column
// join (Empty == nullptr).
struct TCatalogStep {
  std::int32_t ObjectId;
  std::int32_t IndexField;  // -1: CollectObjectPages; else CollectUnitPages with it
  void (*Empty)(Unitfunc&);
};

void EmptyAllColumns(Unitfunc& G) { G.AllColumnCount = 0; }
void EmptyTableList(Unitfunc& G) { G.Catalog.TableList.clear(); }
void EmptyColPars(Unitfunc& G) { G.Catalog.ColParCount = 0; }
void EmptyHobtColumns(Unitfunc& G) { G.Catalog.HobtColumnCount = 0; }
void EmptyRowsets(Unitfunc& G) { G.Catalog.RowsetCount = 0; }
void EmptySchObjs(Unitfunc& G) { G.Catalog.SchObjCount = 0; }
void EmptyAllocUnits(Unitfunc& G) { G.Catalog.AllocUnitCount = 0; }
void EmptyRsCols(Unitfunc& G) { G.Catalog.RsColCount = 0; }
void EmptyRowsets2008(Unitfunc& G) { G.Catalog.RowsetCount2008 = 0; }
void EmptyAllocUnits2008(Unitfunc& G) { G.Catalog.AllocUnitCount2008 = 0; }
constexpr TCatalogStep kJoin{0, 0, nullptr};  // the column join

const std::vector<TCatalogStep>& CatalogSteps(const std::string& version) {
  static const std::vector<TCatalogStep> v2000 = {
      {3, -1, EmptyAllColumns},  // syscolumns
      {1, -1, EmptyTableList},   // sysobjects
  };
  static const std::vector<TCatalogStep> v2005 = {
      {41, 1, EmptyColPars},     // syscolpars
      {13, 0, EmptyHobtColumns}, // syshobtcolumns
      {5, 0, EmptyRowsets},      // sysrowsets
      kJoin,
      {34, 1, EmptySchObjs},     // sysschobjs
      {7, 0, EmptyAllocUnits},   // sysallocunits
  };
  static const std::vector<TCatalogStep> v2008 = {
      {41, 1, EmptyColPars},       // syscolpars
      {3, 0, EmptyRsCols},         // sysrscols
      {5, 0, EmptyRowsets2008},    // sysrowsets
      kJoin,
      {34, 1, EmptySchObjs},       // sysschobjs
      {7, 0, EmptyAllocUnits2008}, // sysallocunits
  };
  if (version == "SQL2005") return v2005;
  if (version == "SQL2008") return v2008;
  return v2000;
}

// Step 3: the radio buttons by the boot version, then SqlVersion by them.
void TakeVersion(Tfrmfindmdffile& F) {
  if (const auto named = VersionOfBoot(BootVersion(F.State))) {
    if (*named == "SQL2000") F.rd2000.SetChecked(true);
    else if (*named == "SQL2005") F.rd2005.SetChecked(true);
    else F.rd2008.SetChecked(true);
  }
  if (F.rd2000.Checked()) F.State.SqlVersion = "SQL2000";
  else if (F.rd2005.Checked()) F.State.SqlVersion = "SQL2005";
  else if (F.rd2008.Checked()) F.State.SqlVersion = "SQL2008";
}

// Steps 4 and 5: the page index over DataFileStream and PageSourceStreams.
// False when the data file stream could not be indexed (the index is then
// empty, so no page of an earlier database is read from this file).
bool IndexStreams(Tfrmfindmdffile& F, std::int64_t Records) {
  Unitfunc& G = F.State;
  G.StreamFirstPage.clear();
  if (F.BuildPageIndex(G.DataFileStream, 0, IndexCount(Records)) != 0) {
    G.PageIndexCount = 0;
    return false;
  }
  G.PageIndexCount = static_cast<std::int32_t>(Records);
  for (auto& stream : G.PageSourceStreams) {
    const std::int64_t m = stream ? StreamRecords(*stream, G.PageRecordSize) : 0;
    G.StreamFirstPage.push_back(G.PageIndexCount);
    if (!stream || F.BuildPageIndex(*stream, G.PageIndexCount, IndexCount(m)) != 0) continue;
    G.PageIndexCount += static_cast<std::int32_t>(m);
  }
  return true;
}

// The key columns of every index ("SQL2005" sysiscols, read with the
// columns the first join gave it). Empty when the table cannot be set up;
// pages that cannot be read are left out.
std::vector<TIndexKeyColumn> ReadIndexKeys(Tfrmfindmdffile& F) {
  Unitfunc& G = F.State;
  std::vector<TIndexKeyColumn> keys;
  std::string reason;
  if (SetupColumnDefs(G, kIndexColumnsObjectId, reason) != 0) return keys;
  const auto position = [&](const char* name) {
    for (std::size_t i = 0; i < G.ColumnDefs.size(); ++i)
      if (Trim(G.ColumnDefs[i].Name) == name) return static_cast<int>(i);
    return -1;
  };
  const int object = position("idmajor"), index = position("idminor"), ordinal = position("tinyprop1"),
            column = position("intprop");
  if (object < 0 || index < 0 || ordinal < 0 || column < 0) return keys;
  const auto collect = [&](const std::vector<std::string>& row) {
    if (static_cast<int>(row.size()) != static_cast<int>(G.ColumnDefs.size())) return;
    keys.push_back({TextToInt(row[static_cast<std::size_t>(object)]), TextToInt(row[static_cast<std::size_t>(index)]),
                    TextToInt(row[static_cast<std::size_t>(ordinal)]), TextToInt(row[static_cast<std::size_t>(column)])});
  };
  const std::int32_t count = std::min<std::int32_t>(G.PageIndexCount, static_cast<std::int32_t>(G.PageIndex.size()));
  for (std::int32_t n = 0; n < count; ++n) {
    if (!PageOfTable(G.SqlVersion, G.PageIndex[static_cast<std::size_t>(n)], kIndexColumnsObjectId,
                     kIndexColumnsIndexField))
      continue;
    DecodeDataPage(G, kIndexColumnsObjectId, n, collect);
    F.ProcessMessages();
  }
  return keys;
}

// Step 6: one system table. False after its failure message.
bool ReadSystemTable(Tfrmfindmdffile& F, const TCatalogStep& step) {
  Unitfunc& G = F.State;
  if (step.Empty == nullptr) {
    // The join, then again with the index keys that a clustered rowset's
    // column order follows ("SQL2005" numbers rowset columns in that order).
    JoinColumnCatalog(G);
    if (G.SqlVersion == "SQL2005") JoinColumnCatalog(G, ReadIndexKeys(F));
    return true;
  }
  step.Empty(G);
  std::string reason;
  if (SetupColumnDefs(G, step.ObjectId, reason) != 0) {
    if (!reason.empty()) F.Host.ShowMessage(reason);
    F.Host.ShowMessage(StructureFailedText(step.ObjectId));
    return false;
  }
  const std::int32_t failed = step.IndexField < 0
                                  ? F.CollectObjectPages(step.ObjectId)
                                  : F.CollectUnitPages(step.ObjectId, static_cast<std::uint16_t>(step.IndexField));
  if (failed != 0) {
    F.Host.ShowMessage(DataFailedText(step.ObjectId));
    return false;
  }
  if (!G.Catalog.LimitMessage.empty()) {
    F.Host.ShowMessage(G.Catalog.LimitMessage);
    return false;
  }
  return true;
}

// Step 7: TableList (built from SchObjRows for "SQL2005"/"SQL2008") and
// one node per user table under the root.
void FillTree(Tfrmfindmdffile& F, TTreeNode* root) {
  Unitfunc& G = F.State;
  auto& list = G.Catalog.TableList;
  if (G.SqlVersion != "SQL2000") {
    const std::int32_t count = std::clamp<std::int32_t>(G.Catalog.SchObjCount, 0,
                                                        static_cast<std::int32_t>(G.Catalog.SchObjRows.size()));
    list.assign(static_cast<std::size_t>(count), TTableEntry{});
    for (std::int32_t i = 0; i < count; ++i) {
      const TSchObjRow& s = G.Catalog.SchObjRows[static_cast<std::size_t>(i)];
      TTableEntry& t = list[static_cast<std::size_t>(i)];
      t.Name = s.Name;
      t.ObjectId = s.ObjectId;
      t.Kind = s.Kind;
      t.CreateDate = s.CreateDate;
    }
  }
  for (const TTableEntry& t : list)
    if (Trim(t.Kind) == "U") F.TreeView1.AddChild(root, t.Name);
}

}  // namespace

std::int32_t Tfrmfindmdffile::BuildPageIndex(TFileStream& Stream, std::int32_t FirstNo, std::int32_t Count) {
  Gauge.SetProgress(0);
  std::string refusal;
  const std::int32_t result = kestrav::BuildPageIndex(
      State, Stream, FirstNo, Count,
      [this](int percent) {
        Gauge.SetProgress(percent);
        ProcessMessages();
      },
      &refusal);
  if (result != 0) Host.ShowMessage(refusal);
  return result;
}

void Tfrmfindmdffile::ReadCatalog() {
  // 1. A fresh root.
  if (!TreeView1.Roots().empty()) TreeView1.Delete(TreeView1.Roots().front().get());
  TTreeNode* root = TreeView1.AddRoot(kRootNodeText);
  auto& roots = TreeView1.Roots();
  std::rotate(roots.begin(), roots.end() - 1, roots.end());

  // 2.
  const std::int64_t records = StreamRecords(State.DataFileStream, State.PageRecordSize);
  if (records < kMinPageRecords) {
    Host.ShowMessage(kMsgInvalidFile);
    return;
  }
  // 3.
  TakeVersion(*this);
  // 4, 5.
  if (!IndexStreams(*this, records)) return;
  // 6.
  State.Catalog.LimitMessage.clear();
  for (const TCatalogStep& step : CatalogSteps(State.SqlVersion))
    if (!ReadSystemTable(*this, step)) return;
  // 7, 8.
  FillTree(*this, root);
  TreeView1.FullExpand();
  TreeView1.AlphaSort();
  State.LoadingCatalog = false;
}

void Tfrmfindmdffile::TreeView1Change(TTreeNode* node) {
  if (node == nullptr) return;
  SelTableName = node->Text;
  const auto take = [&](const std::string& name, const std::string& kind, std::int32_t id) {
    if (name != node->Text) return;
    SelTableKind = kind;
    SelTableId = std::to_string(id);
  };
  if (State.SqlVersion == "SQL2000") {
    for (const TTableEntry& t : State.Catalog.TableList) take(t.Name, t.Kind, t.ObjectId);
  } else {
    const auto& rows = State.Catalog.SchObjRows;
    for (std::int32_t i = 0; i < State.Catalog.SchObjCount && i < static_cast<std::int32_t>(rows.size()); ++i)
      take(rows[static_cast<std::size_t>(i)].Name, rows[static_cast<std::size_t>(i)].Kind,
           rows[static_cast<std::size_t>(i)].ObjectId);
  }
  Label12.SetCaption(SelTableName);
  Button7.SetEnabled(true);
}

}  // namespace kestrav

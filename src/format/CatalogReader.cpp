#include "format/CatalogReader.h"

#include <algorithm>
#include <optional>
#include <set>
#include <type_traits>
#include <variant>

#include "format/FreedPages.h"
#include "format/PageChecks.h"
#include "format/SystemTables.h"
#include "platform/ByteReader.h"
#include "platform/Messages.h"
#include "platform/Text.h"

namespace kestrav {

namespace {

// Empties the catalog table a system table's rows go to.
void EmptyCatalogTable(TCatalog& Catalog, const TSystemTable& Table) {
  std::visit(
      [&](const auto& layout) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(layout)>, std::monostate>) {
          if (layout.Count != nullptr) Catalog.*layout.Count = 0;
          else (Catalog.*layout.Rows).clear();
        }
      },
      Table.Layout);
}

// The shape of a record: its column count and where its fixed data ends.
struct TRecordShape {
  std::int32_t Columns = 0;
  std::int32_t FixedEnd = 0;
};

// The shape of the first primary record of the first of Pages that holds
// one; nullopt when none does.
std::optional<TRecordShape> FirstRecordShape(TPageSource& Source, const TPageIndex& Index,
                                             const std::vector<std::int32_t>& Pages) {
  std::vector<std::uint8_t> page(kPageSize);
  for (std::int32_t n : Pages) {
    if (n < 0 || n >= Index.InUse() || !Source.ReadPage(n, page)) continue;
    FixTornBits(page);
    const ByteReader r(page);
    const std::int32_t slots = Index.Entries[static_cast<std::size_t>(n)].SlotCount;
    for (std::int32_t k = 0; k < slots; ++k) {
      const std::int64_t slotAt = kPageSize - 2 - 2 * static_cast<std::int64_t>(k);
      if (slotAt < static_cast<std::int64_t>(kPageHeaderSize)) break;
      const std::int64_t at = r.U16(slotAt);
      if (at < static_cast<std::int64_t>(kPageHeaderSize) || !r.Has(at, 4)) continue;
      if ((r.U8(at) & 0x0E) != 0) continue;  // not a primary record
      const std::int32_t fixedEnd = r.U16(at + 2);
      if (!r.Has(at + fixedEnd, 2)) continue;
      return TRecordShape{r.U16(at + fixedEnd), fixedEnd};
    }
  }
  return std::nullopt;
}

// The shape the records of a built-in layout have.
TRecordShape LayoutShape(const std::vector<TColumnDef>& defs) {
  TRecordShape shape{static_cast<std::int32_t>(defs.size()), 4};
  for (const TColumnDef& d : defs)
    if (d.Offset > 0) shape.FixedEnd = std::max(shape.FixedEnd, d.Offset + d.Length);
  return shape;
}

// One system table: its columns, then every page of it, each row to the
// loader. Sets result on failure.
bool ReadSystemTable(TPageSource& Pages, const TPageIndex& Index, TCatalog& Catalog, const TSystemTable& step,
                     TPageWalkObserver& Observer, TCatalogResult& result, std::int64_t FileEnd) {
  EmptyCatalogTable(Catalog, step);
  std::vector<TColumnDef> defs;
  std::string reason;
  if (SetupColumnDefs(Catalog, step.ObjectId, defs, reason) != 0) {
    result = {TCatalogStatus::StructureFailed, step.ObjectId, reason, {}, {}};
    return false;
  }
  const std::vector<std::int32_t> selected =
      SelectTablePages(Catalog.Version, Index, step.ObjectId, step.IndexField, Catalog.BootVersion);
  if (selected.empty()) result.TablesWithoutPages.emplace_back(step.Name);
  // Freed pages of a system table hold old copies of catalog rows, which
  // would show a table or a column twice.
  const std::vector<std::int32_t> iam = SelectIamPages(Catalog.Version, Index, step.ObjectId, step.IndexField);
  const TAllocatedPages kept = KeepAllocatedPages(Pages, Index, selected, &iam);
  const std::vector<std::int32_t>& pages = kept.Pages;
  for (TDamage& d : TablePageDamage(Pages, Index, selected, pages, iam, kept.Contradicted, kept.Unknown, FileEnd))
    result.Damage.push_back({std::string(step.Name), std::move(d)});
  // Versions from SQL Server 2012 on are read as long as their system
  // tables keep the shape of the layouts built in: a table whose records
  // have other columns would load garbage into the catalog. Rows an upgrade
  // carried over from 2008 keep the 2008 shape, which reads the same.
  std::vector<TColumnDef> builtIn, own;
  if (NewerCatalog(Catalog.BootVersion) &&
      BuiltInColumnDefs(Catalog.Version, step.ObjectId, builtIn, Catalog.BootVersion) &&
      BuiltInColumnDefs(Catalog.Version, step.ObjectId, own)) {
    const TRecordShape want = LayoutShape(builtIn), carried = LayoutShape(own);
    const auto fits = [](const TRecordShape& a, const TRecordShape& b) {
      return a.Columns == b.Columns && a.FixedEnd == b.FixedEnd;
    };
    if (const auto seen = FirstRecordShape(Pages, Index, pages); seen && !fits(*seen, want) && !fits(*seen, carried)) {
      result = {TCatalogStatus::StructureFailed, step.ObjectId,
                msg::CatalogShape(std::string(step.Name), Catalog.BootVersion,
                                  seen->Columns, seen->FixedEnd, want.Columns, want.FixedEnd),
                {}, {}};
      return false;
    }
  }
  const TWalkResult walk = WalkTablePages(Pages, Index, step.ObjectId, defs, pages, 0, 0, Observer,
                                          [&](const TRow& row) {
                                            LoadCatalogRow(Catalog, step.ObjectId, defs, row);
                                            return false;
                                          });
  for (const TDamage& d : walk.Damage) result.Damage.push_back({std::string(step.Name), d});
  if (!walk.Read) {
    result.Status = TCatalogStatus::DataFailed;
    result.ObjectId = step.ObjectId;
    result.Reason.clear();
    return false;
  }
  Observer.TableWalked();
  if (!Catalog.LimitMessage.empty()) {
    result = {TCatalogStatus::LimitReached, step.ObjectId, Catalog.LimitMessage, {}, {}};
    return false;
  }
  return true;
}

}  // namespace

std::string SystemTableName(TSqlVersion Version, std::int32_t ObjectId) {
  const TSystemTable* table = FindSystemTable(Version, ObjectId);
  return table == nullptr ? "" : std::string(table->Name);
}

namespace {

// The position of the system table column `name` among `defs`; -1 when absent.
int ColumnPosition(const std::vector<TColumnDef>& defs, const char* name) {
  for (std::size_t i = 0; i < defs.size(); ++i)
    if (Trim(defs[i].Name) == name) return static_cast<int>(i);
  return -1;
}

}  // namespace

std::vector<TIndexKeyColumn> ReadIndexKeys(TPageSource& Pages, const TPageIndex& Index, const TCatalog& Catalog,
                                           TPageWalkObserver& Observer) {
  std::vector<TIndexKeyColumn> keys;
  std::vector<TColumnDef> defs;
  std::string reason;
  if (SetupColumnDefs(Catalog, kIndexColumnsObjectId, defs, reason) != 0) return keys;
  const auto position = [&](const char* name) { return ColumnPosition(defs, name); };
  const int object = position("idmajor"), index = position("idminor"), ordinal = position("tinyprop1"),
            column = position("intprop");
  if (object < 0 || index < 0 || ordinal < 0 || column < 0) return keys;
  const TRowSink collect = [&](const TRow& row) {
    if (row.size() != defs.size()) return;
    const auto number = [&](int at) {
      const TCell& cell = row[static_cast<std::size_t>(at)];
      return cell.Null ? kNullNumber : TextToInt(cell.Value);
    };
    keys.push_back({number(object), number(index), number(ordinal), number(column)});
  };
  for (std::int32_t n : SelectTablePages(Catalog.Version, Index, kIndexColumnsObjectId, kIndexColumnsIndexField,
                                          Catalog.BootVersion)) {
    DecodeDataPage(Pages, Index, n, defs,
                   [&](std::int32_t slots) { Observer.PageDecoded(kIndexColumnsObjectId, n, slots); }, collect);
    Observer.Yield();
  }
  return keys;
}

namespace {

// The schema names (Sql2000: the users owning objects) the pages give.
std::map<std::int32_t, std::string> ReadSchemaNames(TPageSource& Pages, const TPageIndex& Index,
                                                    const TCatalog& Catalog, TPageWalkObserver& Observer) {
  std::map<std::int32_t, std::string> names;
  const bool old = Catalog.Version == TSqlVersion::Sql2000;
  const std::int32_t objectId = old ? 10 : 64;  // sysusers, sysclsobjs
  std::vector<TColumnDef> defs;
  std::string reason;
  if (SetupColumnDefs(Catalog, objectId, defs, reason) != 0) return names;
  const auto position = [&](const char* name) { return ColumnPosition(defs, name); };
  const int id = position(old ? "uid" : "id"), name = position("name"), cls = old ? -1 : position("class");
  if (id < 0 || name < 0 || (!old && cls < 0)) return names;
  const TRowSink collect = [&](const TRow& row) {
    if (row.size() != defs.size()) return;
    const TCell& idCell = row[static_cast<std::size_t>(id)];
    const TCell& nameCell = row[static_cast<std::size_t>(name)];
    if (idCell.Null || nameCell.Null || nameCell.Value.empty()) return;
    if (cls >= 0) {
      const TCell& c = row[static_cast<std::size_t>(cls)];
      if (c.Null || TextToInt(c.Value) != 50) return;  // class 50: a schema
    }
    const std::int32_t key = TextToInt(idCell.Value);
    if (key != kNullNumber) names.emplace(key, nameCell.Value);
  };
  for (std::int32_t n : SelectTablePages(Catalog.Version, Index, objectId, old ? 0 : 1, Catalog.BootVersion)) {
    DecodeDataPage(Pages, Index, n, defs, [&](std::int32_t slots) { Observer.PageDecoded(objectId, n, slots); },
                   collect);
    Observer.Yield();
  }
  return names;
}

}  // namespace

TDamageList TablePageDamage(TPageSource& Pages, const TPageIndex& Index, const std::vector<std::int32_t>& Selected,
                            const std::vector<std::int32_t>& Kept,
                            const std::vector<std::int32_t>& Iam, const std::vector<std::int32_t>& Contradicted,
                            const std::vector<std::int32_t>& Unknown, std::int64_t FileEnd) {
  TDamageList damage = MissingTablePages(Pages, Index, Iam, FileEnd);
  // The page chain names each page the IAM pages may name too: once.
  std::set<std::int32_t> named;
  for (const TDamage& d : damage) named.insert(d.PageNo);
  for (TDamage& d : BrokenPageChain(Pages, Index, Kept, Selected, FileEnd))
    if (named.insert(d.PageNo).second) damage.push_back(std::move(d));
  std::vector<std::int32_t> all = Kept;
  all.insert(all.end(), Iam.begin(), Iam.end());
  for (TDamage& d : MisplacedPages(Index, all, FileEnd, FileIdOfFile(Index))) damage.push_back(std::move(d));
  for (std::int32_t page : Contradicted)
    damage.push_back({TDamageKind::PfsContradicts, page, -1, 0, 0,
                      "the PFS page marks it free, the table's IAM page lists it: read"});
  if (!Unknown.empty())
    damage.push_back({TDamageKind::AllocationUnknown, PfsPageOf(Unknown.front()), -1, 0, 0,
                      std::to_string(Unknown.size()) + " pages of the table read without knowing whether they are in use"});
  return damage;
}

TCatalogResult ReadCatalogTables(TPageSource& Pages, const TPageIndex& Index, TCatalog& Catalog,
                                 TPageWalkObserver& Observer, std::int64_t FileEnd) {
  TCatalogResult result;
  Catalog.LimitMessage.clear();
  Catalog.SchemaNames.clear();
  for (const TSystemTable& step : SystemTables(Catalog.Version)) {
    if (!StoresRows(step)) continue;
    if (!ReadSystemTable(Pages, Index, Catalog, step, Observer, result, FileEnd)) return result;
    if (step.JoinAfter) {
      // The join, then again with the index keys that a clustered rowset's
      // column order follows (Sql2005 numbers rowset columns in that order).
      JoinColumnCatalog(Catalog);
      if (Catalog.Version == TSqlVersion::Sql2005) JoinColumnCatalog(Catalog, ReadIndexKeys(Pages, Index, Catalog, Observer));
    }
  }
  BuildTableList(Catalog);
  Catalog.SchemaNames = ReadSchemaNames(Pages, Index, Catalog, Observer);
  return result;
}

}  // namespace kestrav

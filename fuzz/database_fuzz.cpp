// A whole database opened from memory: the input is a data file of at most
// 64 pages (shorter ones padded with zero bytes to whole pages), indexed,
// its catalog read as the version its boot page names (SQL2000 when none),
// and every table of the catalog read: columns set up, pages chosen, freed
// pages left out, the table's page damage checked, every page decoded.
// Nothing may crash or read outside its buffers; the damage found names
// pages of the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "format/Catalog.h"
#include "format/CatalogReader.h"
#include "format/FreedPages.h"
#include "format/PageIndex.h"
#include "format/PageSource.h"
#include "format/PageWalk.h"
#include "format/Version.h"

namespace {

constexpr std::size_t kMaxPages = 64;

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrav;
  const std::size_t pages = std::min(kMaxPages, (size + kPageSize - 1) / kPageSize);
  if (pages < 10) return 0;
  std::vector<std::uint8_t> bytes(data, data + std::min(size, pages * kPageSize));
  bytes.resize(pages * kPageSize, 0);
  const std::int32_t boot =
      BootVersion(std::span<const std::uint8_t>(bytes).subspan(static_cast<std::size_t>(kBootPage) * kPageSize, kPageSize));
  TMemoryPageSource source(std::move(bytes));
  TPageIndex index;
  const auto count = static_cast<std::int32_t>(pages);
  if (BuildPageIndex(index, source, kPageSize, 0, count, {}) != 0) return 0;
  index.Count = count;

  TCatalog catalog;
  catalog.Version = VersionOfBoot(boot).value_or(TSqlVersion::Sql2000);
  catalog.BootVersion = VersionOfBoot(boot) ? boot : 0;
  TPageWalkObserver observer;
  const TCatalogResult read = ReadCatalogTables(source, index, catalog, observer, count);
  for (const TNamedDamage& d : read.Damage) Require(d.Damage.PageNo >= -1);
  if (read.Status != TCatalogStatus::Ok) return 0;

  for (const TTableEntry& table : catalog.TableList) {
    std::vector<TColumnDef> defs;
    std::string reason;
    if (SetupColumnDefs(catalog, table.ObjectId, defs, reason) != 0) continue;
    const std::vector<std::int32_t> selected = SelectTablePages(catalog.Version, index, table.ObjectId, 0);
    const std::vector<std::int32_t> iam = SelectIamPages(catalog.Version, index, table.ObjectId, 0);
    const TAllocatedPages kept = KeepAllocatedPages(source, index, selected, &iam);
    Require(kept.Pages.size() + static_cast<std::size_t>(kept.LeftOut) == selected.size());
    TablePageDamage(source, index, selected, kept.Pages, iam, kept.Contradicted, kept.Unknown, count);
    std::int64_t rows = 0;
    const TWalkResult walk = WalkTablePages(source, index, table.ObjectId, defs, kept.Pages, 0, 0, observer,
                                            [&](const TRow& row) {
                                              Require(row.size() == defs.size());
                                              ++rows;
                                              return true;
                                            });
    Require(walk.Read);
    // A page gives at most one row per slot that fits beside its header.
    Require(rows <= static_cast<std::int64_t>(kept.Pages.size()) * (kPageSize - 96) / 2);
  }
  return 0;
}

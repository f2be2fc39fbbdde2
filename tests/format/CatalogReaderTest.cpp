// The catalog reader over pages held in memory: synthetic databases of each
// version read whole, and the failures that stop the reading.
#include "format/CatalogReader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "format/PageWalk.h"
#include "support/SyntheticDb.h"
#include "support/Versions.h"

namespace kestrav {
namespace {

// Counts what the reader reports through its observer.
struct TCountingObserver : TPageWalkObserver {
  void PageDecoded(std::int32_t, std::int32_t, std::int32_t) override { ++Decoded; }
  void PageUnreadable(std::int32_t) override { ++Unreadable; }
  void TableWalked() override { ++Tables; }
  int Decoded = 0, Unreadable = 0, Tables = 0;
};

struct TMemoryDatabase {
  TMemoryDatabase(std::vector<std::uint8_t> bytes, TSqlVersion version) : Source(std::move(bytes)) {
    const auto n = static_cast<std::int32_t>(PageRecordCount(Source.Size(), kPageSize));
    EXPECT_EQ(BuildPageIndex(Index, Source, kPageSize, 0, n, {}), 0);
    Index.Count = n;
    Catalog.Version = version;
  }
  TMemoryPageSource Source;
  TPageIndex Index;
  TCatalog Catalog;
};

TEST(CatalogReader, ReadsTheUserTablesOfEveryVersionFromMemory) {
  for (const char* version : {"SQL2000", "SQL2005", "SQL2008"}) {
    SCOPED_TRACE(version);
    const auto tables = test::SampleTables(version);
    TMemoryDatabase db(test::BuildDatabase(test::OptionsFor(version), tables), test::VersionNamed(version));
    TCountingObserver observer;
    const TCatalogResult result = ReadCatalogTables(db.Source, db.Index, db.Catalog, observer);
    ASSERT_EQ(result.Status, TCatalogStatus::Ok) << result.Reason;
    std::vector<std::string> expected, read = UserTableNames(db.Catalog);
    for (const auto& t : tables) expected.push_back(t.Name);
    std::sort(expected.begin(), expected.end());
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, expected);
    EXPECT_EQ(observer.Tables, std::string(version) == "SQL2000" ? 2 : 5);
    EXPECT_GT(observer.Decoded, 0);
    EXPECT_EQ(observer.Unreadable, 0);
  }
}

// Fails the reading of one page of another source.
struct TFailingSource : TPageSource {
  TFailingSource(TPageSource& pages, std::int64_t bad) : Pages(pages), Bad(bad) {}
  bool ReadPage(std::int64_t n, std::span<std::uint8_t> page) override { return n != Bad && Pages.ReadPage(n, page); }
  TPageSource& Pages;
  std::int64_t Bad;
};

// A system table whose page cannot be read stops the reading there, naming it.
TEST(CatalogReader, AnUnreadablePageNamesItsSystemTable) {
  const auto tables = test::SampleTables("SQL2008");
  TMemoryDatabase db(test::BuildDatabase(test::OptionsFor("SQL2008"), tables), TSqlVersion::Sql2008);
  const std::vector<std::int32_t> schObjPages = SelectTablePages(TSqlVersion::Sql2008, db.Index, 34, 1);
  ASSERT_FALSE(schObjPages.empty());
  TFailingSource failing(db.Source, schObjPages.front());
  TCountingObserver observer;
  const TCatalogResult result = ReadCatalogTables(failing, db.Index, db.Catalog, observer);
  EXPECT_EQ(result.Status, TCatalogStatus::DataFailed);
  EXPECT_EQ(result.ObjectId, 34);
  EXPECT_EQ(observer.Unreadable, 1);
  EXPECT_EQ(observer.Tables, 3);  // syscolpars, sysrscols and sysrowsets before it
}

}  // namespace
}  // namespace kestrav

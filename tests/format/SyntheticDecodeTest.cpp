// Synthetic data files of each version decoded through the page index, the
// record decoder and the catalog loader: every cell of every table as the
// builder stored it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "format/Records.h"
#include "format/TestCatalog.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

using test::Rows;
using test::TDatabase;

// Turns the builder's rows into the text form that TableRows returns, so that both sides compare
// as a whole: a cell without a value becomes kNullText, and the others keep their string.
Rows Shown(const test::SynthTable& t) {
  Rows rows;
  for (const test::SynthRow& r : t.Rows) {
    test::Row row;
    for (const test::SynthValue& v : r) row.push_back(v ? *v : kNullText);
    rows.push_back(row);
  }
  return rows;
}

class SyntheticDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GoogleTest builds a new fixture for each test, so files_ starts at 0 again; the test's name
    // in the directory keeps the files of two tests apart.
    dir_ = test::TempDir(std::string("SyntheticDecode_") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("KESTRAV_LOG_ROOT", dir_.c_str(), 1);
  }
  void TearDown() override { unsetenv("KESTRAV_LOG_ROOT"); }

  // Writes the tables, opens the file and compares every table's rows.
  void Check(const test::SynthOptions& options, const std::vector<test::SynthTable>& tables) {
    const std::string path = dir_ + "/synth" + std::to_string(files_++) + ".mdf";
    const test::SynthDatabase written = test::WriteDatabase(path, options, tables);
    TDatabase db;
    std::string error;
    ASSERT_TRUE(db.Open(path, error)) << error;
    EXPECT_EQ(VersionName(db.Version()), options.Version);
    for (const test::SynthTable& t : tables) {
      SCOPED_TRACE(t.Name);
      std::string message;
      // SetupTable fills db.ColumnDefs, which TableRows then decodes with, so it has to run first
      // for each table. A failed ASSERT leaves only Check; the caller's loop goes on with its next
      // version.
      ASSERT_EQ(db.SetupTable(t.Name, message), 0) << message;
      ASSERT_EQ(db.ColumnDefs.size(), t.Columns.size());
      for (std::size_t i = 0; i < t.Columns.size(); ++i) EXPECT_EQ(db.ColumnDefs[i].Name, t.Columns[i].Name);
      test::Rows rows;
      const bool found = db.TableRows(t.Name, rows, error);
      // For a table without rows the page selection is expected to come back empty, so TableRows
      // returns false before it adds a row.
      if (t.Rows.empty()) {
        EXPECT_FALSE(found);
        EXPECT_TRUE(rows.empty());
        continue;
      }
      ASSERT_TRUE(found) << error;
      EXPECT_EQ(rows, Shown(t));
    }
  }

  std::string dir_;
  int files_ = 0;
};

TEST_F(SyntheticDecodeTest, SampleTablesOfEveryVersion) {
  struct Case {
    const char* Version;
    int Boot;
    test::SynthProtection Protection;
  };
  // Each version comes twice, with a different page protection each time; SQL2000 and SQL2008 also
  // change the boot version.
  const Case cases[] = {
      {"SQL2000", 539, test::SynthProtection::None},    {"SQL2000", 515, test::SynthProtection::TornBits},
      {"SQL2005", 611, test::SynthProtection::Checksum}, {"SQL2005", 611, test::SynthProtection::TornBits},
      {"SQL2008", 655, test::SynthProtection::None},    {"SQL2008", 661, test::SynthProtection::TornBits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Version) + " boot " + std::to_string(c.Boot) + " protection " +
                 std::to_string(static_cast<int>(c.Protection)));
    test::SynthOptions options = test::OptionsFor(c.Version, c.Boot);
    options.Protection = c.Protection;
    Check(options, test::SampleTables(c.Version));
  }
}

// Twelve thousand rows on 300 pages, in page order.
TEST_F(SyntheticDecodeTest, ManyPages) {
  for (const char* version : {"SQL2000", "SQL2008"}) {
    SCOPED_TRACE(version);
    // 12,000 rows at 40 a page give the 300 pages.
    Check(test::OptionsFor(version), {test::CountingTable("Numbers", 12000, 40)});
  }
}

}  // namespace
}  // namespace kestrav

namespace kestrav {
namespace {

// Twenty bit columns share three bytes (eight, eight, four), between other
// fixed columns; each reads its own bit, in every version's catalog.
TEST_F(SyntheticDecodeTest, TwentyBitColumns) {
  test::SynthTable t{"Flags", {{"Id", "int", 0, 0, 0, false}}, {}, 0};
  for (int i = 1; i <= 20; ++i) {
    t.Columns.push_back({"b" + std::to_string(i), "bit"});
    // Mid stands between b10 and b11, so the second shared byte (b9 to b16) serves columns on both
    // sides of a column that is not a bit.
    if (i == 10) t.Columns.push_back({"Mid", "smallint"});
  }
  const int columns = static_cast<int>(t.Columns.size());
  for (int r = 0; r < 6; ++r) {
    test::SynthRow row = {std::to_string(r), };
    for (int c = 1; c < columns; ++c) {
      // Mid is tested first so that it is never null: at c = 11 and r = 4 the next rule would
      // otherwise apply. The bit pattern shifts with the row: row 0 has a null at c = 5 and "1" at
      // c = 3, row 1 has them at c = 4 and c = 2.
      if (t.Columns[static_cast<std::size_t>(c)].Name == "Mid") row.push_back(std::to_string(1000 + r));
      else if ((c + r) % 5 == 0) row.push_back(std::nullopt);
      else row.push_back(((c * 7 + r) % 3 == 0) ? "1" : "0");
    }
    t.Rows.push_back(row);
  }
  for (const char* version : {"SQL2000", "SQL2005", "SQL2008"}) {
    SCOPED_TRACE(version);
    Check(test::OptionsFor(version), {t});
  }
}

}  // namespace
}  // namespace kestrav

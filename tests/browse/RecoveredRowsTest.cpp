// Every row once, every character as stored, every loss said: synthetic
// files with moved rows, freed pages, text in several collations and
// scripts, pages whose checksum or torn bits fail, undecodable records, and
// files cut short or missing pages, read through the browser's engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>

#include "browse/BrowseRecorder.h"
#include "browse/Database.h"
#include "browse/TableRows.h"
#include "format/FreedPages.h"
#include "platform/Messages.h"
#include "support/SyntheticDb.h"
#include "support/Cells.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

using test::SynthColumn;
using test::SynthDatabase;
using test::SynthTable;

using TRows = std::vector<std::vector<std::string>>;

struct TRead {
  bool Opened = false;
  TRows Rows;
  TDamageList Damage;  // from opening the table and from every block
  std::int32_t FreedPagesLeftOut = 0;
  std::int64_t SuspectRows = 0;
  std::int64_t RowsWithSuspectCells = 0;
};

TRows Sorted(TRows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

TRows Expected(const SynthTable& t) {
  TRows rows;
  for (const auto& r : t.Rows) {
    std::vector<std::string> row;
    for (const auto& v : r) row.push_back(v ? *v : kNullText);
    rows.push_back(row);
  }
  return rows;
}

class RecoveredRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::TempDir(std::string("RecoveredRows_") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("KESTRAV_LOG_ROOT", dir_.c_str(), 1);
  }
  void TearDown() override { unsetenv("KESTRAV_LOG_ROOT"); }

  std::string Write(const SynthDatabase& db, std::size_t bytes = SIZE_MAX) {
    const std::string path = dir_ + "/db" + std::to_string(files_++) + ".mdf";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(db.Bytes.data()),
              static_cast<std::streamsize>(std::min(bytes, db.Bytes.size())));
    return path;
  }

  // Opens the file and reads every block of the table.
  TRead Read(const std::string& path, const std::string& table, bool strict = false) {
    TRead read;
    TDataFile file;
    TDatabase db;
    if (!OpenForBrowsing(file, path, kPageSize, reporter_)) return read;
    if (ReadCatalog(file, db, TSqlVersion::Sql2000, reporter_).Status != TReadCatalogStatus::Ok) return read;
    const auto ref = FindTable(db.Catalog, table);
    if (!ref) return read;
    TTableCursor cursor;
    cursor.LeaveOutSuspect = strict;
    const TOpenTableResult opened = OpenTable(file, db, ref->ObjectId, cursor, reporter_);
    if (opened.Status != TOpenTableStatus::Ok) return read;
    read.Opened = true;
    read.FreedPagesLeftOut = opened.FreedPagesLeftOut;
    read.Damage = opened.Damage;
    std::int32_t position = 0;
    for (;;) {
      const TBlockResult block = ReadTableBlock(file, db, cursor, position, reporter_, [&](const TRow& row) {
        read.Rows.push_back(test::ShownRow(row));
        read.RowsWithSuspectCells += std::any_of(row.begin(), row.end(), [](const TCell& cell) {
          return cell.State == TCellState::Suspect;
        });
        return true;
      });
      read.Damage.insert(read.Damage.end(), block.Damage.begin(), block.Damage.end());
      read.SuspectRows += block.SuspectRows;
      if (!block.Read || !block.More) break;
      position = cursor.NextTablePage;
    }
    return read;
  }

  std::string dir_;
  int files_ = 0;
  test::TBrowseRecorder reporter_;
};

const char* const kVersions[] = {"SQL2000", "SQL2005", "SQL2008"};

// A heap row that grew was moved: read once, at its new place; the stub
// left behind gives no row and no report.
TEST_F(RecoveredRowsTest, MovedRowsShowOnceAtTheirNewPlace) {
  for (const char* version : kVersions) {
    SCOPED_TRACE(version);
    const SynthTable table = test::CountingTable("Moved", 100, 40);
    SynthDatabase db = test::BuildSynthDatabase(test::OptionsFor(version), {table});
    const auto& pages = db.Find("Moved")->DataPages;
    ASSERT_EQ(pages.size(), 3u);
    test::ForwardRow(db, pages[0], 5, pages[2]);   // a row with a NULL Note: no value after the pointer's place
    test::ForwardRow(db, pages[1], 39, pages[2]);  // the last row of a page
    test::ForwardRow(db, pages[2], 3, pages[0]);   // to an earlier page
    const TRead read = Read(Write(db), "Moved");
    ASSERT_TRUE(read.Opened);
    EXPECT_EQ(read.Rows.size(), 100u);
    EXPECT_EQ(Sorted(read.Rows), Sorted(Expected(table)));
    EXPECT_TRUE(read.Damage.empty());
  }
}

// Pages the server freed keep old copies of rows: a PFS page that is
// present and sound leaves them out, and the count is logged; without a
// sound PFS page they count as before.
TEST_F(RecoveredRowsTest, FreedPagesAreLeftOutWhenTheirPfsPageIsSound) {
  for (const char* version : kVersions) {
    SCOPED_TRACE(version);
    const SynthTable table = test::CountingTable("Customers", 91, 30);
    SynthDatabase built = test::BuildSynthDatabase(test::OptionsFor(version), {table});
    const auto& pages = built.Find("Customers")->DataPages;
    test::AppendFreedCopy(built, pages[0]);
    test::AppendFreedCopy(built, pages[2]);

    const TRead read = Read(Write(built), "Customers");
    EXPECT_EQ(read.Rows, Expected(table));
    EXPECT_EQ(read.FreedPagesLeftOut, 2);
    EXPECT_TRUE(read.Damage.empty());
    const std::string logged = msg::FreedPagesLeftOut(built.Find("Customers")->ObjectId, 2);
    EXPECT_NE(std::find(reporter_.Log.begin(), reporter_.Log.end(), logged), reporter_.Log.end());

    struct Case {
      const char* Name;
      void (*Spoil)(SynthDatabase&);
    } cases[] = {
        {"PFS page fails its checksum",
         [](SynthDatabase& db) {
           test::Reprotect(db, test::SynthProtection::Checksum);
           db.Bytes[8192 + 4000] ^= 0x01;
         }},
        {"PFS page missing", [](SynthDatabase& db) { std::fill_n(db.Bytes.begin() + 8192, 8192, 0); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Name);
      SynthDatabase spoilt = built;
      c.Spoil(spoilt);
      const TRead all = Read(Write(spoilt), "Customers");
      EXPECT_EQ(all.FreedPagesLeftOut, 0);
      EXPECT_EQ(all.Rows.size(), 91u + 30u + 30u);
    }
  }
}

// Freed pages of the catalog's own tables would list tables and columns
// twice: they are left out as well.
TEST_F(RecoveredRowsTest, FreedCatalogPagesAreLeftOut) {
  for (const char* version : kVersions) {
    SCOPED_TRACE(version);
    const bool v2000 = std::string(version) == "SQL2000";
    SynthDatabase db = test::BuildSynthDatabase(test::OptionsFor(version), test::SampleTables(version));
    for (const char* system : {v2000 ? "sysobjects" : "sysschobjs", v2000 ? "syscolumns" : "syscolpars"}) {
      ASSERT_NE(db.Find(system), nullptr) << system;
      for (std::int32_t page : db.Find(system)->DataPages) test::AppendFreedCopy(db, page);
    }
    TDataFile file;
    TDatabase database;
    ASSERT_TRUE(OpenForBrowsing(file, Write(db), kPageSize, reporter_));
    const TReadCatalogResult read = ReadCatalog(file, database, TSqlVersion::Sql2000, reporter_);
    ASSERT_EQ(read.Status, TReadCatalogStatus::Ok);
    EXPECT_EQ(read.UserTables, (std::vector<std::string>{"Customers", "Orders", "AllTypes", "Empty", "Documents"}));
    const TRead customers = Read(Write(db), "Customers");
    ASSERT_TRUE(customers.Opened);
    for (const SynthTable& t : test::SampleTables(version))
      if (t.Name == "Customers") {
        EXPECT_EQ(customers.Rows, Expected(t));
      }
  }
}

// char/varchar in the code page of their collation, nchar/nvarchar as
// stored, whatever the script; real with its shortest digits.
TEST_F(RecoveredRowsTest, TextOfEveryCollationAndScriptIsExact) {
  auto col = [](const char* name, const char* type, int length, std::int32_t collation) {
    SynthColumn c{name, type, length};
    c.CollationId = collation;
    return c;
  };
  const SynthTable table{
      "Texts",
      {col("Id", "int", 0, 0), col("Latin1", "varchar", 40, 53256), col("Sql1", "char", 12, 872468488),
       col("Chinese", "varchar", 20, 53284), col("Taiwan", "varchar", 20, 53251),
       col("Cyrillic", "varchar", 20, 53269), col("Greek", "varchar", 20, 53255),
       col("Unicode", "nvarchar", 60, 53256), col("Fixed", "nchar", 6, 53256), col("Ratio", "real", 0, 0)},
      {{"1", "Berglunds snabbköp", "Luleå       ", "中文数据", "小華", "Привет", "Ελληνικά",
        "Luleå 中文 Привет Ελληνικά 😀", "Müller", "0.15"},
       {"2", "Straße über Ärger", "Åsa ÿ œ €   ", "汉字", "臺灣", "Ёжик", "Αθήνα", "ß ü ö å", "ñ     ",
        "3.4028235E38"},
       {"3", "", "            ", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "", "      ", "-1E-5"}},
      0};
  for (const char* version : kVersions) {
    SCOPED_TRACE(version);
    const TRead read = Read(Write(test::BuildSynthDatabase(test::OptionsFor(version), {table})), "Texts");
    ASSERT_TRUE(read.Opened);
    EXPECT_EQ(read.Rows, Expected(table));
  }
}

// A page that fails its checksum or its torn-page check: its rows are
// shown and counted as suspect, or left out when asked; either way the
// page is reported.
TEST_F(RecoveredRowsTest, PagesFailingTheirCheckGiveSuspectRows) {
  struct Case {
    const char* Name;
    test::SynthProtection Protection;
    std::size_t Byte;  // offset in the page to change
    std::uint8_t Xor;
  } cases[] = {
      {"checksum", test::SynthProtection::Checksum, 3000, 0x10},
      {"torn bits", test::SynthProtection::TornBits, 512 * 6 - 1, 0x03},
  };
  for (const Case& c : cases) {
    for (const char* version : kVersions) {
      SCOPED_TRACE(std::string(c.Name) + " " + version);
      test::SynthOptions options = test::OptionsFor(version);
      options.Protection = c.Protection;
      const SynthTable table = test::CountingTable("Orders", 100, 40);
      SynthDatabase db = test::BuildSynthDatabase(options, {table});
      const std::int32_t page = db.Find("Orders")->DataPages[1];
      db.Bytes[static_cast<std::size_t>(page) * 8192 + c.Byte] ^= c.Xor;
      const std::string path = Write(db);

      const TRead read = Read(path, "Orders");
      ASSERT_EQ(read.Damage.size(), 1u);
      EXPECT_EQ(read.Damage[0].Kind, TDamageKind::PageFailsCheck);
      EXPECT_EQ(read.Damage[0].PageNo, page);
      EXPECT_EQ(read.Damage[0].RowsSuspect, 40);
      EXPECT_EQ(read.SuspectRows, 40);
      EXPECT_EQ(read.RowsWithSuspectCells, 40);
      EXPECT_EQ(read.Rows.size(), 100u);

      const TRead strict = Read(path, "Orders", true);
      ASSERT_EQ(strict.Damage.size(), 1u);
      EXPECT_EQ(strict.Damage[0].RowsLost, 40);
      EXPECT_EQ(strict.Damage[0].RowsSuspect, 0);
      TRows kept = Expected(table);
      kept.erase(kept.begin() + 40, kept.begin() + 80);
      EXPECT_EQ(strict.Rows, kept);
      EXPECT_EQ(strict.RowsWithSuspectCells, 0);
      EXPECT_EQ(reporter_.Lines.back(),
                msg::DamageLine("Orders", page, -1, msg::kDamagePageFailsCheck, 40, 0,
                                c.Protection == test::SynthProtection::Checksum ? "checksum" : "torn-page bits"));
    }
  }
}

// A record that cannot be decoded loses its row, and says so with its
// page and slot; the page's other rows stay.
TEST_F(RecoveredRowsTest, AnUndecodableRecordIsReportedWithItsSlot) {
  for (const char* version : kVersions) {
    SCOPED_TRACE(version);
    reporter_.Lines.clear();
    const SynthTable table = test::CountingTable("Items", 100, 40);
    SynthDatabase db = test::BuildSynthDatabase(test::OptionsFor(version), {table});
    const std::int32_t page = db.Find("Items")->DataPages[2];
    std::uint8_t* p = db.Bytes.data() + static_cast<std::size_t>(page) * 8192;
    const int slot3 = p[8190 - 6] | p[8190 - 5] << 8;
    p[slot3 + 2] = 0xF0;  // F far past the page
    p[slot3 + 3] = 0x7F;
    const TRead read = Read(Write(db), "Items");
    ASSERT_EQ(read.Damage.size(), 1u);
    EXPECT_EQ(read.Damage[0].Kind, TDamageKind::RecordUndecodable);
    EXPECT_EQ(read.Damage[0].PageNo, page);
    EXPECT_EQ(read.Damage[0].Slot, 3);
    EXPECT_EQ(read.Damage[0].RowsLost, 1);
    EXPECT_EQ(read.Rows.size(), 99u);
    EXPECT_EQ(reporter_.Lines.size(), 1u);
    EXPECT_EQ(reporter_.Lines[0].rfind("表Items 页" + std::to_string(page) + " 槽3: " +
                                           msg::kDamageRecordUndecodable + ", 丢失1行(rows lost)",
                                       0),
              0u)
        << reporter_.Lines[0];
  }
}

// A file cut short: the pages of the table past its end are reported, by
// number; a page zeroed inside the file is reported missing.
TEST_F(RecoveredRowsTest, PagesPastTheEndAndMissingPagesAreReported) {
  for (const char* version : kVersions) {
    SCOPED_TRACE(version);
    const SynthTable table = test::CountingTable("Numbers", 12000, 40);
    SynthDatabase db = test::BuildSynthDatabase(test::OptionsFor(version), {table});
    const std::vector<std::int32_t> pages = db.Find("Numbers")->DataPages;
    ASSERT_EQ(pages.size(), 300u);
    const std::int32_t cut = pages[250];

    const TRead read = Read(Write(db, static_cast<std::size_t>(cut) * 8192), "Numbers");
    std::vector<std::int32_t> pastEnd;
    for (const TDamage& d : read.Damage) {
      EXPECT_EQ(d.Kind, TDamageKind::PagePastEnd);
      EXPECT_EQ(d.RowsLost, kRowsUnknown);
      pastEnd.push_back(d.PageNo);
    }
    std::vector<std::int32_t> expected;
    for (std::int32_t p : pages)
      if (p >= cut) expected.push_back(p);
    EXPECT_EQ(pastEnd, expected);
    EXPECT_EQ(read.Rows.size(), 250u * 40u);

    SynthDatabase holed = db;
    std::fill_n(holed.Bytes.begin() + static_cast<std::ptrdiff_t>(pages[100]) * 8192, 8192, 0);
    const TRead missing = Read(Write(holed), "Numbers");
    ASSERT_EQ(missing.Damage.size(), 1u);
    EXPECT_EQ(missing.Damage[0].Kind, TDamageKind::PageMissing);
    EXPECT_EQ(missing.Damage[0].PageNo, pages[100]);
    EXPECT_EQ(missing.Rows.size(), 299u * 40u);
  }
}

// A file without pages of its catalog says which system tables are
// missing instead of listing no table.
TEST_F(RecoveredRowsTest, AFileWithoutACatalogSaysWhatIsMissing) {
  std::vector<std::uint8_t> noise(20 * 8192);
  std::mt19937 random(14);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  SynthDatabase randomFile;
  randomFile.Bytes = noise;
  SynthDatabase zeroBoot = test::BuildSynthDatabase(test::OptionsFor("SQL2008"), {test::CountingTable("T", 10)});
  std::fill_n(zeroBoot.Bytes.begin() + 9 * 8192, 8192, 0);

  // Read as SQL Server 2000, the 2008 file's sysrscols pages (object 3)
  // pass for syscolumns pages; its objects' table is still missing.
  const std::pair<const SynthDatabase*, const char*> cases[] = {{&randomFile, "syscolumns, sysobjects"},
                                                                {&zeroBoot, "sysobjects"}};
  for (const auto& [db, missing] : cases) {
    SCOPED_TRACE(missing);
    TDataFile file;
    TDatabase database;
    reporter_.Messages.clear();
    ASSERT_TRUE(OpenForBrowsing(file, Write(*db), kPageSize, reporter_));
    EXPECT_EQ(ReadCatalog(file, database, TSqlVersion::Sql2000, reporter_).Status, TReadCatalogStatus::NoCatalog);
    ASSERT_FALSE(reporter_.Messages.empty());
    EXPECT_EQ(reporter_.Messages.front(), msg::NoCatalog(missing));
  }
  // The zeroed boot page names version 0.
  EXPECT_EQ(reporter_.Messages.back(), msg::UnknownVersion(0, "SQL2000"));
}

// The grid and the CSV show a table's columns in column id order, whatever
// order the catalog lists them in.
TEST_F(RecoveredRowsTest, ColumnsInColumnIdOrder) {
  TDatabase db;
  db.Catalog.Version = TSqlVersion::Sql2000;
  for (int id : {3, 1, 2}) {
    TColumnDef c;
    c.Name = "c" + std::to_string(id);
    c.ObjectId = 500;
    c.ColumnId = id;
    c.TypeCode = 56;
    c.Length = 4;
    c.Offset = 4 * id;
    c.NullBit = id;
    db.Catalog.AllColumns.push_back(c);
  }
  db.Catalog.AllColumnCount = 3;
  TMemoryPageSource none(std::vector<std::uint8_t>{});
  TTableCursor cursor;
  ASSERT_EQ(OpenTable(none, db, 500, cursor, reporter_).Status, TOpenTableStatus::Ok);
  std::vector<std::string> names;
  for (const TColumnDef& c : cursor.ColumnDefs) names.push_back(c.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"c1", "c2", "c3"}));
}

}  // namespace
}  // namespace kestrav

// Deleted rows: ghost records, records left in freed slots and free bytes,
// records of freed pages, read back from synthetic pages built for each
// origin and from real files with ghost records; and no false rows from
// random bytes in the free space of every corpus file.
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>

#include "browse/BrowseFixture.h"
#include "browse/DeletedRows.h"
#include "format/Page.h"
#include "format/RecordCandidates.h"
#include "format/TypeCodes.h"
#include "platform/Text.h"
#include "support/CorpusManifest.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"

namespace kestrav::test {
namespace {

std::uint16_t U16At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
void PutU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Byte offset in the file of slot k's entry of page `page`, and of its record.
std::size_t SlotAt(std::int32_t page, int k) { return static_cast<std::size_t>(page) * 8192 + 8190 - 2 * k; }
std::size_t RecordAt(const SynthDatabase& db, std::int32_t page, int k) {
  return static_cast<std::size_t>(page) * 8192 + U16At(db.Bytes, SlotAt(page, k));
}

// The row as the creation data gives it (NULL as "<NULL>").
Row Expected(const SynthRow& r) {
  Row row;
  for (const SynthValue& v : r) row.push_back(v ? *v : "<NULL>");
  return row;
}

Row Texts(const TRow& r) {
  Row row;
  for (const TCell& c : r) row.emplace_back(CellText(c));
  return row;
}

class DeletedRowsTest : public BrowseTest {
 protected:
  // Writes the database, browses it and finds the deleted rows of `table`.
  TDeletedResult Find(const SynthDatabase& db, const std::string& table, bool suspect = false) {
    const std::string path = Path("deleted.mdf");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(db.Bytes.data()), static_cast<std::streamsize>(db.Bytes.size()));
    }
    NewBrowser();
    BrowseDataFile(path);
    live_ = ReadTable(table).Rows;
    const auto ref = FindTable(Database.Catalog, table);
    EXPECT_TRUE(ref.has_value());
    TDeletedOptions options;
    options.IncludeSuspect = suspect;
    TDeletedResult found = FindDeletedRows(DataFile, Database, ref->ObjectId, Table, options);
    // The live rows are the same after the search.
    EXPECT_EQ(ReadTable(table).Rows, live_);
    return found;
  }
  RowList live_;
};

// 30 rows, 10 a page: page i holds rows 10i+1 .. 10i+10, row 10i+k+1 in slot k.
SynthTable Counting() { return CountingTable("T", 30, 10); }

TEST_F(DeletedRowsTest, GhostRecordIsListedWithItsValuesAndLeftOutOfTheLiveRows) {
  const SynthTable t = Counting();
  SynthDatabase db = BuildSynthDatabase(OptionsFor("SQL2008"), {t});
  const std::int32_t page = db.Find("T")->DataPages[1];
  // Slot 3 of the second page: row 14 becomes a ghost data record (type 6).
  db.Bytes[RecordAt(db, page, 3)] = static_cast<std::uint8_t>((db.Bytes[RecordAt(db, page, 3)] & ~0x0E) | 6 << 1);
  const TDeletedResult found = Find(db, "T");
  EXPECT_EQ(live_.size(), 29u);
  ASSERT_EQ(found.Rows.size(), 1u);
  const TDeletedRow& r = found.Rows[0];
  EXPECT_EQ(Texts(r.Row), Expected(t.Rows[13]));
  EXPECT_EQ(r.Origin, TDeletedOrigin::Ghost);
  EXPECT_EQ(r.PageNo, page);
  EXPECT_EQ(r.Slot, 3);
  EXPECT_FALSE(r.Suspect);
  EXPECT_EQ(DeletedPlaceText(r), "slot 3");
}

TEST_F(DeletedRowsTest, FreedSlotsAreFoundWhereTheirBytesRemain) {
  const SynthTable t = Counting();
  for (const char* version : {"SQL2000", "SQL2005", "SQL2008"}) {
    SCOPED_TRACE(version);
    SynthDatabase db = BuildSynthDatabase(OptionsFor(version), {t});
    const std::int32_t page = db.Find("T")->DataPages[0];
    // Rows 1, 5 and 7 (row 7's Note is NULL) deleted: their slots hold 0.
    std::vector<std::uint16_t> offsets;
    for (int k : {0, 4, 6}) {
      offsets.push_back(U16At(db.Bytes, SlotAt(page, k)));
      PutU16(db.Bytes, SlotAt(page, k), 0);
    }
    const TDeletedResult found = Find(db, "T");
    EXPECT_EQ(live_.size(), 27u);
    ASSERT_EQ(found.Rows.size(), 3u);
    const int rows[] = {0, 4, 6};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(Texts(found.Rows[i].Row), Expected(t.Rows[static_cast<std::size_t>(rows[i])]));
      EXPECT_EQ(found.Rows[i].Origin, TDeletedOrigin::FreeSpace);
      EXPECT_EQ(found.Rows[i].PageNo, page);
      EXPECT_EQ(found.Rows[i].Slot, -1);
      EXPECT_EQ(found.Rows[i].Offset, offsets[i]);
      EXPECT_EQ(DeletedPlaceText(found.Rows[i]), "offset " + std::to_string(offsets[i]));
    }
  }
}

TEST_F(DeletedRowsTest, RecordsOfAFreedPageOfATruncatedTableComeBack) {
  const SynthTable t = Counting();
  SynthDatabase db = BuildSynthDatabase(OptionsFor("SQL2008"), {t});
  const std::int32_t page = db.Find("T")->DataPages[2];
  // The page's rows stay on a copy the PFS page marks free; the live page
  // loses them whole (records zeroed, no slots).
  const std::int32_t freed = AppendFreedCopy(db, page);
  const std::size_t base = static_cast<std::size_t>(page) * 8192;
  std::fill(db.Bytes.begin() + static_cast<std::ptrdiff_t>(base + 96), db.Bytes.begin() + static_cast<std::ptrdiff_t>(base + 8192), 0);
  PutU16(db.Bytes, base + 22, 0);
  const TDeletedResult found = Find(db, "T");
  EXPECT_EQ(live_.size(), 20u);
  ASSERT_EQ(found.Rows.size(), 10u);
  EXPECT_EQ(found.FreedPages, 1);
  for (int k = 0; k < 10; ++k) {
    const TDeletedRow& r = found.Rows[static_cast<std::size_t>(k)];
    EXPECT_EQ(Texts(r.Row), Expected(t.Rows[static_cast<std::size_t>(20 + k)]));
    EXPECT_EQ(r.Origin, TDeletedOrigin::FreedPage);
    EXPECT_EQ(r.PageNo, freed);
    EXPECT_EQ(r.Slot, k);
  }
}

TEST_F(DeletedRowsTest, CopiesOfLiveRowsAndRecordsFoundTwiceAreNotGiven) {
  const SynthTable t = Counting();
  SynthDatabase db = BuildSynthDatabase(OptionsFor("SQL2008"), {t});
  const std::int32_t page = db.Find("T")->DataPages[0];
  // A freed copy of a live page: every row equals a live row.
  AppendFreedCopy(db, page);
  // Row 2 deleted from the live page, and a freed copy that still holds it.
  const std::int32_t second = db.Find("T")->DataPages[1];
  AppendFreedCopy(db, second);
  PutU16(db.Bytes, SlotAt(second, 1), 0);
  const TDeletedResult found = Find(db, "T");
  ASSERT_EQ(found.Rows.size(), 1u);
  EXPECT_EQ(Texts(found.Rows[0].Row), Expected(t.Rows[11]));
  EXPECT_EQ(found.Rows[0].Origin, TDeletedOrigin::FreeSpace);
  EXPECT_EQ(found.Duplicates, 1);
  EXPECT_EQ(found.EqualToLive, 19);
}

TEST_F(DeletedRowsTest, PartlyOverwrittenRecordIsGivenOnlyWhenAskedForAndMarked) {
  const SynthTable t = Counting();
  SynthDatabase db = BuildSynthDatabase(OptionsFor("SQL2008"), {t});
  const std::int32_t page = db.Find("T")->DataPages[0];
  // Row 3 deleted; then a NUL byte written over the "3" of its Label "row 3",
  // the last byte of its first variable-length column.
  const std::size_t at = RecordAt(db, page, 2);
  PutU16(db.Bytes, SlotAt(page, 2), 0);
  // Record: A, B, F; fixed data; N, bitmap (1 byte); V; end offsets.
  const std::size_t f = U16At(db.Bytes, at + 2);
  const std::size_t v = at + f + 2 + 1;
  const std::size_t labelEnd = at + U16At(db.Bytes, v + 2);
  ASSERT_EQ(db.Bytes[labelEnd - 1], '3');
  db.Bytes[labelEnd - 1] = 0;
  EXPECT_TRUE(Find(db, "T").Rows.empty());
  const TDeletedResult all = Find(db, "T", true);
  ASSERT_EQ(all.Rows.size(), 1u);
  EXPECT_TRUE(all.Rows[0].Suspect);
  EXPECT_EQ(all.Rows[0].Row[0].Value, "3");
  EXPECT_EQ(all.Rows[0].Row[0].State, TCellState::Suspect);
  EXPECT_EQ(CellText(DeletedCsvRow(all.Rows[0])[5]), "free space (suspect)");
}

TEST_F(DeletedRowsTest, ATableWithoutDeletedRowsGivesNone) {
  const SynthDatabase db = BuildSynthDatabase(OptionsFor("SQL2005"), SampleTables("SQL2005"));
  for (const char* table : {"Customers", "Orders", "AllTypes", "Documents"}) {
    SCOPED_TRACE(table);
    EXPECT_TRUE(Find(db, table, true).Rows.empty());
  }
}

// The columns of SampleTables' AllTypes as CREATE TABLE gives them.
std::string AllTypesSchema(const std::string& version) {
  std::string text =
      "Id int NOT NULL, TinyCol tinyint, SmallCol smallint, IntCol int, BigCol bigint, BitCol bit, CharCol char(5), "
      "VarcharCol varchar(50), NcharCol nchar(5), NvarcharCol nvarchar(50), BinaryCol binary(4), "
      "VarbinaryCol varbinary(16), DecimalCol decimal(18,4), NumericCol numeric(9,0), MoneyCol money, "
      "SmallmoneyCol smallmoney, FloatCol float, RealCol real, DatetimeCol datetime, "
      "SmalldatetimeCol smalldatetime, GuidCol uniqueidentifier";
  if (version == "SQL2008") text += ", DateCol date, TimeCol time(3), Datetime2Col datetime2(7), DtoCol datetimeoffset(2)";
  return text;
}

class DroppedTableTest : public BrowseTest {
 protected:
  // Writes the database and browses it.
  void Open(const SynthDatabase& db) {
    const std::string path = Path("dropped.mdf");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(db.Bytes.data()), static_cast<std::streamsize>(db.Bytes.size()));
    }
    NewBrowser();
    BrowseDataFile(path);
  }
  // The rows of a table of the columns Text that the catalog does not name.
  TDeletedResult Find(const std::string& text, bool suspect = false) {
    const TGivenSchema schema = GivenColumns(Database, text);
    EXPECT_FALSE(schema.Error.has_value()) << text;
    TDeletedOptions options;
    options.IncludeSuspect = suspect;
    return FindDroppedRows(DataFile, Database, schema.Columns, options);
  }
};

TEST_F(DroppedTableTest, RowsOfADroppedTableComeBackWithTheColumnsGiven) {
  for (const char* version : {"SQL2000", "SQL2005", "SQL2008"}) {
    SCOPED_TRACE(version);
    const std::vector<SynthTable> tables = SampleTables(version);
    SynthDatabase db = BuildSynthDatabase(OptionsFor(version), tables);
    const SynthTableInfo gone = *db.Find("AllTypes");
    DropTable(db, "AllTypes");
    Open(db);
    const std::vector<std::string> names = TreeTables();
    EXPECT_EQ(std::find(names.begin(), names.end(), "AllTypes"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Customers"), names.end());
    const TDeletedResult found = Find(AllTypesSchema(version));
    const SynthTable& all = tables[2];
    ASSERT_EQ(all.Name, "AllTypes");
    ASSERT_EQ(found.Rows.size(), all.Rows.size());
    for (std::size_t i = 0; i < all.Rows.size(); ++i) {
      const TDeletedRow& r = found.Rows[i];
      EXPECT_EQ(Texts(r.Row), Expected(all.Rows[i]));
      EXPECT_EQ(r.Origin, TDeletedOrigin::FreedPage);
      EXPECT_EQ(r.PageNo, gone.DataPages[0]);
      EXPECT_EQ(r.Slot, static_cast<std::int32_t>(i));
      EXPECT_FALSE(r.Suspect);
    }
    // The live tables are as before.
    EXPECT_EQ(ReadTable("Customers").Rows.size(), tables[0].Rows.size());
  }
}

// The dropped table's catalog rows are ghosts: they give its name and its
// columns, laid out as the columns given in text are.
// With `cleaned`, the ghost cleanup has freed their slots: their bytes are
// free bytes of the catalog's pages.
TEST_F(DroppedTableTest, TheCatalogRowsLeftNameTheDroppedTableAndItsColumns) {
  for (const char* version : {"SQL2000", "SQL2005", "SQL2008"})
  for (bool cleaned : {false, true}) {
    SCOPED_TRACE(std::string(version) + (cleaned ? " cleaned" : " ghosts"));
    const std::vector<SynthTable> tables = SampleTables(version);
    SynthDatabase db = BuildSynthDatabase(OptionsFor(version), tables);
    const SynthTableInfo gone = *db.Find("AllTypes");
    DropTable(db, "AllTypes");
    int freedSlots = 0;
    for (const SynthTableInfo& t : db.Tables) {
      if (!cleaned || !t.System) continue;
      for (std::int32_t p : t.DataPages)
        for (int k = 0; k < U16At(db.Bytes, static_cast<std::size_t>(p) * 8192 + 22); ++k)
          if (U16At(db.Bytes, SlotAt(p, k)) != 0 && (db.Bytes[RecordAt(db, p, k)] >> 1 & 7) == 6) {
            PutU16(db.Bytes, SlotAt(p, k), 0);
            ++freedSlots;
          }
    }
    EXPECT_EQ(freedSlots > 0, cleaned);
    Open(db);
    EXPECT_FALSE(FindDroppedTable(DataFile, Database, "Customers").has_value());
    EXPECT_FALSE(FindDroppedTable(DataFile, Database, "alltypes").has_value());
    const auto dropped = FindDroppedTable(DataFile, Database, "AllTypes");
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ(dropped->ObjectId, gone.ObjectId);
    const TGivenSchema given = GivenColumns(Database, AllTypesSchema(version));
    ASSERT_EQ(dropped->Columns.size(), given.Columns.size());
    for (std::size_t i = 0; i < given.Columns.size(); ++i) {
      const TColumnDef &d = dropped->Columns[i], &g = given.Columns[i];
      SCOPED_TRACE(g.Name);
      EXPECT_EQ(d.Name, g.Name);
      EXPECT_EQ(d.TypeCode, g.TypeCode);
      EXPECT_EQ(d.Length, g.Length);
      EXPECT_EQ(d.Offset, g.Offset);
      EXPECT_EQ(d.NullBit, g.NullBit);
      EXPECT_EQ(d.BitPos, g.BitPos);
      // The catalog keeps a scale for money and datetime too, which their
      // values do not use.
      if (g.TypeCode == TypeCode::Decimal || g.TypeCode == TypeCode::Numeric || g.TypeCode == TypeCode::Time ||
          g.TypeCode == TypeCode::DateTime2 || g.TypeCode == TypeCode::DateTimeOffset) {
        EXPECT_EQ(d.Scale, g.Scale);
      }
      EXPECT_EQ(d.TypeStat & 1, g.TypeStat & 1);
    }
    const TDeletedResult found = FindDroppedRows(DataFile, Database, dropped->Columns, {});
    ASSERT_EQ(found.Rows.size(), tables[2].Rows.size());
    for (std::size_t i = 0; i < found.Rows.size(); ++i) EXPECT_EQ(Texts(found.Rows[i].Row), Expected(tables[2].Rows[i]));
  }
}

// A record of the dropped table left in the free space of a page that a
// live table now uses.
TEST_F(DroppedTableTest, ARecordInTheFreeSpaceOfALivePageIsFound) {
  const std::vector<SynthTable> tables = {CountingTable("Keep", 5), CountingTable("Gone", 3)};
  SynthDatabase db = BuildSynthDatabase(OptionsFor("SQL2008"), tables);
  const std::int32_t gonePage = db.Find("Gone")->DataPages[0];
  const std::int32_t keepPage = db.Find("Keep")->DataPages[0];
  DropTable(db, "Gone");
  // Row 2 of Gone copied to byte 4000 of Keep's page, past its records.
  const std::size_t from = RecordAt(db, gonePage, 1), to = static_cast<std::size_t>(keepPage) * 8192 + 4000;
  const std::size_t length = RecordAt(db, gonePage, 2) - from;
  ASSERT_LT(U16At(db.Bytes, static_cast<std::size_t>(keepPage) * 8192 + 30), 4000);
  std::copy(db.Bytes.begin() + static_cast<std::ptrdiff_t>(from), db.Bytes.begin() + static_cast<std::ptrdiff_t>(from + length),
            db.Bytes.begin() + static_cast<std::ptrdiff_t>(to));
  // Gone's page reused: every record gone, no slots, and allocated again.
  const std::size_t base = static_cast<std::size_t>(gonePage) * 8192;
  std::fill(db.Bytes.begin() + static_cast<std::ptrdiff_t>(base + 96), db.Bytes.begin() + static_cast<std::ptrdiff_t>(base + 8192), 0);
  PutU16(db.Bytes, base + 22, 0);
  Open(db);
  const TDeletedResult found =
      Find("Id int NOT NULL, Label varchar(20) NOT NULL, Amount decimal(10,2), Flag bit NOT NULL, Note nvarchar(30)");
  ASSERT_EQ(found.Rows.size(), 1u);
  EXPECT_EQ(Texts(found.Rows[0].Row), Expected(tables[1].Rows[1]));
  EXPECT_EQ(found.Rows[0].Origin, TDeletedOrigin::FreeSpace);
  EXPECT_EQ(found.Rows[0].PageNo, keepPage);
  EXPECT_EQ(found.Rows[0].Offset, 4000);
}

// Columns that do not give the dropped table's record shape find nothing
// there, nor in the live tables and the catalog.
TEST_F(DroppedTableTest, AWrongSchemaGivesNoRows) {
  for (const char* version : {"SQL2000", "SQL2008"}) {
    SCOPED_TRACE(version);
    SynthDatabase db = BuildSynthDatabase(OptionsFor(version), SampleTables(version));
    DropTable(db, "AllTypes");
    Open(db);
    const std::string right = AllTypesSchema(version);
    const auto replaced = [&](const std::string& from, const std::string& to) {
      std::string text = right;
      text.replace(text.find(from), from.size(), to);
      return text;
    };
    const std::vector<std::string> wrong = {
        replaced(", GuidCol uniqueidentifier", ""),                      // a column fewer
        right + ", Extra int",                                           // a column more
        replaced("CharCol char(5)", "CharCol char(6)"),                  // a fixed column longer
        replaced("BigCol bigint", "BigCol int"),                         // a fixed column shorter
        replaced("VarcharCol varchar(50)", "VarcharCol int"),            // a variable column made fixed
        "Id int NOT NULL, Name nvarchar(40) NOT NULL",                   // another table's
        "a int, b int, c int",
    };
    for (const std::string& text : wrong) {
      SCOPED_TRACE(text);
      EXPECT_TRUE(Find(text, true).Rows.empty());
    }
  }
}

// Real files whose deleted rows are ghosts still in the slot array. The
// values are read by hand from the record bytes:
//   GK-07 Event_mstr, page 317 offset 4470: 3c 00 08 00 | 15 00 00 00 (eid 21)
//     | 06 00 | 00 | 05 00 | ends 2b 85 c1 d5 e1, then UTF-16 "Metropolis",
//     "Easily connect to doctor and make a treatment", "Easily Connection
//     with doctors", "2021-06-26", "01.jpg";
//   HeerRaval6 production, page 328 offset 210: 1c 00 23 00 | 05 00 00 00
//     | e0 40 0b (day 737504: 2020-03-21) | 0b 00 00 00 | 01 00 00 00 |
//     float 00..59 40 (100) | float 00..34 40 (20) | 06 00 | 00;
//   Biswajitmartha ELN_Video, page 159 offset 96: 3c 00 0c 00 | bigint 1 |
//     06 00 | 00 | 05 00 | ends 29 37 3d 3d 51, then UTF-16 "vid2000",
//     "class31", "CSE", "" (ends equal), "04/16/2019";
//   Biswajitmartha ELN_Books, page 155 offset 569: bigint 1, then UTF-16
//     "ISBN09778040900", "English Book Shops", "ENGLISH",
//     "~/books/11_chapter2.pdf", "04/16/2019";
//   HeerRaval6 order_master, page 323 offset 560: int 11 first, UTF-16 free
//     of its variable part "2020-04-20" then "2020-03-18".
struct CorpusGhost {
  const char* File;
  const char* Table;
  std::int32_t Page;
  std::int32_t Slot;
  Row Values;  // all columns; empty: only the first and the texts below
  std::vector<std::string> Contains;
};

TEST_F(DeletedRowsTest, GhostRecordsOfRealFilesAreListedWithTheirValues) {
  KESTRAV_REQUIRE_CORPUS();
  const std::vector<CorpusGhost> cases = {
      {"655/GK-07__Hospital_Management__Database.mdf", "Event_mstr", 317, 0,
       {"21", "Metropolis", "Easily connect to doctor and make a treatment", "Easily Connection with doctors",
        "2021-06-26", "01.jpg"},
       {}},
      {"706/HeerRaval6__Cake-Town-Production-Management-System__Database1.mdf", "production", 328, 0,
       {"5", "2020-03-21", "11", "1", "100", "20"},
       {}},
      {"782/Biswajitmartha__LearningPoint.github.io__EDatabase.mdf", "ELN_Video", 159, 0,
       {"1", "vid2000", "class31", "CSE", "", "04/16/2019"},
       {}},
      {"782/Biswajitmartha__LearningPoint.github.io__EDatabase.mdf", "ELN_Books", 155, 0,
       {"1", "ISBN09778040900", "English Book Shops", "ENGLISH", "~/books/11_chapter2.pdf", "04/16/2019"},
       {}},
      {"706/HeerRaval6__Cake-Town-Production-Management-System__Database1.mdf", "order_master", 323, 0,
       {},
       {"11", "2020-04-20", "2020-03-18"}},
  };
  for (const CorpusGhost& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " " + c.Table);
    NewBrowser();
    BrowseDataFile(CorpusDir() + "/" + c.File);
    const RowList live = ReadTable(c.Table).Rows;
    const auto ref = FindTable(Database.Catalog, c.Table);
    ASSERT_TRUE(ref.has_value());
    const TDeletedResult found = FindDeletedRows(DataFile, Database, ref->ObjectId, Table, {});
    EXPECT_EQ(ReadTable(c.Table).Rows, live);
    std::vector<const TDeletedRow*> ghosts;
    for (const TDeletedRow& r : found.Rows)
      if (r.Origin == TDeletedOrigin::Ghost) ghosts.push_back(&r);
    ASSERT_EQ(ghosts.size(), 1u);
    EXPECT_EQ(ghosts[0]->PageNo, c.Page);
    EXPECT_EQ(ghosts[0]->Slot, c.Slot);
    const Row got = Texts(ghosts[0]->Row);
    if (!c.Values.empty()) {
      EXPECT_EQ(got, c.Values);
    } else {
      EXPECT_EQ(got[0], c.Contains[0]);
      for (const std::string& text : c.Contains)
        EXPECT_NE(std::find(got.begin(), got.end(), text), got.end()) << text;
    }
    for (const TDeletedRow& r : found.Rows) EXPECT_FALSE(r.Suspect);
  }
}

// Every table the manifest names as holding ghost records gives at least
// one deleted row, or its columns cannot be read from the catalog.
TEST_F(DeletedRowsTest, EveryNotedGhostTableGivesDeletedRows) {
  KESTRAV_REQUIRE_CORPUS();
  for (const ManifestLine& line : CorpusManifest()) {
    for (const std::string& table : line.NotedGhostTables()) {
      SCOPED_TRACE(line.File + " " + table);
      NewBrowser();
      BrowseDataFile(CorpusDir() + "/" + line.File);
      const TableRead read = ReadTable(table);
      if (read.Columns.empty()) continue;  // the catalog gives no columns
      const auto ref = FindTable(Database.Catalog, table);
      ASSERT_TRUE(ref.has_value());
      EXPECT_FALSE(FindDeletedRows(DataFile, Database, ref->ObjectId, Table, {}).Rows.empty());
    }
  }
}

// Random bytes in the free space of every user table's pages of every
// corpus file: no candidate passes as a whole record of the table.
TEST_F(DeletedRowsTest, RandomBytesInTheFreeSpaceOfEveryCorpusFileGiveNoRows) {
  KESTRAV_REQUIRE_CORPUS();
  std::mt19937 random(20240611);
  std::int64_t bytesTried = 0, falseRows = 0, tables = 0;
  for (const ManifestLine& line : CorpusManifest()) {
    if (!line.IsPrimaryFile()) continue;
    NewBrowser();
    BrowseDataFile(CorpusDir() + "/" + line.File);
    if (Catalog.Status != TReadCatalogStatus::Ok) continue;
    for (const std::string& table : TreeTables()) {
      const auto ref = FindTable(Database.Catalog, table);
      if (!ref) continue;
      TBrowseRecording quiet;
      if (OpenTable(DataFile, Database, ref->ObjectId, Table, quiet).Status != TOpenTableStatus::Ok) continue;
      if (Table.ColumnDefs.empty()) continue;
      ++tables;
      const TRecordShape shape = RecordShapeOf(Table.ColumnDefs);
      std::vector<std::uint8_t> page(kPageSize);
      for (std::int32_t n : Table.TablePages) {
        if (!DataFile.ReadPage(n, page)) continue;
        FixTornBits(page);
        const auto ranges = UnusedRanges(page);
        for (const auto& [from, to] : ranges)
          for (std::int32_t i = from; i < to; ++i) page[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(random());
        for (const auto& [from, to] : ranges)
          for (std::int64_t s = from; s < to; ++s) {
            ++bytesTried;
            if (CheckRecordCandidate(page, s, to, Table.ColumnDefs, shape).Verdict == TCandidateVerdict::Whole)
              ++falseRows;
          }
      }
    }
  }
  std::cout << "free-space bytes tried: " << bytesTried << " in " << tables << " tables, false rows: " << falseRows
            << "\n";
  EXPECT_GT(bytesTried, 0);
  EXPECT_EQ(falseRows, 0);
}

}  // namespace
}  // namespace kestrav::test

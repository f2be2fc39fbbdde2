// `kestrav rows --deleted` and `kestrav export --deleted` as a user runs
// them: the deleted rows of a synthetic database with one ghost record and
// one freed slot, with their origin, page and place; the live rows as before.
#include <gtest/gtest.h>

#include "cli/CliRun.h"
#include "support/SyntheticDb.h"

namespace kestrav {
namespace {

using test::Kestrav;
using test::Lines;
using test::Slurp;

std::uint16_t U16At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

class DeletedCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<test::ScratchDir>("deleted_cli");
    // 20 rows, 10 a page (row 10p+k+1 in slot k of page p).
    test::SynthDatabase db = test::BuildSynthDatabase(test::OptionsFor("SQL2008"), {test::CountingTable("T", 20, 10)});
    page_ = db.Find("T")->DataPages[0];
    const std::size_t base = static_cast<std::size_t>(page_) * 8192;
    // Row 2 a ghost (type 6), row 4 deleted (its slot 0, its bytes kept).
    const std::size_t ghost = base + U16At(db.Bytes, base + 8190 - 2);
    db.Bytes[ghost] = static_cast<std::uint8_t>((db.Bytes[ghost] & ~0x0E) | 6 << 1);
    offset_ = U16At(db.Bytes, base + 8190 - 6);
    db.Bytes[base + 8190 - 6] = db.Bytes[base + 8190 - 5] = 0;
    std::ofstream(*dir_ / "t.mdf", std::ios::binary)
        .write(reinterpret_cast<const char*>(db.Bytes.data()), static_cast<std::streamsize>(db.Bytes.size()));
  }
  std::unique_ptr<test::ScratchDir> dir_;
  std::int32_t page_ = 0;
  std::uint16_t offset_ = 0;
};

TEST_F(DeletedCli, RowsDeletedPrintsTheDeletedRowsWithOriginPageAndPlace) {
  const test::CliResult live = Kestrav(dir_->Path(), "rows t.mdf T --all");
  ASSERT_EQ(live.Status, 0) << live.Err;
  EXPECT_EQ(Lines(live.Out).size(), 1u + 18u);
  const test::CliResult r = Kestrav(dir_->Path(), "rows t.mdf T --deleted");
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string p = std::to_string(page_);
  EXPECT_EQ(Lines(r.Out), (std::vector<std::string>{
                              "Id,Label,Amount,Flag,Note,origin,page,slot or offset",
                              "2,row 2,2.50,0,note 2,ghost," + p + ",slot 1",
                              "4,row 4,5.00,0,note 4,free space," + p + ",offset " + std::to_string(offset_),
                          }));
  // The live rows are the same with the option given elsewhere.
  EXPECT_EQ(Kestrav(dir_->Path(), "rows t.mdf T --all").Out, live.Out);
  EXPECT_EQ(Kestrav(dir_->Path(), "rows t.mdf T --deleted=all").Out, r.Out);
}

TEST_F(DeletedCli, ExportDeletedWritesADeletedCsvBesideTheTable) {
  const test::CliResult r = Kestrav(dir_->Path(), "export t.mdf --out out --deleted");
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<std::string> lines = Lines(Slurp(*dir_ / "out/dbo.T.deleted.csv"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "2,row 2,2.50,0,note 2,ghost," + std::to_string(page_) + ",slot 1");
  EXPECT_EQ(Lines(Slurp(*dir_ / "out/dbo.T.csv")).size(), 19u);
  EXPECT_NE(r.Out.find("dbo.T.deleted.csv\t2"), std::string::npos) << r.Out;
}

// A database of two tables, "Gone" dropped: its catalog rows ghosts, its
// pages free.
class DroppedCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<test::ScratchDir>("dropped_cli");
    test::SynthDatabase db = test::BuildSynthDatabase(
        test::OptionsFor("SQL2005"), {test::CountingTable("Keep", 4), test::CountingTable("Gone", 6)});
    page_ = db.Find("Gone")->DataPages[0];
    test::DropTable(db, "Gone");
    std::ofstream(*dir_ / "t.mdf", std::ios::binary)
        .write(reinterpret_cast<const char*>(db.Bytes.data()), static_cast<std::streamsize>(db.Bytes.size()));
  }
  test::CliResult Rows(const std::string& table, const std::string& schema, const std::string& more = " --deleted") {
    return Kestrav(dir_->Path(), "rows t.mdf " + table + more + " --schema " + test::ShellQuote(schema));
  }
  std::unique_ptr<test::ScratchDir> dir_;
  std::int32_t page_ = 0;
};

constexpr const char* kCountingSchema =
    "Id int NOT NULL, Label varchar(20) NOT NULL, Amount decimal(10,2), Flag bit NOT NULL, Note nvarchar(30)";

TEST_F(DroppedCli, ADroppedTableIsReadByTheColumnsGiven) {
  const test::CliResult r = Rows("Gone", kCountingSchema);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string p = "freed page," + std::to_string(page_) + ",slot ";
  // CountingTable: Id n, Label "row n", Amount n * 1.25, Flag n odd, Note "note n".
  EXPECT_EQ(Lines(r.Out), (std::vector<std::string>{
                              "Id,Label,Amount,Flag,Note,origin,page,slot or offset",
                              "1,row 1,1.25,1,note 1," + p + "0",
                              "2,row 2,2.50,0,note 2," + p + "1",
                              "3,row 3,3.75,1,note 3," + p + "2",
                              "4,row 4,5.00,0,note 4," + p + "3",
                              "5,row 5,6.25,1,note 5," + p + "4",
                              "6,row 6,7.50,0,note 6," + p + "5",
                          }));
  // Its catalog rows are ghosts that still name its columns: the name alone
  // gives the same rows.
  const test::CliResult named = Kestrav(dir_->Path(), "rows t.mdf Gone --deleted");
  ASSERT_EQ(named.Status, 0) << named.Err;
  EXPECT_EQ(named.Out, r.Out);
  // A name that nothing holds.
  const test::CliResult none = Kestrav(dir_->Path(), "rows t.mdf Never --deleted");
  EXPECT_EQ(none.Status, 1);
  EXPECT_NE(none.Err.find("no user table 'Never'; for a dropped table give its columns with --schema"),
            std::string::npos) << none.Err;
}

TEST_F(DroppedCli, TheColumnsGivenReplaceThoseOfATableOfTheCatalog) {
  const test::CliResult r = Rows("Keep", "A int NOT NULL, B varchar(20) NOT NULL, C decimal(10,2), D bit, E nvarchar(30)");
  ASSERT_EQ(r.Status, 0) << r.Err;
  // The columns take the names given. Keep's deleted rows: the records of
  // the unit the catalog no longer names, but for those equal to Keep's
  // live rows 1 to 4.
  const std::string p = "freed page," + std::to_string(page_) + ",slot ";
  EXPECT_EQ(Lines(r.Out), (std::vector<std::string>{
                              "A,B,C,D,E,origin,page,slot or offset",
                              "5,row 5,6.25,1,note 5," + p + "4",
                              "6,row 6,7.50,0,note 6," + p + "5",
                          }));
}

TEST_F(DroppedCli, ColumnsThatCannotBeReadAreRefusedWithTheFault) {
  const struct {
    const char* Schema;
    const char* Message;
  } cases[] = {
      {"", "--schema gives no columns"},
      {"Id int, Label", "--schema column 2: column 'Label' has no type"},
      {"Id integer", "--schema column 1: unknown type 'integer'"},
      {"Id int(4)", "--schema column 1: type int takes no size"},
      {"Label varchar(9000)", "--schema column 1: the size '9000' must be a whole number from 1 to 8000"},
      {"Amount decimal(10,12)", "--schema column 1: the scale '12' must be a whole number from 0 to 10"},
      {"Label char(max)", "--schema column 1: type char cannot be (max)"},
      {"Day date", "--schema column 1: type date does not exist in SQL2005 files"},
      {"Id int primary key", "--schema column 1: unexpected 'primary' (only NULL, NOT NULL or a comma may follow the type)"},
      {"Id int,", "--schema column 2: a column name is missing"},
      {"[Id int", "--schema column 1: '[' is not closed"},
      {"Id int, id int", "--schema column 2: the name 'id' is given twice"},
      {"A char(8000), B char(100)",
       "--schema: the columns make a record of 8107 bytes without its variable part, more than 8060"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Schema);
    const test::CliResult r = Rows("Gone", c.Schema);
    EXPECT_EQ(r.Status, 2);
    EXPECT_TRUE(r.Out.empty()) << r.Out;
    EXPECT_NE(r.Err.find(std::string("kestrav: rows: ") + c.Message + " (see kestrav rows --help)"), std::string::npos)
        << r.Err;
  }
  const test::CliResult alone = Rows("Gone", kCountingSchema, "");
  EXPECT_EQ(alone.Status, 2);
  EXPECT_NE(alone.Err.find("--schema works only with --deleted"), std::string::npos) << alone.Err;
}

}  // namespace
}  // namespace kestrav

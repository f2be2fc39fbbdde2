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

}  // namespace
}  // namespace kestrav

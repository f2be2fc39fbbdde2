// The browser's page walk as the front ends see it through their reporter:
// one diagnostic log line per decoded page, a log line and a message for a
// page that cannot be read, and page streams that end where they end.
#include "browse/Database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "browse/TableRows.h"
#include "format/TestPages.h"
#include "platform/Text.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

// Records the messages; every diagnostic log line goes to the log file.
struct TRecordingReporter : TBrowseReporter {
  void Line(const std::string& text) override { Lines.push_back(text); }
  void Message(const std::string& text) override { Messages.push_back(text); }
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::vector<std::string> Lines, Messages;
};

TColumnDef IntColumn() {
  TColumnDef c;
  c.Name = "id";
  c.TypeCode = 56;
  c.Length = 4;
  c.Offset = 4;
  c.NullBit = 1;
  return c;
}

std::vector<std::uint8_t> Record(std::int32_t id) {
  test::TRecordSpec spec;
  spec.Fixed = test::Le32(id);
  spec.ColumnCount = 1;
  spec.VarPart = false;
  return test::BuildRecord(spec);
}

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::TempDir(std::string("Database_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("KESTRAV_LOG_ROOT", dir_.c_str(), 1);
  }
  void TearDown() override { unsetenv("KESTRAV_LOG_ROOT"); }

  std::string LogText() const {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ + "/Log")) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      all += std::string((std::istreambuf_iterator<char>(in)), {});
    }
    return all;
  }
  static std::string Ansi(const std::string& utf8) {
    const auto bytes = Utf8ToAnsi(utf8);
    return std::string(bytes.begin(), bytes.end());
  }

  std::string dir_;
};

TEST_F(DatabaseTest, OneLogLinePerDecodedPageAndAnUnreadablePageStopsTheBlock) {
  // Page 0: two records and an empty slot; the second record is cut short.
  test::TPageWriter w(1234, 0);
  w.Add(Record(1));
  w.Slot(0);
  w.Add(Record(2));
  const auto page = w.Record();
  const std::string path = dir_ + "/data.mdf";
  ASSERT_TRUE(test::WritePages(path, {page, std::vector<std::uint8_t>(page.begin(), page.begin() + 8000)}));

  TDataFile file;
  TRecordingReporter reporter;
  ASSERT_TRUE(OpenForBrowsing(file, path, kPageSize, reporter));
  TDatabase db;
  TFilePageSource source(file.DataFileStream, kPageSize);
  ASSERT_EQ(BuildPageIndex(db.PageIndex, source, kPageSize, 0, 2, {}), 0);
  db.PageIndex.Count = 2;
  db.PageIndex.Entries[1] = db.PageIndex.Entries[0];  // an entry of a record that is no longer whole

  TTableCursor cursor;
  cursor.ColumnDefs = {IntColumn()};
  cursor.TablePages = {0, 1};
  cursor.ObjectKey = 1234;
  std::vector<std::string> ids;
  const TBlockResult block = ReadTableBlock(file, db, cursor, 0, reporter, [&](const TRow& row) {
    ids.push_back(row.at(0).Value);
    return true;
  });
  EXPECT_FALSE(block.Read);
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(reporter.Messages, std::vector<std::string>{"提数据失败"});

  const std::string log = LogText();
  const std::string decoded = Ansi("信息:1234数据页0slotcn3\r\n");
  const std::string failed = Ansi("信息:根据数据页1提数据失败\r\n");
  EXPECT_NE(log.find(decoded), std::string::npos);
  EXPECT_NE(log.find(failed), std::string::npos);
  EXPECT_EQ(log.size(), 2 * 20 + decoded.size() + failed.size()) << "two lines only";

  // A page-index number that no stream holds cannot be read.
  file.StreamFirstPage = {1};
  std::vector<std::uint8_t> bytes(kPageSize);
  EXPECT_TRUE(file.ReadPage(0, bytes));
  EXPECT_FALSE(file.ReadPage(1, bytes));

  // A mended page is read instead of its record, and goes with the streams.
  file.MendedPages[0] = std::vector<std::uint8_t>(kPageSize, 0x5A);
  file.MendedPages[1] = std::vector<std::uint8_t>(100, 0x5A);  // not a whole page: not used
  ASSERT_TRUE(file.ReadPage(0, bytes));
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(kPageSize, 0x5A));
  EXPECT_FALSE(file.ReadPage(1, bytes));
  file.DropFurtherStreams();
  ASSERT_TRUE(file.ReadPage(0, bytes));
  EXPECT_EQ(bytes, page);
}

// The records of the fragment file that rows of the fragment table name.
TEST(FragmentRecordsTest, RowsGiveTheirRecordsWithinTheFile) {
  // filepos, length, pageid, at
  const TFragmentTable table = {{4, 4, 10, 0}, {6, 2, 30, 0}, {3, 5, 40, 0}, {12, 0, 50, 0}, {20, 2, 60, 0}};
  struct Row {
    const char* name;
    std::vector<std::int64_t> rows;
    std::int64_t fileRecords;
    std::vector<std::pair<std::int64_t, std::int64_t>> records;  // first, count
  };
  const Row cases[] = {
      {"rows in any order", {2, 1}, 30, {{4, 2}, {0, 4}}},
      {"the head run and rows the table lacks are skipped", {0, -1, 6, 1}, 30, {{0, 4}}},
      {"a length past filepos starts at record 0", {3}, 30, {{0, 3}}},
      {"an empty fragment gives nothing", {4}, 30, {}},
      {"a fragment past the file's end keeps what lies inside", {5, 2}, 19, {{18, 1}, {4, 2}}},
      {"a fragment wholly past the end gives nothing", {5}, 10, {}},
  };
  for (const Row& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<std::pair<std::int64_t, std::int64_t>> got;
    for (const TRecordRange& r : FragmentRecords(table, row.rows, row.fileRecords)) got.emplace_back(r.First, r.Count);
    EXPECT_EQ(got, row.records);
  }
}

}  // namespace
}  // namespace kestrav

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
    ids.push_back(row.at(0));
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
}

}  // namespace
}  // namespace kestrav

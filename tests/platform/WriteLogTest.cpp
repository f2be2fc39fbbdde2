/*
 * Checks the monthly log writer byte for byte against files in a scratch folder. The fixture
 * points KESTRAV_LOG_ROOT at a folder named after the running test and unsets it afterwards, so
 * what WriteLog produces lands under root_ and ReadAll can fetch it. The cases cover the entry
 * layout, the choice of file by year and month, the creation of folders, and the results 0 for a
 * written entry and 1 for a failure.
 */
#include "platform/WriteLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Text.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

// Binary mode keeps \r and \r\n as they are on disk. A file that cannot be opened reads as an
// empty string, so a missing log shows up as a mismatch.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class WriteLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test::TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("KESTRAV_LOG_ROOT", root_.c_str(), 1);
  }
  void TearDown() override { unsetenv("KESTRAV_LOG_ROOT"); }
  std::string root_;
};

TEST_F(WriteLogTest, LineBytesInCodePage936) {
  TDateTime may{2010, 5, 7, 13, 4, 9};
  ASSERT_EQ(WriteLog("123数据页45slotcn6", may), 0);
  std::string bytes = ReadAll(root_ + "/Log/Client_Logtmp/Log201005.txt");
  std::string expected = "2010-05-07 13:04:09\r";
  // "信息:" in code page 936: D0 C5 CF A2 3A
  expected += "\xD0\xC5\xCF\xA2:";
  expected += "123";
  expected += "\xCA\xFD\xBE\xDD\xD2\xB3";  // 数据页
  // Kept apart from the bytes above because a hex escape takes in every hex digit after it: \xB3
  // followed directly by 45 would be one escape.
  expected += "45slotcn6\r\n";
  EXPECT_EQ(bytes, expected);
  // The time stamp fills bytes 0 to 18, so byte 19 is the lone \r and the label's five bytes
  // follow.
  EXPECT_EQ(bytes.substr(19, 6), "\r\xD0\xC5\xCF\xA2:");
}

TEST_F(WriteLogTest, NewFilePerMonthAppendWithinMonth) {
  ASSERT_EQ(WriteLog("a", {2010, 5, 31, 23, 59, 59}), 0);
  // Earlier than the entry before it but in the same month: entries stay in call order, not time
  // order.
  ASSERT_EQ(WriteLog("b", {2010, 5, 1, 0, 0, 0}), 0);
  ASSERT_EQ(WriteLog("c", {2010, 6, 1, 0, 0, 0}), 0);
  std::string may = ReadAll(root_ + "/Log/Client_Logtmp/Log201005.txt");
  std::string june = ReadAll(root_ + "/Log/Client_Logtmp/Log201006.txt");
  EXPECT_EQ(may, "2010-05-31 23:59:59\r\xD0\xC5\xCF\xA2:a\r\n2010-05-01 00:00:00\r\xD0\xC5\xCF\xA2:b\r\n");
  EXPECT_EQ(june, "2010-06-01 00:00:00\r\xD0\xC5\xCF\xA2:c\r\n");
}

TEST_F(WriteLogTest, CreatesMissingFoldersAndKeepsLineBreaks) {
  EXPECT_FALSE(std::filesystem::exists(root_ + "/Log"));
  ASSERT_EQ(WriteLog("x\r\ny", {2011, 1, 2, 3, 4, 5}), 0);
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/Log/Client_Logtmp"));
  EXPECT_EQ(ReadAll(root_ + "/Log/Client_Logtmp/Log201101.txt"),
            "2011-01-02 03:04:05\r\xD0\xC5\xCF\xA2:x\r\ny\r\n");
}

TEST_F(WriteLogTest, ReadOnlyFileGivesOne) {
  if (geteuid() == 0) {
    // Root writes through permission bits; a folder in place of the file fails for everyone.
    std::filesystem::create_directories(root_ + "/Log/Client_Logtmp/Log201102.txt");
  } else {
    ASSERT_EQ(WriteLog("first", {2011, 2, 1, 0, 0, 0}), 0);
    // The first write had to succeed so that there is a file to protect; mode 0444 then makes the
    // second append fail.
    chmod((root_ + "/Log/Client_Logtmp/Log201102.txt").c_str(), 0444);
  }
  EXPECT_EQ(WriteLog("second", {2011, 2, 1, 0, 0, 1}), 1);
}

TEST_F(WriteLogTest, UnwritableFolderGivesOne) {
  // A file where the folder should be.
  std::filesystem::create_directories(root_);
  // The temporary stream closes at the end of this statement, so the blocking file is complete
  // before WriteLog runs.
  std::ofstream(root_ + "/Log") << "not a folder";
  EXPECT_EQ(WriteLog("x", {2012, 3, 4, 5, 6, 7}), 1);
}

}  // namespace
}  // namespace kestrav

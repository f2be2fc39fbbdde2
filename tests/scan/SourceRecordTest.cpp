// The store's source record and the guard every writing command consults.
#include "scan/SourceRecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "support/DiskImages.h"

namespace kestrav {
namespace {

TEST(SourceRecord, RoundTripsEveryFieldAndAwkwardPaths) {
  for (const std::string path : {"/img/disk.img", "/a b/100%\n\rx", "/%0A%25"}) {
    SCOPED_TRACE(path);
    TSourceRecord r{path, 2049, 77, 0x10301, 1 << 30, "/dev/sd%b\n", 0x800};
    const auto back = DecodeSourceRecord(EncodeSourceRecord(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Path, r.Path);
    EXPECT_EQ(back->Dev, r.Dev);
    EXPECT_EQ(back->Ino, r.Ino);
    EXPECT_EQ(back->Rdev, r.Rdev);
    EXPECT_EQ(back->Size, r.Size);
    EXPECT_EQ(back->DiskPath, r.DiskPath);
    EXPECT_EQ(back->DiskRdev, r.DiskRdev);
  }
}

TEST(SourceRecord, DamagedTextIsNoRecord) {
  const char* bad[] = {
      "",                          // no path
      "dev 1\nino 2\n",            // no path
      "path /x\ndev -1\n",         // a negative device
      "path /x\nino 12x\n",        // not a number
      "path /x\nsize\n",           // no value
      "path /x%2\n",               // a cut escape
      "path /x%41\n",              // an escape no writer makes
      "path \n",                   // an empty path
      "path /x\ndev 99999999999999999999999\n",  // out of range
  };
  for (const char* text : bad) EXPECT_FALSE(DecodeSourceRecord(text)) << text;
  // Keys of later versions are passed over.
  const auto later = DecodeSourceRecord("path /x\nfuture 1 2 3\n");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->Path, "/x");
}

TEST(SourceRecord, WrittenAndReadBackInTheStoreFolder) {
  test::ScratchDir dir("source_record_file");
  const std::string folder = dir.Path() + "/";
  EXPECT_FALSE(ReadSourceRecord(folder));  // an older store has none
  const std::string image = dir / "disk.img";
  ASSERT_TRUE(test::MakeSparseFile(image, 1 << 20));
  const auto described = DescribeSource(image);
  ASSERT_TRUE(described);
  EXPECT_EQ(described->Size, 1 << 20);
  EXPECT_EQ(described->Rdev, 0u);
  ASSERT_TRUE(WriteSourceRecord(folder, *described));
  const auto read = ReadSourceRecord(folder);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Path, image);
  EXPECT_EQ(read->Ino, IdentifyPath(image).Ino);
  EXPECT_FALSE(DescribeSource(dir / "missing"));
  // A record too long to be one is none.
  std::ofstream(folder + kSourceRecordFileName) << std::string(70000, 'x');
  EXPECT_FALSE(ReadSourceRecord(folder));
}

TEST(OutputGuard, Verdicts) {
  test::ScratchDir dir("output_guard");
  const std::string image = dir / "disk.img", input = dir / "ctlinfo1", existing = dir / "old.mdf";
  ASSERT_TRUE(test::MakeSparseFile(image, 1 << 20));
  ASSERT_TRUE(test::MakeSparseFile(input, 7696));
  ASSERT_TRUE(test::MakeSparseFile(existing, 8192));
  std::filesystem::create_symlink(image, dir / "link.img");
  const auto source = DescribeSource(image);
  ASSERT_TRUE(source);
  // The image moved away after the scan: still known by device and inode.
  std::filesystem::rename(image, dir / "moved.img");
  struct Case {
    std::string path;
    bool withRecord, replace;
    TOutputVerdict verdict;
  } cases[] = {
      {dir / "moved.img", true, false, TOutputVerdict::IsSource},
      {dir / "moved.img", true, true, TOutputVerdict::IsSource},
      {dir / "link.img", true, true, TOutputVerdict::Allowed},  // dangling now: a new file
      {"/dev/null", true, true, TOutputVerdict::IsDevice},
      {"/dev/null", false, true, TOutputVerdict::IsDevice},
      {input, true, true, TOutputVerdict::IsInput},
      {input, false, false, TOutputVerdict::IsInput},
      {existing, true, false, TOutputVerdict::Exists},
      {existing, true, true, TOutputVerdict::Allowed},
      {dir / "new.mdf", true, false, TOutputVerdict::Allowed},
      {dir / "moved.img", false, true, TOutputVerdict::Allowed},  // an older store: nothing known
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TOutputGuard guard;
    if (c.withRecord) guard.Source = source;
    guard.Inputs = {"", input};
    guard.ReplaceExisting = c.replace;
    EXPECT_EQ(JudgeOutput(c.path, guard), c.verdict);
  }
  EXPECT_EQ(OutputRefusalMessage(TOutputVerdict::Exists, "/o"), std::string(msg::kOutputExists) + "/o");
  EXPECT_EQ(OutputRefusalMessage(TOutputVerdict::Allowed, "/o"), "");
}

}  // namespace
}  // namespace kestrav

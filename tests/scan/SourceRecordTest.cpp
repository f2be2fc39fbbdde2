// The store's source record.
#include "scan/SourceRecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/FileStream.h"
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

}  // namespace
}  // namespace kestrav

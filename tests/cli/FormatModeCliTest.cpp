// `--format-mode` is for volumes whose file system is gone: it must find a
// database whatever is left of the boot sector, the MFT or the FAT. A real
// NTFS image (4 KiB clusters) holds a database in free clusters; then its
// file system's structures are damaged as a format or a wipe damages them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "support/DiskImages.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

using namespace test;
using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> ListFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

struct Damage {
  const char* name;
  std::int64_t offset;  // in the image; -1: the MFT's first 64 KiB
  Bytes bytes;
};

TEST(FormatModeCliTest, FindsTheDatabaseWhateverIsLeftOfTheFileSystem) {
  if (!HaveTools({"mkntfs"})) GTEST_SKIP() << "no ntfs-3g";
  const std::string dir = TempDir("format_mode");
  const std::string clean = dir + "/clean.img";
  ASSERT_TRUE(MakeNtfsImage(clean, 64, 4096));
  const Bytes db =
      WriteDatabase(dir + "/db.mdf", OptionsFor("SQL2008"), {CountingTable("Numbers", 3000)}).Bytes;
  // Free clusters of a fresh volume of this size, the file in one piece.
  ASSERT_TRUE(PatchBytes(clean, std::int64_t{9000} * 4096, db));
  const Bytes image = ReadBytes(clean);
  // The NTFS boot sector: sectors per cluster at byte 13, the MFT's
  // cluster at byte 48.
  std::int64_t mft = 0;
  for (int i = 7; i >= 0; --i) mft = mft << 8 | image[48 + i];
  const std::vector<Damage> damages = {
      {"the MFT zeroed", mft * 4096, Bytes(65536, 0)},
      {"sectors per cluster 0", 13, {0}},
      {"sectors per cluster 3", 13, {3}},
      {"sectors per cluster 128", 13, {128}},
      {"sectors per cluster 255", 13, {255}},
      {"the boot sector zeroed", 0, Bytes(512, 0)},
  };
  int n = 0;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    const std::string name = "disk" + std::to_string(++n);
    ASSERT_TRUE(WriteBytes(dir + "/" + name + ".img", image));
    ASSERT_TRUE(PatchBytes(dir + "/" + name + ".img", d.offset, d.bytes));
    const CliResult r =
        Kestrav(dir, "recover " + name + ".img --format-mode --store s" + name + "/allmdf --out o" + name);
    EXPECT_EQ(r.Status, 0) << r.Err << r.Out;
    EXPECT_NE(r.Err.find("逐扇区探测"), std::string::npos) << r.Err;  // every sector is probed
    const std::vector<std::string> files = ListFiles(dir + "/o" + name);
    ASSERT_EQ(files.size(), 1u) << r.Out;
    EXPECT_TRUE(ReadBytes(dir + "/o" + name + "/" + files[0]) == db) << files[0];
  }
  // Without the mode, a zeroed MFT stops the scan of free clusters.
  const CliResult plain = Kestrav(dir, "recover disk1.img --store plain/allmdf --out plain");
  EXPECT_NE(plain.Status, 0) << plain.Out;
}

}  // namespace
}  // namespace kestrav

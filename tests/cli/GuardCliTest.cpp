// Outputs that reach the source another way (a loop device, a file system
// mounted from it), standard output onto an input, a store written over a
// file that is no store, and a scan interrupted: refused or said, the
// source unchanged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "assemble/AssemblyFixture.h"
#include "cli/CliRun.h"
#include "platform/Messages.h"
#include "scan/ScanState.h"
#include "scan/SourceRecord.h"

namespace kestrav {
namespace {

using namespace test;

const char* const kWriters[] = {
    "create-mdf store/allmdf --head hmdf800 --out ",
    "combine store/allmdf --head hmdf800 --out ",
    "create-data-file store/allmdf --head hmdf800 --out ",
};

class GuardCliTest : public AssemblyStoreTest {
 protected:
  void SetUp() override {
    AssemblyStoreTest::SetUp();
    WriteStore(PagesOf(OwnDatabase(), 0, 39), {{PagesOf(OwnDatabase(), 40, 99), 40, 5000, {}}});
  }
  CliResult Run(const std::string& args) { return Kestrav(dir_->Path(), args); }
  CliResult Shell(const std::string& line) { return RunShell(dir_->Path(), line); }
  // A loop device over `image`; "" when the system allows none.
  std::string Attach(const std::string& image) {
    if (::geteuid() != 0 || !HaveTools({"losetup"})) return "";
    std::string loop;
    if (RunCommand("losetup -f --show " + ShellQuote(image) + " 2>/dev/null", &loop) != 0) return "";
    while (!loop.empty() && (loop.back() == '\n' || loop.back() == ' ')) loop.pop_back();
    return loop;
  }
  void Detach(const std::string& loop) { RunCommand("losetup -d " + ShellQuote(loop)); }
};

// Scanned through a loop device: the loop's file is the source.
TEST_F(GuardCliTest, TheFileBehindALoopSourceIsNeverAnOutput) {
  ASSERT_TRUE(MakeSparseFile(Path("disk.img"), 4 << 20));
  const std::string loop = Attach(Path("disk.img"));
  if (loop.empty()) GTEST_SKIP() << "no loop device available";
  const auto record = DescribeSource(loop);
  ASSERT_TRUE(record);
  ASSERT_TRUE(WriteSourceRecord(StoreFolder(), *record));
  const std::string before = FileDigest(Path("disk.img"));
  for (const char* writer : kWriters) {
    const CliResult r = Run(std::string(writer) + "disk.img --force");
    EXPECT_EQ(r.Status, 1) << writer << r.Err;
    EXPECT_NE(r.Err.find(msg::kOutputIsSource), std::string::npos) << r.Err;
  }
  // Nor a new store's file.
  const CliResult scan = Run("scan " + loop + " --store disk.img");
  EXPECT_NE(scan.Status, 0);
  Detach(loop);
  EXPECT_EQ(FileDigest(Path("disk.img")), before);
}

// A file system mounted from the scanned image (through a loop): no output there.
TEST_F(GuardCliTest, AFileSystemMountedFromTheSourceTakesNoOutput) {
  if (::geteuid() != 0 || !HaveTools({"mkfs.ext4", "mount", "losetup"})) GTEST_SKIP() << "needs root and ext4";
  ASSERT_TRUE(MakeSparseFile(Path("e4.img"), 16 << 20));
  if (RunCommand("mkfs.ext4 -q -F " + ShellQuote(Path("e4.img"))) != 0) GTEST_SKIP() << "mkfs.ext4 failed";
  const auto record = DescribeSource(Path("e4.img"));
  ASSERT_TRUE(record);
  ASSERT_TRUE(WriteSourceRecord(StoreFolder(), *record));
  std::filesystem::create_directories(Path("mnt"));
  if (RunCommand("mount -o loop " + ShellQuote(Path("e4.img")) + " " + ShellQuote(Path("mnt")) + " 2>/dev/null") != 0)
    GTEST_SKIP() << "cannot mount";
  for (const char* writer : kWriters) {
    const CliResult r = Run(std::string(writer) + "mnt/out.mdf");
    EXPECT_EQ(r.Status, 1) << writer << r.Err;
    EXPECT_NE(r.Err.find(msg::kOutputOnSource), std::string::npos) << r.Err;
    EXPECT_FALSE(FileExists(Path("mnt/out.mdf")));
  }
  RunCommand("umount " + ShellQuote(Path("mnt")));
}

TEST_F(GuardCliTest, StandardOutputOntoAnInputIsRefused) {
  const char* cases[] = {
      "store store/allmdf >>store/allmdf",
      "store store/allmdf >>store/ctlinfo1",
      "check store/allmdf --head hmdf800 >>store/hmdf800",
      "tables --store store/allmdf --head hmdf800 >>store/sysinfo",
  };
  for (const char* line : cases) {
    SCOPED_TRACE(line);
    const std::string target = Path(std::string(line).substr(std::string(line).find(">>") + 2));
    const std::string before = FileDigest(target);
    const CliResult r = Shell(std::string("\"$K\" ") + line);
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find("standard output is a file this command reads"), std::string::npos) << r.Err;
    EXPECT_EQ(FileDigest(target), before);
  }
  // Into another file it is written.
  EXPECT_EQ(Shell("\"$K\" store store/allmdf >>listing.txt").Status, 0);
}

TEST_F(GuardCliTest, AStoreIsNeverWrittenOverAFileThatIsNoStoreNorUnderAStoreFilesName) {
  ASSERT_TRUE(MakeSparseFile(Path("disk.img"), 1 << 20));
  { std::ofstream(Path("notes.txt")) << "my notes"; }
  const std::string notes = FileDigest(Path("notes.txt"));
  const CliResult r = Run("scan disk.img --whole-disk --store notes.txt");
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_NE(r.Err.find(msg::kStoreNotAStore), std::string::npos) << r.Err;
  EXPECT_EQ(FileDigest(Path("notes.txt")), notes);
  for (const char* name : {"ctlinfo1", "sysinfo", "source", "hmdf800", "bitmap", "scanstate"}) {
    SCOPED_TRACE(name);
    const CliResult taken = Run(std::string("scan disk.img --whole-disk --store other/") + name);
    EXPECT_EQ(taken.Status, 1) << taken.Err;
    EXPECT_NE(taken.Err.find(msg::kStoreNameTaken), std::string::npos) << taken.Err;
  }
  // A store's own fragment file is replaced by a new scan.
  const CliResult again = Run("scan disk.img --whole-disk --store store/allmdf");
  EXPECT_NE(again.Err.find(msg::kStoreNotAStore), 0u);
  EXPECT_EQ(again.Err.find(msg::kStoreNotAStore), std::string::npos) << again.Err;
}

// A scan stopped by SIGINT closes its store, records where it stopped, and
// the store says so when opened.
TEST_F(GuardCliTest, AnInterruptedScanLeavesAStoreThatSaysItIsIncomplete) {
  ASSERT_TRUE(MakeSparseFile(Path("big.img"), std::int64_t{64} << 30));
  const CliResult r = Shell("\"$K\" scan big.img --store st/allmdf --format-mode --whole-disk & pid=$!; sleep 2; "
                            "kill -INT $pid; wait $pid");
  EXPECT_EQ(r.Status, 130) << r.Err;
  EXPECT_NE(r.Err.find("interrupted"), std::string::npos) << r.Err;
  const auto state = ReadScanState(Path("st") + "/");
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->Complete);
  EXPECT_GT(state->Sector, 0);
  EXPECT_LT(state->Sector, state->Total);
  const CliResult opened = Run("store st/allmdf");
  EXPECT_NE(opened.Err.find(std::string(msg::kStoreIncomplete) + " " + std::to_string(state->Sector)),
            std::string::npos)
      << opened.Err;
}

}  // namespace
}  // namespace kestrav

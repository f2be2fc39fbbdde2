// What the writing commands refuse as their output: the scanned source, a
// device, the store's files, and an existing file unless --force is given.
// The source stays byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cli/CliRun.h"
#include "assemble/AssemblyFixture.h"
#include "platform/Messages.h"
#include "scan/SourceRecord.h"

namespace kestrav {
namespace {

using namespace test;

// Runs the three commands that build a data file from a store and checks which outputs they turn
// down, with what message. The fixture lays out a store and a small disk image; RecordSource then
// ties the store to a source and has to run before the writers, since the refusals rest on that
// record. Digests taken before and after show that a refused run changed nothing. OwnRun makes one
// fragment from pages first to last of the fixture's database.
Frag OwnRun(std::int32_t first, std::int32_t last, std::int32_t at) {
  return {PagesOf(OwnDatabase(), first, last), first, at, {}};
}

// Each ends in "--out " so that a test can append a path and further options. The last is also
// used by its index.
const char* const kWriters[] = {
    "create-mdf store/allmdf --head hmdf800 --out ",
    "combine store/allmdf --head hmdf800 --out ",
    "create-data-file store/allmdf --head hmdf800 --out ",
};

class OutputGuardCliTest : public AssemblyStoreTest {
 protected:
  void SetUp() override {
    AssemblyStoreTest::SetUp();
    // The head run ends at page 39 and the fragment starts at 40, so the two join without a gap.
    WriteStore(PagesOf(OwnDatabase(), 0, 39), {OwnRun(40, 99, 5000)});
    ASSERT_TRUE(MakeSparseFile(Path("disk.img"), 1 << 20));
    // Opening for both reading and writing keeps the 1 MiB length; output mode alone would
    // truncate the image to these few bytes.
    std::ofstream(Path("disk.img"), std::ios::in | std::ios::out | std::ios::binary) << "the lost database";
  }
  CliResult Run(const std::string& args) { return Kestrav(dir_->Path(), args); }
  void RecordSource(const std::string& path) {
    const auto record = DescribeSource(path);
    ASSERT_TRUE(record);
    ASSERT_TRUE(WriteSourceRecord(StoreFolder(), *record));
  }
};

TEST_F(OutputGuardCliTest, TheSourceAndTheStoreAreNeverOutputsWithOrWithoutForce) {
  RecordSource(Path("disk.img"));
  // A second name for the same file: comparing path text would miss it.
  std::filesystem::create_symlink(Path("disk.img"), Path("alias.img"));
  struct Case {
    std::string out;
    std::string message;
  } cases[] = {
      {"disk.img", msg::kOutputIsSource},
      {"alias.img", msg::kOutputIsSource},
      {"store/ctlinfo1", msg::kOutputIsInput},
      {"store/sysinfo", msg::kOutputIsInput},
      {"store/source", msg::kOutputIsInput},
      {"/dev/null", msg::kOutputIsDevice},
  };
  // Three writers, six outputs, with and without --force: 36 runs, each of which must fail with
  // its own message.
  for (const char* writer : kWriters)
    for (const Case& c : cases)
      for (const char* force : {"", " --force"}) {
        const std::string args = writer + c.out + force;
        SCOPED_TRACE(args);
        // Commands run in the test folder, so relative outputs are resolved there for the digest;
        // /dev/null stays as it is.
        const std::string path = c.out[0] == '/' ? c.out : Path(c.out);
        const std::string before = FileDigest(path);
        const CliResult r = Run(args);
        EXPECT_EQ(r.Status, 1) << r.Err;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
        EXPECT_EQ(FileDigest(path), before);
      }
}

TEST_F(OutputGuardCliTest, AnExistingOutputIsReplacedOnlyWithForce) {
  for (const char* writer : kWriters) {
    SCOPED_TRACE(writer);
    // Sets the standard for the forced run below, which must end with the same status and the same
    // bytes.
    const CliResult fresh = Run(std::string(writer) + "fresh.mdf");
    const std::string written = FileDigest(Path("fresh.mdf"));
    { std::ofstream(Path("old.mdf")) << "kept"; }
    const std::string before = FileDigest(Path("old.mdf"));
    const CliResult refused = Run(std::string(writer) + "old.mdf");
    EXPECT_EQ(refused.Status, 1) << refused.Err;
    // The message gives the full path although the command was given a relative one.
    EXPECT_NE(refused.Err.find(std::string(msg::kOutputExists) + Path("old.mdf")), std::string::npos) << refused.Err;
    EXPECT_EQ(FileDigest(Path("old.mdf")), before);
    const CliResult forced = Run(std::string(writer) + "old.mdf --force");
    EXPECT_EQ(forced.Status, fresh.Status) << forced.Err;
    EXPECT_EQ(FileDigest(Path("old.mdf")), written);
    // The next writer runs without --force, so a leftover fresh.mdf would be refused as an
    // existing file.
    std::filesystem::remove(Path("fresh.mdf"));
  }
}

TEST_F(OutputGuardCliTest, AStoreWithoutASourceRecordStillWorks) {
  // Holds because this test never calls RecordSource.
  ASSERT_FALSE(FileExists(StoreFolder() + "source"));
  const CliResult r = Run(std::string(kWriters[2]) + "data.mdf");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(FileExists(Path("data.mdf")));
}

// A loop device over the image stands for a scanned drive.
TEST_F(OutputGuardCliTest, ALoopDeviceSourceIsRefused) {
  if (::geteuid() != 0 || !HaveTools({"losetup"})) GTEST_SKIP() << "needs root and losetup";
  // -f takes the first free loop device and --show prints its path; on failure nothing is printed
  // and the test is skipped.
  const std::string attach = "losetup -f --show " + ShellQuote(Path("disk.img")) + " 2>/dev/null";
  FILE* pipe = ::popen(attach.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  std::string loop = got ? std::string(line) : "";
  while (!loop.empty() && (loop.back() == '\n' || loop.back() == '\r')) loop.pop_back();
  if (loop.empty()) GTEST_SKIP() << "no loop device available";
  // Taken from the image, not the loop device, because a write through the device would land
  // there.
  const std::string before = FileDigest(Path("disk.img"));
  RecordSource(loop);
  const auto record = ReadSourceRecord(StoreFolder());
  ASSERT_TRUE(record);
  // A regular file has device number 0, so this shows that the record describes a device.
  EXPECT_NE(record->Rdev, 0u);
  for (const char* writer : kWriters) {
    // The path is both a device and the source; the message expected is the one about the source,
    // and --force does not lift it.
    const CliResult r = Run(std::string(writer) + loop + " --force");
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find(msg::kOutputIsSource), std::string::npos) << r.Err;
  }
  std::system(("losetup -d " + ShellQuote(loop)).c_str());
  EXPECT_EQ(FileDigest(Path("disk.img")), before);
}

}  // namespace
}  // namespace kestrav

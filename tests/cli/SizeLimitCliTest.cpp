// Sizes the writers refuse or keep small: a declared size the source
// cannot hold, fragments beyond the declared size, zero pages left as
// holes, and --manual next never past the declared size.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cli/CliRun.h"
#include "assemble/AssemblyFixture.h"
#include "platform/ByteReader.h"
#include "platform/Messages.h"
#include "scan/SourceRecord.h"

namespace kestrav {
namespace {

using namespace test;

Frag OwnRun(std::int32_t first, std::int32_t last, std::int32_t at) {
  return {PagesOf(OwnDatabase(), first, last), first, at, {}};
}

// Page 0 with its declared size changed to `pages`.
Page Declaring(Page page0, std::int32_t pages) {
  // Found in the page as read (its torn-page bits restored), changed in the
  // page as stored.
  Page fixed = page0;
  FixTornBits(fixed);
  const ByteReader r(fixed);
  const std::int32_t start = r.I16(kPageSize - 2);  // slot 0: the file header row
  for (std::int32_t i = start; i + 4 <= kPageSize; ++i)
    if (r.U32(i) == 0xFFFFFFFFu) {
      for (int b = 0; b < 4; ++b) page0[static_cast<std::size_t>(i - 4 + b)] = static_cast<std::uint8_t>(pages >> (8 * b));
      break;
    }
  std::int32_t read = 0;
  fixed = page0;
  FixTornBits(fixed);
  EXPECT_EQ(ReadFilePageCount(fixed, read), 0);
  EXPECT_EQ(read, pages);
  return page0;
}

// The first `count` bytes of a file.
std::vector<std::uint8_t> FirstBytes(const std::string& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(count);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

struct Footprint {
  std::int64_t Size = 0, Allocated = 0;
};
Footprint FootprintOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return {-1, -1};
  return {static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_blocks) * 512};
}

class SizeLimitCliTest : public AssemblyStoreTest {
 protected:
  CliResult Run(const std::string& args) { return Kestrav(dir_->Path(), args); }
  std::vector<Page> Head(std::int32_t declared) {
    std::vector<Page> head = PagesOf(OwnDatabase(), 0, 39);
    head[0] = Declaring(head[0], declared);
    return head;
  }
  void RecordImageSource(std::int64_t bytes) {
    ASSERT_TRUE(MakeSparseFile(Path("disk.img"), bytes));
    const auto record = DescribeSource(Path("disk.img"));
    ASSERT_TRUE(record);
    ASSERT_TRUE(WriteSourceRecord(StoreFolder(), *record));
  }
};

constexpr std::int64_t kFewMiB = 4 << 20;

TEST_F(SizeLimitCliTest, ADeclaredSizeTheSourceCannotHoldIsRefused) {
  for (const char* command : {"combine", "create-mdf"}) {
    SCOPED_TRACE(command);
    WriteStore(Head(INT32_MAX), {OwnRun(40, 59, 5000)});
    RecordImageSource(64 << 20);
    const CliResult r = Run(std::string(command) + " store/allmdf --head hmdf800 --out out.mdf");
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find(std::string(msg::kDeclaredSizeTooLarge) + std::to_string(INT32_MAX)), std::string::npos)
        << r.Err;
    EXPECT_FALSE(FileExists(Output()));
  }
}

TEST_F(SizeLimitCliTest, TheLargestDeclaredSizeCostsOnlyItsDataPages) {
  // A source whose record allows the size: written as a hole after the
  // pages found.
  WriteStore(Head(INT32_MAX), {OwnRun(40, 59, 5000)});
  RecordImageSource(std::int64_t{INT32_MAX} * kPageSize);
  const CliResult r = Run("combine store/allmdf --head hmdf800 --out out.mdf");
  // Written; the PFS pages after the pages found, up to the declared size,
  // are missing.
  ASSERT_EQ(r.Status, 5) << r.Err;
  const Footprint f = FootprintOf(Output());
  EXPECT_EQ(f.Size, std::int64_t{INT32_MAX} * kPageSize);
  EXPECT_LE(f.Allocated, kFewMiB);
  std::vector<Page> expected = Head(INT32_MAX);
  for (const Page& p : PagesOf(OwnDatabase(), 40, 59)) expected.push_back(p);
  expected.push_back(ZeroPage());
  EXPECT_TRUE(SamePages(SplitPages(FirstBytes(Output(), 61 * kPageSize)), expected));
  std::filesystem::remove(Output());
}

// Without a source record nothing bounds a declared size but the store:
// the writers stop at the highest page it holds, and say so.
TEST_F(SizeLimitCliTest, WithoutASourceRecordTheStoreBoundsTheDeclaredSize) {
  for (const char* command : {"combine", "create-mdf"}) {
    SCOPED_TRACE(command);
    WriteStore(Head(INT32_MAX), {OwnRun(40, 59, 5000)});
    const CliResult r = Run(std::string(command) + " store/allmdf --head hmdf800 --out out.mdf");
    EXPECT_NE(r.Err.find(msg::kSizeBoundedByStore), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(std::to_string(INT32_MAX) + " > 60"), std::string::npos) << r.Err;
    EXPECT_EQ(FootprintOf(Output()).Size, 60 * kPageSize);
    std::filesystem::remove(Output());
  }
}

TEST_F(SizeLimitCliTest, AFragmentAtTheLastPageIsNeverFollowed) {
  const std::int32_t declared = static_cast<std::int32_t>(OwnDatabase().Bytes.size() / kPageSize);
  Frag far = OwnRun(60, 60, 9000);
  far.pageId = INT32_MAX - 1;
  WriteStore(PagesOf(OwnDatabase(), 0, 39), {OwnRun(40, 59, 5000), far});
  // --manual next takes row 1 and stops: row 2 lies past the declared size.
  // The pages after it, up to the declared size, are missing.
  const CliResult next = Run("create-mdf store/allmdf --head hmdf800 --out out.mdf --manual next");
  EXPECT_EQ(next.Status, 5) << next.Err;
  const Footprint f = FootprintOf(Output());
  EXPECT_EQ(f.Size, 60 * kPageSize);
  EXPECT_LE(f.Size, std::int64_t{declared} * kPageSize);
  // Naming it is refused with a message.
  const CliResult named = Run("create-mdf store/allmdf --head hmdf800 --out named.mdf --manual 2");
  EXPECT_EQ(named.Status, 1) << named.Err;
  EXPECT_NE(named.Err.find(std::string(msg::kRowBeyondDeclaredSize) + "2"), std::string::npos) << named.Err;
  // Row 1, then the refusal: kept under the temporary name, never as named.mdf.
  EXPECT_EQ(FootprintOf(Path("named.mdf.partial")).Size, 60 * kPageSize);
  EXPECT_FALSE(FileExists(Path("named.mdf")));
  EXPECT_NE(named.Err.find(std::string(msg::kPartialOutputKept) + Path("named.mdf.partial")), std::string::npos);
  // Combine never takes it into its list, and writes the rest as a hole.
  WriteStore(Head(INT32_MAX - 1), {OwnRun(40, 59, 5000), far});
  const CliResult combined = Run("combine store/allmdf --head hmdf800 --out combined.mdf");
  EXPECT_EQ(combined.Status, 5) << combined.Err;  // written, the pages after row 1 missing
  EXPECT_LE(FootprintOf(Path("combined.mdf")).Allocated, kFewMiB);
  std::filesystem::remove(Path("combined.mdf"));
}

TEST_F(SizeLimitCliTest, GapsAreHolesAndReadAsZeros) {
  const std::int32_t declared = static_cast<std::int32_t>(OwnDatabase().Bytes.size() / kPageSize);
  WriteStore(PagesOf(OwnDatabase(), 0, 39), {OwnRun(70, 79, 5000)});
  RecordImageSource(64 << 20);  // a source that can hold the declared size
  const CliResult r = Run("create-mdf store/allmdf --head hmdf800 --out out.mdf --manual next");
  EXPECT_EQ(r.Status, 5) << r.Err;  // written, the pages of the gap missing
  std::vector<Page> expected = PagesOf(OwnDatabase(), 0, 39);
  for (int p = 40; p < 70; ++p) expected.push_back(ZeroPage());
  for (const Page& p : PagesOf(OwnDatabase(), 70, 79)) expected.push_back(p);
  EXPECT_TRUE(SamePages(SplitPages(ReadBytes(Output())), expected));
  EXPECT_LT(FootprintOf(Output()).Allocated, FootprintOf(Output()).Size);
  // Combine fills the rest up to the declared size with a trailing hole.
  const CliResult c = Run("combine store/allmdf --head hmdf800 --out combined.mdf");
  EXPECT_EQ(c.Status, 5) << c.Err;  // written, the pages of the gap missing
  EXPECT_EQ(FootprintOf(Path("combined.mdf")).Size, std::int64_t{declared} * kPageSize);
}

// A file system too small for the pages found: refused before a byte is
// written (a tmpfs of 256 KiB; needs root).
TEST_F(SizeLimitCliTest, PagesThatDoNotFitTheFreeSpaceAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  const std::string small = Path("small");
  std::filesystem::create_directories(small);
  if (std::system(("mount -t tmpfs -o size=256k tmpfs " + ShellQuote(small) + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs";
  WriteStore(PagesOf(OwnDatabase(), 0, 39), {OwnRun(40, 99, 5000)});
  for (const char* command : {"create-mdf", "combine", "create-data-file"}) {
    SCOPED_TRACE(command);
    const CliResult r = Run(std::string(command) + " store/allmdf --head hmdf800 --out small/out.mdf");
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find(msg::kNotEnoughSpace), std::string::npos) << r.Err;
    EXPECT_FALSE(FileExists(small + "/out.mdf"));
  }
  std::system(("umount " + ShellQuote(small)).c_str());
}

}  // namespace
}  // namespace kestrav

// Creating outputs (new, replacing, never through a link or onto a device),
// writing pieces in one call, and a file view only the kernel reads: a file
// cut short while it is mapped makes the write fail with EFAULT instead of
// ending the process.
#include "platform/FileStream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/TestPaths.h"

namespace kestrav {
namespace {

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every output is created by CreateOutputFile: exclusively or replacing,
// and only as a regular file of its own name.
TEST(FileStreamTest, OutputsAreNewOrReplacedRegularFilesNeverLinksOrDevices) {
  const std::string dir = test::TempDir("CreateOutputFile");
  const std::string out = dir + "/out.mdf";
  int fd = CreateOutputFile(out, TCreateMode::Exclusive);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  ::close(fd);
  // Exclusive never opens what exists; Replace empties it.
  EXPECT_EQ(CreateOutputFile(out, TCreateMode::Exclusive), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(FileBytes(out), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  fd = CreateOutputFile(out, TCreateMode::Replace);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(FileBytes(out).empty());

  // A link at the output's name is not followed, whatever it points at.
  WriteFile(dir + "/target", {1, 2, 3});
  std::filesystem::create_symlink(dir + "/target", dir + "/link");
  for (const TCreateMode mode : {TCreateMode::Exclusive, TCreateMode::Replace})
    EXPECT_EQ(CreateOutputFile(dir + "/link", mode), -1);
  EXPECT_EQ(FileBytes(dir + "/target"), (std::vector<std::uint8_t>{1, 2, 3}));

  // Only regular files: a FIFO, a device or a folder is refused.
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  EXPECT_EQ(CreateOutputFile(dir + "/fifo", TCreateMode::Replace), -1);
  EXPECT_EQ(errno, EINVAL);
  if (std::filesystem::exists("/dev/null")) {
    EXPECT_EQ(CreateOutputFile("/dev/null", TCreateMode::Replace), -1);
  }
  EXPECT_EQ(CreateOutputFile(dir, TCreateMode::Replace), -1);

  // A name relative to an open folder.
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  fd = CreateOutputFile("inside.csv", TCreateMode::Exclusive, folder);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
  ::close(folder);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/inside.csv"));
}

TEST(FileStreamTest, PiecesAreWrittenInOrderAtTheOffset) {
  const std::string dir = test::TempDir("FileStreamPieces");
  std::vector<std::vector<std::uint8_t>> pieces;
  std::vector<std::uint8_t> expected(100, 0);
  for (int i = 0; i < 150; ++i) {  // more pieces than one call takes
    pieces.emplace_back(static_cast<std::size_t>(i % 7 == 0 ? 0 : i % 13 + 1), static_cast<std::uint8_t>(i));
    expected.insert(expected.end(), pieces.back().begin(), pieces.back().end());
  }
  std::vector<std::span<const std::uint8_t>> spans(pieces.begin(), pieces.end());
  TFileStream out;
  ASSERT_TRUE(out.Create(dir + "/out"));
  EXPECT_EQ(out.WritePiecesAt(100, spans), static_cast<std::int64_t>(expected.size()) - 100);
  EXPECT_EQ(out.Position(), 0);
  out.Close();
  EXPECT_EQ(FileBytes(dir + "/out"), expected);
}

TEST(FileStreamTest, AViewOfAFileCutShortFailsTheWriteWithoutEndingTheProcess) {
  const std::string dir = test::TempDir("FileStreamView");
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<std::uint8_t> bytes(8 * page);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  WriteFile(dir + "/source", bytes);
  TFileStream source, out;
  ASSERT_TRUE(source.OpenRead(dir + "/source"));
  ASSERT_TRUE(out.Create(dir + "/out"));
  TKernelView view;
  ASSERT_TRUE(view.Map(source, 100, static_cast<std::int64_t>(bytes.size()) - 100));  // not page-aligned
  const std::vector<std::span<const std::uint8_t>> whole = {{view.At(100), 5 * page}, {view.At(7 * page), 50}};
  ASSERT_EQ(out.WritePiecesAt(0, whole), static_cast<std::int64_t>(5 * page + 50));
  std::vector<std::uint8_t> expected(bytes.begin() + 100, bytes.begin() + 100 + static_cast<std::ptrdiff_t>(5 * page));
  expected.insert(expected.end(), bytes.begin() + static_cast<std::ptrdiff_t>(7 * page),
                  bytes.begin() + static_cast<std::ptrdiff_t>(7 * page + 50));
  EXPECT_EQ(FileBytes(dir + "/out"), expected);

  std::filesystem::resize_file(dir + "/source", page);  // the mapped pages past it are gone
  errno = 0;
  const std::vector<std::span<const std::uint8_t>> cut = {{view.At(4 * page), page}};
  EXPECT_EQ(out.WritePiecesAt(0, cut), -1);
  EXPECT_EQ(errno, EFAULT);
}

}  // namespace
}  // namespace kestrav

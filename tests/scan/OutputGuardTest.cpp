// The guard every writing command consults.
#include "scan/OutputGuard.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Messages.h"
#include "support/DiskImages.h"

namespace kestrav {
namespace {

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

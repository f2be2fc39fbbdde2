// The assembly tools' output file: pages gathered and written in batches
// must give the file a page-by-page writer would give.
#include "assemble/PageOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/TestPaths.h"

namespace kestrav {
namespace {

std::vector<std::uint8_t> Page(int n) {
  std::vector<std::uint8_t> page(kPageSize);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(n * 31 + i * 7 + 1);
  return page;
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Steps: a page appended, zero pages appended, the last page rewritten.
struct TStep {
  enum { Page, Zeros, Rewrite } Kind;
  int Value;  // the page's seed, or the zero-page count
};

TEST(PageOutputTest, BatchedPagesGiveTheFileOfAPageByPageWriter) {
  const std::string dir = test::TempDir("PageOutput");
  const struct {
    const char* Name;
    std::vector<TStep> Steps;
  } cases[] = {
      {"a few pages", {{TStep::Page, 1}, {TStep::Page, 2}, {TStep::Page, 3}}},
      {"gaps inside a batch", {{TStep::Page, 1}, {TStep::Zeros, 5}, {TStep::Page, 2}, {TStep::Zeros, 1}, {TStep::Page, 3}}},
      {"trailing zero pages", {{TStep::Page, 1}, {TStep::Zeros, 300}}},
      {"leading zero pages", {{TStep::Zeros, 130}, {TStep::Page, 4}}},
      {"rewrite of a gathered page", {{TStep::Page, 1}, {TStep::Page, 2}, {TStep::Rewrite, 9}}},
      {"rewrite right after a batch was written",
       [] {
         std::vector<TStep> s;
         for (int i = 0; i < kOutputBatchPages; ++i) s.push_back({TStep::Page, i});
         s.push_back({TStep::Rewrite, 77});
         s.push_back({TStep::Page, 5});
         return s;
       }()},
      {"many batches with gaps",
       [] {
         std::vector<TStep> s;
         for (int i = 0; i < 700; ++i) {
           s.push_back({TStep::Page, i});
           if (i % 97 == 0) s.push_back({TStep::Zeros, i % 5 + 1});
           if (i % 113 == 0) s.push_back({TStep::Rewrite, i + 1000});
         }
         return s;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir + "/out.mdf";
    std::vector<std::uint8_t> expected;
    TPageOutput out;
    ASSERT_TRUE(out.Create(path));
    for (const TStep& step : c.Steps) {
      if (step.Kind == TStep::Page) {
        const auto page = Page(step.Value);
        ASSERT_TRUE(out.Append(page));
        expected.insert(expected.end(), page.begin(), page.end());
      } else if (step.Kind == TStep::Zeros) {
        ASSERT_TRUE(out.AppendZeroPages(step.Value));
        expected.resize(expected.size() + static_cast<std::size_t>(step.Value) * kPageSize, 0);
      } else {
        const auto page = Page(step.Value);
        ASSERT_TRUE(out.RewriteLast(page));
        std::copy(page.begin(), page.end(), expected.end() - kPageSize);
      }
      ASSERT_EQ(out.Pages() * kPageSize, static_cast<std::int64_t>(expected.size()));
      // The last page reads back, gathered or written.
      std::vector<std::uint8_t> back(kPageSize);
      if (step.Kind != TStep::Zeros) {
        ASSERT_TRUE(out.ReadPage(out.Pages() - 1, back));
        EXPECT_TRUE(std::equal(back.begin(), back.end(), expected.end() - kPageSize));
      }
    }
    ASSERT_TRUE(out.Finish());
    // Every page reads back after Finish.
    std::vector<std::uint8_t> back(kPageSize);
    for (std::int64_t n = 0; n < out.Pages(); ++n) {
      ASSERT_TRUE(out.ReadPage(n, back)) << n;
      ASSERT_TRUE(std::equal(back.begin(), back.end(), expected.begin() + n * kPageSize)) << n;
    }
    out.Close();
    EXPECT_EQ(FileBytes(path), expected);
  }
}

TEST(PageOutputTest, AFailedBatchWriteIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TPageOutput out;
  ASSERT_TRUE(out.Create("/dev/full"));
  bool ok = true;
  for (int i = 0; i < 2 * kOutputBatchPages && ok; ++i) ok = out.Append(Page(i));
  if (ok) ok = out.Finish();
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace kestrav

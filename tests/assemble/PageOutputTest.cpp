// The assembly tools' output file: pages gathered and written in batches
// must give the file a page-by-page writer would give.
#include "assemble/PageOutput.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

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

// Steps: a page appended, zero pages appended, the last page rewritten, a
// run of pages appended at once (seeds Value .. Value + 39, or fewer than a
// batch for a Value below 0: seeds 0 .. 4).
struct TStep {
  enum { Page, Zeros, Rewrite, Run } Kind;
  int Value;  // the page's seed, or the zero-page count
};

std::vector<int> RunSeeds(int value) {
  std::vector<int> seeds;
  const int n = value < 0 ? 5 : 40;
  for (int i = 0; i < n; ++i) seeds.push_back((value < 0 ? 0 : value) + i);
  return seeds;
}

// While it lives, no file of the process may grow past `bytes`: a write
// past the limit fails (EFBIG) as a write to a full disk does. Outputs are
// regular files only, so a full device cannot stand in.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousSignal_);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousSignal_)(int) = nullptr;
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
      {"runs among single pages and gaps",
       {{TStep::Page, 1}, {TStep::Run, 100}, {TStep::Rewrite, 7}, {TStep::Zeros, 3}, {TStep::Run, -1},
        {TStep::Run, 200}, {TStep::Page, 2}, {TStep::Zeros, 20}}},
      {"a run first, then a rewrite of its last page", {{TStep::Run, 300}, {TStep::Rewrite, 8}, {TStep::Page, 9}}},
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
      } else if (step.Kind == TStep::Run) {
        std::vector<std::vector<std::uint8_t>> pages;
        std::vector<const std::uint8_t*> pointers;
        for (int seed : RunSeeds(step.Value)) pages.push_back(Page(seed));
        for (const auto& page : pages) {
          pointers.push_back(page.data());
          expected.insert(expected.end(), page.begin(), page.end());
        }
        ASSERT_TRUE(out.AppendPages(pointers));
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
    ASSERT_TRUE(out.Commit());  // the pages take the output's name
    EXPECT_EQ(FileBytes(path), expected);
  }
}

TEST(PageOutputTest, AFailedBatchWriteIsReported) {
  const std::string dir = test::TempDir("FailedBatch");
  const TFileSizeLimit limit(kPageSize);
  TPageOutput out;
  ASSERT_TRUE(out.Create(dir + "/out"));
  bool ok = true;
  for (int i = 0; i < 2 * kOutputBatchPages && ok; ++i) ok = out.Append(Page(i));
  if (ok) ok = out.Finish();
  EXPECT_FALSE(ok);

  TPageOutput run;
  ASSERT_TRUE(run.Create(dir + "/run"));
  const auto page = Page(1);
  const std::vector<const std::uint8_t*> pages(2 * kOutputBatchPages, page.data());
  EXPECT_FALSE(run.AppendPages(pages));
}

// Records of a store's page file (a page and a 4-byte sector number each),
// copied by the kernel (long runs) or from the reader's memory: the pages
// of the records asked for, those the filter keeps, the last record read;
// a record cut short stops the copy at its number.
TEST(PageOutputTest, CopyRecordsWritesThePagesOfTheRecords) {
  const std::string dir = test::TempDir("CopyRecords");
  const int kRecords = 300;
  std::vector<std::uint8_t> file;
  for (int r = 0; r < kRecords; ++r) {
    auto page = Page(r);
    page[1] = static_cast<std::uint8_t>(r % 3 == 0 ? 2 : 1);  // every third page an index page
    file.insert(file.end(), page.begin(), page.end());
    for (int b = 0; b < 4; ++b) file.push_back(static_cast<std::uint8_t>(0xF0 + b));
  }
  file.resize(file.size() - 4 - 100);  // the last record cut inside its page
  {
    std::ofstream(dir + "/records", std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                            static_cast<std::streamsize>(file.size()));
  }
  TFileStream records;
  ASSERT_TRUE(records.OpenRead(dir + "/records"));
  const auto recordPage = [&](int r) {
    return std::vector<std::uint8_t>(file.begin() + r * kPageRecordSize, file.begin() + r * kPageRecordSize + kPageSize);
  };
  const struct {
    const char* Name;
    std::int64_t From, To;
    bool DataOnly;
    std::optional<std::int64_t> Unread;
  } cases[] = {
      {"all whole records, by the kernel", 0, kRecords - 1, false, std::nullopt},
      {"from the middle, past a reader's batch", 5, 50, false, std::nullopt},
      {"data pages only, from the reader", 3, 60, true, std::nullopt},
      {"data pages only, a long run", 7, 250, true, std::nullopt},
      {"up to the record cut short", 10, kRecords, false, kRecords - 1},
      {"a short run up to the record cut short", kRecords - 5, kRecords, true, kRecords - 1},
      {"a record before the file", -1, 100, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordReader reader(records, kPageRecordSize);
    TPageOutput out;
    ASSERT_TRUE(out.Create(dir + "/out"));
    const auto dataOnly = [](const std::uint8_t* page) { return page[1] == 1; };
    const TCopiedRecords copied =
        CopyRecords(reader, c.From, c.To, kPageRecordSize, out, c.DataOnly ? +dataOnly : nullptr);
    EXPECT_FALSE(copied.WriteFailed);
    EXPECT_EQ(copied.ReadFailed, c.Unread.has_value());
    if (c.Unread) {
      EXPECT_EQ(copied.Unread, *c.Unread);
    }
    if (c.From < 0) {
      EXPECT_EQ(out.Pages(), 0);
      continue;
    }
    std::vector<std::uint8_t> expected;
    const std::int64_t end = c.Unread ? *c.Unread : c.To;
    for (std::int64_t r = c.From; r < end; ++r) {
      if (c.DataOnly && r % 3 == 0) continue;
      const auto page = recordPage(static_cast<int>(r));
      expected.insert(expected.end(), page.begin(), page.end());
    }
    if (!c.Unread) {
      ASSERT_NE(copied.Last, nullptr);
      EXPECT_TRUE(std::equal(copied.Last, copied.Last + kPageSize, recordPage(static_cast<int>(end - 1)).begin()));
    }
    ASSERT_TRUE(out.Finish());
    ASSERT_TRUE(out.Commit());  // the pages take the output's name
    EXPECT_EQ(FileBytes(dir + "/out"), expected);
  }
  {
    const TFileSizeLimit limit(kPageSize);
    for (const bool keep : {false, true}) {  // by the kernel, from the reader
      TRecordReader reader(records, kPageRecordSize);
      TPageOutput full;
      ASSERT_TRUE(full.Create(dir + (keep ? "/full-kept" : "/full")));
      const TCopiedRecords copied =
          CopyRecords(reader, 0, 200, kPageRecordSize, full, keep ? +[](const std::uint8_t*) { return true; } : nullptr);
      EXPECT_TRUE(copied.WriteFailed) << keep;
      EXPECT_FALSE(copied.ReadFailed) << keep;
    }
  }
}

}  // namespace
}  // namespace kestrav

// The page check: the PFS pages a file of a given size has, the lines for
// the PFS pages and allocated pages missing from the gaps of a list, and
// the lists it does not check.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assemble/AssemblyFixture.h"

namespace kestrav {
namespace {

using namespace test;

TEST(PfsPagesToCheck, PageOneAndKMinusOneMultiplesOf8088) {
  const std::pair<std::int32_t, std::vector<std::int32_t>> rows[] = {
      {20000, {1, 8088, 16176}},          // 2.47 rounds to 2, plus 1: K = 3
      {8088, {1}},                         // exactly one interval: K = 1
      {8089, {1, 8088}},                   // K = 2
      {4044, {1}},                         // 0.5 rounds to even 0, plus 1
      {12132, {1, 8088, 16176}},           // 1.5 rounds to even 2, plus 1
      {28308, {1, 8088, 16176, 24264, 32352}},  // 3.5 rounds to even 4, plus 1
      {16176, {1, 8088}},                  // exactly two intervals
      {200, {1}},
      {0, {1}},
  };
  for (const auto& [size, pages] : rows) EXPECT_EQ(PfsPagesToCheck(size), pages) << size;
  // The largest size: K = 265515 (265514.79 rounded) plus 1, but 265515 *
  // 8088 is past the largest page number; the last is 265514 * 8088.
  const std::vector<std::int32_t> largest = PfsPagesToCheck(INT32_MAX);
  EXPECT_EQ(largest.size(), 265515u);
  EXPECT_EQ(largest.back(), 2147477232);
}

struct CheckRow {
  std::string name;
  std::int32_t declared;
  std::vector<std::pair<std::int64_t, std::int64_t>> items;  // first page, pages
  std::vector<std::int32_t> allocated;                        // pages PageMap knows as allocated
  std::vector<std::string> lines;
  std::vector<std::string> messages;
  TPageCheckStatus status;
};

class PageCheckTest : public AssemblyTest {};

TEST_F(PageCheckTest, EdgeCases) {
  const std::vector<CheckRow> rows = {
      {"one item: the pages after it up to the declared size", 20000, {{0, 100}}, {50, 150},
       {"缺少重要的PFS页面8088", "缺少重要的PFS页面16176", "缺少页面150", "检测完毕"}, {}, TPageCheckStatus::Done},
      {"pages 0-99 and an item from 9000 in 20000 pages: PFS page 8088 is missing", 20000,
       {{0, 100}, {9000, 500}}, {}, {"缺少重要的PFS页面8088", "缺少重要的PFS页面16176", "检测完毕"}, {},
       TPageCheckStatus::Done},
      {"8088 pages: only page 1 is checked", 8088, {{0, 1}, {10, 8000}, {8080, 8}}, {},
       {"缺少重要的PFS页面1", "检测完毕"}, {}, TPageCheckStatus::Done},
      {"8089 pages: pages 1 and 8088", 8089, {{0, 1}, {10, 8000}, {8080, 8}, {8089, 0}}, {},
       {"缺少重要的PFS页面1", "缺少重要的PFS页面8088", "检测完毕"}, {}, TPageCheckStatus::Done},
      {"allocated pages in the gaps, after the PFS lines of their gap; after the last item too", 20000,
       {{0, 100}, {120, 30}, {9000, 100}}, {99, 100, 119, 120, 155, 8088, 8500, 9100, 9200},
       {"缺少页面100", "缺少页面119", "缺少重要的PFS页面8088", "缺少页面155", "缺少页面8088", "缺少页面8500",
        "缺少重要的PFS页面16176", "缺少页面9100", "缺少页面9200", "检测完毕"},
       {}, TPageCheckStatus::Done},
      {"items that touch leave no gap", 200, {{0, 100}, {100, 100}}, {150}, {"检测完毕"}, {}, TPageCheckStatus::Done},
      {"an item that starts before the previous one ends", 200, {{0, 100}, {110, 20}, {120, 10}}, {105},
       {"缺少页面105"}, {"error"}, TPageCheckStatus::ListError},
      {"the first item does not start at page 0", 200, {{5, 100}}, {}, {}, {}, TPageCheckStatus::NotStarted},
  };
  for (const CheckRow& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    DataFile->DeclaredFilePages = row.declared;
    for (std::size_t i = 0; i < row.items.size(); ++i) AddItem(static_cast<std::int64_t>(i), row.items[i].first, row.items[i].second);
    for (std::int32_t page : row.allocated) Assembly->PageMap.At(page)->Allocated = 1;
    const TPageCheckResult result = CheckPages();
    EXPECT_EQ(result.Status, row.status);
    EXPECT_EQ(Lines(), row.lines) << Describe();
    EXPECT_EQ(Messages(), row.messages);
    // Every line but the closing one names a missing page.
    const auto missing = static_cast<std::int64_t>(row.lines.size()) - (result.Status == TPageCheckStatus::Done ? 1 : 0);
    EXPECT_EQ(result.Missing, missing);
  }
}

TEST_F(PageCheckTest, PagesNotAllocatedOrStillToBeReadAreNotReported) {
  DataFile->DeclaredFilePages = 200;
  AddItem(0, 0, 40);
  AddItem(1, 100, 10);
  TPageMap& map = Assembly->PageMap;
  map.At(50)->Allocated = kPfsPending;
  map.At(51)->OwnerId = 7;  // owner known, not allocated
  map.At(52)->Allocated = 1;
  CheckPages();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"缺少页面52", "检测完毕"}));
}

TEST_F(PageCheckTest, AfterTheHeadChoiceAndASearchOfAStore) {
  // The own file of 200 pages: head run 0-39, Numbers' pages 40-59 found,
  // 60-81 and Letters' 88-99 not.
  WriteStore(PagesOf(OwnDatabase(), 0, 39), {{PagesOf(OwnDatabase(), 40, 59), 40, 5000, {}}});
  OpenStore();
  EXPECT_EQ(SearchUntilNothingFound(), 1);
  CheckPages();
  std::vector<std::string> expected;
  for (int p = 60; p < 100; ++p)
    if (p < 82 || p >= 88) expected.push_back("缺少页面" + std::to_string(p));
  expected.push_back("检测完毕");
  // The pages after the last item count up to the declared size.
  EXPECT_EQ(Lines(), expected) << Describe();
  // A list with the own file's later pages as an item checks the gap.
  AddItem(9, 100, 100);
  CheckPages();
  EXPECT_EQ(Lines(), expected) << Describe();
}

}  // namespace
}  // namespace kestrav

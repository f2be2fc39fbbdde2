// The second search and its fragment list: the page judgement and the
// record checks as pure functions, the search over stores written record
// by record from synthetic databases (an own file and a foreign one whose
// objects sit at the same page numbers under other ids), and the whole
// road on a FAT32 image of two deleted real databases.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assemble/AssemblyFixture.h"
#include "assemble/CreateMdf.h"
#include "scan/Scan.h"
#include "volume/Volume.h"
#include "platform/ByteReader.h"
#include "platform/Text.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

using namespace test;

constexpr char kNothingFound[] = "本次找到碎片数量0。二次查找完毕";
std::string FoundCount(int n) { return "本次找到碎片数量" + std::to_string(n) + "。二次查找完毕"; }

// ---- Pure parts ----

struct JudgeRow {
  const char* name;
  TPageMapEntry entry;
  std::uint8_t headerVersion, type;
  std::int32_t objId;
  TPageVerdict verdict;
};

TEST(JudgePage, Table) {
  using V = TPageVerdict;
  const JudgeRow rows[] = {
      {"a PFS page (owner 99) is passed over", {99, 0, 1, 0}, 1, 11, 99, V::Pass},
      {"a place not known as allocated", {5, 0, 0, 0}, 1, 1, 5, V::Pass},
      {"another header version", {5, 0, 1, 0}, 2, 1, 5, V::Pass},
      {"the owner learned from an IAM page", {5, 0, 1, 0}, 1, 1, 5, V::Fits},
      {"the owner learned from a link", {5, 0, 1, 1}, 1, 1, 5, V::Fits},
      {"an IAM place holding another type of the same owner", {5, 10, 1, 0}, 1, 1, 5, V::Conflict},
      {"an IAM place holding the owner's IAM page", {5, 10, 1, 0}, 1, 10, 5, V::Fits},
      {"another owner learned from an IAM page", {5, 0, 1, 0}, 1, 1, 6, V::Conflict},
      {"another owner learned from a link", {5, 0, 1, 1}, 1, 1, 6, V::Pass},
      {"another owner of a PFS page still to be read", {5, 0, kPfsPending, 0}, 1, 1, 6, V::Pass},
      {"an IAM place without owner and an IAM page", {0, 10, 1, 0}, 1, 10, 6, V::Fits},
      {"an IAM place without owner and a data page", {0, 10, 1, 0}, 1, 1, 6, V::Conflict},
      {"an allocated place without owner", {0, 0, 1, 0}, 1, 1, 6, V::Pass},
      {"a negative owner counts as none", {-4, 0, 1, 0}, 1, 1, -4, V::Pass},
  };
  for (const JudgeRow& row : rows)
    EXPECT_EQ(JudgePage(row.entry, row.headerVersion, row.type, row.objId), row.verdict) << row.name;
}

// A page with one or two records placed at the given offsets, their
// length fields as given.
Page PageWithRecords(std::uint16_t offset0, std::uint16_t length0, std::uint16_t offset1 = 0,
                     std::uint16_t length1 = 0) {
  Page p(kPageSize, 0);
  p[0] = 1;
  PutU16(p, 8190, offset0);
  if (offset0 + 4 <= 8190) PutU16(p, offset0 + 2, length0);
  if (offset1 != 0) {
    PutU16(p, 8188, offset1);
    if (offset1 + 4 <= 8188) PutU16(p, offset1 + 2, length1);
  }
  return p;
}

TEST(PfsBytes, TheRecordMustLieInsideThePage) {
  const std::pair<const char*, std::pair<std::uint16_t, std::uint16_t>> rows[] = {
      {"a real PFS record", {96, 8092}},        {"ends at slot 0's entry", {98, 8092}},
      {"reaches into slot 0's entry", {99, 8092}}, {"starts in the page header", {95, 20}},
      {"starts past the slot array", {8190, 4}}, {"a length that reaches far beyond", {4000, 60000}},
      {"only its header", {96, 4}},               {"shorter than its header", {96, 2}},
  };
  const std::size_t expected[] = {8088, 8088, 0, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& [name, record] = rows[i];
    EXPECT_EQ(PfsBytes(PageWithRecords(record.first, record.second)).size(), expected[i]) << name;
  }
  EXPECT_TRUE(PfsBytes(Page(100, 0)).empty());
  Page p = PageWithRecords(96, 8);
  p[100] = 0x44;
  p[103] = 0x70;
  const auto bytes = PfsBytes(p);
  ASSERT_EQ(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 0x44);
  EXPECT_EQ(bytes[3], 0x70);
}

struct IamRow {
  const char* name;
  std::uint16_t header, headerLength, bitmap, bitmapLength;
  bool hasHeader;
  std::size_t bitmapBytes;
};

TEST(ReadIamPage, RecordsMustLieInsideThePage) {
  const IamRow rows[] = {
      {"a real IAM page", 96, 94, 190, 7992, true, 7988},
      {"header before byte 96", 95, 94, 190, 7992, false, 0},
      {"header at 8096", 8096, 94, 190, 7992, false, 0},
      {"header at 8095 is read", 8095, 93, 190, 7992, true, 7988},
      {"header whose length reaches slot 0's entry", 8000, 200, 190, 7992, false, 0},
      {"bitmap reaching slot 1's entry", 96, 94, 190, 7999, true, 0},
      {"bitmap ending at slot 1's entry", 96, 94, 190, 7998, true, 7994},
      {"bitmap in the page header", 96, 94, 60, 100, true, 0},
      {"bitmap at 8096", 96, 94, 8096, 10, true, 0},
  };
  for (const IamRow& row : rows) {
    SCOPED_TRACE(row.name);
    Page p = PageWithRecords(row.header, row.headerLength, row.bitmap, row.bitmapLength);
    if (row.hasHeader) {
      PutI32(p, row.header + 40, 64);
      for (int m = 0; m < 8; ++m) PutI32(p, row.header + 46 + 6 * m, 100 + m);
    }
    const TIamPage iam = ReadIamPage(p);
    EXPECT_EQ(iam.HasHeader, row.hasHeader);
    EXPECT_EQ(iam.ExtentBits.size(), row.bitmapBytes);
    if (row.hasHeader) {
      EXPECT_EQ(iam.StartPage, 64);
      EXPECT_EQ(iam.SinglePages[7], 107);
    }
  }
}

TEST(PageMap, GrowsAsWrittenAndRefusesPagesBeyondItsLast) {
  TPageMap map;
  EXPECT_EQ(map.Size(), 0);
  EXPECT_EQ(map.Get(123).Allocated, 0);
  ASSERT_NE(map.At(40), nullptr);
  EXPECT_EQ(map.Size(), 41);
  map.At(40)->OwnerId = 7;
  EXPECT_EQ(map.Get(40).OwnerId, 7);
  EXPECT_EQ(map.Get(41).OwnerId, 0);
  EXPECT_EQ(map.At(-1), nullptr);
  EXPECT_EQ(map.At(TPageMap::kLastMappedPage + 1), nullptr);
  EXPECT_EQ(map.Size(), 41);
  EXPECT_EQ(map.Get(-1).OwnerId, 0);
  EXPECT_EQ(map.Get(std::int64_t{1} << 40).OwnerId, 0);

  TFragmentChosen chosen;
  EXPECT_FALSE(chosen.IsChosen(0));
  EXPECT_TRUE(chosen.Choose(TFragmentChosen::kLastFragmentNo));
  EXPECT_TRUE(chosen.IsChosen(TFragmentChosen::kLastFragmentNo));
  EXPECT_FALSE(chosen.IsChosen(5));
  EXPECT_FALSE(chosen.Choose(TFragmentChosen::kLastFragmentNo + 1));
  EXPECT_FALSE(chosen.Choose(-1));
  EXPECT_FALSE(chosen.IsChosen(TFragmentChosen::kLastFragmentNo + 1));
}

TEST(PfsPagesBelow, PageOneAndMultiplesOf8088BelowTheSize) {
  const std::pair<std::int32_t, std::vector<std::int32_t>> rows[] = {
      {0, {}}, {1, {}}, {2, {1}}, {8088, {1}}, {8089, {1, 8088}}, {20000, {1, 8088, 16176}}, {-5, {}},
  };
  for (const auto& [size, pages] : rows) EXPECT_EQ(PfsPagesBelow(size), pages) << size;
  // The largest size: page 1 and 265514 multiples of 8088.
  const std::vector<std::int32_t> largest = PfsPagesBelow(INT32_MAX);
  EXPECT_EQ(largest.size(), 265515u);
  EXPECT_EQ(largest.back(), 2147477232);
}

// ---- Stores written record by record ----

class SecondSearchTest : public AssemblyTest {
 protected:
  // A fragment of IAM, data and PFS pages mapped: the owners and the lines.
  void MapsOwnersAndLogs();
  static const SynthDatabase& Own() { return OwnDatabase(); }
  static const SynthDatabase& Foreign() { return ForeignDatabase(); }
  static Page P(const SynthDatabase& db, std::int32_t n) { return PageOf(db, n); }
  static std::vector<Page> Pages(const SynthDatabase& db, std::int32_t first, std::int32_t last) {
    return PagesOf(db, first, last);
  }
  static Frag Own(std::int32_t first, std::int32_t last, std::int32_t at) {
    return {Pages(Own(), first, last), first, at, {}};
  }
  static Frag Foreign(std::int32_t first, std::int32_t last, std::int32_t at) {
    return {Pages(Foreign(), first, last), first, at, {}};
  }
  static std::int32_t OwnerOf(const SynthDatabase& db, const std::string& table) {
    return db.Find(table)->PageObjId;
  }
  static std::vector<Page> Head() { return Pages(Own(), 0, 39); }

  std::int32_t RateFragment(std::int32_t position) {
    return kestrav::RateFragment(*Store, *DataFile, *Assembly, position, *Reporter);
  }
  // With MapThroughCheck, a check of the row's pages runs first and the
  // map takes the headers it kept, as the second search's run does.
  bool MapThroughCheck = false;
  std::int32_t MapFragmentPages(std::int32_t row, std::int32_t first) {
    if (!MapThroughCheck || row == 0)
      return kestrav::MapFragmentPages(*Store, *DataFile, *Assembly, row, first, *Reporter);
    TCheckedHeaders checked;
    TRecorder quiet;
    const TFragmentRow& fragment = Store->Row(row);
    kestrav::CheckFragmentPages(*Store, *Assembly, row, fragment.Length, first, quiet, &checked);
    EXPECT_EQ(checked.ByRow.count(row), 1u) << "the check read every page";
    return kestrav::MapFragmentPages(*Store, *DataFile, *Assembly, row, first, *Reporter, &checked);
  }
  void FindGapFragments(std::int32_t a, std::int32_t b, std::vector<std::int32_t>& list) {
    kestrav::FindGapFragments(*Store, a, b, list);
  }
};

TEST_F(SecondSearchTest, TheTwoFilesDifferOnlyInTheirObjectIds) {
  ASSERT_EQ(Own().PageCount, 200);
  ASSERT_EQ(Foreign().PageCount, 200);
  EXPECT_EQ(Own().Find("Numbers")->DataPages, Foreign().Find("Numbers")->DataPages);
  EXPECT_NE(OwnerOf(Own(), "Numbers"), OwnerOf(Foreign(), "Numbers"));
  EXPECT_NE(OwnerOf(Own(), "Letters"), OwnerOf(Foreign(), "Letters"));
  for (const char* table : {"Numbers", "Letters"}) EXPECT_LT(Own().Find(table)->IamPage, 40) << table;
}

TEST_F(SecondSearchTest, ChoosingTheHeadPageFileStartsTheListAndMapsIt) {
  WriteStore(Head(), {Own(40, 59, 5000)});
  OpenStore();
  EXPECT_EQ(ListRanges(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 40}}));
  EXPECT_EQ(Assembly->HeadPath, HeadFile());
  EXPECT_TRUE(Lines().empty()) << Describe();

  const TPageMap& map = Assembly->PageMap;
  const std::int32_t numbers = OwnerOf(Own(), "Numbers"), letters = OwnerOf(Own(), "Letters");
  struct Expect {
    std::int32_t page;
    TPageMapEntry entry;
  };
  const Expect expected[] = {
      {1, {99, 0, 1, 0}},           // the PFS page, read
      {16, {numbers, 10, 1, 0}},    // Numbers' IAM page
      {17, {numbers, 0, 1, 0}},     // a single page of Numbers
      {45, {numbers, 0, 1, 0}},     // in a uniform extent of Numbers, not in the head run
      {90, {letters, 0, 1, 0}},     // in a uniform extent of Letters
      {35, {0, 0, 0, 0}},           // free
      {150, {0, 0, 0, 0}},          // free, beyond what was ever written
  };
  for (const Expect& e : expected) {
    const TPageMapEntry got = map.Get(e.page);
    EXPECT_EQ(got.OwnerId, e.entry.OwnerId) << e.page;
    EXPECT_EQ(got.Mark, e.entry.Mark) << e.page;
    EXPECT_EQ(got.Allocated, e.entry.Allocated) << e.page;
    EXPECT_EQ(got.Linked, e.entry.Linked) << e.page;
  }
}

struct SearchRow {
  std::string name;
  std::vector<Frag> fragments;
  std::function<void()> setup;  // before the run
  std::vector<std::string> lines;
  std::vector<std::pair<std::int64_t, std::int64_t>> list;  // after the run
  std::vector<std::string> messages;
  TSearchStatus status;
};

TEST_F(SecondSearchTest, EdgeCases) {
  const auto own4059 = Own(40, 59, 5000), foreign4059 = Foreign(40, 59, 9000);
  const auto chooseFirstRow = [this] { ChooseRows({1}); };
  const auto clearMap = [this] { Assembly->PageMap.Clear(); };
  const std::vector<SearchRow> rows = {
      {"an own fragment fits where a foreign one that comes first conflicts",
       {foreign4059, own4059, Own(60, 81, 6000)}, nullptr, {"找到碎片号1", FoundCount(1)},
       {{0, 40}, {40, 60}}, {}, TSearchStatus::Done},
      {"with PageMap empty every candidate is undecided; of those with the first page the one nearest "
       "after the head run on the volume is taken",
       {Own(60, 81, 6000), foreign4059, own4059},
       clearMap,
       {"找到未确定碎片号2", FoundCount(1)}, {{0, 40}, {40, 60}}, {}, TSearchStatus::Done},
      {"a fragment before the head run on the volume is farther than one after it",
       {Own(60, 81, 6000), Foreign(40, 59, 100), Foreign(40, 59, 3000)},
       clearMap,
       {"找到未确定碎片号2", FoundCount(1)}, {{0, 40}, {40, 60}}, {}, TSearchStatus::Done},
      {"one fragment per gap and run, the first by first page that fits",
       {Own(60, 81, 6000), own4059}, nullptr, {"找到碎片号1", FoundCount(1)}, {{0, 40}, {40, 60}}, {}, TSearchStatus::Done},
      {"a fragment without pages is never chosen", {{{}, 50, 5000, {}}}, nullptr, {kNothingFound}, {{0, 40}}, {}, TSearchStatus::Done},
      {"a candidate that starts before the gap or ends after it is not considered",
       {Own(60, 81, 6000), Own(35, 49, 5000), Own(50, 69, 7000)}, chooseFirstRow, {kNothingFound},
       {{0, 40}, {60, 82}}, {}, TSearchStatus::Done},
      {"pages the file's PFS marks free, between the pieces around their gap on the volume: undecided",
       {Own(100, 109, 5000), Own(110, 119, 6000)}, [this] { ChooseRows({2}); },
       {"找到未确定碎片号0", FoundCount(1)}, {{0, 40}, {100, 110}, {110, 120}}, {}, TSearchStatus::Done},
      {"pages the file's PFS marks free, elsewhere on the volume: not taken (another database's pages fit "
       "there as well)",
       {Own(100, 109, 7000), Own(110, 119, 6000)}, [this] { ChooseRows({2}); }, {kNothingFound},
       {{0, 40}, {110, 120}}, {}, TSearchStatus::Done},
      {"pages the file's PFS marks free, after the file's last piece: not taken", {Own(100, 109, 5000)}, nullptr,
       {kNothingFound}, {{0, 40}}, {}, TSearchStatus::Done},
      {"a list without gaps finds nothing",
       {Own(40, 199, 5000)}, chooseFirstRow, {kNothingFound}, {{0, 40}, {40, 200}}, {}, TSearchStatus::Done},
      {"the first item does not start at page 0: the run ends silently", {own4059},
       [this] { List[0].FirstPage = 1; }, {}, {{1, 40}}, {}, TSearchStatus::NotStarted},
      {"an item that starts before the previous one ends", {own4059, Own(50, 69, 7000)},
       [this] {
         Assembly->FragmentChosen.Choose(0);
         Assembly->FragmentChosen.Choose(1);
         FillList();
       },
       {}, {{0, 40}, {40, 60}, {50, 70}}, {"error"}, TSearchStatus::ListError},
      {"the last item beyond the declared size", {own4059},
       [this] { DataFile->DeclaredFilePages = 30; }, {}, {{0, 40}}, {"error"}, TSearchStatus::ListError},
  };
  for (const SearchRow& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    WriteStore(Head(), row.fragments);
    OpenStore();
    if (row.setup) row.setup();
    EXPECT_EQ(SecondSearch().Status, row.status);
    EXPECT_EQ(Lines(), row.lines) << Describe();
    EXPECT_EQ(ListRanges(), row.list);
    EXPECT_EQ(Messages(), row.messages);
  }
}

TEST_F(SecondSearchTest, RunsUntilNothingIsFoundChoosingTheOwnFragments) {
  WriteStore(Head(), {Foreign(40, 59, 9000), Own(40, 59, 5000), Own(60, 81, 6000), Foreign(88, 99, 9400),
                      Own(88, 99, 7000), Foreign(60, 81, 9200)});
  OpenStore();
  EXPECT_EQ(SearchUntilNothingFound(), 3) << Describe();
  EXPECT_EQ(ListRanges(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 40}, {40, 60}, {60, 82}, {88, 100}}));
  std::vector<std::int64_t> rows;
  for (const TListEntry& entry : List) rows.push_back(entry.Row);
  EXPECT_EQ(rows, (std::vector<std::int64_t>{0, 2, 3, 5}));
  for (std::int64_t no : {1, 2, 4}) EXPECT_TRUE(Assembly->FragmentChosen.IsChosen(no)) << no;
  for (std::int64_t no : {0, 3, 5}) EXPECT_FALSE(Assembly->FragmentChosen.IsChosen(no)) << no;
  EXPECT_TRUE(Messages().empty()) << Describe();
}

TEST_F(SecondSearchTest, ChoosingTheSameHeadPageFileAgainKeepsWhatWasLearned) {
  WriteStore(Head(), {Own(40, 59, 5000), Own(60, 81, 6000)});
  OpenStore();
  SecondSearch();
  ASSERT_EQ(List.size(), 2u);
  Assembly->PageMap.At(150)->OwnerId = 12345;
  // The same head page file again: PageMap and the chosen fragments stay,
  // the list shows them, and the search goes on from there.
  Choose(HeadFile());
  EXPECT_EQ(ListRanges(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 40}, {40, 60}}));
  EXPECT_TRUE(Assembly->FragmentChosen.IsChosen(0));
  EXPECT_EQ(Assembly->PageMap.Get(150).OwnerId, 12345);
  SecondSearch();
  EXPECT_EQ(ListRanges(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 40}, {40, 60}, {60, 82}}));

  // Another head page file starts afresh.
  const std::string other = StoreFolder() + "hmdf9000";
  {
    TFileStream h;
    ASSERT_TRUE(h.Create(other));
    for (std::int32_t k = 0; k < 40; ++k) ASSERT_EQ(AppendPageRecord(h, P(Own(), k), 9000 + 16 * k), 0);
  }
  Choose(other);
  EXPECT_EQ(ListRanges(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 40}}));
  EXPECT_FALSE(Assembly->FragmentChosen.IsChosen(0));
  EXPECT_EQ(Assembly->PageMap.Get(150).OwnerId, 0);

  // So does the first one after it, and the same one once the state was
  // forgotten (as opening a store does).
  SecondSearch();
  Assembly->PageMap.At(150)->OwnerId = 777;
  Choose(HeadFile());
  EXPECT_EQ(ListRanges(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 40}}));
  SecondSearch();
  Assembly->PageMap.At(150)->OwnerId = 777;
  Assembly->Forget();
  Choose(HeadFile());
  EXPECT_EQ(ListRanges(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 40}}));
  EXPECT_FALSE(Assembly->FragmentChosen.IsChosen(0));
  EXPECT_EQ(Assembly->PageMap.Get(150).OwnerId, 0);
}

TEST_F(SecondSearchTest, AHeadPageFileWithoutANameIsInvalidButTheToolsWorkOnIt) {
  // A head run of 20 pages (page 32 not in it), the rest in fragments.
  std::vector<Page> head;
  for (std::int32_t k = 0; k < 20; ++k) head.push_back(P(Own(), k));
  WriteStore(head, {Own(20, 39, 4000), Own(40, 59, 5000), Foreign(40, 59, 9000), Own(60, 81, 6000),
                    Own(88, 99, 7000)});
  ASSERT_TRUE(kestrav::OpenStore(*Store, FragmentFile(), *Reporter).Ok);
  ASSERT_TRUE(LoadFragmentGrid(*Store, Store->FragmentIndexPath(), *Reporter));
  Reporter->Clear();
  EXPECT_EQ(ChooseDatabaseFile(*DataFile, HeadFile(), *Reporter).Status, TChooseStatus::InvalidFile);
  EXPECT_EQ(Messages(), std::vector<std::string>{"无效文件"});
  Choose(HeadFile());
  EXPECT_EQ(ListRanges(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 20}}));
  // PageMap knows the head run: page 1, the PFS page, was read.
  EXPECT_EQ(Assembly->PageMap.Get(1).OwnerId, 99);
  EXPECT_EQ(SearchUntilNothingFound(), 4) << Describe();
  EXPECT_EQ(ListRanges(), (std::vector<std::pair<std::int64_t, std::int64_t>>{
                              {0, 20}, {20, 40}, {40, 60}, {60, 82}, {88, 100}}));
  EXPECT_FALSE(Assembly->FragmentChosen.IsChosen(2));  // the foreign run
  // Combine MDF writes the declared size.
  EXPECT_EQ(Combine(), TWriteStatus::Written);
  const auto pages = Written();
  ASSERT_EQ(pages.size(), 200u);
  for (std::int32_t p = 0; p < 200; ++p)
    EXPECT_EQ(pages[static_cast<std::size_t>(p)], ((p >= 82 && p < 88) || p >= 100) ? ZeroPage() : P(Own(), p))
        << p;
  // The page check runs: the gap from 82 to 88 holds free pages only.
  EXPECT_EQ(CheckPages().Status, TPageCheckStatus::Done);
  EXPECT_EQ(Lines(), std::vector<std::string>{"检测完毕"});
}

// A page of file 1 with a header only: type, owner, own number, links.
Page Crafted(std::uint8_t type, std::int32_t objId, std::int32_t pageNo, std::int32_t prev = 0,
             std::int32_t next = 0) {
  Page p(kPageSize, 0);
  p[0] = 1;
  p[1] = type;
  PutI32(p, 8, prev);
  PutU16(p, 12, 1);
  PutI32(p, 16, next);
  PutU16(p, 20, 1);
  PutI32(p, 24, objId);
  PutI32(p, 32, pageNo);
  PutU16(p, 36, 1);
  return p;
}

Page CraftedIam(std::int32_t objId, std::int32_t pageNo, std::int32_t startPage,
                const std::vector<std::int32_t>& singles, const std::vector<int>& extentBits) {
  Page p = Crafted(10, objId, pageNo);
  PutU16(p, 8190, 96);
  PutU16(p, 98, 94);
  PutI32(p, 96 + 40, startPage);
  for (std::size_t m = 0; m < singles.size(); ++m) PutI32(p, 96 + 46 + 6 * static_cast<std::int64_t>(m), singles[m]);
  PutU16(p, 8188, 190);
  PutU16(p, 192, 7992);
  for (int bit : extentBits) p[194 + static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1u << (bit % 8));
  return p;
}

Page CraftedPfs(std::int32_t pageNo, const std::vector<std::uint8_t>& bytes) {
  Page p = Crafted(11, 99, pageNo);
  PutU16(p, 8190, 96);
  PutU16(p, 98, static_cast<std::uint16_t>(4 + bytes.size()));
  std::copy(bytes.begin(), bytes.end(), p.begin() + 100);
  return p;
}

TEST_F(SecondSearchTest, MapFragmentPagesLearnsOwnersAndLogsWhatContradictsThem) { MapsOwnersAndLogs(); }

// The headers a check kept map the fragment as the file's own would.
TEST_F(SecondSearchTest, MapFragmentPagesFromCheckedHeadersLearnsTheSame) {
  MapThroughCheck = true;
  MapsOwnersAndLogs();
}

void SecondSearchTest::MapsOwnersAndLogs() {
  const std::int32_t numbers = OwnerOf(Own(), "Numbers");
  // Pages 150 to 155 of a fragment, where the own file has free pages: an
  // IAM page of object 777 claiming a Numbers page, a free page and the
  // extent at 120; data pages of 777 linked to a Numbers page and to the
  // page claimed; a page at a PFS page's place that is not a PFS page; a
  // PFS page for 8088 onwards.
  Frag fragment{{CraftedIam(777, 150, 0, {45, 151, 0, -5, 45}, {15}), Crafted(1, 777, 151, 45, 153),
                 Crafted(1, 777, 152, 0, 0), Crafted(2, 888, 153, 151, 170), Crafted(1, 5, 154),
                 CraftedPfs(8088, {0x44, 0x00, 0x70})},
                150, 5000, {}};
  WriteStore(Head(), {fragment}, 16);
  OpenStore();
  TPageMap& map = Assembly->PageMap;
  for (std::int32_t q : {150, 151, 152, 153}) map.At(q)->Allocated = 1;
  map.At(154)->Allocated = kPfsPending;
  map.At(155)->Allocated = kPfsPending;
  EXPECT_EQ(MapFragmentPages(1, 150), 0);
  const std::string old = "old" + std::to_string(numbers);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "1:0混合指向重复:" + old + "new777关于:45",
                         "1:0混合指向重复:" + old + "new777关于:45",
                         "1:1errc:" + old + "new777关于:45",
                         "1:3errc:old777new888关于:151",
                     }))
      << Describe();
  EXPECT_EQ(map.Get(45).OwnerId, numbers);
  EXPECT_EQ(map.Get(150).OwnerId, 777);
  EXPECT_EQ(map.Get(151).OwnerId, 777);  // claimed as a single page
  EXPECT_EQ(map.Get(151).Linked, 0);
  for (std::int32_t t = 120; t < 128; ++t) EXPECT_EQ(map.Get(t).OwnerId, 777) << t;
  EXPECT_EQ(map.Get(128).OwnerId, 0);
  // Page 151 links 153 to its owner; page 153 (owner 888) points back at
  // 151, owned by 777 through the IAM page: logged, kept. Its next page is
  // not allocated: the page is left.
  EXPECT_EQ(map.Get(153).OwnerId, 777);
  EXPECT_EQ(map.Get(153).Linked, 1);
  EXPECT_EQ(map.Get(170).OwnerId, 0);
  // Only a PFS page is read at a PFS page's place.
  EXPECT_EQ(map.Get(154).OwnerId, 0);
  EXPECT_EQ(map.Get(155).OwnerId, 99);
  EXPECT_EQ(map.Get(8088).Allocated, 1);
  EXPECT_EQ(map.Get(8089).Allocated, 0);
  EXPECT_EQ(map.Get(8090).Allocated, 1);
  EXPECT_EQ(map.Get(8090).Mark, 10);
}

TEST_F(SecondSearchTest, LinksGiveOwnersToPagesWithoutOne) {
  // A data page of object 5 at 100 whose neighbours 110 and 111 are
  // allocated without owner, then one whose previous page is not allocated.
  Frag fragment{{Crafted(1, 5, 100, 110, 111), Crafted(1, 6, 101, 112, 113)}, 100, 5000, {}};
  WriteStore(Head(), {fragment}, 16);
  OpenStore();
  TPageMap& map = Assembly->PageMap;
  for (std::int32_t q : {100, 101, 110, 111, 113}) map.At(q)->Allocated = 1;
  EXPECT_EQ(MapFragmentPages(1, 100), 0);
  EXPECT_EQ(map.Get(110).OwnerId, 5);
  EXPECT_EQ(map.Get(110).Linked, 1);
  EXPECT_EQ(map.Get(111).OwnerId, 5);
  EXPECT_EQ(map.Get(113).OwnerId, 0);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(SecondSearchTest, AFragmentPastTheDeclaredSizeIsRejected) {
  // Copies of a Numbers page under page numbers 190 to 209, and 180 to 199.
  WriteStore(Head(), {{std::vector<Page>(20, P(Own(), 45)), 190, 7000, {}},
                      {std::vector<Page>(20, P(Own(), 45)), 180, 8000, {}}});
  OpenStore();
  std::vector<std::int32_t> candidates;
  FindGapFragments(40, 200, candidates);
  EXPECT_EQ(candidates, std::vector<std::int32_t>{0});  // 180 to 199 only
  EXPECT_EQ(RateFragment(1), 2);
  DataFile->DeclaredFilePages = 250;
  EXPECT_EQ(RateFragment(1), 3);  // pages the map knows nothing of
  EXPECT_EQ(RateFragment(0), 3);
  DataFile->DeclaredFilePages = 199;
  EXPECT_EQ(RateFragment(0), 2);
}

TEST_F(SecondSearchTest, PagesBeyondTheMapAreRefusedWithAMessage) {
  std::vector<std::uint8_t> allocated(20, 0x40);
  Frag fragment{{CraftedPfs(9999990, allocated)}, 100, 5000, {}};
  WriteStore(Head(), {fragment}, 16);
  OpenStore();
  TPageMap& map = Assembly->PageMap;
  map.At(100)->Allocated = kPfsPending;
  EXPECT_EQ(MapFragmentPages(1, 100), 0);
  EXPECT_EQ(Lines(), std::vector<std::string>{
                         "error,页面号超过10000000,不记入页面归属表(page number beyond the page map):10000001"});
  EXPECT_EQ(map.Get(10000000).Allocated, 1);
  EXPECT_EQ(map.Size(), TPageMap::kLastMappedPage + 1);
}

TEST_F(SecondSearchTest, FragmentNumbersBeyondTheLimitAreNeverChosen) {
  WriteStore(Head(), {});
  OpenStore();
  Store->FragmentTable = {{10, 10, 100, 0}};
  Store->FragmentIndex = {{1000001, 100, 110}};
  SecondSearch();
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "error,碎片号超过1000000,不能选用(fragment number beyond 1000000):1000001", kNothingFound}));
}

TEST_F(SecondSearchTest, UnreadablePages) {
  // Rating: a fragment whose records lie past the end of the fragment file.
  WriteStore(Head(), {Own(40, 59, 5000)}, 16);
  OpenStore();
  Store->FragmentTable[0].FilePos = 40;  // records 20 to 39, none there
  EXPECT_EQ(RateFragment(0), 3);
  EXPECT_EQ(Messages(), std::vector<std::string>{"read file error"});
  Reporter->Clear();
  EXPECT_EQ(MapFragmentPages(1, 40), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"read file error"});
  Reporter->Clear();
  EXPECT_EQ(SecondSearch().Status, TSearchStatus::Stopped);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"找到未确定碎片号0", "get page info error,碎片号0"}));
  // Head mode reads HeadPageCount records of the head page file.
  Reporter->Clear();
  DataFile->HeadPageCount = 41;
  EXPECT_EQ(MapFragmentPages(0, 0), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"read headfile error"});
}

TEST_F(SecondSearchTest, ACutAllocationPageEndingItsFragmentIsPassedOver) {
  // The IAM page at 100 ends its fragment; with clusters below a page a
  // page whose torn bits disagree is not read, with 16 it is.
  Page iam = CraftedIam(777, 100, 0, {140}, {});
  iam[5] = 1;  // torn-page bits, pattern 1 in byte 60, sector 3 ends with 2
  iam[60] = 1;
  for (int k = 1; k < 16; ++k) iam[static_cast<std::size_t>(512 * k + 511)] = 1;
  iam[512 * 3 + 511] = 2;
  ASSERT_FALSE(CheckPageIntegrity(iam));
  for (std::int16_t spc : {std::int16_t{8}, std::int16_t{16}}) {
    SCOPED_TRACE(spc);
    Fresh();
    WriteStore(Head(), {{{iam}, 100, 5000, {}}}, spc);
    OpenStore();
    Assembly->PageMap.At(100)->Allocated = 1;
    EXPECT_EQ(MapFragmentPages(1, 100), 0);
    EXPECT_EQ(Assembly->PageMap.Get(140).OwnerId, spc == 8 ? 0 : 777);
  }
}

// ---- A FAT32 image of two deleted databases ----

// SQL Server 2008 files of 416 pages each. The own file (Northwind) has
// zero runs at pages 186 to 191 and 408 to 415; the foreign one has pages
// there that belong to other objects.
constexpr char kOwnFile[] = "655/itsligo__sampledbs__northwnd.mdf";
constexpr char kForeignFile[] = "655/busraerkek__yemekhanesistemi__ReportServer.mdf";

std::string CorpusFile(const std::string& relative) { return CorpusDir() + "/" + relative; }


class SecondSearchImageTest : public SecondSearchTest {
 protected:
  // Scans the FAT32 image's free clusters into StoreFolder() and opens the
  // store; then the head page file that begins with `page0` is chosen.
  void ScanAndChoose(const std::string& image, const Page& page0) {
    const TScanResult result = ScanImageIntoStore(image);
    ASSERT_EQ(result.Status, TScanStatus::Found);
    ASSERT_EQ(result.HeadPageFiles.size(), 2u);
    ASSERT_EQ(Store->HeadPageFiles.size(), 2u);
    for (const std::string& path : Store->HeadPageFiles) {
      TFileStream head;
      std::vector<std::uint8_t> first(kPageSize);
      ASSERT_TRUE(head.OpenRead(path));
      ASSERT_EQ(head.ReadAt(0, first), kPageSize);
      if (first == page0) OwnHead = path;
    }
    ASSERT_FALSE(OwnHead.empty());
    Choose(OwnHead);
  }

  // The fragment rows as (pageid, pageid + length), by row.
  std::vector<std::pair<std::int32_t, std::int32_t>> Fragments() const {
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;
    for (const TFragmentRow& row : Store->FragmentTable) rows.emplace_back(row.PageId, row.PageId + row.Length);
    return rows;
  }
  // The row whose fragment starts at `page`, found by its first page's bytes.
  int RowStartingWith(const Page& page) const {
    for (int r = 1; r <= Store->FragmentCount(); ++r) {
      const TFragmentRow& row = Store->Row(r);
      const std::int64_t record = std::int64_t{row.FilePos} - row.Length;
      std::vector<std::uint8_t> bytes(kPageSize);
      if (Store->FragmentFileStream.ReadAt(record * kPageRecordSize, bytes) == kPageSize && bytes == page) return r;
    }
    return 0;
  }

  std::string OwnHead;  // the own file's head page file
};

// Copies a file onto the image so that it fills one hole of `holeClusters`
// clusters and goes on after a kept file of `gapClusters` clusters.
bool FatCopyInTwoPieces(const std::string& image, const std::string& file, const std::string& name,
                        int holeClusters, int gapClusters, const std::string& folder) {
  const auto hole = TaggedBytes("B1", std::int64_t{holeClusters} * 4096);
  const auto gap = TaggedBytes("B2", std::int64_t{gapClusters} * 4096);
  return WriteBytes(folder + "/B0001.BIN", hole) && WriteBytes(folder + "/B0002.BIN", gap) &&
         RunCommand("mcopy -o -i " + ShellQuote(image) + " " + ShellQuote(folder + "/B0001.BIN") + " " +
                    ShellQuote(folder + "/B0002.BIN") + " ::/") == 0 &&
         RunCommand("mdel -i " + ShellQuote(image) + " ::/B0001.BIN") == 0 && ResetFat32NextFreeHint(image) &&
         FatCopyIn(image, file, name);
}

TEST_F(SecondSearchImageTest, TwoDeletedDatabasesOnFat32TheOwnFragmentsAreChosenAndCombined) {
  KESTRAV_REQUIRE_CORPUS();
  if (!HaveTools({"mkfs.vfat", "mcopy", "mdel", "mshowfat"})) GTEST_SKIP() << "mtools missing";
  const std::string image = Path("fat32.img");
  const auto original = SplitPages(ReadBytes(CorpusFile(kOwnFile)));
  const auto foreign = SplitPages(ReadBytes(CorpusFile(kForeignFile)));
  ASSERT_EQ(original.size(), 416u);
  ASSERT_EQ(foreign.size(), 416u);
  for (std::size_t p = 186; p < 192; ++p) ASSERT_TRUE(AllZero(original[p])) << p;
  for (std::size_t p = 408; p < 416; ++p) ASSERT_TRUE(AllZero(original[p])) << p;
  for (std::size_t p = 186; p < 192; ++p) ASSERT_FALSE(AllZero(foreign[p])) << p;

  // Clusters of 8 sectors, half a page. The own file lands in three holes
  // of 187 clusters (93.5 pages) and after them: its disk fragments begin
  // at pages 93.5, 187 and 280.5, so pages 93 and 280 are cut, and the
  // fragment that begins at 187 starts with zero pages up to 191, beyond
  // what the scan follows across the kept file between the holes. The
  // foreign file fills a hole of 375 clusters (187.5 pages) and goes on
  // 100 clusters further: its second fragment begins at page 188.
  ASSERT_TRUE(MakeFat32Image(image, 300, 8));
  ASSERT_TRUE(FatCopyInFragmented(image, CorpusFile(kOwnFile), "NWND.MDF", 3, 187));
  const std::string fill = Path("fill");
  std::filesystem::create_directories(fill);
  ASSERT_TRUE(FatCopyInTwoPieces(image, CorpusFile(kForeignFile), "RS.MDF", 375, 100, fill));
  ASSERT_EQ(FatFileClusters(image, "NWND.MDF").size(), 4u);
  ASSERT_EQ(FatFileClusters(image, "RS.MDF").size(), 2u);
  ASSERT_TRUE(FatDelete(image, "NWND.MDF"));
  ASSERT_TRUE(FatDelete(image, "RS.MDF"));
  ScanAndChoose(image, original[0]);
  ASSERT_EQ(Store->SectorsPerCluster, 8);
  ASSERT_EQ(DataFile->DeclaredFilePages, 416);
  ASSERT_EQ(DataFile->HeadPageCount, 94);

  // The store: the own file's fragments from pages 94, 192 and 281, and
  // the foreign file's from page 188.
  const int own94 = RowStartingWith(original[94]), own192 = RowStartingWith(original[192]);
  const int own281 = RowStartingWith(original[281]), foreign188 = RowStartingWith(foreign[188]);
  ASSERT_TRUE(own94 && own192 && own281 && foreign188) << own94 << " " << own192 << " " << own281 << " " << foreign188;
  const auto rows = Fragments();
  EXPECT_EQ(rows[static_cast<std::size_t>(own94 - 1)], std::make_pair(94, 186));
  EXPECT_EQ(rows[static_cast<std::size_t>(own192 - 1)], std::make_pair(192, 281));
  EXPECT_EQ(rows[static_cast<std::size_t>(own281 - 1)], std::make_pair(281, 408));
  EXPECT_EQ(rows[static_cast<std::size_t>(foreign188 - 1)], std::make_pair(188, 345));

  // Create MDF stops at the first gap: no fragment starts at page 186.
  {
    TCreateMdfOptions options;
    options.Output = {Path("created.mdf"), false};
    options.Inputs = StoreFiles(*Store, *DataFile);
    CreateMdf(*Store, *DataFile, options, *Reporter);
    EXPECT_EQ(SplitPages(ReadBytes(Path("created.mdf"))).size(), 186u) << Describe();
  }
  Choose(OwnHead);

  // First run: the gap from 94 to the end; the own fragment at 94 fits.
  SecondSearch();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"找到碎片号" + std::to_string(own94 - 1), FoundCount(1)}))
      << Describe();
  SortByFirstPage();
  // Second run: in the gap from 186 the foreign fragment comes first by
  // first page; the own file's PFS page marks its page 196 as an IAM page,
  // where the foreign file has an index page, so it is rejected, and the
  // own fragment at 192 fits.
  std::vector<std::int32_t> candidates;
  FindGapFragments(186, 416, candidates);
  ASSERT_GE(candidates.size(), 2u);
  const auto& index = Store->FragmentIndex;
  EXPECT_EQ(index[static_cast<std::size_t>(candidates[0])].FragmentNo, foreign188 - 1);
  EXPECT_EQ(index[static_cast<std::size_t>(candidates[1])].FragmentNo, own192 - 1);
  EXPECT_EQ(Assembly->PageMap.Get(196).Mark, 10);
  EXPECT_EQ(RateFragment(candidates[0]), 2);
  EXPECT_EQ(RateFragment(candidates[1]), 1);
  SecondSearch();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"找到碎片号" + std::to_string(own192 - 1), FoundCount(1)}))
      << Describe();
  SortByFirstPage();
  // Then the fragment from 281, then nothing.
  EXPECT_EQ(SearchUntilNothingFound(), 1);
  EXPECT_EQ(ListRanges(),
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 94}, {94, 186}, {192, 281}, {281, 408}}));
  EXPECT_FALSE(Assembly->FragmentChosen.IsChosen(foreign188 - 1));
  EXPECT_TRUE(Messages().empty()) << Describe();

  // The page check finds no missing PFS page and no missing allocated page.
  CheckPages();
  EXPECT_EQ(Lines(), std::vector<std::string>{"检测完毕"}) << Describe();

  // Combine MDF: the declared size, every page the original's; pages 93
  // and 280, cut on the volume, mended from the lead-in of the fragment
  // that follows.
  EXPECT_EQ(Combine(), TWriteStatus::Written);
  EXPECT_EQ(Lines(), std::vector<std::string>{"组合完毕"}) << Describe();
  EXPECT_EQ(Reporter->Gauge, 100);
  const auto written = SplitPages(ReadBytes(Output()));
  ASSERT_EQ(written.size(), 416u);
  for (std::size_t p = 0; p < written.size(); ++p) EXPECT_EQ(written[p], original[p]) << "page " << p;
  // Pages 93 and 280 are in the store only cut.
  std::set<Page> stored;
  TFileStream head, fragments;
  ASSERT_TRUE(head.OpenRead(OwnHead));
  ASSERT_TRUE(fragments.OpenRead(FragmentFile()));
  for (TFileStream* s : {&head, &fragments}) {
    TPageRecord record;
    for (std::int64_t i = 0; i < PageRecordCount(*s); ++i)
      if (ReadPageRecord(*s, i, record) == 0) stored.insert(Page(record.Page.begin(), record.Page.end()));
  }
  std::set<std::size_t> notStoredWhole;
  for (std::size_t p = 0; p < original.size(); ++p)
    if (!AllZero(original[p]) && stored.count(original[p]) == 0) notStoredWhole.insert(p);
  EXPECT_EQ(notStoredWhole, (std::set<std::size_t>{93, 280}));
}

}  // namespace
}  // namespace kestrav

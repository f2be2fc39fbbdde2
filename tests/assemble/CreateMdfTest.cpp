// Create MDF on the engines: the pure parts, and stores written record by
// record for the choices of the assembly loop, opened and assembled with
// a recording reporter. The window's part (the save dialog, the output
// opened for browsing, real images browsed again) is in tests/app.
#include "assemble/CreateMdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/Page.h"
#include "platform/ByteReader.h"
#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "scan/StoreRecords.h"
#include "support/DiskImages.h"
#include "support/StoreFiles.h"
#include "support/Recorder.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"
#include "volume/Volume.h"

namespace kestrav {
namespace {

using test::ScratchDir;
using test::Frag;
using test::Page;
using test::SplitPages;

constexpr char kSizeEqual[] = "正确,系统找到文件大小等于文件实际大小";
constexpr char kSizeDiffers[] = "警告,系统找到文件大小与文件实际大小有出入,实际字节数:";
constexpr char kCheckDone[] = "系统检查完毕,现在可以浏览表结构和数据。";
constexpr char kNoCandidate[] = "没找到满足条件的后续碎片,请选择";
constexpr char kSeveral[] = "满足条件的后续碎片超过1个,请选择。";
constexpr char kOutputIsInput[] =
    "error,输出文件不能是扫描的源文件或碎片文件(output is the source or a store file):";
constexpr char kRowNotInTable[] = "error,行号不在碎片表中(row not in the fragment table):";

Page ZeroPage() { return Page(kPageSize, 0); }

// Sectors whose two low bits differ from the page's torn-page pattern.
Page Foreign(const Page& page, std::size_t bytes) {
  const std::uint8_t pattern = page[60] & 3;
  return Page(bytes, static_cast<std::uint8_t>(0xEC | ((pattern ^ 3) & 3)));
}

// The page with its last `sectors` sectors replaced by foreign bytes, as a
// page cut at a fragment boundary is read.
Page Cut(const Page& page, int sectors) {
  Page cut = page;
  const Page foreign = Foreign(page, static_cast<std::size_t>(sectors) * kSectorSize);
  std::copy(foreign.begin(), foreign.end(), cut.end() - static_cast<std::ptrdiff_t>(foreign.size()));
  return cut;
}

// The 15 sectors before a fragment that continues `page`: foreign sectors,
// then the last `sectors` sectors of the page.
Page LeadInAfter(const Page& page, int sectors) {
  Page leadIn = Foreign(page, kLeadInSize);
  const std::size_t n = static_cast<std::size_t>(sectors) * kSectorSize;
  std::copy(page.end() - static_cast<std::ptrdiff_t>(n), page.end(), leadIn.end() - static_cast<std::ptrdiff_t>(n));
  return leadIn;
}

// True when `lines` holds `wanted` in this order (other lines between).
::testing::AssertionResult HoldsInOrder(const std::vector<std::string>& lines,
                                        const std::vector<std::string>& wanted) {
  auto at = lines.begin();
  for (const auto& w : wanted) {
    at = std::find(at, lines.end(), w);
    if (at == lines.end()) return ::testing::AssertionFailure() << "missing or out of order: [" << w << "]";
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// ---- Pure parts ----

TEST(PageTailTrialCount, ClustersInAPage) {
  const std::pair<std::int32_t, std::int32_t> rows[] = {
      {1, 16}, {2, 8}, {3, 5}, {4, 4}, {8, 2}, {11, 1}, {15, 1},
      {16, 0}, {32, 0}, {0, 0}, {-8, 0}};
  for (const auto& [spc, trials] : rows) EXPECT_EQ(PageTailTrialCount(spc), trials) << spc;
}

struct MendRow {
  const char* name;
  std::int32_t spc;
  int cutSectors;     // sectors of the last page that are foreign
  int leadInSectors;  // sectors of the page's tail that the lead-in holds
  std::int32_t passed;
  std::int32_t examined;
};

TEST(MendPageTail, TrialsByClusterSize) {
  auto options = test::OptionsFor("SQL2000");
  options.Protection = test::SynthProtection::TornBits;
  const auto pages = SplitPages(test::BuildDatabase(options, {test::CountingTable("Numbers", 400, 40)}));
  const Page& page = pages.at(12);
  ASSERT_TRUE(CheckPageIntegrity(page));
  const MendRow rows[] = {
      {"16 sectors per cluster: no trial", 16, 8, 8, -1, 0},
      {"8: an intact page passes at once", 8, 0, 8, 0, 1},
      {"8: half a page cut, the second trial", 8, 8, 8, 1, 2},
      {"8: none passes, both tried", 8, 8, 0, -1, 2},
      {"4: two clusters cut", 4, 8, 8, 2, 3},
      {"1: five sectors cut", 1, 5, 15, 5, 6},
      {"1: fifteen sectors cut, the last trial", 1, 15, 15, 15, 16},
      {"1: none passes, all sixteen tried", 1, 3, 0, -1, 16},
  };
  for (const MendRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Page last = Cut(page, row.cutSectors);
    const Page leadIn = LeadInAfter(page, row.leadInSectors);
    Page trial(kPageSize, 0xAA);
    const TTailRepair r = MendPageTail(last, leadIn, row.spc, trial);
    EXPECT_EQ(r.Passed, row.passed);
    EXPECT_EQ(r.Examined, row.examined);
    if (row.passed >= 0) {
      EXPECT_EQ(trial, page);
    }
    if (row.examined == 0) {
      EXPECT_EQ(trial, last);
    }
    if (row.passed < 0 && row.examined > 0) {
      // The last trial stands: the page with its last (trials - 1) clusters
      // taken from the lead-in.
      const std::size_t tail = static_cast<std::size_t>(row.examined - 1) * row.spc * kSectorSize;
      Page expected = last;
      std::copy(leadIn.end() - static_cast<std::ptrdiff_t>(tail), leadIn.end(),
                expected.end() - static_cast<std::ptrdiff_t>(tail));
      EXPECT_EQ(trial, expected);
    }
  }
}

// Pages with neither torn-page bits nor a checksum pass CheckPageIntegrity
// as they are, cut or not: their trials are judged by their structure.
TEST(MendPageTail, PagesWithoutProtectionAreJudgedByTheirStructure) {
  auto options = test::OptionsFor("SQL2000");
  options.Protection = test::SynthProtection::None;
  // Full pages: every sector of a page's tail holds records.
  const auto pages = SplitPages(test::BuildDatabase(options, {test::CountingTable("Numbers", 2000)}));
  const Page& page = pages.at(20);
  ASSERT_EQ(page[1], PageType::Data);
  ASSERT_GT(page[30] | page[31] << 8, 7500);  // m_freeData
  ASSERT_FALSE(PageHasProtection(page));
  ASSERT_TRUE(CheckPageStructure(page));
  const MendRow rows[] = {
      {"8: a consistent page is left as it is", 8, 0, 8, 0, 1},
      {"8: half a page cut, the second trial", 8, 8, 8, 1, 2},
      {"4: three clusters cut", 4, 12, 15, 3, 4},
      {"1: seven sectors cut", 1, 7, 15, 7, 8},
      {"8: none passes: the page stays as read", 8, 8, 0, -1, 2},
  };
  for (const MendRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The foreign tail: text of another file.
    Page last = page;
    for (int i = 0; i < row.cutSectors * kSectorSize; ++i) last[kPageSize - 1 - i] = static_cast<std::uint8_t>("text "[i % 5]);
    Page leadIn(kLeadInSize, 0x20);
    const std::size_t n = static_cast<std::size_t>(row.leadInSectors) * kSectorSize;
    std::copy(page.end() - static_cast<std::ptrdiff_t>(n), page.end(), leadIn.end() - static_cast<std::ptrdiff_t>(n));
    Page trial(kPageSize, 0xAA);
    const TTailRepair r = MendPageTail(last, leadIn, row.spc, trial);
    EXPECT_TRUE(r.Structural);
    EXPECT_EQ(r.Passed, row.passed);
    EXPECT_EQ(r.Examined, row.examined);
    EXPECT_EQ(trial, row.passed >= 0 ? page : last);
  }
  // A protected page is still judged by its protection.
  options.Protection = test::SynthProtection::TornBits;
  const auto torn = SplitPages(test::BuildDatabase(options, {test::CountingTable("Numbers", 400, 40)}));
  Page trial(kPageSize, 0);
  EXPECT_FALSE(MendPageTail(torn.at(20), Page(kLeadInSize, 0), 8, trial).Structural);
}

TEST(MendPageTail, ShortBuffersGiveNoTrial) {
  const Page last(kPageSize, 7);
  Page trial(kPageSize, 0);
  const TTailRepair r = MendPageTail(last, Page(100, 0), 8, trial);
  EXPECT_EQ(r.Examined, 0);
  EXPECT_EQ(trial, last);
  Page small(10, 0);
  EXPECT_EQ(MendPageTail(last, Page(kLeadInSize, 0), 8, small).Examined, 0);
  EXPECT_EQ(small, Page(10, 7));
}

struct VolumeOrderRow {
  const char* name;
  std::int32_t atA, pageA, atB, pageB;
  bool expected;
};

TEST(LiesInVolumeOrder, Table) {
  const VolumeOrderRow rows[] = {
      {"16 sectors a page further on", 5000, 50, 5160, 60, true},
      {"one page off", 5000, 50, 5160, 61, false},
      {"10.5 pages rounds to even 10", 5000, 50, 5168, 60, true},
      {"11.5 pages rounds to even 12", 5000, 50, 5184, 62, true},
      {"11.5 pages is not 11", 5000, 50, 5184, 61, false},
      {"before it on the volume", 5160, 60, 5000, 50, true},
      {"the same place and page", 5000, 50, 5000, 50, true},
      {"half a page rounds to 0", 5000, 50, 5008, 50, true},
      {"far apart", 5000, 50, 20000, 45, false},
      {"extreme values do not wrap", 2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1, false},
  };
  for (const VolumeOrderRow& row : rows)
    EXPECT_EQ(LiesInVolumeOrder(row.atA, row.pageA, row.atB, row.pageB), row.expected) << row.name;
}

// ---- Stores written record by record ----

// The reporter of a run: lines, messages and the row questions it was asked,
// answered in turn from `Answers` (a cancelled question when they are used up).
struct TRowRecorder : test::TRecorder {
  struct TQuestion {
    std::string Caption, Prompt, Default;
  };
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                     const std::string& defaultText) override {
    Questions.push_back({caption, prompt, defaultText});
    if (next_ >= Answers.size()) return std::nullopt;
    return Answers[next_++];
  }
  std::vector<std::optional<std::string>> Answers;
  std::vector<TQuestion> Questions;

 private:
  std::size_t next_ = 0;
};

class CreateMdfTest : public ::testing::Test {
 protected:
  // A torn-page protected SQL Server 2000 file of at least 80 pages.
  static const test::SynthDatabase& Db() {
    static const test::SynthDatabase db = [] {
      auto options = test::OptionsFor("SQL2000");
      options.Protection = test::SynthProtection::TornBits;
      options.MinPages = 80;
      options.PhysicalName = "C:\\Data\\synth.mdf";
      return test::BuildSynthDatabase(options, {test::CountingTable("Numbers", 2000, 40)});
    }();
    return db;
  }
  static std::int32_t N() { return Db().PageCount; }
  static Page P(std::int32_t n) {
    const auto at = Db().Bytes.begin() + static_cast<std::ptrdiff_t>(n) * kPageSize;
    return Page(at, at + kPageSize);
  }
  static std::vector<Page> Pages(std::int32_t first, std::int32_t last) {
    std::vector<Page> v;
    for (std::int32_t p = first; p <= last; ++p) v.push_back(P(p));
    return v;
  }
  // Another copy of page n: the same header and sector ends, other data.
  static Page Variant(std::int32_t n) {
    Page p = P(n);
    p[4000] ^= 0x55;
    return p;
  }
  static Frag Run(std::int32_t first, std::int32_t last, std::int32_t at) {
    return {Pages(first, last), first, at, {}};
  }
  static std::vector<Page> Zeros(std::int32_t n) { return std::vector<Page>(static_cast<std::size_t>(n), ZeroPage()); }
  static std::vector<Page> Cat(std::initializer_list<std::vector<Page>> parts) {
    std::vector<Page> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::make_unique<ScratchDir>(std::string("create_") + info->test_suite_name() + "_" + info->name());
    Fresh();
  }

  // A new store, database file and reporter, as a new run of the tool has;
  // no output of an earlier run is left.
  void Fresh() {
    Store = std::make_unique<TStore>();
    DataFile = std::make_unique<TDataFile>();
    Reporter = std::make_unique<TRowRecorder>();
    std::filesystem::remove(Output());
    std::filesystem::remove(Kept());
  }

  std::string Path(const std::string& name) const { return *dir_ / name; }
  std::string StoreFolder() const { return Path("store") + "/"; }
  std::string FragmentFile() const { return StoreFolder() + "allmdf"; }
  std::string HeadFile() const { return StoreFolder() + "hmdf800"; }
  std::string Output() const { return Path("out.mdf"); }
  // Where a run that did not complete keeps what it wrote, and what it says.
  std::string Kept() const { return Output() + ".partial"; }
  std::string KeptMessage() const { return std::string(msg::kPartialOutputKept) + Kept(); }

  // A store of one head page file (hmdf800, record k at sector 800 + 16k)
  // and the fragments in row order.
  void WriteStore(const std::vector<Page>& head, const std::vector<Frag>& fragments, std::int16_t spc = 8) {
    std::filesystem::remove_all(StoreFolder());
    test::WriteHeadPageFile(StoreFolder(), 800, head);
    test::WriteFragmentStore(StoreFolder(), fragments, spc);
  }

  // Steps 2 and 3: the store opened, its fragment table read and its head
  // page file chosen; what they reported is dropped.
  void OpenStore() {
    ASSERT_TRUE(kestrav::OpenStore(*Store, FragmentFile(), *Reporter).Ok);
    ASSERT_EQ(Store->HeadPageFiles.size(), 1u);
    ASSERT_TRUE(LoadFragmentGrid(*Store, Store->FragmentIndexPath(), *Reporter));
    ASSERT_TRUE(ChooseDatabaseFile(*DataFile, Store->HeadPageFiles[0], *Reporter).Usable());
    ASSERT_EQ(Reporter->Messages, std::vector<std::string>{"对应数据文件名:C:\\Data\\synth.mdf,大小" +
                                                            std::to_string(N() * 8) + "KB"});
    Reporter->Clear();
  }

  // Create MDF in the automatic mode or the auto+manual mode, the rows
  // asked for answered from `answers`; the inputs are the store's files
  // and `inputs`. A failure the run throws is reported as a message, as
  // the front ends report it.
  TCreateMdfResult CreateMdf(bool manual, std::vector<std::optional<std::string>> answers = {},
                             const std::string& output = "", std::vector<std::string> inputs = {}) {
    Reporter->Answers = std::move(answers);
    TAskedRows asked(*Reporter);
    TCreateMdfOptions options;
    options.Output = {output.empty() ? Output() : output, true};
    options.Inputs = StoreFiles(*Store, *DataFile);
    options.Inputs.insert(options.Inputs.end(), inputs.begin(), inputs.end());
    options.Manual = manual;
    options.Chooser = &asked;
    try {
      return kestrav::CreateMdf(*Store, *DataFile, options, *Reporter);
    } catch (const std::exception& e) {
      Reporter->Message(e.what());
      return {};
    }
  }

  const std::vector<std::string>& Messages() const { return Reporter->Messages; }
  const std::vector<std::string>& Memo() const { return Reporter->Lines; }
  std::string Describe() const {
    std::string s = "lines:";
    for (const auto& l : Memo()) s += " [" + l + "]";
    s += " messages:";
    for (const auto& m : Messages()) s += " [" + m + "]";
    return s;
  }

  std::unique_ptr<ScratchDir> dir_;
  std::unique_ptr<TStore> Store;
  std::unique_ptr<TDataFile> DataFile;
  std::unique_ptr<TRowRecorder> Reporter;
};

// The output against the expected pages, naming the first page that differs.
::testing::AssertionResult SamePages(const std::vector<Page>& actual, const std::vector<Page>& expected) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << actual.size() << " pages written, " << expected.size() << " expected";
  for (std::size_t p = 0; p < actual.size(); ++p)
    if (actual[p] != expected[p]) return ::testing::AssertionFailure() << "page " << p << " differs";
  return ::testing::AssertionSuccess();
}

struct EdgeRow {
  std::string name;
  bool manual;
  std::int32_t headPages;  // the head page file holds pages 0 to headPages - 1
  std::vector<Frag> fragments;
  std::vector<std::optional<std::string>> answers;
  std::vector<Page> expected;          // the output, page by page
  std::vector<std::string> messages;   // message boxes up to the end of the size check
  std::vector<std::string> memo;       // lines Memo1 holds in this order
  std::size_t inputs;                  // input dialogs shown
};

TEST_F(CreateMdfTest, EdgeCases) {
  const std::int32_t n = N();
  ASSERT_GE(n, 80);
  const std::string N_ = std::to_string(n);
  const std::string declared = kSizeDiffers + std::to_string(std::int64_t{n} * kPageSize);
  const std::string found = "追加文件成功,寻找第";
  std::vector<Frag> many;  // 150 one-page copies of page 40, then the run from page 40
  for (int i = 0; i < 150; ++i) many.push_back({{Variant(40)}, 40, 30000 + 16 * i, {}});
  many.push_back(Run(40, n - 1, 9000));

  const std::vector<EdgeRow> rows = {
      {"complete head page file, automatic", false, n, {}, {}, Pages(0, n - 1),
       {kSizeEqual, kCheckDone}, {found + N_ + "页"}, 0},
      {"complete head page file, auto+manual asks and ends on 00000", true, n, {}, {"00000"},
       Pages(0, n - 1), {kSizeEqual, kCheckDone}, {found + N_ + "页", kNoCandidate}, 1},
      {"a cancelled input ends like 00000", true, n, {}, {std::nullopt}, Pages(0, n - 1),
       {kSizeEqual, kCheckDone}, {kNoCandidate}, 1},
      {"missing range, automatic: stops, says what the store holds after the gap, and warns with the declared "
       "bytes",
       false, 40, {Run(50, n - 1, 6000)}, {}, Pages(0, 39), {declared, kCheckDone},
       {found + "40页", "自动组合在页面40停止(no fragment begins there):碎片存储中还有1个碎片共" +
                            std::to_string(n - 50) +
                            "页的页号在其后;用手动方式或“组合MDF”取用(take them with the manual mode or Combine)"},
       0},
      {"missing range, auto+manual: the named row after the gap, zero pages before it", true, 40,
       {Run(50, n - 1, 6000)}, {"1", "00000"}, Cat({Pages(0, 39), Zeros(10), Pages(50, n - 1)}),
       {kSizeEqual, kCheckDone},
       {found + "40页", kNoCandidate, "选择行1", "1行,长度" + std::to_string(n - 50) + found + N_ + "页", kNoCandidate},
       2},
      {"one- and several-page candidates, automatic: the several-page one", false, 40,
       {{{Variant(40)}, 40, 5000, {}}, Run(40, n - 1, 9000)}, {}, Pages(0, n - 1), {kSizeEqual, kCheckDone},
       {"40找到后续页信息,第1行,页数目:1", "40找到后续页信息,第2行,页数目:" + std::to_string(n - 40),
        "40找到符合条件的后续页信息,共2行,其中页面数量超过1的有1行", found + N_ + "页"},
       0},
      {"one- and several-page candidates, auto+manual asks", true, 40,
       {{{Variant(40)}, 40, 5000, {}}, Run(40, n - 1, 9000)}, {"2", "00000"}, Pages(0, n - 1),
       {kSeveral, kSizeEqual, kCheckDone},
       {"40找到符合条件的后续页信息,共2行,其中页面数量超过1的有1行", "选择行2",
        "2行,长度" + std::to_string(n - 40) + found + N_ + "页", kNoCandidate},
       2},
      {"two one-page candidates: the automatic mode asks too", false, 40,
       {{{Variant(40)}, 40, 5000, {}}, {{P(40)}, 40, 9000, {}}}, {"2"}, Pages(0, 40),
       {kSeveral, declared, kCheckDone},
       {"40找到符合条件的后续页信息,共2行,其中页面数量超过1的有0行", "选择行2", "2行,长度1" + found + "41页"}, 1},
      {"a named row and the rows that lie in volume order after it, in one go", true, 40,
       {Run(45, 49, 20000), Run(50, 54, 5000), Run(60, 64, 5160), Run(70, n - 1, 5328)}, {"2", "00000"},
       Cat({Pages(0, 39), Zeros(10), Pages(50, 54), Zeros(5), Pages(60, 64), Zeros(5), Pages(70, n - 1)}),
       {kSizeEqual, kCheckDone},
       {"选择行2", "2行,长度5" + found + "55页", "3行,长度5" + found + "65页",
        "4行,长度" + std::to_string(n - 70) + found + N_ + "页", kNoCandidate},
       2},
      {"a named row below the next page is appended as it is", true, 40, {Run(30, 34, 7000)}, {"1", "00000"},
       Cat({Pages(0, 39), Pages(30, 34)}), {declared, kCheckDone}, {"选择行1", "1行,长度5" + found + "45页"}, 2},
      {"more than 101 candidates", false, 40, many, {}, Pages(0, n - 1), {kSizeEqual, kCheckDone},
       {"40找到后续页信息,第150行,页数目:1", "40找到后续页信息,第151行,页数目:" + std::to_string(n - 40),
        "40找到符合条件的后续页信息,共151行,其中页面数量超过1的有1行"},
       0},
      {"a row without pages is no candidate", false, 40, {{{}, 40, 5000, {}}, Run(40, n - 1, 9000)}, {},
       Pages(0, n - 1), {kSizeEqual, kCheckDone},
       {"40找到后续页信息,第2行,页数目:" + std::to_string(n - 40),
        "40找到符合条件的后续页信息,共1行,其中页面数量超过1的有1行"},
       0},
      {"a row number that is not a number: the conversion error, pages stay", true, 40, {Run(50, n - 1, 6000)},
       {"abc"}, Pages(0, 39), {KeptMessage(), "'abc' is not a valid integer value"}, {"选择行abc"}, 1},
      {"a row past the table is refused, pages stay", true, 40, {Run(50, n - 1, 6000)}, {"2"}, Pages(0, 39),
       {std::string(kRowNotInTable) + "2", KeptMessage()}, {"选择行2"}, 1},
      {"row 0 is the header, refused", true, 40, {Run(50, n - 1, 6000)}, {"0"}, Pages(0, 39),
       {std::string(kRowNotInTable) + "0", KeptMessage()}, {"选择行0"}, 1},
  };
  for (const EdgeRow& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    WriteStore(Pages(0, row.headPages - 1), row.fragments);
    OpenStore();
    const TCreateMdfResult result = CreateMdf(row.manual, row.answers);
    // A run that ends before its size check keeps its pages under a
    // temporary name, never under the output's.
    const bool done = std::find(row.messages.begin(), row.messages.end(), kCheckDone) != row.messages.end();
    EXPECT_NE(std::filesystem::exists(Output()), !done);
    EXPECT_TRUE(SamePages(SplitPages(test::ReadBytes(done ? Output() : Kept())), row.expected)) << Describe();
    EXPECT_EQ(Messages(), row.messages) << Describe();
    EXPECT_TRUE(HoldsInOrder(Memo(), row.memo)) << Describe();
    EXPECT_EQ(Reporter->Questions.size(), row.inputs);
    for (const auto& q : Reporter->Questions) {
      EXPECT_EQ(q.Caption, "下一个行号");
      EXPECT_EQ(q.Prompt, "Prompt");
    }
    // A run that reaches the size check reports how it ended; the current
    // database file stays the head page file (the window opens the output).
    if (std::find(row.messages.begin(), row.messages.end(), kCheckDone) != row.messages.end()) {
      const bool equal = std::find(row.messages.begin(), row.messages.end(), kSizeEqual) != row.messages.end();
      EXPECT_EQ(result.Status, equal ? TCreateMdfStatus::SizeConfirmed : TCreateMdfStatus::SizeDiffers);
      EXPECT_TRUE(SameFile(result.OutputPath, Output()));
      EXPECT_EQ(result.PagesWritten, static_cast<std::int64_t>(row.expected.size()));
      // Pages are left out exactly where the line says so.
      const bool said = std::any_of(row.memo.begin(), row.memo.end(),
                                    [](const std::string& l) { return l.rfind("自动组合在页面", 0) == 0; });
      EXPECT_EQ(result.PagesLeftOut, said ? n - 50 : 0);
    }
    EXPECT_EQ(DataFile->DataFileStream.Path(), HeadFile());
    EXPECT_EQ(DataFile->PageRecordSize, kPageRecordSize);
  }
}

struct RepairRow {
  const char* name;
  std::int16_t spc;
  int cutSectors;  // sectors of page 59 that the head page file holds wrong
  bool manual;
  bool mended;
};

TEST_F(CreateMdfTest, PageTailRepairBeforeAFollowOnFragment) {
  const std::int32_t n = N();
  const RepairRow rows[] = {
      {"16 sectors per cluster: the repair never runs", 16, 8, false, false},
      {"8 sectors: half a page mended from the lead-in", 8, 8, false, true},
      {"1 sector: five sectors mended", 1, 5, false, true},
      {"1 sector: fifteen sectors mended by the last trial", 1, 15, false, true},
      {"a named row that continues the last page mends it too", 8, 8, true, true},
  };
  for (const RepairRow& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    auto head = Pages(0, 59);
    head[59] = Cut(P(59), row.cutSectors);
    ASSERT_FALSE(CheckPageIntegrity(head[59]));
    // Row 1 continues page 59; row 2, a second candidate, makes the
    // auto+manual mode ask.
    Frag next = Run(60, n - 1, 6000);
    next.leadIn = LeadInAfter(P(59), row.cutSectors);
    WriteStore(head, {next, {{Variant(60)}, 60, 30000, {}}}, row.spc);
    OpenStore();
    CreateMdf(row.manual, {"1", "00000"});
    auto expected = Pages(0, n - 1);
    if (!row.mended) expected[59] = head[59];
    EXPECT_TRUE(SamePages(SplitPages(test::ReadBytes(Output())), expected)) << Describe();
    std::vector<std::string> messages{kSizeEqual, kCheckDone};
    if (row.manual) messages.insert(messages.begin(), kSeveral);
    EXPECT_EQ(Messages(), messages) << Describe();
  }
}

TEST_F(CreateMdfTest, LeadInFileMissing) {
  const std::int32_t n = N();
  for (std::int16_t spc : {std::int16_t{8}, std::int16_t{16}}) {
    SCOPED_TRACE(spc);
    Fresh();
    WriteStore(Pages(0, 39), {Run(40, n - 1, 6000)}, spc);
    OpenStore();
    std::filesystem::remove(StoreFolder() + "ctlinfo1");
    CreateMdf(false);
    if (spc == 8) {
      // Only the repair reads the lead-in: it stops the run, pages stay.
      EXPECT_EQ(Messages(), (std::vector<std::string>{"文件打开失败", "系统异常错误3", KeptMessage()}));
      EXPECT_FALSE(std::filesystem::exists(Output()));
      EXPECT_TRUE(SamePages(SplitPages(test::ReadBytes(Kept())), Pages(0, 39)));
    } else {
      EXPECT_EQ(Messages(), (std::vector<std::string>{kSizeEqual, kCheckDone}));
      EXPECT_TRUE(SamePages(SplitPages(test::ReadBytes(Output())), Pages(0, n - 1)));
    }
  }
}

TEST_F(CreateMdfTest, ReadFragmentLeadIn) {
  std::vector<std::uint8_t> leadIn(kLeadInSize);
  for (std::size_t i = 0; i < leadIn.size(); ++i) leadIn[i] = static_cast<std::uint8_t>(i * 13);
  WriteStore(Pages(0, 39), {Run(40, 44, 6000), {Pages(50, 51), 50, 7000, leadIn}});
  const std::string path = StoreFolder() + "ctlinfo1";
  std::vector<std::uint8_t> dest(kLeadInSize, 0x77);
  test::TRecorder reporter;
  const auto ReadLeadIn = [&](const std::string& file, std::int32_t index, std::span<std::uint8_t> to) {
    return ReadFragmentLeadIn(file, index, to, reporter);
  };

  EXPECT_EQ(ReadLeadIn(path, 1, dest), 0);
  EXPECT_EQ(dest, leadIn);
  EXPECT_EQ(ReadLeadIn(path, 0, dest), 0);
  EXPECT_EQ(dest, std::vector<std::uint8_t>(kLeadInSize, 0));
  // A record that is not there leaves the destination as it was.
  dest.assign(kLeadInSize, 0x77);
  for (std::int32_t index : {2, 1000, -1})
    EXPECT_EQ(ReadLeadIn(path, index, dest), 0) << index;
  EXPECT_EQ(dest, std::vector<std::uint8_t>(kLeadInSize, 0x77));
  EXPECT_TRUE(reporter.Messages.empty());

  EXPECT_EQ(ReadLeadIn(StoreFolder() + "ctlinfo9", 0, dest), 1);
  EXPECT_EQ(reporter.Messages, std::vector<std::string>{"文件打开失败"});
}

TEST_F(CreateMdfTest, OutputIsNeverTheSourceOrAStoreFile) {
  const std::int32_t n = N();
  WriteStore(Pages(0, 39), {Run(40, n - 1, 6000)});
  const std::string image = Path("disk.img");
  ASSERT_TRUE(test::MakeSparseFile(image, 1 << 20));
  OpenStore();
  for (const std::string& target : {FragmentFile(), HeadFile(), StoreFolder() + "ctlinfo1",
                                    StoreFolder() + "sysinfo", image, StoreFolder() + "./allmdf"}) {
    SCOPED_TRACE(target);
    Reporter->Clear();
    const std::string before = test::FileDigest(target);
    // The inputs as the tools name them: the store's files and the source.
    EXPECT_EQ(CreateMdf(false, {}, target, {image}).Status, TCreateMdfStatus::Failed);
    EXPECT_EQ(Messages(), std::vector<std::string>{kOutputIsInput + target});
    EXPECT_EQ(test::FileDigest(target), before);
  }
  EXPECT_TRUE(Memo().empty());
}

TEST_F(CreateMdfTest, UncreatableOutput) {
  WriteStore(Pages(0, 39), {});
  OpenStore();
  EXPECT_EQ(CreateMdf(false, {}, Path("missing") + "/out.mdf").Status, TCreateMdfStatus::Failed);
  EXPECT_EQ(Messages(), std::vector<std::string>{"error,无法创建文件"});
  EXPECT_TRUE(Memo().empty());
}


// A PFS page (page `pageNo`, no protection) whose slot-0 record holds
// `bytes`, one per page it describes.
Page PfsPage(std::int32_t pageNo, const std::vector<std::uint8_t>& bytes) {
  Page p(kPageSize, 0);
  p[0] = 1;
  p[1] = 11;
  PutI32(p, 24, 99);
  PutI32(p, 32, pageNo);
  PutU16(p, 8190, 96);
  PutU16(p, 98, static_cast<std::uint16_t>(4 + bytes.size()));
  std::copy(bytes.begin(), bytes.end(), p.begin() + 100);
  return p;
}

// The pages lacking at the end of a file, as its own PFS pages tell them.
TEST(DescribeMissingTail, FreeHeldAndUnknownPagesByThePfsPages) {
  std::vector<std::uint8_t> bytes(13, 0);  // pages 0 to 12
  bytes[10] = 0x40;  // allocated
  bytes[11] = 0x00;  // free
  bytes[12] = 0x44;  // allocated, half full
  // 13: beyond the record, not described
  Page broken = PfsPage(1, bytes);
  broken[1] = 1;  // not a PFS page
  const struct {
    const char* name;
    std::map<std::int64_t, Page> file;  // pages present
    std::int64_t written, declared;
    TMissingTail expected;
  } rows[] = {
      {"pages described by PFS page 1", {{1, PfsPage(1, bytes)}}, 10, 14, {4, 1, 2, 1}},
      {"nothing missing", {{1, PfsPage(1, bytes)}}, 14, 14, {0, 0, 0, 0}},
      {"more written than declared", {{1, PfsPage(1, bytes)}}, 20, 14, {0, 0, 0, 0}},
      {"PFS page 1 not written", {}, 1, 5, {4, 0, 0, 4}},
      {"a page at PFS page 1's place that is not one", {{1, broken}}, 10, 14, {4, 0, 0, 4}},
      {"an unreadable PFS page", {}, 10, 12, {2, 0, 0, 2}},
      {"pages of the next PFS interval, whose PFS page is missing", {{1, PfsPage(1, std::vector<std::uint8_t>(8088, 0))}},
       8080, 8090, {10, 8, 0, 2}},
  };
  for (const auto& row : rows) {
    std::vector<std::int64_t> reads;
    const auto read = [&](std::int64_t n, std::span<std::uint8_t> page) {
      reads.push_back(n);
      const auto it = row.file.find(n);
      if (it == row.file.end()) return false;
      std::copy(it->second.begin(), it->second.end(), page.begin());
      return true;
    };
    EXPECT_EQ(DescribeMissingTail(read, row.written, row.declared), row.expected) << row.name;
    for (std::int64_t n : reads) EXPECT_LT(n, row.written) << row.name << ": read a page not written";
  }
}

}  // namespace
}  // namespace kestrav

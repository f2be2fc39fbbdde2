// Combine MDF and Create data file over stores written record by record:
// zero pages in the gaps and up to the declared size, the page-tail repair
// where items touch, the order and kinds of pages a created data file
// keeps, and the failures that end either command.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "assemble/AssemblyFixture.h"
#include "assemble/Combine.h"
#include "platform/ByteReader.h"
#include "platform/Interrupt.h"

namespace kestrav {
namespace {

using namespace test;

constexpr char kCheckDone[] = "系统检查完毕,现在可以浏览表结构和数据。";
constexpr char kOutputIsInput[] =
    "error,输出文件不能是扫描的源文件或碎片文件(output is the source or a store file):";

// A page that says which page it stands for: its number in the header and
// in every byte of its body. `type` 1 is a data page.
Page Marker(std::int32_t pageNo, std::uint8_t type = 1) {
  Page p(kPageSize, static_cast<std::uint8_t>(pageNo % 251 + 1));
  std::fill(p.begin(), p.begin() + 96, 0);
  p[0] = 1;
  p[1] = type;
  PutI32(p, 32, pageNo);
  PutU16(p, 36, 1);
  return p;
}
std::vector<Page> Markers(std::int32_t first, std::int32_t last) {
  std::vector<Page> v;
  for (std::int32_t p = first; p <= last; ++p) v.push_back(Marker(p));
  return v;
}
// The line of a page that ends an item, refuted by its own evidence, that
// no tail in the store makes whole (marker pages have no record structure).
std::string Unmended(std::int32_t page) {
  return "页面" + std::to_string(page) + "被截断,存储中没有使它完整的后半部分,按读出的写入(page cut, rest not found)";
}
std::vector<Page> Zeros(std::int32_t n) { return std::vector<Page>(static_cast<std::size_t>(n), ZeroPage()); }
std::vector<Page> Cat(std::initializer_list<std::vector<Page>> parts) {
  std::vector<Page> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class CombineTest : public AssemblyTest {
 protected:
  static Page P(std::int32_t n) { return PageOf(OwnDatabase(), n); }
  static std::vector<Page> Pages(std::int32_t first, std::int32_t last) { return PagesOf(OwnDatabase(), first, last); }

};

struct CombineRow {
  std::string name;
  std::vector<Page> head;
  std::vector<Frag> fragments;
  std::int16_t spc;
  std::function<void()> list;   // builds the fragment list after the head choice
  std::vector<Page> expected;   // the output
  std::vector<std::string> lines;
  std::vector<std::string> messages;
  int gauge;
  TWriteStatus status;
};

TEST_F(CombineTest, EdgeCases) {
  const Page cut99 = Cut(P(99), 8);
  ASSERT_FALSE(CheckPageIntegrity(cut99));
  const Frag continues99{Markers(100, 119), 100, 6000, LeadInAfter(P(99), 8)};
  const Frag foreignLeadIn{Markers(100, 119), 100, 6000, ForeignSectors(P(99), kLeadInSize)};
  const auto rows12 = [this] { ChooseRows({1}); };
  const std::vector<CombineRow> rows = {
      {"items 0-99 and 120-149 of 200 pages: zero pages between and after", Pages(0, 99),
       {{Markers(120, 149), 120, 5000, {}}}, 8, rows12,
       Cat({Pages(0, 99), Zeros(20), Markers(120, 149), Zeros(50)}), {Unmended(149), "组合完毕"}, {}, 100,
       TWriteStatus::Written},
      {"the head run alone is filled up to the declared size", Pages(0, 59), {}, 8, nullptr,
       Cat({Pages(0, 59), Zeros(140)}), {"组合完毕"}, {}, 0, TWriteStatus::Written},
      {"touching items on clusters of 8 sectors: the page before the boundary is mended",
       Cat({Pages(0, 98), {cut99}}), {continues99}, 8, rows12,
       Cat({Pages(0, 99), Markers(100, 119), Zeros(80)}), {Unmended(119), "组合完毕"}, {}, 100, TWriteStatus::Written},
      {"touching items on clusters of 16 sectors: no repair", Cat({Pages(0, 98), {cut99}}), {continues99}, 16,
       rows12, Cat({Pages(0, 98), {cut99}, Markers(100, 119), Zeros(80)}), {"组合完毕"}, {}, 100, TWriteStatus::Written},
      {"no trial passes: the page stays as it was read, and that is said", Cat({Pages(0, 98), {cut99}}),
       {foreignLeadIn}, 8, rows12, Cat({Pages(0, 98), {cut99}, Markers(100, 119), Zeros(80)}),
       {Unmended(99), Unmended(119), "组合完毕"}, {}, 100, TWriteStatus::Written},
      {"the last item reaches the declared size: no zero page after it", Pages(0, 99),
       {{Markers(100, 199), 100, 5000, LeadInAfter(P(99), 8)}}, 16, rows12,
       Cat({Pages(0, 99), Markers(100, 199)}), {"组合完毕"}, {}, 100, TWriteStatus::Written},
      {"a short head page file record: the output is closed with the pages so far", Pages(0, 39), {}, 8,
       [this] { DataFile->HeadPageCount = 45; }, Pages(0, 39), {}, {"read headfile error"}, 0, TWriteStatus::Failed},
      {"a fragment record past the fragment file", Pages(0, 39), {{Markers(50, 59), 50, 5000, {}}}, 8,
       [&] {
         rows12();
         Store->FragmentTable[0].FilePos = 15;  // records 5 to 14
       },
       Cat({Pages(0, 39), Zeros(10), Markers(55, 59)}), {}, {"read file error"}, 100, TWriteStatus::Failed},
  };
  for (const CombineRow& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    WriteStore(row.head, row.fragments, row.spc);
    OpenStore();
    if (row.list) row.list();
    EXPECT_EQ(Combine(), row.status);
    // A run that fails keeps its pages under a temporary name, and says so.
    const bool failed = row.status == TWriteStatus::Failed;
    EXPECT_NE(FileExists(Output()), failed);
    EXPECT_TRUE(SamePages(failed ? KeptPages() : Written(), row.expected)) << Describe();
    EXPECT_EQ(Lines(), row.lines) << Describe();
    auto messages = row.messages;
    if (failed) messages.push_back(KeptMessage());
    EXPECT_EQ(Messages(), messages);
    EXPECT_EQ(Reporter->Gauge, row.gauge);
    // The current database file stays the head page file.
    EXPECT_EQ(DataFile->DataFileStream.Path(), HeadFile());
  }
}

// The pages Combine MDF mends, without writing a file: what browsing a
// store reads instead of the cut pages.
TEST_F(CombineTest, MendedPagesAreThePagesCombineMends) {
  const Page cut99 = Cut(P(99), 8), cut59 = Cut(P(59), 8);
  struct Row {
    const char* name;
    std::vector<Page> head;
    std::vector<Frag> fragments;
    std::int16_t spc;
    std::vector<std::int32_t> rows;  // chosen, 1-based
    std::vector<std::tuple<bool, std::int64_t, Page>> mended;
  };
  const std::vector<Row> rows = {
      {"the head run's last page, mended from the next fragment's lead-in", Cat({Pages(0, 98), {cut99}}),
       {{Markers(100, 119), 100, 6000, LeadInAfter(P(99), 8)}}, 8, {1}, {{true, 99, P(99)}}},
      {"a fragment's last page: its last record of the fragment file", Pages(0, 49),
       {{Cat({Pages(50, 58), {cut59}}), 50, 5000, {}}, {Pages(60, 69), 60, 6000, LeadInAfter(P(59), 8)}}, 8,
       {1, 2}, {{false, 9, P(59)}}},
      {"clusters of 16 sectors: nothing", Cat({Pages(0, 98), {cut99}}),
       {{Markers(100, 119), 100, 6000, LeadInAfter(P(99), 8)}}, 16, {1}, {}},
      {"no trial passes: nothing", Cat({Pages(0, 98), {cut99}}),
       {{Markers(100, 119), 100, 6000, ForeignSectors(P(99), kLeadInSize)}}, 8, {1}, {}},
      {"items that do not touch: nothing", Cat({Pages(0, 98), {cut99}}),
       {{Markers(101, 119), 101, 6000, LeadInAfter(P(99), 8)}}, 8, {1}, {}},
      {"a whole page stays as it is: nothing", Pages(0, 99),
       {{Markers(100, 119), 100, 6000, LeadInAfter(P(99), 8)}}, 8, {1}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    WriteStore(row.head, row.fragments, row.spc);
    OpenStore();
    ChooseRows(row.rows);
    std::vector<std::tuple<bool, std::int64_t, Page>> got;
    for (const TMendedPage& page : MendedPages(*Store, *DataFile, List, *Reporter))
      got.emplace_back(page.InHeadPageFile, page.Record, page.Page);
    EXPECT_EQ(got, row.mended);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(Lines().empty());
  }
}

TEST_F(CombineTest, ListsThatAreNotCombined) {
  WriteStore(Pages(0, 39), {{Markers(40, 59), 40, 5000, {}}, {Markers(50, 69), 50, 6000, {}}});
  OpenStore();
  // The first item does not start at page 0: nothing written, nothing said.
  List[0].FirstPage = 1;
  EXPECT_EQ(Combine(), TWriteStatus::NotStarted);
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(FileExists(Output()));
  // An empty list, or no output named, does nothing either.
  List.clear();
  EXPECT_EQ(Combine(), TWriteStatus::NotStarted);
  AddItem(0, 0, 40);
  TWriteOptions none = WriteOptions();
  none.Output.Path.clear();
  EXPECT_EQ(CombineMdf(*Store, *DataFile, List, none, *Reporter), TWriteStatus::NotStarted);
  EXPECT_FALSE(FileExists(Output()));
  // Items that overlap would put pages at the wrong places: refused before
  // anything is written.
  List.clear();
  AddItem(0, 0, 40);
  AddItem(1, 40, 20);
  AddItem(2, 50, 20);
  EXPECT_EQ(Combine(), TWriteStatus::Overlapping);
  EXPECT_EQ(Messages(), std::vector<std::string>{"error"});
  EXPECT_FALSE(FileExists(Output()));
}

TEST_F(CombineTest, ALeadInThatCannotBeReadEndsTheCommand) {
  WriteStore(Pages(0, 99), {{Markers(100, 119), 100, 6000, {}}}, 8);
  OpenStore();
  ChooseRows({1});
  std::filesystem::remove(StoreFolder() + "ctlinfo1");
  EXPECT_EQ(Combine(), TWriteStatus::Failed);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"文件打开失败", "系统异常错误3", KeptMessage()}));
  EXPECT_FALSE(FileExists(Output()));
  EXPECT_TRUE(SamePages(KeptPages(), Pages(0, 99)));
  EXPECT_TRUE(Lines().empty());
}

// A stop asked for while a file is written ends the command at the next
// page: what was written stays under the temporary name, nothing under the
// output's own.
struct TStopAfterFirstItem : TAssemblyRecorder {
  void Yield() override { RequestInterrupt(); }
};

TEST_F(CombineTest, AStopLeavesThePagesSoFarUnderTheTemporaryName) {
  for (const bool dataFile : {false, true}) {
    SCOPED_TRACE(dataFile ? "create data file" : "combine");
    Fresh();
    Reporter = std::make_unique<TStopAfterFirstItem>();
    WriteStore(Pages(0, 99), {{Markers(100, 149), 100, 5000, LeadInAfter(P(99), 8)}}, 16);
    OpenStore();
    ChooseRows({1});
    if (dataFile) {
      RequestInterrupt();  // at the first page
      EXPECT_THROW(CreateDataFile(), TInterrupted);
    } else {
      EXPECT_THROW(Combine(), TInterrupted);
    }
    ClearInterrupt();
    EXPECT_FALSE(FileExists(Output()));
    if (dataFile) {
      // Nothing written: nothing kept.
      EXPECT_FALSE(FileExists(Kept()));
    } else {
      EXPECT_TRUE(SamePages(KeptPages(), Pages(0, 99))) << Describe();
    }
  }
}

TEST_F(CombineTest, TheOutputIsNeverAFileBeingRead) {
  WriteStore(Pages(0, 39), {{Markers(40, 59), 40, 5000, {}}});
  OpenStore();
  for (const std::string& target : {HeadFile(), FragmentFile(), StoreFolder() + "ctlinfo1", StoreFolder() + "sysinfo"}) {
    SCOPED_TRACE(target);
    const std::string before = FileDigest(target);
    for (bool combine : {true, false}) {
      Reporter->Clear();
      EXPECT_EQ(combine ? Combine(target) : CreateDataFile(target), TWriteStatus::Failed);
      EXPECT_EQ(Messages(), std::vector<std::string>{kOutputIsInput + target});
      EXPECT_EQ(FileDigest(target), before);
    }
  }
}

TEST_F(CombineTest, UncreatableOutput) {
  WriteStore(Pages(0, 39), {});
  OpenStore();
  for (bool combine : {true, false}) {
    Reporter->Clear();
    const std::string target = Path("missing") + "/out.mdf";
    EXPECT_EQ(combine ? Combine(target) : CreateDataFile(target), TWriteStatus::Failed);
    EXPECT_EQ(Messages(), std::vector<std::string>{"error,无法创建文件"});
  }
}

// An existing output is replaced only when the options say so.
TEST_F(CombineTest, AnExistingOutputIsKeptUnlessReplacing) {
  WriteStore(Pages(0, 39), {});
  OpenStore();
  ASSERT_TRUE(WriteBytes(Output(), std::vector<std::uint8_t>(10, 7)));
  for (bool combine : {true, false}) {
    Reporter->Clear();
    TWriteOptions keep = WriteOptions();
    keep.Output.ReplaceExisting = false;
    const TWriteStatus status = combine ? CombineMdf(*Store, *DataFile, List, keep, *Reporter)
                                        : kestrav::CreateDataFile(*Store, *DataFile, keep, *Reporter);
    EXPECT_EQ(status, TWriteStatus::Failed);
    EXPECT_EQ(ReadBytes(Output()), std::vector<std::uint8_t>(10, 7));
    EXPECT_EQ(Messages().size(), 1u);
  }
  EXPECT_EQ(Combine(), TWriteStatus::Written);
  EXPECT_TRUE(SamePages(Written(), Cat({Pages(0, 39), Zeros(160)})));
}

// ---- Create data file ----

TEST_F(CombineTest, CreateDataFileKeepsTheHeadAndTheRowBearingPagesOfTheFragmentsInRowOrder) {
  // Row 1: Letters' data pages. Row 2: IAM, data and boot pages. Row 3: a
  // text page, an index page and a PFS page. Row 4: Numbers' data pages.
  WriteStore(Pages(0, 39), {{Pages(88, 99), 88, 5000, {}},
                            {Pages(8, 16), 8, 6000, {}},
                            {{Marker(150, 3), Marker(151, 2), P(1)}, 150, 7000, {}},
                            {Pages(40, 45), 40, 8000, {}}},
             16);
  OpenStore();
  EXPECT_EQ(CreateDataFile(), TWriteStatus::Written);
  const std::vector<Page> expected =
      Cat({Pages(0, 39), Pages(88, 99), {P(10), P(12), P(14)}, {Marker(150, 3)}, Pages(40, 45)});
  EXPECT_TRUE(SamePages(Written(), expected)) << Describe();
  EXPECT_EQ(Messages(), std::vector<std::string>{kCheckDone});
  EXPECT_EQ(DataFile->DataFileStream.Path(), HeadFile());
}

TEST_F(CombineTest, CreateDataFileSkipsFragmentsEndingBeyondPage557825) {
  const std::int32_t bound = 557825;
  WriteStore(Pages(0, 39), {{{Marker(1)}, bound - 1, 5000, {}},         // ends at 557825: taken
                            {{Marker(2)}, bound, 5016, {}},             // ends at 557826: skipped
                            {Markers(3, 27), bound - 25, 6000, {}},     // 25 pages ending at 557825: taken
                            {Markers(30, 55), bound - 25, 7000, {}}},   // 26 pages ending at 557826: skipped
             16);
  OpenStore();
  CreateDataFile();
  EXPECT_TRUE(SamePages(Written(), Cat({Pages(0, 39), {Marker(1)}, Markers(3, 27)}))) << Describe();
}

TEST_F(CombineTest, CreateDataFileMendsACutPageFromTheFragmentThatStartsWithThePageAfterIt) {
  // Row 1 ends with page 44, cut. Row 2 is another copy of page 44, whose
  // lead-in does not hold the tail of page 44. Row 3 starts with page 45;
  // its lead-in holds that tail.
  Page copy44 = P(44);
  copy44[4000] ^= 0x55;
  const Page cut44 = Cut(P(44), 8);
  WriteStore(Pages(0, 39), {{Cat({Pages(40, 43), {cut44}}), 40, 5000, {}},
                            {{copy44}, 44, 9000, {}},
                            {Pages(45, 49), 45, 6000, LeadInAfter(P(44), 8)}},
             8);
  OpenStore();
  CreateDataFile();
  EXPECT_TRUE(SamePages(Written(), Cat({Pages(0, 44), {copy44}, Pages(45, 49)}))) << Describe();
  // With clusters of a page no repair runs.
  Fresh();
  WriteStore(Pages(0, 39), {{Cat({Pages(40, 43), {cut44}}), 40, 5000, {}},
                            {Pages(45, 49), 45, 6000, LeadInAfter(P(44), 8)}},
             16);
  OpenStore();
  CreateDataFile();
  EXPECT_TRUE(SamePages(Written(), Cat({Pages(0, 43), {cut44}, Pages(45, 49)}))) << Describe();
}

TEST_F(CombineTest, CreateDataFileStopsAtAnUnreadableRecord) {
  WriteStore(Pages(0, 39), {{Pages(40, 45), 40, 5000, {}}, {Pages(50, 52), 50, 6000, {}}}, 16);
  OpenStore();
  Store->FragmentTable[1].FilePos = 12;  // records 9 to 11, the file holds 9
  EXPECT_EQ(CreateDataFile(), TWriteStatus::Failed);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"error,读取碎片文件失败page9", KeptMessage()}));
  EXPECT_FALSE(FileExists(Output()));
  EXPECT_TRUE(SamePages(KeptPages(), Cat({Pages(0, 39), Pages(40, 45)})));
  // A lead-in that cannot be read.
  Fresh();
  WriteStore(Pages(0, 39), {{Pages(40, 44), 40, 5000, {}}, {Pages(45, 49), 45, 6000, {}}}, 8);
  OpenStore();
  std::filesystem::remove(StoreFolder() + "ctlinfo1");
  EXPECT_EQ(CreateDataFile(), TWriteStatus::Failed);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"文件打开失败", "系统异常错误3", KeptMessage()}));
  EXPECT_FALSE(FileExists(Output()));
  EXPECT_TRUE(SamePages(KeptPages(), Pages(0, 44)));
}

}  // namespace
}  // namespace kestrav

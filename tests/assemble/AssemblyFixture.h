// Fragment stores written record by record, for the tests of the assembly
// tools and of the command line's assembly: the synthetic databases they
// are cut from, page helpers, a fixture that writes a head page file and
// fragments in row order into a scratch folder, and one that opens such a
// store with the engines and runs the assembly tools on it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "assemble/AssemblyState.h"
#include "assemble/Combine.h"
#include "assemble/CutPages.h"
#include "assemble/FragmentList.h"
#include "assemble/PageCheck.h"
#include "assemble/SecondSearch.h"
#include "format/Page.h"
#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "scan/DataFile.h"
#include "scan/OpenStore.h"
#include "scan/Scan.h"
#include "scan/StoreRecords.h"
#include "support/DiskImages.h"
#include "support/Recorder.h"
#include "support/StoreFiles.h"
#include "volume/Volume.h"
#include "support/SyntheticDb.h"

namespace kestrav::test {

inline Page ZeroPage() { return Page(kPageSize, 0); }

inline bool AllZero(const Page& p) {
  return std::all_of(p.begin(), p.end(), [](std::uint8_t b) { return b == 0; });
}

// Two SQL Server 2000 files of 200 declared pages with torn-page bits and
// the same layout: IAM pages 8 to 25 (all inside the first 40 pages),
// table Numbers on pages 17 to 24 and 40 to 81, Letters on 26 to 31, 33,
// 34 and 88 to 99, pages 100 to 199 free. In the foreign file an empty
// table comes first, so its objects carry other ids at the same pages.
inline SynthDatabase BuildTornBitsDatabase(bool foreign) {
  auto options = OptionsFor("SQL2000");
  options.Protection = SynthProtection::TornBits;
  options.MinPages = 200;
  std::vector<SynthTable> tables;
  if (foreign) tables.push_back(SynthTable{"Unused", {{"Id", "int"}}, {}, 0});
  tables.push_back(CountingTable("Numbers", 2000, 40));
  tables.push_back(CountingTable("Letters", 800, 40));
  return BuildSynthDatabase(options, tables);
}
inline const SynthDatabase& OwnDatabase() {
  static const SynthDatabase db = BuildTornBitsDatabase(false);
  return db;
}
inline const SynthDatabase& ForeignDatabase() {
  static const SynthDatabase db = BuildTornBitsDatabase(true);
  return db;
}
inline Page PageOf(const SynthDatabase& db, std::int32_t n) {
  const auto at = db.Bytes.begin() + static_cast<std::ptrdiff_t>(n) * kPageSize;
  return Page(at, at + kPageSize);
}
inline std::vector<Page> PagesOf(const SynthDatabase& db, std::int32_t first, std::int32_t last) {
  std::vector<Page> v;
  for (std::int32_t p = first; p <= last; ++p) v.push_back(PageOf(db, p));
  return v;
}

// Sectors whose two low bits differ from the page's torn-page pattern.
inline Page ForeignSectors(const Page& page, std::size_t bytes) {
  const std::uint8_t pattern = page[60] & 3;
  return Page(bytes, static_cast<std::uint8_t>(0xEC | ((pattern ^ 3) & 3)));
}

// The page with its last `sectors` sectors replaced by foreign bytes, as a
// page cut at a fragment boundary is read.
inline Page Cut(const Page& page, int sectors) {
  Page cut = page;
  const Page foreign = ForeignSectors(page, static_cast<std::size_t>(sectors) * kSectorSize);
  std::copy(foreign.begin(), foreign.end(), cut.end() - static_cast<std::ptrdiff_t>(foreign.size()));
  return cut;
}

// The 15 sectors before a fragment that continues `page`: foreign sectors,
// then the last `sectors` sectors of the page.
inline Page LeadInAfter(const Page& page, int sectors) {
  Page leadIn = ForeignSectors(page, kLeadInSize);
  const std::size_t n = static_cast<std::size_t>(sectors) * kSectorSize;
  std::copy(page.end() - static_cast<std::ptrdiff_t>(n), page.end(), leadIn.end() - static_cast<std::ptrdiff_t>(n));
  return leadIn;
}

// The output against the expected pages, naming the first page that differs.
inline ::testing::AssertionResult SamePages(const std::vector<Page>& actual, const std::vector<Page>& expected) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << actual.size() << " pages written, " << expected.size() << " expected";
  for (std::size_t p = 0; p < actual.size(); ++p)
    if (actual[p] != expected[p]) return ::testing::AssertionFailure() << "page " << p << " differs";
  return ::testing::AssertionSuccess();
}

class AssemblyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::make_unique<ScratchDir>(std::string("assembly_") + info->test_suite_name() + "_" + info->name());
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
    WriteHeadPageFile(StoreFolder(), 800, head);
    WriteFragmentStore(StoreFolder(), fragments, spc);
  }

  std::unique_ptr<ScratchDir> dir_;
};

// What a scan reports, recorded.
struct TImageScanRecorder : TRecorder, TScanReporter {};

// A recorder that keeps the gauge as the engines last set it.
struct TAssemblyRecorder : TRecorder {
  void Percent(int percent) override { Gauge = percent; }
  int Gauge = 0;
};

// The assembly tools on the engines, over a store written record by
// record: the store, the current database file, its assembly state and the
// fragment list the commands take, as a run of the tool holds them.
class AssemblyTest : public AssemblyStoreTest {
 protected:
  void SetUp() override {
    AssemblyStoreTest::SetUp();
    Fresh();
  }

  // A new store, database file, assembly state, list and reporter.
  void Fresh() {
    Store = std::make_unique<TStore>();
    DataFile = std::make_unique<TDataFile>();
    Assembly = std::make_unique<AssemblyState>();
    List.clear();
    Reporter = std::make_unique<TAssemblyRecorder>();
    std::filesystem::remove(Output());
    std::filesystem::remove(Kept());
  }

  // Steps 2 and 3: the store opened, its fragment table read, its head page
  // file chosen and its assembly begun; the list is the head run. What they
  // reported is dropped.
  void OpenStore(const std::string& head = "") {
    ASSERT_TRUE(kestrav::OpenStore(*Store, FragmentFile(), *Reporter).Ok);
    ASSERT_FALSE(Store->HeadPageFiles.empty());
    ASSERT_TRUE(LoadFragmentGrid(*Store, Store->FragmentIndexPath(), *Reporter));
    Choose(head.empty() ? HeadFile() : head);
  }
  // A head page file chosen and its assembly begun (kept when it is the
  // one chosen before); the list as the choice shows it.
  void Choose(const std::string& head) {
    ASSERT_TRUE(ChooseDatabaseFile(*DataFile, head, *Reporter).Usable());
    SizeFromMendedHead(*Store, *DataFile);
    BeginAssembly(*Store, *DataFile, *Assembly, *Reporter);
    FillList();
    Reporter->Clear();
  }

  // The list as the second search leaves it (head run, then the chosen
  // fragments in row order), sorted by first page.
  void FillList() {
    List = BuildFragmentList(Store->FragmentTable, DataFile->HeadPageCount, Assembly->FragmentChosen);
    kestrav::SortByFirstPage(List);
  }
  // The rows (1-based) chosen, and the list filled with them.
  void ChooseRows(const std::vector<std::int32_t>& rows) {
    for (std::int32_t r : rows) Assembly->FragmentChosen.Choose(r - 1);
    FillList();
  }
  // Adds an item as the second search would for that row (0: the head run).
  void AddItem(std::int64_t row, std::int64_t first, std::int64_t pages) {
    List.push_back({first, first + pages, pages * 8, row, static_cast<std::int64_t>(List.size() + 1)});
  }
  // The list as [first page, end page) per item, in list order.
  std::vector<std::pair<std::int64_t, std::int64_t>> ListRanges() const {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const TListEntry& entry : List) ranges.emplace_back(entry.FirstPage, entry.EndPage);
    return ranges;
  }

  // One run of the second search on the list; when it chose fragments the
  // list is made again in row order (not sorted).
  TSearchResult SecondSearch() {
    Reporter->Lines.clear();
    const TSearchResult result = kestrav::SecondSearch(*Store, *DataFile, *Assembly, List, *Reporter);
    if (result.Status == TSearchStatus::Done && result.Found > 0)
      List = BuildFragmentList(Store->FragmentTable, DataFile->HeadPageCount, Assembly->FragmentChosen);
    return result;
  }
  void SortByFirstPage() { kestrav::SortByFirstPage(List); }
  // Second searches, each followed by the sort, until one finds nothing;
  // the number of runs that found something.
  int SearchUntilNothingFound(int limit = 50) {
    for (int run = 0; run < limit; ++run) {
      const TSearchResult result = SecondSearch();
      SortByFirstPage();
      if (result.Status != TSearchStatus::Done || result.Found == 0) return run;
    }
    return limit;
  }

  TPageCheckResult CheckPages() {
    Reporter->Lines.clear();
    return kestrav::CheckPages(*DataFile, *Assembly, List, *Reporter);
  }

  // The options of an output: replacing `output` (Output() when empty),
  // with the store's files as inputs.
  TWriteOptions WriteOptions(const std::string& output = "") const {
    return {{output.empty() ? Output() : output, true}, StoreFiles(*Store, *DataFile)};
  }
  TWriteStatus Combine(const std::string& output = "") {
    Reporter->Lines.clear();
    return CombineMdf(*Store, *DataFile, List, WriteOptions(output), *Reporter);
  }
  TWriteStatus CreateDataFile(const std::string& output = "") {
    Reporter->Lines.clear();
    return kestrav::CreateDataFile(*Store, *DataFile, WriteOptions(output), *Reporter);
  }
  // Scans a partition image's free clusters into StoreFolder(), as
  // `kestrav scan` does, and opens the store with its fragment grid; the
  // scan's result (not Found when the image cannot be read).
  TScanResult ScanImageIntoStore(const std::string& image) {
    std::filesystem::create_directories(StoreFolder());
    TScanResult result;
    {
      TImageScanRecorder scanReporter;
      TVolume volume;
      if (!volume.OpenImage(image, scanReporter) || !volume.ReadPartitionFileSystem(scanReporter)) return result;
      TScanOptions options;
      options.FragmentFilePath = FragmentFile();
      options.Source.Kind = TSourceKind::PartitionImage;
      options.ImagePath = image;
      result = RunScan(volume, options, scanReporter);
    }
    EXPECT_TRUE(kestrav::OpenStore(*Store, FragmentFile(), *Reporter).Ok);
    EXPECT_TRUE(LoadFragmentGrid(*Store, Store->FragmentIndexPath(), *Reporter));
    return result;
  }

  std::vector<Page> Written() const { return SplitPages(ReadBytes(Output())); }
  std::vector<Page> KeptPages() const { return SplitPages(ReadBytes(Kept())); }

  const std::vector<std::string>& Lines() const { return Reporter->Lines; }
  const std::vector<std::string>& Messages() const { return Reporter->Messages; }
  std::string Describe() const {
    std::string s = "lines:";
    for (const auto& l : Reporter->Lines) s += " [" + l + "]";
    s += " messages:";
    for (const auto& m : Reporter->Messages) s += " [" + m + "]";
    return s;
  }

  std::unique_ptr<TStore> Store;
  std::unique_ptr<TDataFile> DataFile;
  std::unique_ptr<AssemblyState> Assembly;
  TFragmentList List;
  std::unique_ptr<TAssemblyRecorder> Reporter;
};

}  // namespace kestrav::test

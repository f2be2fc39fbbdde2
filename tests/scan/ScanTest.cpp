// The disk scan run on the engine, its source opened as the front ends
// open it: real FAT32, NTFS and whole-disk images built with the
// file-system tools, and whole-disk images whose pages are placed sector
// by sector. Every scan leaves its source unchanged and writes a store that
// keeps the store's invariants.
#include "scan/Scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "format/Page.h"
#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "scan/StoreRecords.h"
#include "support/DiskImages.h"
#include "support/Recorder.h"
#include "support/ScanSources.h"
#include "support/TestPaths.h"
#include "volume/Volume.h"

namespace kestrav {
namespace {

using test::AllZero;
using test::Announcement;
using test::Fields;
using test::FieldsOf;
using test::Join;
using test::kForeign;
using test::MakePage;
using test::MissingPages;
using test::PageBytes;
using test::PagesAt;
using test::Placement;
using test::Range;
using test::ReadFragmentRecords;
using test::ReadPageRecords;
using test::ScratchDir;
using test::SplitPages;
using test::SynthFile;
using test::WriteRawDisk;

// ---- Pure decisions ----

struct OverlapRow {
  const char* name;
  std::int64_t sector;
  TFragmentEnds ends;
  std::int32_t expected;
};

TEST(FindOverlapSlot, Table) {
  const OverlapRow rows[] = {
      {"no fragment yet: slot 0", 100, {0, 0, 0, 0, 0}, 0},
      {"inside a fragment on its page grid", 5000, {5080, 0, 0, 0, 0}, -1},
      {"inside a fragment off its grid: next free slot", 5072, {5080, 0, 0, 0, 0}, 1},
      {"at the end of a fragment: its slot is free again", 5080, {5080, 0, 0, 0, 0}, 0},
      {"first slot not greater wins", 6000, {9001, 5000, 0, 0, 0}, 1},
      {"five later fragments, none on the grid", 100, {108, 109, 110, 111, 113}, -2},
      {"five later fragments, one on the grid", 100, {108, 109, 110, 111, 116}, -1},
      {"grid test sees every slot", 1000, {2001, 0, 0, 0, 1160}, -1},
      {"four later fragments: the fifth slot", 100, {108, 109, 110, 111, 50}, 4},
  };
  for (const OverlapRow& row : rows)
    EXPECT_EQ(FindOverlapSlot(row.sector, row.ends), row.expected) << row.name;
}

struct ContinuityRow {
  const char* name;
  std::int64_t sector;
  std::int32_t pageNo;
  bool expected;
};

TEST(ContinuesLatestRun, TableAfterPages100To104At5000) {
  // The latest run: pages 100 to 104 at sectors 5000 to 5079.
  const ContinuityRow rows[] = {
      {"page 107 at 5112", 5112, 107, true},
      {"at the stored end there is no gap to fill", 5080, 105, false},
      {"16 pages (256 sectors) after the stored end", 5336, 121, true},
      {"17 pages (272 sectors) after the stored end", 5352, 122, false},
      {"wrong page number", 5112, 108, false},
      {"off the run's page grid", 5120, 107, false},
      {"inside the stored part", 5064, 104, false},
  };
  for (const ContinuityRow& row : rows)
    EXPECT_EQ(ContinuesLatestRun(row.sector, row.pageNo, 5000, 5, 100), row.expected) << row.name;
}

TEST(ResumeLimit, StepsBelowOnePageLookAgainAtTheLastPage) {
  EXPECT_EQ(ResumeLimit(0, 1), 0);
  EXPECT_EQ(ResumeLimit(1456, 8), 1448);
  EXPECT_EQ(ResumeLimit(1456, 1), 1441);
  EXPECT_EQ(ResumeLimit(1456, 16), 1456);
  EXPECT_EQ(ResumeLimit(1456, 64), 1456);
}
// ---- The scan's reporter and sources ----

// Records what a scan reports: its lines, messages and the sectors it
// examines; asked whether to stop, it answers with StopWhen.
struct ScanRecorder : test::TRecorder, TScanReporter {
  void SectorCount(std::int64_t total) override { Sectors = total; }
  void SectorReached(std::int64_t sector) override { Reached = sector; }
  void Yield() override { Probes.push_back(Reached); }
  void ScanBegins() override { ++Begins; }
  bool StopRequested() override { return StopWhen && StopWhen(Reached); }

  std::vector<std::int64_t> Probes;  // the sector reached at each Yield
  std::int64_t Reached = 0;          // the last sector reached
  std::int64_t Sectors = -1;         // the last SectorCount, -1 before one
  int Begins = 0;                    // how often ScanBegins was told
  std::function<bool(std::int64_t)> StopWhen;
};

struct ScanOptions {
  bool formatMode = false;   // the format/ghost mode
  bool freeOnly = true;      // only free clusters
  bool continuity = true;    // the continuity test
  std::int16_t fileId = 1;   // the data file looked for
};

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::make_unique<ScratchDir>(std::string("scan_") + info->test_suite_name() + "_" + info->name());
    NewScan();
  }

  // A fresh reporter and volume.
  void NewScan() {
    Reporter = std::make_unique<ScanRecorder>();
    Volume = std::make_unique<TVolume>();
    Result = TScanResult();
  }

  std::string Path(const std::string& name) const { return *dir_ / name; }
  std::string StoreFolder() const { return Path("store") + "/"; }
  std::string FragmentFile() const { return StoreFolder() + "allmdf"; }

  // The options the front ends give for `kind`, the image named.
  static TScanOptions OptionsFor(TSourceKind kind, const std::string& image, const std::string& fragmentFile,
                                 const ScanOptions& o) {
    TScanOptions options;
    options.FragmentFilePath = fragmentFile;
    options.Source.Named = true;
    options.Source.Kind = kind;
    // A whole disk is probed sector by sector, with no cluster map.
    const bool wholeDisk = kind == TSourceKind::WholeDiskImage;
    options.Source.FormatMode = wholeDisk || o.formatMode;
    options.Source.FreeClustersOnly = !wholeDisk && o.freeOnly;
    options.ImagePath = image;
    options.Continuity = o.continuity;
    options.FileId = o.fileId;
    return options;
  }

  // A partition image, opened and its file system read, scanned with the
  // given options into StoreFolder().
  void ScanPartition(const std::string& image, const ScanOptions& o) {
    std::filesystem::create_directories(StoreFolder());
    const std::string before = test::Sha256File(image);
    Volume = std::make_unique<TVolume>();
    ASSERT_TRUE(Volume->OpenImage(Trim(image), *Reporter)) << Describe();
    ASSERT_TRUE(Volume->ReadPartitionFileSystem(*Reporter)) << Describe();
    Result = RunScan(*Volume, OptionsFor(TSourceKind::PartitionImage, image, FragmentFile(), o), *Reporter);
    AfterScan(image, before, o.fileId);
  }

  // A whole-disk image, opened and read sector by sector, scanned into
  // `fragmentFile`.
  void RunWholeDisk(const std::string& image, const std::string& fragmentFile, const ScanOptions& o = {}) {
    Volume = std::make_unique<TVolume>();
    ASSERT_TRUE(Volume->OpenImage(Trim(image), *Reporter)) << Describe();
    Volume->Source.SetKind(TSourceKind::WholeDiskImage);
    Result = RunScan(*Volume, OptionsFor(TSourceKind::WholeDiskImage, image, fragmentFile, o), *Reporter);
  }

  void ScanWholeDisk(const std::string& image, const ScanOptions& o = {}) {
    std::filesystem::create_directories(StoreFolder());
    const std::string before = test::Sha256File(image);
    RunWholeDisk(image, FragmentFile(), o);
    AfterScan(image, before, o.fileId);
  }

  void AfterScan(const std::string& image, const std::string& before, std::int16_t fileId) {
    EXPECT_EQ(test::Sha256File(image), before) << "the scan changed its source";
    if (FileExists(FragmentFile())) {
      const auto violations = CheckStoreInvariants(FragmentFile(), fileId);
      for (const auto& v : violations) ADD_FAILURE() << v;
    }
  }

  std::vector<std::string> HeadFiles() const {
    auto names = FindFiles(StoreFolder(), "hmdf*", 1000);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<TFragmentRecord> Fragments(std::int16_t fileId = 1) const {
    return ReadFragmentRecords(StoreFolder() + FragmentIndexFileName(fileId));
  }
  std::vector<TPageRecord> FragmentPages() const { return ReadPageRecords(FragmentFile()); }

  const std::vector<std::string>& Memo() const { return Reporter->Lines; }
  const std::vector<std::string>& Messages() const { return Reporter->Messages; }
  const std::vector<std::int64_t>& Probes() const { return Reporter->Probes; }
  std::size_t MemoCount(const std::string& line) const {
    return static_cast<std::size_t>(std::count(Memo().begin(), Memo().end(), line));
  }
  std::string Describe() const {
    std::string s = "log:";
    for (const auto& l : Memo()) s += " [" + l + "]";
    s += " messages:";
    for (const auto& m : Messages()) s += " [" + m + "]";
    return s;
  }

  // Every 8192-byte page the store holds (head page files and fragments).
  std::set<std::vector<std::uint8_t>> StoredPages() const {
    std::set<std::vector<std::uint8_t>> pages;
    for (const auto& r : FragmentPages()) pages.insert(PageBytes(r));
    for (const auto& name : HeadFiles())
      for (const auto& r : ReadPageRecords(StoreFolder() + name)) pages.insert(PageBytes(r));
    return pages;
  }

  std::unique_ptr<ScratchDir> dir_;
  std::unique_ptr<ScanRecorder> Reporter;
  std::unique_ptr<TVolume> Volume;
  TScanResult Result;
};

// ---- Starting the scan ----

TEST_F(ScanTest, NoSourceNamed) {
  std::filesystem::create_directories(StoreFolder());
  // Nothing named: no drive and no image, as the window starts.
  TScanOptions options;
  options.FragmentFilePath = FragmentFile();
  options.Source.Named = false;
  options.Source.Kind = TSourceKind::PartitionImage;
  Result = RunScan(*Volume, options, *Reporter);
  EXPECT_EQ(Messages(), std::vector<std::string>{"请选择逻辑盘或IMG文件"});
  EXPECT_EQ(Result.Status, TScanStatus::Stopped);
  EXPECT_EQ(Result.StoreFolder, StoreFolder());
  EXPECT_FALSE(Result.Began);
  EXPECT_EQ(Reporter->Begins, 0);
}

TEST_F(ScanTest, FragmentFileInAMissingFolderCannotBeCreated) {
  const std::string image = Path("disk.img");
  WriteRawDisk(image, 256, {});
  // A source named but not opened, as the window leaves it before one is chosen.
  TScanOptions options;
  options.FragmentFilePath = Path("missing") + "/allmdf";
  options.Source.Named = true;
  options.Source.Kind = TSourceKind::PartitionImage;
  Result = RunScan(*Volume, options, *Reporter);
  EXPECT_EQ(Messages(), std::vector<std::string>{"error,无法创建文件"});
  EXPECT_TRUE(Result.StoreFolder.empty());
}

struct SourceAsOutputRow {
  const char* imageName;     // the source image, inside the store folder
  const char* fragmentName;  // the name given in the save dialog
  bool scanned;              // the scan gets as far as examining sectors
};

TEST_F(ScanTest, TheSourceImageIsNeverAnOutput) {
  const SourceAsOutputRow rows[] = {
      {"disk.img", "disk.img", false},
      {"sysinfo", "allmdf", false},
      {"ctlinfo1", "allmdf", false},
      {"hmdf800", "allmdf", true},
  };
  for (const SourceAsOutputRow& row : rows) {
    SCOPED_TRACE(row.imageName);
    NewScan();
    std::filesystem::remove_all(StoreFolder());
    std::filesystem::create_directories(StoreFolder());
    const std::string image = StoreFolder() + row.imageName;
    WriteRawDisk(image, 4096, PagesAt(800, Range(0, 40)));
    const std::string before = test::Sha256File(image);
    RunWholeDisk(image, StoreFolder() + row.fragmentName);
    EXPECT_EQ(test::Sha256File(image), before);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"error,输出文件不能是扫描的源文件(output is the source):" + image});
    EXPECT_EQ(Memo().empty(), !row.scanned);
    EXPECT_EQ(MemoCount("扫描完成"), 0u);
    EXPECT_EQ(Result.Began, row.scanned);
  }
}

// ---- Which sectors are examined ----

enum class Source { Ntfs, Fat32, WholeDisk };

struct GridRow {
  const char* name;
  Source source;
  bool formatMode;
  std::int32_t step;  // expected distance between examined sectors
};

TEST_F(ScanTest, SectorGridsPerModeAndSource) {
  if (!test::HaveTools({"mkntfs", "mkfs.vfat", "sfdisk"})) GTEST_SKIP() << "file-system tools missing";
  const GridRow rows[] = {
      {"NTFS, deleted, 8 sectors per cluster", Source::Ntfs, false, 8},
      {"NTFS, format/ghost", Source::Ntfs, true, 1},
      {"FAT32, deleted, data area first", Source::Fat32, false, 8},
      {"FAT32, format/ghost, data area first", Source::Fat32, true, 1},
      // No partition table: every sector of the disk.
      {"whole disk without a partition table", Source::WholeDisk, true, 1},
  };
  for (const GridRow& row : rows) {
    SCOPED_TRACE(row.name);
    NewScan();
    const std::string image = Path("grid.img");
    std::int64_t first = 0;
    if (row.source == Source::Ntfs) {
      ASSERT_TRUE(test::MakeNtfsImage(image, 16));
    } else if (row.source == Source::Fat32) {
      ASSERT_TRUE(test::MakeFat32Image(image, 260, 8));
      first = test::Fat32ClusterSector(image, 2);
      ASSERT_GT(first, 0);
    } else {
      WriteRawDisk(image, 20000, {});
    }
    const std::int64_t total = static_cast<std::int64_t>(std::filesystem::file_size(image)) / 512;
    if (row.source == Source::WholeDisk) {
      ScanWholeDisk(image);
    } else {
      ScanPartition(image, {.formatMode = row.formatMode});
    }
    const auto& probes = Probes();
    ASSERT_GE(probes.size(), 4u) << Describe();
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(probes[i], first + row.step * static_cast<std::int64_t>(i));
    // Once per examined sector, none other, up to the last grid sector.
    EXPECT_EQ(static_cast<std::int64_t>(probes.size()), (total - first + row.step - 1) / row.step);
    EXPECT_EQ(probes.back(), first + (total - 1 - first) / row.step * row.step);
    EXPECT_EQ(Reporter->Reached, probes.back());
    EXPECT_EQ(Reporter->Sectors, total);
    if (row.source == Source::Fat32) {
      EXPECT_EQ(Volume->Map.Fat.DataStartSector, first);
    }
    EXPECT_EQ(Memo().front(), "正在扫描,请等候.....");
    EXPECT_EQ(Memo().back(), "扫描完成");
    EXPECT_EQ(Messages().back(), "未找到MDF文件");
    // The front end was told once that the sectors are examined.
    EXPECT_EQ(Reporter->Begins, 1);
    EXPECT_EQ(Result.Status, TScanStatus::NotFound);
    std::filesystem::remove_all(StoreFolder());
  }
}

// ---- The file-start case ----

TEST_F(ScanTest, Hmdf800HoldsPages0To40AndIsAnnounced) {
  const auto file = SynthFile();
  const auto pages = SplitPages(file);
  ASSERT_GE(pages.size(), 42u);
  std::vector<Placement> blocks;
  for (int p = 0; p <= 40; ++p) blocks.push_back({800 + 16 * p, pages[static_cast<std::size_t>(p)]});
  // A page of the file in the second half of page 40: the next sector the
  // resume rule lets the scan look at with a step of 8 (1456 - 16 + 8).
  auto half900 = MakePage(900);
  half900.resize(4096);
  blocks.push_back({1448, half900});
  const std::string image = Path("disk.img");
  WriteRawDisk(image, 4096, blocks);
  auto page40 = pages[40];
  std::copy(half900.begin(), half900.end(), page40.begin() + 4096);

  ScanWholeDisk(image);

  ASSERT_EQ(HeadFiles(), std::vector<std::string>{"hmdf800"}) << Describe();
  const auto head = ReadPageRecords(StoreFolder() + "hmdf800");
  ASSERT_EQ(head.size(), 41u);
  for (int p = 0; p < 40; ++p) {
    EXPECT_EQ(PageBytes(head[static_cast<std::size_t>(p)]), pages[static_cast<std::size_t>(p)]) << "record " << p;
    EXPECT_EQ(head[static_cast<std::size_t>(p)].Sector, 800 + 16 * p);
  }
  EXPECT_EQ(PageBytes(head[40]), page40);
  EXPECT_EQ(MemoCount(Announcement(pages[0], pages[32])), 1u) << Describe();
  // ResumeSector 1456: nothing inside the run is examined again, the second
  // half of its last page is.
  EXPECT_EQ(FieldsOf(Fragments()), (std::vector<Fields>{{1, 1, 900, 1448}}));
  EXPECT_TRUE(Result.Began);
  EXPECT_EQ(Result.HeadPageFiles, std::vector<std::string>{StoreFolder() + "hmdf800"});
  EXPECT_EQ(Result.StoreFolder, StoreFolder());
  EXPECT_EQ(Result.Status, TScanStatus::Found);
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "MDF碎片文件已经全部提取,请直接跳过第二步,进入第三步:选择需要恢复的MDF文件"}));
  // The cluster size the assembly repairs page tails with: 8 after a whole disk.
  EXPECT_EQ(test::ReadBytes(StoreFolder() + "sysinfo"), (std::vector<std::uint8_t>{8, 0}));
}

TEST_F(ScanTest, HeadPageFileIsAnnouncedOnceAcrossExtensions) {
  const auto pages = SplitPages(SynthFile());
  std::vector<Placement> blocks;
  for (int p = 0; p <= 40; ++p) blocks.push_back({800 + 16 * p, pages[static_cast<std::size_t>(p)]});
  // Pages 41 and 42 are lost; 43 and 44 follow where they belong.
  for (int p : {41, 42}) blocks.push_back({800 + 16 * p, MakePage(kForeign)});
  for (int p : {43, 44}) blocks.push_back({800 + 16 * p, MakePage(p)});
  const std::string image = Path("disk.img");
  WriteRawDisk(image, 4096, blocks);

  ScanWholeDisk(image);

  const auto head = ReadPageRecords(StoreFolder() + "hmdf800");
  ASSERT_EQ(head.size(), 45u) << Describe();
  EXPECT_EQ(PageBytes(head[41]), MakePage(kForeign));
  EXPECT_EQ(head[42].Sector, 800 + 16 * 42);
  EXPECT_EQ(PageBytes(head[44]), MakePage(44));
  EXPECT_EQ(MemoCount(Announcement(pages[0], pages[32])), 1u) << Describe();
  EXPECT_TRUE(Fragments().empty());
}

struct FileStartRow {
  const char* name;
  std::vector<std::int32_t> pages;  // from sector 800 on
  std::vector<std::string> heads;
  std::size_t records;              // of hmdf800
  std::vector<Fields> fragments;    // filepos, length, pageid, at
};

TEST_F(ScanTest, FileStartCases) {
  const FileStartRow rows[] = {
      // Every page 0 starts a file: its first piece may be shorter than two pages.
      {"page 0 alone, page 1 elsewhere: a head page file of one record", {0, 2, 3, kForeign, kForeign, 1},
       {"hmdf800"}, 1, {{2, 2, 2, 816}, {3, 1, 1, 880}}},
      {"page 0, a foreign block, pages 2 and 3: the continuity test bridges page 1", {0, kForeign, 2, 3},
       {"hmdf800"}, 4, {}},
      {"page 0 at the end of the source", {kForeign, 0}, {"hmdf816"}, 1, {}},
      {"page 0 and page 1: a head page file", {0, 1, 2, 3}, {"hmdf800"}, 4, {}},
      {"a short head page file is not announced", {0, 1}, {"hmdf800"}, 2, {}},
  };
  for (const FileStartRow& row : rows) {
    SCOPED_TRACE(row.name);
    NewScan();
    const std::string image = Path("disk.img");
    const std::int64_t sectors = 800 + 16 * static_cast<std::int64_t>(row.pages.size());
    WriteRawDisk(image, row.pages.back() == 0 ? sectors : 2048, PagesAt(800, row.pages));
    ScanWholeDisk(image);
    EXPECT_EQ(HeadFiles(), row.heads) << Describe();
    EXPECT_EQ(FieldsOf(Fragments()), row.fragments);
    if (!row.heads.empty()) {
      const auto head = ReadPageRecords(StoreFolder() + row.heads.front());
      ASSERT_EQ(head.size(), row.records);
      EXPECT_EQ(PageBytes(head[0]), MakePage(0));
      EXPECT_EQ(Messages().front(),
                "MDF碎片文件已经全部提取,请直接跳过第二步,进入第三步:选择需要恢复的MDF文件");
    } else {
      EXPECT_EQ(Messages().back(), "未找到MDF文件");
    }
    for (const auto& line : Memo()) EXPECT_EQ(line.find("找到MDF文件"), std::string::npos) << line;
    std::filesystem::remove_all(StoreFolder());
  }
}

// ---- The fragment case and the continuity test ----

struct FragmentRow {
  const char* name;
  std::vector<Placement> blocks;
  bool continuity;
  std::vector<Fields> expected;          // filepos, length, pageid, at
  std::vector<std::int32_t> recordSectors;  // sector field of each fragment-file record
};

std::vector<std::int32_t> Sectors(std::int32_t from, std::int32_t count) {
  std::vector<std::int32_t> v;
  for (std::int32_t i = 0; i < count; ++i) v.push_back(from + 16 * i);
  return v;
}

std::vector<std::int32_t> Concat(std::vector<std::int32_t> a, const std::vector<std::int32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ScanTest, FragmentsAndTheContinuityTest) {
  // Pages 100 to 104 at sectors 5000 to 5079, then two foreign blocks.
  const auto first = Join({PagesAt(5000, Range(100, 104)), PagesAt(5080, {kForeign, kForeign})});
  const FragmentRow rows[] = {
      {"pages 100 to 104 followed by foreign data", first, true, {{5, 5, 100, 5000}}, Sectors(5000, 5)},
      {"page 107 at 5112 extends the fragment over the two foreign blocks",
       Join({first, PagesAt(5112, Range(107, 109))}), true, {{10, 10, 100, 5000}}, Sectors(5000, 10)},
      {"without the continuity test page 107 starts a fragment",
       Join({first, PagesAt(5112, Range(107, 109))}), false, {{5, 5, 100, 5000}, {8, 3, 107, 5112}},
       Concat(Sectors(5000, 5), Sectors(5112, 3))},
      {"256 sectors after the stored end: extended over 16 blocks",
       Join({first, PagesAt(5336, {121})}), true, {{22, 22, 100, 5000}}, Sectors(5000, 22)},
      {"272 sectors after the stored end: a new fragment",
       Join({first, PagesAt(5352, {122, 123})}), true, {{5, 5, 100, 5000}, {7, 2, 122, 5352}},
       Concat(Sectors(5000, 5), Sectors(5352, 2))},
      {"a number that does not fit: a new fragment",
       Join({first, PagesAt(5112, {300, 301})}), true, {{5, 5, 100, 5000}, {7, 2, 300, 5112}},
       Concat(Sectors(5000, 5), Sectors(5112, 2))},
      {"a fragment at sector 0", PagesAt(0, {7, 8}), true, {{2, 2, 7, 0}}, Sectors(0, 2)},
  };
  for (const FragmentRow& row : rows) {
    SCOPED_TRACE(row.name);
    NewScan();
    const std::string image = Path("disk.img");
    WriteRawDisk(image, 8192, row.blocks);
    ScanWholeDisk(image, {.continuity = row.continuity});
    const auto fragments = Fragments();
    EXPECT_EQ(FieldsOf(fragments), row.expected) << Describe();
    const auto records = FragmentPages();
    std::vector<std::int32_t> sectors;
    for (const auto& r : records) sectors.push_back(r.Sector);
    EXPECT_EQ(sectors, row.recordSectors);
    // Every record holds the bytes found at its sector.
    std::map<std::int64_t, std::vector<std::uint8_t>> placed;
    for (const auto& b : row.blocks) placed[b.sector] = b.bytes;
    for (const auto& r : records) {
      auto it = placed.find(r.Sector);
      const auto expected = it != placed.end() ? it->second : std::vector<std::uint8_t>(kPageSize, 0);
      EXPECT_EQ(PageBytes(r), expected) << "sector " << r.Sector;
    }
    // Lead-ins: the 15 sectors before the first page (zeros before sector 15).
    for (const auto& f : fragments) {
      std::vector<std::uint8_t> leadIn(kLeadInSize, 0);
      for (const auto& b : row.blocks)
        for (std::int64_t s = std::max<std::int64_t>(f.At - 15, 0); s < f.At; ++s)
          if (s >= b.sector && s < b.sector + 16)
            std::copy_n(b.bytes.begin() + (s - b.sector) * 512, 512,
                        leadIn.begin() + (s - (f.At - 15)) * 512);
      EXPECT_EQ(std::vector<std::uint8_t>(f.LeadIn.begin(), f.LeadIn.end()), leadIn) << "at " << f.At;
    }
    EXPECT_TRUE(HeadFiles().empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{"未找到MDF文件"});
    EXPECT_EQ(Memo().back(), "扫描完成");
    std::filesystem::remove_all(StoreFolder());
  }
}

TEST_F(ScanTest, StoreWithoutAFileStartKeepsItsFragments) {
  const std::string image = Path("disk.img");
  WriteRawDisk(image, 8192, Join({PagesAt(1000, Range(10, 12)), PagesAt(3000, Range(50, 51))}));
  ScanWholeDisk(image);
  EXPECT_EQ(Messages(), std::vector<std::string>{"未找到MDF文件"});
  EXPECT_EQ(Result.Status, TScanStatus::NotFound);
  EXPECT_TRUE(Result.HeadPageFiles.empty());
  EXPECT_EQ(FieldsOf(Fragments()), (std::vector<Fields>{{3, 3, 10, 1000}, {5, 2, 50, 3000}}));
}

// Asked between two sectors, the front end ends the scan there: the runs
// stored before are kept whole and the message says how far it got.
TEST_F(ScanTest, AStoppedScanKeepsWhatItStoredAndSaysHowFarItGot) {
  const std::string image = Path("disk.img");
  WriteRawDisk(image, 8192, Join({PagesAt(1000, Range(10, 12)), PagesAt(3000, Range(50, 51))}));
  Reporter->StopWhen = [](std::int64_t sector) { return sector >= 2000; };
  ScanWholeDisk(image);
  EXPECT_EQ(Reporter->Begins, 1);
  ASSERT_FALSE(Probes().empty());
  const std::int64_t reached = Probes().back();
  EXPECT_GE(reached, 2000);
  EXPECT_LT(reached, 3000);
  EXPECT_EQ(Result.Status, TScanStatus::UserStopped);
  EXPECT_EQ(Result.StoppedAt, reached);
  EXPECT_EQ(Messages(), std::vector<std::string>{msg::ScanStopped(reached, 8192)});
  EXPECT_EQ(MemoCount("扫描完成"), 0u) << Describe();
  // The run before the stop is stored whole, with its record.
  EXPECT_EQ(FieldsOf(Fragments()), (std::vector<Fields>{{3, 3, 10, 1000}}));
}

TEST_F(ScanTest, ImageWithoutPagesFindsNothing) {
  const std::string image = Path("disk.img");
  WriteRawDisk(image, 4096, {{100, std::vector<std::uint8_t>(8192, 0x5A)}});
  ScanWholeDisk(image);
  EXPECT_EQ(Memo(), (std::vector<std::string>{"正在扫描,请等候.....", "未找到可读的分区表,逐扇区探测", "扫描完成"}));
  EXPECT_EQ(Messages(), std::vector<std::string>{"未找到MDF文件"});
  EXPECT_EQ(std::filesystem::file_size(FragmentFile()), 0u);
  EXPECT_EQ(std::filesystem::file_size(StoreFolder() + "ctlinfo1"), 0u);
}

TEST_F(ScanTest, PageCutAtTheEndOfTheSourceKeepsNoStaleBytes) {
  // 8 sectors of page 21 lie inside the image, the rest beyond its end.
  const std::string image = Path("disk.img");
  auto tail = MakePage(21);
  tail.resize(4096);
  WriteRawDisk(image, 1032, Join({PagesAt(1008, {20}), {{1024, tail}}}));
  ASSERT_EQ(std::filesystem::file_size(image), 1032u * 512);
  ScanWholeDisk(image);
  const auto records = FragmentPages();
  ASSERT_EQ(records.size(), 2u) << Describe();
  auto expected = tail;
  expected.resize(kPageSize, 0);
  EXPECT_EQ(PageBytes(records[1]), expected);
  EXPECT_EQ(FieldsOf(Fragments()), (std::vector<Fields>{{2, 2, 20, 1008}}));
}

TEST_F(ScanTest, FiveOverlappingFragmentsLeaveTheSixthPageOut) {
  if (!test::HaveTools({"mkntfs"})) GTEST_SKIP() << "mkntfs missing";
  const std::string image = Path("ntfs.img");
  ASSERT_TRUE(test::MakeNtfsImage(image, 16));
  // A stretch of 64 zero sectors in the middle of the volume.
  const auto bytes = test::ReadBytes(image);
  std::int64_t base = -1;
  for (std::int64_t s = 16384; s + 64 <= static_cast<std::int64_t>(bytes.size()) / 512 && base < 0; s += 16)
    if (std::all_of(bytes.begin() + s * 512, bytes.begin() + (s + 64) * 512, [](std::uint8_t b) { return b == 0; }))
      base = s;
  ASSERT_GE(base, 0);
  // Page headers in six consecutive sectors; each is a one-page fragment,
  // since nothing follows any of them 16 sectors later.
  for (int k = 0; k < 6; ++k) {
    auto sector = MakePage(100 * (k + 1));
    sector.resize(512);
    ASSERT_TRUE(test::PatchBytes(image, (base + k) * 512, sector));
  }

  ScanPartition(image, {.formatMode = true, .freeOnly = false});

  // With a step of 1 the scan looks again at the sectors of each page after
  // the first: every later one starts off the grid of the earlier ones,
  // until five fragments end after the sector examined.
  std::vector<Fields> expected;
  for (std::int32_t k = 0; k < 5; ++k)
    expected.push_back({k + 1, 1, 100 * (k + 1), static_cast<std::int32_t>(base + k)});
  EXPECT_EQ(FieldsOf(Fragments()), expected) << Describe();
  EXPECT_EQ(MemoCount("满5个重叠片sec" + std::to_string(base + 5)), 1u) << Describe();
}

// ---- The file looked for ----

TEST_F(ScanTest, FileIdSelectsThePagesOfOneFile) {
  const auto primary = SplitPages(SynthFile(1));
  const auto secondary = SplitPages(SynthFile(3, "C:\\Data\\synth3.ndf"));
  std::vector<Placement> blocks;
  for (std::size_t p = 0; p < primary.size(); ++p)
    blocks.push_back({800 + 16 * static_cast<std::int64_t>(p), primary[p]});
  for (std::size_t p = 0; p < secondary.size(); ++p)
    blocks.push_back({4000 + 16 * static_cast<std::int64_t>(p), secondary[p]});
  const std::string image = Path("disk.img");
  WriteRawDisk(image, 8192, blocks);

  for (std::int16_t id : {std::int16_t{3}, std::int16_t{1}}) {
    SCOPED_TRACE("file id " + std::to_string(id));
    NewScan();
    std::filesystem::remove_all(StoreFolder());
    ScanWholeDisk(image, {.fileId = id});
    const auto& pages = id == 1 ? primary : secondary;
    const std::int64_t start = id == 1 ? 800 : 4000;
    EXPECT_EQ(HeadFiles(), std::vector<std::string>{"hmdf" + std::to_string(start)}) << Describe();
    EXPECT_TRUE(FileExists(StoreFolder() + "ctlinfo" + std::to_string(id)));
    // Every stored page of the file is the other file's? None: each record
    // lies in the wanted file's sectors, and every non-zero page is stored.
    for (const auto& r : ReadPageRecords(StoreFolder() + HeadFiles()[0])) {
      EXPECT_GE(r.Sector, start);
      EXPECT_LT(r.Sector, start + 16 * static_cast<std::int64_t>(pages.size()));
    }
    for (const auto& r : FragmentPages()) {
      EXPECT_GE(r.Sector, start);
      EXPECT_LT(r.Sector, start + 16 * static_cast<std::int64_t>(pages.size()));
    }
    const auto stored = StoredPages();
    EXPECT_EQ(MissingPages(pages, stored), std::set<std::size_t>{});
  }
}

TEST_F(ScanTest, RescansReplaceTheStoreFilesOfTheirOwnFileId) {
  const std::string image = Path("disk.img");
  WriteRawDisk(image, 8192, Join({PagesAt(1000, Range(10, 12)), PagesAt(3000, Range(50, 51), 3)}));
  ScanWholeDisk(image);
  ScanWholeDisk(image);
  EXPECT_EQ(std::filesystem::file_size(StoreFolder() + "sysinfo"), 2u);
  EXPECT_EQ(test::ReadBytes(StoreFolder() + "sysinfo"), (std::vector<std::uint8_t>{8, 0}));
  const auto ctlinfo1 = test::ReadBytes(StoreFolder() + "ctlinfo1");
  ASSERT_EQ(ctlinfo1.size(), static_cast<std::size_t>(kFragmentRecordSize));

  NewScan();
  ScanWholeDisk(image, {.fileId = 3});
  EXPECT_EQ(test::ReadBytes(StoreFolder() + "ctlinfo1"), ctlinfo1);
  EXPECT_EQ(FieldsOf(Fragments(3)), (std::vector<Fields>{{2, 2, 50, 3000}}));
}

// ---- Real file systems ----

std::string CorpusFile(const std::string& relative) { return test::CorpusDir() + "/" + relative; }

// Pages 0 to 415, every non-zero page recognised as a page of the file.
constexpr char kNorthwind[] = "655/itsligo__sampledbs__northwnd.mdf";
// Pages 0 to 223, torn-page protected.
constexpr char kPubs[] = "539/ahaoouba__sqldata__pubs.mdf";

TEST_F(ScanTest, Fat32DeletedFragmentedFileIsFoundPageForPage) {
  KESTRAV_REQUIRE_CORPUS();
  if (!test::HaveTools({"mkfs.vfat", "mcopy", "mdel", "mshowfat"})) GTEST_SKIP() << "mtools missing";
  const std::string image = Path("fat32.img");
  const std::string source = CorpusFile(kNorthwind);
  ASSERT_TRUE(test::MakeFat32Image(image, 300, 8));
  // Holes of 5 clusters: fragments end in the middle of a page.
  ASSERT_TRUE(test::FatCopyInFragmented(image, source, "NWND.MDF", 3, 5));
  const auto runs = test::FatFileClusters(image, "NWND.MDF");
  ASSERT_GE(runs.size(), 3u);
  std::vector<std::int64_t> clusters;  // physical cluster of each file cluster
  for (const auto& [a, b] : runs)
    for (std::int64_t c = a; c <= b; ++c) clusters.push_back(c);
  ASSERT_TRUE(test::FatDelete(image, "NWND.MDF"));

  const auto pages = SplitPages(test::ReadBytes(source));
  ASSERT_EQ(clusters.size(), 2 * pages.size());
  // A page whose two clusters are not neighbours on the volume is cut: its
  // 16 sectors as read hold only its first half.
  std::set<std::size_t> cut;
  for (std::size_t p = 0; p < pages.size(); ++p)
    if (!AllZero(pages[p]) && clusters[2 * p + 1] != clusters[2 * p] + 1) cut.insert(p);
  EXPECT_EQ(cut, (std::set<std::size_t>{2, 7}));

  ScanPartition(image, {});

  ASSERT_EQ(HeadFiles().size(), 1u) << Describe();
  EXPECT_EQ(HeadFiles()[0], "hmdf" + std::to_string(test::Fat32ClusterSector(image, clusters[0])));
  const auto stored = StoredPages();
  EXPECT_EQ(MissingPages(pages, stored), cut);
  EXPECT_GE(Fragments().size(), 3u);
  EXPECT_EQ(Messages().front(),
            "MDF碎片文件已经全部提取,请直接跳过第二步,进入第三步:选择需要恢复的MDF文件");
  EXPECT_EQ(test::ReadBytes(StoreFolder() + "sysinfo"), (std::vector<std::uint8_t>{8, 0}));
}

// Many small files (1 to 24 KiB, sizes from `seed`) copied into the image,
// every other one deleted and the FSInfo next-free hint reset, so that the
// next file copied fills the holes from the volume's start: pieces of one
// to six 4 KiB clusters, its first one as short as the first hole.
bool FillWithSmallFilesAndHoles(const std::string& image, unsigned seed, int files) {
  const std::string folder = image + ".small";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::mt19937 random(seed);
  std::string copy = "mcopy -o -i " + test::ShellQuote(image);
  std::string remove = "mdel -i " + test::ShellQuote(image);
  for (int i = 1; i <= files; ++i) {
    const std::string name = "S" + std::to_string(1000 + i) + ".BIN";
    const std::int64_t size = 1024 * static_cast<std::int64_t>(1 + random() % 24);
    if (!test::WriteBytes(folder + "/" + name, test::TaggedBytes("S" + std::to_string(i), size))) return false;
    copy += " " + test::ShellQuote(folder + "/" + name);
    if (i % 2 == 1) remove += " " + test::ShellQuote("::/" + name);
  }
  const bool ok = test::RunCommand(copy + " ::/") == 0 && test::RunCommand(remove) == 0 &&
                  test::ResetFat32NextFreeHint(image);
  std::filesystem::remove_all(folder);
  return ok;
}

// The database fills the holes left by deleted small files: its first
// piece is often a single cluster, half a page, so page 1 never follows
// page 0. The file is still found, and every page that lies whole on the
// volume is stored as it is.
TEST_F(ScanTest, Fat32FileInTheHolesOfSmallFilesStartsAtItsPage0) {
  KESTRAV_REQUIRE_CORPUS();
  if (!test::HaveTools({"mkfs.vfat", "mcopy", "mdel", "mshowfat"})) GTEST_SKIP() << "mtools missing";
  const std::string source = CorpusFile(kPubs);
  const auto pages = SplitPages(test::ReadBytes(source));
  int shortFirstPieces = 0;
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    NewScan();
    std::filesystem::remove_all(StoreFolder());
    const std::string image = Path("fat32.img");
    ASSERT_TRUE(test::MakeFat32Image(image, 260, 8));
    ASSERT_TRUE(FillWithSmallFilesAndHoles(image, seed, 400));
    ASSERT_TRUE(test::FatCopyIn(image, source, "PUBS.MDF"));
    const auto runs = test::FatFileClusters(image, "PUBS.MDF");
    std::vector<std::int64_t> clusters;
    for (const auto& [a, b] : runs)
      for (std::int64_t c = a; c <= b; ++c) clusters.push_back(c);
    ASSERT_EQ(clusters.size(), 2 * pages.size());
    ASSERT_GT(runs.size(), 20u) << "the file should lie in many pieces";
    if (runs.front().second == runs.front().first) ++shortFirstPieces;
    ASSERT_TRUE(test::FatDelete(image, "PUBS.MDF"));
    // Pages whose two clusters are not neighbours are cut.
    std::set<std::size_t> cut;
    for (std::size_t p = 0; p < pages.size(); ++p)
      if (!AllZero(pages[p]) && clusters[2 * p + 1] != clusters[2 * p] + 1) cut.insert(p);

    ScanPartition(image, {});

    const std::string head = "hmdf" + std::to_string(test::Fat32ClusterSector(image, clusters[0]));
    ASSERT_EQ(HeadFiles(), std::vector<std::string>{head}) << Describe();
    const auto headRecords = ReadPageRecords(StoreFolder() + head);
    ASSERT_FALSE(headRecords.empty());
    // Page 0's first cluster is where the file starts.
    const auto page0 = PageBytes(headRecords[0]);
    EXPECT_TRUE(std::equal(page0.begin(), page0.begin() + 4096, pages[0].begin()));
    EXPECT_EQ(MissingPages(pages, StoredPages()), cut);
    EXPECT_EQ(Result.Status, TScanStatus::Found);
  }
  // The case this test is about occurred.
  EXPECT_GT(shortFirstPieces, 0);
}

TEST_F(ScanTest, NtfsQuickFormattedOverAFileFindsEveryPage) {
  KESTRAV_REQUIRE_CORPUS();
  if (!test::HaveTools({"mkntfs", "ntfscp"})) GTEST_SKIP() << "ntfs-3g missing";
  const std::string image = Path("ntfs.img");
  const std::string source = CorpusFile(kPubs);
  ASSERT_TRUE(test::MakeNtfsImage(image, 32));
  ASSERT_TRUE(test::NtfsCopyIn(image, source, "pubs.mdf"));
  ASSERT_TRUE(test::FormatNtfsAgain(image));

  ScanPartition(image, {.formatMode = true});

  ASSERT_EQ(HeadFiles().size(), 1u) << Describe();
  const auto pages = SplitPages(test::ReadBytes(source));
  const auto stored = StoredPages();
  EXPECT_EQ(MissingPages(pages, stored), std::set<std::size_t>{});
  EXPECT_EQ(MemoCount(Announcement(pages[0], pages[32])), 1u) << Describe();
  EXPECT_EQ(test::ReadBytes(StoreFolder() + "sysinfo"), (std::vector<std::uint8_t>{8, 0}));
}

TEST_F(ScanTest, WholeDiskImageIsScannedAtOnce) {
  KESTRAV_REQUIRE_CORPUS();
  if (!test::HaveTools({"mkntfs", "ntfscp", "sfdisk"})) GTEST_SKIP() << "tools missing";
  const std::string partition = Path("part.img");
  const std::string disk = Path("disk.img");
  const std::string source = CorpusFile(kNorthwind);
  ASSERT_TRUE(test::MakeNtfsImage(partition, 24));
  ASSERT_TRUE(test::NtfsCopyIn(partition, source, "northwnd.mdf"));
  ASSERT_TRUE(test::MakeMbrDiskImage(disk, 32, partition, "7"));

  ScanWholeDisk(disk);

  // The sectors before the partition one by one, the partition on its
  // 4 KiB cluster grid.
  ASSERT_GE(Probes().size(), test::kMbrPartitionStart + 2);
  for (std::int64_t s = 0; s < test::kMbrPartitionStart; ++s) ASSERT_EQ(Probes()[static_cast<std::size_t>(s)], s);
  EXPECT_EQ(Probes()[test::kMbrPartitionStart], test::kMbrPartitionStart);
  EXPECT_EQ(Probes()[test::kMbrPartitionStart + 1], test::kMbrPartitionStart + 8);
  EXPECT_EQ(MemoCount("分区1(MBR, NTFS): 扇区2048起共49152扇区,每8扇区探测一次"), 1u) << Describe();
  ASSERT_EQ(HeadFiles().size(), 1u) << Describe();
  const std::int64_t headSector = std::stoll(HeadFiles()[0].substr(4));
  EXPECT_GE(headSector, test::kMbrPartitionStart);
  const auto pages = SplitPages(test::ReadBytes(source));
  const auto stored = StoredPages();
  EXPECT_EQ(MissingPages(pages, stored), std::set<std::size_t>{});
  EXPECT_EQ(Result.Status, TScanStatus::Found);
  EXPECT_EQ(Result.HeadPageFiles, std::vector<std::string>{StoreFolder() + HeadFiles()[0]});
  EXPECT_FALSE(Result.FreeClustersOnly);
}

// A whole disk laid out as older systems did: partitions at sectors 63 and
// 409663, off every 8-sector grid counted from sector 0. Each holds a
// deleted database on NTFS with 4 KiB clusters. Each partition is probed
// on its own grid and both files come back page for page; with the table
// wiped, every sector is probed and they do too.
TEST_F(ScanTest, WholeDiskWithPartitionsAtSector63FindsEveryPage) {
  KESTRAV_REQUIRE_CORPUS();
  if (!test::HaveTools({"mkntfs", "ntfscp", "sfdisk"})) GTEST_SKIP() << "tools missing";
  const std::string first = Path("first.img"), second = Path("second.img"), disk = Path("disk.img");
  ASSERT_TRUE(test::MakeNtfsImage(first, 16));
  ASSERT_TRUE(test::NtfsCopyIn(first, CorpusFile(kPubs), "pubs.mdf"));
  ASSERT_TRUE(test::MakeNtfsImage(second, 16));
  ASSERT_TRUE(test::NtfsCopyIn(second, CorpusFile(kNorthwind), "northwnd.mdf"));
  // Quick-formatted again: the files are lost, their clusters free.
  ASSERT_TRUE(test::FormatNtfsAgain(first));
  ASSERT_TRUE(test::FormatNtfsAgain(second));
  const std::int64_t total = 409663 + 40000;
  ASSERT_TRUE(test::MakeSparseFile(disk, total * 512));
  const std::string table = "label: dos\nstart=63, size=409600, type=7\nstart=409663, size=40000, type=7\n";
  ASSERT_EQ(test::RunCommand("printf %s " + test::ShellQuote(table) + " | sfdisk -q " + test::ShellQuote(disk)), 0);
  for (const auto& [image, at] : {std::pair{first, 63}, std::pair{second, 409663}})
    ASSERT_EQ(test::RunCommand("dd if=" + test::ShellQuote(image) + " of=" + test::ShellQuote(disk) +
                               " bs=512 seek=" + std::to_string(at) + " conv=notrunc,sparse status=none"),
              0);
  std::vector<std::vector<std::uint8_t>> all;
  for (const char* file : {kPubs, kNorthwind})
    for (auto& page : SplitPages(test::ReadBytes(CorpusFile(file)))) all.push_back(page);

  for (const bool wiped : {false, true}) {
    SCOPED_TRACE(wiped ? "table wiped" : "table read");
    NewScan();
    std::filesystem::remove_all(StoreFolder());
    if (wiped) {
      ASSERT_TRUE(test::PatchBytes(disk, 0, std::vector<std::uint8_t>(512, 0)));
    }

    ScanWholeDisk(disk);

    ASSERT_EQ(HeadFiles().size(), 2u) << Describe();
    for (const auto& head : HeadFiles()) {
      const std::int64_t at = std::stoll(head.substr(4));
      EXPECT_EQ((at - (at < 409663 ? 63 : 409663)) % 8, 0) << head;
    }
    EXPECT_EQ(MissingPages(all, StoredPages()), std::set<std::size_t>{});
    EXPECT_EQ(Result.Status, TScanStatus::Found);
    if (!wiped) {
      EXPECT_EQ(MemoCount("分区1(MBR, NTFS): 扇区63起共409600扇区,每8扇区探测一次"), 1u) << Describe();
      EXPECT_EQ(MemoCount("分区2(MBR, NTFS): 扇区409663起共40000扇区,每8扇区探测一次"), 1u) << Describe();
      // Inside the partitions only their grids are probed.
      for (std::int64_t s : Probes()) {
        if (s >= 63) {
          EXPECT_EQ((s - (s < 409663 ? 63 : 409663)) % 8, 0) << s;
        }
      }
    } else {
      EXPECT_EQ(MemoCount("未找到可读的分区表,逐扇区探测"), 1u) << Describe();
      EXPECT_EQ(static_cast<std::int64_t>(Probes().size()), total);
      EXPECT_EQ(Probes()[63], 63);
      EXPECT_EQ(Probes()[64], 64);
    }
  }
}

}  // namespace
}  // namespace kestrav

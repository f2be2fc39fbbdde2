// The scan as the window runs it: the checks of step 1 before the scan,
// the controls it enables, disables and shows, the sector fields, the stop
// button, and step 2 opening the new store by itself or on request. What
// the scan stores and reports is tested on the engine in tests/scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/Form.h"
#include "format/Page.h"
#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "scan/SourceRecord.h"
#include "scan/StoreRecords.h"
#include "support/DiskImages.h"
#include "support/ScanSources.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

using test::Announcement;
using test::Fields;
using test::FieldsOf;
using test::Join;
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

// ---- The window ----

struct ScanOptions {
  bool formatMode = false;   // RadioButton2 instead of RadioButton1
  bool freeOnly = true;      // CheckBox2
  bool continuity = true;    // CheckBox3
  std::int16_t fileId = 1;   // > 1: CheckBox1 checked and edtid set
};

class ScanFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::make_unique<ScratchDir>(std::string("scan_") + info->test_suite_name() + "_" + info->name());
    NewForm();
  }

  void NewForm() {
    Form.reset();
    Host = std::make_unique<ScriptedHost>();
    Form = std::make_unique<Tfrmfindmdffile>(*Host, [](std::vector<std::string>& out) {
      out.clear();
      return true;
    });
    Probes.clear();
    Host->OnProcessMessages = [this] { Probes.push_back(StrToInt64(Form->edtsec.Text())); };
  }

  std::string Path(const std::string& name) const { return *dir_ / name; }
  std::string StoreFolder() const { return Path("store") + "/"; }
  std::string FragmentFile() const { return StoreFolder() + "allmdf"; }

  void SetOptions(const ScanOptions& o) {
    if (o.formatMode) Form->RadioButton2.SetChecked(true);
    else Form->RadioButton1.SetChecked(true);
    Form->CheckBox2.SetChecked(o.freeOnly);
    Form->CheckBox3.SetChecked(o.continuity);
    if (o.fileId > 1) {
      Form->CheckBox1.SetChecked(true);
      Form->CheckBox1Click();
      Form->edtid.SetText(std::to_string(o.fileId));
    }
  }

  void ChooseImage(const std::string& image, bool partition) {
    Form->ComboBox1.SetItemIndex(static_cast<int>(Form->ComboBox1.Items().size()) - 1);
    ASSERT_EQ(Form->ComboBox1.Text(), msg::kImageItem);
    Host->OpenAnswers.push_back(image);
    Host->YesNoAnswers.push_back(partition);
    Form->Run(&Tfrmfindmdffile::ComboBox1Select);
  }

  // A partition image scanned with the given options into StoreFolder().
  void ScanPartition(const std::string& image, const ScanOptions& o) {
    std::filesystem::create_directories(StoreFolder());
    const std::string before = test::Sha256File(image);
    SetOptions(o);
    ChooseImage(image, true);
    ASSERT_TRUE(Form->Button2.Enabled()) << Describe();
    Host->SaveAnswers.push_back(FragmentFile());
    Form->Run(&Tfrmfindmdffile::Button2Click);
    AfterScan(image, before, o.fileId);
  }

  // A whole-disk image: choosing it starts the scan at once.
  void ScanWholeDisk(const std::string& image, const ScanOptions& o = {}) {
    std::filesystem::create_directories(StoreFolder());
    const std::string before = test::Sha256File(image);
    SetOptions(o);
    Host->SaveAnswers.push_back(FragmentFile());
    ChooseImage(image, false);
    AfterScan(image, before, o.fileId);
  }

  void AfterScan(const std::string& image, const std::string& before, std::int16_t fileId) {
    EXPECT_EQ(test::Sha256File(image), before) << "the scan changed its source";
    EXPECT_TRUE(Host->SaveAnswers.empty()) << "the scan did not ask for the fragment file";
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

  const std::vector<std::string>& Memo() const { return Form->Memo1.Lines(); }
  std::size_t MemoCount(const std::string& line) const {
    return static_cast<std::size_t>(std::count(Memo().begin(), Memo().end(), line));
  }
  std::string Describe() const {
    std::string s = "memo:";
    for (const auto& l : Memo()) s += " [" + l + "]";
    s += " messages:";
    for (const auto& m : Host->Messages()) s += " [" + m + "]";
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
  std::unique_ptr<ScriptedHost> Host;
  std::unique_ptr<Tfrmfindmdffile> Form;
  std::vector<std::int64_t> Probes;  // edtsec at each ProcessMessages
};


// ---- Starting the scan ----


TEST_F(ScanFormTest, NdfSearchRefusesFileIdOne) {
  Form->CheckBox1.SetChecked(true);
  Form->CheckBox1Click();
  Form->edtid.SetText("1");
  Form->ComboBox1.SetText("x");
  Form->Run(&Tfrmfindmdffile::Button2Click);
  EXPECT_EQ(Host->Messages(), std::vector<std::string>{"NDF文件ID号必须大于1"});
  EXPECT_TRUE(std::none_of(Host->Shown.begin(), Host->Shown.end(),
                           [](const ShownText& t) { return t.Kind == "save"; }));
}

TEST_F(ScanFormTest, CancelledSaveDialogLeavesTheModeControlsDisabled) {
  Form->Run(&Tfrmfindmdffile::Button2Click);
  ASSERT_EQ(Host->Shown.size(), 1u);
  EXPECT_EQ(Host->Shown[0].Kind, "save");
  EXPECT_EQ(Host->Shown[0].Caption, "保存MDF碎片信息,请确保空间足够");
  EXPECT_EQ(Host->Shown[0].Text, "allmdf");
  EXPECT_FALSE(Form->RadioButton1.Enabled());
  EXPECT_FALSE(Form->RadioButton2.Enabled());
  EXPECT_FALSE(Form->CheckBox2.Enabled());
}

TEST_F(ScanFormTest, EditIdThatIsNotANumberStopsWithTheConversionError) {
  Form->CheckBox1.SetChecked(true);
  Form->CheckBox1Click();
  Form->edtid.SetText("x3");
  Form->Run(&Tfrmfindmdffile::Button2Click);
  EXPECT_EQ(Host->Messages(), std::vector<std::string>{"'x3' is not a valid integer value"});
}

TEST_F(ScanFormTest, NoSourceNamed) {
  std::filesystem::create_directories(StoreFolder());
  Form->ComboBox1.SetText("  ");
  Host->SaveAnswers.push_back(FragmentFile());
  Form->Run(&Tfrmfindmdffile::Button2Click);
  EXPECT_EQ(Host->Messages(), std::vector<std::string>{"请选择逻辑盘或IMG文件"});
  EXPECT_EQ(Form->edtspfile.Text(), FragmentFile());
}

// ---- Which sectors are examined ----

enum class Source { Ntfs, Fat32, WholeDisk };

struct GridRow {
  const char* name;
  Source source;
  bool formatMode;
  std::int32_t step;  // expected distance between examined sectors
};

TEST_F(ScanFormTest, SectorGridsPerModeAndSource) {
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
    NewForm();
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
    ASSERT_GE(Probes.size(), 4u) << Describe();
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(Probes[i], first + row.step * static_cast<std::int64_t>(i));
    // Once per examined sector, none other, up to the last grid sector.
    EXPECT_EQ(static_cast<std::int64_t>(Probes.size()), (total - first + row.step - 1) / row.step);
    EXPECT_EQ(Probes.back(), first + (total - 1 - first) / row.step * row.step);
    EXPECT_EQ(Form->edtsec.Text(), std::to_string(Probes.back()));
    EXPECT_EQ(Form->Edit1.Text(), std::to_string(total));
    if (row.source == Source::Fat32) {
      EXPECT_EQ(Form->Volume.Map.Fat.DataStartSector, first);
    }
    EXPECT_EQ(Memo().front(), "正在扫描,请等候.....");
    EXPECT_EQ(Memo().back(), "扫描完成");
    EXPECT_EQ(Host->Messages().back(), "未找到MDF文件");
    // Disabled by the scan; choosing a whole-disk image enables it afterwards.
    EXPECT_EQ(Form->Button2.Enabled(), row.source == Source::WholeDisk);
    std::filesystem::remove_all(StoreFolder());
  }
}

// ---- Step 2 after the scan ----


TEST_F(ScanFormTest, Hmdf800HoldsPages0To40AndIsAnnounced) {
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
  EXPECT_EQ(Form->Store.HeadPageFiles, std::vector<std::string>{StoreFolder() + "hmdf800"});
  // The store opens itself.
  EXPECT_EQ(Host->Messages(), (std::vector<std::string>{
                                  "MDF碎片文件已经全部提取,请直接跳过第二步,进入第三步:选择需要恢复的MDF文件"}));
  EXPECT_TRUE(Form->AutoOpenStore);
  EXPECT_EQ(Form->ComboBox2.Items(), std::vector<std::string>{StoreFolder() + "hmdf800"});
  EXPECT_EQ(Form->StringGrid2.RowCount(), 2);
  EXPECT_EQ(Form->StringGrid2.Cell(3, 1), "900");
  EXPECT_EQ(Form->Store.SectorsPerCluster, 8);
  // The store records what was scanned, for the guard of later outputs.
  ASSERT_TRUE(Form->Store.Source);
  EXPECT_EQ(Form->Store.Source->Path, image);
  EXPECT_EQ(Form->Store.Source->Ino, IdentifyPath(image).Ino);
  EXPECT_EQ(Form->Store.Source->Size, IdentifyPath(image).Size);
}

TEST_F(ScanFormTest, StoreWithoutAFileStartOpensWithStepTwo) {
  const std::string image = Path("disk.img");
  WriteRawDisk(image, 8192, Join({PagesAt(1000, Range(10, 12)), PagesAt(3000, Range(50, 51))}));
  ScanWholeDisk(image);
  EXPECT_EQ(Host->Messages(), std::vector<std::string>{"未找到MDF文件"});
  EXPECT_FALSE(Form->AutoOpenStore);
  EXPECT_TRUE(Form->ComboBox2.Items().empty());

  Form->Button6Enter();
  Host->OpenAnswers.push_back(FragmentFile());
  Form->Run(&Tfrmfindmdffile::Button6Click);
  EXPECT_EQ(Form->Store.FragmentCount(), 2);
  EXPECT_EQ(Form->StringGrid2.Cell(1, 2), "5");
  EXPECT_EQ(Form->StringGrid2.Cell(4, 2), "3000");
}

// The stop button appears while the scan runs; a click ends the scan after
// the sector it is at, keeps the runs stored before and says how far it
// got; the store opens with step 2.
TEST_F(ScanFormTest, AStoppedScanKeepsWhatItStoredAndSaysHowFarItGot) {
  const std::string image = Path("disk.img");
  WriteRawDisk(image, 8192, Join({PagesAt(1000, Range(10, 12)), PagesAt(3000, Range(50, 51))}));
  EXPECT_FALSE(Form->Button14.Visible());
  bool shownWhileScanning = false;
  Host->OnProcessMessages = [this, &shownWhileScanning] {
    Probes.push_back(StrToInt64(Form->edtsec.Text()));
    shownWhileScanning = shownWhileScanning || Form->Button14.Visible();
    if (Probes.back() >= 2000 && Form->Button14.Visible() && Form->Button14.Enabled())
      Form->Run(&Tfrmfindmdffile::Button14Click);
  };
  ScanWholeDisk(image);
  EXPECT_TRUE(shownWhileScanning);
  EXPECT_FALSE(Form->Button14.Visible());
  ASSERT_FALSE(Probes.empty());
  const std::int64_t reached = Probes.back();
  EXPECT_GE(reached, 2000);
  EXPECT_LT(reached, 3000);
  EXPECT_EQ(Host->Messages(), std::vector<std::string>{msg::ScanStopped(reached, 8192)});
  EXPECT_EQ(MemoCount("扫描完成"), 0u) << Describe();
  EXPECT_FALSE(Form->AutoOpenStore);
  // The run before the stop is stored whole, with its record.
  EXPECT_EQ(FieldsOf(Fragments()), (std::vector<Fields>{{3, 3, 10, 1000}}));

  Form->Button6Enter();
  Host->OpenAnswers.push_back(FragmentFile());
  Form->Run(&Tfrmfindmdffile::Button6Click);
  EXPECT_EQ(Form->Store.FragmentCount(), 1);
  EXPECT_EQ(Form->StringGrid2.Cell(4, 1), "1000");

  // A new scan starts unstopped.
  EXPECT_FALSE(Form->ScanStopRequested);
}

// ---- Step 3 after a whole-disk scan ----

std::string CorpusFile(const std::string& relative) { return test::CorpusDir() + "/" + relative; }

// Pages 0 to 415, every non-zero page recognised as a page of the file.
constexpr char kNorthwind[] = "655/itsligo__sampledbs__northwnd.mdf";

TEST_F(ScanFormTest, WholeDiskImageIsScannedAtOnce) {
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
  ASSERT_GE(Probes.size(), test::kMbrPartitionStart + 2);
  EXPECT_EQ(Probes.front(), 0);
  EXPECT_EQ(Probes[1], 1);
  EXPECT_EQ(Probes[test::kMbrPartitionStart], test::kMbrPartitionStart);
  EXPECT_EQ(Probes[test::kMbrPartitionStart + 1], test::kMbrPartitionStart + 8);
  ASSERT_EQ(HeadFiles().size(), 1u) << Describe();
  const std::int64_t headSector = std::stoll(HeadFiles()[0].substr(4));
  EXPECT_GE(headSector, test::kMbrPartitionStart);
  const auto pages = SplitPages(test::ReadBytes(source));
  const auto stored = StoredPages();
  EXPECT_EQ(MissingPages(pages, stored), std::set<std::size_t>{});
  // Step 2 ran by itself; choosing the file is step 3.
  ASSERT_EQ(Form->ComboBox2.Items().size(), 1u);
  EXPECT_TRUE(Form->Button2.Enabled());
  Form->ComboBox2.SetItemIndex(0);
  Form->Run(&Tfrmfindmdffile::ComboBox2Select);
  std::int32_t count = 0;
  auto page0 = pages[0];
  FixTornBits(page0);
  ASSERT_EQ(ReadFilePageCount(page0, count), 0);
  EXPECT_EQ(Form->DataFile.DeclaredFilePages, count);
  EXPECT_TRUE(Form->Button3.Enabled());
}

}  // namespace
}  // namespace kestrav

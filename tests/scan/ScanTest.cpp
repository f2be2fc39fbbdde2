// The disk scan driven through the window: real FAT32, NTFS and whole-disk
// images built with the file-system tools, and whole-disk images whose
// pages are placed sector by sector. Every scan leaves its source
// unchanged and writes a store that keeps the store's invariants.
#include "scan/Scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/Form.h"
#include "format/Page.h"
#include "platform/ByteReader.h"
#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "scan/StoreRecords.h"
#include "support/DiskImages.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"
#include "volume/Drives.h"
#include "volume/Volume.h"

namespace kestrav {
namespace {

using test::ScratchDir;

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

// ---- Building sources ----

constexpr std::int32_t kForeign = -1;  // a block of foreign bytes

// Page `pageNo` of file `fileId`: page 0 a file header page, page 1 a PFS
// page, others data pages; kForeign gives 8192 bytes of 0xEE.
std::vector<std::uint8_t> MakePage(std::int32_t pageNo, std::uint16_t fileId = 1) {
  std::vector<std::uint8_t> p(kPageSize, 0);
  if (pageNo == kForeign) {
    std::fill(p.begin(), p.end(), 0xEE);
    return p;
  }
  p[0] = 1;
  p[1] = pageNo == 0 ? 15 : pageNo == 1 ? 11 : 1;
  PutU16(p, 22, 1);
  PutU32(p, 24, pageNo <= 1 ? 99 : 1977058079);
  PutU16(p, 28, 500);
  PutU16(p, 30, 7000);
  PutI32(p, 32, pageNo);
  PutU16(p, 36, fileId);
  for (std::size_t i = 96; i < 8000; ++i) p[i] = static_cast<std::uint8_t>(i * 7 + pageNo);
  return p;
}

struct Placement {
  std::int64_t sector;
  std::vector<std::uint8_t> bytes;
};

// Pages `first` to `first + count - 1` (kForeign blocks where asked) from
// sector `at` on, one page per 16 sectors.
std::vector<Placement> PagesAt(std::int64_t at, std::vector<std::int32_t> pages, std::uint16_t fileId = 1) {
  std::vector<Placement> out;
  for (std::size_t i = 0; i < pages.size(); ++i)
    out.push_back({at + 16 * static_cast<std::int64_t>(i), MakePage(pages[i], fileId)});
  return out;
}

std::vector<std::int32_t> Range(std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> v;
  for (std::int32_t p = first; p <= last; ++p) v.push_back(p);
  return v;
}

// A raw whole-disk image of `sectors` sectors (sparse zeros) with blocks
// placed at their sectors.
void WriteRawDisk(const std::string& path, std::int64_t sectors, const std::vector<Placement>& blocks) {
  std::filesystem::remove(path);
  ASSERT_TRUE(test::MakeSparseFile(path, sectors * kSectorSize));
  for (const Placement& b : blocks) ASSERT_TRUE(test::PatchBytes(path, b.sector * kSectorSize, b.bytes));
}

std::vector<Placement> Join(std::initializer_list<std::vector<Placement>> parts) {
  std::vector<Placement> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The pages of a database file, one vector of 8192 bytes per page.
std::vector<std::vector<std::uint8_t>> SplitPages(const std::vector<std::uint8_t>& file) {
  std::vector<std::vector<std::uint8_t>> pages;
  for (std::size_t at = 0; at + kPageSize <= file.size(); at += kPageSize)
    pages.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(at + kPageSize));
  return pages;
}

bool AllZero(const std::vector<std::uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// ---- Reading a store ----

std::vector<TPageRecord> ReadPageRecords(const std::string& path) {
  std::vector<TPageRecord> records;
  TFileStream s;
  if (!s.OpenRead(path)) return records;
  const std::int64_t n = PageRecordCount(s);
  records.resize(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) EXPECT_EQ(ReadPageRecord(s, i, records[static_cast<std::size_t>(i)]), 0);
  return records;
}

std::vector<TFragmentRecord> ReadFragmentRecords(const std::string& path) {
  std::vector<TFragmentRecord> records;
  TFileStream s;
  if (!s.OpenRead(path)) return records;
  const std::int64_t n = FragmentRecordCount(s);
  records.resize(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i)
    EXPECT_EQ(ReadFragmentRecord(s, i, records[static_cast<std::size_t>(i)]), 0);
  return records;
}

std::vector<std::uint8_t> PageBytes(const TPageRecord& r) { return {r.Page.begin(), r.Page.end()}; }

// filepos, length, pageid, at of a fragment record.
using Fields = std::array<std::int32_t, 4>;
std::vector<Fields> FieldsOf(const std::vector<TFragmentRecord>& records) {
  std::vector<Fields> out;
  for (const auto& r : records) out.push_back({r.FilePos, r.Length, r.PageId, r.At});
  return out;
}

// The non-zero pages of a file that a set of stored pages lacks.
std::set<std::size_t> MissingPages(const std::vector<std::vector<std::uint8_t>>& pages,
                                   const std::set<std::vector<std::uint8_t>>& stored) {
  std::set<std::size_t> missing;
  for (std::size_t p = 0; p < pages.size(); ++p)
    if (!AllZero(pages[p]) && stored.count(pages[p]) == 0) missing.insert(p);
  return missing;
}

// ---- The window ----

struct ScanOptions {
  bool formatMode = false;   // RadioButton2 instead of RadioButton1
  bool freeOnly = true;      // CheckBox2
  bool continuity = true;    // CheckBox3
  std::int16_t fileId = 1;   // > 1: CheckBox1 checked and edtid set
};

class ScanTest : public ::testing::Test {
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

// The announcement of a head page file of a database file.
std::string Announcement(const std::vector<std::uint8_t>& page0, const std::vector<std::uint8_t>& page32) {
  auto p0 = page0;
  auto p32 = page32;
  FixTornBits(p0);
  FixTornBits(p32);
  std::int32_t count = 0;
  std::string name;
  EXPECT_EQ(ReadFilePageCount(p0, count), 0);
  EXPECT_EQ(FindMdfFileName(p32, name), 0);
  return "找到MDF文件" + name + ",大小" + std::to_string(std::int64_t{count} * 8) + "KB";
}

// A synthetic primary data file of at least 41 pages.
std::vector<std::uint8_t> SynthFile(std::uint16_t fileId = 1, const std::string& name = "C:\\Data\\synth.mdf") {
  auto options = test::OptionsFor("SQL2000");
  options.FileId = fileId;
  options.PhysicalName = name;
  options.MinPages = 48;
  return test::BuildDatabase(options, {test::CountingTable("Numbers", 2000, 40)});
}

// ---- Starting the scan ----

TEST_F(ScanTest, NdfSearchRefusesFileIdOne) {
  Form->CheckBox1.SetChecked(true);
  Form->CheckBox1Click();
  Form->edtid.SetText("1");
  Form->ComboBox1.SetText("x");
  Form->Run(&Tfrmfindmdffile::Button2Click);
  EXPECT_EQ(Host->Messages(), std::vector<std::string>{"NDF文件ID号必须大于1"});
  EXPECT_TRUE(std::none_of(Host->Shown.begin(), Host->Shown.end(),
                           [](const ShownText& t) { return t.Kind == "save"; }));
}

TEST_F(ScanTest, CancelledSaveDialogLeavesTheModeControlsDisabled) {
  Form->Run(&Tfrmfindmdffile::Button2Click);
  ASSERT_EQ(Host->Shown.size(), 1u);
  EXPECT_EQ(Host->Shown[0].Kind, "save");
  EXPECT_EQ(Host->Shown[0].Caption, "保存MDF碎片信息,请确保空间足够");
  EXPECT_EQ(Host->Shown[0].Text, "allmdf");
  EXPECT_FALSE(Form->RadioButton1.Enabled());
  EXPECT_FALSE(Form->RadioButton2.Enabled());
  EXPECT_FALSE(Form->CheckBox2.Enabled());
}

TEST_F(ScanTest, EditIdThatIsNotANumberStopsWithTheConversionError) {
  Form->CheckBox1.SetChecked(true);
  Form->CheckBox1Click();
  Form->edtid.SetText("x3");
  Form->Run(&Tfrmfindmdffile::Button2Click);
  EXPECT_EQ(Host->Messages(), std::vector<std::string>{"'x3' is not a valid integer value"});
}

TEST_F(ScanTest, NoSourceNamed) {
  std::filesystem::create_directories(StoreFolder());
  Form->ComboBox1.SetText("  ");
  Host->SaveAnswers.push_back(FragmentFile());
  Form->Run(&Tfrmfindmdffile::Button2Click);
  EXPECT_EQ(Host->Messages(), std::vector<std::string>{"请选择逻辑盘或IMG文件"});
  EXPECT_EQ(Form->edtspfile.Text(), FragmentFile());
}

TEST_F(ScanTest, FragmentFileInAMissingFolderCannotBeCreated) {
  const std::string image = Path("disk.img");
  WriteRawDisk(image, 256, {});
  Form->ComboBox1.SetText("x");
  Host->SaveAnswers.push_back(Path("missing") + "/allmdf");
  Form->Run(&Tfrmfindmdffile::Button2Click);
  EXPECT_EQ(Host->Messages(), std::vector<std::string>{"error,无法创建文件"});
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
    NewForm();
    std::filesystem::remove_all(StoreFolder());
    std::filesystem::create_directories(StoreFolder());
    const std::string image = StoreFolder() + row.imageName;
    WriteRawDisk(image, 4096, PagesAt(800, Range(0, 40)));
    const std::string before = test::Sha256File(image);
    Host->SaveAnswers.push_back(StoreFolder() + row.fragmentName);
    ChooseImage(image, false);
    EXPECT_EQ(test::Sha256File(image), before);
    EXPECT_EQ(Host->Messages(),
              std::vector<std::string>{"error,输出文件不能是扫描的源文件(output is the source):" + image});
    EXPECT_EQ(Memo().empty(), !row.scanned);
    EXPECT_EQ(MemoCount("扫描完成"), 0u);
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
      {"whole disk", Source::WholeDisk, true, 8},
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
};

TEST_F(ScanTest, FileStartCases) {
  const FileStartRow rows[] = {
      {"page 0 without its page 1 is ignored", {0, kForeign, 2, 3}, {}, 0},
      {"page 0 and page 1: a head page file", {0, 1, 2, 3}, {"hmdf800"}, 4},
      {"a short head page file is not announced", {0, 1}, {"hmdf800"}, 2},
  };
  for (const FileStartRow& row : rows) {
    SCOPED_TRACE(row.name);
    NewForm();
    const std::string image = Path("disk.img");
    WriteRawDisk(image, 2048, PagesAt(800, row.pages));
    ScanWholeDisk(image);
    EXPECT_EQ(HeadFiles(), row.heads) << Describe();
    if (!row.heads.empty()) {
      EXPECT_EQ(ReadPageRecords(StoreFolder() + "hmdf800").size(), row.records);
      EXPECT_EQ(Host->Messages().front(),
                "MDF碎片文件已经全部提取,请直接跳过第二步,进入第三步:选择需要恢复的MDF文件");
    } else {
      EXPECT_EQ(Host->Messages().back(), "未找到MDF文件");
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
    NewForm();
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
    EXPECT_EQ(Host->Messages(), std::vector<std::string>{"未找到MDF文件"});
    EXPECT_EQ(Memo().back(), "扫描完成");
    std::filesystem::remove_all(StoreFolder());
  }
}

TEST_F(ScanTest, StoreWithoutAFileStartOpensWithStepTwo) {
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
TEST_F(ScanTest, AStoppedScanKeepsWhatItStoredAndSaysHowFarItGot) {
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

TEST_F(ScanTest, ImageWithoutPagesFindsNothing) {
  const std::string image = Path("disk.img");
  WriteRawDisk(image, 4096, {{100, std::vector<std::uint8_t>(8192, 0x5A)}});
  ScanWholeDisk(image);
  EXPECT_EQ(Memo(), (std::vector<std::string>{"正在扫描,请等候.....", "扫描完成"}));
  EXPECT_EQ(Host->Messages(), std::vector<std::string>{"未找到MDF文件"});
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
    NewForm();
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

  NewForm();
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
  EXPECT_EQ(Host->Messages().front(),
            "MDF碎片文件已经全部提取,请直接跳过第二步,进入第三步:选择需要恢复的MDF文件");
  EXPECT_EQ(test::ReadBytes(StoreFolder() + "sysinfo"), (std::vector<std::uint8_t>{8, 0}));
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

  EXPECT_EQ(Probes.front(), 0);
  EXPECT_EQ(Probes[1], 8);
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

// The workflows both front ends run: the names recovered files get, the
// whole recovery of a deleted database, and a store opened for browsing
// with the fragments of its own file only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "jobs/Naming.h"
#include "jobs/Recover.h"
#include "jobs/StoreJobs.h"
#include "support/DiskImages.h"
#include "support/Recorder.h"
#include "support/StoreFiles.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"
#include "scan/StoreRecords.h"

namespace kestrav {
namespace {

using namespace kestrav::test;

struct TJobRecorder : TRecoverReporter, TRecorder {
  void HeadNotFound(const std::string& head) override { Events.push_back("no head " + head); }
  void HeadNamesNoFile(std::int32_t pages) override { Events.push_back("no name " + std::to_string(pages)); }
  void NoDeclaredSize(const std::string& head) override { Events.push_back("no size " + head); }
  void CannotCreate(const std::string& name, const std::string&) override { Events.push_back("cannot " + name); }
  std::vector<std::string> Events;
};

TEST(NamingTest, RecordedNamesBecomeSafeBaseNames) {
  struct Case {
    const char* Recorded;
    const char* Name;
  } const cases[] = {
      {"D:\\SQLData\\Shop.mdf", "Shop.mdf"},
      {"  C:\\Program Files\\Data\\My DB.mdf  ", "My DB.mdf"},
      {"/var/opt/mssql/data/pubs.mdf", "pubs.mdf"},
      {"D:\\x\\a:b*c?.mdf", "a_b_c_.mdf"},
      {"D:\\x\\..", ""},   // no base name: the caller names it after its head page file
      {"D:\\x\\", ""},
      {"", ""},
      {"D:\\x\\CON.mdf", "_CON.mdf"},
      {"D:\\x\\.hidden.mdf", "_hidden.mdf"},
      {"D:\\x\\tab\there.mdf", "tab_here.mdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(RecoveredFileName(c.Recorded), c.Name) << c.Recorded;

  EXPECT_EQ(DataFileNameFor("/store/hmdf2048", "D:\\Data\\Shop.mdf", 1), "Shop.mdf");
  EXPECT_EQ(DataFileNameFor("/store/hmdf2048", "", 1), "hmdf2048.mdf");
  EXPECT_EQ(DataFileNameFor("/store/hmdf2048", "", 3), "hmdf2048.ndf");
}

TEST(NamingTest, ANewFileIsNeverCreatedOverAnExistingOne) {
  const std::string dir = TempDir("ReserveNewFile");
  ASSERT_TRUE(WriteBytes(dir + "/Shop.mdf", std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReserveNewFile(dir, "Shop.mdf"), dir + "/Shop-2.mdf");
  EXPECT_EQ(ReserveNewFile(dir, "Shop.mdf"), dir + "/Shop-3.mdf");
  EXPECT_EQ(ReserveNewFile(dir, "noext"), dir + "/noext");
  EXPECT_EQ(ReadBytes(dir + "/Shop.mdf"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReserveNewFile(dir + "/missing-folder", "Shop.mdf"), std::nullopt);
}

// A database copied onto a FAT32 image in pieces with other files between
// them, then deleted: the
// recovery finds it, writes it whole under its recorded name, and a second
// recovery into the same folder never replaces the first file.
TEST(RecoverJobTest, ADeletedFragmentedDatabaseComesBackWhole) {
  if (!HaveTools({"mkfs.vfat", "mcopy", "mdel", "mshowfat"})) GTEST_SKIP() << "no dosfstools/mtools";
  const std::string dir = TempDir("RecoverJob");
  SynthOptions synth = OptionsFor("SQL2008", 661);
  synth.PhysicalName = "D:\\SQLData\\Shop.mdf";
  const SynthDatabase built = WriteDatabase(dir + "/original.mdf", synth, DemoTables("SQL2008", 400));
  const std::string image = dir + "/disk.img";
  ASSERT_TRUE(MakeFat32Image(image, 260, 8));
  ASSERT_TRUE(FatCopyInPieces(image, dir + "/original.mdf", "SHOP.MDF", "P", 4, 80, 16));
  ASSERT_TRUE(FatDelete(image, "SHOP.MDF"));
  const std::string imageDigest = Sha256File(image);

  for (const std::string name : {"Shop.mdf", "Shop-2.mdf"}) {
    TRecoverOptions options;
    options.Scan.Source = image;
    options.Scan.Store = dir + "/store-" + name + "/allmdf";
    std::filesystem::create_directories(dir + "/store-" + name);
    options.OutDir = dir + "/out";
    TJobRecorder reporter;
    const TRecoverResult result = Recover(options, reporter);
    ASSERT_EQ(result.Status, TRecoverStatus::Done);
    EXPECT_FALSE(result.Failed);
    EXPECT_FALSE(result.Incomplete);
    EXPECT_TRUE(reporter.Events.empty());
    ASSERT_EQ(result.Files.size(), 1u);
    const TRecoveredFile& file = result.Files.front();
    EXPECT_EQ(file.Name, name);
    EXPECT_EQ(file.Version, "SQL Server 2008 R2 (661)");
    EXPECT_EQ(file.DeclaredPages, built.PageCount);
    EXPECT_EQ(file.PagesMissing, 0);
    EXPECT_EQ(file.PagesSuspect, 0);
    EXPECT_EQ(file.TablesWhole, 5);
    EXPECT_EQ(file.TablesWithLosses, 0);
    EXPECT_EQ(file.TablesUnreadable, 0);
    EXPECT_TRUE(file.Complete());
    EXPECT_EQ(ReadBytes(options.OutDir + "/" + name), built.Bytes);
  }
  EXPECT_EQ(Sha256File(image), imageDigest);  // the source is only read
}

// The file's first piece is one cluster: half of page 0, whose declared
// size and slot array lie in the half the next piece begins with, and page
// 32, which names the file, lies in a later piece. Every piece ends in the
// middle of a page, the file's last page too, whose rest begins a piece of
// zero pages, where no page begins. All is found: the file comes back
// whole under its recorded name.
TEST(RecoverJobTest, AFirstPieceOfHalfAPageStillGivesTheSizeAndTheName) {
  if (!HaveTools({"mkfs.vfat", "mcopy", "mdel"})) GTEST_SKIP() << "no dosfstools/mtools";
  for (const auto& [version, pieceClusters] : {std::pair{"SQL2000", 8}, std::pair{"SQL2008", 8}, std::pair{"SQL2008", 6}}) {
    SCOPED_TRACE(std::string(version) + " " + std::to_string(pieceClusters));
    const std::string dir = TempDir(std::string("RecoverHalfHead") + version + std::to_string(pieceClusters));
    SynthOptions synth = OptionsFor(version);
    synth.PhysicalName = "D:\\SQLData\\Shop.mdf";
    const SynthDatabase built = WriteDatabase(dir + "/original.mdf", synth, DemoTables(version, 300));
    const std::string image = dir + "/disk.img";
    ASSERT_TRUE(MakeFat32Image(image, 260, 8));
    ASSERT_TRUE(FatCopyInPieces(image, dir + "/original.mdf", "SHOP.MDF", "P", 12, 1, pieceClusters));
    ASSERT_TRUE(FatDelete(image, "SHOP.MDF"));
    TRecoverOptions options;
    options.Scan.Source = image;
    options.Scan.Store = dir + "/store/allmdf";
    std::filesystem::create_directories(dir + "/store");
    options.OutDir = dir + "/out";
    TJobRecorder reporter;
    const TRecoverResult result = Recover(options, reporter);
    ASSERT_EQ(result.Status, TRecoverStatus::Done);
    ASSERT_EQ(result.Files.size(), 1u);
    const TRecoveredFile& file = result.Files.front();
    EXPECT_EQ(file.Name, "Shop.mdf");
    EXPECT_EQ(file.DeclaredPages, built.PageCount);
    EXPECT_TRUE(file.Complete());
    EXPECT_EQ(ReadBytes(options.OutDir + "/Shop.mdf"), built.Bytes);
  }
}

TEST(RecoverJobTest, AnOutputFolderOnTheSourceIsRefusedBeforeTheScan) {
  const std::string dir = TempDir("RecoverJobRefused");
  ASSERT_TRUE(MakeSparseFile(dir + "/disk.img", 1 << 20));
  TRecoverOptions options;
  options.Scan.Source = dir + "/disk.img";
  options.Scan.Store = dir + "/store/allmdf";
  options.OutDir = dir + "/disk.img";
  TJobRecorder reporter;
  EXPECT_EQ(Recover(options, reporter).Status, TRecoverStatus::OutputRefused);
  EXPECT_FALSE(std::filesystem::exists(dir + "/store"));
  EXPECT_EQ(reporter.Messages.size(), 1u);
}

// A store that also holds every page of another database, numbered past
// the file's end: browsing the head page file reads its own tables from
// the fragments the assembly chooses, none of the other's.
// The pages from `first` on as fragments of `size` pages (the last may be
// shorter), each at sector 100000 + 16 * its first page, stored last first.
std::vector<Frag> PiecesFrom(const std::vector<Page>& pages, std::int32_t first, std::int32_t size) {
  std::vector<Frag> fragments;
  const auto count = static_cast<std::int32_t>(pages.size());
  for (std::int32_t p = first; p < count; p += size) {
    Frag f;
    f.pageId = p;
    f.at = 100000 + 16 * p;
    for (std::int32_t k = p; k < std::min(p + size, count); ++k) f.pages.push_back(pages[static_cast<std::size_t>(k)]);
    fragments.push_back(f);
  }
  std::reverse(fragments.begin(), fragments.end());
  return fragments;
}

TEST(StoreJobsTest, BrowsingAStoreReadsOnlyTheChosenFilesFragments) {
  const std::string dir = TempDir("StoreJobsBrowse") + "/";
  const SynthDatabase own = BuildSynthDatabase(OptionsFor("SQL2008"), DemoTables("SQL2008", 1500));
  SynthOptions otherOptions = OptionsFor("SQL2008");
  otherOptions.DatabaseName = "other";
  const SynthDatabase other = BuildSynthDatabase(otherOptions, SampleTables("SQL2008"));
  std::vector<Page> pages = SplitPages(own.Bytes);
  DropTrailingZeroPages(pages);
  const std::int32_t head = 40;
  ASSERT_GT(static_cast<std::int32_t>(pages.size()), head + 3);
  WriteHeadPageFile(dir, 4000, std::vector<Page>(pages.begin(), pages.begin() + head));
  std::vector<Frag> fragments = PiecesFrom(pages, head, 2);
  Frag foreign;
  foreign.pages = SplitPages(other.Bytes);
  foreign.pageId = static_cast<std::int32_t>(pages.size()) + 1000;
  foreign.at = 900000;
  fragments.push_back(foreign);
  const std::string fragmentFile = WriteFragmentStore(dir, fragments);

  TJobRecorder reporter;
  TStore store;
  ASSERT_EQ(OpenStoreFile(store, fragmentFile, 0, reporter).Status, TStoreFileStatus::Opened);
  TDataFile file;
  AssemblyState assembly;
  std::string name;
  ASSERT_TRUE(ChooseHead(store, HeadPageFileName(4000), file, assembly, reporter, &name));
  EXPECT_EQ(name, "C:\\Data\\synth.mdf");
  TDatabase database;
  const auto read = OpenStoreForBrowsing(store, file, assembly, nullptr, database, TSqlVersion::Sql2000, reporter);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->Status, TReadCatalogStatus::Ok);
  std::vector<std::string> tables = read->UserTables, expected;
  for (const SynthTableInfo& t : own.Tables)
    if (!t.System) expected.push_back(t.Name);
  std::sort(tables.begin(), tables.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tables, expected);
  // Every fragment of the file was chosen; the other database's, the last, never.
  for (std::size_t k = 0; k + 1 < fragments.size(); ++k) EXPECT_TRUE(assembly.FragmentChosen.IsChosen(k)) << k;
  EXPECT_FALSE(assembly.FragmentChosen.IsChosen(static_cast<std::int64_t>(fragments.size()) - 1));
}

// A file whose first piece on the disk was shorter than its boot page:
// the head page file holds 1, 3 or 9 pages, the rest lies in fragments of
// three pages, stored out of order. Browsing reads it as recover writes
// it: every user table listed, and a table's rows as the file holds them.
TEST(StoreJobsTest, AShortHeadPageFileBrowsesAsRecoverWritesTheFile) {
  const SynthDatabase own = BuildSynthDatabase(OptionsFor("SQL2008"), DemoTables("SQL2008", 1500));
  std::vector<Page> pages = SplitPages(own.Bytes);
  DropTrailingZeroPages(pages);
  std::vector<std::string> expected;
  for (const SynthTableInfo& t : own.Tables)
    if (!t.System) expected.push_back(t.Name);
  std::sort(expected.begin(), expected.end());
  const std::string full = TempDir("StoreJobsShortHeadWhole") + "/whole.mdf";
  ASSERT_TRUE(WriteBytes(full, own.Bytes));

  for (const std::int32_t head : {1, 3, 9, 10}) {
    SCOPED_TRACE("head of " + std::to_string(head) + " pages");
    const std::string dir = TempDir("StoreJobsShortHead" + std::to_string(head)) + "/";
    WriteHeadPageFile(dir, 4000, std::vector<Page>(pages.begin(), pages.begin() + head));
    const std::vector<Frag> fragments = PiecesFrom(pages, head, 3);
    const std::string fragmentFile = WriteFragmentStore(dir, fragments);

    TJobRecorder reporter;
    TStore store;
    ASSERT_EQ(OpenStoreFile(store, fragmentFile, 0, reporter).Status, TStoreFileStatus::Opened);
    TDataFile file;
    AssemblyState assembly;
    ASSERT_TRUE(ChooseHead(store, HeadPageFileName(4000), file, assembly, reporter));
    EXPECT_EQ(HeadHoldsBootPage(file), head >= 10);
    TDatabase database;
    const auto read = OpenStoreForBrowsing(store, file, assembly, nullptr, database, TSqlVersion::Sql2000, reporter);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->Status, TReadCatalogStatus::Ok) << reporter.Messages.size();
    std::vector<std::string> tables = read->UserTables;
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, expected);
    // Every page is read as the file holds it.
    std::vector<std::uint8_t> page(kPageSize);
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(pages.size()); ++p) {
      std::int64_t at = -1;
      for (std::int32_t n = 0; n < database.PageIndex.InUse() && at < 0; ++n) {
        const TPageIndexEntry& e = database.PageIndex.Entries[static_cast<std::size_t>(n)];
        if (e.PageNo == p && e.FileNo == 1 && e.HeaderVersion == 1) at = n;
      }
      const auto& want = pages[static_cast<std::size_t>(p)];
      if (std::all_of(want.begin(), want.end(), [](std::uint8_t b) { return b == 0; })) continue;
      ASSERT_GE(at, 0) << "page " << p;
      ASSERT_TRUE(file.ReadPage(at, page));
      EXPECT_EQ(page, pages[static_cast<std::size_t>(p)]) << "page " << p;
    }
    // The temporary copy is gone.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
      EXPECT_NE(entry.path().filename().string().rfind("kestrav-hmdf4000", 0), 0u) << entry.path();
  }
}

}  // namespace
}  // namespace kestrav

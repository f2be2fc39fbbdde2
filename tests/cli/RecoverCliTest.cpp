// Recovery of fragmented files as a user runs it: real FAT32 and NTFS
// images (4 KiB clusters) onto which real data files of each version were
// copied in more than twenty pieces, with other files between the pieces and
// a second database of the same version on the volume, all deleted; then
// `kestrav recover`, `create-mdf --manual next` and `check` + `combine` on
// them. Every page of the file that still lies whole on the image, and every
// page cut at a piece boundary whose tail lies just before a page the scan
// finds, must come back byte for byte; pages of the other database never
// stand in the file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "cli/Cli.h"
#include "support/DiskImages.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

using namespace test;
using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kPage = 8192;

std::vector<std::vector<std::string>> Table(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::vector<std::string> cells;
    std::size_t c = at;
    while (true) {
      const std::size_t tab = text.find('\t', c);
      if (tab == std::string::npos || tab > nl) {
        cells.push_back(text.substr(c, nl - c));
        break;
      }
      cells.push_back(text.substr(c, tab - c));
      c = tab + 1;
    }
    rows.push_back(cells);
    at = nl + 1;
  }
  return rows;
}

bool IsZero(const Bytes& b, std::size_t page) {
  return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(page * kPage),
                     b.begin() + static_cast<std::ptrdiff_t>((page + 1) * kPage), [](std::uint8_t x) { return x == 0; });
}
bool SamePage(const Bytes& a, const Bytes& b, std::size_t page) {
  return (page + 1) * kPage <= a.size() && (page + 1) * kPage <= b.size() &&
         std::equal(a.begin() + static_cast<std::ptrdiff_t>(page * kPage),
                    a.begin() + static_cast<std::ptrdiff_t>((page + 1) * kPage),
                    b.begin() + static_cast<std::ptrdiff_t>(page * kPage));
}

// A page of the file as the scan knows pages: header version 1 and its own
// page number (free pages hold zeros or whatever was there before).
bool IsPageOf(const Bytes& b, std::size_t page) {
  const std::size_t at = page * kPage;
  if (at + kPage > b.size() || b[at] != 1) return false;
  const std::uint32_t number = b[at + 32] | b[at + 33] << 8 | b[at + 34] << 16 | std::uint32_t{b[at + 35]} << 24;
  return number == page;
}

// Which pages of a file of 4 KiB clusters lie whole on the volume: both
// halves in consecutive clusters.
std::vector<bool> WholePages(const std::vector<std::pair<std::int64_t, std::int64_t>>& runs, std::size_t pages) {
  std::vector<std::int64_t> clusters;
  for (const auto& [first, last] : runs)
    for (std::int64_t c = first; c <= last; ++c) clusters.push_back(c);
  std::vector<bool> whole(pages, false);
  for (std::size_t p = 0; p < pages && 2 * p + 1 < clusters.size(); ++p)
    whole[p] = clusters[2 * p + 1] == clusters[2 * p] + 1;
  return whole;
}

// The recovered file against the original: its declared size; every page
// of it whole on the volume, and every cut one followed by a whole page
// (whose lead-in holds the cut tail), byte for byte;
// no page of the other database where the original differs.
::testing::AssertionResult Recovered(const Bytes& out, const Bytes& original, const Bytes& other,
                                     const std::vector<bool>& whole) {
  if (out.size() != original.size())
    return ::testing::AssertionFailure() << out.size() << " bytes written, " << original.size() << " expected";
  const std::size_t pages = original.size() / kPage;
  int checked = 0;
  for (std::size_t p = 0; p < pages; ++p) {
    if (!IsPageOf(original, p)) continue;
    // A cut page without records and without protection: nothing tells
    // its tail from any other.
    const std::size_t at = p * kPage;
    const bool unjudgeable = (original[at + 5] & 0x0F) == 0 && original[at + 22] == 0 && original[at + 23] == 0;
    const bool mendable =
        !whole[p] && p + 1 < pages && whole[p + 1] && IsPageOf(original, p + 1) && !unjudgeable;
    if (!whole[p] && !mendable) continue;
    ++checked;
    if (!SamePage(out, original, p))
      return ::testing::AssertionFailure() << "page " << p << (whole[p] ? " (whole)" : " (cut)") << " differs";
  }
  for (std::size_t p = 0; p < pages; ++p)
    if (!SamePage(out, original, p) && !IsZero(out, p) && SamePage(out, other, p))
      return ::testing::AssertionFailure() << "page " << p << " is the other database's";
  if (checked < 30) return ::testing::AssertionFailure() << "only " << checked << " pages checked";
  return ::testing::AssertionSuccess();
}

struct VersionCase {
  const char* name;
  const char* file;   // the database to recover
  const char* other;  // a second database of the same version
  const char* recorded;  // the file name its page 32 records
};

class RecoverCliTest : public ::testing::TestWithParam<VersionCase> {
 protected:
  void SetUp() override {
    if (CorpusDir().empty()) GTEST_SKIP() << "no ../shared/corpus";
    if (!HaveTools({"mkfs.vfat", "mcopy", "mdel", "mshowfat"})) GTEST_SKIP() << "no dosfstools/mtools";
    dir_ = TempDir(std::string("recover_") + GetParam().name);
    original_ = ReadBytes(CorpusDir() + "/" + GetParam().file);
    other_ = ReadBytes(CorpusDir() + "/" + GetParam().other);
    ASSERT_FALSE(original_.empty());
    ASSERT_FALSE(other_.empty());
    // The smallest FAT32 of 4 KiB clusters; the file's first piece holds 16
    // pages (page 32 is not in the head run), then 20 pieces of 1.5 pages;
    // the other database follows with a first piece of 40 pages.
    image_ = dir_ + "/disk.img";
    ASSERT_TRUE(MakeFat32Image(image_, 260, 8));
    ASSERT_TRUE(FatCopyInPieces(image_, CorpusDir() + "/" + GetParam().file, "A.MDF", "A", 21, 32, 3));
    ASSERT_TRUE(FatCopyInPieces(image_, CorpusDir() + "/" + GetParam().other, "B.MDF", "B", 21, 80, 3));
    const auto runs = FatFileClusters(image_, "A.MDF");
    ASSERT_GE(runs.size(), 20u);
    whole_ = WholePages(runs, original_.size() / kPage);
    otherWhole_ = WholePages(FatFileClusters(image_, "B.MDF"), other_.size() / kPage);
    for (const char* name : {"A.MDF", "B.MDF", "AS*.BIN", "BS*.BIN"}) ASSERT_TRUE(FatDelete(image_, name)) << name;
    digest_ = FileDigest(image_);
  }

  // tables/rows --store on the head page file `head` print what the data
  // file `file` of the corpus gives.
  void BrowseStoreAsOriginal(const std::string& head, const std::string& file) {
    SCOPED_TRACE(head + " as " + file);
    const std::string original = ShellQuote(CorpusDir() + "/" + file);
    const CliResult tables = Run("tables --store store/allmdf --head " + head);
    EXPECT_EQ(tables.Status, 0) << tables.Err;
    const CliResult wanted = Run("tables " + original);
    ASSERT_EQ(wanted.Status, 0) << wanted.Err;
    EXPECT_EQ(tables.Out, wanted.Out);
    int compared = 0;
    for (const auto& row : Table(wanted.Out)) {
      if (row.empty() || row[0].empty() || compared == 3) continue;
      const CliResult rows = Run("rows --store store/allmdf --head " + head + " " + ShellQuote(row[0]) + " --all");
      const CliResult want = Run("rows " + original + " " + ShellQuote(row[0]) + " --all");
      EXPECT_EQ(rows.Status, want.Status) << row[0];
      EXPECT_EQ(rows.Out, want.Out) << row[0];
      EXPECT_GT(want.Out.size(), 2u) << row[0];
      ++compared;
    }
  }

  CliResult Run(const std::string& args) { return Kestrav(dir_, args); }

  std::string dir_, image_, digest_;
  Bytes original_, other_;
  std::vector<bool> whole_, otherWhole_;
};

// Every page `out` holds (all zero: none) is the original's page of that
// number: no page came back wrong.
bool SamePagesAsOriginal(const Bytes& out, const Bytes& original) {
  for (std::size_t at = 0; at < out.size(); at += kPage) {
    const std::size_t n = std::min<std::size_t>(kPage, out.size() - at);
    const auto page = out.begin() + static_cast<std::ptrdiff_t>(at);
    if (std::all_of(page, page + static_cast<std::ptrdiff_t>(n), [](std::uint8_t b) { return b == 0; })) continue;
    if (at + n > original.size() || !std::equal(page, page + static_cast<std::ptrdiff_t>(n), original.begin() + static_cast<std::ptrdiff_t>(at)))
      return false;
  }
  return true;
}

// The exit status of recover against its summary: 0 exactly when every
// file's pages missing and suspect are 0 and its tables all read whole.
// A secondary file's tables are read with its primary: its row names none.
int StatusOfSummary(const std::vector<std::vector<std::string>>& table) {
  for (std::size_t i = 1; i < table.size(); ++i) {
    const std::string& name = table[i][0];
    const bool secondary = name.size() > 4 && name.compare(name.size() - 4, 4, ".ndf") == 0;
    if (table[i].size() != 12 || table[i][4] != "0" || table[i][5] != "0" ||
        (!secondary && (table[i][9] != "0" || table[i][10] != "0")))
      return 5;
  }
  return 0;
}

TEST_P(RecoverCliTest, RecoverWritesEveryDatabaseAtItsDeclaredSize) {
  const CliResult r = Run("recover disk.img --store store/allmdf --out out");
  // A page cut on the volume may come back mended from the wrong sectors:
  // the summary says so, and the status follows it.
  EXPECT_EQ(r.Status, StatusOfSummary(Table(r.Out))) << r.Out << r.Err;
  EXPECT_EQ(FileDigest(image_), digest_);
  const auto table = Table(r.Out);
  ASSERT_EQ(table.size(), 3u) << r.Out;
  EXPECT_EQ(table[0], (std::vector<std::string>{"file", "version", "declared pages", "pages recovered",
                                                "pages missing", "pages suspect", "pages verified",
                                                "pages consistent", "tables whole", "tables with losses",
                                                "tables unreadable", "copy"}));
  // The heads in the order of the volume: the file first, named by its
  // page 32, which lies in a fragment after its head run, then the other.
  const std::string first = table[1][0], second = table[2][0];
  EXPECT_EQ(first, GetParam().recorded);
  EXPECT_NE(second.rfind("hmdf", 0), 0u) << second;
  EXPECT_EQ(table[1][2], std::to_string(original_.size() / kPage));
  EXPECT_EQ(table[1][4], "0");
  EXPECT_EQ(table[2][2], std::to_string(other_.size() / kPage));
  const Bytes firstOut = ReadBytes(dir_ + "/out/" + first), secondOut = ReadBytes(dir_ + "/out/" + second);
  EXPECT_TRUE(Recovered(firstOut, original_, other_, whole_));
  EXPECT_TRUE(Recovered(secondOut, other_, original_, otherWhole_));
  // Every file on the volume was deleted, so the clusters after each piece
  // are free and the scan kept them: every cut page comes back whole too,
  // wherever its rest lies.
  EXPECT_TRUE(Recovered(firstOut, original_, other_, std::vector<bool>(whole_.size(), true)));
  EXPECT_TRUE(Recovered(secondOut, other_, original_, std::vector<bool>(otherWhole_.size(), true)));
  // Files that came back byte for byte are complete.
  if (firstOut == original_ && secondOut == other_) {
    EXPECT_EQ(r.Status, 0);
  }
  EXPECT_NE(r.Err.find("warning: 无效文件"), std::string::npos) << r.Err;

  // Run again into the same folder: nothing is overwritten.
  const std::string before = Slurp(dir_ + "/out/" + first);
  const CliResult again = Run("recover disk.img --store store2/allmdf --out out");
  EXPECT_EQ(again.Status, r.Status) << again.Err;
  const auto table2 = Table(again.Out);
  ASSERT_EQ(table2.size(), 3u);
  EXPECT_NE(table2[1][0], first);
  EXPECT_EQ(Slurp(dir_ + "/out/" + first), before);
  EXPECT_EQ(Slurp(dir_ + "/out/" + table2[1][0]), before);
}

TEST_P(RecoverCliTest, CheckAndCombineAndCreateMdfRecoverTheFileToo) {
  ASSERT_EQ(Run("scan disk.img --store store/allmdf").Status, 0);
  const CliResult store = Run("store store/allmdf");
  ASSERT_EQ(store.Status, 0) << store.Err;
  std::vector<std::string> heads;
  for (const auto& row : Table(store.Out))
    if (row.size() == 1 && row[0].rfind("hmdf", 0) == 0) heads.push_back(row[0]);
  ASSERT_EQ(heads.size(), 2u) << store.Out;
  std::sort(heads.begin(), heads.end(),
            [](const std::string& a, const std::string& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
  const std::string head = heads.front();

  const CliResult check = Run("check store/allmdf --head " + head);
  EXPECT_EQ(check.Status, 0) << check.Err;
  EXPECT_NE(check.Err.find("warning: 无效文件"), std::string::npos);
  const CliResult combine = Run("combine store/allmdf --head " + head + " --out combined.mdf");
  const Bytes combined = ReadBytes(dir_ + "/combined.mdf");
  EXPECT_TRUE(Recovered(combined, original_, other_, whole_));
  // The file written is judged page by page: a page cut on the volume and
  // mended from the wrong sectors makes the status 5; a file byte for byte
  // the original's, 0.
  EXPECT_EQ(combine.Status, SamePagesAsOriginal(combined, original_) ? 0 : 5) << combine.Err;

  // Browsing the store through either head page file: the tables, and the
  // rows of each, as in that original file (the system tables' pages lie
  // in fragments too), never mixed with the other database's.
  BrowseStoreAsOriginal(head, GetParam().file);
  BrowseStoreAsOriginal(heads.back(), GetParam().other);

  const CliResult create = Run("create-mdf store/allmdf --head " + head + " --out created.mdf --manual next");
  Bytes created = ReadBytes(dir_ + "/created.mdf");
  if (SamePagesAsOriginal(created, original_)) EXPECT_TRUE(create.Status == 0 || create.Status == 4) << create.Err;
  else EXPECT_EQ(create.Status, 5) << create.Err;
  // Create MDF stops at the last page found; the rest is free.
  if (created.size() < original_.size()) created.resize(original_.size(), 0);
  EXPECT_TRUE(Recovered(created, original_, other_, whole_));
}

// ---- Synthetic files: a primary without torn bits or checksum, a secondary ----

class RecoverSyntheticTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools({"mkfs.vfat", "mcopy", "mdel", "mshowfat"})) GTEST_SKIP() << "no dosfstools/mtools";
    dir_ = TempDir("recover_synthetic");
    // Full pages, so that every cut falls among records; no protection
    // (PAGE_VERIFY NONE): cut pages are judged by their structure.
    auto options = OptionsFor("SQL2008");
    options.Protection = SynthProtection::None;
    options.PhysicalName = "D:\\Data\\we:ird*name?.mdf";
    primary_ = WriteDatabase(dir_ + "/primary.mdf", options, {CountingTable("Numbers", 9000)}).Bytes;
    options.FileId = 3;
    options.PhysicalName = "D:\\Data\\second.ndf";
    options.DatabaseName = "Shop_Archive";  // the secondary file's logical name on its page 0
    secondary_ = WriteDatabase(dir_ + "/second.ndf", options, {CountingTable("Letters", 9000)}).Bytes;
    image_ = dir_ + "/disk.img";
    ASSERT_TRUE(MakeFat32Image(image_, 260, 8));
    ASSERT_TRUE(FatCopyInPieces(image_, dir_ + "/primary.mdf", "P.MDF", "P", 21, 80, 3));
    ASSERT_TRUE(FatCopyInPieces(image_, dir_ + "/second.ndf", "S.NDF", "S", 21, 32, 3));
    primaryWhole_ = WholePages(FatFileClusters(image_, "P.MDF"), primary_.size() / kPage);
    secondaryWhole_ = WholePages(FatFileClusters(image_, "S.NDF"), secondary_.size() / kPage);
    for (const char* name : {"P.MDF", "S.NDF", "PS*.BIN", "SS*.BIN"}) ASSERT_TRUE(FatDelete(image_, name)) << name;
  }
  CliResult Run(const std::string& args) { return Kestrav(dir_, args); }

  std::string dir_, image_;
  Bytes primary_, secondary_;
  std::vector<bool> primaryWhole_, secondaryWhole_;
};

TEST_F(RecoverSyntheticTest, CutPagesWithoutProtectionAreMendedAndTheNameIsMadeSafe) {
  // Cut pages: neither torn bits nor a checksum.
  int cut = 0;
  for (std::size_t p = 0; p + 1 < primaryWhole_.size(); ++p)
    if (!primaryWhole_[p] && IsPageOf(primary_, p) && primaryWhole_[p + 1]) ++cut;
  ASSERT_GE(cut, 8);
  ASSERT_EQ(primary_[5] & 0x0F, 0);

  const CliResult r = Run("recover disk.img --store store/allmdf --out out");
  const auto table = Table(r.Out);
  EXPECT_EQ(r.Status, StatusOfSummary(table)) << r.Err;
  ASSERT_EQ(table.size(), 3u) << r.Out;
  EXPECT_EQ(table[1][0], "we_ird_name_.mdf");
  EXPECT_EQ(table[1][1], "SQL Server 2008 R2 (661)");
  EXPECT_EQ(table[1][4], "0");
  EXPECT_EQ(table[1][5], "0");
  EXPECT_EQ(table[1][8], "1");
  EXPECT_TRUE(Recovered(ReadBytes(dir_ + "/out/we_ird_name_.mdf"), primary_, secondary_, primaryWhole_));
}

// Without a file id, recover scans for the primary file, then for every
// secondary file whose page 0 that scan met, each into a store of its own
// beside the first (a folder "file<id>"), and writes it as a .ndf.
TEST_F(RecoverSyntheticTest, WithoutAFileIdTheSecondaryFileComesBackToo) {
  const CliResult r = Run("recover disk.img --store store/allmdf --out out");
  const auto table = Table(r.Out);
  ASSERT_EQ(table.size(), 3u) << r.Out;
  // Named after its logical name, as its page 0 records it.
  const std::string second = table[2][0];
  EXPECT_EQ(second, "Shop_Archive.ndf");
  EXPECT_EQ(table[2][2], std::to_string(secondary_.size() / kPage));
  EXPECT_EQ(table[2][4], "0");
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/store/file3/ctlinfo3"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/store/ctlinfo3"));
  EXPECT_TRUE(Recovered(ReadBytes(dir_ + "/out/" + second), secondary_, primary_, secondaryWhole_));
  EXPECT_EQ(r.Status, StatusOfSummary(table)) << r.Err;
}

TEST_F(RecoverSyntheticTest, AnOutputFolderThatIsTheSourceIsRefusedBeforeTheScan) {
  const std::string before = FileDigest(dir_ + "/disk.img");
  const CliResult r = Run("recover disk.img --store store/allmdf --out disk.img");
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/store/allmdf"));
  EXPECT_EQ(FileDigest(dir_ + "/disk.img"), before);
}

TEST_F(RecoverSyntheticTest, ASecondaryFileEndToEndWithItsFileId) {
  ASSERT_EQ(Run("scan disk.img --store nd/allmdf --file-id 3").Status, 0);
  // The store's only fragment table is ctlinfo3: every command takes it.
  const CliResult store = Run("store nd/allmdf");
  ASSERT_EQ(store.Status, 0) << store.Err;
  const std::string head = Table(store.Out).at(0).at(0);
  ASSERT_EQ(head.rfind("hmdf", 0), 0u) << store.Out;
  EXPECT_GT(Table(store.Out).size(), 15u);
  const CliResult combine = Run("combine nd/allmdf --head " + head + " --out second.out");
  const Bytes combined = ReadBytes(dir_ + "/second.out");
  EXPECT_EQ(combine.Status, SamePagesAsOriginal(combined, secondary_) ? 0 : 5) << combine.Err;
  EXPECT_NE(combine.Err.find("warning: 无效文件"), std::string::npos) << combine.Err;
  EXPECT_TRUE(Recovered(combined, secondary_, primary_, secondaryWhole_));

  // With a second fragment table in the folder the file id must be named.
  std::filesystem::copy_file(dir_ + "/nd/ctlinfo3", dir_ + "/nd/ctlinfo1");
  const CliResult ambiguous = Run("check nd/allmdf --head " + head);
  EXPECT_EQ(ambiguous.Status, 2);
  EXPECT_NE(ambiguous.Err.find("ctlinfo1, ctlinfo3"), std::string::npos) << ambiguous.Err;
  const std::vector<std::string> commands = {"store nd/allmdf", "check nd/allmdf --head " + head,
                                             "create-mdf nd/allmdf --head " + head + " --out c.out",
                                             "create-data-file nd/allmdf --head " + head + " --out d.out",
                                             "combine nd/allmdf --head " + head + " --out e.out"};
  for (const std::string& command : commands) {
    const CliResult named = Run(command + " --file-id 3");
    // Files written as data files are judged page by page: 5 when a page
    // came back other than the original's, or the file stops at a gap
    // (create-mdf without --manual) before pages the original holds.
    const bool judged = command.rfind("create-mdf", 0) == 0 || command.rfind("combine", 0) == 0;
    const Bytes out = judged ? ReadBytes(dir_ + "/" + command.substr(command.find("--out ") + 6)) : Bytes();
    const bool shortOfPages =
        out.size() < secondary_.size() &&
        std::any_of(secondary_.begin() + static_cast<std::ptrdiff_t>(out.size()), secondary_.end(),
                    [](std::uint8_t b) { return b != 0; });
    if (judged && (!SamePagesAsOriginal(out, secondary_) || shortOfPages))
      EXPECT_EQ(named.Status, 5) << command << named.Err;
    else
      EXPECT_TRUE(named.Status == 0 || named.Status == 4) << command << named.Err;
    EXPECT_EQ(Run(command + " --file-id x").Status, 2) << command;
  }
  std::filesystem::remove(dir_ + "/nd/ctlinfo1");

  // recover, end to end: named after its logical name, as a secondary file.
  const CliResult r = Run("recover disk.img --store nd2/allmdf --out out --file-id 3");
  const auto table = Table(r.Out);
  ASSERT_EQ(table.size(), 2u) << r.Out;
  EXPECT_EQ(table[1][0], "Shop_Archive.ndf");
  const Bytes out = ReadBytes(dir_ + "/out/Shop_Archive.ndf");
  EXPECT_TRUE(Recovered(out, secondary_, primary_, secondaryWhole_));
  // A page cut on the volume and mended from the wrong sectors is suspect:
  // the status is 0 only when no page is missing or suspect (a secondary
  // file's tables are not read), and always for the file byte for byte.
  EXPECT_EQ(r.Status, table[1][4] == "0" && table[1][5] == "0" ? 0 : 5) << r.Out << r.Err;
  if (out == secondary_) {
    EXPECT_EQ(r.Status, 0);
  }
}

// ---- Two copies of one database ----

// An older copy of a database (deleted first) and the newer one, both cut
// into pieces on one volume and deleted: the newer, whose boot page a later
// checkpoint wrote, keeps the recorded name wherever it lies; the older is
// written as an older copy; neither takes the other's pages, though they
// share every page number and object id and their LSNs lie close.
TEST(RecoverCopiesTest, TheNewerCopyKeepsTheNameAndTheOlderIsNamedSo) {
  if (!HaveTools({"mkfs.vfat", "mcopy", "mdel", "mshowfat"})) GTEST_SKIP() << "no dosfstools/mtools";
  const std::string dir = TempDir("recover_copies");
  auto options = OptionsFor("SQL2008");
  options.Protection = SynthProtection::Checksum;
  options.LogFile = 20;
  const Bytes older = WriteDatabase(dir + "/older.mdf", options, {CountingTable("Numbers", 6000)}).Bytes;
  options.LogFile = 23;
  const Bytes newer = WriteDatabase(dir + "/newer.mdf", options, {CountingTable("Numbers", 7000)}).Bytes;
  const std::string image = dir + "/disk.img";
  ASSERT_TRUE(MakeFat32Image(image, 260, 8));
  // The older copy first on the volume, so that the order of the scan
  // alone would give it the name.
  ASSERT_TRUE(FatCopyInPieces(image, dir + "/older.mdf", "O.MDF", "O", 12, 20, 3));
  ASSERT_TRUE(FatCopyInPieces(image, dir + "/newer.mdf", "N.MDF", "N", 12, 20, 3));
  const auto olderWhole = WholePages(FatFileClusters(image, "O.MDF"), older.size() / kPage);
  const auto newerWhole = WholePages(FatFileClusters(image, "N.MDF"), newer.size() / kPage);
  for (const char* name : {"O.MDF", "N.MDF", "OS*.BIN", "NS*.BIN"}) ASSERT_TRUE(FatDelete(image, name)) << name;

  const CliResult r = Kestrav(dir, "recover disk.img --store store/allmdf --out out");
  const auto table = Table(r.Out);
  ASSERT_EQ(table.size(), 3u) << r.Out << r.Err;
  EXPECT_EQ(r.Status, StatusOfSummary(table)) << r.Err;
  // In the order of the volume: the older copy, then the newer.
  ASSERT_EQ(table[1].size(), 12u);
  EXPECT_EQ(table[1][0], "synth-older.mdf");
  EXPECT_EQ(table[1][11], "older");
  EXPECT_EQ(table[2][0], "synth.mdf");
  EXPECT_EQ(table[2][11], "newest");
  EXPECT_EQ(table[1][2], std::to_string(older.size() / kPage));
  EXPECT_EQ(table[2][2], std::to_string(newer.size() / kPage));
  EXPECT_TRUE(Recovered(ReadBytes(dir + "/out/synth-older.mdf"), older, newer, olderWhole));
  EXPECT_TRUE(Recovered(ReadBytes(dir + "/out/synth.mdf"), newer, older, newerWhole));
}

// ---- A whole disk of the older layout ----

// A FAT32 partition at sector 63 of a whole disk (the Windows XP/2003
// layout), 4 KiB clusters, a database cut into pieces of 1.5 pages among
// one-cluster files, everything deleted: recover --whole-disk knows no
// free clusters there, yet keeps the clusters after each piece, so every
// page cut between pieces comes back whole, with the table read and with
// it wiped (every sector probed).
TEST(RecoverWholeDiskTest, PagesCutBetweenPiecesComeBackWholeWithoutAFreeMap) {
  if (!HaveTools({"mkfs.vfat", "mcopy", "mdel", "mshowfat", "sfdisk"})) GTEST_SKIP() << "tools missing";
  const std::string dir = TempDir("recover_whole_disk");
  auto options = OptionsFor("SQL2008");
  options.Protection = SynthProtection::Checksum;
  const Bytes file = WriteDatabase(dir + "/db.mdf", options, {CountingTable("Numbers", 6000)}).Bytes;
  const std::string part = dir + "/part.img", disk = dir + "/disk.img";
  ASSERT_TRUE(MakeFat32Image(part, 260, 8));
  ASSERT_TRUE(FatCopyInPieces(part, dir + "/db.mdf", "D.MDF", "D", 24, 3, 3));
  const auto whole = WholePages(FatFileClusters(part, "D.MDF"), file.size() / kPage);
  ASSERT_GE(std::count(whole.begin(), whole.end(), false), 10);
  for (const char* name : {"D.MDF", "DS*.BIN"}) ASSERT_TRUE(FatDelete(part, name)) << name;
  const std::int64_t partSectors = static_cast<std::int64_t>(std::filesystem::file_size(part)) / 512;
  ASSERT_TRUE(MakeSparseFile(disk, (63 + partSectors + 64) * 512));
  const std::string table = "label: dos\nstart=63, size=" + std::to_string(partSectors) + ", type=c\n";
  ASSERT_EQ(RunCommand("printf " + ShellQuote(table) + " | sfdisk -q " + ShellQuote(disk)), 0);
  ASSERT_EQ(RunCommand("dd if=" + ShellQuote(part) + " of=" + ShellQuote(disk) +
                       " bs=512 seek=63 conv=notrunc,sparse status=none"),
            0);
  for (const bool wiped : {false, true}) {
    SCOPED_TRACE(wiped ? "table wiped" : "table read");
    if (wiped) {
      ASSERT_TRUE(PatchBytes(disk, 0, std::vector<std::uint8_t>(512, 0)));
    }
    const std::string out = wiped ? "out2" : "out1";
    const CliResult r =
        Kestrav(dir, "recover disk.img --whole-disk --store " + out + "-store/allmdf --out " + out);
    const auto rows = Table(r.Out);
    ASSERT_EQ(rows.size(), 2u) << r.Out << r.Err;
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_TRUE(ReadBytes(dir + "/" + out + "/" + rows[1][0]) == file) << rows[1][0];
  }
}

// ---- Clusters of one sector ----

void SectorClustersCase(bool checksums);

// FAT32 of 512-byte clusters: 300 small files of 2 to 48 sectors, every
// other one deleted, the next-free hint reset, then a database copied in
// (it fills the holes, so most pages are cut, their rests spread over
// several holes) and deleted. Where a page is cut the free map shows it,
// and the free sectors after the cut, in order, are its rest: every page
// comes back exact: by recover for a file with checksums; for a file
// without torn bits or checksums (whose cut pages prove nothing by
// themselves) by create-mdf --manual next.
TEST(RecoverSectorClustersTest, PagesCutOverSeveralHolesComeBackWhole) {
  if (!HaveTools({"mkfs.vfat", "mcopy", "mdel"})) GTEST_SKIP() << "no dosfstools/mtools";
  for (const bool checksums : {true, false}) {
    SCOPED_TRACE(checksums ? "checksums" : "no protection");
    SectorClustersCase(checksums);
  }
}

void SectorClustersCase(bool checksums) {
  const std::string dir = TempDir(checksums ? "recover_sector_clusters" : "recover_sector_clusters_none");
  auto options = OptionsFor("SQL2008");
  options.Protection = checksums ? SynthProtection::Checksum : SynthProtection::None;
  const Bytes file = WriteDatabase(dir + "/db.mdf", options, {CountingTable("Numbers", 3000)}).Bytes;
  const std::string image = dir + "/disk.img";
  ASSERT_TRUE(MakeFat32Image(image, 40, 1));
  std::filesystem::create_directories(dir + "/fill");
  std::string copy = "mcopy -o -i " + ShellQuote(image), remove = "mdel -i " + ShellQuote(image);
  for (int i = 1; i <= 300; ++i) {
    const std::string name = "F" + std::to_string(i) + ".BIN";
    const int sectors = 2 + (i * 7919) % 47;
    ASSERT_TRUE(WriteBytes(dir + "/fill/" + name, TaggedBytes("F" + std::to_string(i), std::int64_t{sectors} * 512)));
    copy += " " + ShellQuote(dir + "/fill/" + name);
    if (i % 2 == 1) remove += " " + ShellQuote("::/" + name);
  }
  ASSERT_EQ(RunCommand(copy + " ::/"), 0);
  ASSERT_EQ(RunCommand(remove), 0);
  ASSERT_TRUE(ResetFat32NextFreeHint(image));
  ASSERT_TRUE(FatCopyIn(image, dir + "/db.mdf", "DB.MDF"));
  ASSERT_TRUE(FatDelete(image, "DB.MDF"));

  const auto wrongPages = [&](const Bytes& out) {
    std::string wrong;
    for (std::size_t p = 0; p < file.size() / kPage; ++p)
      if (!SamePage(out, file, p)) wrong += " " + std::to_string(p);
    return wrong;
  };
  if (!checksums) {
    ASSERT_EQ(Kestrav(dir, "scan disk.img --store store/allmdf").Status, 0);
    const CliResult store = Kestrav(dir, "store store/allmdf");
    const std::string head = Table(store.Out).at(0).at(0);
    const CliResult created =
        Kestrav(dir, "create-mdf store/allmdf --head " + head + " --out created.mdf --manual next");
    Bytes out = ReadBytes(dir + "/created.mdf");
    out.resize(file.size(), 0);  // it stops at the last page found; the rest is zero in the file too
    EXPECT_EQ(wrongPages(out), "") << created.Err;
    return;
  }
  const CliResult r = Kestrav(dir, "recover disk.img --store store/allmdf --out out");
  const auto rows = Table(r.Out);
  ASSERT_EQ(rows.size(), 2u) << r.Out << r.Err;
  const Bytes out = ReadBytes(dir + "/out/" + rows[1][0]);
  ASSERT_EQ(out.size(), file.size());
  EXPECT_EQ(wrongPages(out), "");
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
}

// ---- Synthetic files of SQL Server 2012 and later ----

// A file of each newer version, with checksums, cut into pieces on a FAT32
// volume and deleted: recover writes it whole, reads it as "SQL2008" and
// says its version; browsing the store gives every row, as the file does.
TEST(RecoverNewerVersionsTest, ScanAssembleAndBrowseAsFor2008) {
  if (!HaveTools({"mkfs.vfat", "mcopy", "mdel", "mshowfat"})) GTEST_SKIP() << "no dosfstools/mtools";
  for (const int boot : {706, 904}) {
    SCOPED_TRACE(boot);
    const std::string dir = TempDir("recover_newer_" + std::to_string(boot));
    auto options = OptionsFor("SQL2008", boot);
    options.Protection = SynthProtection::Checksum;
    const Bytes file = WriteDatabase(dir + "/newer.mdf", options, {CountingTable("Numbers", 6000)}).Bytes;
    const std::string image = dir + "/disk.img";
    ASSERT_TRUE(MakeFat32Image(image, 260, 8));
    ASSERT_TRUE(FatCopyInPieces(image, dir + "/newer.mdf", "N.MDF", "N", 21, 40, 3));
    const auto whole = WholePages(FatFileClusters(image, "N.MDF"), file.size() / kPage);
    for (const char* name : {"N.MDF", "NS*.BIN"}) ASSERT_TRUE(FatDelete(image, name)) << name;

    const CliResult r = Kestrav(dir, "recover disk.img --store store/allmdf --out out");
    EXPECT_EQ(r.Status, 0) << r.Err;
    const auto table = Table(r.Out);
    ASSERT_EQ(table.size(), 2u) << r.Out;
    EXPECT_EQ(table[1][1], (boot == 706 ? "SQL Server 2012 (706)" : "SQL Server 2019 (904)"));
    EXPECT_EQ(table[1][2], std::to_string(file.size() / kPage));
    EXPECT_EQ(table[1][4], "0");
    EXPECT_EQ(table[1][5], "0");
    EXPECT_EQ(table[1][8], "1");
    EXPECT_NE(r.Err.find("引导页的版本号" + std::to_string(boot)), std::string::npos) << r.Err;
    EXPECT_TRUE(Recovered(ReadBytes(dir + "/out/" + table[1][0]), file, Bytes(), whole));

    const CliResult store = Kestrav(dir, "store store/allmdf");
    ASSERT_EQ(store.Status, 0) << store.Err;
    std::string head;
    for (const auto& row : Table(store.Out))
      if (row.size() == 1 && row[0].rfind("hmdf", 0) == 0) head = row[0];
    ASSERT_FALSE(head.empty()) << store.Out;
    const CliResult stored = Kestrav(dir, "rows --store store/allmdf --head " + head + " Numbers --all");
    const CliResult original = Kestrav(dir, "rows newer.mdf Numbers --all");
    EXPECT_EQ(original.Status, 0) << original.Err;
    EXPECT_EQ(Table(original.Out).size(), 6001u);
    EXPECT_EQ(stored.Status, 0) << stored.Err;
    EXPECT_EQ(stored.Out, original.Out);
  }
}

// ---- NTFS ----

TEST(RecoverNtfsTest, AFragmentedFileOnNtfs) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no ../shared/corpus";
  if (!HaveTools({"mkntfs", "ntfscluster"})) GTEST_SKIP() << "no ntfs-3g";
  const std::string dir = TempDir("recover_ntfs");
  const std::string image = dir + "/disk.img";
  ASSERT_TRUE(MakeNtfsImage(image, 64, 4096));
  // Clusters 9000 to 12000 are free on a fresh volume of this size.
  std::string out;
  ASSERT_EQ(RunCommand("ntfscluster -c 9000-12000 " + ShellQuote(image), &out), 0);
  ASSERT_NE(out.find("no inode found"), std::string::npos) << out;
  // Nothing to find yet.
  const CliResult none = Kestrav(dir, "recover disk.img --store empty/allmdf --out none");
  EXPECT_EQ(none.Status, 3) << none.Err;
  EXPECT_TRUE(std::filesystem::is_empty(dir + "/none"));
  const CliResult help = Kestrav(dir, "recover --help");
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out.rfind("kestrav recover SOURCE --store FILE --out DIR", 0), 0u) << help.Out;
  EXPECT_EQ(Kestrav(dir, "recover disk.img --store x/allmdf").Status, 2);
  // A deleted file's clusters: 16 pages, then pieces of 1.5 pages with the
  // clusters of other deleted files between them, then the rest.
  const Bytes file = ReadBytes(CorpusDir() + "/655/mTek__NerDinner_MVC2.0_V1__NerdDinner.mdf");
  const std::size_t clusters = file.size() / 4096;
  std::vector<std::int64_t> where;
  std::int64_t c = 9000;
  for (std::size_t k = 0; k < clusters; ++k) {
    if (k >= 32 && k < 32 + 3 * 20 && (k - 32) % 3 == 0) {
      const Bytes foreign = TaggedBytes("OTHER" + std::to_string(c), 4096);
      ASSERT_TRUE(PatchBytes(image, c * 4096, foreign));
      ++c;
    }
    where.push_back(c);
    ASSERT_TRUE(PatchBytes(image, c * 4096, std::span(file).subspan(k * 4096, 4096)));
    ++c;
  }
  std::vector<bool> whole(file.size() / kPage, false);
  for (std::size_t p = 0; p < whole.size(); ++p) whole[p] = where[2 * p + 1] == where[2 * p] + 1;
  const CliResult r = Kestrav(dir, "recover disk.img --store store/allmdf --out out");
  EXPECT_EQ(r.Status, 0) << r.Err;
  const auto table = Table(r.Out);
  ASSERT_EQ(table.size(), 2u) << r.Out;
  EXPECT_TRUE(Recovered(ReadBytes(dir + "/out/" + table[1][0]), file, Bytes(), whole));
}

const VersionCase kVersions[] = {
    {"SQL2000", "539/ahaoouba__sqldata__pubs.mdf", "539/ahaoouba__sqldata__model.mdf", "pubs.mdf"},
    {"SQL2005", "611/Apress__pro-asp.net-2.0-website-programming__Chapter02.mdf",
     "611/Apress__pro-asp.net-for-sql-server__SubSonicCMS.mdf", "Chapter02.mdf"},
    {"SQL2008", "655/mTek__NerDinner_MVC2.0_V1__NerdDinner.mdf", "655/JeloH__AppDownloadWeb_Manag__Database.mdf",
     "NerdDinner.mdf"},
    {"SQL2008R2", "661/ChangChingHan__LeaveApp__Database.mdf", "661/gqy117__WebTool__WebTool.mdf", "Database.mdf"},
    {"SQL2012", "706/FrankSun96__Horizon__Database.mdf", "706/gregkruf__ContractsV4.0__ContractsV4.mdf",
     "Database.mdf"},
    {"SQL2019", "904/CSharpProgramme__Database_Lab06__ProductDB.mdf", "869/andrewdorre__BooksExamples__Books.mdf",
     "ProductDB.mdf"},
};
INSTANTIATE_TEST_SUITE_P(Versions, RecoverCliTest, ::testing::ValuesIn(kVersions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrav

// Browsing straight from a fragment store (Button5, Yes): the head page
// file gives the catalog, the fragment file is indexed after it, and every
// table shows the rows that browsing the original data file shows.
#include <algorithm>
#include <filesystem>
#include <random>

#include "app/BrowseFormFixture.h"
#include "format/PageIndex.h"
#include "scan/StoreRecords.h"
#include "support/StoreFiles.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"

namespace kestrav::test {
namespace {

// Every user table's rows, sorted (a store holds the pages in another order).
using Tables = std::map<std::string, RowList>;

class StoreBrowseFormTest : public BrowseFormTest {
 protected:
  Tables ReadAll() {
    Tables all;
    for (const std::string& name : TreeTables(*Form)) {
      TableRead read = ReadTable(name);
      EXPECT_TRUE(read.Messages.empty()) << name << ": " << read.Messages.front();
      std::sort(read.Rows.begin(), read.Rows.end());
      all[name] = std::move(read.Rows);
    }
    return all;
  }

  // A store of `file`: pages 0 to head - 1 in a head page file, the others
  // in fragments of 1 to 7 pages written in a shuffled order; then, when
  // given, every page of `other` as one fragment numbered past the file's
  // end (another database the scan found on the same volume).
  std::string WriteStore(const std::string& file, std::int32_t head, const std::string& other = "") {
    const std::string folder = Path("store") + "/";
    std::filesystem::create_directories(folder);
    const auto bytes = ReadBytes(file);
    const auto pages = static_cast<std::int32_t>(bytes.size() / 8192);

    const std::vector<test::Page> all = test::SplitPages(bytes);
    test::WriteHeadPageFile(folder, 4000, {all.begin(), all.begin() + head});

    std::vector<std::pair<std::int32_t, std::int32_t>> runs;  // first page, length
    std::mt19937 random(7);
    for (std::int32_t p = head; p < pages;) {
      const std::int32_t length = std::min<std::int32_t>(1 + static_cast<std::int32_t>(random() % 7), pages - p);
      runs.emplace_back(p, length);
      p += length;
    }
    std::shuffle(runs.begin(), runs.end(), random);
    std::vector<test::Frag> fragments;
    for (const auto& [first, length] : runs)
      fragments.push_back({{all.begin() + first, all.begin() + first + length}, first, 100000 + 16 * first, {}});
    if (!other.empty()) {
      const auto foreign = ReadBytes(other);
      fragments.push_back({test::SplitPages(foreign), pages + 1000, 900000, {}});
    }
    test::WriteFragmentStore(folder, fragments);
    return folder;
  }

  // Button6 with the store's fragment file, then the head page file chosen
  // in ComboBox2.
  void OpenStore(const std::string& folder) {
    Host->OpenAnswers.push_back(folder + kDefaultFragmentFileName);
    Form->Run(&Tfrmfindmdffile::Button6Click);
    ASSERT_EQ(Form->ComboBox2.Items().size(), 1u);
    Form->ComboBox2.SetItemIndex(0);
    Form->Run(&Tfrmfindmdffile::ComboBox2Select);
  }
};

// The head page file ends after the last page of a system table (the
// catalog is read from it alone); user tables lie on both sides.
std::int32_t HeadPages(const std::string& file) {
  const auto bytes = ReadBytes(file);
  std::int32_t last = 0;
  for (std::size_t p = 0; p * 8192 + 96 <= bytes.size(); ++p) {
    const TPageIndexEntry e = MakePageIndexEntry(std::span<const std::uint8_t>(bytes.data() + p * 8192, 96));
    const std::int32_t obj = static_cast<std::int32_t>(e.ObjectId[0] | (e.ObjectId[1] << 8) |
                                                       (e.ObjectId[2] << 16) | (e.ObjectId[3] << 24));
    const int index = e.IndexId[0] | (e.IndexId[1] << 8);
    if (e.PageType == 1 && obj > 0 && obj < 100 && index < 256) last = static_cast<std::int32_t>(p);
  }
  return last + 1;
}

TEST_F(StoreBrowseFormTest, StoreShowsTheTablesAndRowsOfItsDataFile) {
  // Synthetic files keep their system tables first, so most user pages lie
  // in the fragments; the SQL Server 2000 pubs has 8 data pages after its
  // last system page.
  std::vector<std::string> files;
  for (const char* version : {"SQL2000", "SQL2005", "SQL2008"}) {
    auto tables = SampleTables(version);
    tables.push_back(CountingTable("Numbers", 3000, 40));
    files.push_back(Path(std::string(version) + ".mdf"));
    WriteDatabase(files.back(), OptionsFor(version), tables);
  }
  if (!CorpusDir().empty()) files.push_back(CorpusDir() + "/539/ahaoouba__sqldata__pubs.mdf");
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    NewForm();
    ASSERT_TRUE(BrowseDataFile(file).empty());
    const Tables original = ReadAll();
    std::size_t rows = 0;
    for (const auto& [table, r] : original) rows += r.size();
    ASSERT_GT(rows, 200u);

    const std::int32_t head = HeadPages(file);
    const auto pages = static_cast<std::int32_t>(ReadBytes(file).size() / 8192);
    ASSERT_LT(head + 8, pages);
    std::filesystem::remove_all(Path("store"));
    const std::string folder = WriteStore(file, head);
    NewForm();
    OpenStore(folder);
    Form->StringGrid2.SetVisible(true);
    const auto shown = BrowseStore(folder + HeadPageFileName(4000));
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(Form->DataFile.PageRecordSize, 8196);
    ASSERT_EQ(Form->DataFile.StreamFirstPage, std::vector<std::int32_t>{head});
    EXPECT_EQ(Form->Database.PageIndex.Count, pages);
    EXPECT_TRUE(Form->ComboBox2.Enabled());
    EXPECT_FALSE(Form->StringGrid2.Visible());
    EXPECT_EQ(ReadAll(), original);
  }
}

// Without an open fragment file the head page file is browsed alone.
TEST_F(StoreBrowseFormTest, HeadPageFileAloneWhenNoFragmentFileIsOpen) {
  const std::string head = Path("hmdf800");
  const auto bytes = BuildDatabase(OptionsFor("SQL2008"), {CountingTable("Numbers", 100, 40)});
  TFileStream out;
  ASSERT_TRUE(out.Create(head));
  for (std::size_t p = 0; p < bytes.size() / 8192; ++p)
    ASSERT_EQ(AppendPageRecord(out, std::span(bytes).subspan(p * 8192, 8192), 800), 0);
  out.Close();
  EXPECT_EQ(BrowseStore(head), std::vector<std::string>{"碎片文件未打开(no fragment file open),只浏览头页文件"});
  EXPECT_TRUE(Form->DataFile.PageSourceStreams.empty());
  EXPECT_EQ(TreeTables(*Form), std::vector<std::string>{"Numbers"});
  EXPECT_EQ(ReadTable("Numbers").Rows.size(), 100u);
}

// A store straight from a scan: the SQL Server 2000 pubs copied into a
// FAT32 volume in two fragments (the first of 200 whole pages, so no page
// is cut and the head page file holds the catalog), deleted, and scanned.
TEST_F(StoreBrowseFormTest, StoreOfAScannedFat32ImageShowsTheFilesRows) {
  KESTRAV_REQUIRE_CORPUS();
  if (!HaveTools({"mkfs.vfat", "mcopy", "mdel"})) GTEST_SKIP() << "mtools missing";
  const std::string file = CorpusDir() + "/539/ahaoouba__sqldata__pubs.mdf";
  ASSERT_TRUE(BrowseDataFile(file).empty());
  const Tables original = ReadAll();

  const std::string image = Path("fat32.img");
  ASSERT_TRUE(MakeFat32Image(image, 260, 8));
  ASSERT_TRUE(FatCopyInFragmented(image, file, "PUBS.MDF", 1, 400));
  ASSERT_TRUE(FatDelete(image, "PUBS.MDF"));

  NewForm();
  std::filesystem::create_directories(Path("store"));
  Form->ComboBox1.SetItemIndex(static_cast<int>(Form->ComboBox1.Items().size()) - 1);
  Host->OpenAnswers.push_back(image);
  Host->YesNoAnswers.push_back(true);  // a partition image
  Form->Run(&Tfrmfindmdffile::ComboBox1Select);
  Host->SaveAnswers.push_back(Path("store") + "/allmdf");
  Form->Run(&Tfrmfindmdffile::Button2Click);
  ASSERT_TRUE(Form->AutoOpenStore);  // the scan opened the store itself
  ASSERT_EQ(Form->ComboBox2.Items().size(), 1u);
  Form->ComboBox2.SetItemIndex(0);
  Form->Run(&Tfrmfindmdffile::ComboBox2Select);
  const auto shown = BrowseStore(Form->ComboBox2.Items()[0]);
  EXPECT_TRUE(shown.empty()) << shown.front();
  EXPECT_EQ(Form->DataFile.StreamFirstPage, std::vector<std::int32_t>{200});  // the first fragment
  EXPECT_GT(Form->Database.PageIndex.Count, 200);  // the pages the scan found after it
  EXPECT_EQ(ReadAll(), original);
}

// Once the second search has chosen fragments for the head page file,
// browsing reads the head run and the listed fragments only, indexed before
// the catalog: another database in the same store is not mixed in.
TEST_F(StoreBrowseFormTest, AFragmentListLimitsBrowsingToItsFragments) {
  auto tables = SampleTables("SQL2008");
  tables.push_back(CountingTable("Numbers", 3000, 40));
  const std::string file = Path("a.mdf"), other = Path("b.mdf");
  WriteDatabase(file, OptionsFor("SQL2008"), tables);
  WriteDatabase(other, OptionsFor("SQL2008"), {CountingTable("Others", 500, 40)});
  NewForm();
  ASSERT_TRUE(BrowseDataFile(file).empty());
  const Tables original = ReadAll();
  const std::int32_t head = HeadPages(file);
  const auto pages = static_cast<std::int32_t>(ReadBytes(file).size() / 8192);
  const auto otherPages = static_cast<std::int32_t>(ReadBytes(other).size() / 8192);

  std::filesystem::remove_all(Path("store"));
  const std::string folder = WriteStore(file, head, other);
  NewForm();
  OpenStore(folder);
  // The second search until it finds nothing, the list sorted by first page.
  for (int run = 0; run < 100; ++run) {
    const std::size_t before = Form->ListView4.Items().size();
    Form->Run(&Tfrmfindmdffile::Button12Click);
    Form->ListView4ColumnClick(kListFirstPage);
    if (Form->ListView4.Items().size() == before) break;
  }
  ASSERT_GT(Form->ListView4.Items().size(), 1u);
  const auto shown = BrowseStore(folder + HeadPageFileName(4000));
  EXPECT_TRUE(shown.empty()) << shown.front();
  ASSERT_EQ(Form->DataFile.StreamFirstPage, std::vector<std::int32_t>{head});
  // Every record of the fragment file has its entry; the other database's
  // are all zero.
  const TPageIndex& index = Form->Database.PageIndex;
  ASSERT_EQ(index.Count, pages + otherPages);
  for (std::int32_t n = pages; n < index.Count; ++n)
    EXPECT_EQ(index.Entries[static_cast<std::size_t>(n)].PageType, 0) << n;
  EXPECT_EQ(ReadAll(), original);
}

}  // namespace
}  // namespace kestrav::test

// Browsing straight from a fragment store through the engines, as the
// window does for a head page file it has not chosen: the store opened,
// the head page file gives the catalog, the fragment file is indexed after
// it, and every table shows the rows that browsing the original data file
// shows.
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "browse/BrowseFixture.h"
#include "format/PageIndex.h"
#include "scan/OpenStore.h"
#include "scan/StoreRecords.h"
#include "support/StoreFiles.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"

namespace kestrav::test {
namespace {

// Every user table's rows, sorted (a store holds the pages in another order).
using Tables = std::map<std::string, RowList>;

class StoreBrowseTest : public BrowseTest {
 protected:
  Tables ReadAll() {
    Tables all;
    for (const std::string& name : TreeTables()) {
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

  // Opens the store of the fragment file in `folder` and loads its
  // fragment table, as the window's store button does.
  void OpenStoreOf(const std::string& folder) {
    TRecorder rec;
    ASSERT_TRUE(OpenStore(Store, folder + kDefaultFragmentFileName, rec).Ok);
    ASSERT_EQ(Store.HeadPageFiles.size(), 1u);
    ASSERT_TRUE(LoadFragmentGrid(Store, Store.FragmentIndexPath(), rec));
    EXPECT_TRUE(rec.Messages.empty()) << rec.Messages.front();
  }

  TStore Store;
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

TEST_F(StoreBrowseTest, StoreShowsTheTablesAndRowsOfItsDataFile) {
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
    NewBrowser();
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
    NewBrowser();
    OpenStoreOf(folder);
    const auto shown = BrowseStore(folder + HeadPageFileName(4000), Store.FragmentFileStream);
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(DataFile.PageRecordSize, 8196);
    ASSERT_EQ(DataFile.StreamFirstPage, std::vector<std::int32_t>{head});
    EXPECT_EQ(Database.PageIndex.Count, pages);
    EXPECT_EQ(ReadAll(), original);
  }
}

// Without an open fragment file the head page file is browsed alone.
TEST_F(StoreBrowseTest, HeadPageFileAloneWhenNoFragmentFileIsOpen) {
  const std::string head = Path("hmdf800");
  const auto bytes = BuildDatabase(OptionsFor("SQL2008"), {CountingTable("Numbers", 100, 40)});
  TFileStream out;
  ASSERT_TRUE(out.Create(head));
  for (std::size_t p = 0; p < bytes.size() / 8192; ++p)
    ASSERT_EQ(AppendPageRecord(out, std::span(bytes).subspan(p * 8192, 8192), 800), 0);
  out.Close();
  EXPECT_EQ(BrowseStore(head, TFileStream{}), std::vector<std::string>{"碎片文件未打开(no fragment file open),只浏览头页文件"});
  EXPECT_TRUE(DataFile.PageSourceStreams.empty());
  EXPECT_EQ(TreeTables(), std::vector<std::string>{"Numbers"});
  EXPECT_EQ(ReadTable("Numbers").Rows.size(), 100u);
}

}  // namespace
}  // namespace kestrav::test

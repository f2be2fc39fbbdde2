// Steps 2 and 3 through the window: opening a fragment store (Button6: the
// fragment grid, ComboBox2's items) and choosing one of its head page files
// (ComboBox2: the name proposed, the tools enabled, the fragment list).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Form.h"
#include "app/WindowReporter.h"
#include "format/Page.h"
#include "platform/ByteReader.h"
#include "platform/FileStream.h"
#include "scan/StoreRecords.h"
#include "support/DiskImages.h"
#include "support/StoreFiles.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

using test::ScratchDir;

using test::DropTrailingZeroPages;

// One fragment in the order the tests write it: at, first page, page count. {1000, 10, 3} stands
// for pages 10, 11 and 12 found at 1000, and shows up in the grid as length 3, pageid 10, at 1000.
struct FragmentSpec {
  std::int32_t at;
  std::int32_t firstPage;
  std::int32_t length;
};

// Members are destroyed in reverse order of declaration, so the form goes first, then the host it
// was built on, and the directory holder last. Keep that order when adding members: the form holds
// open streams on files in the directory.
class StoreFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's own name goes into the directory name, so tests of this fixture don't share store
    // files.
    dir_ = std::make_unique<ScratchDir>(std::string("storeform_") + info->name());
    Form = std::make_unique<Tfrmfindmdffile>(Host, [](std::vector<std::string>& out) {
      out.clear();
      return true;
    });
  }

  std::string Folder(const std::string& name) const {
    const std::string f = *dir_ / name;
    std::filesystem::create_directories(f);
    // The slash is part of the result because callers append file names directly, as in folder +
    // "ctlinfo1", and because Store.StoreFolder is compared with this exact string.
    return f + "/";
  }

  // A store as a scan writes it: sysinfo, the fragment file with its index
  // (pages numbered from each fragment's first page) and no head page file.
  std::string WriteStore(const std::string& folder, const std::vector<FragmentSpec>& fragments,
                         std::int16_t clusterSize = 8) {
    std::vector<test::Frag> frags;
    for (const FragmentSpec& f : fragments) {
      // Frag takes the first page before the position, the reverse of FragmentSpec.
      test::Frag frag{{}, f.firstPage, f.at, {}};
      // Each page carries its own number: {1000, 10, 3} yields pages numbered 10, 11 and 12.
      for (std::int32_t i = 0; i < f.length; ++i) frag.pages.push_back(test::NumberedPage(f.firstPage + i));
      frags.push_back(std::move(frag));
    }
    return test::WriteFragmentStore(folder, frags, clusterSize);
  }

  // A head page file holding `pages` as records 0, 1, ... found at `sector`.
  std::string WriteHeadFile(const std::string& folder, std::int32_t sector,
                            const std::vector<std::vector<std::uint8_t>>& pages) {
    return test::WriteHeadPageFile(folder, sector, pages);
  }

  // Checks the prepared store itself, so that a failing test points at the form and not at its
  // input. Every violation is reported and the test goes on. Call it before a test cuts, grows or
  // removes store files on purpose.
  void ExpectSound(const std::string& fragmentFile) {
    for (const auto& v : CheckStoreInvariants(fragmentFile, 1)) ADD_FAILURE() << v;
  }

  // The answer has to be queued before the click, since the handler asks for the file while it
  // runs. Each call queues one answer for one dialog; a click that shows no dialog should be run
  // directly, as the AutoOpenStore test does.
  void Open(const std::string& fragmentFile) {
    Host.OpenAnswers.push_back(fragmentFile);
    Form->Run(&Tfrmfindmdffile::Button6Click);
  }

  // Setting the text alone is not the choice; the select handler has to be run after it. The text
  // need not be among the items: ChoiceFailures chooses a file written after the store was opened.
  void Choose(const std::string& item) {
    Form->ComboBox2.SetText(item);
    Form->Run(&Tfrmfindmdffile::ComboBox2Select);
  }

  // Fragment numbers in index order. They count from 0 in store order, while the first grid column
  // counts from 1, so fragment 1 here is the grid row labelled "2".
  std::vector<std::int32_t> IndexOrder() const {
    std::vector<std::int32_t> order;
    for (const auto& e : Form->Store.FragmentIndex) order.push_back(e.FragmentNo);
    return order;
  }

  // Cell takes the column first, then the row. Row 0 holds the headings.
  std::vector<std::string> Row(int r) const {
    std::vector<std::string> cells;
    for (int c = 0; c < 5; ++c) cells.push_back(Form->StringGrid2.Cell(c, r));
    return cells;
  }

  std::unique_ptr<ScratchDir> dir_;
  ScriptedHost Host;
  std::unique_ptr<Tfrmfindmdffile> Form;
};

using Cells = std::vector<std::string>;

TEST_F(StoreFormTest, LoadsTheGridAndTheSortedIndex) {
  const std::string folder = Folder("a");
  // Two fragments start at page 10, to show how the index places equal first pages. The cluster
  // size is 16 rather than the helper's default of 8, so the value checked below must come from
  // this store.
  const std::string path = WriteStore(folder, {{1000, 10, 3}, {2000, 5, 2}, {3000, 10, 2}}, 16);
  ExpectSound(path);
  // Hidden beforehand, so that the later check proves that opening the store shows the grid.
  Form->StringGrid2.SetVisible(false);

  Open(path);

  EXPECT_TRUE(Host.Messages().empty());
  EXPECT_EQ(Form->edtspfile.Text(), path);
  EXPECT_TRUE(Form->Store.FragmentFileStream.IsOpen());
  EXPECT_EQ(Form->Store.StoreFolder, folder);
  EXPECT_EQ(Form->Store.SectorsPerCluster, 16);
  EXPECT_EQ(Form->Store.FileId, 1);
  EXPECT_TRUE(Form->StringGrid2.Visible());
  EXPECT_EQ(Form->StringGrid2.RowCount(), 4);
  EXPECT_EQ(Row(0), (Cells{"碎片", "filepos", "length", "pageid", "at"}));
  // filepos is the running total of pages up to and including the row's fragment: 3, then 3 + 2 =
  // 5, then 5 + 2 = 7. It is where the fragment ends in the fragment file, not where it starts.
  EXPECT_EQ(Row(1), (Cells{"1", "3", "3", "10", "1000"}));
  EXPECT_EQ(Row(2), (Cells{"2", "5", "2", "5", "2000"}));
  EXPECT_EQ(Row(3), (Cells{"3", "7", "2", "10", "3000"}));
  EXPECT_EQ(Form->StringGrid2.ColWidths(), (std::vector<int>{64, 123, 82, 108, 82}));
  EXPECT_EQ(Form->Store.FragmentCount(), 3);
  ASSERT_EQ(Form->Store.FragmentIndex.size(), 3u);
  // The first pages are 10, 5 and 10, so fragment 1 leads. Of the two at page 10, fragment 0 stays
  // ahead of fragment 2; the next test has an equal pair come out swapped, so store order can't be
  // relied on for ties.
  EXPECT_EQ(IndexOrder(), (std::vector<std::int32_t>{1, 0, 2}));
  EXPECT_EQ(Form->Store.FragmentIndex[0].FirstPage, 5);
  // EndPage is exclusive: first page 5 plus length 2 gives 7, and 10 plus 2 gives 12 below.
  EXPECT_EQ(Form->Store.FragmentIndex[0].EndPage, 7);
  EXPECT_EQ(Form->Store.FragmentIndex[2].EndPage, 12);
  EXPECT_TRUE(Form->ComboBox2.Items().empty());
  EXPECT_TRUE(Form->Store.HeadPageFiles.empty());
}

TEST_F(StoreFormTest, ScanOrderOfEqualFirstPagesFromAStore) {
  const std::string path = WriteStore(Folder("a"), {{1000, 20, 2}, {2000, 20, 3}, {3000, 4, 1}});
  ExpectSound(path);
  Open(path);
  // The second fragment of page 20 comes before the first one.
  EXPECT_EQ(IndexOrder(), (std::vector<std::int32_t>{2, 1, 0}));
}

TEST_F(StoreFormTest, ListsAtMostFiftyHeadPageFiles) {
  const std::string folder = Folder("a");
  const std::string path = WriteStore(folder, {{100, 7, 1}});
  // Each file needs its own sector, because the sector makes the file name: hmdf1000, hmdf1064 and
  // so on. Sixty files exceed the limit of 50 by ten.
  for (int k = 0; k < 60; ++k) WriteHeadFile(folder, 1000 + 64 * k, {test::NumberedPage(0), test::NumberedPage(1)});
  ExpectSound(path);
  Open(path);
  EXPECT_EQ(Form->ComboBox2.Items().size(), 50u);
  ASSERT_EQ(Form->Store.HeadPageFiles.size(), 50u);
  // Which 50 of the 60 are listed is left open; each item only has to be an existing hmdf file
  // given with its full path.
  for (const auto& item : Form->ComboBox2.Items()) {
    EXPECT_EQ(item.rfind(folder + "hmdf", 0), 0u) << item;
    EXPECT_TRUE(FileExists(item)) << item;
  }
  EXPECT_EQ(Form->Store.HeadPageFiles, Form->ComboBox2.Items());
}

TEST_F(StoreFormTest, ComboBoxItemsAccumulateOverOpenings) {
  const auto pages = test::SynthHeadPages();
  const std::string a = Folder("a");
  const std::string b = Folder("b");
  const std::string pathA = WriteStore(a, {{100, 7, 1}});
  const std::string pathB = WriteStore(b, {{100, 9, 2}});
  const std::string headA = WriteHeadFile(a, 800, pages);
  WriteHeadFile(a, 5000, {test::NumberedPage(0), test::NumberedPage(1)});
  const std::string headB = WriteHeadFile(b, 1600, pages);
  ExpectSound(pathA);
  ExpectSound(pathB);

  Open(pathA);
  Open(pathB);
  auto items = Form->ComboBox2.Items();
  ASSERT_EQ(items.size(), 3u);
  // The order of the two files found in one folder is not relied on, so only these two are sorted.
  // As text, hmdf5000 comes before hmdf800. The third item stays in place, which proves that the
  // second store's file was appended.
  std::sort(items.begin(), items.begin() + 2);
  EXPECT_EQ(items, (std::vector<std::string>{a + "hmdf5000", headA, headB}));
  // Only the combo box accumulates. HeadPageFiles, the fragments and the grid describe the store
  // opened last.
  EXPECT_EQ(Form->Store.HeadPageFiles, std::vector<std::string>{headB});
  EXPECT_EQ(Form->Store.FragmentCount(), 1);
  EXPECT_EQ(Form->StringGrid2.Cell(3, 1), "9");

  // An entry of the first store opens its file by its full path.
  Choose(headA);
  EXPECT_EQ(Form->DataFile.DataFileStream.Path(), headA);
}

TEST_F(StoreFormTest, ChoosingAHeadPageFileReportsNameAndSize) {
  const auto pages = test::SynthHeadPages();
  const std::string folder = Folder("a");
  const std::string path = WriteStore(folder, {{100, 7, 1}});
  const std::string head = WriteHeadFile(folder, 800, pages);
  ExpectSound(path);
  Open(path);
  // Buttons off and a leftover page source: the state is set opposite to what the choice must
  // produce, so the checks below can't pass by default.
  Form->Button3.SetEnabled(false);
  Form->Button5.SetEnabled(false);
  Form->DataFile.PageSourceStreams.push_back(std::make_unique<TFileStream>());
  Form->DataFile.StreamFirstPage.push_back(100);

  Choose(head);

  auto page0 = pages[0];
  auto page32 = pages[32];
  // The expected values are read from repaired copies; the originals have been written to the head
  // page file and stay as they are.
  FixTornBits(page0);
  FixTornBits(page32);
  std::int32_t count = 0;
  std::string name;
  ASSERT_EQ(ReadFilePageCount(page0, count), 0);
  ASSERT_EQ(FindMdfFileName(page32, name), 0);
  // A page is 8 KB, so the size shown is the page count declared in page 0 times 8. The name comes
  // from page 32.
  EXPECT_EQ(Host.Messages(), std::vector<std::string>{"对应数据文件名:" + name + ",大小" +
                                                      std::to_string(count * 8) + "KB"});
  EXPECT_EQ(Form->DataFile.DeclaredFilePages, count);
  EXPECT_EQ(Form->DataFile.HeadPageCount, static_cast<std::int32_t>(pages.size()));
  // A record is the 8192 bytes of a page plus 4 more, so record n starts at n * 8196.
  EXPECT_EQ(Form->DataFile.PageRecordSize, 8196);
  EXPECT_TRUE(Form->DataFile.StorePageFileMode);
  EXPECT_TRUE(Form->DataFile.PageSourceStreams.empty());
  EXPECT_TRUE(Form->DataFile.StreamFirstPage.empty());
  EXPECT_EQ(Form->edtfilename.Text(), name);
  EXPECT_TRUE(Form->LoadingCatalog);
  EXPECT_TRUE(Form->Button3.Enabled());
  EXPECT_TRUE(Form->Button5.Enabled());
  EXPECT_TRUE(Form->ComboBox2.Enabled());
}

TEST_F(StoreFormTest, RealTornPageProtectedFileAsHeadPageFile) {
  KESTRAV_REQUIRE_CORPUS();
  const auto bytes = test::ReadBytes(test::CorpusDir() + "/539/ahaoouba__sqldata__pubs.mdf");
  std::vector<std::vector<std::uint8_t>> pages;
  // Takes whole pages only, at most 40, which is enough to include page 32, where the file name is
  // read.
  for (std::size_t at = 0; at + kPageSize <= bytes.size() && pages.size() < 40; at += kPageSize)
    pages.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + kPageSize));
  const std::string folder = Folder("a");
  const std::string path = WriteStore(folder, {});
  const std::string head = WriteHeadFile(folder, 2048, pages);
  ExpectSound(path);
  Open(path);
  Choose(head);
  ASSERT_EQ(Host.Messages().size(), 1u);
  EXPECT_EQ(Host.Messages()[0].rfind("对应数据文件名:", 0), 0u) << Host.Messages()[0];
  // 224 declared pages * 8 = 1792 KB. The declared count comes from page 0 and is independent of
  // the 40 records the head page file holds.
  EXPECT_NE(Host.Messages()[0].find(".mdf,大小1792KB"), std::string::npos) << Host.Messages()[0];
  EXPECT_EQ(Form->DataFile.DeclaredFilePages, 224);
  EXPECT_EQ(Form->DataFile.HeadPageCount, 40);
}

TEST_F(StoreFormTest, HeadPageFileOfFewerThan33RecordsIsInvalidButStaysChosen) {
  auto pages = test::SynthHeadPages();
  // Leaves pages 0 to 31, so page 32 with the file name is just out of reach while page 0 still
  // gives the size.
  pages.resize(32);
  // May leave fewer than 32 pages, which is why the checks below compare with pages.size() and not
  // with 32.
  DropTrailingZeroPages(pages);
  const std::string folder = Folder("a");
  const std::string path = WriteStore(folder, {{100, 7, 1}});
  const std::string head = WriteHeadFile(folder, 800, pages);
  ExpectSound(path);
  Open(path);
  Choose(head);
  EXPECT_EQ(Host.Messages(), std::vector<std::string>{"无效文件"});
  auto page0 = pages[0];
  FixTornBits(page0);
  std::int32_t count = 0;
  ASSERT_EQ(ReadFilePageCount(page0, count), 0);
  EXPECT_EQ(Form->DataFile.DeclaredFilePages, count);
  EXPECT_EQ(Form->DataFile.HeadPageCount, static_cast<std::int32_t>(pages.size()));
  // The choice goes on: the file is the current database file, proposed
  // under the head page file's name, and the tools on it are ready.
  EXPECT_EQ(Form->DataFile.DataFileStream.Path(), head);
  // With no name read from page 32, the proposal is the head page file's own name with .mdf added.
  EXPECT_EQ(Form->edtfilename.Text(), "hmdf800.mdf");
  EXPECT_TRUE(Form->LoadingCatalog);
  EXPECT_TRUE(Form->Button3.Enabled());
  ASSERT_EQ(Form->ListView4.Items().size(), 1u);
  EXPECT_EQ(Form->ListView4.Items()[0].SubItems[4], std::to_string(pages.size()));
  EXPECT_TRUE(Form->Button12.Enabled());
}

TEST_F(StoreFormTest, PageZeroWithoutASizeShowsZeroKilobytes) {
  auto pages = test::SynthHeadPages();
  // Page 0 is replaced by a plain numbered page, while page 32 stays intact, so a name is still
  // found.
  pages[0] = test::NumberedPage(0);
  const std::string folder = Folder("a");
  const std::string path = WriteStore(folder, {{100, 7, 1}});
  const std::string head = WriteHeadFile(folder, 800, pages);
  ExpectSound(path);
  Open(path);
  // Marker values that show what the choice writes: the declared size goes from 99 to 0, while the
  // head page count keeps its 17.
  Form->DataFile.HeadPageCount = 17;
  Form->DataFile.DeclaredFilePages = 99;
  Choose(head);
  ASSERT_EQ(Host.Messages().size(), 1u);
  EXPECT_NE(Host.Messages()[0].find(",大小0KB"), std::string::npos) << Host.Messages()[0];
  EXPECT_EQ(Form->DataFile.DeclaredFilePages, 0);
  EXPECT_EQ(Form->DataFile.HeadPageCount, 17);
}

struct ChoiceFailureRow {
  const char* name;
  std::int64_t bytes;  // size of the head page file; -1: missing
  const char* message;
};

TEST_F(StoreFormTest, ChoiceFailures) {
  const auto pages = test::SynthHeadPages();
  const std::string folder = Folder("a");
  const std::string path = WriteStore(folder, {{100, 7, 1}});
  Open(path);
  // The rows fail at successive steps: opening the file, reading page 0 (8000 bytes are less than
  // a page), and reading record 32. In the last row 32 * 8196 bytes hold records 0 to 31 whole and
  // 4000 bytes remain of record 32.
  const ChoiceFailureRow rows[] = {
      {"missing file", -1, "文件打开失败"},
      {"shorter than a page", 8000, "error,读取文件失败page0"},
      {"record 32 cut short", 32 * 8196 + 4000, "无效文件"},
  };
  for (const ChoiceFailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Shown collects messages over the whole test, so it is emptied for each row to compare
    // exactly one message.
    Host.Shown.clear();
    const std::string head = folder + "hmdf4242";
    // Removes the file of the previous row; for the missing file row nothing is written
    // afterwards. Removing a file that isn't there is not an error.
    std::filesystem::remove(head);
    if (row.bytes >= 0) {
      WriteHeadFile(folder, 4242, pages);
      std::filesystem::resize_file(head, static_cast<std::uintmax_t>(row.bytes));
    }
    Choose(head);
    EXPECT_EQ(Host.Messages(), std::vector<std::string>{row.message});
    EXPECT_TRUE(Form->Button3.Enabled());
  }
}

// The files are removed in the reverse of the order in which opening needs them: index file,
// sysinfo, fragment file. Each later case therefore fails at an earlier step, and the single
// message shows that opening stops there.
TEST_F(StoreFormTest, StoreOpeningFailures) {
  const std::string folder = Folder("a");
  const std::string path = WriteStore(folder, {{100, 7, 2}, {200, 3, 1}});
  Open(path);
  ASSERT_EQ(Form->Store.FragmentCount(), 2);

  // The fragment index file is missing: no fragment is left from before.
  std::filesystem::remove(folder + "ctlinfo1");
  Open(path);
  EXPECT_EQ(Host.Messages(), std::vector<std::string>{"文件打开失败"});
  // An empty grid still has two rows, the headings and one blank row.
  EXPECT_EQ(Form->StringGrid2.RowCount(), 2);
  EXPECT_EQ(Row(0), (Cells{"碎片", "filepos", "length", "pageid", "at"}));
  EXPECT_EQ(Row(1), (Cells{"", "", "", "", ""}));
  EXPECT_EQ(Form->Store.FragmentCount(), 0);
  EXPECT_TRUE(Form->Store.FragmentIndex.empty());

  Host.Shown.clear();
  // The index file is still missing too, yet only sysinfo is reported, so sysinfo is read before
  // the index.
  std::filesystem::remove(folder + "sysinfo");
  Open(path);
  EXPECT_EQ(Host.Messages(), std::vector<std::string>{"系统信息文件打开失败"});

  Host.Shown.clear();
  Open(folder + "nothing");
  EXPECT_EQ(Host.Messages(), std::vector<std::string>{"碎片文件打开失败"});
  // The stream of the store opened before must not stay open behind the failed one.
  EXPECT_FALSE(Form->Store.FragmentFileStream.IsOpen());
}

TEST_F(StoreFormTest, SysinfoShorterThanTwoBytesKeepsTheClusterSize) {
  const std::string folder = Folder("a");
  const std::string path = WriteStore(folder, {{100, 7, 1}});
  // One byte of value 4: if it were taken as the cluster size, the 8 set below would change.
  ASSERT_TRUE(test::WriteBytes(folder + "sysinfo", std::vector<std::uint8_t>{4}));
  Form->Store.SectorsPerCluster = 8;
  Open(path);
  EXPECT_TRUE(Host.Messages().empty());
  EXPECT_EQ(Form->Store.SectorsPerCluster, 8);
  EXPECT_EQ(Form->Store.FragmentCount(), 1);
}

TEST_F(StoreFormTest, TrailingPartialFragmentRecordIsIgnored) {
  const std::string folder = Folder("a");
  const std::string path = WriteStore(folder, {{100, 7, 2}, {200, 3, 1}});
  ExpectSound(path);
  // One byte, half a record and one byte short of a whole record, each after two full records of
  // 7696 bytes. The count has to round down to 2 every time.
  for (std::int64_t extra : {1, 3848, 7695}) {
    SCOPED_TRACE(extra);
    // The size is always set from the two whole records, so the rounds don't add up.
    std::filesystem::resize_file(folder + "ctlinfo1", static_cast<std::uintmax_t>(2 * 7696 + extra));
    Open(path);
    EXPECT_TRUE(Host.Messages().empty());
    EXPECT_EQ(Form->Store.FragmentCount(), 2);
    EXPECT_EQ(Form->StringGrid2.RowCount(), 3);
    EXPECT_EQ(IndexOrder(), (std::vector<std::int32_t>{1, 0}));
  }
}

TEST_F(StoreFormTest, MoreFragmentsThanTheIndexHoldsAreRefused) {
  const std::string folder = Folder("a");
  const std::string path = WriteStore(folder, {{100, 7, 2}});
  Open(path);
  ASSERT_EQ(Form->Store.FragmentCount(), 1);
  // 2,000,002 records, sparse.
  ASSERT_TRUE(test::MakeSparseFile(folder + "ctlinfo1", std::int64_t{2000002} * 7696));
  Open(path);
  ASSERT_EQ(Host.Messages().size(), 1u);
  EXPECT_NE(Host.Messages()[0].find("2000001"), std::string::npos) << Host.Messages()[0];
  // The one fragment loaded before is dropped as well; a refused index leaves no old data behind.
  EXPECT_EQ(Form->Store.FragmentCount(), 0);
  EXPECT_TRUE(Form->Store.FragmentIndex.empty());
  EXPECT_EQ(Form->StringGrid2.RowCount(), 2);
}

TEST_F(StoreFormTest, AutoOpenSkipsTheDialogUntilTheButtonGetsTheFocus) {
  const std::string folder = Folder("a");
  const std::string path = WriteStore(folder, {{100, 7, 1}});
  // The blanks around the path must not keep the store from opening, and the field's text is left
  // as typed.
  Form->edtspfile.SetText("  " + path + " ");
  Form->AutoOpenStore = true;
  // No answer is queued for the dialog here, so the store can only come from the path in the
  // field.
  Form->Run(&Tfrmfindmdffile::Button6Click);
  EXPECT_TRUE(Host.Shown.empty());
  EXPECT_EQ(Form->Store.FragmentCount(), 1);

  Form->Button6Enter();
  EXPECT_FALSE(Form->AutoOpenStore);
  Form->Run(&Tfrmfindmdffile::Button6Click);  // the dialog is cancelled
  ASSERT_EQ(Host.Shown.size(), 1u);
  EXPECT_EQ(Host.Shown[0].Kind, "open");
  // Cancelling keeps the store that is already loaded, unlike a failed opening, which empties it.
  EXPECT_EQ(Form->Store.FragmentCount(), 1);
  EXPECT_EQ(Form->edtspfile.Text(), "  " + path + " ");
}

TEST_F(StoreFormTest, FileIdThatIsNotANumberStopsBeforeTheGrid) {
  const std::string path = WriteStore(Folder("a"), {{100, 7, 1}});
  // The file id is converted to a number before any fragment is loaded, so the conversion error is
  // the only message and the count stays 0.
  Form->edtid.SetText("one");
  Open(path);
  EXPECT_EQ(Host.Messages(), std::vector<std::string>{"'one' is not a valid integer value"});
  EXPECT_EQ(Form->Store.FragmentCount(), 0);
}

}  // namespace
}  // namespace kestrav

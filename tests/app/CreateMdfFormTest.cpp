// Create MDF through the window (Button3): the save dialog and its proposed
// name, the rows asked for in input dialogs, the output opened for browsing
// after an automatic run, the inputs the window names; and stores scanned
// from real NTFS and FAT32 images of real data files, assembled and browsed
// again. The engine's choices are tested in tests/assemble.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Form.h"
#include "app/WindowReporter.h"
#include "format/Page.h"
#include "platform/ByteReader.h"
#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "scan/StoreRecords.h"
#include "support/DiskImages.h"
#include "support/StoreFiles.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"
#include "volume/Volume.h"

namespace kestrav {
namespace {

using test::ScratchDir;
using test::Frag;
using test::Page;
using test::SplitPages;

constexpr char kSizeEqual[] = "正确,系统找到文件大小等于文件实际大小";
constexpr char kSizeDiffers[] = "警告,系统找到文件大小与文件实际大小有出入,实际字节数:";
constexpr char kCheckDone[] = "系统检查完毕,现在可以浏览表结构和数据。";
constexpr char kNoCandidate[] = "没找到满足条件的后续碎片,请选择";
constexpr char kSeveral[] = "满足条件的后续碎片超过1个,请选择。";
constexpr char kOutputIsInput[] =
    "error,输出文件不能是扫描的源文件或碎片文件(output is the source or a store file):";
constexpr char kRowNotInTable[] = "error,行号不在碎片表中(row not in the fragment table):";

Page ZeroPage() { return Page(kPageSize, 0); }

bool AllZero(const Page& p) {
  return std::all_of(p.begin(), p.end(), [](std::uint8_t b) { return b == 0; });
}

// Recomputes a page's checksum (bytes 60 to 63) over its contents.
void SetChecksum(Page& page) {
  page[5] = static_cast<std::uint8_t>((page[5] & 0xF0) | 2);
  std::uint32_t sum = 0;
  const ByteReader r(page);
  for (int i = 0; i < kPageSize / 4; ++i)
    if (i != 15) sum ^= std::rotl(r.U32(4 * i), 15 - i / 128);
  PutU32(page, 60, sum);
}

// True when `lines` holds `wanted` in this order (other lines between).
::testing::AssertionResult HoldsInOrder(const std::vector<std::string>& lines,
                                        const std::vector<std::string>& wanted) {
  auto at = lines.begin();
  for (const auto& w : wanted) {
    at = std::find(at, lines.end(), w);
    if (at == lines.end()) return ::testing::AssertionFailure() << "missing or out of order: [" << w << "]";
    ++at;
  }
  return ::testing::AssertionSuccess();
}
// ---- Stores written record by record ----

class CreateMdfFormTest : public ::testing::Test {
 protected:
  // A torn-page protected SQL Server 2000 file of at least 80 pages.
  static const test::SynthDatabase& Db() {
    static const test::SynthDatabase db = [] {
      auto options = test::OptionsFor("SQL2000");
      options.Protection = test::SynthProtection::TornBits;
      options.MinPages = 80;
      options.PhysicalName = "C:\\Data\\synth.mdf";
      return test::BuildSynthDatabase(options, {test::CountingTable("Numbers", 2000, 40)});
    }();
    return db;
  }
  static std::int32_t N() { return Db().PageCount; }
  static Page P(std::int32_t n) {
    const auto at = Db().Bytes.begin() + static_cast<std::ptrdiff_t>(n) * kPageSize;
    return Page(at, at + kPageSize);
  }
  static std::vector<Page> Pages(std::int32_t first, std::int32_t last) {
    std::vector<Page> v;
    for (std::int32_t p = first; p <= last; ++p) v.push_back(P(p));
    return v;
  }
  // Another copy of page n: the same header and sector ends, other data.
  static Page Variant(std::int32_t n) {
    Page p = P(n);
    p[4000] ^= 0x55;
    return p;
  }
  static Frag Run(std::int32_t first, std::int32_t last, std::int32_t at) {
    return {Pages(first, last), first, at, {}};
  }
  static std::vector<Page> Zeros(std::int32_t n) { return std::vector<Page>(static_cast<std::size_t>(n), ZeroPage()); }
  static std::vector<Page> Cat(std::initializer_list<std::vector<Page>> parts) {
    std::vector<Page> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::make_unique<ScratchDir>(std::string("create_") + info->test_suite_name() + "_" + info->name());
    NewForm();
  }

  void NewForm() {
    Form.reset();
    Host = std::make_unique<ScriptedHost>();
    Form = std::make_unique<Tfrmfindmdffile>(*Host, [](std::vector<std::string>& out) {
      out.clear();
      return true;
    });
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
    test::WriteHeadPageFile(StoreFolder(), 800, head);
    test::WriteFragmentStore(StoreFolder(), fragments, spc);
  }

  // Steps 2 and 3 as the user takes them; the texts they showed are dropped.
  void OpenStore() {
    Host->OpenAnswers.push_back(FragmentFile());
    Form->Run(&Tfrmfindmdffile::Button6Click);
    ASSERT_EQ(Form->ComboBox2.Items().size(), 1u);
    Form->ComboBox2.SetItemIndex(0);
    Form->Run(&Tfrmfindmdffile::ComboBox2Select);
    ASSERT_TRUE(Form->Button3.Enabled());
    ASSERT_EQ(Host->Messages(), std::vector<std::string>{"对应数据文件名:C:\\Data\\synth.mdf,大小" +
                                                          std::to_string(N() * 8) + "KB"});
    Host->Shown.clear();
  }

  // Button3 in the automatic mode or the auto+manual mode.
  void CreateMdf(bool manual, std::vector<std::optional<std::string>> answers = {},
                 const std::string& output = "") {
    Form->CheckBox4.SetChecked(manual);
    Host->SaveAnswers.push_back(output.empty() ? Output() : output);
    Host->InputAnswers.assign(answers.begin(), answers.end());
    Form->Run(&Tfrmfindmdffile::Button3Click);
  }

  // The messages up to and including the end of the size check (the
  // browsing that follows in the automatic mode shows its own).
  std::vector<std::string> CreateMessages() const {
    auto all = Host->Messages();
    auto done = std::find(all.begin(), all.end(), std::string(kCheckDone));
    if (done != all.end()) all.erase(done + 1, all.end());
    return all;
  }
  std::size_t Inputs() const {
    return static_cast<std::size_t>(std::count_if(Host->Shown.begin(), Host->Shown.end(),
                                                  [](const ShownText& t) { return t.Kind == "input"; }));
  }
  const std::vector<std::string>& Memo() const { return Form->Memo1.Lines(); }
  std::string Describe() const {
    std::string s = "memo:";
    for (const auto& l : Memo()) s += " [" + l + "]";
    s += " messages:";
    for (const auto& m : Host->Messages()) s += " [" + m + "]";
    return s;
  }

  std::unique_ptr<ScratchDir> dir_;
  std::unique_ptr<ScriptedHost> Host;
  std::unique_ptr<Tfrmfindmdffile> Form;
};

// The output against the expected pages, naming the first page that differs.
::testing::AssertionResult SamePages(const std::vector<Page>& actual, const std::vector<Page>& expected) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << actual.size() << " pages written, " << expected.size() << " expected";
  for (std::size_t p = 0; p < actual.size(); ++p)
    if (actual[p] != expected[p]) return ::testing::AssertionFailure() << "page " << p << " differs";
  return ::testing::AssertionSuccess();
}
struct WindowRow {
  std::string name;
  bool manual;
  std::int32_t headPages;  // the head page file holds pages 0 to headPages - 1
  std::vector<Frag> fragments;
  std::vector<std::optional<std::string>> answers;
  std::vector<std::string> messages;  // message boxes up to the end of the size check
  std::vector<std::string> memo;      // lines Memo1 holds in this order
  std::size_t inputs;                 // input dialogs shown
  bool opened;                        // the output became the current database file
};

// What the window adds to the engine's run: the rows asked for in input
// dialogs, the lines in Memo1, errors in message boxes, and after an
// automatic run that reached the size check the output opened for browsing
// in place of the head page file.
TEST_F(CreateMdfFormTest, DialogsAndTheOutputOpenedAfterAnAutomaticRun) {
  const std::int32_t n = N();
  const std::string N_ = std::to_string(n);
  const std::string declared = kSizeDiffers + std::to_string(std::int64_t{n} * kPageSize);
  const std::string found = "追加文件成功,寻找第";
  const std::vector<WindowRow> rows = {
      {"complete head page file, automatic", false, n, {}, {}, {kSizeEqual, kCheckDone}, {found + N_ + "页"}, 0,
       true},
      {"complete head page file, auto+manual asks and ends on 00000", true, n, {}, {"00000"},
       {kSizeEqual, kCheckDone}, {found + N_ + "页", kNoCandidate}, 1, false},
      {"missing range, automatic: the output is opened all the same", false, 40, {Run(50, n - 1, 6000)}, {},
       {declared, kCheckDone}, {found + "40页"}, 0, true},
      {"two one-page candidates: the automatic mode asks too", false, 40,
       {{{Variant(40)}, 40, 5000, {}}, {{P(40)}, 40, 9000, {}}}, {"2"}, {kSeveral, declared, kCheckDone},
       {"选择行2", "2行,长度1" + found + "41页"}, 1, true},
      {"a row number that is not a number: the conversion error in a message box", true, 40,
       {Run(50, n - 1, 6000)}, {"abc"}, {KeptMessage(), "'abc' is not a valid integer value"}, {"选择行abc"}, 1, false},
      {"a row past the table is refused", true, 40, {Run(50, n - 1, 6000)}, {"2"},
       {std::string(kRowNotInTable) + "2", KeptMessage()}, {"选择行2"}, 1, false},
  };
  for (const WindowRow& row : rows) {
    SCOPED_TRACE(row.name);
    NewForm();
    std::filesystem::remove(Kept());
    WriteStore(Pages(0, row.headPages - 1), row.fragments);
    OpenStore();
    CreateMdf(row.manual, row.answers);
    EXPECT_EQ(CreateMessages(), row.messages) << Describe();
    EXPECT_TRUE(HoldsInOrder(Memo(), row.memo)) << Describe();
    EXPECT_EQ(Inputs(), row.inputs);
    for (const ShownText& t : Host->Shown)
      if (t.Kind == "input") {
        EXPECT_EQ(t.Caption, "下一个行号");
        EXPECT_EQ(t.Text, "Prompt");
      }
    if (row.opened) {
      EXPECT_TRUE(SameFile(Form->DataFile.DataFileStream.Path(), Output()));
      EXPECT_EQ(Form->DataFile.PageRecordSize, kPageSize);
      EXPECT_TRUE(Form->DataFile.StorePageFileMode);
      EXPECT_FALSE(Form->StringGrid2.Visible());
    } else {
      EXPECT_EQ(Form->DataFile.DataFileStream.Path(), HeadFile());
      EXPECT_EQ(Form->DataFile.PageRecordSize, kPageRecordSize);
    }
  }
}

TEST_F(CreateMdfFormTest, ProposedNameNeverLeavesTheChosenFolder) {
  const std::pair<const char*, const char*> rows[] = {
      {"D:\\DATA\\SALES DB.mdf", "SALES DB.mdf"},
      {"  ..\\..\\Windows\\x.mdf ", "x.mdf"},
      {"../../etc/y.mdf", "y.mdf"},
      {"C:/a/b\\c.mdf", "c.mdf"},
      {"plain.mdf", "plain.mdf"},
  };
  for (const auto& [text, proposed] : rows) {
    SCOPED_TRACE(text);
    Host->Shown.clear();
    Form->edtfilename.SetText(text);
    Form->Run(&Tfrmfindmdffile::Button3Click);  // cancelled: nothing happens
    ASSERT_EQ(Host->Shown.size(), 1u);
    EXPECT_EQ(Host->Shown[0].Kind, "save");
    EXPECT_EQ(Host->Shown[0].Caption, "保存MDF文件");
    EXPECT_EQ(Host->Shown[0].Text, proposed);
  }
  EXPECT_TRUE(Memo().empty());
}

TEST_F(CreateMdfFormTest, OutputIsNeverTheSourceOrAStoreFile) {
  const std::int32_t n = N();
  WriteStore(Pages(0, 39), {Run(40, n - 1, 6000)});
  const std::string image = Path("disk.img");
  ASSERT_TRUE(test::MakeSparseFile(image, 1 << 20));
  Form->ComboBox1.SetText(image);
  OpenStore();
  for (const std::string& target : {FragmentFile(), HeadFile(), StoreFolder() + "ctlinfo1",
                                    StoreFolder() + "sysinfo", image, StoreFolder() + "./allmdf"}) {
    SCOPED_TRACE(target);
    Host->Shown.clear();
    const std::string before = test::FileDigest(target);
    CreateMdf(false, {}, target);
    EXPECT_EQ(Host->Messages(), std::vector<std::string>{kOutputIsInput + target});
    EXPECT_EQ(test::FileDigest(target), before);
  }
  EXPECT_TRUE(Memo().empty());
}

TEST_F(CreateMdfFormTest, SecondAutomaticRunReadsThePlainDataFile) {
  // After an automatic run the current database file is the output, a
  // plain data file of 8192-byte pages.
  WriteStore(Pages(0, 39), {Run(40, N() - 1, 6000)});
  OpenStore();
  CreateMdf(false);
  const auto first = test::ReadBytes(Output());
  ASSERT_TRUE(SamePages(SplitPages(first), Pages(0, N() - 1)));
  Host->Shown.clear();
  const std::string second = Path("again.mdf");
  CreateMdf(false, {}, second);
  EXPECT_EQ(test::ReadBytes(second), first);
  EXPECT_EQ(CreateMessages(), (std::vector<std::string>{kSizeEqual, kCheckDone}));
  // Writing over the current database file is refused.
  Host->Shown.clear();
  CreateMdf(false, {}, second);
  EXPECT_EQ(Host->Messages(), std::vector<std::string>{kOutputIsInput + second});
  EXPECT_EQ(test::ReadBytes(second), first);
}

// ---- Real images ----

// The user tables of the open database and every row of each, read through
// the tree, Button7 and Button4.
using TableRows = std::map<std::string, std::vector<std::vector<std::string>>>;

TableRows ReadTables(Tfrmfindmdffile& form) {
  TableRows tables;
  if (form.TreeView1.Roots().empty()) return tables;
  std::vector<std::string> names;
  for (const auto& node : form.TreeView1.Roots().front()->Children) names.push_back(node->Text);
  for (const std::string& name : names) {
    TTreeNode* node = nullptr;
    for (const auto& n : form.TreeView1.Roots().front()->Children)
      if (n->Text == name) node = n.get();
    form.TreeView1.SetSelected(node);
    form.Run(&Tfrmfindmdffile::TreeView1ChangeSelected);
    form.Run(&Tfrmfindmdffile::Button7Click);
    auto& rows = tables[name];
    for (int block = 0; block < 10000; ++block) {
      const TStringGrid& g = form.StringGrid1;
      for (int r = 1; r < g.RowCount() - 1; ++r) {
        std::vector<std::string> row;
        for (int c = 1; c < g.ColCount(); ++c) row.push_back(g.Cell(c, r));
        rows.push_back(std::move(row));
      }
      if (!form.Button4.Enabled()) break;
      form.Run(&Tfrmfindmdffile::Button4Click);
    }
  }
  return tables;
}

std::string CorpusFile(const std::string& relative) { return test::CorpusDir() + "/" + relative; }

// SQL Server 2000, torn-page protected; pages 210 to 223 are zero.
constexpr char kPubs[] = "539/ahaoouba__sqldata__pubs.mdf";
// SQL Server 2008, checksums; pages 408 to 415 are zero.
constexpr char kNorthwind[] = "655/itsligo__sampledbs__northwnd.mdf";
// SQL Server 2005, checksums; pages 163 to 271 are zero.
constexpr char kCh04[] = "598/Apress__beg-sql-server-2005-express-db-apps-w-VB-express__ProSSEAppsCh04.mdf";

class CreateMdfImageTest : public CreateMdfFormTest {
 protected:
  // Scans a partition image into StoreFolder(); the scan opens the store
  // and the head page file found is chosen as step 3.
  void ScanAndChoose(const std::string& image, bool formatMode) {
    std::filesystem::create_directories(StoreFolder());
    if (formatMode) Form->RadioButton2.SetChecked(true);
    else Form->RadioButton1.SetChecked(true);
    Form->ComboBox1.SetItemIndex(static_cast<int>(Form->ComboBox1.Items().size()) - 1);
    ASSERT_EQ(Form->ComboBox1.Text(), msg::kImageItem);
    Host->OpenAnswers.push_back(image);
    Host->YesNoAnswers.push_back(true);
    Form->Run(&Tfrmfindmdffile::ComboBox1Select);
    Host->SaveAnswers.push_back(FragmentFile());
    Form->Run(&Tfrmfindmdffile::Button2Click);
    ASSERT_EQ(Form->ComboBox2.Items().size(), 1u) << Describe();
    Form->ComboBox2.SetItemIndex(0);
    Form->Run(&Tfrmfindmdffile::ComboBox2Select);
    ASSERT_TRUE(Form->Button3.Enabled()) << Describe();
    Host->Shown.clear();
  }

  // The size check's message for an output of `written` pages of `original`.
  static std::string SizeMessage(const std::vector<Page>& original, std::size_t written) {
    Page page0 = original.at(0);
    FixTornBits(page0);
    std::int32_t declared = 0;
    EXPECT_EQ(ReadFilePageCount(page0, declared), 0);
    if (static_cast<std::size_t>(declared) == written) return kSizeEqual;
    return kSizeDiffers + std::to_string(std::int64_t{declared} * kPageSize);
  }

  // Pages 0 to the end of the last run of non-zero pages.
  static std::size_t UpToLastNonZero(const std::vector<Page>& pages) {
    std::size_t end = pages.size();
    while (end > 0 && AllZero(pages[end - 1])) --end;
    return end;
  }

  // After an automatic run: the tree lists the original's tables, whose
  // rows are the original's, as browsing the original with Button5 shows.
  void ExpectSameTablesAsOriginal(const std::string& original) {
    const TableRows recovered = ReadTables(*Form);
    ScriptedHost host;
    Tfrmfindmdffile browser(host, [](std::vector<std::string>& out) {
      out.clear();
      return true;
    });
    host.YesNoAnswers.push_back(false);  // a data file, not a store
    host.OpenAnswers.push_back(original);
    browser.Run(&Tfrmfindmdffile::Button5Click);
    const TableRows expected = ReadTables(browser);
    ASSERT_FALSE(expected.empty()) << "the original shows no table";
    std::vector<std::string> names, expectedNames;
    for (const auto& [name, rows] : recovered) names.push_back(name);
    for (const auto& [name, rows] : expected) expectedNames.push_back(name);
    EXPECT_EQ(names, expectedNames);
    for (const auto& [name, rows] : expected) {
      auto it = recovered.find(name);
      if (it == recovered.end()) continue;
      EXPECT_EQ(it->second.size(), rows.size()) << name;
      EXPECT_TRUE(it->second == rows) << name;
    }
  }
};

TEST_F(CreateMdfImageTest, NtfsQuickFormattedContiguousFile) {
  KESTRAV_REQUIRE_CORPUS();
  if (!test::HaveTools({"mkntfs", "ntfscp"})) GTEST_SKIP() << "ntfs-3g missing";
  const std::string image = Path("ntfs.img");
  const std::string source = CorpusFile(kPubs);
  ASSERT_TRUE(test::MakeNtfsImage(image, 32));
  ASSERT_TRUE(test::NtfsCopyIn(image, source, "pubs.mdf"));
  ASSERT_TRUE(test::FormatNtfsAgain(image));
  ScanAndChoose(image, true);

  CreateMdf(false);

  const auto original = SplitPages(test::ReadBytes(source));
  const std::size_t end = UpToLastNonZero(original);
  ASSERT_LT(end, original.size());
  const std::vector<Page> expected(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(end));
  EXPECT_TRUE(SamePages(SplitPages(test::ReadBytes(Output())), expected)) << Describe();
  EXPECT_EQ(CreateMessages(), (std::vector<std::string>{SizeMessage(original, end), kCheckDone}));
  // The warning is about the file's trailing empty pages: the memo says so,
  // before its last line, the file written judged page by page (no page
  // suspect or missing: no message of it).
  const std::int64_t missing = static_cast<std::int64_t>(original.size() - end);
  const auto& lines = Form->Memo1.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], msg::MissingTailLine(missing, missing, 0, 0)) << Describe();
  EXPECT_EQ(lines.back().rfind("写入的文件逐页检查:", 0), 0u) << lines.back();
  EXPECT_NE(lines.back().find("可疑0页,缺失0页"), std::string::npos) << lines.back();
  ExpectSameTablesAsOriginal(source);
}

TEST_F(CreateMdfImageTest, Fat32DeletedFileInFragmentsIsMendedPageForPage) {
  KESTRAV_REQUIRE_CORPUS();
  if (!test::HaveTools({"mkfs.vfat", "mcopy", "mdel", "mshowfat"})) GTEST_SKIP() << "mtools missing";
  const std::string image = Path("fat32.img");
  const std::string source = CorpusFile(kNorthwind);
  ASSERT_TRUE(test::MakeFat32Image(image, 300, 8));
  // Holes of 13 clusters (6.5 pages): pages 6 and 19 are cut between two
  // holes and a fragment begins half a page after each. Pages 4 and 5 are
  // zero; they lie inside the first hole, where the continuity test
  // bridges them.
  ASSERT_TRUE(test::FatCopyInFragmented(image, source, "NWND.MDF", 3, 13));
  const auto runs = test::FatFileClusters(image, "NWND.MDF");
  ASSERT_GE(runs.size(), 3u);
  std::vector<std::int64_t> clusters;  // physical cluster of each file cluster
  for (const auto& [a, b] : runs)
    for (std::int64_t c = a; c <= b; ++c) clusters.push_back(c);
  const auto original = SplitPages(test::ReadBytes(source));
  ASSERT_EQ(clusters.size(), 2 * original.size());
  std::set<std::size_t> cut;
  for (std::size_t p = 0; p < original.size(); ++p)
    if (clusters[2 * p + 1] != clusters[2 * p] + 1) cut.insert(p);
  ASSERT_EQ(cut, (std::set<std::size_t>{6, 19}));
  ASSERT_TRUE(test::FatDelete(image, "NWND.MDF"));
  ScanAndChoose(image, false);
  ASSERT_EQ(Form->Store.SectorsPerCluster, 8);
  ASSERT_GE(Form->Store.FragmentCount(), 3);

  CreateMdf(false);

  const auto written = SplitPages(test::ReadBytes(Output()));
  const std::size_t end = UpToLastNonZero(original);
  ASSERT_EQ(written.size(), end) << Describe();
  for (std::size_t p = 0; p < written.size(); ++p) EXPECT_EQ(written[p], original[p]) << "page " << p;
  // Mended pages: no page record of the store holds them as they were.
  std::set<Page> stored;
  TFileStream head, fragments;
  ASSERT_TRUE(head.OpenRead(Form->ComboBox2.Items()[0]));
  ASSERT_TRUE(fragments.OpenRead(FragmentFile()));
  for (TFileStream* s : {&head, &fragments}) {
    TPageRecord record;
    for (std::int64_t i = 0; i < PageRecordCount(*s); ++i)
      if (ReadPageRecord(*s, i, record) == 0) stored.insert(Page(record.Page.begin(), record.Page.end()));
  }
  std::set<std::size_t> mended;
  for (std::size_t p = 0; p < written.size(); ++p)
    if (!AllZero(original[p]) && stored.count(original[p]) == 0) mended.insert(p);
  EXPECT_EQ(mended, cut);
  EXPECT_EQ(CreateMessages(), (std::vector<std::string>{SizeMessage(original, end), kCheckDone}));
  ExpectSameTablesAsOriginal(source);
}

TEST_F(CreateMdfImageTest, ZeroRunsBeyondTheContinuityTestBecomeZeroPages) {
  KESTRAV_REQUIRE_CORPUS();
  if (!test::HaveTools({"mkntfs", "ntfscp"})) GTEST_SKIP() << "ntfs-3g missing";
  // No corpus file has a run of more than 16 zero pages before its last
  // page: this one ends in 109 zero pages, so copies of its page 162,
  // renumbered 200 and 271, leave runs of 37 and 70 zero pages inside it.
  auto pages = SplitPages(test::ReadBytes(CorpusFile(kCh04)));
  ASSERT_EQ(pages.size(), 272u);
  ASSERT_EQ(UpToLastNonZero(pages), 163u);
  for (std::int32_t number : {200, 271}) {
    Page copy = pages[162];
    PutI32(copy, 32, number);
    SetChecksum(copy);
    ASSERT_TRUE(CheckPageIntegrity(copy));
    pages[static_cast<std::size_t>(number)] = copy;
  }
  std::vector<std::uint8_t> bytes;
  for (const Page& p : pages) bytes.insert(bytes.end(), p.begin(), p.end());
  const std::string source = Path("original.mdf");
  ASSERT_TRUE(test::WriteBytes(source, bytes));
  const std::string image = Path("ntfs.img");
  ASSERT_TRUE(test::MakeNtfsImage(image, 32));
  ASSERT_TRUE(test::NtfsCopyIn(image, source, "ch04.mdf"));
  ASSERT_TRUE(test::FormatNtfsAgain(image));
  ScanAndChoose(image, true);

  // The user names the row that starts nearest after the page looked for,
  // and ends with 00000 when none does.
  std::vector<std::string> answers;
  Host->InputHandler = [&](const std::string&, const std::string&, const std::string&) {
    std::int64_t wanted = -1;
    const std::string marker = "寻找第";
    for (const auto& line : Memo()) {
      const auto at = line.rfind(marker);
      if (at != std::string::npos) wanted = std::stoll(line.substr(at + marker.size()));
    }
    std::string answer = "00000";
    std::int64_t best = -1;
    for (int r = 1; r <= Form->Store.FragmentCount(); ++r) {
      const std::int64_t page = StrToInt(Form->StringGrid2.Cell(3, r));
      if (page > wanted && (best < 0 || page < best)) {
        best = page;
        answer = std::to_string(r);
      }
    }
    answers.push_back(answer);
    return std::optional<std::string>(answer);
  };
  CreateMdf(true);

  EXPECT_TRUE(SamePages(SplitPages(test::ReadBytes(Output())), pages)) << Describe();
  EXPECT_EQ(CreateMessages(), (std::vector<std::string>{kSizeEqual, kCheckDone})) << Describe();
  EXPECT_GE(answers.size(), 2u);
  EXPECT_EQ(answers.back(), "00000");
}

}  // namespace
}  // namespace kestrav

// The command line as a user runs it: the kestrav binary in a subprocess.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "cli/CliRun.h"
#include "app/Form.h"
#include "support/DiskImages.h"
#include "support/SyntheticDb.h"
#include "support/SyntheticLob.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

using test::CliResult;
using test::Kestrav;
using test::Lines;
using test::RunShell;
using test::Slurp;

// Paths are relative to `dir` and include subfolders, so two listings of a folder compare equal
// only when nothing was added or removed at any depth.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    names.insert(std::filesystem::relative(e.path(), dir).string());
  return names;
}

TEST(CliTest, HelpAndUsageErrors) {
  std::string dir = test::TempDir("cli_usage");
  CliResult help = Kestrav(dir, "--help");
  EXPECT_EQ(help.Status, 0);
  // The general help has to name each command; the loop after it asks each command for its own
  // help.
  for (const char* word : {"scan", "store", "create-mdf", "tables", "rows"})
    EXPECT_NE(help.Out.find(word), std::string::npos) << word;
  for (const char* command : {"scan", "store", "create-mdf", "tables", "rows"}) {
    CliResult r = Kestrav(dir, std::string(command) + " --help");
    EXPECT_EQ(r.Status, 0) << command;
    EXPECT_NE(r.Out.find(std::string("kestrav ") + command), std::string::npos) << command;
  }
  // The file and the folder exist so that the cases using them fail for the reason they are meant
  // to show, such as a missing --store or a folder given as the source, and not because a path was
  // not found.
  std::ofstream(dir + "/file.img") << std::string(4096, '\0');
  std::filesystem::create_directories(dir + "/folder");
  const struct {
    const char* Args;
    int Status;
  } cases[] = {
      {"frobnicate", 2},
      {"scan missing.img --store s/allmdf", 2},
      {"scan folder --store s/allmdf", 2},
      {"scan file.img", 2},
      {"scan file.img --store s/allmdf --bogus", 2},
      {"scan file.img --store s/allmdf --file-id abc", 2},
      {"scan file.img --store file.img", 2},
      {"store nowhere/allmdf", 2},
      {"store folder", 2},
      {"create-mdf nowhere/allmdf --head hmdf0 --out x.mdf", 2},
      {"tables missing.mdf", 2},
      {"rows missing.mdf T", 2},
  };
  // Taken after the help runs, so whatever these left under .log is already in it. RunShell
  // deletes its two capture files itself.
  std::set<std::string> before = Listing(dir);
  for (const auto& c : cases) {
    CliResult r = Kestrav(dir, c.Args);
    EXPECT_EQ(r.Status, c.Status) << c.Args << "\n" << r.Err;
    // One clear line.
    EXPECT_EQ(Lines(r.Err).size(), 1u) << c.Args << "\n" << r.Err;
  }
  // A refused command leaves nothing behind, not even the folder `s` that several cases name for
  // their store.
  EXPECT_EQ(Listing(dir), before);
}

TEST(CliTest, AFileThatIsNeitherFatNorNtfsIsRefused) {
  std::string dir = test::TempDir("cli_neither");
  std::ofstream(dir + "/zero.img") << std::string(1 << 20, '\0');
  CliResult r = Kestrav(dir, "scan zero.img --store store/allmdf");
  // The arguments are in order and only the content is refused, hence 1 and not the 2 of a usage
  // error.
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("error,不可识别的分区格式"), std::string::npos) << r.Err;
}

// The messages in English with --lang en or an English locale; --lang
// decides over the locale.
TEST(CliTest, EnglishMessagesByLocaleOrOption) {
  std::string dir = test::TempDir("cli_english");
  std::ofstream(dir + "/zero.img") << std::string(1 << 20, '\0');
  const std::string english = "error, file system not recognised";
  const std::string chinese = "error,不可识别的分区格式";
  // These are whole shell lines for RunShell and not arguments for Kestrav, because some rows set
  // locale variables in front of the program name.
  const struct {
    const char* shell;
    const std::string* expected;
  } rows[] = {
      {"\"$K\" --lang en scan zero.img --store store/allmdf", &english},
      {"\"$K\" scan zero.img --store store/allmdf --lang en", &english},
      {"LANG=en_US.UTF-8 \"$K\" scan zero.img --store store/allmdf", &english},
      {"LC_ALL=en_GB.UTF-8 LANG=zh_CN.UTF-8 \"$K\" scan zero.img --store store/allmdf", &english},
      {"LANG=en_US.UTF-8 \"$K\" --lang zh scan zero.img --store store/allmdf", &chinese},
      {"\"$K\" scan zero.img --store store/allmdf", &chinese},
  };
  // RunShell clears LC_ALL and LC_MESSAGES and sets LANG to C.UTF-8, so a row sees only the locale
  // it sets itself. The last row sets none and gets the Chinese text; in the fourth, LC_ALL wins
  // over a Chinese LANG.
  for (const auto& row : rows) {
    CliResult r = RunShell(dir, row.shell);
    EXPECT_EQ(r.Status, 1) << row.shell;
    EXPECT_NE(r.Err.find(*row.expected), std::string::npos) << row.shell << ": " << r.Err;
  }
  // An unknown language is a usage error: the run ends with 2 before the image matters, and the
  // message names the option.
  CliResult bad = Kestrav(dir, "--lang fr scan zero.img --store store/allmdf");
  EXPECT_EQ(bad.Status, 2);
  EXPECT_NE(bad.Err.find("--lang"), std::string::npos) << bad.Err;
}

// Scan -> store -> create-mdf -> tables -> rows on a real data file copied
// onto a FAT32 image in fragments and deleted.
TEST(CliTest, RecoversADeletedFileFromAFat32Image) {
  KESTRAV_REQUIRE_CORPUS();
  if (!test::HaveTools({"mkfs.vfat", "mcopy", "mdel"})) GTEST_SKIP() << "no dosfstools/mtools";
  std::string dir = test::TempDir("cli_fat32");
  std::string original = test::CorpusDir() + "/655/Apress__pro-asp.net-4-in-vb-2010__Northwind.mdf";
  std::string image = dir + "/disk.img";
  ASSERT_TRUE(test::MakeFat32Image(image, 300, 8));
  ASSERT_TRUE(test::FatCopyInFragmented(image, original, "NW.MDF", 3, 80));
  ASSERT_TRUE(test::FatDelete(image, "NW.MDF"));
  // Taken after the deletion and compared after the scan: scanning must not change a single byte
  // of the source.
  std::string digest = test::Sha256File(image);

  CliResult scan = Kestrav(dir, "scan disk.img --store store/allmdf");
  ASSERT_EQ(scan.Status, 0) << scan.Err;
  EXPECT_NE(scan.Err.find("扫描完成"), std::string::npos);
  EXPECT_NE(scan.Err.find("找到MDF文件"), std::string::npos);
  EXPECT_EQ(test::Sha256File(image), digest);

  CliResult store = Kestrav(dir, "store store/allmdf");
  ASSERT_EQ(store.Status, 0) << store.Err;
  std::vector<std::string> lines = Lines(store.Out);
  // The head page file, the column header and at least one fragment; the lines below index into
  // this list, so the check has to stop the test when they are absent.
  ASSERT_GE(lines.size(), 3u);
  // A search from position 0 that must succeed at 0, which makes it a test for the prefix.
  EXPECT_EQ(lines[0].rfind("hmdf", 0), 0u);
  EXPECT_EQ(lines[1], "碎片\tfilepos\tlength\tpageid\tat");
  // The name of the head page file is read from the listing, since the test does not know
  // beforehand which number the scan gives it.
  const std::string head = lines[0];

  // The automatic mode stops at the first run of zero pages at a fragment
  // boundary; "--manual next" takes the following fragment and fills the gap.
  // The file it wrote lacks the pages after the gap: they are missing.
  CliResult automatic = Kestrav(dir, "create-mdf store/allmdf --head " + head + " --out auto.mdf");
  EXPECT_EQ(automatic.Status, 5) << automatic.Err;
  CliResult create = Kestrav(dir, "create-mdf store/allmdf --head " + head +
                                   " --out recovered.mdf --manual next");
  // The original ends in zero pages the scan cannot see: the size check warns.
  EXPECT_EQ(create.Status, 4) << create.Err;
  // The number in the warning is a byte count: 3801088 is 464 pages of 8192 bytes.
  EXPECT_NE(create.Err.find("警告,系统找到文件大小与文件实际大小有出入,实际字节数:3801088"),
            std::string::npos);
  EXPECT_NE(create.Err.find("系统检查完毕"), std::string::npos);
  std::string recovered = Slurp(dir + "/recovered.mdf");
  std::string wanted = Slurp(original);
  ASSERT_LE(recovered.size(), wanted.size());
  // More than 100 pages are required, as an empty or tiny file would pass the comparison of
  // beginnings below.
  ASSERT_GT(recovered.size(), 8192u * 100);
  // Only as many bytes of the original as were recovered are compared, and these must be
  // identical, so a page in the wrong place fails the test.
  EXPECT_TRUE(wanted.compare(0, recovered.size(), recovered) == 0);

  CliResult tables = Kestrav(dir, "tables recovered.mdf");
  ASSERT_EQ(tables.Status, 0) << tables.Err;
  std::vector<std::string> names = Lines(tables.Out);
  EXPECT_NE(std::find(names.begin(), names.end(), "Order Details"), names.end());
  // The order is that of std::string, by byte value, so upper case letters sort before lower case
  // ones.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

  CliResult shippers = Kestrav(dir, "rows recovered.mdf Shippers");
  ASSERT_EQ(shippers.Status, 0) << shippers.Err;
  // The output is CSV with a header line and CR LF line ends. No value here holds a comma, a quote
  // or a line break, so none is quoted.
  EXPECT_EQ(shippers.Out,
            "ShipperID,CompanyName,Phone\r\n1,Speedy Express,(503) 555-9831\r\n"
            "2,United Package,(503) 555-3199\r\n3,Federal Shipping,(503) 555-9931\r\n");

  CliResult unknown = Kestrav(dir, "rows recovered.mdf NoSuchTable");
  // The command line is valid and only the table is absent from the file, which gives 1 with a
  // single line of explanation.
  EXPECT_EQ(unknown.Status, 1);
  EXPECT_EQ(Lines(unknown.Err).size(), 1u) << unknown.Err;
}

// Browsing straight from a store whose head page file holds the whole file.
TEST(CliTest, BrowsesAStoreLikeTheOriginalFile) {
  KESTRAV_REQUIRE_CORPUS();
  if (!test::HaveTools({"mkfs.vfat", "mcopy", "mdel"})) GTEST_SKIP() << "no dosfstools/mtools";
  std::string dir = test::TempDir("cli_store_browse");
  std::string original = test::CorpusDir() + "/539/ahaoouba__sqldata__pubs.mdf";
  std::string image = dir + "/disk.img";
  ASSERT_TRUE(test::MakeFat32Image(image, 300, 8));
  ASSERT_TRUE(test::FatCopyIn(image, original, "PUBS.MDF"));
  ASSERT_TRUE(test::FatDelete(image, "PUBS.MDF"));
  ASSERT_EQ(Kestrav(dir, "scan disk.img --store store/allmdf").Status, 0);
  // With an empty listing at(0) throws and the test fails here, where indexing with [] would be
  // undefined.
  std::string head = Lines(Kestrav(dir, "store store/allmdf").Out).at(0);
  CliResult fromStore = Kestrav(dir, "tables --store store/allmdf --head " + head);
  CliResult fromFile = Kestrav(dir, "tables " + test::ShellQuote(original));
  ASSERT_EQ(fromStore.Status, 0) << fromStore.Err;
  EXPECT_EQ(fromStore.Out, fromFile.Out);
  // The two listings would also be equal if both were empty, so a table known to be in the file is
  // looked for.
  EXPECT_NE(fromFile.Out.find("authors\n"), std::string::npos);
  CliResult rowsStore = Kestrav(dir, "rows --store store/allmdf --head " + head + " authors --all");
  CliResult rowsFile = Kestrav(dir, "rows " + test::ShellQuote(original) + " authors --all");
  ASSERT_EQ(rowsStore.Status, 0) << rowsStore.Err;
  EXPECT_EQ(rowsStore.Out, rowsFile.Out);
  // More than 23 lines means 24 or more: the header and 23 rows.
  EXPECT_GT(Lines(rowsFile.Out).size(), 23u);  // header and at least the 23 authors of the sample
  // Large values read from the store's pages as from the file's: logos
  // (image) and texts (text) whole.
  CliResult infoStore = Kestrav(dir, "rows --store store/allmdf --head " + head + " pub_info --all");
  CliResult infoFile = Kestrav(dir, "rows " + test::ShellQuote(original) + " pub_info --all");
  ASSERT_EQ(infoStore.Status, 0) << infoStore.Err;
  EXPECT_EQ(infoStore.Out, infoFile.Out);
  // Equal outputs could both show the marker for an unreadable value, so its absence is checked
  // separately.
  EXPECT_EQ(infoFile.Out.find("lobdata"), std::string::npos);
  EXPECT_NE(infoFile.Out.find("0736,0x474946383961D3001F00"), std::string::npos);
}

// The CSV holds large values whole; one whose text page is lost shows
// "lobdata", its loss goes to standard error and `rows` exits 6.
TEST(CliTest, RowsGivesLargeValuesWholeAndSaysWhichCannotBeRead) {
  std::string dir = test::TempDir("cli_large_values");
  test::SynthTable docs;
  docs.Name = "Docs";
  docs.Columns = {{"Id", "int"}, {"Body", "text"}, {"Photo", "image"}};
  // The texts given here for Body and Photo are only placeholders; the cells below supply the real
  // values.
  docs.Rows = {{"1", "x", "x"}, {"2", "x", "x"}};
  // At 30000 bytes the text cannot fit in one page of 8192. The different letters at its two ends
  // show when the beginning or the end is cut off or out of place.
  std::string body(30000, 'b');
  body[0] = 'B', body[29999] = 'E';
  // The first member is the row's index counted from 0, so 0 is the row with Id 1. The cells cover
  // a long text, a short image with a zero byte, a text that needs CSV quoting and a long image.
  const std::vector<test::LobCell> cells = {{0, "Body", test::AsciiBytes(body)},
                                            {0, "Photo", {0x00, 0xAB, 0x10}},
                                            {1, "Body", test::AsciiBytes("two, \"quoted\"")},
                                            {1, "Photo", test::LobBytes(20000, 0x5A)}};
  test::SynthDatabase db = test::BuildSynthDatabase(test::OptionsFor("SQL2005"), {docs});
  const auto added = test::AttachLargeValues(db, "SQL2005", docs, cells);
  // Captures `db` by reference, so the second call writes the bytes as they are after the page has
  // been wiped.
  const auto write = [&](const std::string& name) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(db.Bytes.data()), static_cast<std::streamsize>(db.Bytes.size()));
  };
  write("docs.mdf");
  CliResult whole = Kestrav(dir, "rows docs.mdf Docs --all");
  EXPECT_EQ(whole.Status, 0) << whole.Err;
  std::string photo = "0x";
  // Each byte gives two upper case digits, so the expected value is 0x followed by 40000 digits.
  for (int i = 0; i < 20000; ++i) photo += "5A";
  // The comma and the quotes force quoting: two, "quoted" is put between quotes and each quote
  // inside it is doubled. The long text has none of these characters and stays bare.
  EXPECT_EQ(whole.Out, "Id,Body,Photo\r\n1," + body + ",0x00AB10\r\n2,\"two, \"\"quoted\"\"\"," + photo + "\r\n");
  // The last text page (row 2's image ends there) lost.
  const std::int32_t lost = added.back();
  // A page of zeros has no header to identify it, and the message expected below calls it not
  // found, not damaged.
  std::fill_n(db.Bytes.begin() + static_cast<std::ptrdiff_t>(lost) * 8192, 8192, 0);
  write("lost.mdf");
  CliResult part = Kestrav(dir, "rows lost.mdf Docs --all");
  EXPECT_EQ(part.Status, 6);
  // The header and both rows: an unreadable value takes only its own cell, never the row, which is
  // why the message counts 0 lost rows.
  EXPECT_EQ(Lines(part.Out).size(), 3u);
  // The text in the same row is still printed whole, so the loss stays within the one column.
  EXPECT_NE(part.Out.find("\r\n2,\"two, \"\"quoted\"\"\",lobdata\r\n"), std::string::npos) << part.Out.substr(0, 200);
  EXPECT_NE(part.Err.find("表Docs 页"), std::string::npos) << part.Err;
  EXPECT_NE(part.Err.find("大值无法读取(large value cannot be read), 丢失0行(rows lost) "
                          "(column Photo: page (1:" + std::to_string(lost) + ") not found)"),
            std::string::npos)
      << part.Err;
}

// xml columns: the command line reads the table the window refuses, each
// value decoded from the server's binary xml.
TEST(CliTest, RowsDecodesXmlColumns) {
  KESTRAV_REQUIRE_CORPUS();
  std::string dir = test::TempDir("cli_xml");
  const std::string file = test::CorpusDir() + "/611/igor-tkachev__bltoolkit__BLToolkitData.mdf";
  CliResult rows = Kestrav(dir, "rows " + test::ShellQuote(file) + " DataTypeTest --all");
  EXPECT_EQ(rows.Status, 0) << rows.Err;
  // Each xml value has to decode without a complaint, since a loss would be reported here.
  EXPECT_EQ(rows.Err, "");
  // CSV doubles the quotes of the attribute values.
  EXPECT_NE(rows.Out.find("\"<root><element strattr=\"\"strvalue\"\" intattr=\"\"12345\"\" /></root>\""),
            std::string::npos)
      << rows.Out;
}

// Damage goes to standard error, one line per page, and `rows` exits 6;
// suspect rows are printed unless --strict. A file without a catalog is
// refused by `tables` with exit 1 and the missing system tables named.
TEST(CliTest, RowsSaysWhatItLostAndExitsSix) {
  std::string dir = test::TempDir("cli_damage");
  test::SynthOptions options = test::OptionsFor("SQL2008");
  // Without a stored checksum the changed bit would go unnoticed, because it lies outside the
  // rows.
  options.Protection = test::SynthProtection::Checksum;
  test::SynthDatabase db = test::WriteDatabase(dir + "/sound.mdf", options, {test::CountingTable("Orders", 100, 40)});
  // The second data page, which holds 40 of the 100 rows; the counts expected below depend on
  // that.
  const std::int32_t page = db.Find("Orders")->DataPages[1];
  db.Bytes[static_cast<std::size_t>(page) * 8192 + 3000] ^= 0x10;  // free space: the checksum fails
  {
    // The block closes the stream, so the file is complete on disk before the program reads it.
    std::ofstream out(dir + "/damaged.mdf", std::ios::binary);
    out.write(reinterpret_cast<const char*>(db.Bytes.data()), static_cast<std::streamsize>(db.Bytes.size()));
  }
  // The part both runs share. What follows depends on the mode: rows reported as suspect, or as
  // lost with --strict.
  const std::string line = "表Orders 页" + std::to_string(page) +
                           ": 页面校验失败(page fails its checksum or torn-page check), ";

  CliResult sound = Kestrav(dir, "rows sound.mdf Orders");
  EXPECT_EQ(sound.Status, 0) << sound.Err;
  EXPECT_EQ(sound.Err, "");
  EXPECT_EQ(Lines(sound.Out).size(), 101u);

  CliResult suspect = Kestrav(dir, "rows damaged.mdf Orders");
  EXPECT_EQ(suspect.Status, 6);
  // The same 101 lines as for the sound file: the rows of the failing page are still printed, and
  // only standard error and the status 6 tell of the damage.
  EXPECT_EQ(Lines(suspect.Out).size(), 101u);
  EXPECT_EQ(suspect.Err, line + "40行可疑(rows suspect) (checksum)\n");

  CliResult strict = Kestrav(dir, "rows damaged.mdf Orders --strict");
  EXPECT_EQ(strict.Status, 6);
  // With --strict the 40 rows of the page are left out: 100 - 40 = 60 rows and the header make 61
  // lines.
  EXPECT_EQ(Lines(strict.Out).size(), 61u);
  EXPECT_EQ(strict.Err, line + "丢失40行(rows lost) (checksum)\n");

  {
    std::ofstream out(dir + "/noise.mdf", std::ios::binary);
    // 20 pages of bytes computed from their position, so the content is the same in every run and
    // a failure can be repeated.
    for (int i = 0; i < 20 * 8192; ++i) out.put(static_cast<char>((i * 7919 + i / 13) & 0xFF));
  }
  CliResult tables = Kestrav(dir, "tables noise.mdf");
  EXPECT_EQ(tables.Status, 1);
  EXPECT_EQ(tables.Out, "");
  EXPECT_NE(tables.Err.find("(no readable catalog)"), std::string::npos) << tables.Err;
  // The message names the system tables that were looked for, so the user can tell a missing
  // catalog from an empty database.
  EXPECT_NE(tables.Err.find("syscolumns, sysobjects"), std::string::npos) << tables.Err;
}

// `rows --all` prints exactly the rows the browser shows, block after block.
TEST(CliTest, AllRowsEqualTheBrowsersRows) {
  KESTRAV_REQUIRE_CORPUS();
  std::string dir = test::TempDir("cli_rows");
  const struct {
    const char* File;
    const char* Table;
  } cases[] = {
      {"/655/Apress__pro-asp.net-4-in-vb-2010__Northwind.mdf", "Order Details"},
      {"/539/ahaoouba__sqldata__pubs.mdf", "sales"},
      {"/611/igor-tkachev__bltoolkit__BLToolkitData.mdf", "Person"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    std::string db = test::CorpusDir() + c.File;
    CliResult r = Kestrav(dir, "rows " + test::ShellQuote(db) + " " + test::ShellQuote(c.Table) + " --all");
    ASSERT_EQ(r.Status, 0) << r.Err;

    // The same through the window's handlers.
    setenv("KESTRAV_LOG_ROOT", (dir + "/.log").c_str(), 1);
    ScriptedHost host;
    Tfrmfindmdffile form(host, [](std::vector<std::string>&) { return false; });
    // The answers are queued before the click, because the handler runs to its end without a user
    // to ask.
    host.YesNoAnswers.push_back(false);
    host.OpenAnswers.push_back(db);
    form.Run(&Tfrmfindmdffile::Button5Click);
    TTreeNode* node = nullptr;
    // The tables are the children of the first root, and their texts are compared with the exact
    // name.
    for (auto& child : form.TreeView1.Roots()[0]->Children)
      if (child->Text == c.Table) node = child.get();
    // Stops the case when the table is not in the tree, before the null pointer is handed to the
    // form.
    ASSERT_NE(node, nullptr);
    form.TreeView1.SetSelected(node);
    // The test calls the change handler itself after setting the selection, then presses the
    // button that fills the grid.
    form.TreeView1Change(node);
    form.Run(&Tfrmfindmdffile::Button7Click);
    std::vector<std::string> expected;
    // Turns the block now in the grid into CSV lines. Row 0 holds the column names and is taken
    // only from the first block, so the header appears once, as in the program's output.
    auto take = [&](bool header) {
      const TStringGrid& g = form.StringGrid1;
      for (int row = header ? 0 : 1; row < g.RowCount(); ++row) {
        // An empty cell in column 0 marks the end of the filled rows, as when the last block is
        // shorter than the grid. The header row is exempt from this test.
        if (row > 0 && g.Cell(0, row).empty()) break;
        std::string line;
        // Column 0 is no column of the table and does not appear in the CSV, so the cells start at
        // 1.
        for (int col = 1; col < g.ColCount(); ++col) {
          std::string cell = g.Cell(col, row);
          // The quoting that `rows` uses: a cell with a comma, a quote or a line break is put
          // between quotes and its own quotes are doubled, so a"b becomes "a""b".
          if (cell.find_first_of(",\"\r\n") != std::string::npos) {
            std::string q = "\"";
            for (char ch : cell) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            cell = q + "\"";
          }
          line += (col > 1 ? "," : "") + cell;
        }
        expected.push_back(line);
      }
    };
    take(true);
    // The button stays enabled while more blocks follow. Each click replaces the grid's content,
    // so a block has to be taken before the next click.
    while (form.Button4.Enabled()) {
      form.Run(&Tfrmfindmdffile::Button4Click);
      take(false);
    }
    // Lines splits at every line feed, even inside quotes, while a grid row is one entry in
    // `expected`. A table added to the cases must therefore have no line breaks in its values.
    std::vector<std::string> got = Lines(r.Out);
    EXPECT_EQ(got, expected);
    // At least a header and two rows, so that the equality above is not met by two nearly empty
    // lists.
    EXPECT_GT(got.size(), 2u);
  }
}

}  // namespace
}  // namespace kestrav

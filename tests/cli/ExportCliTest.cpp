// `kestrav export` as a user runs it: options and exit statuses, the
// summary, damage, and every real database of the corpus written whole,
// its CSV files read back by Python's csv module and by sqlite3.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "cli/CliRun.h"
#include "support/ExportFiles.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

namespace fs = std::filesystem;
using test::CliResult;
using test::Kestrav;
using test::Lines;
using test::RunShell;
using test::ShellQuote;
using test::Slurp;

// Runs the export command in a scratch folder per test and judges its exit status, its summary and
// the files it leaves. The summary is tab-separated text: Cells splits one line, keeping empty
// cells, and ReadSummary turns the table lines into Summary records that the damage and corpus
// tests check. Synthetic databases have known rows, so their output is compared with exact text.
// The corpus has no such answers, so there the rows command, sqlite3 and Python's csv module each
// give a count that must agree with the summary.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t at = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', at);
    cells.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return cells;
    at = tab + 1;
  }
}

// One table of the summary.
struct Summary {
  // Table carries its schema, as in "dbo.A"; File is the CSV's name even when a .sql file is
  // written beside it.
  std::string Table, File;
  std::int64_t Rows = 0;
  // Suspect and Lost stay text and are compared as "40". Status may go on after its first word, so
  // the corpus test matches "incomplete" and "refused" as prefixes.
  std::string Suspect, Lost, Status;
};

// The summary's table rows (header and total left out).
std::vector<Summary> ReadSummary(const std::string& out) {
  std::vector<Summary> rows;
  const auto lines = Lines(out);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto c = Cells(lines[i]);
    // The total line has six cells too ("total", "2 tables", "6", "0", "0", "written"), so the
    // cell count alone would let it through as a table.
    if (c.size() != 6 || c[0] == "total") continue;
    rows.push_back({c[0], c[1], std::stoll(c[2]), c[3], c[4], c[5]});
  }
  return rows;
}

// Three rows for three cases: a plain value, a NULL, and a quote that CSV leaves alone but a SQL
// literal must double.
test::SynthTable Small(const std::string& name) {
  test::SynthTable t;
  t.Name = name;
  t.Columns = {{"Id", "int", 0, 0, 0, false}, {"Name", "varchar", 20}};
  t.Rows = {{"1", "a"}, {"2", std::nullopt}, {"3", "O'Brien"}};
  return t;
}

TEST(ExportCliTest, OptionsSummaryAndExitStatuses) {
  const std::string dir = test::TempDir("cli_export_options");
  test::WriteDatabase(dir + "/db.mdf", test::OptionsFor("SQL2008"), {Small("A"), Small("B")});

  // Status 2 covers incomplete or unknown options and a missing input file; a table name the
  // database does not hold gives 1.
  const struct {
    const char* Args;
    int Status;
  } usage[] = {
      {"export db.mdf", 2},
      {"export db.mdf --out o --format xml", 2},
      {"export --out o", 2},
      {"export db.mdf --out o --table", 2},
      {"export missing.mdf --out o", 2},
      {"export db.mdf --out o --table Nope", 1},
  };
  for (const auto& u : usage) {
    const CliResult r = Kestrav(dir, u.Args);
    EXPECT_EQ(r.Status, u.Status) << u.Args << "\n" << r.Err;
  }
  // Not even the last case, whose options are complete and whose database opens, may leave its
  // output folder behind.
  EXPECT_FALSE(fs::exists(dir + "/o"));

  const CliResult r = Kestrav(dir, "export db.mdf --out out --format both");
  ASSERT_EQ(r.Status, 0) << r.Err;
  const auto lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 4u) << r.Out;
  EXPECT_EQ(lines[0], "table\tfile\trows\tsuspect rows\tlost rows\tstatus");
  EXPECT_EQ(lines[1], "dbo.A\tdbo.A.csv\t3\t0\t0\twritten");
  EXPECT_EQ(lines[2], "dbo.B\tdbo.B.csv\t3\t0\t0\twritten");
  EXPECT_EQ(lines[3], "total\t2 tables\t6\t0\t0\twritten");
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(dir + "/out")) files.insert(e.path().filename().string());
  // Two files per table and one schema for all. Comparing the whole set also catches a stray extra
  // file.
  EXPECT_EQ(files, (std::set<std::string>{"dbo.A.csv", "dbo.A.sql", "dbo.B.csv", "dbo.B.sql", "schema.sql"}));
  // Records end in CRLF, a NULL is an empty field, and an apostrophe needs no quoting in CSV.
  EXPECT_EQ(Slurp(dir + "/out/dbo.A.csv"), "Id,Name\r\n1,a\r\n2,\r\n3,O'Brien\r\n");
  EXPECT_NE(Slurp(dir + "/out/dbo.A.sql").find("VALUES (3, N'O''Brien');"), std::string::npos);

  // An existing file is kept without --force, replaced with it.
  std::ofstream(dir + "/out/dbo.A.csv", std::ios::trunc) << "mine";
  const CliResult again = Kestrav(dir, "export db.mdf --out out --table A");
  EXPECT_EQ(again.Status, 1);
  EXPECT_EQ(Slurp(dir + "/out/dbo.A.csv"), "mine");
  EXPECT_NE(again.Err.find("dbo.A.csv"), std::string::npos) << again.Err;
  // One run checks both options: row 2 changes from an empty field to the text NULL, which also
  // proves the file was written anew.
  const CliResult forced = Kestrav(dir, "export db.mdf --out out --table A --force --null NULL");
  EXPECT_EQ(forced.Status, 0) << forced.Err;
  EXPECT_EQ(Slurp(dir + "/out/dbo.A.csv"), "Id,Name\r\n1,a\r\n2,NULL\r\n3,O'Brien\r\n");

  // The data file is an input, never an output folder or file.
  const auto size = fs::file_size(dir + "/db.mdf");
  EXPECT_EQ(Kestrav(dir, "export db.mdf --out db.mdf --force").Status, 1);
  EXPECT_EQ(fs::file_size(dir + "/db.mdf"), size);
}

TEST(ExportCliTest, DamagedPagesGiveExitSixAndTheirCountsInTheSummary) {
  const std::string dir = test::TempDir("cli_export_damage");
  test::SynthOptions options = test::OptionsFor("SQL2008");
  // The checksum is what gives the damage away: one flipped bit inside a page need not break its
  // structure.
  options.Protection = test::SynthProtection::Checksum;
  test::SynthDatabase db = test::BuildSynthDatabase(options, {test::CountingTable("Orders", 100, 40)});
  // The second data page is a full one with 40 of the 100 rows, hence the counts expected below.
  const std::int32_t page = db.Find("Orders")->DataPages[1];
  // Flipped after the build, so the stored checksum no longer fits. Were the page number 80, its
  // start would be 80 * 8192 = 655360 and the changed byte 658360.
  db.Bytes[static_cast<std::size_t>(page) * 8192 + 3000] ^= 0x10;
  std::ofstream(dir + "/db.mdf", std::ios::binary)
      .write(reinterpret_cast<const char*>(db.Bytes.data()), static_cast<std::streamsize>(db.Bytes.size()));

  const CliResult r = Kestrav(dir, "export db.mdf --out out");
  EXPECT_EQ(r.Status, 6) << r.Err;
  const auto rows = ReadSummary(r.Out);
  ASSERT_EQ(rows.size(), 1u);
  // By default the damaged page's rows are still written: they count among the 100 and again as
  // suspect.
  EXPECT_EQ(rows[0].Rows, 100);
  EXPECT_EQ(rows[0].Suspect, "40");
  EXPECT_NE(r.Err.find("Orders"), std::string::npos);
  const CliResult strict = Kestrav(dir, "export db.mdf --out strict --strict");
  EXPECT_EQ(strict.Status, 6);
  const auto kept = ReadSummary(strict.Out);
  ASSERT_EQ(kept.size(), 1u);
  // With --strict the same rows are left out and move to the lost column: 100 - 40 = 60.
  EXPECT_EQ(kept[0].Rows, 60);
  EXPECT_EQ(kept[0].Lost, "40");
}

// Progress only on a terminal, and no control character of a name reaches it.
TEST(ExportCliTest, ProgressShowsOnATerminalOnly) {
  const std::string dir = test::TempDir("cli_export_tty");
  test::WriteDatabase(dir + "/db.mdf", test::OptionsFor("SQL2008"), {Small("Red\x1b[31mAlert"), Small("B")});
  const CliResult file = Kestrav(dir, "export db.mdf --out o1");
  ASSERT_EQ(file.Status, 0) << file.Err;
  EXPECT_EQ(file.Err.find("table 1 of 2"), std::string::npos) << file.Err;
  // script gives the command a pseudo-terminal and, through -e, hands back its exit status. Both
  // output streams arrive merged, so the checks below search Out.
  const CliResult tty = RunShell(dir, "script -qec '\"$K\" export db.mdf --out o2' /dev/null");
  if (tty.Status != 0 && tty.Out.empty()) GTEST_SKIP() << "no terminal available: " << tty.Err;
  EXPECT_NE(tty.Out.find("table 2 of 2: B, 0 rows"), std::string::npos) << tty.Out;
  // The doubled backslash makes this the visible text \x1b, four characters in place of the one
  // escape byte that the next check rules out.
  EXPECT_NE(tty.Out.find("Red\\x1b[31mAlert"), std::string::npos) << tty.Out;
  EXPECT_EQ(tty.Out.find("\x1b[31m"), std::string::npos) << tty.Out;
  // The file keeps the name, made safe.
  EXPECT_TRUE(fs::exists(dir + "/o2/dbo.Red_[31mAlert.csv"));
}

// A store's head page file exports as the file it came from; the scanned
// image is never an output.
TEST(ExportCliTest, AStoreExportsAsTheFileItHolds) {
  if (!test::HaveTools({"mkfs.vfat", "mcopy", "mdel"})) GTEST_SKIP() << "no dosfstools/mtools";
  const std::string dir = test::TempDir("cli_export_store");
  test::WriteDatabase(dir + "/orig.mdf", test::OptionsFor("SQL2005"), test::SampleTables("SQL2005"));
  const std::string image = dir + "/disk.img";
  ASSERT_TRUE(test::MakeFat32Image(image, 300, 8));
  ASSERT_TRUE(test::FatCopyIn(image, dir + "/orig.mdf", "ORIG.MDF"));
  // Deleted after the copy, so the database lies only in free clusters and the scan has to find it
  // there.
  ASSERT_TRUE(test::FatDelete(image, "ORIG.MDF"));
  ASSERT_EQ(Kestrav(dir, "scan disk.img --store store/allmdf").Status, 0);
  // The listing's first line names the head page file; at() throws on an empty listing, which
  // fails the test.
  const std::string head = Lines(Kestrav(dir, "store store/allmdf").Out).at(0);

  // The sample's Documents table holds text pointers that name no page:
  // both exports report them the same way (exit 6).
  const CliResult fromStore =
      Kestrav(dir, "export --store store/allmdf --head " + head + " --out fromstore --format both");
  ASSERT_EQ(fromStore.Status, 6) << fromStore.Err;
  const CliResult fromFile = Kestrav(dir, "export orig.mdf --out fromfile --format both");
  ASSERT_EQ(fromFile.Status, 6) << fromFile.Err;
  EXPECT_EQ(fromStore.Out, fromFile.Out);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir + "/fromfile")) names.insert(e.path().filename().string());
  // A .csv and a .sql per table plus schema.sql: three tables would give 7. It also keeps the loop
  // below from passing on an empty folder.
  EXPECT_EQ(names.size(), 2 * test::SampleTables("SQL2005").size() + 1);
  for (const std::string& name : names) EXPECT_EQ(Slurp(dir + "/fromstore/" + name), Slurp(dir + "/fromfile/" + name)) << name;

  const auto size = fs::file_size(image);
  const auto written = fs::last_write_time(image);
  // The command line names disk.img only as the output; that it is the scanned source has to come
  // from the store.
  const CliResult onSource =
      Kestrav(dir, "export --store store/allmdf --head " + head + " --out disk.img --force");
  EXPECT_EQ(onSource.Status, 1);
  EXPECT_EQ(fs::file_size(image), size);
  EXPECT_EQ(fs::last_write_time(image), written);
}

// Every corpus file whose tables `kestrav tables` lists: `export` writes
// every table; each CSV is byte for byte what `rows --all` prints (with
// --null '<NULL>', the text rows gives NULL), and sqlite3 and Python's csv
// module read as many rows as `rows --all` gives; each table's INSERTs are
// one per row with every quote closed.
TEST(ExportCliTest, EveryCorpusDatabaseExportsWhole) {
  KESTRAV_REQUIRE_CORPUS();
  const std::string dir = test::TempDir("cli_export_corpus");
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(test::CorpusDir())) {
    std::string ext = e.path().extension().string();
    // Lower case, so that .MDF counts too. The cast matters because std::tolower is undefined for
    // negative char values.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e.is_regular_file() && (ext == ".mdf" || ext == ".ndf")) files.push_back(e.path().string());
  }
  // Directory order is unspecified; sorting keeps the number k, which names the output folder,
  // tied to the same file while the corpus is unchanged.
  std::sort(files.begin(), files.end());
  int exported = 0, tables = 0;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::string& file = files[k];
    const CliResult listed = Kestrav(dir, "tables " + ShellQuote(file));
    const auto names = Lines(listed.Out);
    // Files that cannot be listed are passed over; the minimum counts at the end keep that from
    // emptying the test.
    if (listed.Status != 0 || names.empty()) continue;
    SCOPED_TRACE(file);
    ++exported;
    const std::string out = dir + "/" + std::to_string(k);
    const CliResult r = Kestrav(dir, "export " + ShellQuote(file) + " --out " + ShellQuote(out) + " --format both");
    ASSERT_TRUE(r.Status == 0 || r.Status == 1 || r.Status == 6) << r.Err;
    const auto summary = ReadSummary(r.Out);
    EXPECT_EQ(summary.size(), names.size());
    // A second export, because the first leaves NULL as an empty field and so cannot match the
    // text of rows byte for byte.
    const CliResult grid = Kestrav(dir, "export " + ShellQuote(file) + " --out " + ShellQuote(out + "g") +
                                            " --null '<NULL>'");
    ASSERT_TRUE(grid.Status == 0 || grid.Status == 1 || grid.Status == 6) << grid.Err;

    // Counts of sqlite3 and Python for every CSV written.
    std::string sqlite, python = "import csv,glob,os,sys\ncsv.field_size_limit(sys.maxsize)\nfor p in sorted(glob.glob('" + out + "/*.csv')):\n"
                                 "  with open(p,newline='',encoding='utf-8') as f:\n"
                                 "    print(os.path.basename(p)+'\\t'+str(sum(1 for _ in csv.reader(f))-1))\n";
    // Counts only tables that have a CSV: written, refused, written become t0 and t1. The checking
    // loop must advance n in the same way, or counts would be held against the wrong table.
    int n = 0;
    for (const Summary& s : summary) {
      if (s.Status != "written" && s.Status.rfind("incomplete", 0) != 0) continue;
      // The import creates the table and takes the first record as column names, so count(*) gives
      // data rows alone. Names like t0 avoid quoting whatever the corpus calls its tables.
      sqlite += ".import --csv " + ShellQuote(out + "/" + s.File) + " t" + std::to_string(n) + "\n";
      sqlite += "SELECT 't" + std::to_string(n) + "', count(*) FROM t" + std::to_string(n) + ";\n";
      ++n;
    }
    std::ofstream(dir + "/import.sql") << sqlite;
    // The script subtracts the header record itself and keys each count by the CSV's file name.
    // The temporary streams close at the end of their statements, so both scripts are complete
    // before a shell reads them.
    std::ofstream(dir + "/count.py") << python;
    const CliResult imported = RunShell(dir, "sqlite3 -separator '\t' :memory: < import.sql");
    ASSERT_EQ(imported.Status, 0) << imported.Err;
    std::map<std::string, std::int64_t> sqliteRows, pythonRows;
    for (const auto& line : Lines(imported.Out))
      if (const auto c = Cells(line); c.size() == 2) sqliteRows[c[0]] = std::stoll(c[1]);
    const CliResult counted = RunShell(dir, "python3 count.py");
    ASSERT_EQ(counted.Status, 0) << counted.Err;
    for (const auto& line : Lines(counted.Out))
      if (const auto c = Cells(line); c.size() == 2) pythonRows[c[0]] = std::stoll(c[1]);

    n = 0;
    for (const Summary& s : summary) {
      SCOPED_TRACE(s.Table);
      ++tables;
      // Drops the schema: "dbo.Orders" becomes "Orders". Without a dot, npos + 1 wraps to 0 and
      // the whole name stays.
      const std::string name = s.Table.substr(s.Table.find('.') + 1);
      const CliResult rows = Kestrav(dir, "rows " + ShellQuote(file) + " " + ShellQuote(name) + " --all");
      if (s.Status.rfind("refused", 0) == 0) {
        // A table whose columns cannot be read is refused by both.
        EXPECT_EQ(rows.Status, 1);
        // Leaves n as it is, since no sqlite3 table was made for a refused one.
        continue;
      }
      ASSERT_TRUE(s.Status == "written" || s.Status.rfind("incomplete", 0) == 0) << s.Status;
      EXPECT_EQ(Slurp(out + "g/" + s.File), rows.Out);
      const test::CsvFile csv = test::ParseCsv(rows.Out);
      ASSERT_EQ(csv.Error, "");
      // Less one for the header record.
      const auto count = static_cast<std::int64_t>(csv.Records.size()) - 1;
      EXPECT_EQ(s.Rows, count);
      EXPECT_EQ(sqliteRows["t" + std::to_string(n)], count);
      EXPECT_EQ(pythonRows[s.File], count);
      ++n;
      // Cuts the four characters of ".csv" to reach the INSERT script of the same table.
      const std::string sqlFile = out + "/" + s.File.substr(0, s.File.size() - 4) + ".sql";
      const test::TsqlScript sql = test::ReadTsql(Slurp(sqlFile));
      EXPECT_EQ(sql.Error, "");
      EXPECT_EQ(sql.Inserts, count);
      EXPECT_EQ(sql.BadInserts, 0);
      // At most one, not exactly one, because an empty table has no INSERT at all.
      EXPECT_LE(sql.InsertsPerLine, 1);
      EXPECT_EQ(sql.MultiLineInserts, 0);
    }
    const test::TsqlScript schema = test::ReadTsql(Slurp(out + "/schema.sql"));
    EXPECT_EQ(schema.Error, "");
  }
  // Without these minimums a corpus in which nothing could be listed would pass without a single
  // comparison.
  EXPECT_GE(exported, 20);
  EXPECT_GE(tables, 100);
}

}  // namespace
}  // namespace kestrav

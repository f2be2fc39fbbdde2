// The export engine: file names from hostile catalog names, CSV and T-SQL
// texts, the guard over outputs, synthetic databases written whole, and
// real databases compared with the scripts that filled them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "browse/BrowseFixture.h"
#include "browse/Export.h"
#include "browse/SqlScript.h"
#include "platform/Interrupt.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "format/TypeCodes.h"
#include "format/Values.h"
#include "support/ExportFiles.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"

namespace kestrav::test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF pairs as they are in the file, which the byte-for-byte comparisons below
// depend on. A file that cannot be opened reads as an empty string, so a missing output shows up
// as a text mismatch and not as an error of its own.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Looks at one level only and gives subfolders as well as files. A set makes the comparison
// independent of directory order. The iterator throws when the folder does not exist, so a test
// that expects no folder checks fs::exists instead.
std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Records what the engine reports.
class RecordingReporter : public TExportReporter {
 public:
  // These lists grow over the life of the reporter and are not cleared between exports, so a test
  // that runs several exports looks at the last entry.
  std::vector<std::string> Lines, Messages;
  std::vector<int> Percents;
  std::vector<std::string> Tables;
  void Line(const std::string& text) override { Lines.push_back(text); }
  void Message(const std::string& text) override { Messages.push_back(text); }
  // Questions get "no" here and no text below, so a test neither waits for input nor gets a
  // consent it did not set in its options.
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  void Percent(int p) override { Percents.push_back(p); }
  // The name is noted when a table begins, so a table whose export is later broken off is listed
  // too.
  void TableBegins(std::size_t, std::size_t, const std::string& name) override { Tables.push_back(name); }
  void DiagnosticLog(const std::string&) override {}
};

// ---- Names ----

TEST(ExportNames, CatalogNamesBecomeSafeFileNameParts) {
  // The replacement goes by character: U+0085, two bytes in UTF-8, becomes one underscore. A
  // single dot inside a name stays, as in "Nul.txt", while a run of dots, a leading dot and a
  // trailing dot or space are replaced. Device names are matched without regard to case and with
  // or without an extension, but "COM0" and "CONSOLE" are no devices and stay as they are. An
  // empty name still has to give a usable part.
  const struct {
    std::string Name, Safe;
  } cases[] = {
      {"Orders", "Orders"},
      {"a/b", "a_b"},
      {"a\\b", "a_b"},
      {"..", "__"},
      {"...", "___"},
      {"a..b", "a__b"},
      {".hidden", "_hidden"},
      {"trail. ", "trail__"},
      {"CON", "_CON"},
      {"con", "_con"},
      {"Nul.txt", "_Nul.txt"},
      {"COM1", "_COM1"},
      {"LPT9", "_LPT9"},
      {"COM0", "COM0"},
      {"CONSOLE", "CONSOLE"},
      {"x\x01y\x7fz", "x_y_z"},
      {"tab\there\nline", "tab_here_line"},
      {"c1\xc2\x85x", "c1_x"},
      {"a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
      {"", "_"},
      {"数据表", "数据表"},
      {"Order Details", "Order Details"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.Name), c.Safe) << c.Name;
  // Long names are cut at a character boundary.
  std::string long_;
  // The character takes 3 bytes in UTF-8, so the name is 300 bytes long and well over the limit of
  // 120, which counts bytes and not characters.
  for (int i = 0; i < 100; ++i) long_ += "表";
  const std::string cut = SafeFileName(long_);
  EXPECT_LE(cut.size(), 120u);
  // A remainder would mean that the cut went through the middle of a 3-byte character and left
  // invalid UTF-8 in the file name.
  EXPECT_EQ(cut.size() % 3, 0u);
}

// The calls share `taken`, so their order decides the results: each stem given out is remembered
// and the next call has to avoid it.
TEST(ExportNames, TablesThatMapToOneNameGetDistinctStems) {
  std::vector<std::string> taken;
  EXPECT_EQ(ExportFileStem("dbo", "a/b", taken), "dbo.a_b");
  EXPECT_EQ(ExportFileStem("dbo", "a\\b", taken), "dbo.a_b_2");
  EXPECT_EQ(ExportFileStem("dbo", "A:B", taken), "dbo.A_B_3");  // Windows ignores case
  // This name is free of forbidden characters but equals the stem made up for the second table, so
  // made-up stems must be remembered like the others. The suffix is added to the whole name,
  // giving "a_b_2_2".
  EXPECT_EQ(ExportFileStem("dbo", "a_b_2", taken), "dbo.a_b_2_2");
  // Windows reserves a device name even when an extension follows, so the schema part needs the
  // guard as well: "CON.x" would still mean the device.
  EXPECT_EQ(ExportFileStem("CON", "x", taken), "_CON.x");
}

// ---- Texts ----

TEST(ExportTexts, CsvFieldsFollowRfc4180) {
  // Quote asks for quotes around a text that would not need them. The pair of empty texts shows
  // what it is for: without it the field is empty, with it the field is two quote characters, and
  // this is how the export keeps an empty string apart from NULL.
  const struct {
    std::string Text;
    bool Quote;
    std::string Field;
  } cases[] = {
      {"plain", false, "plain"},   {"", false, ""},           {"", true, "\"\""},
      {"a,b", false, "\"a,b\""},   {"say \"hi\"", false, "\"say \"\"hi\"\"\""},
      {"two\r\nlines", false, "\"two\r\nlines\""}, {"NULL", true, "\"NULL\""},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.Text, c.Quote), c.Field) << c.Text;
}

// Builds a column with just the properties the text functions look at. The length is in bytes, as
// the catalog keeps it, so an nvarchar(50) is made with 100; -1 stands for max.
TColumnDef Column(std::int32_t type, std::int32_t length = 0, std::int32_t precision = 0, std::int32_t scale = 0) {
  TColumnDef c;
  c.Name = "c";
  c.TypeCode = type;
  c.Length = length;
  c.Precision = precision;
  c.Scale = scale;
  return c;
}

// A column said never to need quotes gives no cell that does, whatever
// bytes it holds; text columns are not said to.
TEST(ExportTexts, ColumnsNeverQuotedGiveNoCellThatNeedsQuotes) {
  const struct {
    std::int32_t Type, Length, Scale;
  } types[] = {{TypeCode::Date, 3, 0},      {TypeCode::Time, 5, 7},          {TypeCode::DateTime2, 8, 7},
               {TypeCode::DateTimeOffset, 10, 7}, {TypeCode::SmallDateTime, 4, 0}, {TypeCode::DateTime, 8, 0},
               {TypeCode::TinyInt, 1, 0},   {TypeCode::SmallInt, 2, 0},      {TypeCode::Int, 4, 0},
               {TypeCode::BigInt, 8, 0},    {TypeCode::Real, 4, 0},          {TypeCode::Float, 8, 0},
               {TypeCode::Money, 8, 0},     {TypeCode::SmallMoney, 4, 0},    {TypeCode::Decimal, 17, 4},
               {TypeCode::Numeric, 9, 0},   {TypeCode::Bit, 1, 0},           {TypeCode::VarBinary, 20, 0},
               {TypeCode::Image, 20, 0},    {TypeCode::Binary, 20, 0},       {TypeCode::UniqueIdentifier, 16, 0},
               {TypeCode::Timestamp, 8, 0}};
  // A fixed start value makes the bytes the same on each run, so a failure can be repeated. It
  // must not be zero: shifts and XORs of zero give zero for ever.
  std::uint64_t seed = 88172645463325252ULL;
  const auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<std::uint8_t>(seed);
  };
  for (const auto& t : types) {
    // A table of one column, so that the byte buffer below is exactly that column's value,
    // starting at offset 0.
    const std::vector<TColumnDef> defs = {Column(t.Type, t.Length, 0, t.Scale)};
    ASSERT_TRUE(CsvNeverQuoted(defs[0])) << t.Type;
    for (int i = 0; i < 3000; ++i) {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(t.Length));
      for (auto& b : bytes) b = next();
      TCell cell;
      // Random bytes need not form a value of the type, and formatting then throws. Such a draw
      // says nothing about quoting, so the loop goes on to the next one.
      try {
        FormatColumnValue(defs, 0, t.Length, 0, bytes, cell);
      } catch (const EValueError&) {
        continue;  // the row is dropped, not written
      }
      const std::string text(CellText(cell));
      // CsvField returns its input unchanged exactly when no quotes are needed, so equality is the
      // whole check. If it failed, a writer relying on CsvNeverQuoted would put a comma, quote or
      // line break into the file bare and shift the fields after it.
      ASSERT_EQ(CsvField(text), text) << "type " << t.Type << ": " << text;
    }
  }
  // These types can hold free text, a sql_variant included, so a comma, quote or line break may
  // turn up in any cell and the check cannot be left out.
  for (std::int32_t type : {TypeCode::Char, TypeCode::VarChar, TypeCode::Text, TypeCode::NChar, TypeCode::NVarChar,
                            TypeCode::NText, TypeCode::Xml, TypeCode::SqlVariant})
    EXPECT_FALSE(CsvNeverQuoted(Column(type))) << type;
}

// The numbers in the definition are not all printed. Lengths of the n-types are halved from bytes
// to characters (100 gives nvarchar(50), 20 gives nchar(10)); decimal shows precision and scale
// but not its 9 bytes; datetime2 and time show the scale alone, so 8, 27, 7 gives datetime2(7).
TEST(ExportTexts, SqlTypesCarryLengthsPrecisionAndScale) {
  const struct {
    TColumnDef Def;
    std::string Type;
  } cases[] = {
      {Column(TypeCode::Int), "int"},
      {Column(TypeCode::VarChar, 50), "varchar(50)"},
      {Column(TypeCode::VarChar, -1), "varchar(max)"},
      {Column(TypeCode::NVarChar, 100), "nvarchar(50)"},
      {Column(TypeCode::NVarChar, -1), "nvarchar(max)"},
      {Column(TypeCode::NChar, 20), "nchar(10)"},
      {Column(TypeCode::Char, 4), "char(4)"},
      {Column(TypeCode::Binary, 16), "binary(16)"},
      {Column(TypeCode::Decimal, 9, 10, 2), "decimal(10, 2)"},
      {Column(TypeCode::Numeric, 5, 5, 0), "numeric(5, 0)"},
      {Column(TypeCode::DateTime2, 8, 27, 7), "datetime2(7)"},
      {Column(TypeCode::Time, 5, 16, 3), "time(3)"},
      {Column(TypeCode::UniqueIdentifier, 16), "uniqueidentifier"},
      {Column(TypeCode::NText, 16), "ntext"},
      {Column(TypeCode::Timestamp, 8), "timestamp"},
  };
  for (const auto& c : cases) EXPECT_EQ(SqlTypeName(c.Def), c.Type) << c.Type;
}

TEST(ExportTexts, SqlLiteralsForEachKindOfValue) {
  // A text goes out bare only if it has the form its column type calls for; otherwise it becomes a
  // quoted string, so "12; DROP" in an int column cannot end the statement. CR, LF and NUL are
  // spliced in with NCHAR, which keeps an INSERT on one line, while a tab stays. Dates get the T
  // form that styles 126 and 127 read the same under any language setting, and a smalldatetime
  // gains ":00" for its seconds.
  const struct {
    TColumnDef Def;
    std::string Text, Literal;
  } cases[] = {
      {Column(TypeCode::Int), "-42", "-42"},
      {Column(TypeCode::Float), "1.5E-5", "1.5E-5"},
      {Column(TypeCode::Money), "70253.49", "70253.49"},
      {Column(TypeCode::Int), "12; DROP", "N'12; DROP'"},
      {Column(TypeCode::NVarChar, 20), "O'Brien", "N'O''Brien'"},
      {Column(TypeCode::VarChar, 20), "", "N''"},
      {Column(TypeCode::VarChar, 20), std::string("a\0b", 3), "N'a' + NCHAR(0) + N'b'"},
      {Column(TypeCode::VarChar, 20), "a\r\nb\tc", "N'a' + NCHAR(13) + N'' + NCHAR(10) + N'b\tc'"},
      {Column(TypeCode::VarChar, 20), "上海", "N'上海'"},
      {Column(TypeCode::VarBinary, 20), "0x00FF", "0x00FF"},
      {Column(TypeCode::VarBinary, 20), "0x", "0x"},
      {Column(TypeCode::Image, 16), "lobdata", "NULL /* not recovered */"},
      {Column(TypeCode::UniqueIdentifier, 16), "475FCF25-A5C4-496A-8E97-2E6A2F4F033D",
       "'475FCF25-A5C4-496A-8E97-2E6A2F4F033D'"},
      {Column(TypeCode::UniqueIdentifier, 16), "0x25CF5F47C4A56A498E972E6A2F4F033D",
       "N'0x25CF5F47C4A56A498E972E6A2F4F033D'"},
      {Column(TypeCode::Money, 8), "70253.4900", "70253.4900"},
      {Column(TypeCode::Decimal, 17, 38, 0), "99999999999999999999999999999999999999",
       "99999999999999999999999999999999999999"},
      {Column(TypeCode::Time, 3, 8, 0), "03:04:05", "CONVERT(time(0), '03:04:05')"},
      {Column(TypeCode::DateTime, 8), "2005-12-15 00:00:00.000",
       "CONVERT(datetime, '2005-12-15T00:00:00.000', 126)"},
      {Column(TypeCode::SmallDateTime, 4), "2005-12-15 10:30", "CONVERT(smalldatetime, '2005-12-15T10:30:00', 126)"},
      {Column(TypeCode::Date, 3), "2010-01-02", "CONVERT(date, '2010-01-02', 126)"},
      {Column(TypeCode::DateTime2, 8, 27, 7), "2010-01-02 03:04:05.1234567",
       "CONVERT(datetime2(7), '2010-01-02T03:04:05.1234567', 126)"},
      {Column(TypeCode::DateTimeOffset, 10, 34, 7), "2010-01-02 03:04:05.1234567 +01:00",
       "CONVERT(datetimeoffset(7), '2010-01-02T03:04:05.1234567+01:00', 127)"},
      {Column(TypeCode::Time, 5, 16, 3), "03:04:05.123", "CONVERT(time(3), '03:04:05.123')"},
      {Column(TypeCode::DateTime, 8), "not a date", "N'not a date'"},
  };
  // The cell is built by hand as null flag, state and text. The flag alone says NULL, so the text
  // can hold anything without being mistaken for it.
  for (const auto& c : cases) EXPECT_EQ(SqlLiteral(c.Def, TCell{false, TCellState::Whole, c.Text}), c.Literal) << c.Text;
  // Suspect values are values; NULL is NULL in every column; a large value
  // not read has no bytes to insert, and a text one is written as shown.
  EXPECT_EQ(SqlLiteral(Column(TypeCode::NVarChar, -1), TCell{false, TCellState::Suspect, "x"}), "N'x'");
  // The text is empty here, as it is for an empty string; the flag makes the difference between
  // NULL and N''.
  EXPECT_EQ(SqlLiteral(Column(TypeCode::Int), TCell{true, TCellState::Whole, {}}), "NULL");
  EXPECT_EQ(SqlLiteral(Column(TypeCode::VarChar, 20), TCell{true, TCellState::Whole, {}}), "NULL");
  const TCell unreadable{false, TCellState::Unreadable, ""};
  EXPECT_EQ(SqlLiteral(Column(TypeCode::Image, 16), unreadable), "NULL /* not recovered */");
  EXPECT_EQ(SqlLiteral(Column(TypeCode::VarBinary, -1), unreadable), "NULL /* not recovered */");
  EXPECT_EQ(SqlLiteral(Column(TypeCode::NVarChar, -1), unreadable), "N'lobdata'");
  EXPECT_EQ(SqlLiteral(Column(TypeCode::Text, 16), unreadable), "N'lobdata'");
  // A text that reads like the grid's NULL is a text.
  EXPECT_EQ(SqlLiteral(Column(TypeCode::VarChar, 20), TCell{false, TCellState::Whole, "<NULL>"}), "N'<NULL>'");
  // Inside brackets only the closing one ends the name, so only that one is doubled.
  EXPECT_EQ(QuotedName("a]b"), "[a]]b]");
}

TEST(ExportTexts, IdentitySeedAndIncrementComeFromTheCatalog) {
  TCatalog later;
  later.Version = TSqlVersion::Sql2005;
  TColParRow row;
  row.ObjectId = 7;
  // The ids 7 and 1 are repeated in `column` below, since the catalog row belongs to a column
  // through its object id and column id.
  row.ColumnId = 1;
  later.ColParRows.push_back(row);
  later.ColParCount = 1;
  TColumnDef column = Column(TypeCode::Int, 4);
  column.ObjectId = 7;
  column.ColumnId = 1;
  // Needs no ids: in the older catalog the value is looked up in the column definition itself.
  TColumnDef small = Column(TypeCode::SmallInt, 2);
  TCatalog old;  // Sql2000: the column's own autoval
  // The numbers are stored low byte first and as wide as the column: for an int the second and
  // third groups of 4 bytes, for a smallint of 2. E8030000 is 0x3E8, seed 1000, and FFFFFFFF is
  // increment -1; in the smallint case F6FF is 0xFFF6, seed -10, and 0200 is 2. The last two
  // cases, no value and one too short to hold both numbers, fall back to 1 and 1.
  const struct {
    std::string Hex;
    TCatalog* Catalog;
    TColumnDef* Def;
    std::string Seed, Increment;
  } cases[] = {
      {"0x452B0000010000000100000000", &later, &column, "1", "1"},   // Northwind's OrderID
      {"0x452B00000A000000050000007F", &later, &column, "10", "5"},
      {"0x00000000E8030000FFFFFFFF00", &later, &column, "1000", "-1"},
      {"0x0E00F6FF020082", &old, &small, "-10", "2"},                // pubs' job_id form
      {"<NULL>", &later, &column, "1", "1"},
      {"0x0100", &later, &column, "1", "1"},
  };
  for (const auto& c : cases) {
    // The text is put in both places, and the catalog of the case decides which is read. `column`
    // has no AutoVal of its own, so its results can come only from the catalog row.
    later.ColParRows[0].IdtVal = c.Hex;
    small.AutoVal = c.Hex;
    EXPECT_EQ(IdentitySeedIncrement(*c.Catalog, *c.Def), std::make_pair(c.Seed, c.Increment)) << c.Hex;
  }
}

// Checks the reader that the export tests below rely on: if it missed an unclosed quote or
// miscounted, their checks on the written scripts would pass without meaning anything.
TEST(ExportTexts, TheTsqlReaderFindsUnbalancedQuotesAndCountsInserts) {
  // The semicolons, the doubled quote and the comma in parentheses all sit inside a bracketed name
  // or a string, where they must not end a statement or separate values.
  const TsqlScript good = ReadTsql(
      "SET NOCOUNT ON;\r\nINSERT INTO [dbo].[t;x] ([a], [b]) VALUES (1, N'x;''y');\r\n"
      "INSERT INTO [dbo].[t;x] ([a], [b]) VALUES (NULL, N'(,)');\r\nGO\r\n");
  EXPECT_EQ(good.Error, "");
  EXPECT_EQ(good.Inserts, 2);
  EXPECT_EQ(good.BadInserts, 0);
  EXPECT_EQ(good.GoLines, 1);
  EXPECT_EQ(ReadTsql("INSERT INTO t (a) VALUES (N'x);\r\n").Error, "unclosed string");
  EXPECT_EQ(ReadTsql("INSERT INTO [t (a) VALUES (1);").Error, "unclosed bracket");
  // Two columns but one value: an INSERT is bad when the two counts differ.
  EXPECT_EQ(ReadTsql("INSERT INTO t (a, b) VALUES (1);").BadInserts, 1);
  EXPECT_EQ(ReadTsql("INSERT INTO t (a) VALUES (1); INSERT INTO t (a) VALUES (2);").InsertsPerLine, 2);
}

// ---- Synthetic databases ----

class ExportTest : public BrowseTest {
 protected:
  // Writes the tables as a database file and opens it for browsing.
  void Open(const std::vector<SynthTable>& tables, const std::string& version = "SQL2008") {
    // Kept in the fixture because Export protects this path as an input. Tests that open a file
    // without this method have to set it themselves before they export.
    db_ = Path("db.mdf");
    WriteDatabase(db_, OptionsFor(version), tables);
    // An ASSERT in a helper returns from the helper only; the test goes on with the failure
    // already recorded.
    ASSERT_TRUE(BrowseDataFile(db_).empty());
  }
  // The options come by value, so the input added here does not pile up in the caller's copy when
  // a test exports several times with the same options.
  TExportResult Export(TExportOptions options) {
    options.Guard.Inputs.push_back(db_);
    return ExportTables(DataFile, Database, options, reporter_);
  }
  std::string db_;
  RecordingReporter reporter_;
};

// The four rows are the cases a writer can confuse: a plain text, a NULL, an empty string, and a
// text with a comma, quotes and a line break. The last value in a column is its nullability, so Id
// is NOT NULL, and 20 counts characters.
SynthTable Named(const std::string& name) {
  SynthTable t;
  t.Name = name;
  t.Columns = {{"Id", "int", 0, 0, 0, false}, {"Text", "nvarchar", 20}};
  t.Rows = {{"1", "one"}, {"2", std::nullopt}, {"3", ""}, {"4", "a,\"b\"\r\nc"}};
  return t;
}

TEST_F(ExportTest, HostileTableNamesStayInsideTheFolderWithDistinctNames) {
  Open({Named("a/b"), Named("a\\b"), Named(".."), Named("CON"), Named("x\x01y"), Named("../../escape")});
  const std::string out = Path("out");
  TExportOptions options;
  options.OutDir = out;
  options.Format = TExportFormat::Both;
  // Taken before the export, when the output folder does not exist yet, so anything written beside
  // that folder shows up as a difference.
  const std::set<std::string> before = FilesIn(dir_->Path());
  const TExportResult result = Export(options);
  ASSERT_EQ(result.Status, TExportStatus::Done) << (reporter_.Messages.empty() ? "" : reporter_.Messages[0]);
  EXPECT_FALSE(result.Failed());
  EXPECT_FALSE(result.Damaged());
  std::set<std::string> expected = {"schema.sql"};
  // In "../../escape" each pair of dots gives two underscores and each slash one: 2 + 1 + 2 + 1 =
  // 6 before "escape". "a\b" maps to the same name as "a/b" and, coming second, gets "_2".
  for (const char* stem : {"dbo.a_b", "dbo.a_b_2", "dbo.__", "dbo._CON", "dbo.x_y", "dbo.______escape"}) {
    expected.insert(std::string(stem) + ".csv");
    expected.insert(std::string(stem) + ".sql");
  }
  EXPECT_EQ(FilesIn(out), expected);
  // Nothing beside the folder.
  std::set<std::string> after = FilesIn(dir_->Path());
  // The output folder is the one new entry that is allowed here.
  after.erase("out");
  EXPECT_EQ(after, before);
  ASSERT_EQ(result.Tables.size(), 6u);
  for (const TTableExport& t : result.Tables) {
    EXPECT_EQ(t.Rows, 4) << t.Name;
    EXPECT_EQ(t.Status, TTableExportStatus::Written);
  }
}

TEST_F(ExportTest, CsvTellsNullFromEmptyAndKeepsEveryCharacter) {
  Open({Named("T")});
  TExportOptions options;
  options.OutDir = Path("out");
  ASSERT_EQ(Export(options).Status, TExportStatus::Done);
  const std::string text = ReadAll(Path("out/dbo.T.csv"));
  // Row 2 is NULL and its field is empty; row 3 is an empty string and its field is a pair of
  // quotes. Unquoted, the two rows could not be told apart.
  EXPECT_EQ(text, "Id,Text\r\n1,one\r\n2,\r\n3,\"\"\r\n4,\"a,\"\"b\"\"\r\nc\"\r\n");
  const CsvFile csv = ParseCsv(text);
  ASSERT_EQ(csv.Error, "");
  ASSERT_EQ(csv.Records.size(), 5u);
  // Record 0 is the header, so record 2 is the row with Id 2.
  EXPECT_EQ(csv.Records[2][1], std::nullopt);
  EXPECT_EQ(csv.Records[3][1], std::optional<std::string>(""));
  EXPECT_EQ(csv.Records[4][1], std::optional<std::string>("a,\"b\"\r\nc"));

  // A chosen NULL text; a value equal to it is quoted.
  TExportOptions null = options;
  // A second folder, because an export refuses to write over the files of the first one.
  null.OutDir = Path("out2");
  null.NullText = "NULL";
  ASSERT_EQ(Export(null).Status, TExportStatus::Done);
  // With a NULL text that is not empty, the empty string of row 3 needs no quotes any more: an
  // empty field can no longer be read as NULL.
  EXPECT_EQ(ReadAll(Path("out2/dbo.T.csv")), "Id,Text\r\n1,one\r\n2,NULL\r\n3,\r\n4,\"a,\"\"b\"\"\r\nc\"\r\n");
}

// A text that reads like the grid's NULL or like an unreadable value is a
// text: the CSV and the INSERTs write it as such, while a NULL stays NULL.
TEST_F(ExportTest, TextHoldingTheNullMarkIsWrittenAsText) {
  SynthTable t;
  t.Name = "Marks";
  t.Columns = {{"Id", "int", 0, 0, 0, false}, {"A", "varchar", 20}, {"N", "nvarchar", 20}};
  // Rows 1 and 3 hold as real text the two marks the program uses for values that are missing or
  // not read. Row 2 holds true NULLs for comparison.
  t.Rows = {{"1", "<NULL>", "<NULL>"}, {"2", std::nullopt, std::nullopt}, {"3", "lobdata", "lobdata"}};
  Open({t});
  TExportOptions options;
  options.OutDir = Path("out");
  options.Format = TExportFormat::Both;
  ASSERT_EQ(Export(options).Status, TExportStatus::Done);
  EXPECT_EQ(ReadAll(Path("out/dbo.Marks.csv")), "Id,A,N\r\n1,<NULL>,<NULL>\r\n2,,\r\n3,lobdata,lobdata\r\n");
  const std::string sql = ReadAll(Path("out/dbo.Marks.sql"));
  EXPECT_NE(sql.find("INSERT INTO [dbo].[Marks] ([Id], [A], [N]) VALUES (1, N'<NULL>', N'<NULL>');\r\n"),
            std::string::npos)
      << sql;
  EXPECT_NE(sql.find(" VALUES (2, NULL, NULL);\r\n"), std::string::npos) << sql;
  EXPECT_NE(sql.find(" VALUES (3, N'lobdata', N'lobdata');\r\n"), std::string::npos) << sql;

  // With the grid's "<NULL>" as the NULL text, the text is quoted, the NULL not.
  TExportOptions marked = options;
  marked.OutDir = Path("out2");
  marked.Format = TExportFormat::Csv;
  marked.NullText = kNullText;
  ASSERT_EQ(Export(marked).Status, TExportStatus::Done);
  EXPECT_EQ(ReadAll(Path("out2/dbo.Marks.csv")),
            "Id,A,N\r\n1,\"<NULL>\",\"<NULL>\"\r\n2,<NULL>,<NULL>\r\n3,lobdata,lobdata\r\n");
  const CsvFile csv = ParseCsv(ReadAll(Path("out2/dbo.Marks.csv")));
  ASSERT_EQ(csv.Error, "");
  ASSERT_EQ(csv.Records.size(), 4u);
  EXPECT_EQ(csv.Records[1][1], std::optional<std::string>("<NULL>"));
}

TEST_F(ExportTest, EverySampleTableOfEachVersionIsWrittenRowForRow) {
  for (const std::string version : {"SQL2000", "SQL2005", "SQL2008"}) {
    SCOPED_TRACE(version);
    // Starts each version with a new browser, so nothing of the catalog read for the previous one
    // is left.
    NewBrowser();
    const std::vector<SynthTable> tables = SampleTables(version);
    db_ = Path(version + ".mdf");
    WriteDatabase(db_, OptionsFor(version), tables);
    ASSERT_TRUE(BrowseDataFile(db_).empty());
    TExportOptions options;
    options.OutDir = Path("out" + version);
    options.Format = TExportFormat::Both;
    // The expected cells below stand in for NULL with this same mark, so the file has to be
    // written with it.
    options.NullText = kNullText;
    const TExportResult result = Export(options);
    ASSERT_EQ(result.Status, TExportStatus::Done);
    // The exported tables are compared with the given ones by index, so the counts must agree
    // before the loop reads result.Tables[k].
    ASSERT_EQ(result.Tables.size(), tables.size());
    for (std::size_t k = 0; k < tables.size(); ++k) {
      const SynthTable& t = tables[k];
      SCOPED_TRACE(t.Name);
      const TTableExport& e = result.Tables[k];
      EXPECT_EQ(e.Name, t.Name);
      // The cells are the texts the program shows: the CSV holds them.
      const CsvFile csv = ParseCsv(ReadAll(e.CsvPath));
      ASSERT_EQ(csv.Error, "");
      // One record more than there are rows, for the header. It is an ASSERT because the cell loop
      // indexes the records without checking again.
      ASSERT_EQ(csv.Records.size(), t.Rows.size() + 1);
      for (std::size_t c = 0; c < t.Columns.size(); ++c) EXPECT_EQ(csv.Records[0][c], t.Columns[c].Name);
      // The two defaults differ on purpose. An empty field reads back as no value and stands for
      // an empty string, while a NULL in the creation data is expected as the grid's mark.
      for (std::size_t r = 0; r < t.Rows.size(); ++r)
        for (std::size_t c = 0; c < t.Columns.size(); ++c)
          EXPECT_EQ(csv.Records[r + 1][c].value_or(""), t.Rows[r][c].value_or(kNullText)) << r << "," << c;
      // One INSERT per row, every value in its column.
      const TsqlScript sql = ReadTsql(ReadAll(e.SqlPath));
      EXPECT_EQ(sql.Error, "");
      EXPECT_EQ(sql.Inserts, static_cast<std::int64_t>(t.Rows.size()));
      EXPECT_EQ(sql.BadInserts, 0);
      // At most one and not exactly one, since a table without rows has no INSERT.
      EXPECT_LE(sql.InsertsPerLine, 1);
      EXPECT_EQ(sql.MultiLineInserts, 0);
    }
    const TsqlScript schema = ReadTsql(ReadAll(result.SchemaPath));
    EXPECT_EQ(schema.Error, "");
    // rfind with position 0 can match only at the start of the statement, so it tests for a prefix
    // and ignores the words elsewhere.
    EXPECT_EQ(std::count_if(schema.Statements.begin(), schema.Statements.end(),
                            [](const std::string& s) { return s.rfind("CREATE TABLE", 0) == 0; }),
              static_cast<std::ptrdiff_t>(tables.size()));
  }
}

TEST_F(ExportTest, CreateTableGivesNullabilityLengthsAndScale) {
  SynthTable t;
  t.Name = "Typed";
  t.Columns = {{"Id", "int", 0, 0, 0, false},         {"Name", "nvarchar", 40, 0, 0, false},
               {"Code", "char", 4},                   {"Price", "decimal", 0, 10, 2},
               {"Stamp", "datetime2", 0, 0, 3}};
  t.Rows = {{"1", "x", "ab  ", "1.5", "2010-01-02 03:04:05.123"}};
  Open({t});
  TExportOptions options;
  options.OutDir = Path("out");
  options.Format = TExportFormat::Sql;
  ASSERT_EQ(Export(options).Status, TExportStatus::Done);
  const std::string schema = ReadAll(Path("out/schema.sql"));
  // The search text runs from the opening line to the closing parenthesis, so it also fixes the
  // column order, the CR LF line ends and the missing comma after the last column. The character
  // columns carry a collation and the others do not.
  EXPECT_NE(schema.find("CREATE TABLE [dbo].[Typed] (\r\n"
                        "  [Id] int NOT NULL,\r\n"
                        "  [Name] nvarchar(40) COLLATE Chinese_PRC_CI_AS NOT NULL,\r\n"
                        "  [Code] char(4) COLLATE Chinese_PRC_CI_AS NULL,\r\n"
                        "  [Price] decimal(10, 2) NULL,\r\n"
                        "  [Stamp] datetime2(3) NULL\r\n);"),
            std::string::npos)
      << schema;
  EXPECT_EQ(FilesIn(Path("out")), (std::set<std::string>{"schema.sql", "dbo.Typed.sql"}));
}

TEST_F(ExportTest, ChosenTablesOnlyAndAnUnknownNameWritesNothing) {
  Open({Named("A"), Named("B")});
  TExportOptions options;
  options.OutDir = Path("out");
  options.Tables = {"B"};
  ASSERT_EQ(Export(options).Status, TExportStatus::Done);
  // The options keep the default format, which writes CSV alone, so no schema.sql appears.
  EXPECT_EQ(FilesIn(Path("out")), (std::set<std::string>{"dbo.B.csv"}));
  options.OutDir = Path("out2");
  // "dbo.A" is a valid name and the unknown one comes after it. Not even the folder is made, so
  // the names are all resolved before the first write.
  options.Tables = {"dbo.A", "missing"};
  EXPECT_EQ(Export(options).Status, TExportStatus::NoSuchTable);
  EXPECT_FALSE(fs::exists(Path("out2")));
  // The last message is the one to look at, as the reporter still holds what the first export
  // said.
  EXPECT_EQ(reporter_.Messages.back(), msg::ExportNoSuchTable("missing"));
}

TEST_F(ExportTest, ExistingFilesInputsAndLinksAreNeverWrittenThrough) {
  Open({Named("T")});
  const std::string out = Path("out");
  fs::create_directories(out);
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // export looks at it.
  std::ofstream(out + "/dbo.T.csv") << "keep";
  TExportOptions options;
  options.OutDir = out;
  // An existing file: refused before anything is written.
  EXPECT_EQ(Export(options).Status, TExportStatus::Refused);
  EXPECT_EQ(ReadAll(out + "/dbo.T.csv"), "keep");
  // Replaced when allowed.
  options.Guard.ReplaceExisting = true;
  ASSERT_EQ(Export(options).Status, TExportStatus::Done);
  EXPECT_NE(ReadAll(out + "/dbo.T.csv"), "keep");
  // A symbolic link in the folder is not followed, even when replacing: the
  // CSV takes the link's name, the file it pointed to stays as it was.
  const std::string target = Path("outside.txt");
  std::ofstream(target) << "outside";
  // The file must go first, since create_symlink fails when the path already exists.
  fs::remove(out + "/dbo.T.csv");
  fs::create_symlink(target, out + "/dbo.T.csv");
  const TExportResult linked = Export(options);
  EXPECT_EQ(linked.Status, TExportStatus::Done);
  EXPECT_FALSE(fs::is_symlink(out + "/dbo.T.csv"));
  // Had the writer opened the path directly, the system would have followed the link and replaced
  // this text with the CSV.
  EXPECT_EQ(ReadAll(target), "outside");
  // The data file itself is an input: never an output, whatever is allowed.
  TExportOptions onInput;
  // CsvFile names one output file in place of a folder, and here it is the database itself. Export
  // adds the same path to the guard's inputs, and that must win over ReplaceExisting.
  onInput.CsvFile = db_;
  onInput.Tables = {"T"};
  onInput.Guard.ReplaceExisting = true;
  const auto size = fs::file_size(db_);
  EXPECT_EQ(Export(onInput).Status, TExportStatus::Refused);
  EXPECT_EQ(fs::file_size(db_), size);
}

TEST_F(ExportTest, IdentityColumnsAreInsertedWithIdentityInsertOn) {
  // A SQL2005 column is an identity column when its status has bit 2.
  Open({Named("T")}, "SQL2005");
  // The flag is set in the catalog already read into memory, so this has to come after Open and
  // before Export. Bit 2 has the value 4; OR leaves the other status bits as they are.
  for (TColumnDef& c : Database.Catalog.AllColumns)
    if (c.Name == "Id") c.ColStat |= 4;
  TExportOptions options;
  options.OutDir = Path("out");
  options.Format = TExportFormat::Sql;
  ASSERT_EQ(Export(options).Status, TExportStatus::Done);
  const std::string sql = ReadAll(Path("out/dbo.T.sql"));
  const auto on = sql.find("SET IDENTITY_INSERT [dbo].[T] ON;");
  const auto insert = sql.find("INSERT INTO [dbo].[T] ([Id], [Text]) VALUES (1, N'one');");
  const auto off = sql.find("SET IDENTITY_INSERT [dbo].[T] OFF;");
  // The positions must be known to exist before they are compared: npos is the largest value, so a
  // missing OFF line would otherwise pass as coming after the INSERT.
  ASSERT_NE(on, std::string::npos);
  ASSERT_NE(insert, std::string::npos);
  ASSERT_NE(off, std::string::npos);
  EXPECT_LT(on, insert);
  EXPECT_LT(insert, off);
  EXPECT_NE(ReadAll(Path("out/schema.sql")).find("[Id] int IDENTITY(1, 1) NOT NULL"), std::string::npos);
}

// ---- Real databases and their scripts (SQL Server 2000, 2005 and 2008 files) ----

TEST_F(ExportTest, PubsAndNorthwindExportsMatchTheirScripts) {
  KESTRAV_REQUIRE_CORPUS();
  // Describes the values that the script's INSERTs do not spell out. The identity column is
  // numbered by the server, and omitted columns take their defaults. getdate is kept as a call,
  // because the time it gave when the script ran cannot be read from the script.
  TableScript jobs;
  jobs.Identity = "job_id";
  TableScript titles;
  titles.Defaults = {{"type", {SqlValue::String, "UNDECIDED"}}, {"pubdate", {SqlValue::Call, "getdate"}}};
  // Each data file is paired with the script that filled it. Files of different servers may share
  // a script, as both Northwind files do. Oem is passed to the script reader to choose how the
  // script's bytes are decoded.
  const struct {
    std::string File, Script;
    bool Oem;
    std::vector<std::pair<std::string, TableScript>> Tables;
  } cases[] = {
      {"539/ahaoouba__sqldata__pubs.mdf", "611/Apress__pro-asp.net-4-in-csharp-2010__InstPubs.sql", true,
       {{"authors", {}}, {"publishers", {}}, {"titles", titles}, {"titleauthor", {}}, {"stores", {}},
        {"sales", {}}, {"roysched", {}}, {"discounts", {}}, {"jobs", jobs}, {"employee", {}}}},
      {"655/itsligo__sampledbs__pubs.mdf", "655/itsligo__sampledbs__instpubs.sql", false,
       {{"authors", {}}, {"publishers", {}}, {"titles", titles}, {"titleauthor", {}}, {"stores", {}},
        {"sales", {}}, {"roysched", {}}, {"discounts", {}}, {"jobs", jobs}, {"employee", {}}}},
      {"661/sankaranarayanan__BI__NORTHWND.MDF", "611/Apress__pro-asp.net-4-in-csharp-2010__InstNwnd.sql", false,
       {{"Categories", {}}, {"Customers", {}}, {"Order Details", {}}, {"Orders", {}}, {"Products", {}},
        {"Shippers", {}}, {"Suppliers", {}}, {"Territories", {}}, {"Employees", {}}, {"Region", {}},
        {"EmployeeTerritories", {}}}},
      {"611/karsaj__INN2__Northwind.mdf", "611/Apress__pro-asp.net-4-in-csharp-2010__InstNwnd.sql", false,
       {{"Categories", {}}, {"Customers", {}}, {"Order Details", {}}, {"Orders", {}}, {"Products", {}},
        {"Shippers", {}}, {"Suppliers", {}}, {"Territories", {}}, {"Employees", {}}, {"Region", {}},
        {"EmployeeTerritories", {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    NewBrowser();
    // Set here because Open is not used; it makes Export guard the corpus file itself against
    // being written.
    db_ = CorpusDir() + "/" + c.File;
    ASSERT_TRUE(BrowseDataFile(db_).empty());
    TExportOptions options;
    // The file name contains a slash. SafeFileName turns it into an underscore, which gives each
    // case one folder of its own and not a nested path.
    options.OutDir = Path("out_" + SafeFileName(c.File));
    options.Format = TExportFormat::Both;
    options.NullText = kNullText;  // the grid's text for NULL, as the script comparison expects
    const TExportResult result = Export(options);
    ASSERT_EQ(result.Status, TExportStatus::Done);
    // Parsed once for each database; the loop below picks out the rows of one table at a time by
    // name.
    const std::vector<SqlInsert> inserts = ParseInserts(ReadScript(CorpusDir() + "/" + c.Script, c.Oem));
    for (const auto& table : c.Tables) {
      const auto& name = table.first;  // a plain reference: the lambda below captures it
      const auto& how = table.second;
      SCOPED_TRACE(name);
      const auto e = std::find_if(result.Tables.begin(), result.Tables.end(),
                                  [&](const TTableExport& t) { return t.Name == name; });
      ASSERT_NE(e, result.Tables.end());
      // Opened for its column definitions alone: they give the expected rows the types by which
      // script values are turned into the program's texts. The rows to be compared come from the
      // CSV.
      TTableCursor cursor;
      ASSERT_EQ(OpenTable(DataFile, Database, e->ObjectId, cursor, reporter_).Status,
                TOpenTableStatus::Ok);
      const CsvFile csv = ParseCsv(ReadAll(e->CsvPath));
      ASSERT_EQ(csv.Error, "");
      // The header is read next through Records[0], which must exist even for a table without
      // rows.
      ASSERT_FALSE(csv.Records.empty());
      Row columns;
      for (const CsvCell& cell : csv.Records[0]) columns.push_back(cell.value_or(""));
      RowList rows;
      for (std::size_t r = 1; r < csv.Records.size(); ++r) {
        Row row;
        // NULLs were written with the grid's mark, so a field with no value here can only be an
        // empty string.
        for (const CsvCell& cell : csv.Records[r]) row.push_back(cell.value_or(""));
        rows.push_back(std::move(row));
      }
      ExpectSameRows(ExpectedRows(inserts, name, cursor.ColumnDefs, how), rows, columns);
      const TsqlScript sql = ReadTsql(ReadAll(e->SqlPath));
      EXPECT_EQ(sql.Error, "");
      // The script and the engine's own count must agree, so a row lost in only one of the two
      // outputs is noticed.
      EXPECT_EQ(sql.Inserts, e->Rows);
      EXPECT_EQ(sql.BadInserts, 0);
      EXPECT_EQ(sql.MultiLineInserts, 0);
    }
    // The catalog's nullability: pubs' authors.au_id is NOT NULL, address NULL.
    if (c.File.find("pubs") != std::string::npos) {
      const std::string schema = ReadAll(result.SchemaPath);
      // The character columns carry the collation of the server that made
      // the file: Chinese_PRC_CI_AS (539) or Latin1_General_CI_AS (655).
      const std::string collation =
          c.File.find("539/") != std::string::npos ? "Chinese_PRC_CI_AS" : "Latin1_General_CI_AS";
      EXPECT_NE(schema.find("[au_id] varchar(11) COLLATE " + collation + " NOT NULL"), std::string::npos)
          << schema.substr(0, 600);
      EXPECT_NE(schema.find("[address] varchar(40) COLLATE " + collation + " NULL"), std::string::npos);
      EXPECT_NE(schema.find("[job_id] smallint IDENTITY(1, 1) NOT NULL"), std::string::npos);
    } else {
      EXPECT_NE(ReadAll(result.SchemaPath).find("[OrderID] int IDENTITY(1, 1) NOT NULL"), std::string::npos);
    }
  }
}



// A stop asked for during an export ends it at the next row: the tables
// written whole keep their files, the table being written leaves none, not
// even under its temporary name.
class StopAtSecondTable : public RecordingReporter {
 public:
  // The index counts from 0, so the request is made as the second table begins, after the first
  // has been finished. The base method runs first to keep the record complete.
  void TableBegins(std::size_t index, std::size_t count, const std::string& name) override {
    RecordingReporter::TableBegins(index, count, name);
    if (index == 1) RequestInterrupt();
  }
};

TEST_F(ExportTest, AStopLeavesNoTableCutShort) {
  Open({Named("A"), Named("B")});
  const std::string out = Path("out");
  TExportOptions options;
  options.OutDir = out;
  // Added by hand, because the fixture's Export would pass its own reporter and not the one that
  // asks for the stop.
  options.Guard.Inputs.push_back(db_);
  StopAtSecondTable reporter;
  EXPECT_THROW(ExportTables(DataFile, Database, options, reporter), TInterrupted);
  // Withdraws the request, so that it cannot end an export in a later test of the same process.
  ClearInterrupt();
  // An exact set, so a leftover of B under any name fails the test, not just a file called
  // dbo.B.csv.
  EXPECT_EQ(FilesIn(out), (std::set<std::string>{"dbo.A.csv"}));
  // The table finished before the stop must be complete to its last byte: the header and all four
  // rows, as in an export that ran to its end.
  EXPECT_EQ(ReadAll(out + "/dbo.A.csv"), "Id,Text\r\n1,one\r\n2,\r\n3,\"\"\r\n4,\"a,\"\"b\"\"\r\nc\"\r\n");
}

}  // namespace
}  // namespace kestrav::test

// Real databases browsed as the data browser does (catalog, tree,
// rows block by block) and compared with the scripts that created them: every row of
// every table a script fills, every column. Where an application changed a
// database after its script ran, the change is pinned here and says so.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "browse/BrowseFixture.h"
#include "browse/TableRows.h"
#include "format/LargeValues.h"
#include "browse/SqlScript.h"
#include "support/Cells.h"
#include "support/TestPaths.h"

namespace kestrav::test {
namespace {

constexpr const char* kInstPubs = "611/Apress__pro-asp.net-4-in-csharp-2010__InstPubs.sql";
constexpr const char* kInstNwnd = "611/Apress__pro-asp.net-4-in-csharp-2010__InstNwnd.sql";

using Cells = std::map<std::string, std::string>;  // column name -> text

// One table compared with its script.
struct ScriptTable {
  std::string Name;
  int Copies = 1;          // times each row shows (see the notes of the cases)
  TableScript How = {};
  // Edits an application made after the script ran: the script rows whose
  // `Key` column holds one of `Removed` are gone (or changed), and rows
  // with the cells of each entry of `Added` are there (other columns not
  // compared).
  std::string Key = "";
  std::vector<std::string> Removed = {};
  std::vector<Cells> Added = {};
};

struct ScriptCase {
  std::string File;
  std::string Script;
  std::vector<ScriptTable> Tables;
  bool OemTranslated = false;  // see ReadScript
};

bool HasCells(const Row& row, const Row& columns, const Cells& cells) {
  for (const auto& [name, text] : cells) {
    const auto c = std::find(columns.begin(), columns.end(), name);
    if (c == columns.end() || !TextMatches(text, row[static_cast<std::size_t>(c - columns.begin())])) return false;
  }
  return true;
}

class ScriptMatchTest : public BrowseTest {
 protected:
  void Compare(const ScriptCase& c) {
    SCOPED_TRACE(c.File);
    NewBrowser();
    const auto opened = BrowseDataFile(CorpusDir() + "/" + c.File);
    ASSERT_TRUE(opened.empty()) << opened.front();
    const std::vector<SqlInsert> inserts = ParseInserts(ReadScript(CorpusDir() + "/" + c.Script, c.OemTranslated));
    for (const ScriptTable& t : c.Tables) {
      SCOPED_TRACE(t.Name);
      TableRead read = ReadTable(t.Name);
      ASSERT_TRUE(read.Messages.empty()) << read.Messages.front();
      RowList expected = ExpectedRows(inserts, t.Name, Table.ColumnDefs, t.How);
      // The grid shows large values cut at its limit.
      for (Row& row : expected)
        for (std::string& cell : row) cell = GridCellText(cell);
      if (!t.Removed.empty()) {
        const auto key = std::find(read.Columns.begin(), read.Columns.end(), t.Key);
        ASSERT_NE(key, read.Columns.end());
        const auto at = static_cast<std::size_t>(key - read.Columns.begin());
        std::erase_if(expected, [&](const Row& r) {
          return std::find(t.Removed.begin(), t.Removed.end(), r[at]) != t.Removed.end();
        });
      }
      for (const Cells& added : t.Added) {
        const auto it = std::find_if(read.Rows.begin(), read.Rows.end(),
                                     [&](const Row& r) { return HasCells(r, read.Columns, added); });
        if (it == read.Rows.end()) {
          ADD_FAILURE() << "no added row " << added.begin()->first << "=" << added.begin()->second;
          continue;
        }
        read.Rows.erase(it);
      }
      ExpectSameRows(expected, read.Rows, read.Columns, t.Copies);
    }
  }
};

// Keeps what the engines report.
struct TQuietReporter : TBrowseReporter {
  void Line(const std::string& text) override { Lines.push_back(text); }
  void Message(const std::string& text) override { Lines.push_back(text); }
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  void DiagnosticLog(const std::string&) override {}
  std::vector<std::string> Lines;
};

// Every row of the tables as the command line's CSV gives them: large
// values whole, compared with the script.
class WholeValuesTest : public BrowseTest {
 protected:
  void Compare(const std::string& file, const std::string& script, const std::vector<std::string>& tables) {
    SCOPED_TRACE(file);
    NewBrowser();
    ASSERT_TRUE(BrowseDataFile(CorpusDir() + "/" + file).empty());
    const std::vector<SqlInsert> inserts = ParseInserts(ReadScript(CorpusDir() + "/" + script));
    for (const std::string& name : tables) {
      SCOPED_TRACE(name);
      const auto table = FindTable(Database.Catalog, name);
      ASSERT_TRUE(table);
      TTableCursor cursor;
      TQuietReporter reporter;
      ASSERT_EQ(OpenTable(DataFile, Database, table->ObjectId, cursor, reporter).Status,
                TOpenTableStatus::Ok);
      RowList rows;
      std::int32_t position = 0;
      for (;;) {
        const TBlockResult block =
            ReadTableBlock(DataFile, Database, cursor, position, reporter, [&](const TRow& row) {
              rows.push_back(test::ShownRow(row));
              return true;
            });
        EXPECT_TRUE(block.Damage.empty()) << block.Damage.front().Detail;
        if (!block.Read || !block.More) break;
        position = cursor.NextTablePage;
      }
      EXPECT_TRUE(reporter.Lines.empty()) << reporter.Lines.front();
      Row columns;
      for (const TColumnDef& c : cursor.ColumnDefs) columns.push_back(c.Name);
      ExpectSameRows(ExpectedRows(inserts, name, cursor.ColumnDefs, {}), rows, columns);
    }
  }
};

// Northwind's pictures (image) and notes (ntext), pubs' logos (image) and
// texts (text), whole and byte for byte.
TEST_F(WholeValuesTest, LargeValuesEqualTheScriptsWhole) {
  KESTRAV_REQUIRE_CORPUS();
  for (const char* file : {"611/karsaj__INN2__Northwind.mdf", "655/itsligo__sampledbs__northwnd.mdf",
                           "661/sankaranarayanan__BI__NORTHWND.MDF", "655/Apress__pro-asp.net-4-in-vb-2010__Northwind.mdf"})
    Compare(file, kInstNwnd, {"Categories"});
  for (const char* file : {"611/karsaj__INN2__Northwind.mdf", "655/itsligo__sampledbs__northwnd.mdf",
                           "661/sankaranarayanan__BI__NORTHWND.MDF"})
    Compare(file, kInstNwnd, {"Employees"});
  for (const char* file : {"611/papaakacino__klk__PUBS.MDF", "611/Apress__beg-sql-server-2005-express-db-apps-w-VB-express__pubs.mdf"})
    Compare(file, kInstPubs, {"pub_info"});
  Compare("655/itsligo__sampledbs__pubs.mdf", "655/itsligo__sampledbs__instpubs.sql", {"pub_info"});
}

std::vector<ScriptTable> PubsTables(int clusteredCopies = 1) {
  TableScript jobs;
  jobs.Identity = "job_id";
  TableScript titles;
  titles.Defaults = {{"type", {SqlValue::String, "UNDECIDED"}}, {"pubdate", {SqlValue::Call, "getdate"}}};
  const int c = clusteredCopies;
  return {{"authors", c},    {"publishers", c}, {"pub_info", c}, {"titles", c, titles},
          {"titleauthor", c}, {"stores", c},    {"sales", c},    {"roysched", 1},
          {"discounts", 1},  {"jobs", 1, jobs}, {"employee", c}};
}

// The files made by a SQL Server 2000 of code page 936 from the original
// script hold two pr_info texts that this copy of the script does not give
// byte for byte: both end in two more line breaks, and 9901's "München"
// was stored as code-page-1252 bytes, which the column's collation (936)
// reads as "M黱chen". Their other columns are compared.
std::vector<ScriptTable> PubsTablesOf2000Server() {
  auto tables = PubsTables();
  tables[2].Key = "pub_id";
  tables[2].Removed = {"0877", "9901"};
  tables[2].Added = {{{"pub_id", "0877"}, {"logo", kAnyHex}}, {{"pub_id", "9901"}, {"logo", kAnyHex}}};
  return tables;
}

TEST_F(ScriptMatchTest, PubsFilesMatchInstPubs) {
  KESTRAV_REQUIRE_CORPUS();
  // The SQL Server 2000 pubs matches the script row for row, every row
  // once. The pages each clustered table filled before its clustered index
  // was built are still in the file with the same rows, but its PFS page
  // marks them free, so they are left out.
  Compare({"539/ahaoouba__sqldata__pubs.mdf", kInstPubs, PubsTablesOf2000Server(), true});
  Compare({"611/papaakacino__klk__PUBS.MDF", kInstPubs, PubsTables()});
  Compare({"655/itsligo__sampledbs__pubs.mdf", "655/itsligo__sampledbs__instpubs.sql", PubsTables()});

  // The book's reader added a title after the script ran.
  auto added = PubsTables();
  added[3].Key = "title_id";
  added[3].Added = {{{"title_id", "AA1234"}, {"title", "Book by Rick Dobson"}, {"type", "popular_comp"},
                     {"pub_id", "<NULL>"}, {"price", "<NULL>"}, {"pubdate", "2005-12-15 00:00:00.000"}}};
  Compare({"611/Apress__beg-sql-server-2005-express-db-apps-w-VB-express__pubs.mdf", kInstPubs, added});

  // The application renamed job 14.
  auto renamed = PubsTablesOf2000Server();
  renamed[9].Key = "job_id";
  renamed[9].Removed = {"14"};
  renamed[9].Added = {{{"job_id", "14"}, {"job_desc", "Web Designer"}, {"min_lvl", "25"}, {"max_lvl", "100"}}};
  Compare({"611/anhnbt-it__hna-c-sharp-assignment-6-mdi-example__pubs.mdf", kInstPubs, renamed, true});
}

// sales has the clustered key (stor_id, ord_num, title_id), so its
// variable-length columns are stored ord_num, title_id, payterms, not in
// declared order; employee's clustered key (lname, fname, minit) adds a
// uniquifier. Every pubs file shows them in their right columns.
TEST_F(ScriptMatchTest, ClusteredKeyColumnsShowInTheirColumnsOnEveryPubsFile) {
  KESTRAV_REQUIRE_CORPUS();
  for (const char* file : {"539/ahaoouba__sqldata__pubs.mdf", "611/papaakacino__klk__PUBS.MDF",
                           "611/Apress__beg-sql-server-2005-express-db-apps-w-VB-express__pubs.mdf",
                           "611/anhnbt-it__hna-c-sharp-assignment-6-mdi-example__pubs.mdf",
                           "655/itsligo__sampledbs__pubs.mdf"}) {
    SCOPED_TRACE(file);
    NewBrowser();
    ASSERT_TRUE(BrowseDataFile(CorpusDir() + "/" + file).empty());
    const TableRead sales = ReadTable("sales");
    ASSERT_FALSE(sales.Rows.empty());
    for (const Cells& row : std::vector<Cells>{
             {{"stor_id", "7131"}, {"ord_num", "P3087a"}, {"title_id", "PS1372"}, {"payterms", "Net 60"},
              {"qty", "20"}, {"ord_date", "1993-05-29 00:00:00.000"}},
             {{"stor_id", "8042"}, {"ord_num", "QA879.1"}, {"title_id", "PC1035"}, {"payterms", "Net 30"},
              {"qty", "30"}, {"ord_date", "1993-05-22 00:00:00.000"}}})
      EXPECT_TRUE(std::any_of(sales.Rows.begin(), sales.Rows.end(),
                              [&](const Row& r) { return HasCells(r, sales.Columns, row); }))
          << row.at("ord_num");
    const TableRead employee = ReadTable("employee");
    const Cells paolo = {{"emp_id", "PMA42628M"}, {"fname", "Paolo"}, {"minit", "M"}, {"lname", "Accorti"},
                         {"job_id", "13"}, {"job_lvl", "35"}, {"pub_id", "0877"}};
    EXPECT_TRUE(std::any_of(employee.Rows.begin(), employee.Rows.end(),
                            [&](const Row& r) { return HasCells(r, employee.Columns, paolo); }));
  }
}

std::vector<ScriptTable> NorthwindTables() {
  return {{"Categories"}, {"Customers"}, {"Employees"}, {"Order Details"}, {"Orders"},    {"Products"},
          {"Region"},     {"Shippers"},  {"Suppliers"}, {"Territories"},   {"EmployeeTerritories"}};
}

TEST_F(ScriptMatchTest, NorthwindFilesMatchInstNwnd) {
  KESTRAV_REQUIRE_CORPUS();
  Compare({"611/karsaj__INN2__Northwind.mdf", kInstNwnd, NorthwindTables()});
  Compare({"655/itsligo__sampledbs__northwnd.mdf", kInstNwnd, NorthwindTables()});
  Compare({"655/itsligo__sampledbs__northwnd.mdf", "655/itsligo__sampledbs__Northwind_Script.sql", NorthwindTables()});
  Compare({"661/sankaranarayanan__BI__NORTHWND.MDF", kInstNwnd, NorthwindTables()});

  // The book's samples added employees after the script ran.
  auto one = NorthwindTables();
  one[2].Key = "EmployeeID";
  one[2].Added = {{{"EmployeeID", "10"}, {"LastName", "Thomas"}, {"FirstName", "Jefferson"}}};
  Compare({"655/Apress__pro-asp.net-4-in-vb-2010__Northwind.mdf", kInstNwnd, one});
  auto five = NorthwindTables();
  five[2].Key = "EmployeeID";
  for (int id : {10, 12, 13, 14, 15}) five[2].Added.push_back({{"EmployeeID", std::to_string(id)}});
  five[2].Added[0].insert({{"LastName", "Armstrong"}, {"FirstName", "Damon"}, {"Title", "Developer"},
                           {"BirthDate", "1980-06-03 00:00:00.000"}, {"Notes", "There are none!"}, {"Photo", "<NULL>"}});
  Compare({"611/Apress__pro-asp.net-2.0-website-programming__NORTHWND.MDF", kInstNwnd, five});
}

TEST_F(ScriptMatchTest, SmallApplicationDatabasesMatchTheirScripts) {
  KESTRAV_REQUIRE_CORPUS();
  TableScript identity;
  identity.Identity = "NoteID";
  // The book's reader edited note 2 (a text column) after the script ran.
  Compare({"611/Apress__pro-asp.net-4-in-csharp-2010__WebPartsTest.mdf",
           "611/Apress__pro-asp.net-4-in-csharp-2010__CreateTables.sql",
           {{"Customer"},
            {"CustomerNotes", 1, identity, "NoteID", {"2"},
             {{{"NoteID", "2"}, {"NoteContent", "You got the problem!!! Hey Man!!"}}}}}});

  // The application replaced the four script users by two of its own.
  const ScriptTable users{"MyUsers", 1, {}, "UserName", {"First", "Second", "Third", "Fourth"},
                          {{{"UserName", "test1"}, {"UserPassword", "first"}},
                           {{"UserName", "test2"}, {"UserPassword", "second"}}}};
  for (const char* file : {"611/Apress__pro-asp.net-4-in-csharp-2010__CredStore.mdf",
                           "655/Apress__pro-asp.net-4-in-vb-2010__CredStore.mdf"})
    Compare({file, "611/Apress__pro-asp.net-4-in-csharp-2010__CreateLoginDb.sql", {users}});

  TableScript person;
  person.Identity = "PersonID";
  Compare({"611/igor-tkachev__bltoolkit__BLToolkitData.mdf", "611/igor-tkachev__bltoolkit__MsSql.sql",
           {{"Person", 1, person}, {"Doctor"}, {"Patient"}}});
  // DataTypeTest has an xml column: refused with the type message.
  const TableRead refused = ReadTable("DataTypeTest");
  EXPECT_EQ(refused.Messages, (std::vector<std::string>{"本系统暂未处理sql_variant或xml数据类型",
                                                        "取表id" + SelTableId + "结构失败"}));

  // A SQL Server 2005 pre-release build (boot version 607): the chapter
  // added one class after the script ran.
  const std::string book = "607/Apress__beg-sql-server-2005-express-db-apps-w-VB-express__";
  Compare({book + "ProSSEAppsCh07.mdf",
           book + "ViewsForDataModificationSampleDB.sql",
           {{"Students"},
            {"Classes", 1, {}, "", {}, {{{"ClassID", "2"}, {"ClassTitle", "Learning Visual Basic Express for DBAs"}}}},
            {"ClassGrades"}}});
}

// Databases whose scripts only create their tables: the columns are those
// of the script, and the rows are the application's own, pinned here
// (datetimes as the server rounds their stored ticks, 32, 92 and 271 giving
// .107, .307 and .903; GUIDs in the canonical text of their stored bytes;
// CreatedBy a zero-length value left out of its record, its null bit clear).
struct DdlCase {
  std::string File, Script, Table;
  std::size_t Rows;
  Cells Sample;  // one row, by column
};

TEST_F(ScriptMatchTest, TablesOfDdlScriptsHaveTheirColumnsAndPinnedRows) {
  KESTRAV_REQUIRE_CORPUS();
  const std::string subsonic = "611/Apress__pro-asp.net-for-sql-server__SubSonicCMS.mdf";
  const std::string cms = "611/Apress__pro-asp.net-for-sql-server__CMS_Install.sql";
  const std::string personal = "611/MichaelSong9__ASP.NET-2__Personal.mdf";
  const std::string personalScript = "611/MichaelSong9__ASP.NET-2__personal-add.sql";
  const std::string webtool = "661/gqy117__WebTool__WebTool.mdf";
  const DdlCase cases[] = {
      {subsonic, cms, "CMS_Content", 8,
       {{"ContentID", "4"}, {"ContentGUID", "475FCF25-A5C4-496A-8E97-2E6A2F4F033D"}, {"Title", "<NULL>"},
        {"ContentName", "Porky's Thinking of BeefContent"}, {"Locale", "en-US"},
        {"CreatedOn", "2007-03-02 13:07:29.107"}, {"CreatedBy", ""}}},
      {subsonic, cms, "CMS_Page", 11,
       {{"PageID", "32"}, {"Title", "asd"}, {"Body", "sad"}, {"Locale", "en-US"}, {"ParentID", "5"},
        {"PageGuid", "0818A840-AEB4-437F-94CC-F94D74F8122D"}, {"Roles", "*"}, {"Keywords", ""},
        {"CreatedOn", "2007-05-10 14:51:55.307"}, {"Deleted", "1"}}},
      {personal, personalScript, "Albums", 1, {{"AlbumID", "1"}, {"Caption", "Sample Album"}, {"IsPublic", "1"}}},
      {personal, personalScript, "Photos", 4,
       {{"PhotoID", "3"}, {"AlbumID", "1"}, {"Caption", "Coast"}, {"BytesOriginal", kAnyHex}}},
      {webtool, "661/gqy117__WebTool__Users.sql", "Users", 1,
       {{"UserId", "1"}, {"CreationDate", "2016-01-11 21:58:33.903"}}},
      {webtool, "661/gqy117__WebTool__WOL.sql", "WOL", 1,
       {{"WOLID", "1"}, {"UserId", "1"}, {"WOLName", "Home"}, {"MACAddress", "10bf48766d82"},
        {"SubnetMask", "255.255.255.255"}, {"Port", "22"}, {"Protocol", "UDP"}}},
  };
  std::string opened;
  for (const DdlCase& c : cases) {
    SCOPED_TRACE(c.File + " " + c.Table);
    if (opened != c.File) {
      NewBrowser();
      ASSERT_TRUE(BrowseDataFile(CorpusDir() + "/" + c.File).empty());
      opened = c.File;
    }
    const TableRead read = ReadTable(c.Table);
    ASSERT_TRUE(read.Messages.empty()) << read.Messages.front();
    // Columns: those of the script (the grid follows the catalog's order),
    // each of the script's type.
    const auto ddl = DdlColumns(ReadScript(CorpusDir() + "/" + c.Script), c.Table);
    ASSERT_FALSE(ddl.empty());
    std::set<std::string> scriptNames, gridNames(read.Columns.begin(), read.Columns.end());
    for (const auto& column : ddl) {
      const std::string& name = column.first;
      const std::string& type = column.second;
      scriptNames.insert(name);
      const auto def = std::find_if(Table.ColumnDefs.begin(), Table.ColumnDefs.end(),
                                    [&](const TColumnDef& d) { return d.Name == name; });
      ASSERT_NE(def, Table.ColumnDefs.end()) << name;
      EXPECT_EQ(def->TypeCode, TypeCodeOf(type)) << name;
    }
    EXPECT_EQ(gridNames, scriptNames);
    EXPECT_EQ(read.Rows.size(), c.Rows);
    EXPECT_TRUE(std::any_of(read.Rows.begin(), read.Rows.end(),
                            [&](const Row& r) { return HasCells(r, read.Columns, c.Sample); }));
  }
}

// A SQL Server 2012 file (boot version 706) and the script that filled it:
// every row of every table the script fills, every column.
TEST_F(ScriptMatchTest, Sql2012FileMatchesItsScript) {
  KESTRAV_REQUIRE_CORPUS();
  const std::string prefix = "706/Andrei13Adon__506_MocioiAndreiAdonis_InstantAngaj-__";
  TableScript id;
  id.Identity = "Id";
  TableScript participants = id;
  participants.Defaults = {{"Vazut", {SqlValue::String, "NOT_SEEN"}}};
  Compare({prefix + "Database.mdf",
           prefix + "cod_generare_baza_de_date.sql",
           {{"Useri", 1, id}, {"Categorii_Cursuri", 1, id}, {"Participanti", 1, participants}, {"Reviewuri", 1, id}}});

  // Cursuri: its inserts name the columns and give each text as N'...',
  // the four texts of the i-th insert are the row of Id i, as stored (the
  // grid cuts the long ones at its limit).
  std::ifstream in(CorpusDir() + "/" + prefix + "cod_generare_baza_de_date.sql", std::ios::binary);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const TableRead read = ReadTable("Cursuri");
  ASSERT_TRUE(read.Messages.empty());
  ASSERT_EQ(read.Columns, (Row{"Id", "NumeCurs", "Profesor", "Categorie", "Continut", "Locatie", "Program"}));
  const std::regex text(R"(N'((?:[^']|'')*)')");
  std::size_t at = 0, n = 0;
  for (;;) {
    at = script.find("INSERT INTO [dbo].[Cursuri]", at);
    if (at == std::string::npos) break;
    const std::string line = script.substr(at, script.find('\n', at) - at);
    ++at;
    ++n;
    std::vector<std::string> texts;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), text); it != std::sregex_iterator(); ++it)
      texts.push_back(GridCellText(std::regex_replace((*it)[1].str(), std::regex("''"), "'")));
    ASSERT_EQ(texts.size(), 4u) << n;
    const auto row = std::find_if(read.Rows.begin(), read.Rows.end(),
                                  [&](const Row& r) { return r[0] == std::to_string(n); });
    ASSERT_NE(row, read.Rows.end()) << n;
    EXPECT_EQ((Row{(*row)[1], (*row)[4], (*row)[5], (*row)[6]}), texts) << n;
  }
  EXPECT_EQ(n, 45u);
  EXPECT_EQ(read.Rows.size(), 45u);
}

}  // namespace
}  // namespace kestrav::test

// Real data files decoded through the page index, the record decoder, the
// built-in schemas and the catalog loader alone (no window): the catalog is
// read as the browser reads it, a table's pages are picked from PageIndex
// by the page selection keys, and the decoded rows are compared with the
// scripts that filled the databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>

#include "format/Catalog.h"
#include "format/Page.h"
#include "format/PageIndex.h"
#include "format/Records.h"
#include "format/Schemas.h"
#include "platform/ByteReader.h"
#include "format/Collations.h"
#include "platform/Text.h"
#include "format/TestCatalog.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

using test::Row;
using test::Rows;
using test::TDatabase;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// ---------------------------------------------------------------------------
// INSERT statements of a creation script.

struct TSqlValue {
  enum Kind { Null, String, Number, Money, Hex, Call } K = Null;
  std::string Text;  // string bytes as in the script, the number, hex digits, or the function name
};

struct TInsert {
  std::string Table;
  std::vector<std::string> Columns;  // empty: every column in order
  std::vector<TSqlValue> Values;
};

class TScriptParser {
 public:
  explicit TScriptParser(const std::string& s) : s_(s) {}

  // Statements "insert [into] table [(columns)] values (values)" whose
  // values are all literals or calls; others (inside procedures) are skipped.
  std::vector<TInsert> Inserts() {
    std::vector<TInsert> out;
    for (std::size_t at = 0; (at = FindInsert(at)) != std::string::npos;) {
      pos_ = at + 6;
      TInsert ins;
      if (Parse(ins)) out.push_back(ins);
      at += 6;
    }
    return out;
  }

 private:
  std::size_t FindInsert(std::size_t from) const {
    for (std::size_t i = from; i + 6 <= s_.size(); ++i) {
      if (i > 0 && s_[i - 1] != '\n') continue;
      std::size_t j = i;
      while (j < s_.size() && (s_[j] == ' ' || s_[j] == '\t')) ++j;
      if (Lower(s_.substr(j, 6)) == "insert") return j;
    }
    return std::string::npos;
  }
  static std::string Lower(std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  }
  void Skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  std::string Word() {
    Skip();
    std::size_t b = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' ||
                                s_[pos_] == '[' || s_[pos_] == ']'))
      ++pos_;
    std::string w = s_.substr(b, pos_ - b);
    w.erase(std::remove(w.begin(), w.end(), '['), w.end());
    w.erase(std::remove(w.begin(), w.end(), ']'), w.end());
    return w;
  }
  bool Eat(char c) {
    Skip();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Parse(TInsert& ins) {
    std::string w = Word();
    if (Lower(w) == "into") w = Word();
    ins.Table = w;
    if (Eat('(')) {
      do ins.Columns.push_back(Word());
      while (Eat(','));
      if (!Eat(')')) return false;
    }
    if (Lower(Word()) != "values" || !Eat('(')) return false;
    do {
      TSqlValue v;
      if (!Value(v)) return false;
      ins.Values.push_back(v);
    } while (Eat(','));
    return Eat(')');
  }
  bool Value(TSqlValue& v) {
    Skip();
    if (pos_ >= s_.size()) return false;
    const char c = s_[pos_];
    if (c == '\'' || ((c == 'N' || c == 'n') && pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'')) {
      if (c != '\'') ++pos_;
      ++pos_;
      v.K = TSqlValue::String;
      for (;;) {
        if (pos_ >= s_.size()) return false;
        if (s_[pos_] == '\'') {
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
            v.Text += '\'';
            pos_ += 2;
            continue;
          }
          ++pos_;
          return true;
        }
        v.Text += s_[pos_++];
      }
    }
    if (c == '$' || c == '-' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
      v.K = c == '$' ? TSqlValue::Money : TSqlValue::Number;
      if (c == '$') ++pos_;
      if (s_.compare(pos_, 2, "0x") == 0) {
        v.K = TSqlValue::Hex;
        pos_ += 2;
      }
      while (pos_ < s_.size() && (std::isxdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.' ||
                                  s_[pos_] == '-'))
        v.Text += s_[pos_++];
      return !v.Text.empty();
    }
    const std::string w = Word();
    if (w.empty()) return false;
    if (Lower(w) == "null") return true;
    v.K = TSqlValue::Call;
    v.Text = Lower(w);
    return Eat('(') && Eat(')');
  }

  const std::string& s_;
  std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// Expected texts.

constexpr const char* kAnyDateTime = "<any datetime>";
constexpr const char* kAnyHex32 = "<any 16-byte hex>";
constexpr const char* kAnyGuid = "<any uniqueidentifier>";

// A decimal literal with exactly `scale` decimals, as the server shows
// decimal, numeric and money (scale 4) values: "19.99" in money is 19.9900.
std::string FixedText(std::string t, int scale) {
  std::size_t dot = t.find('.');
  if (dot == std::string::npos) {
    if (scale == 0) return t;
    dot = t.size();
    t += '.';
  }
  const std::size_t decimals = t.size() - dot - 1;
  if (decimals < static_cast<std::size_t>(scale)) t.append(static_cast<std::size_t>(scale) - decimals, '0');
  if (scale == 0) t.erase(dot);
  return t;
}

// A decimal literal in the general format: trailing zeros and a bare point dropped.
std::string DecimalText(std::string t) {
  if (t.find('.') != std::string::npos) {
    while (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
  }
  return t;
}

// 'mm/dd/yy' (dateformat mdy, two-digit years 50-99 in the 1900s).
std::string DateTimeText(const std::string& mdy) {
  int m = 0, d = 0, y = 0;
  if (std::sscanf(mdy.c_str(), "%d/%d/%d", &m, &d, &y) != 3) return "bad date " + mdy;
  if (y < 100) y += y < 50 ? 2000 : 1900;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d 00:00:00.000", y, m, d);
  return buf;
}

std::string ExpectedText(const TColumnDef& c, const std::optional<TSqlValue>& given) {
  if (!given || given->K == TSqlValue::Null) return kNullText;
  const TSqlValue& v = *given;
  if (v.K == TSqlValue::Call) return v.Text == "getdate" ? kAnyDateTime : c.TypeCode == 36 ? kAnyGuid : kAnyHex32;
  switch (c.TypeCode) {
    case 175: {  // char(n): padded with blanks
      std::string t = v.Text;
      t.resize(static_cast<std::size_t>(c.Length), ' ');
      return CodePageToUtf8(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()),
                            CollationCodePage(c.CollationId));
    }
    case 167:
      return CodePageToUtf8(
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(v.Text.data()), v.Text.size()),
          CollationCodePage(c.CollationId));
    case 231:
      return AnsiToUtf8(
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(v.Text.data()), v.Text.size()));
    case 34:
    case 35:
    case 99:
      return "lobdata";
    case 104:
      return v.Text == "0" ? "0" : "1";
    case 60:
    case 122:
      return FixedText(v.Text, 4);
    case 106:
    case 108:
      return FixedText(v.Text, c.Scale);
    case 62:
      return DecimalText(v.Text);
    case 61:
      return DateTimeText(v.Text);
    default:
      return v.Text;
  }
}

bool Matches(const std::string& expected, const std::string& actual) {
  if (expected == kAnyDateTime)
    return std::regex_match(actual, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})"));
  if (expected == kAnyHex32) return std::regex_match(actual, std::regex("0x[0-9A-F]{32}"));
  if (expected == kAnyGuid)
    return std::regex_match(actual, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
  return expected == actual;
}

// The rows a script's inserts put into a table, one text per column of
// `defs`. Identity columns count from 1; columns a statement leaves out take
// `defaults` (by column name) or NULL.
Rows ExpectedRows(const std::vector<TInsert>& inserts, const std::string& table,
                  const std::vector<TColumnDef>& defs, const std::string& identity,
                  const std::map<std::string, TSqlValue>& defaults) {
  Rows rows;
  int next = 1;
  for (const TInsert& ins : inserts) {
    if (ins.Table != table) continue;
    std::vector<std::string> names = ins.Columns;
    if (names.empty())
      for (const TColumnDef& c : defs)
        if (c.Name != identity) names.push_back(c.Name);
    Row row;
    for (const TColumnDef& c : defs) {
      std::optional<TSqlValue> v;
      if (c.Name == identity) {
        v = TSqlValue{TSqlValue::Number, std::to_string(next)};
      } else {
        auto it = std::find(names.begin(), names.end(), c.Name);
        if (it != names.end() && static_cast<std::size_t>(it - names.begin()) < ins.Values.size())
          v = ins.Values[static_cast<std::size_t>(it - names.begin())];
        else if (defaults.count(c.Name))
          v = defaults.at(c.Name);
      }
      row.push_back(ExpectedText(c, v));
    }
    ++next;
    rows.push_back(row);
  }
  return rows;
}

// Every expected row matched by a distinct decoded row, and no row left over.
void ExpectSameRows(const Rows& expected, Rows actual, const std::vector<std::string>& columns) {
  EXPECT_EQ(actual.size(), expected.size());
  for (const Row& e : expected) {
    auto it = std::find_if(actual.begin(), actual.end(), [&](const Row& a) {
      if (a.size() != e.size()) return false;
      for (std::size_t i = 0; i < e.size(); ++i)
        if (!Matches(e[i], a[i])) return false;
      return true;
    });
    if (it == actual.end()) {
      std::string text;
      for (std::size_t i = 0; i < e.size(); ++i)
        text += (i < columns.size() ? columns[i] : "?") + "=" + e[i].substr(0, 60) + " | ";
      ADD_FAILURE() << "no decoded row " << text;
      continue;
    }
    actual.erase(it);
  }
  for (const Row& a : actual) {
    std::string text;
    for (std::size_t i = 0; i < a.size(); ++i)
      text += (i < columns.size() ? columns[i] : "?") + "=" + a[i].substr(0, 60) + " | ";
    ADD_FAILURE() << "unexpected decoded row " << text;
  }
}

class CorpusDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::TempDir(std::string("CorpusDecode_") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("KESTRAV_LOG_ROOT", dir_.c_str(), 1);
  }
  void TearDown() override { unsetenv("KESTRAV_LOG_ROOT"); }
  std::string dir_;
};

// pubs: every row and column of the eleven tables that the creation
// script fills, in a SQL Server 2008 file and in a SQL Server 2000 file
// (torn-page bits on most pages; catalog from syscolumns and sysobjects).
TEST_F(CorpusDecodeTest, PubsMatchesItsScript) {
  KESTRAV_REQUIRE_CORPUS();
  struct Case {
    const char* File;
    const char* Script;
    const char* Version;
    bool StaleCopies;  // the file also holds the pages of each table before its clustered index was built
    bool OemScript;    // the script ran through an OEM-to-ANSI conversion: its "ü" (0x81) is stored as 0xFC
  };
  const Case cases[] = {
      {"655/itsligo__sampledbs__pubs.mdf", "655/itsligo__sampledbs__instpubs.sql", "SQL2008", false, false},
      {"539/ahaoouba__sqldata__pubs.mdf", "611/Apress__pro-asp.net-4-in-csharp-2010__InstPubs.sql", "SQL2000",
       true, true},
  };
  struct Table {
    const char* Name;
    std::size_t Rows;
    const char* Identity;
  };
  const Table tables[] = {{"authors", 23, ""},   {"publishers", 8, ""}, {"pub_info", 8, ""},
                          {"titles", 18, ""},    {"titleauthor", 25, ""}, {"stores", 6, ""},
                          {"sales", 21, ""},     {"roysched", 86, ""},  {"discounts", 3, ""},
                          {"jobs", 14, "job_id"}, {"employee", 43, ""}};
  const std::map<std::string, TSqlValue> titleDefaults = {
      {"type", {TSqlValue::String, "UNDECIDED"}}, {"pubdate", {TSqlValue::Call, "getdate"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    TDatabase db;
    std::string error;
    ASSERT_TRUE(db.Open(test::CorpusDir() + "/" + c.File, error)) << error;
    EXPECT_EQ(VersionName(db.Version()), c.Version);
    std::string script = ReadAll(test::CorpusDir() + "/" + c.Script);
    if (c.OemScript) std::replace(script.begin(), script.end(), '\x81', '\xFC');
    const std::vector<TInsert> inserts = TScriptParser(script).Inserts();
    for (const Table& t : tables) {
      SCOPED_TRACE(t.Name);
      std::string message;
      ASSERT_EQ(db.SetupTable(t.Name, message), 0) << message;
      Rows rows;
      ASSERT_TRUE(db.TableRows(t.Name, rows, error)) << error;
      const Rows expected = ExpectedRows(inserts, t.Name, db.ColumnDefs, t.Identity,
                                         std::string(t.Name) == "titles" ? titleDefaults
                                                                         : std::map<std::string, TSqlValue>{});
      EXPECT_EQ(expected.size(), t.Rows);
      if (c.StaleCopies) {
        // "SQL2000" selects pages by object id alone, so the deallocated
        // pages of the table's heap are decoded too: the same rows again.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
      }
      ExpectSameRows(expected, rows, db.ColumnNames());
    }
  }
}

// BLToolkitData (SQL Server 2005): Person, Doctor and Patient, and the
// DataTypeTest table, refused for its xml column and decoded without it.
TEST_F(CorpusDecodeTest, BLToolkit2005MatchesItsScript) {
  KESTRAV_REQUIRE_CORPUS();
  const std::string corpus = test::CorpusDir() + "/611/";
  TDatabase db;
  std::string error;
  ASSERT_TRUE(db.Open(corpus + "igor-tkachev__bltoolkit__BLToolkitData.mdf", error)) << error;
  EXPECT_EQ(VersionName(db.Version()), "SQL2005");
  const std::string script = ReadAll(corpus + "igor-tkachev__bltoolkit__MsSql.sql");
  const std::vector<TInsert> inserts = TScriptParser(script).Inserts();

  const std::pair<const char*, const char*> tables[] = {{"Person", "PersonID"}, {"Doctor", ""}, {"Patient", ""}};
  for (const auto& [name, identity] : tables) {
    SCOPED_TRACE(name);
    std::string message;
    ASSERT_EQ(db.SetupTable(name, message), 0) << message;
    Rows rows;
    ASSERT_TRUE(db.TableRows(name, rows, error)) << error;
    ExpectSameRows(ExpectedRows(inserts, name, db.ColumnDefs, identity, {}), rows, db.ColumnNames());
  }

  std::string message;
  EXPECT_EQ(db.SetupTable("DataTypeTest", message), 1);
  EXPECT_EQ(message, "本系统暂未处理sql_variant或xml数据类型");
  std::vector<TColumnDef>& defs = db.ColumnDefs;
  defs.erase(std::remove_if(defs.begin(), defs.end(), [](const TColumnDef& c) { return c.TypeCode == 241; }),
             defs.end());
  ASSERT_EQ(defs.size(), 21u);
  Rows rows;
  ASSERT_TRUE(db.TableRows("DataTypeTest", rows, error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return std::stoi(a[0]) < std::stoi(b[0]); });

  const std::string N = kNullText;
  Row allNull(21, N);
  allNull[0] = "1";
  EXPECT_EQ(rows[0], allNull);

  // Second row, by column name; NewID() and GetDate() only by their form.
  const std::map<std::string, std::string> second = {
      {"DataTypeID", "2"},      {"Boolean_", "1"},        {"Byte_", "255"},     {"Char_", "B"},
      {"Decimal_", "12345.67"}, {"Double_", "1234.567"},  {"Int16_", "32767"},  {"Int32_", "32768"},
      {"Int64_", "1000000"},    {"Money_", "12.3456"},    {"SByte_", "127"},    {"Single_", "1234.123"},
      {"String_", "string"},    {"UInt16_", "32767"},     {"UInt32_", "32768"}, {"UInt64_", "200000000"},
      {"DateTime_", kAnyDateTime}, {"Bytes_", kAnyHex32}, {"Guid_", kAnyGuid}, {"Stream_", kAnyHex32},
  };
  for (std::size_t i = 0; i < defs.size(); ++i) {
    SCOPED_TRACE(defs[i].Name);
    if (defs[i].Name == "Binary_") {
      // binary(50) holding a 16-byte uniqueidentifier: zero-padded.
      EXPECT_TRUE(std::regex_match(rows[1][i], std::regex("0x[0-9A-F]{32}0{68}"))) << rows[1][i];
      continue;
    }
    ASSERT_TRUE(second.count(defs[i].Name));
    EXPECT_TRUE(Matches(second.at(defs[i].Name), rows[1][i])) << rows[1][i];
  }
}

}  // namespace
}  // namespace kestrav

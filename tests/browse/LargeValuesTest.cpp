// Values stored off the row in synthetic files of every version, read
// through the browser's engines: text, ntext and image of every size, the
// (max) types in and off the row, a varchar pushed off the row, and a value
// whose text page is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "browse/BrowseRecorder.h"
#include "browse/Database.h"
#include "browse/TableRows.h"
#include "format/Values.h"
#include "support/SyntheticDb.h"
#include "support/SyntheticLob.h"
#include "support/Cells.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

using test::LobBytes;
using test::LobCell;
using test::SynthColumn;
using test::SynthDatabase;
using test::SynthTable;
using Shape = test::LobPageWriter::Shape;

using TRows = std::vector<std::vector<std::string>>;

struct TRead {
  TRows Rows;
  std::vector<int> SuspectCells;  // per row
  TDamageList Damage;
};

LobBytes Pattern(std::size_t n, int seed) {
  LobBytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 13 + static_cast<std::size_t>(seed)) & 0xFF);
  return b;
}

// Lower-case words of n characters in all, from the letter `first` on.
std::string Words(std::size_t n, char first) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
    s += i % 61 == 60 ? ' ' : static_cast<char>('a' + (static_cast<std::size_t>(first - 'a') + i) % 26);
  return s;
}

class LargeValuesBrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::TempDir(std::string("LargeValues_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("KESTRAV_LOG_ROOT", dir_.c_str(), 1);
  }
  void TearDown() override { unsetenv("KESTRAV_LOG_ROOT"); }

  TRead Read(const SynthDatabase& synth, const std::string& table, bool readXml = false) {
    const std::string path = dir_ + "/db" + std::to_string(files_++) + ".mdf";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(synth.Bytes.data()), static_cast<std::streamsize>(synth.Bytes.size()));
    }
    TRead read;
    TDataFile file;
    TDatabase db;
    if (!OpenForBrowsing(file, path, kPageSize, reporter_)) return read;
    if (ReadCatalog(file, db, TSqlVersion::Sql2000, reporter_).Status != TReadCatalogStatus::Ok) return read;
    const auto ref = FindTable(db.Catalog, table);
    if (!ref) return read;
    TTableCursor cursor;
    cursor.ReadXml = readXml;
    const TOpenTableResult opened = OpenTable(file, db, ref->ObjectId, cursor, reporter_);
    if (opened.Status != TOpenTableStatus::Ok) return read;
    read.Damage = opened.Damage;
    std::int32_t position = 0;
    for (;;) {
      const TBlockResult block = ReadTableBlock(file, db, cursor, position, reporter_, [&](const TRow& row) {
        read.Rows.push_back(test::ShownRow(row));
        read.SuspectCells.push_back(static_cast<int>(std::count_if(
            row.begin(), row.end(), [](const TCell& cell) { return cell.State == TCellState::Suspect; })));
        return true;
      });
      read.Damage.insert(read.Damage.end(), block.Damage.begin(), block.Damage.end());
      if (!block.Read || !block.More) break;
      position = cursor.NextTablePage;
    }
    return read;
  }

  std::string dir_;
  int files_ = 0;
  test::TBrowseRecorder reporter_;
};

SynthColumn Col(std::string name, std::string type, int length = 0) {
  SynthColumn c;
  c.Name = std::move(name);
  c.Type = std::move(type);
  c.Length = length;
  c.CollationId = 53256;  // Latin1_General: code page 1252
  return c;
}

// Rows 0-4 of table "Docs"; `cells` give their values off the row, `shown`
// what the browser shows for each row.
struct Docs {
  SynthTable Table;
  std::vector<LobCell> Cells;
  TRows Shown;
};

Docs MakeDocs(bool v2000) {
  Docs d;
  d.Table.Name = "Docs";
  d.Table.Columns = {Col("Id", "int"), Col("Body", "text"), Col("Memo", "ntext"), Col("Photo", "image")};
  if (!v2000)
    for (auto c : {Col("Big", "varchar", 8000), Col("Wide", "nvarchar", 4000), Col("Blob", "varbinary", 8000)})
      d.Table.Columns.push_back(c);
  const std::string big = Words(20000, 'c');   // across three pages
  const std::string many = Words(70000, 'a');  // under internal records
  const std::string memo = "Notes: naïve café, 日本語 and more";
  const LobBytes photo = Pattern(9000, 3);
  const auto cell = [&](int row, const std::string& column, LobBytes value, Shape shape = Shape::Auto) {
    d.Cells.push_back({row, column, std::move(value), shape});
  };
  // The builder writes "x" in the row (varbinary 0x41); the text, ntext
  // and image cells get their values below, but for row 4's NULLs.
  for (int r = 0; r < 5; ++r) {
    test::SynthRow row = {std::to_string(r + 1), "x", "x", "x"};
    if (!v2000) row.insert(row.end(), {"x", "x", "0x41"});
    d.Table.Rows.push_back(row);
  }
  d.Table.Rows[4][1] = d.Table.Rows[4][2] = d.Table.Rows[4][3] = std::nullopt;
  // Row 0: values of 0 bytes; row 1: one small fragment each; row 2:
  // across pages; row 3: many pages under internal records.
  cell(0, "Body", {}), cell(0, "Memo", {}), cell(0, "Photo", {});
  cell(1, "Body", test::AsciiBytes("short body")), cell(1, "Memo", test::Utf16Bytes(memo)), cell(1, "Photo", Pattern(40, 1));
  cell(2, "Body", test::AsciiBytes(big)), cell(2, "Memo", test::Utf16Bytes(big)), cell(2, "Photo", photo);
  cell(3, "Body", test::AsciiBytes(many)), cell(3, "Memo", test::Utf16Bytes("x")), cell(3, "Photo", Pattern(100000, 5));
  d.Shown = {{"1", "", "", "0x"},
             {"2", "short body", memo, HexLiteral(Pattern(40, 1))},
             {"3", big, big, HexLiteral(photo)},
             {"4", many, "x", HexLiteral(Pattern(100000, 5))},
             {"5", "<NULL>", "<NULL>", "<NULL>"}};
  if (!v2000) {
    // Rows 0, 1 and 4 keep the (max) values in the row; row 2 has them off
    // the row; row 3 a varchar pushed off the row and the others under
    // internal records.
    for (auto& row : d.Shown) row.insert(row.end(), {"x", "x", "0x41"});
    cell(2, "Big", test::AsciiBytes(big)), cell(2, "Wide", test::Utf16Bytes(memo + big)), cell(2, "Blob", photo);
    cell(3, "Big", test::AsciiBytes(Words(7000, 'k')), Shape::RowOverflow);
    cell(3, "Wide", test::Utf16Bytes(many)), cell(3, "Blob", Pattern(80000, 9));
    d.Shown[2][4] = big, d.Shown[2][5] = memo + big, d.Shown[2][6] = HexLiteral(photo);
    d.Shown[3][4] = Words(7000, 'k'), d.Shown[3][5] = many, d.Shown[3][6] = HexLiteral(Pattern(80000, 9));
  }
  return d;
}

TEST_F(LargeValuesBrowseTest, EveryShapeOfLargeValueReadsWholeInEveryVersion) {
  for (const char* version : {"SQL2000", "SQL2005", "SQL2008"}) {
    SCOPED_TRACE(version);
    const Docs d = MakeDocs(std::string(version) == "SQL2000");
    SynthDatabase db = test::BuildSynthDatabase(test::OptionsFor(version), {d.Table});
    const auto added = test::AttachLargeValues(db, version, d.Table, d.Cells);
    EXPECT_GT(added.size(), 20u);
    const TRead read = Read(db, "Docs");
    ASSERT_EQ(read.Rows.size(), d.Shown.size());
    for (std::size_t r = 0; r < d.Shown.size(); ++r)
      for (std::size_t c = 0; c < d.Shown[r].size(); ++c)
        EXPECT_TRUE(read.Rows[r][c] == d.Shown[r][c])
            << "row " << r << " column " << c << ": " << read.Rows[r][c].substr(0, 80) << " (" << read.Rows[r][c].size()
            << " bytes), expected " << d.Shown[r][c].substr(0, 80) << " (" << d.Shown[r][c].size() << " bytes)";
    EXPECT_TRUE(read.Damage.empty()) << read.Damage.front().Detail;
  }
}

// A text page lost: the row is given, the value shows "lobdata", and the
// loss is reported with the record's page and slot and the reason.
TEST_F(LargeValuesBrowseTest, AValueWithAMissingPageIsReportedNotInvented) {
  for (const char* version : {"SQL2000", "SQL2008"}) {
    SCOPED_TRACE(version);
    Docs d = MakeDocs(std::string(version) == "SQL2000");
    SynthDatabase db = test::BuildSynthDatabase(test::OptionsFor(version), {d.Table});
    const auto added = test::AttachLargeValues(db, version, d.Table, d.Cells);
    // The second page of row 2's Body (pieces follow each other).
    const std::int32_t lost = added[1];
    std::fill_n(db.Bytes.begin() + static_cast<std::ptrdiff_t>(lost) * kPageSize, kPageSize, 0);
    const TRead read = Read(db, "Docs");
    ASSERT_EQ(read.Rows.size(), d.Shown.size());
    std::vector<std::string> bodies;
    for (const auto& row : read.Rows) bodies.push_back(row[1]);
    EXPECT_EQ(std::count(bodies.begin(), bodies.end(), "lobdata"), 1);
    ASSERT_FALSE(read.Damage.empty());
    const TDamage& damage = read.Damage.front();
    EXPECT_EQ(damage.Kind, TDamageKind::LargeValueUnreadable);
    EXPECT_EQ(damage.RowsLost, 0);
    EXPECT_NE(damage.Detail.find("page (1:" + std::to_string(lost) + ") not found"), std::string::npos)
        << damage.Detail;
    // The line the user reads names the table and says what happened.
    const auto line = std::find_if(reporter_.Lines.begin(), reporter_.Lines.end(),
                                   [](const std::string& l) { return l.find("large value cannot be read") != std::string::npos; });
    ASSERT_NE(line, reporter_.Lines.end());
    EXPECT_NE(line->find("表Docs"), std::string::npos) << *line;
  }
}

// A text page that fails its checksum: the value is shown, and said to
// come from a page that fails its check (the row suspect).
TEST_F(LargeValuesBrowseTest, AValueFromAPageFailingItsChecksumIsShownAndCalledSuspect) {
  Docs d = MakeDocs(false);
  SynthDatabase db = test::BuildSynthDatabase(test::OptionsFor("SQL2008"), {d.Table});
  const auto added = test::AttachLargeValues(db, "SQL2008", d.Table, d.Cells);
  test::Reprotect(db, test::SynthProtection::Checksum);
  const TRead sound = Read(db, "Docs");
  EXPECT_TRUE(sound.Damage.empty()) << sound.Damage.front().Detail;
  EXPECT_EQ(std::count(sound.SuspectCells.begin(), sound.SuspectCells.end(), 0),
            static_cast<std::ptrdiff_t>(sound.SuspectCells.size()));
  // Row 0's small roots lie on the first text page, in its first bytes;
  // a byte of its free space changed breaks the checksum only.
  db.Bytes[static_cast<std::size_t>(added[0]) * kPageSize + 8000] ^= 0x40;
  const TRead read = Read(db, "Docs");
  ASSERT_EQ(read.Rows.size(), d.Shown.size());
  EXPECT_EQ(read.Rows[0], d.Shown[0]);
  EXPECT_EQ(read.SuspectCells[0], 3) << "Body, Memo and Photo";
  ASSERT_FALSE(read.Damage.empty());
  EXPECT_EQ(read.Damage[0].Kind, TDamageKind::LargeValueSuspect);
  EXPECT_EQ(read.Damage[0].RowsSuspect, 1);
  // One line for the row, naming each of its values read from that page.
  for (const char* column : {"Body", "Memo", "Photo"})
    EXPECT_NE(read.Damage[0].Detail.find(std::string("column ") + column + ": text page " + std::to_string(added[0]) +
                                         " fails its check"),
              std::string::npos)
        << read.Damage[0].Detail;
  EXPECT_TRUE(read.Damage.size() < 2 || read.Damage[1].Slot != read.Damage[0].Slot);
}

// Binary xml as the server stores it: <note lang="en">text</note>.
LobBytes NoteXml(const std::string& text) {
  LobBytes b = {0xDF, 0xFF, 0x01, 0xB0, 0x04};
  const auto chars = [&](const std::string& s) {
    for (std::size_t n = s.size();; n >>= 7) {  // the count in 7-bit groups
      b.push_back(static_cast<std::uint8_t>((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
      if (n <= 0x7F) break;
    }
    for (char c : s) b.push_back(static_cast<std::uint8_t>(c)), b.push_back(0);
  };
  b.push_back(0xF0), chars("note"), b.insert(b.end(), {0xEF, 0, 0, 1, 0xF8, 1});
  b.push_back(0xF0), chars("lang"), b.insert(b.end(), {0xEF, 0, 0, 2, 0xF6, 2, 0x11});
  chars("en");
  b.insert(b.end(), {0xF5, 0x11});
  chars(text);
  b.push_back(0xF7);
  return b;
}

// xml values, read when asked (the command line asks, the window refuses
// the table): binary xml off the row decoded, bytes that are not binary
// xml shown as hex and reported.
TEST_F(LargeValuesBrowseTest, XmlValuesAreDecodedOrShownAsHexAndReported) {
  SynthTable t;
  t.Name = "Notes";
  t.Columns = {Col("Id", "int"), Col("Body", "xml")};
  t.Rows = {{"1", "x"}, {"2", "x"}};
  SynthDatabase db = test::BuildSynthDatabase(test::OptionsFor("SQL2008"), {t});
  const std::string text(9000, 't');
  test::AttachLargeValues(db, "SQL2008", t, {{1, "Body", NoteXml(text)}});
  EXPECT_TRUE(Read(db, "Notes").Rows.empty());  // refused unless xml is read
  const TRead read = Read(db, "Notes", true);
  ASSERT_EQ(read.Rows.size(), 2u);
  // Row 1: the builder stored "x" as UTF-16LE text, which is not binary xml.
  EXPECT_EQ(read.Rows[0], (std::vector<std::string>{"1", "0x7800"}));
  EXPECT_EQ(read.Rows[1], (std::vector<std::string>{"2", "<note lang=\"en\">" + text + "</note>"}));
  ASSERT_EQ(read.Damage.size(), 1u);
  EXPECT_EQ(read.Damage[0].Kind, TDamageKind::LargeValueUnreadable);
  EXPECT_EQ(read.Damage[0].Detail, "column Body: xml not decoded (no binary xml header), shown as hex");
}

}  // namespace
}  // namespace kestrav

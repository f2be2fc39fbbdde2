// The English forms of the program's texts: every text of Messages.h has
// one, texts built with values carry the same values, and the user's data
// is never translated.
#include "platform/Translations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

// The string literals of a C++ source, adjacent literals joined as the
// compiler joins them, escapes resolved; comments and character literals
// skipped.
std::vector<std::string> StringLiterals(const std::string& source) {
  std::vector<std::string> out;
  std::optional<std::string> current;  // literals joined so far
  std::size_t i = 0;
  auto flush = [&] {
    if (current) out.push_back(*current);
    current.reset();
  };
  while (i < source.size()) {
    const char c = source[i];
    if (source.compare(i, 2, "//") == 0) {
      i = source.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (source.compare(i, 2, "/*") == 0) {
      i = source.find("*/", i);
      if (i == std::string::npos) break;
      i += 2;
      continue;
    }
    if (c == '\'') {
      flush();
      i += source[i + 1] == '\\' ? 4 : 3;
      continue;
    }
    if (c == '"') {
      std::string text;
      for (++i; i < source.size() && source[i] != '"'; ++i) {
        if (source[i] != '\\') {
          text += source[i];
          continue;
        }
        const char e = source[++i];
        text += e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
      }
      ++i;
      current = current.value_or("") + text;
      continue;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) flush();
    ++i;
  }
  flush();
  return out;
}

// The literal parts of every key of the table.
bool CoveredByTheTable(const std::string& literal) {
  for (const TTranslation& t : Translations())
    if (t.Original.find(literal) != std::string_view::npos) return true;
  return false;
}

TEST(TranslationsTest, EveryTextOfMessagesHasAnEnglishForm) {
  std::ifstream in(test::SourceDir() + "/src/platform/Messages.h");
  ASSERT_TRUE(in) << "Messages.h not found";
  const std::string source((std::istreambuf_iterator<char>(in)), {});
  const std::vector<std::string> literals = StringLiterals(source);
  ASSERT_GT(literals.size(), 100u);
  std::size_t checked = 0;
  for (const std::string& literal : literals) {
    if (!HasCjk(literal)) continue;  // already English
    ++checked;
    // A whole text is a key; a piece of a text built with values is a
    // piece of the key of that text.
    EXPECT_TRUE(HasEnglish(literal) || CoveredByTheTable(literal)) << "no English form for \"" << literal << "\"";
  }
  EXPECT_GT(checked, 100u);
}

TEST(TranslationsTest, EveryEnglishFormIsEnglish) {
  for (const TTranslation& t : Translations()) {
    EXPECT_TRUE(HasCjk(t.Original)) << t.Original;
    EXPECT_FALSE(HasCjk(t.English)) << t.Original << " -> " << t.English;
  }
}

// Texts built with figures and names: the English form carries the values.
TEST(TranslationsTest, TextsBuiltWithValuesKeepTheirValues) {
  const struct {
    std::string built, english;
  } rows[] = {
      {msg::kOpenFailed, "error, cannot open the source"},
      {msg::FoundMdfLine("D:\\数据\\销售.mdf", 1024), "Found the MDF file D:\\数据\\销售.mdf, size 1024 KB"},
      {msg::DataFileNameMessage("C:\\x.mdf", 8), "Data file name: C:\\x.mdf, size 8 KB"},
      {msg::ReadError(msg::kFatReadError, 3, 4096), "FAT read error 3 sec 4096"},
      {msg::ReadError(msg::kSectorReadError, 2, 77), "512error2sec77"},
      {msg::AppendedLine(41), "Appended; looking for page 41"},
      {msg::CandidateLine(41, 7, 3), "41: a following fragment in row 7, pages: 3"},
      {msg::CandidatesLine(41, 2, 1), "41: following fragments in 2 rows, 1 of them of more than one page"},
      {msg::NamedRowLine(5, 9, 50), "row 5, length 9: appended; looking for page 50"},
      {msg::SearchDoneLine(3), "Fragments found this time: 3. Second search complete"},
      {msg::StructureFailed(1977058079), "Cannot set up the columns of table id 1977058079"},
      {msg::DataFailed(5), "Cannot read the data of table id 5"},
      {msg::FreedPagesLeftOut(5, 2),
       "table id 5: 2 data pages left out that the PFS marks free (they hold old copies of rows)"},
      {msg::DamageLine("订单", 120, 3, msg::kDamageRecordUndecodable, 1, 0, ""),
       "table 订单 page 120 slot 3: record cannot be decoded, 1 rows lost"},
      {msg::DamageLine("a: b", 120, -1, msg::kDamagePageFailsCheck, -1, 0, "torn"),
       "table a: b page 120: page fails its checksum or torn-page check, rows lost: unknown (torn)"},
      {msg::DamageLine("T", -1, -1, msg::kDamageTableNotFound, 0, 4, ""),
       "table T: the table's pages cannot be found, 4 rows suspect"},
      {msg::UnknownVersion(999, "SQL2008"),
       "version 999 of the boot page is not one the program reads; reading it as SQL2008 failed"},
      {msg::VersionNotRead(612), "the catalog of version 612 cannot be read"},
      {msg::NoCatalog("sysobjects, syscolumns"), "no readable catalog: no pages of sysobjects, syscolumns"},
      {msg::CatalogLimit("sysobjects", 100000),
       "system table sysobjects has more than 100000 rows, which is not handled yet"},
      {msg::IndexRangeInvalid(3, -1), "invalid page index range: 3, -1"},
      {msg::IndexFull(10, 12), "the page index holds at most 10 page records and 12 are needed: the file is not indexed"},
      {msg::RecordSizeInvalid(12), "invalid page record size: 12"},
      {msg::RowNotInFragmentTable(9, 4), "row 9 is not in the fragment table (1-4)"},
      {msg::RowHoldsNoFragment(2), "row 2 holds no fragment"},
      {msg::NewerVersionRead(904, "SQL Server 2019"),
       "boot page version 904 (SQL Server 2019), read with the SQL2008 catalog layout"},
      {msg::NewerVersionRead(1500, ""), "boot page version 1500, read with the SQL2008 catalog layout"},
      {msg::UnknownVersionReadAs(12, "SQL2000"), "boot page version 12 is not one the program knows; read as SQL2000"},
      {msg::CompressedTable("订单", 2),
       "the table 订单 uses page compression; compressed records are not decoded, no rows were read"},
      {msg::CompressedTable("T", 5),
       "the table T uses compression level 5; compressed records are not decoded, no rows were read"},
      {msg::SecondaryFile(5),
       "a secondary data file (.ndf), file id 5: it has no boot page and no catalog; its tables can only be read "
       "with its primary file (.mdf)"},
      {msg::DamageLine("T", 9, 0, msg::kDamageLargeValueUnreadable, 0, 0, "column Body"),
       "table T page 9 slot 0: large value cannot be read, 0 rows lost (column Body)"},
      {msg::ExportTableLine("dbo.订单", 10, 2, -1, true), "exported table dbo.订单: 10 rows, 2 rows suspect, ? rows lost"},
      {msg::ExportDone(3, 40, 1, 1),
       "Export done: 3 tables, 40 rows\r1 tables with rows lost or suspect\r1 tables not exported"},
      {msg::ScanStopped(2048, 8192),
       "Scan stopped at sector 2048 of 8192. Every fragment found so far is saved, and the fragment store is "
       "complete: open it with step 2."},
      {msg::MissingTailLine(100, 98, 2, 0), "The file's tail lacks 100 pages: 98 free (no data), 2 held data"},
      {msg::MissingTailLine(10, 0, 0, 10),
       "The file's tail lacks 10 pages: 0 free (no data), 0 held data, 10 unknown (their PFS page is missing)"},
      {"12" + std::string(msg::kFindRowHit) + "3", "12, row 3"},
      // A text followed by a value: the value stays as it is.
      {msg::kWriteFailed + std::string("/mnt/备份/allmdf"), "error, cannot write the file: /mnt/备份/allmdf"},
      {msg::kSizeDiffers + std::string("1048576"),
       "Warning: the size found differs from the file's declared size; declared bytes: 1048576"},
      {msg::kMissingPage + std::string("77"), "missing page 77"},
      // Known texts joined with figures.
      {"3:17" + std::string(msg::kMixedClaim) + "5" + msg::kNewOwner + "6" + msg::kAbout + "7",
       "3:17mixed extent claimed twice: old 5new6 about: 7"},
  };
  for (const auto& row : rows) EXPECT_EQ(ToEnglish(row.built), row.english) << row.built;
}

TEST(TranslationsTest, TheUsersDataIsNeverTranslated) {
  // Texts the table does not know, holding words that it does: as they are.
  for (const std::string data : {"订单", "订单 缺少页面 x", "/home/用户/碎片/hmdf800", "sysobjects"}) {
    EXPECT_EQ(ToEnglish(data), data);
    EXPECT_EQ(TranslateWhole(data), data);
  }
  EXPECT_EQ(ToEnglish("Order Details"), "Order Details");
}

TEST(TranslationsTest, TheLanguageDecidesWhatTranslateShows) {
  SetLanguage(TLanguage::Chinese);
  EXPECT_EQ(Translate(msg::kScanDone), msg::kScanDone);
  EXPECT_EQ(TranslateWhole(msg::kImageItem), msg::kImageItem);
  SetLanguage(TLanguage::English);
  EXPECT_EQ(Translate(msg::kScanDone), "Scan complete");
  EXPECT_EQ(TranslateWhole(msg::kImageItem), "image file");
  EXPECT_EQ(TranslateWhole("/dev/sda1"), "/dev/sda1");
  SetLanguage(TLanguage::Chinese);
}

TEST(TranslationsTest, LocaleVariablesInTheUsualPrecedence) {
  const struct {
    const char* name;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    TLanguage expected;
  } rows[] = {
      {"nothing set", nullptr, nullptr, nullptr, TLanguage::Chinese},
      {"LANG English", nullptr, nullptr, "en_US.UTF-8", TLanguage::English},
      {"LANG Chinese", nullptr, nullptr, "zh_CN.UTF-8", TLanguage::Chinese},
      {"LANG C", nullptr, nullptr, "C.UTF-8", TLanguage::Chinese},
      {"LC_MESSAGES before LANG", nullptr, "en_GB", "zh_CN.UTF-8", TLanguage::English},
      {"LC_ALL before both", "zh_CN.UTF-8", "en_GB", "en_US", TLanguage::Chinese},
      {"an empty LC_ALL does not count", "", nullptr, "en_US", TLanguage::English},
  };
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved;
  for (const char* n : names) saved.push_back(std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt);
  for (const auto& row : rows) {
    const char* values[] = {row.lcAll, row.lcMessages, row.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(names[i], values[i], 1);
      else unsetenv(names[i]);
    }
    EXPECT_EQ(LanguageFromEnvironment(), row.expected) << row.name;
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[static_cast<std::size_t>(i)]) setenv(names[i], saved[static_cast<std::size_t>(i)]->c_str(), 1);
    else unsetenv(names[i]);
  }
}

TEST(TranslationsTest, LanguageNames) {
  EXPECT_EQ(ParseLanguage("en"), TLanguage::English);
  EXPECT_EQ(ParseLanguage("EN"), TLanguage::English);
  EXPECT_EQ(ParseLanguage("zh"), TLanguage::Chinese);
  EXPECT_EQ(ParseLanguage("fr"), std::nullopt);
  EXPECT_EQ(ParseLanguage(""), std::nullopt);
}

TEST(TranslationsTest, CjkDetection) {
  EXPECT_TRUE(HasCjk("扫描完成"));
  EXPECT_TRUE(HasCjk("a，b"));  // full-width comma
  EXPECT_FALSE(HasCjk("error, cannot open"));
  EXPECT_FALSE(HasCjk("naïve café"));
}

}  // namespace
}  // namespace kestrav

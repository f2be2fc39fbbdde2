// The messages and their English forms: every message once with both its
// texts, texts built with values carry the same values, and the user's data
// is never translated.
#include "platform/Translations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Messages.h"

namespace kestrav {
namespace {

// The placeholders of a pattern: number -> kind, and which of them stand
// in a [...] part.
struct TSlots {
  // Holds 't' for a slot whose value is itself a translatable text, and '\0' for a slot of another
  // kind.
  std::map<int, char> Kinds;
  std::set<int> Optional;
  // Compares slot numbers, kinds and optional slots but not their order, since a translation may
  // put its values in another order.
  bool operator==(const TSlots&) const = default;
};
// Tries each position for a placeholder and notes whether it lies between brackets. "{0n} rows[
// ({1})]" gives slots 0 and 1, both of kind '\0', with slot 1 optional.
TSlots SlotsOf(std::string_view pattern) {
  TSlots slots;
  bool inPart = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '[') inPart = true;
    if (pattern[i] == ']') inPart = false;
    if (const auto p = PlaceholderAt(pattern, i)) {
      // A slot may occur more than once; the maximum keeps 't' if one of its uses has it. Other
      // kinds fold into '\0', so {0} in one text matches {0n} in the other.
      slots.Kinds[p->Slot] = std::max(slots.Kinds[p->Slot], p->Kind == 't' ? 't' : '\0');
      if (inPart) slots.Optional.insert(p->Slot);
    }
  }
  return slots;
}

// Joins both tables, so the checks for duplicates also find a name or text that is used once in
// each.
std::vector<TMessage> AllMessages() {
  std::vector<TMessage> all(std::begin(msg::kMessages), std::end(msg::kMessages));
  all.insert(all.end(), std::begin(msg::kCommandLineMessages), std::end(msg::kCommandLineMessages));
  return all;
}

// Each message once: no name and no text twice.
TEST(MessagesTest, EveryMessageOnce) {
  // An insert that reports false means the name or text was already there.
  std::set<std::string_view> names, texts;
  for (const TMessage& m : AllMessages()) {
    EXPECT_TRUE(names.insert(m.Name).second) << m.Name;
    EXPECT_TRUE(texts.insert(m.Own).second) << m.Name << ": " << m.Own;
  }
  // Without a lower bound the test would also pass on an empty table.
  EXPECT_GT(names.size(), 200u);
}

// Both texts: an English form wherever the own text holds CJK, no CJK in
// any English form, the same values in both, [...] parts that close.
TEST(MessagesTest, EveryMessageHasBothTexts) {
  for (const TMessage& m : AllMessages()) {
    EXPECT_FALSE(m.Own.empty()) << m.Name;
    EXPECT_FALSE(HasCjk(m.English)) << m.Name << ": " << m.English;
    // A message may lack an English form only if its own text has no CJK and can be shown as it
    // stands. The placeholder and bracket checks are then skipped, as there is no second text to
    // compare.
    if (m.English.empty()) {
      EXPECT_FALSE(HasCjk(m.Own)) << m.Name << " has no English form";
      continue;
    }
    EXPECT_TRUE(SlotsOf(m.Own) == SlotsOf(m.English)) << m.Name << ": placeholders differ";
    for (std::string_view text : {m.Own, m.English}) {
      // Depth may only be 0 or 1, which rules out nested parts and a stray closing bracket.
      // SlotsOf relies on this: it tracks brackets with one flag, so after an inner ']' it would
      // take the rest of an outer part for plain text.
      int depth = 0;
      for (char c : text) {
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        EXPECT_TRUE(depth == 0 || depth == 1) << m.Name << ": " << text;
      }
      EXPECT_EQ(depth, 0) << m.Name << ": " << text;
    }
  }
  // Command-line messages are held to a stricter rule: both texts must be present, and the own one
  // must contain CJK.
  for (const TMessage& m : msg::kCommandLineMessages) {
    EXPECT_TRUE(HasCjk(m.Own)) << m.Name << " has no Chinese text";
    EXPECT_FALSE(m.English.empty()) << m.Name;
  }
}

// Every message of the table, built with values (every choice of the
// values its [...] parts hold), comes back in English with the same values.
TEST(MessagesTest, EveryMessageTranslatesWithItsValues) {
  // Counts the texts built, not the messages; a message with optional slots adds several.
  std::size_t checked = 0;
  for (const TMessage& m : msg::kMessages) {
    if (m.English.empty() || !HasCjk(m.Own)) continue;
    const TSlots slots = SlotsOf(m.Own);
    const std::vector<int> optional(slots.Optional.begin(), slots.Optional.end());
    // Each bit of choice says whether one optional slot gets a value. Two optional slots give
    // choices 0 to 3, and choice 2 (binary 10) fills only the second.
    for (unsigned choice = 0; choice < (1u << optional.size()); ++choice) {
      std::vector<TValue> own, english;
      // Values are found by slot number, so the list runs from 0 to the highest slot without gaps.
      // With no slots the limit is -1 and the list stays empty.
      for (int slot = 0; slot <= (slots.Kinds.empty() ? -1 : slots.Kinds.rbegin()->first); ++slot) {
        const auto at = std::find(optional.begin(), optional.end(), slot);
        // A slot whose bit is clear is passed as absent, which must make its [...] part disappear
        // from both texts.
        if (at != optional.end() && !(choice & (1u << (at - optional.begin())))) {
          own.emplace_back(std::nullopt);
          english.emplace_back(std::nullopt);
        } else if (slots.Kinds.count(slot) && slots.Kinds.at(slot) == 't') {
          // A 't' slot gets a message from the table in its own language, so ToEnglish has to
          // translate the inserted text as well as the pattern around it.
          own.emplace_back(msg::kScanDone);
          english.emplace_back("Scan complete");
        } else {
          // The figures differ by slot, 40 for slot 0 and 41 for slot 1, so a translation that
          // swaps two values is noticed.
          own.emplace_back(std::to_string(40 + slot));
          english.emplace_back(std::to_string(40 + slot));
        }
      }
      // Builds the expected text without calling Format. Optional parts are settled first, then
      // placeholders are replaced in what is left; inserted values go straight to the output and
      // are not scanned again. Values are indexed by slot, so both patterns need the same slots,
      // which EveryMessageHasBothTexts checks.
      const auto fill = [](std::string_view pattern, const std::vector<TValue>& values) {
        std::string out;
        const std::string resolved = ResolveParts(pattern, [&](int s) {
          return s < static_cast<int>(values.size()) && values[static_cast<std::size_t>(s)].Given();
        });
        // The header has no increment because the step varies: past the whole placeholder, or on
        // by one character.
        for (std::size_t i = 0; i < resolved.size();) {
          if (const auto p = PlaceholderAt(resolved, i)) {
            out += values[static_cast<std::size_t>(p->Slot)].Text();
            i = p->End;
          } else {
            out += resolved[i++];
          }
        }
        return out;
      };
      const std::string built = fill(m.Own, own);
      // ToEnglish sees only the finished text, so it has to recognise the pattern and recover the
      // values from the text itself.
      EXPECT_EQ(ToEnglish(built), fill(m.English, english)) << m.Name << ": " << built;
      EXPECT_TRUE(HasEnglish(built)) << m.Name;
      ++checked;
    }
  }
  EXPECT_GT(checked, 150u);
}

// The number in the braces picks the value, whatever its place in the pattern. A part whose value
// is absent vanishes with its brackets and fixed words, so "{0n} rows[ ({1})]" shrinks to "3
// rows".
TEST(MessagesTest, FormatFillsValuesAndParts) {
  EXPECT_EQ(Format("a{1}b{0}c", {"x", 7}), "a7bxc");
  EXPECT_EQ(Format("{0n} rows[ ({1})]", {3, std::nullopt}), "3 rows");
  EXPECT_EQ(Format("{0n} rows[ ({1})]", {3, "torn"}), "3 rows (torn)");
  // Values are never read as patterns.
  EXPECT_EQ(Format("[{0}]", {"{1}[x]"}), "{1}[x]");
}

// The command line's own messages: English unless Chinese is chosen.
TEST(MessagesTest, CommandLineMessagesInTheChosenLanguage) {
  // SetLanguage alone leaves the command line in English, as the first expectation shows; it takes
  // ChooseLanguage to bring out the Chinese texts.
  SetLanguage(TLanguage::Chinese);
  EXPECT_STREQ(CommandLineText(msg::kOneSource), "give exactly one SOURCE");
  ChooseLanguage(TLanguage::English);
  EXPECT_EQ(CommandLineText(msg::kUnknownCommand, {"x"}), "unknown command 'x'");
  ChooseLanguage(TLanguage::Chinese);
  EXPECT_STREQ(CommandLineText(msg::kOneSource), msg::kOneSource.Own.data());
  EXPECT_EQ(CommandLineText(msg::kUnknownCommand, {"x"}), "未知命令'x'");
  // The language outlasts the test, so it is put back to Chinese for the tests that follow.
  SetLanguage(TLanguage::Chinese);
}

// Texts built with figures and names: the English form carries the values.
TEST(TranslationsTest, TextsBuiltWithValuesKeepTheirValues) {
  // The rows also pin how special arguments read. A page or slot of -1 is left out, while slot 0
  // is shown; a lost count of -1 reads as "unknown" in a damage line and "?" in an export line. An
  // empty detail or version name drops its part. The table name "a: b" contains a separator and
  // must still come back whole.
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
      {msg::FindRowHit(12, 3), "12, row 3"},
      // A text followed by a value: the value stays as it is.
      {msg::kWriteFailed + std::string("/mnt/备份/allmdf"), "error, cannot write the file: /mnt/备份/allmdf"},
      {msg::kSizeDiffers + std::string("1048576"),
       "Warning: the size found differs from the file's declared size; declared bytes: 1048576"},
      {msg::kMissingPage + std::string("77"), "missing page 77"},
      // Known texts joined with figures.
      {"3:17" + std::string(msg::kMixedClaim) + "5" + msg::kNewOwner + "6" + msg::kAbout + "7",
       "3:17mixed extent claimed twice: old 5new6 about: 7"},
  };
  // Names and paths inside a text stay in their own script: 订单 is unchanged in the middle of an
  // English sentence.
  for (const auto& row : rows) EXPECT_EQ(ToEnglish(row.built), row.english) << row.built;
}

// A name or path from the user may contain the same words as a message. Only a text that matches
// as a message may change, because a partly translated name would no longer match the real table
// or file.
TEST(TranslationsTest, TheUsersDataIsNeverTranslated) {
  // Texts the table does not know, holding words that it does: as they are.
  for (const std::string data : {"订单", "订单 缺少页面 x", "/home/用户/碎片/hmdf800", "sysobjects"}) {
    EXPECT_EQ(ToEnglish(data), data);
    EXPECT_EQ(TranslateWhole(data), data);
  }
  EXPECT_EQ(ToEnglish("Order Details"), "Order Details");
}

// Translate and TranslateWhole follow the current language, unlike ToEnglish, which takes no
// account of it in the tests above. In Chinese they return the own text; in English a text without
// an entry, such as a device path, passes through.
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

// LC_ALL outranks LC_MESSAGES, which outranks LANG, and a variable set to an empty string counts
// as unset. A "C" locale gives Chinese, the same as no setting at all.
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
  // The order must match that of values in the loop below, because both are indexed by the same i.
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved;
  // The values are copied because setenv and unsetenv may invalidate the pointer from getenv. An
  // empty optional records a variable that was not set, as distinct from one set to "".
  for (const char* n : names) saved.push_back(std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt);
  for (const auto& row : rows) {
    const char* values[] = {row.lcAll, row.lcMessages, row.lang};
    for (int i = 0; i < 3; ++i) {
      // Each row sets or removes all three variables, so nothing is left over from the row before
      // or from the real environment.
      if (values[i]) setenv(names[i], values[i], 1);
      else unsetenv(names[i]);
    }
    EXPECT_EQ(LanguageFromEnvironment(), row.expected) << row.name;
  }
  // Puts the environment back for later tests. The loop above uses EXPECT, not ASSERT, so a failed
  // row does not skip this step.
  for (int i = 0; i < 3; ++i) {
    if (saved[static_cast<std::size_t>(i)]) setenv(names[i], saved[static_cast<std::size_t>(i)]->c_str(), 1);
    else unsetenv(names[i]);
  }
}

// Case does not matter, and an unknown or empty name gives no value instead of a default, so the
// caller can tell a wrong name from a choice.
TEST(TranslationsTest, LanguageNames) {
  EXPECT_EQ(ParseLanguage("en"), TLanguage::English);
  EXPECT_EQ(ParseLanguage("EN"), TLanguage::English);
  EXPECT_EQ(ParseLanguage("zh"), TLanguage::Chinese);
  EXPECT_EQ(ParseLanguage("fr"), std::nullopt);
  EXPECT_EQ(ParseLanguage(""), std::nullopt);
}

// Being outside ASCII is not enough: accented Latin letters do not count, but full-width
// punctuation does. The table checks above therefore also catch a full-width comma left behind in
// an English form.
TEST(TranslationsTest, CjkDetection) {
  EXPECT_TRUE(HasCjk("扫描完成"));
  EXPECT_TRUE(HasCjk("a，b"));  // full-width comma
  EXPECT_FALSE(HasCjk("error, cannot open"));
  EXPECT_FALSE(HasCjk("naïve café"));
}

}  // namespace
}  // namespace kestrav

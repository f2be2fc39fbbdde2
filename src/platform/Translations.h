// The program's texts in English. The texts of Messages.h and the window's
// captions stay the program's own (and the default); with an English
// locale, each front end shows a text's English form where the text reaches
// the user: message boxes, questions, dialog titles, captions, menus, memo
// lines and the command line's messages.
//
// One table, keyed by the original text. A key may hold placeholders {0},
// {1} ... for the values a text is built with (numbers, names, paths): the
// English form carries the same values, verbatim. A placeholder written
// {0t} holds a text that is itself translated (a message inside a message).
// The user's data (table names, values, paths) is never translated: a text
// the table does not know is shown as it is.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrav {

enum class TLanguage { Chinese, English };

// The language the user's locale asks for: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty decides; a value that
// starts with "en" is English, anything else the program's own texts.
TLanguage LanguageFromEnvironment();
// "en"/"english" or "zh"/"chinese" (any case); nullopt for anything else.
std::optional<TLanguage> ParseLanguage(std::string_view name);

// The language every front end shows its texts in (default: Chinese).
void SetLanguage(TLanguage language);
TLanguage Language();

// The text as the current language shows it.
std::string Translate(const std::string& text);
// As Translate, for a text that may be the user's (a drive, a path): only
// a text that is exactly one of the table's texts without values changes.
std::string TranslateWhole(const std::string& text);
// The English form of a text; the text itself when the table has none.
std::string ToEnglish(const std::string& text);
// Whether the table gives the text an English form.
bool HasEnglish(const std::string& text);

struct TTranslation {
  std::string_view Original;
  std::string_view English;
};
// Every entry of the table.
std::span<const TTranslation> Translations();

// Whether the text holds a CJK character (ideographs, CJK and full-width
// punctuation): an English form holds none.
bool HasCjk(std::string_view text);

}  // namespace kestrav

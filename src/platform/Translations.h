// The program's texts in English. The texts of Messages.h stay the
// program's own (and the default); with an English locale, each front end
// shows a text's English form where the text reaches the user: message
// boxes, questions, dialog titles, captions, menus, memo lines and the
// command line's messages.
//
// The English forms are those of Messages.h's table: a text is found there
// as it was built, the values of a message built with values (numbers,
// names, paths) carried into its English form verbatim, a {0t} value
// translated in turn. The user's data (table names, values, paths) is never
// translated: a text the table does not know is shown as it is.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Messages.h"

namespace kestrav {

enum class TLanguage { Chinese, English };

// The language the user's locale asks for: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty decides; a value that
// starts with "en" is English, anything else the program's own texts.
TLanguage LanguageFromEnvironment();
// "en"/"english" or "zh"/"chinese" (any case); nullopt for anything else.
std::optional<TLanguage> ParseLanguage(std::string_view name);

// The language every front end shows its texts in (default: Chinese), as
// the locale asks for it (SetLanguage) or as the user chose it
// (ChooseLanguage: the command line's --lang).
void SetLanguage(TLanguage language);
void ChooseLanguage(TLanguage language);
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

// A message of the command line's own (msg::kCommandLineMessages) as the
// command line shows it: its Chinese text when Chinese was chosen
// (ChooseLanguage), else its English form; with values, filled (Format).
const char* CommandLineText(const TMessage& message);
std::string CommandLineText(const TMessage& message, std::initializer_list<TValue> values);

// Whether the text holds a CJK character (ideographs, CJK and full-width
// punctuation): an English form holds none.
bool HasCjk(std::string_view text);

}  // namespace kestrav

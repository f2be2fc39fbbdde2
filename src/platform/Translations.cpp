#include "platform/Translations.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <unordered_map>
#include <vector>

namespace kestrav {

namespace {

// A key split at its placeholders.
struct TPattern {
  std::string_view Own;                  // the key
  std::string_view English;
  std::vector<std::string_view> Pieces;  // literal text before each placeholder, and after the last
  std::vector<int> Slots;                // the placeholder numbers, in order
  std::vector<bool> Nested;              // whether each placeholder's value is translated in turn
  std::vector<bool> Numeric;             // whether each placeholder takes a decimal number only
  std::size_t LiteralLength = 0;
};

// Splits the placeholders out of a key; false when it has none.
bool SplitPattern(std::string_view key, TPattern& p) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto placeholder = PlaceholderAt(key, i);
    if (!placeholder) continue;
    p.Pieces.push_back(key.substr(start, i - start));
    p.LiteralLength += i - start;
    p.Slots.push_back(placeholder->Slot);
    p.Nested.push_back(placeholder->Kind == 't');
    p.Numeric.push_back(placeholder->Kind == 'n');
    start = placeholder->End;
    i = start - 1;
  }
  p.Pieces.push_back(key.substr(start));
  p.LiteralLength += key.size() - start;
  return !p.Slots.empty();
}

struct TIndex {
  std::deque<std::string> Forms;  // the keys and English forms of patterns with their [...] parts resolved
  std::unordered_map<std::string_view, std::string_view> Exact;
  std::vector<TPattern> Patterns;  // most literal text first
  // Keys without placeholders holding CJK, and their English forms, longest first.
  std::vector<std::pair<std::string_view, std::string_view>> Phrases;
};

void AddExact(std::string_view own, std::string_view english, TIndex& ix) {
  ix.Exact.emplace(own, english);
  if (HasCjk(own)) ix.Phrases.emplace_back(own, english);
}

// A pattern once for each choice of its values given or not that its [...]
// parts depend on: the key and the English form as the choice resolves them.
void AddPatterns(const TMessage& m, TIndex& ix) {
  std::vector<int> optional;
  for (std::size_t i = 0; i < m.Own.size(); ++i) {
    if (m.Own[i] != '[') continue;
    const std::size_t close = m.Own.find(']', i);
    for (std::size_t j = i; j < close && j < m.Own.size(); ++j)
      if (const auto p = PlaceholderAt(m.Own, j)) optional.push_back(p->Slot);
    i = close == std::string_view::npos ? m.Own.size() : close;
  }
  for (unsigned choice = 0; choice < (1u << optional.size()); ++choice) {
    const auto given = [&](int slot) {
      for (std::size_t k = 0; k < optional.size(); ++k)
        if (optional[k] == slot && !(choice & (1u << k))) return false;
      return true;
    };
    TPattern p;
    p.Own = ix.Forms.emplace_back(ResolveParts(m.Own, given));
    p.English = ix.Forms.emplace_back(ResolveParts(m.English, given));
    if (SplitPattern(p.Own, p)) ix.Patterns.push_back(std::move(p));
    else AddExact(p.Own, p.English, ix);
  }
}

const TIndex& Index() {
  static const TIndex index = [] {
    TIndex ix;
    for (const TMessage& m : msg::kMessages) {
      if (m.English.empty()) continue;  // the same in every language
      TPattern p;
      if (SplitPattern(m.Own, p)) {
        AddPatterns(m, ix);
      } else {
        AddExact(m.Own, m.English, ix);
      }
    }
    std::stable_sort(ix.Patterns.begin(), ix.Patterns.end(),
                     [](const TPattern& a, const TPattern& b) { return a.LiteralLength > b.LiteralLength; });
    std::stable_sort(ix.Phrases.begin(), ix.Phrases.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return ix;
  }();
  return index;
}

bool IsDecimal(std::string_view v) {
  if (!v.empty() && v.front() == '-') v.remove_prefix(1);
  return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Matches text against the pattern from piece k on; the values go to
// `values` (one per placeholder). Each placeholder takes at least one byte.
bool MatchFrom(const TPattern& p, std::string_view text, std::size_t k, std::vector<std::string_view>& values) {
  if (k == p.Slots.size()) return text == p.Pieces[k];
  if (text.substr(0, p.Pieces[k].size()) != p.Pieces[k]) return false;
  text.remove_prefix(p.Pieces[k].size());
  const std::string_view next = p.Pieces[k + 1];
  const bool last = k + 1 == p.Slots.size();
  for (std::size_t end = 1; end <= text.size(); ++end) {
    if (last) {
      // The last placeholder ends where the final piece begins.
      end = text.size() >= next.size() ? text.size() - next.size() : 0;
      if (end == 0 || text.substr(end) != next) return false;
    } else {
      end = text.find(next, end);
      if (end == std::string_view::npos) return false;
      if (next.empty()) return false;  // two placeholders side by side cannot be split
    }
    values[k] = text.substr(0, end);
    if (p.Numeric[k] && !IsDecimal(values[k])) {
      // A longer value holds the same non-digit: no later end can match.
      return false;
    }
    if (MatchFrom(p, text.substr(end), k + 1, values)) return true;
    if (last) return false;
  }
  return false;
}

std::string Fill(const TPattern& p, const std::vector<std::string_view>& values) {
  std::string out;
  for (std::size_t i = 0; i < p.English.size();) {
    const auto placeholder = PlaceholderAt(p.English, i);
    if (!placeholder) {
      out += p.English[i++];
      continue;
    }
    for (std::size_t s = 0; s < p.Slots.size(); ++s)
      if (p.Slots[s] == placeholder->Slot) {
        const std::string value(values[s]);
        out += p.Nested[s] ? ToEnglish(value) : value;
        break;
      }
    i = placeholder->End;
  }
  return out;
}

std::optional<std::string> Lookup(const std::string& text) {
  const TIndex& ix = Index();
  if (auto it = ix.Exact.find(text); it != ix.Exact.end()) return std::string(it->second);
  for (const TPattern& p : ix.Patterns) {
    std::vector<std::string_view> values(p.Slots.size());
    if (MatchFrom(p, text, 0, values)) return Fill(p, values);
  }
  return std::nullopt;
}

std::atomic<TLanguage> gLanguage{TLanguage::Chinese};
std::atomic<bool> gChosen{false};

}  // namespace

bool HasCjk(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0xE0 || b >= 0xF0 || i + 2 >= text.size()) continue;
    const unsigned cp = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                        (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    if ((cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF))
      return true;
    i += 2;
  }
  return false;
}

std::optional<TLanguage> ParseLanguage(std::string_view name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "en" || lower == "english") return TLanguage::English;
  if (lower == "zh" || lower == "chinese") return TLanguage::Chinese;
  return std::nullopt;
}

TLanguage LanguageFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view v(value);
    return v.substr(0, 2) == "en" ? TLanguage::English : TLanguage::Chinese;
  }
  return TLanguage::Chinese;
}

void SetLanguage(TLanguage language) {
  gLanguage = language;
  gChosen = false;
}
void ChooseLanguage(TLanguage language) {
  gLanguage = language;
  gChosen = true;
}
TLanguage Language() { return gLanguage; }

std::string Translate(const std::string& text) {
  return Language() == TLanguage::English ? ToEnglish(text) : text;
}

std::string TranslateWhole(const std::string& text) {
  if (Language() != TLanguage::English) return text;
  const TIndex& ix = Index();
  const auto it = ix.Exact.find(text);
  return it == ix.Exact.end() ? text : std::string(it->second);
}

std::string ToEnglish(const std::string& text) {
  if (!HasCjk(text)) return text;
  if (auto english = Lookup(text)) return *english;
  const TIndex& ix = Index();
  // A known text followed by a value (a path, a number): the value stays.
  for (const auto& [own, english] : ix.Phrases)
    if (text.size() > own.size() && text.compare(0, own.size(), own) == 0)
      return std::string(english) + text.substr(own.size());
  // Known texts joined with figures: each known piece in English.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::pair<std::string_view, std::string_view>* hit = nullptr;
    for (const auto& phrase : ix.Phrases)
      if (text.compare(i, phrase.first.size(), phrase.first) == 0) {
        hit = &phrase;
        break;
      }
    if (hit) {
      out += hit->second;
      i += hit->first.size();
    } else {
      out += text[i++];
    }
  }
  // A piece the table does not know may be the user's: shown as it is.
  return HasCjk(out) ? text : out;
}

bool HasEnglish(const std::string& text) { return !HasCjk(text) || Lookup(text).has_value(); }

const char* CommandLineText(const TMessage& message) {
  return (gChosen && Language() == TLanguage::Chinese ? message.Own : message.English).data();
}

std::string CommandLineText(const TMessage& message, std::initializer_list<TValue> values) {
  return Format(CommandLineText(message), values);
}

}  // namespace kestrav

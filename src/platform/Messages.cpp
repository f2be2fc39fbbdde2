/*
 * Turns a numbered pattern into text in two passes. ResolveParts first settles the [...] parts,
 * asking a callback whether the values they need are given, and Format then replaces the
 * placeholders that remain. PlaceholderAt is the parser both passes share, so they agree on what
 * counts as a placeholder.
 */
#include "platform/Messages.h"

#include <vector>

namespace kestrav {

std::optional<TPlaceholder> PlaceholderAt(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  std::size_t i = at + 1;
  TPlaceholder p;
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    p.Slot = p.Slot * 10 + (text[i] - '0');
    ++i;
    digits = true;
  }
  if (i < text.size() && (text[i] == 'n' || text[i] == 't')) p.Kind = text[i++];
  if (!digits || i >= text.size() || text[i] != '}') return std::nullopt;
  p.End = i + 1;
  return p;
}

std::string ResolveParts(std::string_view pattern, const std::function<bool(int slot)>& given) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // An opening bracket with no closing one is copied as plain text.
    const std::size_t close = pattern[i] == '[' ? pattern.find(']', i) : std::string_view::npos;
    if (close == std::string_view::npos) {
      out += pattern[i];
      continue;
    }
    const std::string_view part = pattern.substr(i + 1, close - i - 1);
    bool keep = true;
    for (std::size_t j = 0; j < part.size(); ++j)
      if (const auto p = PlaceholderAt(part, j)) keep = keep && given(p->Slot);
    if (keep) out += part;
    i = close;
  }
  return out;
}

std::string Format(std::string_view pattern, std::initializer_list<TValue> values) {
  const std::vector<const TValue*> byNumber = [&] {
    std::vector<const TValue*> v;
    for (const TValue& value : values) v.push_back(&value);
    return v;
  }();
  const auto given = [&](int slot) {
    return slot < static_cast<int>(byNumber.size()) && byNumber[static_cast<std::size_t>(slot)]->Given();
  };
  // Brackets are resolved before values go in, so a value such as "a[1]" keeps its brackets.
  const std::string resolved = ResolveParts(pattern, given);
  std::string out;
  for (std::size_t i = 0; i < resolved.size();) {
    if (const auto p = PlaceholderAt(resolved, i)) {
      // A value that is not given writes nothing, yet its placeholder is still skipped.
      if (given(p->Slot)) out += byNumber[static_cast<std::size_t>(p->Slot)]->Text();
      i = p->End;
    } else {
      out += resolved[i++];
    }
  }
  return out;
}

}  // namespace kestrav

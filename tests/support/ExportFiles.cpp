#include "support/ExportFiles.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace kestrav::test {

CsvFile ParseCsv(const std::string& text) {
  CsvFile out;
  CsvRecord record;
  std::string field;
  bool quoted = false, any = false;
  std::size_t i = 0;
  const auto endField = [&] {
    record.push_back(quoted || !field.empty() ? CsvCell(field) : std::nullopt);
    field.clear();
    quoted = false;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' && field.empty() && !quoted) {
      quoted = true;
      ++i;
      for (;;) {
        if (i >= text.size()) {
          out.Error = "unclosed quote";
          return out;
        }
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
      if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
        out.Error = "text after a closing quote";
        return out;
      }
      any = true;
      continue;
    }
    if (c == '"') {
      out.Error = "quote inside an unquoted field";
      return out;
    }
    if (c == ',') {
      endField();
      any = true;
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      endField();
      out.Records.push_back(std::move(record));
      record.clear();
      any = false;
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    field += c;
    any = true;
    ++i;
  }
  if (any || !field.empty()) {
    endField();
    out.Records.push_back(std::move(record));
  }
  return out;
}

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Top-level items of the parenthesised list starting at `open` (which
// holds '('), skipping strings and brackets; -1 when it is not closed.
int CountItems(const std::string& s, std::size_t open, std::size_t& close) {
  int depth = 0, items = 1;
  for (std::size_t i = open; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\'') {
      for (++i; i < s.size(); ++i)
        if (s[i] == '\'') {
          if (i + 1 < s.size() && s[i + 1] == '\'') ++i;
          else break;
        }
    } else if (c == '[') {
      for (++i; i < s.size(); ++i)
        if (s[i] == ']') {
          if (i + 1 < s.size() && s[i + 1] == ']') ++i;
          else break;
        }
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) {
        close = i;
        return items;
      }
    } else if (c == ',' && depth == 1) {
      ++items;
    }
  }
  return -1;
}

}  // namespace

TsqlScript ReadTsql(const std::string& text) {
  TsqlScript out;
  std::string statement;
  std::map<std::int64_t, std::int64_t> insertsOnLine;
  std::int64_t line = 1, statementLine = 1;
  std::size_t i = 0;
  const auto finish = [&] {
    const auto first = statement.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
      statement.clear();
      return;
    }
    const std::string s = statement.substr(first);
    out.Statements.push_back(s);
    if (Upper(s.substr(0, 11)) == "INSERT INTO") {
      ++out.Inserts;
      if (s.find('\n') != std::string::npos) ++out.MultiLineInserts;
      ++insertsOnLine[statementLine];
      std::size_t close = 0;
      const std::size_t columnsAt = s.find('(');
      const int columns = columnsAt == std::string::npos ? -1 : CountItems(s, columnsAt, close);
      const std::size_t valuesAt = columns < 0 ? std::string::npos : Upper(s).find("VALUES", close);
      const std::size_t valuesOpen = valuesAt == std::string::npos ? valuesAt : s.find('(', valuesAt);
      std::size_t end = 0;
      const int values = valuesOpen == std::string::npos ? -2 : CountItems(s, valuesOpen, end);
      if (columns != values) ++out.BadInserts;
    }
    statement.clear();
  };
  while (i < text.size()) {
    const char c = text[i];
    if (statement.find_first_not_of(" \t\r\n") == std::string::npos) statementLine = line;
    // A GO line between statements.
    if ((i == 0 || text[i - 1] == '\n') && statement.find_first_not_of(" \t\r\n") == std::string::npos &&
        Upper(text.substr(i, 2)) == "GO") {
      std::size_t j = i + 2;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r')) ++j;
      if (j >= text.size() || text[j] == '\n') {
        ++out.GoLines;
        statement.clear();
        i = j;
        continue;
      }
    }
    if (c == '\n') ++line;
    if (c == '\'' || c == '[') {
      const char close = c == '\'' ? '\'' : ']';
      statement += c;
      ++i;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == '\n') ++line;
        statement += text[i];
        if (text[i] == close) {
          if (i + 1 < text.size() && text[i + 1] == close) {
            statement += close;
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        ++i;
      }
      if (!closed) {
        out.Error = c == '\'' ? "unclosed string" : "unclosed bracket";
        return out;
      }
      continue;
    }
    if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      if (end == std::string::npos) {
        out.Error = "unclosed comment";
        return out;
      }
      line += std::count(text.begin() + static_cast<std::ptrdiff_t>(i), text.begin() + static_cast<std::ptrdiff_t>(end), '\n');
      i = end + 2;
      continue;
    }
    if (c == ';') {
      finish();
      ++i;
      continue;
    }
    statement += c;
    ++i;
  }
  if (statement.find_first_not_of(" \t\r\n") != std::string::npos) out.Error = "statement without ';' at the end";
  for (const auto& [l, n] : insertsOnLine) out.InsertsPerLine = std::max(out.InsertsPerLine, n);
  return out;
}

}  // namespace kestrav::test

#include "support/CorpusManifest.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/TestPaths.h"

namespace kestrav::test {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string ManifestLine::Name() const { return File.substr(File.find('/') + 1); }

bool ManifestLine::IsDataFile() const {
  const std::string lower = Lower(File);
  return EndsWith(lower, ".mdf") || EndsWith(lower, ".ndf");
}

bool ManifestLine::IsPrimaryFile() const { return EndsWith(Lower(File), ".mdf"); }

std::optional<std::size_t> ManifestLine::NotedUserTables() const {
  if (Note.find("no user tables") != std::string::npos) return 0;
  static const std::regex count(R"((\d+) user tables)");
  std::smatch m;
  if (std::regex_search(Note, m, count)) return static_cast<std::size_t>(std::stoul(m[1]));
  return std::nullopt;
}

std::map<std::string, std::int64_t> ManifestLine::NotedTableRows() const {
  static const std::regex tables(R"(user tables: ([^;|]*))");
  static const std::regex table(R"(([^,]+)\((\d+)\))");
  std::map<std::string, std::int64_t> rows;
  std::smatch m;
  if (!std::regex_search(Note, m, tables)) return rows;
  const std::string list = m[1];
  for (auto it = std::sregex_iterator(list.begin(), list.end(), table); it != std::sregex_iterator(); ++it)
    rows[Trimmed((*it)[1])] = std::stoll((*it)[2]);
  return rows;
}

std::vector<std::string> ManifestLine::NotedGhostTables() const {
  static const std::regex ghosts(R"(ghost records \(deleted rows\)[^;|]*? in (?:user tables? )?([^;|]*))");
  std::vector<std::string> names;
  std::smatch m;
  if (!std::regex_search(Note, m, ghosts)) return names;
  std::string list = m[1];
  for (std::size_t at; (at = list.find(" and ")) != std::string::npos;) list.replace(at, 5, ",");
  std::istringstream split(list);
  for (std::string name; std::getline(split, name, ',');)
    if (!Trimmed(name).empty()) names.push_back(Trimmed(name));
  return names;
}

std::vector<ManifestLine> CorpusManifest() {
  std::vector<ManifestLine> lines;
  const std::string dir = CorpusDir();
  if (dir.empty()) return lines;
  std::ifstream in(dir + "/MANIFEST.tsv");
  std::string text;
  std::getline(in, text);  // the column names
  while (std::getline(in, text)) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::vector<std::string> fields;
    std::istringstream split(text);
    for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
    if (fields.size() < 8) continue;
    fields.resize(9);
    ManifestLine line;
    line.File = fields[0];
    line.Repository = fields[1];
    line.PathInRepository = fields[2];
    line.Commit = fields[3];
    line.SizeBytes = std::stoull(fields[4]);
    if (!fields[5].empty() && std::all_of(fields[5].begin(), fields[5].end(), [](unsigned char c) { return std::isdigit(c); }))
      line.Pages = static_cast<std::size_t>(std::stoull(fields[5]));
    line.Version = fields[6];
    line.Sha256 = fields[7];
    line.Note = fields[8];
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<ManifestLine> ManifestLineOf(const std::string& file) {
  for (ManifestLine& line : CorpusManifest())
    if (line.File == file) return std::move(line);
  return std::nullopt;
}

const std::vector<CutFile>& CutCorpusFiles() {
  // The OrmLite test database as committed: its header declares 288 pages
  // (2359296 bytes), the repository's copy holds the first 184.
  static const std::vector<CutFile> files = {
      {"655/ServiceStack__ServiceStack.OrmLite__Database1.mdf", 288},
  };
  return files;
}

std::optional<std::size_t> DeclaredPagesOfCutFile(const std::string& file) {
  for (const CutFile& cut : CutCorpusFiles())
    if (cut.File == file) return cut.DeclaredPages;
  return std::nullopt;
}

}  // namespace kestrav::test

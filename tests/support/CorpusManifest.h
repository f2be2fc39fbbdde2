// The corpus's MANIFEST.tsv: one line a file, with the facts a test judges
// that file by. The corpus grows, so tests go file by file through these
// lines and pin no totals over the folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrav::test {

struct ManifestLine {
  std::string File;  // relative to the corpus: "<version folder>/<name>"
  std::string Repository;
  std::string PathInRepository;
  std::string Commit;
  std::uint64_t SizeBytes = 0;
  std::optional<std::size_t> Pages;  // 8 KiB pages the file holds; none for scripts
  std::string Version;               // the folder: the boot version, or "ndf-unknown"
  std::string Sha256;
  std::string Note;

  // The name without its folder.
  std::string Name() const;
  // A data file (.mdf or .ndf, in any case) rather than a script.
  bool IsDataFile() const;
  bool IsPrimaryFile() const;  // .mdf
  // "N user tables" or "no user tables" of the note, when it says.
  std::optional<std::size_t> NotedUserTables() const;
  // "user tables: A(3), B(0)...": the tables with the rows the note counts.
  std::map<std::string, std::int64_t> NotedTableRows() const;
  // The user tables "ghost records (deleted rows) ... in user table(s) A and
  // B" names.
  std::vector<std::string> NotedGhostTables() const;
};

// Every line of CorpusDir()/MANIFEST.tsv, in its order; empty when absent.
std::vector<ManifestLine> CorpusManifest();
// The line of one file (relative to the corpus, '/' separated), if listed.
std::optional<ManifestLine> ManifestLineOf(const std::string& file);

// Files of the corpus cut short: the header page (page 0, whose file header
// record carries the file's size in pages) declares more pages than the
// file holds, as when a copy was cut. The manifest's size and pages are
// those the file holds; the declared size is the file header's, pinned here.
struct CutFile {
  std::string File;
  std::size_t DeclaredPages;
};
const std::vector<CutFile>& CutCorpusFiles();
// The pages a file's header declares when the file is cut, else nullopt.
std::optional<std::size_t> DeclaredPagesOfCutFile(const std::string& file);

}  // namespace kestrav::test

// What the command line's commands share: their options, the reporter that
// prints to standard error, checks of input paths, and the printing of
// tab-separated lines and CSV to standard output.
#pragma once

#include <chrono>
#include <iostream>
#include <optional>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "jobs/Recover.h"
#include "platform/Messages.h"
#include "platform/Translations.h"

namespace kestrav::cli {

// Parsed options: positional words and --name [value] pairs.
struct Options {
  std::vector<std::string> Positional;
  std::map<std::string, std::string> Values;
  std::set<std::string> Flags;
};

// Parses args against the allowed value options and flags; an unknown
// option or a missing value gives a message.
bool Parse(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
           const std::set<std::string>& flags, Options& out, std::string& error);

// "kestrav: COMMAND: ERROR (see kestrav COMMAND --help)" on standard
// error; kExitUsage.
int Usage(const std::string& command, const std::string& error);

// Standard output judged as an output of the command line `args`: a file
// (or device) there may be none of the files the command reads (those its
// arguments name but an --out, and every file of a store named), nor lie
// on a source they name or record. "" when allowed, else the refusal.
std::string StdoutRefusal(const std::vector<std::string>& args);

// True when standard output / standard error is a terminal.
bool StdoutIsTerminal();
bool StderrIsTerminal();
// A name from disk as standard output shows it: escaped on a terminal,
// as it is in a file or a pipe.
std::string ShownName(const std::string& name);

// The path made absolute and normal; as given when that fails.
std::string Absolute(const std::string& path);
// A readable regular file (or block device when allowed); otherwise a
// one-line usage message and false.
bool CheckInput(const std::string& command, const std::string& path, const char* what, bool allowDevice);
// --file-id N of a store command: the file whose fragment table to load.
// 0 when the option is absent; false after the usage message.
bool ParseFileId(Options& o, const std::string& command, std::int32_t& fileId, int& status);

// Where the running command had got when it was interrupted ("" before
// any progress): the sector, table and rows, or percentage last reported.
std::string InterruptedWhere();
void NoteWhere(const std::string& where);

// The engines' and workflows' reporter on a terminal: lines and messages go
// to standard error as they come; a scan's progress is shown there when it
// is a terminal.
class TConsoleReporter : public TRecoverReporter {
 public:
  TConsoleReporter();
  ~TConsoleReporter() override;

  void Line(const std::string& text) override { Print(text); }
  void Message(const std::string& text) override { Print(text); }
  void Warning(const std::string& text) override { Print(CommandLineText(msg::kWarning) + text); }
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  void SectorCount(std::int64_t total) override { total_ = total; }
  void SectorReached(std::int64_t sector) override {
    sector_ = sector;
    NoteWhere("sector " + std::to_string(sector));
  }
  void Percent(int percent) override {
    if (table_.empty()) NoteWhere(std::to_string(percent) + "%");
  }
  // SIGINT or SIGTERM asks the scan to stop (platform/Interrupt.h).
  bool StopRequested() override;
  // Clears a progress line before the summary.
  void EndProgress();
  void TableBegins(std::size_t index, std::size_t count, const std::string& name) override;
  void RowsWritten(std::int64_t rows) override;
  void Yield() override;

  void HeadNotFound(const std::string& head) override;
  void HeadNamesNoFile(std::int32_t pages) override;
  void FileBegins(std::size_t index, std::size_t count, const std::string& head) override;
  void NoDeclaredSize(const std::string& head) override;
  void CannotCreate(const std::string& name, const std::string& folder) override;

 private:
  void Print(const std::string& text);
  // An export's table and its rows so far, at most every 200 ms unless `now`.
  void ShowTable(bool now);
  // Standard error's line of its own, clearing a progress line first.
  void PrintRaw(const std::string& line);

  bool progress_ = false;
  bool progressShown_ = false;
  std::string table_;
  std::int64_t rows_ = 0;
  std::int64_t total_ = 0;
  std::int64_t sector_ = -1;
  std::chrono::steady_clock::time_point lastProgress_{};
};

// SIGINT and SIGTERM request the stop of the running command; a second one
// ends the process at once (status 130).
void InstallInterruptHandlers();

// One line of tab-separated cells on standard output.
template <typename Cells>
void PrintTabbed(const Cells& cells) {
  const char* separator = "";
  for (const auto& cell : cells) {
    std::cout << separator << cell;
    separator = "\t";
  }
  std::cout << "\n";
}

}  // namespace kestrav::cli

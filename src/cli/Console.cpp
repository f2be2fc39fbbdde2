/*
 * Turns a command's words into options, checks the paths it is to read, and judges standard output
 * before the command may write there; a bad input path or file id ends in Usage, as one line on
 * standard error. The reporter part keeps at most one unfinished progress line on standard error.
 * progressShown_ records that the cursor stands on that line, so the printing methods erase it
 * before they write a full line. Progress calls also leave their position in a text shared by the
 * whole file, which Main reads after a stop request to say where the command had got.
 */
#include "cli/Console.h"

#include <unistd.h>

#include <filesystem>

#include "platform/FileStream.h"
#include "platform/Interrupt.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/Translations.h"
#include "scan/OutputGuard.h"
#include "scan/SourceRecord.h"

namespace kestrav::cli {

// One pass from left to right. A value option takes the next word whatever it looks like, so
// "--out --force" stores "--force" as the value of --out and sets no flag. A value option given
// twice keeps its last value, and a repeated flag counts once. When it returns false, `out` still
// holds what came before the bad word, and the message is left to the caller to print.
bool Parse(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
           const std::set<std::string>& flags, Options& out, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The prefix test looks at position 0 only. A bare "--", a "-h" or a lone "-" is not an option
    // here and ends up among the positional words.
    if (a.size() > 2 && a.rfind("--", 0) == 0) {
      if (valueOptions.count(a)) {
        if (i + 1 >= args.size()) {
          error = CommandLineText(msg::kOptionNeedsValue, {a});
          return false;
        }
        // Stepping `i` inside the assignment consumes the value, so the loop does not read it
        // again as a word of its own.
        out.Values[a] = args[++i];
      } else if (flags.count(a)) {
        out.Flags.insert(a);
      } else {
        error = CommandLineText(msg::kUnknownOption, {a});
        return false;
      }
    } else {
      out.Positional.push_back(a);
    }
  }
  return true;
}

// Main calls this before the command runs, with the --lang pairs already taken out. It knows
// nothing of each command's options: every word, the command word included, is tried as a path,
// and a word that names no file or block device is skipped. Two tests follow: whether standard
// output is one of the inputs itself, then whether it lies on one of their sources.
std::string StdoutRefusal(const std::vector<std::string>& args) {
  const TPathIdentity out = IdentifyDescriptor(1);
  // A terminal or a pipe is neither a regular file nor a block device, so it can overwrite no
  // input and needs no further test.
  if (!out.Regular && !out.Block) return "";
  // The command's inputs: every file or device its arguments name (but an
  // output's), and every file of a store whose file is named.
  std::vector<std::string> inputs;
  // The leading empty entry makes the last loop judge standard output once even when the arguments
  // name no source.
  std::vector<std::optional<TSourceRecord>> sources = {std::nullopt};
  static const char* const kStoreNames[] = {"hmdf*", "ctlinfo*", "sysinfo", "source", "bitmap", "scanstate"};
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The word after --out is where the command writes. Without this skip, an output that already
    // exists would be counted as an input.
    if (i > 0 && args[i - 1] == "--out") continue;
    const TPathIdentity in = IdentifyPath(args[i]);
    if (!in.Regular && !in.Block) continue;
    inputs.push_back(args[i]);
    sources.push_back(DescribeSource(args[i]));
    const std::string folder = ExtractFilePath(Absolute(args[i]));
    // A "sysinfo" beside a named regular file marks its folder as a store. For "check /s/frag", an
    // existing /s/sysinfo makes every file in /s/ that matches the patterns an input too. The
    // folder of a block device is not searched.
    if (!in.Regular || !FileExists(folder + "sysinfo")) continue;
    for (const char* pattern : kStoreNames)
      for (const std::string& name : FindFiles(folder, pattern, 100000)) inputs.push_back(folder + name);
    // The store's own record names the source it was scanned from, so a command given only the
    // store is still kept from writing onto that source.
    if (auto record = ReadSourceRecord(folder)) sources.push_back(std::move(record));
  }
  // Device and inode are compared instead of path texts, so a hard link or another spelling of the
  // same file is recognised as well.
  for (const std::string& input : inputs) {
    const TPathIdentity in = IdentifyPath(input);
    if (in.Dev == out.Dev && in.Ino == out.Ino) return Translate(msg::kStdoutIsInput) + input;
  }
  for (const auto& source : sources) {
    const TOutputVerdict verdict = JudgeOpenOutput(1, {source, {}, true});
    if (verdict != TOutputVerdict::Allowed)
      return Translate(msg::kStdoutIsInput) + " " + Translate(OutputRefusalMessage(verdict, source ? source->Path : ""));
  }
  return "";
}

// Asks the descriptor and not std::cout, so the answer stays the same while Main has another
// buffer behind the stream.
bool StdoutIsTerminal() { return isatty(1) != 0; }
bool StderrIsTerminal() { return isatty(2) != 0; }

// TerminalText runs without keepLines here, so a line feed inside a name shows as \x0a on a
// terminal and the name stays on one line.
std::string ShownName(const std::string& name) { return StdoutIsTerminal() ? TerminalText(name) : name; }

// Returns the status so that a caller can report and leave in one statement. An empty `command`
// drops both the prefix and the word in the help hint, for errors that belong to no known command.
int Usage(const std::string& command, const std::string& error) {
  std::cerr << "kestrav: " << (command.empty() ? "" : command + ": ") << error
            << CommandLineText(msg::kSeeHelp, {command.empty() ? "" : command + " "}) << "\n";
  return kExitUsage;
}

namespace {

// Each CR becomes one LF. Left in place, it would send a terminal's cursor back over the text just
// written, or come out of TerminalText as \x0d.
std::string Printable(std::string text) {
  // Message texts use CR as their line break.
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

}  // namespace

// Decided once for the reporter's life. Yield and ShowTable draw nothing when it is false, so a
// redirected log gets no carriage returns or erase sequences from them.
TConsoleReporter::TConsoleReporter() : progress_(isatty(2) != 0) {}

// Leaves the last progress line readable and only ends it, so whatever is written next starts on a
// line of its own. EndProgress, in contrast, wipes the line.
TConsoleReporter::~TConsoleReporter() {
  if (progressShown_) std::cerr << "\n";
}

// The CR goes back to the first column and ESC [K erases from there to the end of the line.
// Calling it again does nothing, since the flag is cleared.
void TConsoleReporter::EndProgress() {
  if (progressShown_) std::cerr << "\r\033[K" << std::flush;
  progressShown_ = false;
}

namespace {
// Kept outside the reporter because Main, which has no reporter at hand, reads it after the
// command has ended. Each NoteWhere replaces the whole text.
std::string where;  // InterruptedWhere
}  // namespace

std::string InterruptedWhere() { return where; }
void NoteWhere(const std::string& text) { where = text; }

void InstallInterruptHandlers() { CatchStopRequests(kExitInterrupted); }

bool TConsoleReporter::StopRequested() { return InterruptRequested(); }

// `index` counts from 0 and is shown from 1: index 0 of 3 tables gives 1 and 3. The name is
// escaped here once, so RowsWritten and ShowTable can reuse table_ as it is; a second escape would
// double its backslashes. A table_ that is not empty also stops Percent from replacing the noted
// position. rows_ is reset before the draw, or the new table would start with the count of the
// previous one.
void TConsoleReporter::TableBegins(std::size_t index, std::size_t count, const std::string& name) {
  table_ = CommandLineText(msg::kTableProgress, {index + 1, count, TerminalText(name)});
  NoteWhere(table_);
  rows_ = 0;
  ShowTable(true);
}

// `rows` is the table's total so far, not an increment. The position is noted on every call but
// the line is redrawn only at intervals, so an interrupt message can be ahead of the count last
// seen on the screen.
void TConsoleReporter::RowsWritten(std::int64_t rows) {
  rows_ = rows;
  NoteWhere(table_ + ", " + std::to_string(rows) + " rows");
  ShowTable(false);
}

// SectorReached only stores the position; the drawing happens here. sector_ starts at -1, so
// nothing is shown before the first sector is reported.
void TConsoleReporter::Yield() {
  if (!progress_ || sector_ < 0) return;
  const auto now = std::chrono::steady_clock::now();
  // With a line drawn at 1000 ms, a call at 1150 ms returns and one at 1200 ms draws again. The
  // steady clock keeps this spacing when the system time is changed.
  if (now - lastProgress_ < std::chrono::milliseconds(200)) return;
  lastProgress_ = now;
  std::cerr << "\r" << CommandLineText(msg::kSectorProgress, {sector_, total_}) << std::flush;
  progressShown_ = true;
}

void TConsoleReporter::HeadNotFound(const std::string& head) {
  PrintRaw("kestrav: " + CommandLineText(msg::kNoHeadPageFile, {TerminalText(head)}));
}

void TConsoleReporter::HeadNamesNoFile(std::int32_t pages) {
  PrintRaw("kestrav: " + CommandLineText(msg::kHeadNamesNoFile, {pages}));
}

// This is a full line that stays, not a progress line to be overwritten, yet it is printed only
// when standard error is a terminal. `index` counts from 0, so the first of two files shows 1 and
// 2.
void TConsoleReporter::FileBegins(std::size_t index, std::size_t count, const std::string& head) {
  if (StderrIsTerminal())
    PrintRaw("kestrav: recover: " + CommandLineText(msg::kRecoverFile, {index + 1, count, ExtractFileName(head)}));
}

void TConsoleReporter::NoDeclaredSize(const std::string& head) {
  PrintRaw("kestrav: recover: " + CommandLineText(msg::kNoFileSize, {ExtractFileName(head)}));
}

void TConsoleReporter::CannotCreate(const std::string& name, const std::string& folder) {
  PrintRaw("kestrav: recover: " + CommandLineText(msg::kNoNewFile, {name, folder}));
}

// Writes the line as it is, neither translated nor escaped, so callers pass finished text. Print
// is the path for texts that still need both.
void TConsoleReporter::PrintRaw(const std::string& line) {
  if (progressShown_) {
    std::cerr << "\r\033[K";
    progressShown_ = false;
  }
  std::cerr << line << "\n";
}

// Translate gets the text as the engine sent it, before any character is changed. Then CR becomes
// LF, and last, on a terminal only, control characters are escaped, with keepLines sparing the
// line breaks just made. A redirected log receives the text without escapes.
void TConsoleReporter::Print(const std::string& text) {
  if (progressShown_) {
    std::cerr << "\r\033[K";
    progressShown_ = false;
  }
  const std::string shown = Printable(Translate(text));
  std::cerr << (StderrIsTerminal() ? TerminalText(shown, true) : shown) << "\n";
}

// `now` skips the waiting time but not the terminal test, so a new table appears at once even if
// the previous line is only 50 ms old. That draw also restarts the interval for the row counts
// that follow.
void TConsoleReporter::ShowTable(bool now) {
  if (!progress_) return;
  const auto at = std::chrono::steady_clock::now();
  if (!now && at - lastProgress_ < std::chrono::milliseconds(200)) return;
  lastProgress_ = at;
  std::cerr << "\r\033[K" << CommandLineText(msg::kRowsProgress, {table_, rows_}) << std::flush;
  progressShown_ = true;
}

// Works on the path's text, so the file need not exist and symbolic links are not resolved:
// "/a/b/../c" gives "/a/c" whatever b is. A device namespace path is returned before any of this.
// The error_code form makes a failure return the path as given instead of throwing.
std::string Absolute(const std::string& path) {
  if (IsDeviceNamespacePath(path)) return path;
  std::error_code ec;
  auto p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

// The tests run from the most basic to the most specific, so the user gets one message that names
// the first real obstacle: missing, a directory, the wrong kind of file, then unreadable. The
// status from Usage is dropped here; the caller learns only false and has to choose its own exit
// status.
bool CheckInput(const std::string& command, const std::string& path, const char* what, bool allowDevice) {
  const TPathIdentity id = IdentifyPath(path);
  if (!id.Exists) {
    Usage(command, CommandLineText(msg::kInputMissing, {what, path}));
    return false;
  }
  if (id.Directory) {
    Usage(command, CommandLineText(msg::kInputIsDirectory, {what, path}));
    return false;
  }
  // Pipes, sockets and character devices are refused in either case; allowDevice lets in block
  // devices only.
  if (!id.Regular && !(allowDevice && id.Block)) {
    Usage(command, CommandLineText(msg::kInputNotAFile, {what, path}));
    return false;
  }
  if (!IsReadable(path)) {
    Usage(command, CommandLineText(msg::kInputUnreadable, {what, path}));
    return false;
  }
  return true;
}

// `status` is set only on failure, and then `fileId` may already hold the rejected number, so the
// result must be tested before either is used. Since "0" is refused like 40000, a `fileId` of 0
// after true can only mean that the option was absent.
bool ParseFileId(Options& o, const std::string& command, std::int32_t& fileId, int& status) {
  fileId = 0;
  // This test has to come before the lookups below: operator[] would otherwise insert an empty
  // --file-id into the options.
  if (!o.Values.count("--file-id")) return true;
  if (!TryStrToInt(o.Values["--file-id"], fileId) || fileId < 1 || fileId > 32767) {
    status = Usage(command, CommandLineText(msg::kFileIdInvalid, {o.Values["--file-id"]}));
    return false;
  }
  return true;
}

}  // namespace kestrav::cli

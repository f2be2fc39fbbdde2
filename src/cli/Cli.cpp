#include "cli/Cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <streambuf>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "assemble/Combine.h"
#include "assemble/CreateMdf.h"
#include "assemble/FragmentList.h"
#include "assemble/PageCheck.h"
#include "assemble/SecondSearch.h"
#include "format/Version.h"
#include "browse/Database.h"
#include "browse/Export.h"
#include "browse/TableRows.h"
#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "platform/Translations.h"
#include "scan/DataFile.h"
#include "scan/OpenStore.h"
#include "scan/OutputGuard.h"
#include "scan/Scan.h"
#include "scan/SourceRecord.h"
#include "volume/Volume.h"

namespace kestrav::cli {
namespace {

const char* const kUsage =
    "kestrav - recover deleted or formatted-away SQL Server data files (.mdf/.ndf)\n"
    "\n"
    "Usage:\n"
    "  kestrav scan SOURCE --store FILE [--whole-disk] [--format-mode] [--all-sectors]\n"
    "               [--file-id N] [--no-continuity]\n"
    "  kestrav recover SOURCE --store FILE --out DIR [scan options]\n"
    "  kestrav store FILE\n"
    "  kestrav create-mdf FILE --head HMDF --out OUT [--manual ROW[,ROW...]|--manual next] [--force]\n"
    "  kestrav check FILE --head HMDF [--rounds N]\n"
    "  kestrav combine FILE --head HMDF --out OUT [--rounds N] [--force]\n"
    "  kestrav create-data-file FILE --head HMDF --out OUT [--force]\n"
    "  kestrav tables DB\n"
    "  kestrav tables --store FILE --head HMDF\n"
    "  kestrav rows DB TABLE [--all] [--strict]\n"
    "  kestrav rows --store FILE --head HMDF TABLE [--all] [--strict]\n"
    "  kestrav export DB --out DIR [--format csv|sql|both] [--table NAME ...] [--null TEXT] [--force]\n"
    "  kestrav export --store FILE --head HMDF --out DIR [export options]\n"
    "  Every command that opens a store takes --file-id N: the file whose fragments to use\n"
    "  (default: the store's only one).\n"
    "  kestrav COMMAND --help\n"
    "  --lang en|zh (any command): messages in English or as the program's own texts; without\n"
    "  it the locale decides (LC_ALL, LC_MESSAGES, LANG: en_* is English). Standard output\n"
    "  (tables, rows, lists) is data and stays as it is.\n"
    "\n"
    "The source is only ever read. Put the store on another drive than the source.\n"
    "An output is never the scanned source, a file on it or on its disk, a device, a file\n"
    "of the store or an input of the command; an existing output is replaced only with\n"
    "--force.\n"
    "Exit status: 0 success, 1 a failure was reported, 2 bad option or missing file,\n"
    "3 scan found no database file start, 4 create-mdf size check did not confirm,\n"
    "5 check or recover reported missing pages, 6 rows or export reported lost or suspect rows.\n";

const std::map<std::string, std::string> kCommandHelp = {
    {"scan",
     "kestrav scan SOURCE --store FILE [options]\n"
     "  Scans SOURCE (a partition image, a whole-disk image or a block device), read-only,\n"
     "  for the pages of a SQL Server data file and writes the fragment store: FILE is the\n"
     "  fragment file; the store's other files go beside it (the folder is created).\n"
     "  --whole-disk     SOURCE is a whole disk, not one partition (format/ghost mode,\n"
     "                   every sector; the scan starts at once)\n"
     "  --format-mode    the file was lost by formatting or partitioning: probe every sector\n"
     "  --all-sectors    also scan clusters the file system marks in use\n"
     "  --file-id N      look for a secondary data file (.ndf) of file id N (N > 1)\n"
     "  --no-continuity  do not bridge small gaps of unreadable or foreign blocks\n"
     "  Messages and the scan log go to standard error.\n"
     "  Exit: 0 a database file start was found, 3 none was found, 1 the scan stopped.\n"},
    {"recover",
     "kestrav recover SOURCE --store FILE --out DIR [scan options]\n"
     "  The whole recovery in one command. Scans SOURCE into the store FILE (as 'kestrav scan',\n"
     "  with its options), then for every head page file found runs the second search until\n"
     "  nothing new is found and writes the file at its declared size into DIR (zero pages\n"
     "  where nothing was found, the page where two pieces touch mended), named after the\n"
     "  base name its page 32 records (hmdfN.mdf when unknown, .ndf for --file-id N > 1).\n"
     "  An existing file is never overwritten: the name gets -2, -3, ... instead.\n"
     "  Prints a table: file, version, declared pages, pages recovered, pages missing (pages\n"
     "  that held data and were not found), tables readable.\n"
     "  Exit: 0 every file complete, 5 pages are missing, 3 no database file was found,\n"
     "  1 a failure.\n"},
    {"store",
     "kestrav store FILE [--file-id N]\n"
     "  Opens the fragment store whose fragment file is FILE, prints its head page files\n"
     "  one per line, then the fragment table as tab-separated lines with the header\n"
     "  碎片 filepos length pageid at.\n"
     "  --file-id N  the fragment table of file N (ctlinfoN); default: the store's only one\n"},
    {"create-mdf",
     "kestrav create-mdf FILE --head HMDF --out OUT [--manual ROW[,ROW...]|--manual next] [--force]\n"
     "  Writes the data file OUT from the store FILE, starting from the head page file HMDF\n"
     "  (a name printed by 'kestrav store', or a path). Without --manual, follow-on fragments\n"
     "  are chosen by page number automatically. With --manual, each time the choice is not\n"
     "  unique the next listed row is taken (\"00000\", which ends, once the list is used\n"
     "  up); with --manual next, the row whose pageid is the smallest not below the pages\n"
     "  written so far (the longest, then the first), so gaps become zero pages.\n"
     "  OUT must not exist unless --force is given, and is never the scanned source, a file\n"
     "  on it or on its disk, a device, a file of the store or an input of the command.\n"
     "  Exit: 0 the size check confirmed the file, 4 it warned, 1 a failure.\n"},
    {"check",
     "kestrav check FILE --head HMDF [--rounds N]\n"
     "  Opens the store FILE and chooses the head page file HMDF (a name printed by 'kestrav\n"
     "  store', or a path): the fragment list holds its run. Then the second search for missed\n"
     "  fragments runs until a run finds nothing (or N runs). Each run looks at every gap of\n"
     "  the list, and at the pages after it up to the file's declared size, and adds at most\n"
     "  one fragment that lies wholly inside: the first whose pages the allocation pages (PFS,\n"
     "  IAM) and page links seen so far confirm, else the first they cannot judge. After each\n"
     "  run the list is sorted by first page. Then the page check names the PFS pages and the\n"
     "  allocated pages that the gaps between items still lack.\n"
     "  The search log and the check's lines go to standard error; the final list to standard\n"
     "  output as tab-separated lines under the header\n"
     "  序号 开始扇区 结束扇区 碎片大小(KB) 起始页面号 结束页面号 备注 (结束扇区 is the fragment's row of\n"
     "  the store's fragment table, 0 for the head run).\n"
     "  Exit: 0 no page is missing, 5 the check reported missing pages, 1 a failure.\n"},
    {"combine",
     "kestrav combine FILE --head HMDF --out OUT [--rounds N] [--force]\n"
     "  As 'kestrav check', then writes the data file OUT from the list: its items in page\n"
     "  order, zero pages in the gaps and up to the declared size, the page where two items\n"
     "  touch mended from the sectors before the second on the volume.\n"
     "  OUT must not exist unless --force is given, and is never the scanned source, a file\n"
     "  on it or on its disk, a device, a file of the store or an input of the command.\n"
     "  Exit: 0 the file was written, 1 a failure.\n"},
    {"create-data-file",
     "kestrav create-data-file FILE --head HMDF --out OUT [--force]\n"
     "  Writes OUT from the store FILE: every page of the head page file HMDF, then the data\n"
     "  and text pages of every fragment, in the order of the fragment table. The pages are\n"
     "  not in page order: the file holds every row-bearing page the scan found, for browsing.\n"
     "  OUT must not exist unless --force is given, and is never the scanned source, a file\n"
     "  on it or on its disk, a device, a file of the store or an input of the command.\n"
     "  Exit: 0 the file was written, 1 a failure.\n"},
    {"tables",
     "kestrav tables DB | kestrav tables --store FILE --head HMDF\n"
     "  Opens a data file (or a store's head page file with the fragments the second search\n"
     "  chooses for it, run until it finds nothing, cut pages mended as combine mends them)\n"
     "  and prints the user tables, one per line, in tree order.\n"
     "  Exit: 0, or 1 when the catalog cannot be read (the message names what is missing).\n"},
    {"rows",
     "kestrav rows DB TABLE [--all] [--strict] | kestrav rows --store FILE --head HMDF TABLE ...\n"
     "  Prints the rows of TABLE as CSV (RFC 4180, UTF-8, CRLF): a header of the column\n"
     "  names in column order, then the rows as the grid shows them (\"<NULL>\" for NULL).\n"
     "  The first block of about 5000 rows, or with --all every block. Every damaged page,\n"
     "  undecodable record and missing page is reported on standard error (table, page,\n"
     "  reason, rows lost or suspect). Rows of a page that fails its checksum or torn-page\n"
     "  check are printed and counted as suspect; --strict leaves them out.\n"
     "  Exit: 0, 1 when a failure was reported, 6 when rows were reported lost or suspect.\n"},
    {"export",
     "kestrav export DB --out DIR [--format csv|sql|both] [--table NAME ...] [--null TEXT] [--force]\n"
     "               [--strict]\n"
     "kestrav export --store FILE --head HMDF --out DIR [same options]\n"
     "  Writes every user table (or each TABLE named with --table, by name or schema.name) of\n"
     "  the data file DB, or of a store's head page file with its fragments as 'kestrav rows'\n"
     "  reads it, into the folder DIR (created when missing):\n"
     "    DIR/<schema>.<table>.csv  RFC 4180, UTF-8, CRLF, a header of the column names, then\n"
     "                              every row with the texts 'kestrav rows --all' prints; NULL\n"
     "                              as TEXT (--null; default an empty unquoted field, so an\n"
     "                              empty value is written \"\").\n"
     "    DIR/schema.sql            (sql, both) CREATE TABLE of every table written.\n"
     "    DIR/<schema>.<table>.sql  (sql, both) one INSERT per row, GO every 1000 rows,\n"
     "                              SET IDENTITY_INSERT around them where the table has an\n"
     "                              identity column. Run schema.sql, then these.\n"
     "  --format csv (default), sql or both.\n"
     "  File names come from the catalog's names made safe (separators, .., control and\n"
     "  reserved characters, Windows device names such as CON replaced); two tables that\n"
     "  would share a name get _2, _3, ... Nothing is written outside DIR; an existing file\n"
     "  is replaced only with --force, and never when it is an input. --strict leaves out\n"
     "  the rows of pages that fail their check.\n"
     "  Damage is reported on standard error as by 'kestrav rows'; progress too when it is a\n"
     "  terminal. A summary goes to standard output: per table its file, rows, suspect and\n"
     "  lost rows and status, then the totals.\n"
     "  Exit: 0, 1 when a table could not be exported (or nothing was, the message says\n"
     "  why), 6 when rows were reported lost or suspect.\n"},
};

// What every command on a store's head page file shares.
const char* const kStoreOptionsHelp =
    "  --file-id N  use the fragments of file N (the store's ctlinfoN); default: the store's\n"
    "               only one. A secondary file (.ndf) is scanned and assembled by its id.\n"
    "  A head page file whose page 32 names no data file (a short head run, a secondary file,\n"
    "  a damaged page) gives the warning 无效文件 and the command goes on with it.\n";

// Parsed options: positional words and --name [value] pairs.
struct Options {
  std::vector<std::string> Positional;
  std::map<std::string, std::string> Values;
  std::set<std::string> Flags;
};

// Parses args against the allowed value options and flags; an unknown
// option or a missing value gives a message.
bool Parse(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
           const std::set<std::string>& flags, Options& out, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() > 2 && a.rfind("--", 0) == 0) {
      if (valueOptions.count(a)) {
        if (i + 1 >= args.size()) {
          error = "option " + a + " needs a value";
          return false;
        }
        out.Values[a] = args[++i];
      } else if (flags.count(a)) {
        out.Flags.insert(a);
      } else {
        error = "unknown option " + a;
        return false;
      }
    } else {
      out.Positional.push_back(a);
    }
  }
  return true;
}

// ---- Standard output, checked ----

// A failed write to standard output: errno of the failure.
struct TStdoutFailed {
  int Error = 0;
};

// The buffer behind std::cout while a command runs: writes go to file
// descriptor 1 and a failed one throws TStdoutFailed, which the stream
// passes on (its exception mask holds badbit), so the command ends at once.
class TCheckedStdout : public std::streambuf {
 public:
  TCheckedStdout() { setp(buffer_, buffer_ + sizeof buffer_); }

 protected:
  int_type overflow(int_type c) override {
    Drain();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    Drain();
    return 0;
  }

 private:
  void Drain() {
    const char* at = pbase();
    while (at < pptr()) {
      const ssize_t n = ::write(1, at, static_cast<std::size_t>(pptr() - at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = n < 0 ? errno : EIO;
        setp(buffer_, buffer_ + sizeof buffer_);
        throw TStdoutFailed{error};
      }
      at += n;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
  }

  char buffer_[65536];
};

// True when standard output / standard error is a terminal.
bool StdoutIsTerminal() { return isatty(1) != 0; }
bool StderrIsTerminal() { return isatty(2) != 0; }

// A name from disk as standard output shows it: escaped on a terminal,
// as it is in a file or a pipe.
std::string ShownName(const std::string& name) { return StdoutIsTerminal() ? TerminalText(name) : name; }

int Usage(const std::string& command, const std::string& error) {
  std::cerr << "kestrav: " << (command.empty() ? "" : command + ": ") << error
            << " (see kestrav " << (command.empty() ? "" : command + " ") << "--help)\n";
  return kExitUsage;
}

std::string Printable(std::string text) {
  // Message texts use CR as their line break.
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

// The engines' reporter on a terminal: lines and messages go to standard
// error as they come; a scan's progress is shown there when it is a
// terminal; the save dialog is answered with the output of the command.
class TConsoleReporter : public TExportReporter, public TScanReporter {
 public:
  TConsoleReporter() : progress_(isatty(2) != 0) {}
  ~TConsoleReporter() override {
    if (progressShown_) std::cerr << "\n";
  }

  // The answer of the save dialog.
  std::optional<std::string> OutputPath;
  // --force: an existing output may be replaced.
  bool Force = false;

  void Line(const std::string& text) override { Print(text); }
  void Message(const std::string& text) override { Print(text); }
  void Warning(const std::string& text) override { Print("warning: " + text); }
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> AskSavePath(const std::string&, const std::string&) override { return OutputPath; }
  bool ReplacesExisting() const override { return Force; }
  void SectorCount(std::int64_t total) override { total_ = total; }
  void SectorReached(std::int64_t sector) override { sector_ = sector; }
  // Clears a progress line before the summary.
  void EndProgress() {
    if (progressShown_) std::cerr << "\r\033[K" << std::flush;
    progressShown_ = false;
  }
  void TableBegins(std::size_t index, std::size_t count, const std::string& name) override {
    table_ = "table " + std::to_string(index + 1) + " of " + std::to_string(count) + ": " + TerminalText(name);
    rows_ = 0;
    ShowTable(true);
  }
  void RowsWritten(std::int64_t rows) override {
    rows_ = rows;
    ShowTable(false);
  }
  void Yield() override {
    if (!progress_ || sector_ < 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastProgress_ < std::chrono::milliseconds(200)) return;
    lastProgress_ = now;
    std::cerr << "\rsector " << sector_ << " / " << total_ << std::flush;
    progressShown_ = true;
  }

 private:
  void Print(const std::string& text) {
    if (progressShown_) {
      std::cerr << "\r\033[K";
      progressShown_ = false;
    }
    const std::string shown = Printable(Translate(text));
    std::cerr << (StderrIsTerminal() ? TerminalText(shown, true) : shown) << "\n";
  }

  // An export's table and its rows so far, at most every 200 ms unless `now`.
  void ShowTable(bool now) {
    if (!progress_) return;
    const auto at = std::chrono::steady_clock::now();
    if (!now && at - lastProgress_ < std::chrono::milliseconds(200)) return;
    lastProgress_ = at;
    std::cerr << "\r\033[K" << table_ << ", " << rows_ << " rows" << std::flush;
    progressShown_ = true;
  }

  bool progress_ = false;
  bool progressShown_ = false;
  std::string table_;
  std::int64_t rows_ = 0;
  std::int64_t total_ = 0;
  std::int64_t sector_ = -1;
  std::chrono::steady_clock::time_point lastProgress_{};
};

std::string Absolute(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

// A readable regular file or block device; otherwise a one-line message.
bool CheckInput(const std::string& command, const std::string& path, const char* what,
                bool allowDevice) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    Usage(command, std::string(what) + " '" + path + "' does not exist");
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    Usage(command, std::string(what) + " '" + path + "' is a directory");
    return false;
  }
  if (!S_ISREG(st.st_mode) && !(allowDevice && S_ISBLK(st.st_mode))) {
    Usage(command, std::string(what) + " '" + path + "' is not a file");
    return false;
  }
  if (::access(path.c_str(), R_OK) != 0) {
    Usage(command, std::string(what) + " '" + path + "' cannot be read");
    return false;
  }
  return true;
}

// --file-id N of a store command: the file whose fragment table to load.
// 0 when the option is absent; false after the usage message.
bool ParseFileId(Options& o, const std::string& command, std::int32_t& fileId, int& status) {
  fileId = 0;
  if (!o.Values.count("--file-id")) return true;
  if (!TryStrToInt(o.Values["--file-id"], fileId) || fileId < 1 || fileId > 32767) {
    status = Usage(command, "--file-id needs a whole number from 1 to 32767, not '" + o.Values["--file-id"] + "'");
    return false;
  }
  return true;
}

// The scan options shared by scan and recover.
const std::set<std::string> kScanValues = {"--store", "--file-id"};
const std::set<std::string> kScanFlags = {"--whole-disk", "--format-mode", "--all-sectors", "--no-continuity"};

// Scans SOURCE (o's one positional word) into the store --store names, as
// `command`. The exit status of the scan: kExitOk when a database file's
// start was found; storePath receives the fragment file's path.
int ScanInto(const std::string& command, Options& o, std::string& storePath, TConsoleReporter& reporter) {
  if (o.Positional.size() != 1) return Usage(command, "give exactly one SOURCE");
  if (!o.Values.count("--store")) return Usage(command, "--store FILE is required");
  const std::string source = Absolute(o.Positional[0]);
  const std::string store = Absolute(o.Values["--store"]);
  storePath = store;
  if (!CheckInput(command, source, "source", true)) return kExitUsage;
  std::int32_t fileId = 0;
  if (int status = kExitOk; !ParseFileId(o, command, fileId, status)) return status;
  const bool secondary = fileId != 0;
  if (!secondary) fileId = 1;
  if (SameFile(source, store)) return Usage(command, "the store must not be the source");
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(store).parent_path(), ec);
  if (ec) return Usage(command, "cannot create the store folder for '" + store + "'");

  TVolume volume;
  const bool wholeDisk = o.Flags.count("--whole-disk") != 0;
  if (!volume.OpenImage(source, reporter)) return kExitFailed;
  volume.WholeDiskImage = wholeDisk;
  // A partition image is read by its file system; a whole disk sector by sector.
  if (!wholeDisk && !volume.ReadPartitionFileSystem(reporter)) return kExitFailed;
  if (secondary && fileId <= 1) {
    reporter.Message(msg::kNdfId);
    return kExitFailed;
  }

  TScanOptions options;
  options.FragmentFilePath = store;
  options.Source.SourceName = source;
  options.Source.FormatMode = wholeDisk || o.Flags.count("--format-mode") != 0;
  options.Source.FreeClustersOnly = !wholeDisk && o.Flags.count("--all-sectors") == 0;
  options.ImagePath = source;
  options.Continuity = o.Flags.count("--no-continuity") == 0;
  options.FileId = static_cast<std::int16_t>(fileId);
  switch (RunScan(volume, options, reporter).Status) {
    case TScanStatus::Found:
      return kExitOk;
    case TScanStatus::NotFound:
      return kExitNotFound;
    default:
      return kExitFailed;
  }
}

int Scan(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!Parse(args, kScanValues, kScanFlags, o, error)) return Usage("scan", error);
  TConsoleReporter reporter;
  std::string store;
  return ScanInto("scan", o, store, reporter);
}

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

// The store whose fragment file is `path`, with the fragment table of file
// `fileId` ("ctlinfo"<N>); without one, of the store's only file (1 when
// the store holds none). kExitOk, or the exit status after the message.
int OpenStoreFile(TStore& store, const std::string& path, std::int32_t fileId, const std::string& command,
                  TReporter& reporter) {
  if (!OpenStore(store, path, reporter).Ok) return kExitFailed;
  if (fileId == 0) {
    const std::vector<std::int32_t> ids = StoreFileIds(store.StoreFolder);
    if (ids.size() > 1) {
      std::string names;
      for (std::int32_t id : ids) names += (names.empty() ? "" : ", ") + FragmentIndexFileName(id);
      return Usage(command, "the store holds the fragments of several files (" + names + "): give --file-id N");
    }
    fileId = ids.empty() ? 1 : ids.front();
  }
  store.FileId = static_cast<std::int16_t>(fileId);
  return LoadFragmentGrid(store, store.FragmentIndexPath(), reporter) ? kExitOk : kExitFailed;
}

// Chooses the head page file `head` (a name of the store or a path) as the
// current database file, and starts its fragment list. A head page file
// whose page 32 names no data file ("无效文件": a short head run, a
// secondary file, a damaged page) is a warning: the commands go on with it.
bool ChooseHead(const TStore& store, const std::string& head, TDataFile& file, AssemblyState& assembly,
                TConsoleReporter& reporter, std::string* name = nullptr) {
  const std::string path = head.find('/') == std::string::npos ? store.StoreFolder + head : head;
  if (!FileExists(path)) {
    std::cerr << "kestrav: no head page file '" << TerminalText(head) << "' in the store\n";
    return false;
  }
  const TChooseResult chosen = ChooseDatabaseFile(file, path, reporter);
  if (!chosen.Usable()) return false;
  if (name) *name = chosen.Name;
  if (chosen.Status == TChooseStatus::InvalidFile)
    std::cerr << "kestrav: warning: page 32 of the head page file names no data file (a short head run, a "
                 "secondary file or a damaged page); going on with its "
              << file.HeadPageCount << " pages\n";
  BeginAssembly(store, file, assembly, reporter);
  return true;
}

// The store and its head page file, opened for a command.
struct TOpened {
  TStore Store;
  TDataFile File;
  AssemblyState Assembly;
};

// A command on a store's head page file: FILE --head HMDF, with --out OUT
// when it writes a file, and its own options.
struct TStoreCommand {
  Options O;
  std::string Path;  // the fragment file
  std::string Out;   // the output, when the command writes one
  std::int32_t FileId = 0;  // --file-id, 0 when absent
};

// Reads the arguments; kExitOk, or the usage status after its message.
int ParseStoreCommand(const std::vector<std::string>& args, const std::string& command,
                      std::set<std::string> values, bool writes, TStoreCommand& c) {
  std::string error;
  values.insert("--head");
  values.insert("--file-id");
  if (writes) values.insert("--out");
  const std::set<std::string> flags = writes ? std::set<std::string>{"--force"} : std::set<std::string>{};
  if (!Parse(args, values, flags, c.O, error)) return Usage(command, error);
  if (int status = kExitOk; !ParseFileId(c.O, command, c.FileId, status)) return status;
  if (c.O.Positional.size() != 1) return Usage(command, "give exactly one store FILE");
  if (!c.O.Values.count("--head")) return Usage(command, "--head HMDF is required");
  if (writes && !c.O.Values.count("--out")) return Usage(command, "--out OUT is required");
  c.Path = Absolute(c.O.Positional[0]);
  if (writes) c.Out = Absolute(c.O.Values["--out"]);
  if (!CheckInput(command, c.Path, "store", false)) return kExitUsage;
  return kExitOk;
}

// Opens the store and chooses its head page file; an output may be no file
// of the store. kExitOk, or the exit status of the failure.
int OpenStoreCommand(TStoreCommand& c, const std::string& command, TOpened& s, TConsoleReporter& reporter) {
  if (const int status = OpenStoreFile(s.Store, c.Path, c.FileId, command, reporter); status != kExitOk)
    return status;
  if (!ChooseHead(s.Store, c.O.Values["--head"], s.File, s.Assembly, reporter)) return kExitFailed;
  if (!c.Out.empty() && (SameFile(c.Out, c.Path) || SameFile(c.Out, s.File.DataFileStream.Path())))
    return Usage(command, "the output must not be a file of the store");
  // Refused before any work is done; the writer judges it again.
  if (!c.Out.empty() &&
      !CheckOutput(c.Out, {s.Store.Source, StoreFiles(s.Store, s.File), c.O.Flags.count("--force") != 0}, reporter))
    return kExitFailed;
  return kExitOk;
}

int Store(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!Parse(args, {"--file-id"}, {}, o, error)) return Usage("store", error);
  if (o.Positional.size() != 1) return Usage("store", "give exactly one store FILE");
  std::int32_t fileId = 0;
  if (int status = kExitOk; !ParseFileId(o, "store", fileId, status)) return status;
  const std::string path = Absolute(o.Positional[0]);
  if (!CheckInput("store", path, "store", false)) return kExitUsage;
  TConsoleReporter reporter;
  TStore store;
  if (const int status = OpenStoreFile(store, path, fileId, "store", reporter); status != kExitOk) return status;
  for (const auto& h : store.HeadPageFiles) std::cout << ShownName(ExtractFileName(h)) << "\n";
  PrintTabbed(msg::kFragmentTableHeaders);
  for (std::size_t i = 0; i < store.FragmentTable.size(); ++i)
    PrintTabbed(FragmentRowCells(store.FragmentTable[i], static_cast<std::int64_t>(i) + 1));
  return kExitOk;
}

int CreateMdfCommand(const std::vector<std::string>& args) {
  TStoreCommand c;
  if (const int status = ParseStoreCommand(args, "create-mdf", {"--manual"}, true, c); status != kExitOk)
    return status;
  Options& o = c.O;
  const bool manual = o.Values.count("--manual") != 0;
  const bool next = manual && o.Values["--manual"] == "next";
  std::vector<std::string> rows;
  if (manual && !next) {
    const std::string list = o.Values["--manual"];
    std::size_t at = 0;
    while (at <= list.size()) {
      const std::size_t comma = list.find(',', at);
      const std::string item = Trim(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      std::int32_t v;
      if (!TryStrToInt(item, v)) return Usage("create-mdf", "--manual takes row numbers or 'next', not '" + item + "'");
      rows.push_back(item);
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }

  TConsoleReporter reporter;
  TOpened s;
  if (const int status = OpenStoreCommand(c, "create-mdf", s, reporter); status != kExitOk) return status;
  // Where the choice of a fragment is not unique: the rows listed, or the
  // fragment with the smallest page number not yet written; nothing else.
  TListedRows listed(rows);
  TNextFragmentRows following(s.Store.FragmentTable, DataFileEndPage(s.Store, s.File));
  TCreateMdfOptions options;
  options.Inputs = StoreFiles(s.Store, s.File);
  options.Manual = manual;
  options.Chooser = next ? static_cast<TRowChooser*>(&following) : &listed;
  reporter.OutputPath = c.Out;
  reporter.Force = c.O.Flags.count("--force") != 0;
  switch (CreateMdf(s.Store, s.File, options, reporter).Status) {
    case TCreateMdfStatus::SizeConfirmed:
      return kExitOk;
    case TCreateMdfStatus::SizeDiffers:
    case TCreateMdfStatus::SizeUnknown:
      return kExitSizeWarning;
    default:
      return kExitFailed;
  }
}

// check and combine: the page check reports missing pages.
constexpr int kExitPagesMissing = 5;

// The fragment list as tab-separated lines under its column headers.
void PrintFragmentList(const TFragmentList& list) {
  PrintTabbed(msg::kFragmentListHeaders);
  for (const TListEntry& entry : list) PrintTabbed(ListEntryCells(entry));
}

// Second searches until one finds nothing (or `rounds` of them, 0: no
// limit), the list sorted by first page after each. False when a run
// stopped.
bool SearchUntilNothingFound(const TStore& store, const TDataFile& file, AssemblyState& assembly, std::int32_t rounds,
                             TFragmentList& list, TReporter& reporter) {
  list = BuildFragmentList(store.FragmentTable, file.HeadPageCount, assembly.FragmentChosen);
  for (int run = 0; rounds == 0 || run < rounds; ++run) {
    const TSearchResult found = SecondSearch(store, file, assembly, list, reporter);
    if (found.Status == TSearchStatus::Done && found.Found > 0)
      list = BuildFragmentList(store.FragmentTable, file.HeadPageCount, assembly.FragmentChosen);
    SortByFirstPage(list);
    if (found.Status != TSearchStatus::Done) return false;
    if (found.Found == 0) break;
  }
  return true;
}

// check, and with `combine` the combine command.
int SearchCommand(const std::vector<std::string>& args, const std::string& command, bool combine) {
  TStoreCommand c;
  if (const int status = ParseStoreCommand(args, command, {"--rounds"}, combine, c); status != kExitOk)
    return status;
  std::int32_t rounds = 0;
  if (c.O.Values.count("--rounds") && (!TryStrToInt(c.O.Values["--rounds"], rounds) || rounds < 1))
    return Usage(command, "--rounds needs a whole number of 1 or more, not '" + c.O.Values["--rounds"] + "'");

  TConsoleReporter reporter;
  TOpened s;
  if (const int status = OpenStoreCommand(c, command, s, reporter); status != kExitOk) return status;
  // Second searches until one finds nothing (or `rounds` of them); then
  // the page check.
  TFragmentList list;
  bool ok = SearchUntilNothingFound(s.Store, s.File, s.Assembly, rounds, list, reporter);
  bool missing = false;
  if (ok) {
    const TPageCheckResult checked = CheckPages(s.File, s.Assembly, list, reporter);
    ok = checked.Status == TPageCheckStatus::Done;
    missing = checked.Missing > 0;
  }
  if (ok && combine) {
    reporter.OutputPath = c.Out;
    reporter.Force = c.O.Flags.count("--force") != 0;
    ok = CombineMdf(s.Store, s.File, list, {"", StoreFiles(s.Store, s.File)}, reporter) == TWriteStatus::Written;
  }
  PrintFragmentList(list);
  if (!ok) return kExitFailed;
  return !combine && missing ? kExitPagesMissing : kExitOk;
}

int Check(const std::vector<std::string>& args) { return SearchCommand(args, "check", false); }
int Combine(const std::vector<std::string>& args) { return SearchCommand(args, "combine", true); }

int CreateDataFileCommand(const std::vector<std::string>& args) {
  TStoreCommand c;
  if (const int status = ParseStoreCommand(args, "create-data-file", {}, true, c); status != kExitOk)
    return status;
  TConsoleReporter reporter;
  TOpened s;
  if (const int status = OpenStoreCommand(c, "create-data-file", s, reporter); status != kExitOk) return status;
  reporter.OutputPath = c.Out;
  reporter.Force = c.O.Flags.count("--force") != 0;
  return CreateDataFile(s.Store, s.File, {"", StoreFiles(s.Store, s.File)}, reporter) == TWriteStatus::Written
             ? kExitOk
             : kExitFailed;
}

// A database opened for browsing: DB (a data file) or, with --store/--head,
// the store's head page file with its fragments.
struct TBrowsed {
  TStore Store;
  TDataFile File;
  AssemblyState Assembly;
  TDatabase Database;
  std::vector<std::string> Tables;  // the user tables in the tree's order
};

// Opens the database; false with the exit status after a failure.
bool OpenForBrowsing(TBrowsed& b, Options& o, const std::string& command, TConsoleReporter& reporter,
                     int& status) {
  status = kExitFailed;
  TReadCatalogResult read;
  if (o.Values.count("--store")) {
    if (!o.Values.count("--head")) {
      status = Usage(command, "--store needs --head HMDF");
      return false;
    }
    const std::string path = Absolute(o.Values["--store"]);
    std::int32_t fileId = 0;
    if (!ParseFileId(o, command, fileId, status)) return false;
    if (!CheckInput(command, path, "store", false)) {
      status = kExitUsage;
      return false;
    }
    status = OpenStoreFile(b.Store, path, fileId, command, reporter);
    if (status != kExitOk) return false;
    status = kExitFailed;
    if (!ChooseHead(b.Store, o.Values["--head"], b.File, b.Assembly, reporter)) return false;
    // Only the fragments the assembly chooses for this head page file, as
    // recover takes them: a store may hold the pages of other databases.
    TFragmentList list;
    if (!SearchUntilNothingFound(b.Store, b.File, b.Assembly, 0, list, reporter)) return false;
    // Pages cut where a piece of the file ended are read as combine mends them.
    const TChosenFragments fragments = ChosenFragments(b.Store, b.File, list, reporter);
    const std::string head = b.File.DataFileStream.Path();
    if (!OpenForBrowsing(b.File, head, kPageRecordSize, reporter)) return false;
    if (!b.Store.FragmentFileStream.IsOpen()) {
      reporter.Message(msg::kNoFragmentFile);
      return false;
    }
    // The chosen fragments are indexed with the head run before the catalog
    // is read: in a fragmented file the system tables' pages lie in them too.
    read = ReadCatalog(b.File, b.Database, TSqlVersion::Sql2000, reporter, &fragments);
  } else {
    if (o.Positional.empty()) {
      status = Usage(command, "give a data file DB, or --store FILE --head HMDF");
      return false;
    }
    const std::string db = Absolute(o.Positional.front());
    o.Positional.erase(o.Positional.begin());
    if (!CheckInput(command, db, "data file", false)) {
      status = kExitUsage;
      return false;
    }
    if (!OpenForBrowsing(b.File, db, kPageSize, reporter)) return false;
    read = ReadCatalog(b.File, b.Database, TSqlVersion::Sql2000, reporter);
  }
  if (read.Status != TReadCatalogStatus::Ok) return false;
  b.Tables = read.UserTables;
  std::stable_sort(b.Tables.begin(), b.Tables.end());
  return true;
}

int Tables(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!Parse(args, {"--store", "--head", "--file-id"}, {}, o, error)) return Usage("tables", error);
  if (o.Positional.size() > (o.Values.count("--store") ? 0u : 1u)) return Usage("tables", "too many arguments");
  TConsoleReporter reporter;
  TBrowsed b;
  int status;
  if (!OpenForBrowsing(b, o, "tables", reporter, status)) return status;
  for (const std::string& name : b.Tables) std::cout << ShownName(name) << "\n";
  return kExitOk;
}

// Standard output's CSV: lines gathered in one buffer, reused, and written
// 64 KiB at a time, so that a table of any size streams without
// allocating and without a stream call per row. The owner flushes it
// (a failed write throws, so it is not flushed on destruction).
class TCsvOut {
 public:
  TCsvOut() { buffer_.reserve(2 * kFlushAt); }
  // The cells as one CSV line ending in CR LF; a cell whose column can
  // never need quotes (`plain`, when given) is taken as it is.
  void Row(const std::vector<std::string>& cells, const std::vector<char>* plain = nullptr) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c) buffer_ += ',';
      if (plain && c < plain->size() && (*plain)[c]) buffer_ += cells[c];
      else AppendCsvField(buffer_, cells[c]);
    }
    buffer_ += "\r\n";
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Flush() {
    std::cout.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    std::cout.flush();
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kFlushAt = 64 * 1024;
  std::string buffer_;
};

int Rows(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!Parse(args, {"--store", "--head", "--file-id"}, {"--all", "--strict"}, o, error)) return Usage("rows", error);
  const std::size_t want = o.Values.count("--store") ? 1 : 2;
  if (o.Positional.size() != want) return Usage("rows", "give the data file (or --store/--head) and one TABLE");
  const std::string name = o.Positional.back();
  o.Positional.pop_back();
  TConsoleReporter reporter;
  TBrowsed b;
  int status;
  if (!OpenForBrowsing(b, o, "rows", reporter, status)) return status;
  if (std::find(b.Tables.begin(), b.Tables.end(), name) == b.Tables.end()) {
    std::cerr << "kestrav: rows: no user table '" << TerminalText(name) << "'\n";
    return kExitFailed;
  }
  const auto table = FindTable(b.Database.Catalog, name);
  if (!table) return kExitFailed;
  TTableCursor cursor;
  cursor.LeaveOutSuspect = o.Flags.count("--strict") != 0;
  cursor.ReadXml = true;
  const TOpenTableResult opened = OpenTable(b.File, b.Database, table->ObjectId, cursor, reporter);
  if (opened.Status != TOpenTableStatus::Ok) return kExitFailed;
  bool damaged = !opened.Damage.empty();
  std::vector<std::string> header;
  for (const TColumnDef& c : cursor.ColumnDefs) header.push_back(c.Name);
  TCsvOut csv;
  csv.Row(header);
  std::vector<char> plain;
  for (const TColumnDef& c : cursor.ColumnDefs) plain.push_back(CsvNeverQuoted(c) ? 1 : 0);
  std::int32_t position = 0;
  for (;;) {
    const TBlockResult block = ReadTableBlock(b.File, b.Database, cursor, position, reporter, [&](const TRow& row) {
      csv.Row(row, &plain);
      return true;
    });
    if (!block.Read) {
      csv.Flush();  // the rows read so far, before the message
      reporter.Message(msg::DataFailed(table->ObjectId));
      return kExitFailed;
    }
    csv.Flush();  // each block's rows out before the next block's messages
    damaged = damaged || !block.Damage.empty();
    if (!block.More || !o.Flags.count("--all")) break;
    position = cursor.NextTablePage;
  }
  return damaged ? kExitDamage : kExitOk;
}

// ---- export ----

const char* TableStatusText(TTableExportStatus status) {
  switch (status) {
    case TTableExportStatus::Written: return "written";
    case TTableExportStatus::Refused: return "refused: its columns cannot be read";
    case TTableExportStatus::Unreadable: return "incomplete: a page could not be read";
    case TTableExportStatus::WriteFailed: return "not written: an output file failed";
  }
  return "";
}

int Export(const std::vector<std::string>& args) {
  // --table may be given many times.
  std::vector<std::string> rest, tables;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--table") {
      if (i + 1 >= args.size()) return Usage("export", "option --table needs a value");
      tables.push_back(args[++i]);
    } else {
      rest.push_back(args[i]);
    }
  }
  Options o;
  std::string error;
  if (!Parse(rest, {"--store", "--head", "--file-id", "--out", "--format", "--null"}, {"--force", "--strict"}, o,
             error))
    return Usage("export", error);
  if (!o.Values.count("--out")) return Usage("export", "--out DIR is required");
  if (o.Positional.size() != (o.Values.count("--store") ? 0u : 1u))
    return Usage("export", "give the data file DB, or --store FILE --head HMDF");
  TExportOptions options;
  const std::string format = o.Values.count("--format") ? o.Values["--format"] : "csv";
  if (format == "csv") options.Format = TExportFormat::Csv;
  else if (format == "sql") options.Format = TExportFormat::Sql;
  else if (format == "both") options.Format = TExportFormat::Both;
  else return Usage("export", "--format takes csv, sql or both, not '" + format + "'");
  options.OutDir = Absolute(o.Values["--out"]);
  options.Tables = tables;
  options.NullText = o.Values.count("--null") ? o.Values["--null"] : "";
  options.LeaveOutSuspect = o.Flags.count("--strict") != 0;
  const std::string db = o.Positional.empty() ? "" : Absolute(o.Positional.front());

  TConsoleReporter reporter;
  TBrowsed b;
  int status;
  if (!OpenForBrowsing(b, o, "export", reporter, status)) return status;
  options.Guard.Source = b.Store.Source;
  options.Guard.Inputs = StoreFiles(b.Store, b.File);
  if (!db.empty()) options.Guard.Inputs.push_back(db);
  options.Guard.ReplaceExisting = o.Flags.count("--force") != 0;
  const TExportResult result = ExportTables(b.File, b.Database, options, reporter);
  reporter.EndProgress();
  if (result.Status != TExportStatus::Done) return kExitFailed;

  PrintTabbed(std::vector<std::string>{"table", "file", "rows", "suspect rows", "lost rows", "status"});
  std::int64_t suspect = 0, lost = 0;
  bool lostUnknown = false;
  for (const TTableExport& t : result.Tables) {
    const std::string file = !t.CsvPath.empty() ? ExtractFileName(t.CsvPath) : ExtractFileName(t.SqlPath);
    PrintTabbed(std::vector<std::string>{ShownName(t.Schema + "." + t.Name), ShownName(file), std::to_string(t.Rows),
                                         std::to_string(t.SuspectRows),
                                         msg::ExportLostText(t.LostRows, t.LostUnknown),
                                         TableStatusText(t.Status)});
    suspect += t.SuspectRows;
    lost += t.LostRows;
    lostUnknown = lostUnknown || t.LostUnknown;
  }
  PrintTabbed(std::vector<std::string>{"total", std::to_string(result.Tables.size()) + " tables",
                                       std::to_string(result.Rows), std::to_string(suspect),
                                       msg::ExportLostText(lost, lostUnknown), result.Failed() ? "failed" : "written"});
  std::cout.flush();
  if (result.Failed()) return kExitFailed;
  return result.Damaged() ? kExitDamage : kExitOk;
}

// ---- recover ----

// The user tables of the data file at `path` whose first block of rows
// reads, and the version it is read as ("" when its catalog cannot be read).
struct TReadable {
  std::string Version;
  std::int64_t Tables = 0;
};
TReadable ReadableTables(const std::string& path, TConsoleReporter& reporter) {
  TReadable readable;
  TDataFile file;
  TDatabase database;
  if (!OpenForBrowsing(file, path, kPageSize, reporter)) return readable;
  const TReadCatalogResult read = ReadCatalog(file, database, TSqlVersion::Sql2000, reporter);
  if (read.Version) readable.Version = VersionName(*read.Version);
  if (read.Status != TReadCatalogStatus::Ok) return readable;
  for (const std::string& name : read.UserTables) {
    const auto table = FindTable(database.Catalog, name);
    if (!table) continue;
    TTableCursor cursor;
    if (OpenTable(file, database, table->ObjectId, cursor, reporter).Status != TOpenTableStatus::Ok) continue;
    const TBlockResult block =
        ReadTableBlock(file, database, cursor, 0, reporter, [](const TRow&) { return true; });
    if (block.Read) ++readable.Tables;
  }
  return readable;
}

int Recover(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  std::set<std::string> values = kScanValues;
  values.insert("--out");
  if (!Parse(args, values, kScanFlags, o, error)) return Usage("recover", error);
  if (!o.Values.count("--out")) return Usage("recover", "--out DIR is required");
  const std::string outDir = Absolute(o.Values["--out"]);
  std::int32_t fileId = 0;
  if (int status = kExitOk; !ParseFileId(o, "recover", fileId, status)) return status;

  TConsoleReporter reporter;
  // The output folder is judged before anything is created: never the
  // source, a device, or a folder on the source or its disk.
  if (o.Positional.size() == 1) {
    const TOutputGuard guard{DescribeSource(Absolute(o.Positional[0])), {Absolute(o.Positional[0])}, true};
    if (!CheckOutput(outDir, guard, reporter)) return kExitFailed;
  }
  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  if (ec || !DirectoryExists(outDir)) return Usage("recover", "cannot create the output folder '" + outDir + "'");
  std::string storePath;
  if (const int scanned = ScanInto("recover", o, storePath, reporter); scanned != kExitOk) return scanned;
  TStore store;
  if (const int status = OpenStoreFile(store, storePath, fileId, "recover", reporter); status != kExitOk)
    return status;
  if (store.HeadPageFiles.empty()) return kExitNotFound;
  // In the order of the sectors where the files began.
  std::vector<std::string> heads = store.HeadPageFiles;
  std::sort(heads.begin(), heads.end(), [](const std::string& a, const std::string& b) {
    const std::string na = ExtractFileName(a), nb = ExtractFileName(b);
    return na.size() != nb.size() ? na.size() < nb.size() : na < nb;
  });

  const bool terminal = isatty(2) != 0;
  bool failed = false, missing = false;
  std::vector<std::vector<std::string>> rows;
  for (std::size_t k = 0; k < heads.size(); ++k) {
    const std::string& head = heads[k];
    if (terminal)
      std::cerr << "kestrav: recover: file " << k + 1 << " of " << heads.size() << ": " << ExtractFileName(head)
                << "\n";
    TDataFile file;
    AssemblyState assembly;
    std::string name;
    if (!ChooseHead(store, head, file, assembly, reporter, &name)) {
      failed = true;
      rows.push_back({ExtractFileName(head), "", "", "", "", ""});
      continue;
    }
    TFragmentList list;
    if (!SearchUntilNothingFound(store, file, assembly, 0, list, reporter)) failed = true;
    const TCoverage coverage = MeasureCoverage(file, assembly, list);
    std::string wanted = RecoveredFileName(name);
    if (wanted.empty()) {
      wanted = UnknownDataFileName(head);
      // A secondary file.
      if (store.FileId > 1) wanted = wanted.substr(0, wanted.size() - 4) + ".ndf";
    }
    if (file.DeclaredFilePages <= 0) {
      std::cerr << "kestrav: recover: page 0 of " << ExtractFileName(head)
                << " declares no file size; nothing written for it\n";
      failed = true;
      rows.push_back({wanted, "", "0", std::to_string(coverage.Placed), "", ""});
      continue;
    }
    const std::optional<std::string> out = ReserveNewFile(outDir, wanted);
    if (!out) {
      std::cerr << "kestrav: recover: cannot create a new file for '" << wanted << "' in '" << outDir << "'\n";
      failed = true;
      rows.push_back({wanted, "", std::to_string(file.DeclaredFilePages), std::to_string(coverage.Placed),
                      std::to_string(coverage.Missing), ""});
      continue;
    }
    // The file was just created empty for this output, so replacing it
    // replaces nothing; every other refusal of the guard still holds.
    reporter.OutputPath = *out;
    reporter.Force = true;
    if (CombineMdf(store, file, list, {"", StoreFiles(store, file)}, reporter) != TWriteStatus::Written) failed = true;
    reporter.Force = false;
    if (coverage.Missing > 0) missing = true;
    const TReadable readable = ReadableTables(*out, reporter);
    rows.push_back({ExtractFileName(*out), readable.Version, std::to_string(file.DeclaredFilePages), std::to_string(coverage.Placed),
                    std::to_string(coverage.Missing), std::to_string(readable.Tables)});
  }
  PrintTabbed(std::vector<std::string>{"file", "version", "declared pages", "pages recovered", "pages missing",
                                       "tables readable"});
  for (const auto& row : rows) PrintTabbed(row);
  std::cout.flush();
  if (failed) return kExitFailed;
  return missing ? kExitPagesMissing : kExitOk;
}

}  // namespace

std::string RecoveredFileName(const std::string& recordedName) {
  // Only the base name: a name read from a damaged disk never points at
  // another folder.
  std::string name = Trim(ExtractFileName(recordedName));
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::string_view(":*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  // No hidden file, no "." or "..".
  const std::size_t first = name.find_first_not_of('.');
  return first == std::string::npos ? std::string() : name.substr(first);
}

std::optional<std::string> ReserveNewFile(const std::string& folder, const std::string& name) {
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  for (int n = 1; n < 10000; ++n) {
    const std::string path = folder + "/" + (n == 1 ? name : stem + "-" + std::to_string(n) + ext);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::string TerminalText(const std::string& text, bool keepLines) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const bool c1 = b == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9f;
    if (b == '\\') {
      out += "\\\\";
    } else if ((b < 0x20 && b != '\t' && !(keepLines && b == '\n')) || b == 0x7f) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else if (c1) {
      const auto code = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 15];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

namespace {

int RunCommand(const std::vector<std::string>& args);

}  // namespace

int Main(const std::vector<std::string>& args) {
  // Standard output through the checked buffer for the whole command: a
  // failed write ends it with a message and status 1; a reader that went
  // away (a closed pipe) ends it without one.
  std::signal(SIGPIPE, SIG_IGN);
  // The language of the messages: --lang anywhere on the line, else the locale.
  SetLanguage(LanguageFromEnvironment());
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--lang") {
      rest.push_back(args[i]);
      continue;
    }
    const auto language = i + 1 < args.size() ? ParseLanguage(args[i + 1]) : std::nullopt;
    if (!language) return Usage("", "--lang needs en or zh");
    SetLanguage(*language);
    ++i;
  }
  TCheckedStdout checked;
  std::streambuf* const previous = std::cout.rdbuf(&checked);
  const std::ios::iostate previousMask = std::cout.exceptions();
  std::cout.exceptions(std::ios::badbit);
  int status = kExitFailed;
  int error = 0;
  try {
    status = RunCommand(rest);
    std::cout.flush();
  } catch (const TStdoutFailed& failed) {
    error = failed.Error;
    status = kExitFailed;
  }
  // Standard output restored first: standard error flushes it before
  // every write.
  std::cout.exceptions(std::ios::goodbit);
  std::cout.clear();
  std::cout.rdbuf(previous);
  std::cout.exceptions(previousMask);
  if (error != 0 && error != EPIPE)
    std::cerr << "kestrav: " << Translate(msg::kStdoutWriteFailed) << ": " << std::strerror(error) << "\n";
  return status;
}

namespace {

int RunCommand(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return kExitOk;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const auto& a : rest)
    if (a == "--help" || a == "-h") {
      auto it = kCommandHelp.find(command);
      if (it == kCommandHelp.end()) return Usage("", "unknown command '" + command + "'");
      std::cout << it->second;
      static const std::set<std::string> onHead = {"create-mdf", "check", "combine", "create-data-file", "tables",
                                                   "rows", "export"};
      if (onHead.count(command)) std::cout << kStoreOptionsHelp;
      return kExitOk;
    }
  static const std::map<std::string, std::function<int(const std::vector<std::string>&)>> commands = {
      {"scan", Scan}, {"store", Store}, {"create-mdf", CreateMdfCommand}, {"tables", Tables}, {"rows", Rows},
      {"check", Check}, {"combine", Combine}, {"create-data-file", CreateDataFileCommand},
      {"recover", Recover}, {"export", Export}};
  auto it = commands.find(command);
  if (it == commands.end()) return Usage("", "unknown command '" + command + "'");
  return it->second(rest);
}

}  // namespace

}  // namespace kestrav::cli

// scan, recover, store, create-mdf, check, combine, create-data-file and verify.
#include <filesystem>

#include "assemble/Combine.h"
#include "assemble/CreateMdf.h"
#include "assemble/FragmentList.h"
#include "assemble/PageCheck.h"
#include "assemble/Verify.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "jobs/Recover.h"
#include "jobs/StoreJobs.h"
#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "scan/OpenStore.h"
#include "scan/OutputGuard.h"
#include "scan/SourceRecord.h"

namespace kestrav::cli {
namespace {

// The scan options shared by scan and recover.
const std::set<std::string> kScanValues = {"--store", "--file-id"};
const std::set<std::string> kScanFlags = {"--whole-disk", "--format-mode", "--all-sectors", "--no-continuity"};

// The scan options of o (SOURCE, its one positional word, and --store),
// checked as `command`; kExitOk, or the usage status after its message.
int ParseScan(const std::string& command, Options& o, TScanJobOptions& scan) {
  // The positional count and --store are tested before either is read, because operator[] on an
  // absent key would insert an empty value and pass it on as a path.
  if (o.Positional.size() != 1) return Usage(command, CommandLineText(msg::kOneSource));
  if (!o.Values.count("--store")) return Usage(command, CommandLineText(msg::kStoreRequired));
  scan.Source = Absolute(o.Positional[0]);
  scan.Store = Absolute(o.Values["--store"]);
  if (!CheckInput(command, scan.Source, CommandLineText(msg::kSourceInput), true)) return kExitUsage;
  // ParseFileId answers with a bool and puts the exit status in its last argument, so status
  // starts as kExitOk and is returned only when the call fails.
  if (int status = kExitOk; !ParseFileId(o, command, scan.FileId, status)) return status;
  // Compared before the store's folder is created below, so a command refused here has made no
  // folder.
  if (SameFile(scan.Source, scan.Store)) return Usage(command, CommandLineText(msg::kStoreIsSource));
  std::error_code ec;
  // create_directories also returns false when the folder already exists, which is no failure, so
  // ec is tested and not the return value.
  std::filesystem::create_directories(std::filesystem::path(scan.Store).parent_path(), ec);
  if (ec) return Usage(command, CommandLineText(msg::kStoreFolderFailed, {scan.Store}));
  scan.WholeDisk = o.Flags.count("--whole-disk") != 0;
  scan.FormatMode = o.Flags.count("--format-mode") != 0;
  scan.AllSectors = o.Flags.count("--all-sectors") != 0;
  // The one inverted switch: continuity is on unless --no-continuity is given, while the three
  // above are off until their flag is given.
  scan.Continuity = o.Flags.count("--no-continuity") == 0;
  return kExitOk;
}

// The store and its head page file, opened for a command.
struct TOpened {
  // Filled in two steps by OpenStoreCommand: OpenStoreFile fills Store, then ChooseHead uses it to
  // fill File and Assembly. Nothing should read the last two before both steps have succeeded.
  TStore Store;
  TDataFile File;
  AssemblyState Assembly;
};

// A command on a store's head page file: FILE --head HMDF, with --out OUT
// when it writes a file, and its own options.
struct TStoreCommand {
  Options O;
  std::string Path;  // the fragment file
  // Stays empty for a command that writes nothing; OpenStoreCommand takes an empty Out to mean
  // that there is no output to check.
  std::string Out;   // the output, when the command writes one
  std::int32_t FileId = 0;  // --file-id, 0 when absent
  // The output and whether it may replace an existing file (--force).
  TOutputTarget Output() const { return {Out, O.Flags.count("--force") != 0}; }
};

// Reads the arguments; kExitOk, or the usage status after its message.
int ParseStoreCommand(const std::vector<std::string>& args, const std::string& command,
                      std::set<std::string> values, bool writes, TStoreCommand& c) {
  std::string error;
  // values is the caller's set taken by copy, so the shared options can be added to it. For
  // combine, {"--rounds"} grows to --rounds, --head, --file-id and --out; for check, --out is left
  // out.
  values.insert("--head");
  values.insert("--file-id");
  if (writes) values.insert("--out");
  // --force is offered to the parser only together with --out, since it speaks of replacing the
  // output.
  const std::set<std::string> flags = writes ? std::set<std::string>{"--force"} : std::set<std::string>{};
  if (!Parse(args, values, flags, c.O, error)) return Usage(command, error);
  if (int status = kExitOk; !ParseFileId(c.O, command, c.FileId, status)) return status;
  if (c.O.Positional.size() != 1) return Usage(command, CommandLineText(msg::kOneStoreFile));
  if (!c.O.Values.count("--head")) return Usage(command, CommandLineText(msg::kHeadRequired));
  if (writes && !c.O.Values.count("--out")) return Usage(command, CommandLineText(msg::kOutFileRequired));
  // From here on the required options are known to be present, so the lookups by operator[] here
  // and in OpenStoreCommand find real entries.
  c.Path = Absolute(c.O.Positional[0]);
  if (writes) c.Out = Absolute(c.O.Values["--out"]);
  if (!CheckInput(command, c.Path, CommandLineText(msg::kStoreInput), false)) return kExitUsage;
  return kExitOk;
}

// Opens the store and chooses its head page file; an output may be no file
// of the store. kExitOk, or the exit status of the failure.
int OpenStoreCommand(TStoreCommand& c, const std::string& command, TOpened& s, TConsoleReporter& reporter) {
  // StoreFileStatus turns the result of opening into an exit status and, when several files are
  // present, prints the usage message that names them.
  if (const int status = StoreFileStatus(OpenStoreFile(s.Store, c.Path, c.FileId, reporter), command);
      status != kExitOk)
    return status;
  if (!ChooseHead(s.Store, c.O.Values["--head"], s.File, s.Assembly, reporter)) return kExitFailed;
  // Needs the head page file that ChooseHead has just opened, so it cannot move up. Naming the
  // fragment file or the head page file as the output is a usage error; the wider check below
  // covers the source and the store's other files and ends in kExitFailed.
  if (!c.Out.empty() && (SameFile(c.Out, c.Path) || SameFile(c.Out, s.File.DataFileStream.Path())))
    return Usage(command, CommandLineText(msg::kOutputInStore));
  // Refused before any work is done; the writer judges it again.
  if (!c.Out.empty() &&
      !CheckOutput(c.Out, {s.Store.Source, StoreFiles(s.Store, s.File), c.O.Flags.count("--force") != 0}, reporter))
    return kExitFailed;
  return kExitOk;
}

// check, combine, recover and verify: pages are missing or suspect.
constexpr int kExitPagesMissing = 5;

// The fragment list as tab-separated lines under its column headers.
void PrintFragmentList(const TFragmentList& list) {
  PrintTabbed(msg::kFragmentListHeaders);
  for (const TListEntry& entry : list) PrintTabbed(ListEntryCells(entry));
}

// check, and with `combine` the combine command.
void PrintVerifyResult(const TVerifyResult& r) {
  // The five class rows are printed even when their count is 0, so the first table has the same
  // shape for every file. The two parts after it appear only when they have something to list.
  PrintTabbed(std::vector<std::string>{"class", "pages"});
  PrintTabbed(std::vector<std::string>{"verified", std::to_string(r.Verified)});
  PrintTabbed(std::vector<std::string>{"consistent", std::to_string(r.Consistent)});
  PrintTabbed(std::vector<std::string>{"suspect", std::to_string(r.Suspect)});
  PrintTabbed(std::vector<std::string>{"missing", std::to_string(r.Missing)});
  PrintTabbed(std::vector<std::string>{"free", std::to_string(r.Free)});
  if (!r.Named.empty()) {
    PrintTabbed(std::vector<std::string>{"page", "class", "disagrees", "table"});
    for (const TNamedPage& p : r.Named) {
      std::string faults;
      // Joins the fault names with a comma and a space. The separator is chosen by whether faults
      // is still empty, so the first name gets none and a page without faults gets an empty cell.
      for (const std::string& f : FaultNames(p.Faults)) faults += (faults.empty() ? "" : ", ") + f;
      PrintTabbed(std::vector<std::string>{std::to_string(p.PageNo), PageClassName(p.Class), faults, p.Table});
    }
    // Closes the page table when the list was cut: with NamedLeftOut at 12 the row reads "..." and
    // "12 more".
    if (r.NamedLeftOut > 0) PrintTabbed(std::vector<std::string>{"...", std::to_string(r.NamedLeftOut) + " more"});
  }
  if (!r.Tables.empty()) {
    // One row however many tables there are: the label in the first cell, then a cell for each
    // table.
    std::vector<std::string> row{"tables affected"};
    row.insert(row.end(), r.Tables.begin(), r.Tables.end());
    PrintTabbed(row);
  }
}

// The written file judged page by page and printed after the command's own
// output: true when every allocated page is verified or consistent.
bool VerifyWritten(const std::string& path) {
  // Judges the file by opening it again from its path, so call this after the writer has finished
  // with it.
  const TVerifyResult r = VerifyDataFile(path);
  // A file that cannot be opened prints nothing and counts as not whole; the callers then return
  // kExitPagesMissing.
  if (!r.Opened) return false;
  PrintVerifyResult(r);
  return r.Whole();
}

// Carries both check and combine. The combine argument also goes to ParseStoreCommand as `writes`,
// which makes --out required for combine and leaves it out of check's options.
int SearchCommand(const std::vector<std::string>& args, const std::string& command, bool combine) {
  TStoreCommand c;
  if (const int status = ParseStoreCommand(args, command, {"--rounds"}, combine, c); status != kExitOk)
    return status;
  // A given --rounds must be a number of at least 1, so the search receives 0 only when the option
  // is absent.
  std::int32_t rounds = 0;
  if (c.O.Values.count("--rounds") && (!TryStrToInt(c.O.Values["--rounds"], rounds) || rounds < 1))
    return Usage(command, CommandLineText(msg::kRoundsInvalid, {c.O.Values["--rounds"]}));

  TConsoleReporter reporter;
  TOpened s;
  if (const int status = OpenStoreCommand(c, command, s, reporter); status != kExitOk) return status;
  // Second searches until one finds nothing (or `rounds` of them); then
  // the page check.
  TFragmentList list;
  bool ok = SearchUntilNothingFound(s.Store, s.File, s.Assembly, rounds, list, reporter);
  // Stays false when the search fails, as the page check is then skipped; the failure status is
  // returned before it is looked at.
  bool missing = false;
  if (ok) {
    const TPageCheckResult checked = CheckPages(s.File, s.Assembly, list, reporter);
    ok = checked.Status == TPageCheckStatus::Done;
    missing = checked.Missing > 0;
  }
  // Missing pages do not stop the combining: ok rests on the search and the check having run to
  // their end, and the file is written with what was found.
  if (ok && combine)
    ok = CombineMdf(s.Store, s.File, list, {c.Output(), StoreFiles(s.Store, s.File)}, reporter) ==
         TWriteStatus::Written;
  // Printed before the status is judged, so the fragments found so far are shown even when a later
  // step failed.
  PrintFragmentList(list);
  if (!ok) return kExitFailed;
  // The written file is judged first. When it is whole, the pages that CheckPages found missing
  // still decide the status below.
  if (combine && !VerifyWritten(c.Output().Path)) return kExitPagesMissing;
  return missing ? kExitPagesMissing : kExitOk;
}

// A text of the recovery's summary: a number, or "" when not measured.
std::string Figure(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : ""; }

}  // namespace

// Outside the unnamed namespace, unlike the other helpers here. Recover also calls it with a
// result built by hand, so that several files are reported in the same words by each command.
int StoreFileStatus(const TStoreFileResult& opened, const std::string& command) {
  if (opened.Status == TStoreFileStatus::SeveralFiles) {
    std::string names;
    for (std::int32_t id : opened.FileIds) names += (names.empty() ? "" : ", ") + FragmentIndexFileName(id);
    return Usage(command, CommandLineText(msg::kSeveralFiles, {names}));
  }
  // Of the statuses left, Opened alone is a success; any other becomes kExitFailed without a
  // message from here.
  return opened.Status == TStoreFileStatus::Opened ? kExitOk : kExitFailed;
}

int Scan(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!Parse(args, kScanValues, kScanFlags, o, error)) return Usage("scan", error);
  TScanJobOptions scan;
  if (const int status = ParseScan("scan", o, scan); status != kExitOk) return status;
  TConsoleReporter reporter;
  // Finding nothing has its own exit status, so a script can tell an empty source from a scan that
  // failed.
  switch (ScanSource(scan, reporter).Status) {
    case TScanStatus::Found:
      return kExitOk;
    case TScanStatus::NotFound:
      return kExitNotFound;
    default:
      return kExitFailed;
  }
}

int Recover(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  // A copy, because kScanValues is shared with Scan, which does not take --out.
  std::set<std::string> values = kScanValues;
  values.insert("--out");
  if (!Parse(args, values, kScanFlags, o, error)) return Usage("recover", error);
  // Tested before ParseScan, which may create the store's folder, so a command without --out
  // leaves no folder behind.
  if (!o.Values.count("--out")) return Usage("recover", CommandLineText(msg::kOutDirRequired));
  TRecoverOptions options;
  options.OutDir = Absolute(o.Values["--out"]);
  if (const int status = ParseScan("recover", o, options.Scan); status != kExitOk) return status;

  TConsoleReporter reporter;
  // The two-argument Recover is the job itself, chosen by its argument types; this is not a call
  // back into the command.
  const TRecoverResult result = Recover(options, reporter);
  switch (result.Status) {
    case TRecoverStatus::Done:
      break;
    case TRecoverStatus::NoOutputDir:
      return Usage("recover", CommandLineText(msg::kOutFolderFailed, {options.OutDir}));
    case TRecoverStatus::NotFound:
      return kExitNotFound;
    case TRecoverStatus::SeveralFiles:
      return StoreFileStatus({TStoreFileStatus::SeveralFiles, result.FileIds}, "recover");
    default:
      return kExitFailed;
  }
  // The headers and the cells of each row below are matched by position alone, twelve of each.
  // Adding or moving a column means changing both lists.
  PrintTabbed(std::vector<std::string>{"file", "version", "declared pages", "pages recovered", "pages missing",
                                       "pages suspect", "pages verified", "pages consistent", "tables whole",
                                       "tables with losses", "tables unreadable", "copy"});
  // Figure leaves a cell empty for a value that was not measured, which keeps it apart from a
  // measured 0.
  for (const TRecoveredFile& f : result.Files)
    PrintTabbed(std::vector<std::string>{f.Name, f.Version, Figure(f.DeclaredPages), Figure(f.PagesRecovered),
                                         Figure(f.PagesMissing), Figure(f.PagesSuspect), Figure(f.PagesVerified),
                                         Figure(f.PagesConsistent), Figure(f.TablesWhole),
                                         Figure(f.TablesWithLosses), Figure(f.TablesUnreadable), f.Copy});
  std::cout.flush();
  // The table is out by now in either case. A failure outranks an incomplete recovery when both
  // are set.
  if (result.Failed) return kExitFailed;
  return result.Incomplete ? kExitPagesMissing : kExitOk;
}

int Store(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!Parse(args, {"--file-id"}, {}, o, error)) return Usage("store", error);
  if (o.Positional.size() != 1) return Usage("store", CommandLineText(msg::kOneStoreFile));
  std::int32_t fileId = 0;
  if (int status = kExitOk; !ParseFileId(o, "store", fileId, status)) return status;
  const std::string path = Absolute(o.Positional[0]);
  if (!CheckInput("store", path, CommandLineText(msg::kStoreInput), false)) return kExitUsage;
  TConsoleReporter reporter;
  TStore store;
  if (const int status = StoreFileStatus(OpenStoreFile(store, path, fileId, reporter), "store"); status != kExitOk)
    return status;
  // The head page files come first, one name to a line without its folder, and the fragment table
  // follows.
  for (const auto& h : store.HeadPageFiles) std::cout << ShownName(ExtractFileName(h)) << "\n";
  PrintTabbed(msg::kFragmentTableHeaders);
  // Rows are numbered from 1: the fragment at index 0 is shown as row 1.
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
  // --manual takes either the word "next" or a list of numbers, and "next" is told apart first so
  // that it is not parsed as a list.
  const bool next = manual && o.Values["--manual"] == "next";
  std::vector<std::string> rows;
  if (manual && !next) {
    const std::string list = o.Values["--manual"];
    std::size_t at = 0;
    // With "3, 7" the first turn takes "3" and moves at to 2; the second finds no further comma,
    // trims " 7" to "7" and ends. The test is <= so that a trailing comma, or an empty value,
    // still yields an empty item to be judged instead of being passed over.
    while (at <= list.size()) {
      const std::size_t comma = list.find(',', at);
      const std::string item = Trim(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      // v serves only to test that the item is a number; rows keeps the trimmed text.
      std::int32_t v;
      if (!TryStrToInt(item, v)) return Usage("create-mdf", CommandLineText(msg::kManualInvalid, {item}));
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
  // Reads the fragment table and the end page of the opened store, so it has to come after
  // OpenStoreCommand.
  TNextFragmentRows following(s.Store.FragmentTable, DataFileEndPage(s.Store, s.File));
  TCreateMdfOptions options;
  options.Output = c.Output();
  options.Inputs = StoreFiles(s.Store, s.File);
  options.Manual = manual;
  // The cast gives both branches one pointer type. The chooser is borrowed from this function's
  // locals, which outlive the CreateMdf call. Without --manual, listed is empty and Manual is
  // false.
  options.Chooser = next ? static_cast<TRowChooser*>(&following) : &listed;
  const TCreateMdfStatus status = CreateMdf(s.Store, s.File, options, reporter).Status;
  // These three statuses go on to the verification of the output; with any other the command ends
  // here, before anything is read back.
  if (status != TCreateMdfStatus::SizeConfirmed && status != TCreateMdfStatus::SizeDiffers &&
      status != TCreateMdfStatus::SizeUnknown)
    return kExitFailed;
  // A page suspect or missing in what was written outweighs the size check.
  std::cout.flush();
  if (!VerifyWritten(options.Output.Path)) return kExitPagesMissing;
  // A size that differs and a size that is unknown share the warning status.
  return status == TCreateMdfStatus::SizeConfirmed ? kExitOk : kExitSizeWarning;
}

int Check(const std::vector<std::string>& args) { return SearchCommand(args, "check", false); }
int Combine(const std::vector<std::string>& args) { return SearchCommand(args, "combine", true); }

// Runs no search and no page check, and does not read its output back as combine and create-mdf
// do; the exit status tells whether the file was written.
int CreateDataFileCommand(const std::vector<std::string>& args) {
  TStoreCommand c;
  if (const int status = ParseStoreCommand(args, "create-data-file", {}, true, c); status != kExitOk)
    return status;
  TConsoleReporter reporter;
  TOpened s;
  if (const int status = OpenStoreCommand(c, "create-data-file", s, reporter); status != kExitOk) return status;
  return CreateDataFile(s.Store, s.File, {c.Output(), StoreFiles(s.Store, s.File)}, reporter) == TWriteStatus::Written
             ? kExitOk
             : kExitFailed;
}

int Verify(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!Parse(args, {}, {}, o, error)) return Usage("verify", error);
  if (o.Positional.size() != 1) return Usage("verify", CommandLineText(msg::kGiveOneDataFile));
  const std::string path = Absolute(o.Positional[0]);
  if (!CheckInput("verify", path, CommandLineText(msg::kDataFileInput), false)) return kExitUsage;
  const TVerifyResult r = VerifyDataFile(path);
  // VerifyDataFile is given no reporter, so the message for a file that cannot be opened is
  // printed here.
  if (!r.Opened) {
    TConsoleReporter reporter;
    reporter.Message(msg::kFileOpenFailed);
    return kExitFailed;
  }
  PrintVerifyResult(r);
  std::cout.flush();
  return r.Whole() ? kExitOk : kExitPagesMissing;
}

}  // namespace kestrav::cli

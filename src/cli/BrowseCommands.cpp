// tables, rows and export: a data file, or a store's head page file with
// its fragments, opened for browsing.
#include <algorithm>

#include "browse/Database.h"
#include "browse/DeletedRows.h"
#include "browse/Export.h"
#include "browse/TableRows.h"
#include "format/GivenSchema.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "jobs/StoreJobs.h"
#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "scan/OpenStore.h"

namespace kestrav::cli {
namespace {

// A database opened for browsing: DB (a data file) or, with --store/--head,
// the store's head page file with its fragments.
struct TBrowsed {
  // Stays default-constructed when a plain data file is opened; Export still reads Store.Source
  // and StoreFiles from it in that case.
  TStore Store;
  TDataFile File;
  AssemblyState Assembly;
  TDatabase Database;
  // Sorted by plain string comparison, so "Zeta" comes before "alpha". Rows looks its table
  // argument up here by exact text, with no trimming or case folding.
  std::vector<std::string> Tables;  // the user tables in the tree's order
};

// Opens the database; false with the exit status after a failure.
bool OpenForBrowsing(TBrowsed& b, Options& o, const std::string& command, TConsoleReporter& reporter,
                     int& status) {
  // Preset so that each bare return false below already carries a failure status; only the usage
  // and input errors overwrite it. Callers pass status uninitialised and rely on this assignment.
  status = kExitFailed;
  std::optional<TReadCatalogResult> read;
  if (o.Values.count("--store")) {
    if (!o.Values.count("--head")) {
      status = Usage(command, CommandLineText(msg::kStoreNeedsHead));
      return false;
    }
    const std::string path = Absolute(o.Values["--store"]);
    std::int32_t fileId = 0;
    if (!ParseFileId(o, command, fileId, status)) return false;
    if (!CheckInput(command, path, CommandLineText(msg::kStoreInput), false)) {
      status = kExitUsage;
      return false;
    }
    status = StoreFileStatus(OpenStoreFile(b.Store, path, fileId, reporter), command);
    if (status != kExitOk) return false;
    // The check above has just left kExitOk in status. Without this reset, a failure in ChooseHead
    // or in the catalog reading would return false with a success status, and the command would
    // exit as if it had worked.
    status = kExitFailed;
    if (!ChooseHead(b.Store, o.Values["--head"], b.File, b.Assembly, reporter)) return false;
    read = OpenStoreForBrowsing(b.Store, b.File, b.Assembly, nullptr, b.Database, TSqlVersion::Sql2000, reporter);
    if (!read) return false;
  } else {
    if (o.Positional.empty()) {
      status = Usage(command, CommandLineText(msg::kGiveADataFile));
      return false;
    }
    const std::string db = Absolute(o.Positional.front());
    // Callers must have removed their own trailing arguments first, as Rows does with the table
    // name, so that the front is the data file. The path is gone from Positional afterwards.
    o.Positional.erase(o.Positional.begin());
    if (!CheckInput(command, db, CommandLineText(msg::kDataFileInput), false)) {
      status = kExitUsage;
      return false;
    }
    // The qualifier selects the browsing library's function, not this one of the same name.
    if (!kestrav::OpenForBrowsing(b.File, db, kPageSize, reporter)) return false;
    read = ReadCatalog(b.File, b.Database, TSqlVersion::Sql2000, reporter);
  }
  // Both branches have filled read by now: the store branch returns on an empty result, the data
  // file branch assigns it directly.
  if (read->Status != TReadCatalogStatus::Ok) return false;
  b.Tables = read->UserTables;
  std::stable_sort(b.Tables.begin(), b.Tables.end());
  return true;
}

// Standard output's CSV: lines gathered in one buffer, reused, and written
// 64 KiB at a time, so that a table of any size streams without
// allocating and without a stream call per row. The owner flushes it
// (a failed write throws, so it is not flushed on destruction).
class TCsvOut {
 public:
  // A flush comes only after a whole row, so the buffer can hold up to 65535 bytes plus the next
  // row. Reserving 128 KiB lets a row of up to 64 KiB join it without a reallocation; a longer row
  // just makes the string grow.
  TCsvOut() { buffer_.reserve(2 * kFlushAt); }
  // The cells as shown (CellText), one CSV line ending in CR LF; a cell
  // whose column can never need quotes (`plain`, when given) is taken as it is.
  void Row(const TRow& cells, const std::vector<char>* plain = nullptr) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c) buffer_ += ',';
      // The size test sends cells beyond the end of the plain list through the quoting path, so a
      // row wider than its column list is still written as proper CSV.
      if (plain && c < plain->size() && (*plain)[c]) buffer_ += CellText(cells[c]);
      else AppendCsvField(buffer_, CellText(cells[c]));
    }
    buffer_ += "\r\n";
    // Tested once per row and not per cell, so each write hands over complete lines.
    if (buffer_.size() >= kFlushAt) Flush();
  }
  // Also flushes the stream itself, so rows are out before a later message goes to standard error.
  // With an empty buffer it writes no bytes, which makes an extra call at the end harmless.
  void Flush() {
    std::cout.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    std::cout.flush();
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kFlushAt = 64 * 1024;
  std::string buffer_;
};

// `rows --deleted`: the table's deleted rows as CSV, with the columns
// origin, page and slot or offset; a suspect row's origin says so.
int DeletedRowsCsv(TBrowsed& b, std::int32_t objectId, TTableCursor& cursor, bool includeSuspect) {
  TDeletedOptions options;
  options.IncludeSuspect = includeSuspect;
  // The search returns its whole result before the first line is written, so memory grows with the
  // number of deleted rows, unlike the block by block reading in Rows. The header uses the
  // cursor's columns, which Rows may have replaced with those of --schema. No rows found gives a
  // header alone and still kExitOk.
  const TDeletedResult found = FindDeletedRows(b.File, b.Database, objectId, cursor, options);
  TCsvOut csv;
  csv.Row(DeletedCsvHeader(cursor.ColumnDefs));
  for (const TDeletedRow& row : found.Rows) csv.Row(DeletedCsvRow(row));
  csv.Flush();
  return kExitOk;
}

// The message of a --schema that cannot be read.
std::string SchemaErrorText(const TSchemaError& e, TSqlVersion version) {
  const std::string& w = e.Word;
  // There is no default case, so a compiler can warn when a new problem has no message; the empty
  // string after the switch only serves values outside the enumeration.
  switch (e.Problem) {
    case TSchemaProblem::Empty: return CommandLineText(msg::kSchemaEmpty);
    case TSchemaProblem::NameMissing:
      // An empty word is passed as an absent value, not as empty text.
      return CommandLineText(msg::kSchemaNameMissing, {e.Column, w.empty() ? TValue(std::nullopt) : TValue(w)});
    case TSchemaProblem::NameTooLong: return CommandLineText(msg::kSchemaNameTooLong, {e.Column, w, e.High});
    case TSchemaProblem::TypeMissing: return CommandLineText(msg::kSchemaTypeMissing, {e.Column, w});
    case TSchemaProblem::UnknownType: return CommandLineText(msg::kSchemaUnknownType, {e.Column, w});
    case TSchemaProblem::SizeNotAllowed: return CommandLineText(msg::kSchemaSizeNotAllowed, {e.Column, w});
    case TSchemaProblem::SizeInvalid: return CommandLineText(msg::kSchemaSizeInvalid, {e.Column, w, e.Low, e.High});
    case TSchemaProblem::ScaleInvalid: return CommandLineText(msg::kSchemaScaleInvalid, {e.Column, w, e.Low, e.High});
    case TSchemaProblem::MaxNotAllowed: return CommandLineText(msg::kSchemaMaxNotAllowed, {e.Column, w});
    case TSchemaProblem::TypeNotInVersion:
      return CommandLineText(msg::kSchemaTypeNotInVersion, {e.Column, w, VersionName(version)});
    case TSchemaProblem::Unexpected: return CommandLineText(msg::kSchemaUnexpected, {e.Column, w});
    case TSchemaProblem::Unclosed: return CommandLineText(msg::kSchemaUnclosed, {e.Column, w});
    case TSchemaProblem::DuplicateName: return CommandLineText(msg::kSchemaDuplicateName, {e.Column, w});
    case TSchemaProblem::TooManyColumns: return CommandLineText(msg::kSchemaTooManyColumns, {e.High});
    case TSchemaProblem::RowTooLong: return CommandLineText(msg::kSchemaRowTooLong, {e.Low, e.High});
  }
  return "";
}

// `rows --deleted --schema` of a table the catalog does not name.
int DroppedRowsCsv(TBrowsed& b, const std::vector<TColumnDef>& columns, bool includeSuspect) {
  TDeletedOptions options;
  options.IncludeSuspect = includeSuspect;
  // No object id is passed, since the catalog does not name the table: the search has only the
  // column layout to go by. The same columns head the CSV.
  const TDeletedResult found = FindDroppedRows(b.File, b.Database, columns, options);
  TCsvOut csv;
  csv.Row(DeletedCsvHeader(columns));
  for (const TDeletedRow& row : found.Rows) csv.Row(DeletedCsvRow(row));
  csv.Flush();
  return kExitOk;
}

// ---- export ----

const char* TableStatusText(TTableExportStatus status) {
  // data() drops the length of the text, so each message must end in a null character and outlive
  // the call, as a string literal does.
  switch (status) {
    case TTableExportStatus::Written: return msg::kTableWritten.English.data();
    case TTableExportStatus::Refused: return msg::kTableRefused.English.data();
    case TTableExportStatus::Unreadable: return msg::kTableUnreadable.English.data();
    case TTableExportStatus::WriteFailed: return msg::kTableWriteFailed.English.data();
  }
  return "";
}

}  // namespace

int Tables(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!Parse(args, {"--store", "--head", "--file-id"}, {}, o, error)) return Usage("tables", error);
  // With --store no positional argument is allowed, otherwise at most one. A missing data file
  // passes this test and is reported by OpenForBrowsing.
  if (o.Positional.size() > (o.Values.count("--store") ? 0u : 1u)) return Usage("tables", CommandLineText(msg::kTooManyArguments));
  TConsoleReporter reporter;
  TBrowsed b;
  int status;
  if (!OpenForBrowsing(b, o, "tables", reporter, status)) return status;
  for (const std::string& name : b.Tables) std::cout << ShownName(name) << "\n";
  // Damage seen while reading the catalog (each said): 6, or 1 when it
  // left nothing to list.
  if (!b.Database.Damage.empty()) return b.Tables.empty() ? kExitFailed : kExitDamage;
  return kExitOk;
}

// Arguments are checked before anything is opened. A name among the user tables is read through a
// cursor, either for its live rows or for its deleted ones; a name not found there can only be
// served with --deleted, from given columns or from surviving catalog rows.
int Rows(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!Parse(args, {"--store", "--head", "--file-id", "--schema"}, {"--all", "--strict", "--deleted", "--deleted=all"}, o,
             error))
    return Usage("rows", error);
  // With --store the table name is the only positional argument; without it the data file comes
  // first and the table second.
  const std::size_t want = o.Values.count("--store") ? 1 : 2;
  if (o.Positional.size() != want) return Usage("rows", CommandLineText(msg::kGiveRowsTable));
  const bool deleted = o.Flags.count("--deleted") || o.Flags.count("--deleted=all");
  const bool given = o.Values.count("--schema") != 0;
  if (given && !deleted) return Usage("rows", CommandLineText(msg::kSchemaNeedsDeleted));
  // Taken off the end before opening, because OpenForBrowsing treats the front of what remains as
  // the data file.
  const std::string name = o.Positional.back();
  o.Positional.pop_back();
  TConsoleReporter reporter;
  TBrowsed b;
  int status;
  if (!OpenForBrowsing(b, o, "rows", reporter, status)) return status;
  // The columns given replace the catalog's (a dropped table has none).
  std::optional<TGivenSchema> schema;
  if (given) {
    // Needs the opened database, so a malformed --schema is a usage error reported only after the
    // catalog has been read.
    schema = GivenColumns(b.Database, o.Values["--schema"]);
    if (schema->Error) return Usage("rows", SchemaErrorText(*schema->Error, b.Database.Catalog.Version));
  }
  if (std::find(b.Tables.begin(), b.Tables.end(), name) == b.Tables.end()) {
    // Columns given by the user win over surviving catalog rows, which are searched for only
    // without --schema.
    if (schema) return DroppedRowsCsv(b, schema->Columns, o.Flags.count("--deleted=all") != 0);
    // A dropped table whose catalog rows survive names its own columns.
    if (deleted)
      if (const auto dropped = FindDroppedTable(b.File, b.Database, name))
        return DroppedRowsCsv(b, dropped->Columns, o.Flags.count("--deleted=all") != 0);
    std::cerr << "kestrav: rows: "
              << CommandLineText(deleted ? msg::kNoTableGiveSchema : msg::kNoUserTable, {TerminalText(name)}) << "\n";
    return kExitFailed;
  }
  const auto table = FindTable(b.Database.Catalog, name);
  if (!table) return kExitFailed;
  TTableCursor cursor;
  cursor.LeaveOutSuspect = o.Flags.count("--strict") != 0;
  cursor.ReadXml = true;
  const TOpenTableResult opened = OpenTable(b.File, b.Database, table->ObjectId, cursor, reporter);
  // A compressed table ends here too, with the same status as a refused one.
  if (opened.Status != TOpenTableStatus::Ok) return kExitFailed;
  // Must follow OpenTable, which sets up ColumnDefs from the catalog and would replace columns
  // assigned earlier. Since --schema requires --deleted, this never affects the reading of live
  // rows below.
  if (schema) cursor.ColumnDefs = schema->Columns;
  if (deleted) return DeletedRowsCsv(b, table->ObjectId, cursor, o.Flags.count("--deleted=all") != 0);
  // Damage met while opening the table or reading the catalog already decides the exit status,
  // even if each page read later is sound.
  bool damaged = !opened.Damage.empty() || !b.Database.Damage.empty();
  TRow header;
  for (const TColumnDef& c : cursor.ColumnDefs) header.push_back({false, TCellState::Whole, c.Name});
  TCsvOut csv;
  // Written without the plain list: a column whose values never need quotes may still have a name
  // that does.
  csv.Row(header);
  std::vector<char> plain;
  // One flag per column, worked out once, spares each cell of such a column the quoting step.
  for (const TColumnDef& c : cursor.ColumnDefs) plain.push_back(CsvNeverQuoted(c) ? 1 : 0);
  std::int32_t position = 0;
  for (;;) {
    // Position 0 starts the cursor afresh; later rounds continue from NextTablePage. A block ends
    // on a page boundary: with 100 rows a page, 50 pages give exactly 5000, which is not past the
    // limit, so the 51st is read too and the block gives 5100 rows.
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
    // Without --all only the first block is written, and the exit status then reflects the damage
    // of that block alone, not of pages left unread.
    if (!block.More || !o.Flags.count("--all")) break;
    position = cursor.NextTablePage;
  }
  return damaged ? kExitDamage : kExitOk;
}

int Export(const std::vector<std::string>& args) {
  // --table may be given many times.
  std::vector<std::string> rest, tables;
  // Collected by hand before Parse, whose result is read here as one value per option. The word
  // after --table is taken as it stands, even if it begins with dashes; "--table a --table b"
  // gives a and b in that order.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--table") {
      if (i + 1 >= args.size()) return Usage("export", CommandLineText(msg::kOptionNeedsValue, {"--table"}));
      tables.push_back(args[++i]);
    } else {
      rest.push_back(args[i]);
    }
  }
  Options o;
  std::string error;
  if (!Parse(rest, {"--store", "--head", "--file-id", "--out", "--format", "--null"}, {"--force", "--strict", "--deleted", "--deleted=all"}, o,
             error))
    return Usage("export", error);
  if (!o.Values.count("--out")) return Usage("export", CommandLineText(msg::kOutDirRequired));
  if (o.Positional.size() != (o.Values.count("--store") ? 0u : 1u))
    return Usage("export", CommandLineText(msg::kGiveTheDataFile));
  TExportOptions options;
  const std::string format = o.Values.count("--format") ? o.Values["--format"] : "csv";
  if (format == "csv") options.Format = TExportFormat::Csv;
  else if (format == "sql") options.Format = TExportFormat::Sql;
  else if (format == "both") options.Format = TExportFormat::Both;
  else return Usage("export", CommandLineText(msg::kFormatInvalid, {format}));
  options.OutDir = Absolute(o.Values["--out"]);
  options.Tables = tables;
  options.NullText = o.Values.count("--null") ? o.Values["--null"] : "";
  options.LeaveOutSuspect = o.Flags.count("--strict") != 0;
  // Read before OpenForBrowsing, which erases the path from Positional; afterwards the data file
  // would be missing from the guard's inputs.
  const std::string db = o.Positional.empty() ? "" : Absolute(o.Positional.front());

  TConsoleReporter reporter;
  TBrowsed b;
  int status;
  if (!OpenForBrowsing(b, o, "export", reporter, status)) return status;
  // The guard can be filled only now, because the store's files are known once its head has been
  // chosen. ExportTables gets it inside options, and WriteDeletedCsv is handed the same one.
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
    // With both formats the CSV name is shown; the SQL name appears only when there is no CSV
    // path.
    const std::string file = !t.CsvPath.empty() ? ExtractFileName(t.CsvPath) : ExtractFileName(t.SqlPath);
    PrintTabbed(std::vector<std::string>{ShownName(t.Schema + "." + t.Name), ShownName(file), std::to_string(t.Rows),
                                         std::to_string(t.SuspectRows),
                                         msg::ExportLostText(t.LostRows, t.LostUnknown),
                                         TableStatusText(t.Status)});
    suspect += t.SuspectRows;
    lost += t.LostRows;
    // One table with an unknown loss makes the total's loss unknown as well, since the sum then
    // covers only the counted part.
    lostUnknown = lostUnknown || t.LostUnknown;
  }
  PrintTabbed(std::vector<std::string>{std::string(msg::kTotal.English),
                                       Format(msg::kTableCount.English, {result.Tables.size()}),
                                       std::to_string(result.Rows), std::to_string(suspect),
                                       msg::ExportLostText(lost, lostUnknown),
                                       std::string(result.Failed() ? msg::kExportFailed.English
                                                                   : msg::kTableWritten.English)});
  std::cout.flush();
  if (o.Flags.count("--deleted") || o.Flags.count("--deleted=all")) {
    // Beside each table's CSV, its deleted rows in <stem>.deleted.csv.
    TDeletedOptions deleted;
    deleted.IncludeSuspect = o.Flags.count("--deleted=all") != 0;
    PrintTabbed(std::vector<std::string>{"table", "file", "deleted rows"});
    for (const TTableExport& t : result.Tables) {
      // Tables that were refused, unreadable or not fully written get no deleted rows file. The
      // chosen format is not consulted, so an SQL-only export still gets these CSV files.
      if (t.Status != TTableExportStatus::Written) continue;
      const std::string path = options.OutDir + "/" + t.FileStem + ".deleted.csv";
      const std::int64_t rows =
          WriteDeletedCsv(b.File, b.Database, t.ObjectId, path, deleted, options.Guard, options.NullText, reporter);
      // A negative count means failure and ends the command at once, so the remaining tables get
      // no deleted rows file; files already written stay.
      if (rows < 0) return kExitFailed;
      PrintTabbed(std::vector<std::string>{ShownName(t.Schema + "." + t.Name), ShownName(ExtractFileName(path)),
                                           std::to_string(rows)});
    }
    std::cout.flush();
  }
  // Failure outranks damage. A damaged catalog that left no table to export counts as failure, as
  // in Tables; otherwise damage in the catalog or in an exported table gives kExitDamage although
  // the files were written.
  if (result.Failed()) return kExitFailed;
  if (!b.Database.Damage.empty() && result.Tables.empty()) return kExitFailed;
  return result.Damaged() || !b.Database.Damage.empty() ? kExitDamage : kExitOk;
}

}  // namespace kestrav::cli

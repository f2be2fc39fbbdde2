// Getting the data out: every user table of the open database (or the ones
// asked for) written into a folder as CSV, and as T-SQL that a SQL Server
// runs to create the tables and load the rows. The rows come from the same
// decoder as the browser's grid; a value's text is the grid's text, and a
// NULL cell is NULL whatever a text value holds (a varchar holding the
// text "<NULL>" is written as that text).
//
// Outputs, for a table of schema S and name T:
//   <S>.<T>.csv   RFC 4180, UTF-8 without a byte order mark, CRLF line ends,
//                 a header of the column names, then one record per row;
//                 NULL as NullText (empty by default, unquoted), so that an
//                 empty value is written quoted ("") and a value equal to
//                 NullText is quoted too.
//   schema.sql    one CREATE TABLE per table (types, lengths, precision and
//                 scale, nullability, identity as the catalog gives them).
//   <S>.<T>.sql   one INSERT per row (N'...' texts, 0x... binaries, dates
//                 through CONVERT with an ISO style), in batches ended by GO,
//                 between SET IDENTITY_INSERT ON and OFF when the table has
//                 an identity column.
// <S>.<T> is made safe as a file name (ExportFileStem) and distinct among
// the tables of one export. Nothing is written outside the folder, every
// file is created without following a symbolic link, and an existing file
// is replaced only when the options allow it; every output is judged by the
// output guard first, so no input (the data file, the store) is ever
// written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browse/Database.h"
#include "format/Cells.h"
#include "format/Schemas.h"
#include "scan/DataFile.h"
#include "scan/OutputGuard.h"

namespace kestrav {

enum class TExportFormat { Csv, Sql, Both };

struct TExportOptions {
  std::string OutDir;  // the folder (created when missing)
  TExportFormat Format = TExportFormat::Csv;
  // The tables to write, by name (or "schema.name"); empty: every user table.
  std::vector<std::string> Tables;
  std::string NullText;  // what a NULL value is in a CSV file
  // One table to one CSV file at this path instead of the folder (the
  // window's export of the chosen table); Tables names the table.
  std::string CsvFile;
  // Rows of pages that fail their checksum or torn-page check are left out
  // (counted as lost) instead of written and counted as suspect.
  bool LeaveOutSuspect = false;
  // What no output may be: the source, a device, an input. The streams of
  // the data file are added as inputs by the engine.
  // Guard.ReplaceExisting: an existing output file may be replaced.
  TOutputGuard Guard;
};

// What the export reports besides the browser's lines and messages.
class TExportReporter : public TBrowseReporter {
 public:
  // Table `index` (from 0) of `count` begins.
  virtual void TableBegins(std::size_t index, std::size_t count, const std::string& name) {
    (void)index, (void)count, (void)name;
  }
  // Rows of the current table written so far.
  virtual void RowsWritten(std::int64_t rows) { (void)rows; }
};

enum class TTableExportStatus {
  Written,     // every block read; damage, if any, is in the counts
  Refused,     // its columns cannot be set up: nothing written
  Unreadable,  // a page could not be read: the rows before it are written
  WriteFailed, // an output file could not be created or written
};

struct TTableExport {
  std::string Schema, Name;  // as the catalog gives them
  std::int32_t ObjectId = 0;
  std::string FileStem;      // the files' name without extension
  std::string CsvPath, SqlPath;  // the files written ("" when none)
  TTableExportStatus Status = TTableExportStatus::Written;
  std::int64_t Rows = 0;         // rows written
  std::int64_t SuspectRows = 0;  // of them, rows of pages that fail their check
  std::int64_t LostRows = 0;     // rows known lost
  bool LostUnknown = false;      // rows lost that cannot be counted (a missing page)
  std::int64_t DamageCount = 0;  // damage entries reported for the table
  bool Damaged() const { return DamageCount > 0; }
};

enum class TExportStatus {
  Done,          // every table went through the export (see each table's status)
  NoSuchTable,   // a table asked for is not a user table (message shown); nothing written
  Refused,       // the folder or an output was refused by the guard (message shown); nothing written
  FolderFailed,  // the folder could not be created (message shown)
};

struct TExportResult {
  TExportStatus Status = TExportStatus::Done;
  std::vector<TTableExport> Tables;
  std::string SchemaPath;  // schema.sql when written
  bool SchemaFailed = false;  // schema.sql could not be written
  std::int64_t Rows = 0;
  // A table failed (refused, unreadable, not written), or schema.sql.
  bool Failed() const;
  // The reading reported lost or suspect rows, or a missing page.
  bool Damaged() const;
};

// Writes the user tables of Database (opened over File) as the options say.
// Lines and messages go to the reporter as the browser gives them; the
// gauge shows the export's progress from 0 to 100.
TExportResult ExportTables(TDataFile& File, TDatabase& Database, const TExportOptions& Options,
                           TExportReporter& Reporter);

// The paths ExportTables would write, in order (none when a table asked
// for is not a user table): a front end asks before replacing them.
std::vector<std::string> ExportOutputs(const TCatalog& Catalog, const TExportOptions& Options);

// ---- The pieces, for the front ends and the tests ----

// One RFC 4180 field: quoted when it holds a comma, a quote or a control
// character (CR, LF, ...), which it keeps as they are, or when `quote`.
std::string CsvField(std::string_view text, bool quote = false);
// The same field appended to `out`.
void AppendCsvField(std::string& out, std::string_view text, bool quote = false);
// True when no cell of the column can need quotes: numbers, dates, times,
// bits and binary values (hex) never hold a comma, a quote or a control
// character, nor do the texts shown for NULL and an unreadable value
// ("<NULL>", "lobdata"). Text and xml columns can.
bool CsvNeverQuoted(const TColumnDef& column);

// The schema name of a table: its name in the catalog (SchemaNames);
// without one, "dbo" for the default schema (id 1), otherwise
// "schema_<id>".
std::string SchemaName(const TCatalog& Catalog, std::int32_t ObjectId);

// "<schema>.<table>" of SafeFileName; names already in `taken` (compared
// without regard to ASCII case) get "_2", "_3", ... The result is added.
std::string ExportFileStem(const std::string& schema, const std::string& table, std::vector<std::string>& taken);

// The T-SQL type of a column ("nvarchar(50)", "decimal(10, 2)", ...).
std::string SqlTypeName(const TColumnDef& Column);
bool IsNullableColumn(TSqlVersion Version, const TColumnDef& Column);
bool IsIdentityColumn(TSqlVersion Version, const TColumnDef& Column);
// A column the server fills itself (timestamp): left out of the INSERTs.
bool IsServerFilledColumn(const TColumnDef& Column);
// [name] with ] doubled.
std::string QuotedName(const std::string& name);
// The literal of a cell in a column of that type: NULL for a NULL cell;
// for an unreadable large value "NULL /* not recovered */" in a binary
// column, N'lobdata' in another; otherwise the value as N'...', 0x...,
// a number, or a CONVERT of its ISO date or time. A value not of its
// column's form is N'...', in a binary column (a zero-length one, "")
// "NULL /* not recovered */".
std::string SqlLiteral(const TColumnDef& Column, const TCell& Cell);
// The seed and increment of an identity column, from the value the
// catalog keeps for it (Sql2000 syscolumns.autoval, later versions
// syscolpars.idtval: the last value, the seed and the increment, each an
// integer of the column's size, little-endian, then a flag byte); "1", "1"
// when it is absent or not of that form.
std::pair<std::string, std::string> IdentitySeedIncrement(const TCatalog& Catalog, const TColumnDef& Column);
// CREATE TABLE of the columns; a char, varchar, text, nchar, nvarchar or
// ntext column whose collation the id names gets COLLATE <name>; one whose
// collation cannot be named gets none, and a comment line before the
// statement says so.
std::string CreateTableText(const TCatalog& Catalog, const std::string& schema, const std::string& table,
                            const std::vector<TColumnDef>& columns);

}  // namespace kestrav

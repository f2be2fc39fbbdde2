/*
 * Turns the user tables of a read catalog into CSV files, INSERT scripts and one schema.sql, or a
 * single table into one CSV file. ExportTables drives it: PlanTables fixes tables and file stems,
 * PlannedOutputs lists the paths, the guard judges them, and only then are files created, relative
 * to one folder descriptor. Rows come block by block from ReadTableBlock into a callback that
 * builds CSV fields with AppendCsvField and statements with SqlLiteral. A TOutFile buffers the
 * text, remembers a failed write and gets its real name only in Close, so Close has to be called
 * on each file meant to stay. The folder descriptor and the source fence are borrowed by the files
 * and must outlive them.
 */
#include "browse/Export.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "browse/TableRows.h"
#include "format/Collations.h"
#include "format/Records.h"
#include "format/TypeCodes.h"
#include "platform/FileStream.h"
#include "platform/Interrupt.h"
#include "platform/Messages.h"
#include "platform/System.h"
#include "platform/Text.h"

namespace kestrav {

namespace {

// Bounds the size of one batch in a table's script: writeRow puts a GO after rows 1000, 2000 and
// so on.
constexpr std::int64_t kInsertsPerBatch = 1000;

// Only the ASCII letters change; bytes of multibyte UTF-8 characters pass through, so names
// differing in the case of such a letter still count as different.
std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// ---- Output files ----

// A file created in the folder for writing, never through a symbolic link,
// under a temporary name until Close gives it its own; one dropped without
// Close (an interrupted export) is removed.
class TOutFile {
 public:
  TOutFile() = default;
  // Close and a failed Create leave fd_ negative, so the removal touches only a file still being
  // written.
  ~TOutFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    RemoveFileAt(partial_, dirFd_);
  }
  TOutFile(const TOutFile&) = delete;
  TOutFile& operator=(const TOutFile&) = delete;

  // Creates `name` in the folder open as dirFd: exclusively, or, when
  // `replace`, replacing an existing regular file once complete. False
  // with errno set.
  bool Create(int dirFd, const std::string& name, bool replace, const TSourceReach* fence) {
    // The descriptor and the fence are borrowed, not owned: Close uses both again and the
    // destructor uses the descriptor, so they must stay valid for the life of this object.
    dirFd_ = dirFd;
    name_ = name;
    mode_ = replace ? TCreateMode::Replace : TCreateMode::Exclusive;
    fence_ = fence;
    fd_ = CreatePendingFile(name, mode_, partial_, dirFd, fence);
    return fd_ >= 0;
  }
  // Text collects until 64 KiB are reached. A failed write is not reported here; it stays in ok_
  // for Ok and Close to tell.
  void Write(const std::string& text) {
    CheckInterrupt();  // a row boundary: stop here when asked
    buffer_ += text;
    if (buffer_.size() >= (1u << 16)) Flush();
  }
  // A write may take fewer bytes than offered, so the loop goes on from `at`, and a call broken
  // off by a signal is repeated. Any other failure clears ok_ for good. The buffer is emptied even
  // then, so a caller that keeps writing does not make it grow.
  bool Flush() {
    std::size_t at = 0;
    while (ok_ && at < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + at, buffer_.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok_ = false;
      else at += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return ok_;
  }
  // Flushes, closes and gives the file its name; false when a write or
  // the renaming failed.
  bool Close() {
    // With no open descriptor there is nothing to finish, and the state so far is returned; a
    // second Close is therefore harmless.
    if (fd_ < 0) return ok_;
    Flush();
    // The system may report a delayed write error only at close, so its result counts like that of
    // a write.
    if (::close(fd_) != 0) ok_ = false;
    // Marked closed before the renaming, so that the destructor does not close the same number
    // again.
    fd_ = -1;
    if (!CommitPendingFile(partial_, name_, mode_, dirFd_, fence_)) ok_ = false;
    return ok_;
  }
  bool Ok() const { return ok_; }

 private:
  int fd_ = -1;
  int dirFd_ = -1;
  std::string name_, partial_;
  TCreateMode mode_ = TCreateMode::Exclusive;
  const TSourceReach* fence_ = nullptr;
  // Goes from true to false once and is not set back; Flush writes nothing more after that.
  bool ok_ = true;
  std::string buffer_;
};

// The folder as a descriptor, closed with the scope.
class TDirFd {
 public:
  // A folder that cannot be opened leaves a negative descriptor, which ExportTables tests before
  // it creates a file.
  explicit TDirFd(const std::string& path) : fd_(OpenFolder(path)) {}
  ~TDirFd() { CloseFolder(fd_); }
  // A copy would close the same descriptor a second time.
  TDirFd(const TDirFd&) = delete;
  TDirFd& operator=(const TDirFd&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// ---- Values ----

bool IsNumberText(const std::string& t) {
  // Accepts an optional sign, digits with at most one point, and an optional exponent. What passes
  // goes into a script without quotes, so the test must not let through anything else: "-12.50"
  // and "1e-5" pass, "1,5" and "1e" do not.
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  // Digits on both sides of the point count together, so ".5" and "5." pass while a lone "." or
  // "-" fails.
  std::size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    std::size_t exp = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  // The whole text has to be used up; "12 kg" stops at the blank and fails.
  return i == t.size();
}

// The prefix is two characters, so an even total length means whole bytes: "0x0A" passes, "0x0"
// fails. "0x" alone passes too and is the literal of an empty binary value.
bool IsHexText(const std::string& t) {
  if (t.size() < 2 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X') || t.size() % 2 != 0) return false;
  return std::all_of(t.begin() + 2, t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// 8-4-4-4-12 hexadecimal digits.
bool IsGuidText(const std::string& t) {
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 8+1+4 = 13, 18 and 23, and the last
    // group ends at 36.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? t[i] != '-' : !std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
  }
  return true;
}

// N'...' with ' doubled; control characters but tab (CR and LF included)
// as NCHAR(n), so that every statement stays on one line and a value keeps
// its line ends whatever a copy of the script does to them.
std::string UnicodeLiteral(const std::string& text) {
  // A control character closes the literal and opens it again: a, line feed, b becomes N'a' +
  // NCHAR(10) + N'b'. The result can thus be an expression and not one literal.
  std::string out = "N'";
  for (char c : text) {
    // Where char is signed, a UTF-8 byte from 0x80 up would be negative and pass for a control
    // character; the cast prevents that.
    const auto b = static_cast<unsigned char>(c);
    if (c == '\'') out += "''";
    else if (b < 0x20 && c != '\t') out += "' + NCHAR(" + std::to_string(b) + ") + N'";
    else out += c;
  }
  return out + "'";
}

// "yyyy-mm-dd hh:mm:ss[.f]" (and a date or time alone) as the grid shows
// dates: digits, '-', ':', '.', ' ', '+'. The ISO 8601 form: 'T' between
// date and time, no blank before an offset.
std::optional<std::string> IsoDateTime(const std::string& text) {
  // Letters and quotes are refused here, which is why ValueLiteral can put the result between
  // plain quotes without doubling anything.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '.' || c == ' ' || c == '+';
      }))
    return std::nullopt;
  std::string out = text;
  // The first blank is overwritten before the second search, so that search can only meet the one
  // before an offset: "2024-01-02 03:04:05 +01:00" becomes "2024-01-02T03:04:05+01:00". A date or
  // time alone has no blank and stays as it is.
  const std::size_t space = out.find(' ');
  if (space != std::string::npos) out[space] = 'T';
  const std::size_t offset = out.find(' ');
  if (offset != std::string::npos) out.erase(offset, 1);
  return out;
}

// ---- The engine's steps ----

// Forwards to the export's reporter but keeps the walks' gauge and hooks
// to itself: the export moves the gauge over all its tables.
class TWalkReporter : public TBrowseReporter {
 public:
  explicit TWalkReporter(TExportReporter& r) : r_(r) {}
  void Line(const std::string& text) override { r_.Line(text); }
  void Message(const std::string& text) override { r_.Message(text); }
  void Warning(const std::string& text) override { r_.Warning(text); }
  bool AskYesNo(const std::string& caption, const std::string& text) override { return r_.AskYesNo(caption, text); }
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                     const std::string& defaultText) override {
    return r_.AskText(caption, prompt, defaultText);
  }
  void Yield() override { r_.Yield(); }
  void DiagnosticLog(const std::string& text) override { r_.DiagnosticLog(text); }

 private:
  TExportReporter& r_;
};

// One table to write. Schema and stem are settled during planning so that the paths judged
// beforehand and the files created later carry the same names.
struct TPlanned {
  TTableEntry Table;
  std::string Schema;
  std::string Stem;
};

// The user tables of the catalog, in its order.
std::vector<TTableEntry> UserTables(const TCatalog& catalog) {
  std::vector<TTableEntry> tables;
  for (const TTableEntry& t : catalog.TableList)
    if (IsUserTable(t)) tables.push_back(t);
  return tables;
}

// Each test excludes just the other single format, so a format that is neither Sql nor Csv passes
// both and gives both kinds of file.
bool WantsCsv(TExportFormat f) { return f != TExportFormat::Sql; }
bool WantsSql(TExportFormat f) { return f != TExportFormat::Csv; }

// An empty folder gives the bare name, which is relative to the current folder; a folder ending in
// a slash gets no second one.
std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Called for the opening of a table and again for each block, so the figures add up. A loss of
// unknown size sets a flag and stays out of LostRows, which remains the sum of the known losses.
void AddDamage(TTableExport& t, const TDamageList& damage) {
  for (const TDamage& d : damage) {
    ++t.DamageCount;
    if (d.RowsLost == kRowsUnknown) t.LostUnknown = true;
    else t.LostRows += d.RowsLost;
  }
}

// The tables to write with their schemas and file stems; `missing` names
// a table asked for that is not a user table.
std::vector<TPlanned> PlanTables(const TCatalog& catalog, const TExportOptions& options, std::string& missing) {
  std::vector<TPlanned> plan;
  std::vector<std::string> taken;
  const std::vector<TTableEntry> tables = UserTables(catalog);
  // With no tables asked for, each one starts out chosen; otherwise none is until a name below
  // matches it.
  std::vector<bool> chosen(tables.size(), options.Tables.empty());
  // A bare name chooses the tables of that name in every schema, while "schema.name" narrows it to
  // one schema. The inner loop therefore does not stop at its first match.
  for (const std::string& wanted : options.Tables) {
    bool found = false;
    for (std::size_t i = 0; i < tables.size(); ++i)
      if (tables[i].Name == wanted || SchemaName(catalog, tables[i].ObjectId) + "." + tables[i].Name == wanted)
        chosen[i] = found = true;
    if (!found) {
      // The first unknown name gives up the whole plan, so a mistyped name leads to no partial
      // export.
      missing = wanted;
      return {};
    }
  }
  // Walks the catalog's order, not the order asked for, and a table named twice is still planned
  // once. Stems are given out in this order as well, so equal catalogs and options give equal file
  // names.
  for (std::size_t i = 0; i < tables.size(); ++i) {
    if (!chosen[i]) continue;
    TPlanned p{tables[i], SchemaName(catalog, tables[i].ObjectId), ""};
    p.Stem = ExportFileStem(p.Schema, p.Table.Name, taken);
    plan.push_back(std::move(p));
    // One table to one file.
    if (!options.CsvFile.empty()) break;
  }
  return plan;
}

// The folder written into.
std::string OutputFolder(const TExportOptions& options) {
  // An empty result stands for the current folder; ExportTables opens "." for it.
  return options.CsvFile.empty() ? options.OutDir : ExtractFilePath(options.CsvFile);
}

// ExportTables has these paths judged and no others, so a new kind of output file must be listed
// here as well as created there.
std::vector<std::string> PlannedOutputs(const std::vector<TPlanned>& plan, const TExportOptions& options) {
  // A named CSV file overrides Format: no script and no schema.sql go with it.
  if (!options.CsvFile.empty()) return {options.CsvFile};
  const std::string dir = OutputFolder(options);
  std::vector<std::string> outputs;
  for (const TPlanned& p : plan) {
    if (WantsCsv(options.Format)) outputs.push_back(JoinPath(dir, p.Stem + ".csv"));
    if (WantsSql(options.Format)) outputs.push_back(JoinPath(dir, p.Stem + ".sql"));
  }
  if (WantsSql(options.Format)) outputs.push_back(JoinPath(dir, "schema.sql"));
  return outputs;
}

}  // namespace

// Plans exactly as ExportTables does, without writing. The name of a table that was not found is
// dropped here; ExportTables is the one that reports it.
std::vector<std::string> ExportOutputs(const TCatalog& Catalog, const TExportOptions& Options) {
  std::string missing;
  return PlannedOutputs(PlanTables(Catalog, Options, missing), Options);
}

// Looks at schema.sql and the tables, not at Status: an export stopped before its first table has
// an empty list and gives false here, so Status has to be tested as well.
bool TExportResult::Failed() const {
  return SchemaFailed || std::any_of(Tables.begin(), Tables.end(), [](const TTableExport& t) {
           return t.Status != TTableExportStatus::Written;
         });
}

// Separate from Failed, since a table can lose rows to damage and still have the status Written.
bool TExportResult::Damaged() const {
  return std::any_of(Tables.begin(), Tables.end(), [](const TTableExport& t) { return t.Damaged(); });
}

namespace {

// True when the text holds a byte that makes a CSV field quoted: comma,
// quote, a C0 control or DEL. Eight bytes at a time (the fields' bytes are
// most of what a table's CSV costs to write).
bool NeedsQuotes(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  // Subtracting 1 turns a zero byte into 0xff and so sets its high bit; "& ~v" drops bytes whose
  // high bit was set before. A borrow can mark only bytes above a real zero byte, so the answer
  // for the whole word is right. The XORs below make a sought byte zero: ',' ^ ',' = 0.
  const auto hasZeroByte = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  const char* p = text.data();
  std::size_t left = text.size();
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t v;
    // Copied because the text may start at any address. The byte order does not matter, as only
    // the presence of a byte is asked for.
    std::memcpy(&v, p, 8);
    // A byte below 0x20 (the test holds for every byte value), or one equal to ',', '"' or DEL.
    if (((v - kOnes * 0x20) & ~v & kHighs) != 0 || hasZeroByte(v ^ (kOnes * ',')) ||
        hasZeroByte(v ^ (kOnes * '"')) || hasZeroByte(v ^ (kOnes * 0x7f)))
      return true;
  }
  // The last 0 to 7 bytes, one at a time. The conditions must stay the same as those of the word
  // loop, or quoting would depend on where in a field a character stands.
  for (; left > 0; ++p, --left) {
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0x20 || b == ',' || b == '"' || b == 0x7f) return true;
  }
  return false;
}

}  // namespace

// A quote inside is doubled, as CSV readers expect: a"b is written as "a""b". `quote` forces the
// quotes for text that would not need them and spares the scan.
void AppendCsvField(std::string& out, std::string_view text, bool quote) {
  if (!quote && !NeedsQuotes(text)) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Answers by type alone. A type not listed gives false, so a new one counts as possibly quoted
// until its text form is known to hold no comma, quote or control character.
bool CsvNeverQuoted(const TColumnDef& column) {
  switch (column.TypeCode) {
    case TypeCode::Date: case TypeCode::Time: case TypeCode::DateTime2: case TypeCode::DateTimeOffset:
    case TypeCode::SmallDateTime: case TypeCode::DateTime:
    case TypeCode::TinyInt: case TypeCode::SmallInt: case TypeCode::Int: case TypeCode::BigInt:
    case TypeCode::Real: case TypeCode::Float: case TypeCode::Money: case TypeCode::SmallMoney:
    case TypeCode::Decimal: case TypeCode::Numeric: case TypeCode::Bit:
    case TypeCode::Image: case TypeCode::VarBinary: case TypeCode::Binary: case TypeCode::UniqueIdentifier:
    case TypeCode::Timestamp:
      return true;
    default:
      return false;
  }
}

std::string CsvField(std::string_view text, bool quote) {
  std::string out;
  AppendCsvField(out, text, quote);
  return out;
}

std::string SchemaName(const TCatalog& catalog, std::int32_t objectId) {
  // An object that is not found keeps id 1, the id whose fallback name is dbo.
  std::int32_t schemaId = 1;
  if (catalog.Version == TSqlVersion::Sql2000) {
    for (const TTableEntry& t : catalog.TableList)
      if (t.ObjectId == objectId) schemaId = t.OwnerId;
  } else {
    // The count is held within the rows really present, and a negative one is raised to 0 before
    // it becomes unsigned, where it would turn into a huge number.
    const std::size_t n = std::min<std::size_t>(catalog.SchObjRows.size(), std::max(catalog.SchObjCount, 0));
    for (std::size_t i = 0; i < n; ++i)
      if (catalog.SchObjRows[i].ObjectId == objectId) schemaId = catalog.SchObjRows[i].NsId;
  }
  // A name from the catalog wins. Without one, id 1 gives "dbo" and id 5 gives "schema_5", so
  // differing ids still get differing fallback names.
  if (const auto named = catalog.SchemaNames.find(schemaId);
      named != catalog.SchemaNames.end() && !named->second.empty())
    return named->second;
  return schemaId == 1 ? "dbo" : "schema_" + std::to_string(schemaId);
}

std::string ExportFileStem(const std::string& schema, const std::string& table, std::vector<std::string>& taken) {
  const std::string base = SafeFileName(schema) + "." + SafeFileName(table);
  // Compared without regard to ASCII case, because on some file systems two such names are one
  // file. With dbo.Orders taken, a table ORDERS gets "dbo.ORDERS_2".
  const auto isTaken = [&](const std::string& stem) {
    const std::string lower = LowerAscii(stem);
    return std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return LowerAscii(t) == lower; });
  };
  std::string stem = base;
  for (int n = 2; isTaken(stem) || LowerAscii(stem) == "schema"; ++n) stem = base + "_" + std::to_string(n);
  // Recorded for the next call; the caller has to pass the same list for all tables of one export.
  taken.push_back(stem);
  return stem;
}

std::string SqlTypeName(const TColumnDef& c) {
  // Length -1 marks a max type. It is tested on c.Length and not on `units`, since halving -1 for
  // the Unicode types gives 0.
  const auto sized = [&](const char* name, std::int32_t units) {
    return std::string(name) + "(" + (c.Length == -1 || units <= 0 ? std::string("max") : std::to_string(units)) +
           ")";
  };
  // The scale is the number of digits after the second, so a scale of 3 gives datetime2(3).
  const auto scaled = [&](const char* name) { return std::string(name) + "(" + std::to_string(c.Scale) + ")"; };
  switch (c.TypeCode) {
    case TypeCode::Image: return "image";
    case TypeCode::Text: return "text";
    case TypeCode::UniqueIdentifier: return "uniqueidentifier";
    case TypeCode::Date: return "date";
    case TypeCode::Time: return scaled("time");
    case TypeCode::DateTime2: return scaled("datetime2");
    case TypeCode::DateTimeOffset: return scaled("datetimeoffset");
    case TypeCode::TinyInt: return "tinyint";
    case TypeCode::SmallInt: return "smallint";
    case TypeCode::Int: return "int";
    case TypeCode::SmallDateTime: return "smalldatetime";
    case TypeCode::Real: return "real";
    case TypeCode::Money: return "money";
    case TypeCode::DateTime: return "datetime";
    case TypeCode::Float: return "float";
    case TypeCode::SqlVariant: return "sql_variant";
    case TypeCode::NText: return "ntext";
    case TypeCode::Bit: return "bit";
    case TypeCode::Decimal:
    case TypeCode::Numeric:
      return std::string(c.TypeCode == TypeCode::Decimal ? "decimal" : "numeric") + "(" +
             std::to_string(c.Precision) + ", " + std::to_string(c.Scale) + ")";
    case TypeCode::SmallMoney: return "smallmoney";
    case TypeCode::BigInt: return "bigint";
    case TypeCode::VarBinary: return sized("varbinary", c.Length);
    case TypeCode::VarChar: return sized("varchar", c.Length);
    case TypeCode::Binary: return sized("binary", c.Length);
    case TypeCode::Char: return sized("char", c.Length);
    case TypeCode::Timestamp: return "timestamp";
    // Length is in bytes and the declaration counts two-byte units: 100 becomes nvarchar(50).
    case TypeCode::NVarChar: return sized("nvarchar", c.Length / 2);
    case TypeCode::NChar: return sized("nchar", c.Length / 2);
    // A CLR type other than hierarchyid is declared by its bytes; ValueLiteral converts to the
    // same name, so column and value agree.
    case TypeCode::ClrType: return c.UserType == UserType::HierarchyId ? "hierarchyid" : "varbinary(max)";
    case TypeCode::Xml: return "xml";
    default: return "varbinary(max)";
  }
}

bool IsNullableColumn(TSqlVersion version, const TColumnDef& c) {
  // Bit 0 is set for NOT NULL: of syscolumns.typestat (Sql2000), of
  // syscolpars.status (later versions), which the join puts in TypeStat too.
  (void)version;
  return (c.TypeStat & 1) == 0;
}

bool IsIdentityColumn(TSqlVersion version, const TColumnDef& c) {
  // Sql2000: syscolumns.colstat bit 0; later versions: syscolpars.status bit 2.
  return version == TSqlVersion::Sql2000 ? (c.ColStat & 1) != 0 : (c.ColStat & 4) != 0;
}

// SQL Server makes timestamp values itself and refuses given ones, so the INSERT lists leave the
// column out. The CSV still shows it.
bool IsServerFilledColumn(const TColumnDef& c) { return c.TypeCode == TypeCode::Timestamp; }

// A closing bracket would end the name early and is doubled: a]b becomes [a]]b].
std::string QuotedName(const std::string& name) {
  std::string out = "[";
  for (char c : name) {
    out += c;
    if (c == ']') out += ']';
  }
  return out + "]";
}

namespace {

// The same types as the hexadecimal case of ValueLiteral; the two lists have to change together.
bool IsBinaryType(std::int32_t typeCode) {
  return typeCode == TypeCode::Image || typeCode == TypeCode::VarBinary || typeCode == TypeCode::Binary ||
         typeCode == TypeCode::Timestamp;
}

// The literal of a value in a column of that type.
std::string ValueLiteral(const TColumnDef& c, const std::string& text) {
  // Text is written bare or in plain quotes only after it has passed the check for its type. What
  // fails becomes a quoted Unicode literal, or NULL for a binary column, so an unexpected value
  // cannot break the statement around it.
  switch (c.TypeCode) {
    case TypeCode::TinyInt: case TypeCode::SmallInt: case TypeCode::Int: case TypeCode::BigInt:
    case TypeCode::Bit: case TypeCode::Decimal: case TypeCode::Numeric: case TypeCode::Money:
    case TypeCode::SmallMoney: case TypeCode::Real: case TypeCode::Float:
      return IsNumberText(text) ? text : UnicodeLiteral(text);
    case TypeCode::Image: case TypeCode::VarBinary: case TypeCode::Binary: case TypeCode::Timestamp:
      // A character literal would be no substitute: SQL Server does not convert one to a binary
      // type implicitly.
      return IsHexText(text) ? text : "NULL /* not recovered */";
    case TypeCode::UniqueIdentifier:
      // Its canonical text: a literal the server converts as it shows it.
      return IsGuidText(text) ? "'" + text + "'" : UnicodeLiteral(text);
    case TypeCode::ClrType:
      return IsHexText(text) ? "CONVERT(" + SqlTypeName(c) + ", " + text + ")" : UnicodeLiteral(text);
    case TypeCode::DateTime: case TypeCode::SmallDateTime: case TypeCode::Date: case TypeCode::DateTime2:
    case TypeCode::Time: case TypeCode::DateTimeOffset: {
      const auto iso = IsoDateTime(text);
      if (!iso) return UnicodeLiteral(text);
      std::string value = *iso;
      // smalldatetime shows no seconds.
      if (c.TypeCode == TypeCode::SmallDateTime && std::count(value.begin(), value.end(), ':') == 1) value += ":00";
      // Styles 126 and 127 are SQL Server's ISO 8601 forms, the second with a time zone. They are
      // read alike whatever language or date order the session has.
      const char* style = c.TypeCode == TypeCode::DateTimeOffset ? "127" : "126";
      if (c.TypeCode == TypeCode::Time) return "CONVERT(" + SqlTypeName(c) + ", '" + value + "')";
      return "CONVERT(" + SqlTypeName(c) + ", '" + value + "', " + style + ")";
    }
    default:
      return UnicodeLiteral(text);
  }
}

}  // namespace

std::string SqlLiteral(const TColumnDef& c, const TCell& cell) {
  // Null and unreadable cells are settled first, so ValueLiteral gets only cells that are neither.
  if (cell.Null) return "NULL";
  // A large value the decoder could not read: a binary one has no bytes to
  // insert, a text one is written as shown.
  if (cell.State == TCellState::Unreadable)
    return IsBinaryType(c.TypeCode) ? "NULL /* not recovered */" : UnicodeLiteral(kUnreadableText);
  return ValueLiteral(c, cell.Value);
}

std::pair<std::string, std::string> IdentitySeedIncrement(const TCatalog& catalog, const TColumnDef& c) {
  // Sql2000 carries the bytes with the column definition. For later versions they are looked up in
  // the catalog's column rows by object id and column id.
  std::string hex = c.AutoVal;
  if (catalog.Version != TSqlVersion::Sql2000) {
    hex.clear();
    const std::size_t n = std::min<std::size_t>(catalog.ColParRows.size(), std::max(catalog.ColParCount, 0));
    for (std::size_t i = 0; i < n; ++i)
      if (catalog.ColParRows[i].ObjectId == c.ObjectId && catalog.ColParRows[i].ColumnId == c.ColumnId)
        hex = catalog.ColParRows[i].IdtVal;
  }
  std::size_t size = 0;
  switch (c.TypeCode) {
    case TypeCode::TinyInt: size = 1; break;
    case TypeCode::SmallInt: size = 2; break;
    case TypeCode::Int: size = 4; break;
    case TypeCode::BigInt: size = 8; break;
    default: break;
  }
  // The expected form is three values of the type's size and one more byte: for int 3 * 4 + 1 = 13
  // bytes, 26 digits after "0x". Another length, text that is not hexadecimal or a type not listed
  // above gives 1 and 1.
  if (size == 0 || !IsHexText(hex) || (hex.size() - 2) / 2 != 3 * size + 1) return {"1", "1"};
  const auto field = [&](std::size_t k) {
    std::uint64_t v = 0;
    // The lowest byte is stored first, so the loop runs from the last byte down. For int and k =
    // 1, the bytes 0A 00 00 00 give 10; their digits start at 2 + 2 * 4 = 10.
    for (std::size_t b = size; b-- > 0;)
      v = (v << 8) | static_cast<std::uint64_t>(std::stoul(hex.substr(2 + 2 * (k * size + b), 2), nullptr, 16));
    if (size == 1) return std::to_string(v);  // tinyint has no sign
    const std::uint64_t sign = std::uint64_t{1} << (8 * size - 1);
    // Extends the sign to 64 bits: a smallint FFFF has bit 0x8000 set, the upper 48 bits are
    // filled and -1 results. Eight bytes fill the number already.
    if (size < 8 && (v & sign)) v |= ~((sign << 1) - 1);
    return std::to_string(static_cast<std::int64_t>(v));
  };
  // Value 1 is the seed and value 2 the increment; value 0 is not used.
  return {field(1), field(2)};
}

namespace {

// A collation id the catalog records (not 0, not NULL).
bool HasCollation(const TColumnDef& c) { return c.CollationId != 0 && c.CollationId != kNullNumber; }

// The types whose columns may carry a COLLATE clause.
bool IsCharacterType(std::int32_t typeCode) {
  return typeCode == TypeCode::Char || typeCode == TypeCode::VarChar || typeCode == TypeCode::Text ||
         typeCode == TypeCode::NChar || typeCode == TypeCode::NVarChar || typeCode == TypeCode::NText;
}

}  // namespace

std::string CreateTableText(const TCatalog& catalog, const std::string& schema, const std::string& table,
                            const std::vector<TColumnDef>& columns) {
  // Describes columns only: type, collation, identity and nullability, for example "[Id] int
  // IDENTITY(1, 1) NOT NULL". Keys, defaults and indexes are not written.
  const TSqlVersion version = catalog.Version;
  std::string out;
  // A character column whose collation cannot be named keeps the server's
  // default, said in a comment before the table.
  for (const TColumnDef& c : columns)
    if (IsCharacterType(c.TypeCode) && HasCollation(c) && CollationName(c.CollationId).empty())
      out += "-- " + msg::ExportNoCollation(QuotedName(c.Name), static_cast<std::uint32_t>(c.CollationId)) + "\r\n";
  out += "CREATE TABLE " + QuotedName(schema) + "." + QuotedName(table) + " (\r\n";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const TColumnDef& c = columns[i];
    out += "  " + QuotedName(c.Name) + " " + SqlTypeName(c);
    if (IsCharacterType(c.TypeCode) && HasCollation(c))
      if (const std::string name = CollationName(c.CollationId); !name.empty()) out += " COLLATE " + name;
    if (IsIdentityColumn(version, c)) {
      const auto [seed, increment] = IdentitySeedIncrement(catalog, c);
      out += " IDENTITY(" + seed + ", " + increment + ")";
    }
    // Spelled out for nullable columns too, because without it the session's settings would
    // decide.
    out += IsNullableColumn(version, c) ? " NULL" : " NOT NULL";
    out += i + 1 < columns.size() ? ",\r\n" : "\r\n";
  }
  return out + ");\r\n";
}

// Runs in stages: plan, judge the paths, open the folder, begin schema.sql, then write table by
// table. A problem in the first three ends the export with a Status and no table written; after
// that a failure is recorded for its table or for schema.sql, and the remaining tables are still
// tried.
TExportResult ExportTables(TDataFile& File, TDatabase& Database, const TExportOptions& Options,
                           TExportReporter& Reporter) {
  TExportResult result;
  const TCatalog& catalog = Database.Catalog;

  // The tables: every user table, or the ones asked for.
  std::string missing;
  const std::vector<TPlanned> plan = PlanTables(catalog, Options, missing);
  if (!missing.empty()) {
    Reporter.Message(msg::ExportNoSuchTable(missing));
    result.Status = TExportStatus::NoSuchTable;
    return result;
  }

  // Every output is judged before anything is written.
  TOutputGuard guard = Options.Guard;
  // The files being read join the guard's inputs, so that an output path can be judged against
  // them.
  if (File.DataFileStream.IsOpen()) guard.Inputs.push_back(File.DataFileStream.Path());
  for (const auto& stream : File.PageSourceStreams)
    if (stream) guard.Inputs.push_back(stream->Path());
  const bool single = !Options.CsvFile.empty();
  const std::string dir = OutputFolder(Options);
  const std::vector<std::string> outputs = PlannedOutputs(plan, Options);
  // The folder may well exist already, so its own check allows that; the files keep the caller's
  // ReplaceExisting.
  TOutputGuard folderGuard = guard;
  folderGuard.ReplaceExisting = true;
  if (!dir.empty() && !CheckOutput(dir, folderGuard, Reporter)) {
    result.Status = TExportStatus::Refused;
    return result;
  }
  for (const std::string& out : outputs)
    if (!CheckOutput(out, guard, Reporter)) {
      result.Status = TExportStatus::Refused;
      return result;
    }
  if (!dir.empty() && !ForceDirectories(dir)) {
    Reporter.Message(msg::kCreateFailed + std::string(":") + dir);
    result.Status = TExportStatus::FolderFailed;
    return result;
  }
  // Opened once, and each file is created relative to it, so all land in the same folder even if
  // the path comes to mean another. Declared before the files, as is the fence, so that both are
  // destroyed after them.
  TDirFd folder(dir.empty() ? "." : dir);
  if (folder.Fd() < 0) {
    Reporter.Message(msg::kCreateFailed + std::string(":") + dir);
    result.Status = TExportStatus::FolderFailed;
    return result;
  }
  const TSourceReach fence = SourceReach(guard);
  // `path` serves the message only; the file itself is created as `name` in the open folder.
  const auto create = [&](TOutFile& file, const std::string& name, const std::string& path) {
    if (file.Create(folder.Fd(), name, guard.ReplaceExisting, &fence)) return true;
    Reporter.Message(msg::kCreateFailed + std::string(":") + path + " (" + std::strerror(errno) + ")");
    return false;
  };

  // Each table: its columns, then its rows block by block into its files.
  TOutFile schemaFile;
  const bool sql = !single && WantsSql(Options.Format);
  if (sql) {
    result.SchemaPath = JoinPath(dir, "schema.sql");
    // Without schema.sql the tables are still exported; SchemaFailed makes the result count as
    // failed.
    if (!create(schemaFile, "schema.sql", result.SchemaPath)) {
      result.SchemaFailed = true;
      result.SchemaPath.clear();
    } else {
      schemaFile.Write("SET NOCOUNT ON;\r\nGO\r\n");
    }
  }
  // Every SQL Server database has dbo. Other schemas are added at their first table, so each gets
  // one CREATE SCHEMA.
  std::vector<std::string> schemasMade = {"dbo"};
  TWalkReporter walkReporter(Reporter);
  for (std::size_t k = 0; k < plan.size(); ++k) {
    const TPlanned& p = plan[k];
    TTableExport t;
    t.Schema = p.Schema;
    t.Name = p.Table.Name;
    t.ObjectId = p.Table.ObjectId;
    t.FileStem = p.Stem;
    Reporter.TableBegins(k, plan.size(), t.Name);
    // Each table has an equal share of the gauge: the second of four begins at 1 * 100 / 4 = 25.
    Reporter.Percent(static_cast<int>(k * 100 / plan.size()));
    TTableCursor cursor;
    cursor.LeaveOutSuspect = Options.LeaveOutSuspect;
    cursor.ReadXml = true;  // export reads xml columns as the command line does
    const TOpenTableResult opened = OpenTable(File, Database, t.ObjectId, cursor, walkReporter);
    if (opened.Status != TOpenTableStatus::Ok) {
      t.Status = TTableExportStatus::Refused;
      result.Tables.push_back(t);
      continue;
    }
    AddDamage(t, opened.Damage);
    const std::vector<TColumnDef>& columns = cursor.ColumnDefs;
    const TSqlVersion version = catalog.Version;

    if (sql && schemaFile.Ok()) {
      if (std::find(schemasMade.begin(), schemasMade.end(), t.Schema) == schemasMade.end()) {
        schemasMade.push_back(t.Schema);
        // CREATE SCHEMA must be the first statement of its batch and so cannot follow an IF
        // directly; EXEC runs it as a batch of its own.
        schemaFile.Write("IF SCHEMA_ID(" + UnicodeLiteral(t.Schema) + ") IS NULL EXEC(" +
                         UnicodeLiteral("CREATE SCHEMA " + QuotedName(t.Schema)) + ");\r\nGO\r\n");
      }
      schemaFile.Write(CreateTableText(catalog, t.Schema, t.Name, columns) + "GO\r\n");
    }

    TOutFile csv, inserts;
    bool created = true;
    if (single || WantsCsv(Options.Format)) {
      t.CsvPath = single ? Options.CsvFile : JoinPath(dir, p.Stem + ".csv");
      created = create(csv, single ? ExtractFileName(Options.CsvFile) : p.Stem + ".csv", t.CsvPath);
      if (!created) t.CsvPath.clear();
    }
    if (created && !single && WantsSql(Options.Format)) {
      t.SqlPath = JoinPath(dir, p.Stem + ".sql");
      created = create(inserts, p.Stem + ".sql", t.SqlPath);
      if (!created) t.SqlPath.clear();
    }
    if (!created) {
      // A CSV already begun goes out of scope here without Close, and its temporary file is
      // removed.
      t.Status = TTableExportStatus::WriteFailed;
      result.Tables.push_back(t);
      continue;
    }

    // The CSV header, and the INSERT's fixed part.
    const bool toCsv = !t.CsvPath.empty(), toSql = !t.SqlPath.empty();
    if (toCsv) {
      std::string header;
      for (std::size_t c = 0; c < columns.size(); ++c) header += (c ? "," : "") + CsvField(columns[c].Name);
      csv.Write(header + "\r\n");
    }
    const std::string qualified = QuotedName(t.Schema) + "." + QuotedName(t.Name);
    std::string insertHead = "INSERT INTO " + qualified + " (";
    // Indexes of the columns the INSERT names. With a timestamp as column 1 of three it is {0, 2},
    // so an index into this list is not a column number.
    std::vector<std::size_t> inserted;
    bool identity = false;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (IsServerFilledColumn(columns[c])) continue;
      // The comma depends on what has been listed, not on c, since the first column may have been
      // left out.
      insertHead += (inserted.empty() ? "" : ", ") + QuotedName(columns[c].Name);
      inserted.push_back(c);
      identity = identity || IsIdentityColumn(version, columns[c]);
    }
    insertHead += ") VALUES (";
    if (toSql) {
      inserts.Write("SET NOCOUNT ON;\r\n");
      // Needed for the server to accept explicit identity values. A session can have it on for one
      // table at a time, hence the OFF after the rows.
      if (identity) inserts.Write("SET IDENTITY_INSERT " + qualified + " ON;\r\n");
    }

    std::string line;  // one row's text, its room kept from row to row
    const auto writeRow = [&](const TRow& row) {
      if (toCsv) {
        line.clear();
        for (std::size_t c = 0; c < row.size(); ++c) {
          if (c) line += ',';
          if (row[c].Null) {
            AppendCsvField(line, Options.NullText);
            continue;
          }
          const std::string_view v = CellText(row[c]);
          // A value that reads the same as NullText is forced into quotes, which is what tells it
          // from a NULL cell.
          AppendCsvField(line, v, v == Options.NullText);
        }
        line += "\r\n";
        csv.Write(line);
      }
      if (toSql) {
        line = insertHead;
        for (std::size_t i = 0; i < inserted.size(); ++i) {
          const std::size_t c = inserted[i];
          if (i) line += ", ";
          // A row may hold fewer cells than there are columns; the rest are written as NULL so
          // that the value count matches the column list.
          line += c >= row.size() ? std::string("NULL") : SqlLiteral(columns[c], row[c]);
        }
        line += ");\r\n";
        inserts.Write(line);
        // t.Rows does not yet include this row: at 999 the row just written is the 1000th. The SET
        // options last beyond a GO, as they belong to the session.
        if ((t.Rows + 1) % kInsertsPerBatch == 0) inserts.Write("GO\r\n");
      }
      ++t.Rows;
      return true;
    };

    std::int32_t position = 0;
    for (;;) {
      // Each call hands its rows to writeRow, and cursor.NextTablePage then says where the next
      // block starts.
      const TBlockResult block = ReadTableBlock(File, Database, cursor, position, walkReporter, writeRow);
      AddDamage(t, block.Damage);
      t.SuspectRows += block.SuspectRows;
      Reporter.RowsWritten(t.Rows);
      // At least 1, so that a table without pages does not divide by zero.
      const std::size_t pages = std::max<std::size_t>(cursor.TablePages.size(), 1);
      // Adds the part of this table already read, held to 100: table k = 1 of 4 at page 50 of 200
      // gives (100 + 25) / 4 = 31.
      Reporter.Percent(static_cast<int>(
          (k * 100 + std::min<std::size_t>(static_cast<std::size_t>(cursor.NextTablePage) * 100 / pages, 100)) /
          plan.size()));
      // Tested after damage and rows have been added, so what was got before the failure counts.
      // The files are still finished below, with the rows read so far.
      if (!block.Read) {
        Reporter.Message(msg::DataFailed(t.ObjectId));
        t.Status = TTableExportStatus::Unreadable;
        break;
      }
      if (!block.More) break;
      position = cursor.NextTablePage;
    }
    if (toSql) {
      // Reached after an unreadable block as well, so the option does not stay on for the next
      // script run in the same session.
      if (identity) inserts.Write("SET IDENTITY_INSERT " + qualified + " OFF;\r\n");
      inserts.Write("GO\r\n");
    }
    // Both files are closed whatever the first one returns; joined in one condition, a failed CSV
    // would leave the script unfinished.
    const bool csvOk = !toCsv || csv.Close();
    const bool sqlOk = !toSql || inserts.Close();
    if (!csvOk || !sqlOk) {
      // One path is named, the CSV's when both failed. WriteFailed also replaces an Unreadable set
      // in the loop.
      Reporter.Message(msg::kWriteFailed + (csvOk ? t.SqlPath : t.CsvPath));
      t.Status = TTableExportStatus::WriteFailed;
    }
    result.Rows += t.Rows;
    Reporter.Line(msg::ExportTableLine(t.Schema + "." + t.Name, t.Rows, t.SuspectRows, t.LostRows, t.LostUnknown));
    result.Tables.push_back(t);
  }
  // A schema.sql that could not be created was reported above and is not closed or reported again.
  if (sql && !result.SchemaFailed && !schemaFile.Close()) {
    Reporter.Message(msg::kWriteFailed + result.SchemaPath);
    result.SchemaFailed = true;
  }
  Reporter.Percent(100);
  return result;
}

}  // namespace kestrav

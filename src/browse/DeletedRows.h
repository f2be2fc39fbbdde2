// Rows that are no longer live: what DELETE, TRUNCATE TABLE and a rebuild
// left on the pages of a table, found only when asked for (the live read
// does no part of this work).
//
// Where they are looked for, for a table opened with OpenTable:
//   Ghost       records of the table's live pages whose slot still points at
//               them but whose type is ghost data (6): deleted, not yet
//               cleaned up by the server;
//   FreeSpace   bytes of the table's live pages that no slot points at
//               (freed slots, the free space after m_freeData), walked byte
//               by byte with the table's record shape; every candidate is
//               checked (RecordCandidates.h);
//   FreedPage   data pages that carry the table's allocation unit (Sql2000:
//               its object id) but that the PFS page marks free (a
//               truncated table, a rebuild): every record of their slot
//               arrays, then their free bytes as above; and, from SQL Server
//               2005 on, free data pages of an allocation unit the catalog
//               no longer names (TRUNCATE TABLE and DROP TABLE give the
//               table new units), whose records must pass the checks.
// A record found twice (the same values) is given once, at the first place
// found in the order above; a row equal to a live row of the table is not
// given. Suspect candidates (partly overwritten: running into bytes in use
// or holding values invalid for their types) are given only when asked
// for, marked.
//
// A table the catalog no longer names (dropped) is searched by the columns
// the user gives (FindDroppedRows): every data page of the file, the free
// ones whole, the others in their free bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "browse/Database.h"
#include "browse/TableRows.h"
#include "format/Cells.h"
#include "format/GivenSchema.h"
#include "scan/OutputGuard.h"

namespace kestrav {

enum class TDeletedOrigin { Ghost, FreeSpace, FreedPage };

struct TDeletedRow {
  TRow Row;  // one cell per column definition of the cursor
  TDeletedOrigin Origin = TDeletedOrigin::Ghost;
  std::int32_t PageNo = -1;  // the page's number in its file (its header's m_pageId)
  std::int32_t Slot = -1;    // the slot that points at it, or -1
  std::int32_t Offset = 0;   // the record's page offset
  bool Suspect = false;      // partly overwritten (only with IncludeSuspect)
  std::string Problem;       // Suspect: what is wrong
};

struct TDeletedOptions {
  bool IncludeSuspect = false;
};

struct TDeletedResult {
  std::vector<TDeletedRow> Rows;
  std::int64_t LiveRows = 0;        // rows of the live pages (compared with)
  std::int64_t EqualToLive = 0;     // candidates left out: equal to a live row
  std::int64_t Duplicates = 0;      // candidates left out: found before
  std::int64_t SuspectLeftOut = 0;  // suspect candidates not asked for
  std::int32_t PagesSearched = 0;   // live and freed pages read
  std::int32_t FreedPages = 0;      // of them, freed pages
};

// "ghost", "free space", "freed page".
const char* DeletedOriginText(TDeletedOrigin Origin);
// The "slot or offset" column: "slot K" or "offset S".
std::string DeletedPlaceText(const TDeletedRow& Row);

// The CSV header of deleted rows: the column names, then "origin", "page"
// and "slot or offset"; and a row's cells in that order, the origin of a
// suspect row followed by " (suspect)".
TRow DeletedCsvHeader(const std::vector<TColumnDef>& Columns);
TRow DeletedCsvRow(const TDeletedRow& Row);

// Finds the deleted rows of the table Cursor was opened on (OpenTable with
// ObjectId, status Ok). Pages that cannot be read are passed over.
TDeletedResult FindDeletedRows(TPageSource& Pages, TDatabase& Database, std::int32_t ObjectId,
                               TTableCursor& Cursor, const TDeletedOptions& Options);

// The columns of Text (GivenSchema.h) for a table of the database: its
// version's types, character columns in the collation most of the catalog's
// character columns have (its default; none: code page 936).
TGivenSchema GivenColumns(const TDatabase& Database, const std::string& Text);

// Finds the rows of a table that the catalog no longer names, of the
// columns Columns (GivenColumns), as records no slot of a live table holds:
//   FreedPage   data pages that a sound PFS page marks free, and data pages
//               of an object (Sql2000) or allocation unit the catalog no
//               longer names: the records of their slot arrays, then their
//               free bytes;
//   FreeSpace   the free bytes of every other data page of the file.
// Every candidate, the slot records included, must pass the checks of
// RecordCandidates.h against the columns. There are no live rows to
// compare with; a record found twice is given once.
TDeletedResult FindDroppedRows(TPageSource& Pages, TDatabase& Database, const std::vector<TColumnDef>& Columns,
                               const TDeletedOptions& Options);

// A dropped table as its catalog rows that are no longer live tell it.
struct TDroppedTable {
  std::int32_t ObjectId = 0;
  std::vector<TColumnDef> Columns;  // in column id order, laid out as LayOutColumns
};

// The table of that name (exactly) that the catalog no longer names, from
// the deleted rows of the catalog's own tables (ghost records, records in
// free bytes and on freed pages, as FindDeletedRows finds a table's):
// Sql2000 a sysobjects row of type U, otherwise a sysschobjs row of type U,
// then the syscolumns or syscolpars rows of its object id (number 0, one
// per column id, those stored in rows). The first such object found that
// has columns; nullopt when none is found.
std::optional<TDroppedTable> FindDroppedTable(TPageSource& Pages, TDatabase& Database, const std::string& Name);

// Writes the deleted rows of table ObjectId as CSV at Path (the export's
// form: UTF-8, CRLF, a header of DeletedCsvHeader, NULL as NullText), the
// path judged by Guard first and created through CreateOutputFile. The rows
// written, or -1 when the table cannot be opened or the file written (the
// reason reported).
std::int64_t WriteDeletedCsv(TPageSource& Pages, TDatabase& Database, std::int32_t ObjectId, const std::string& Path,
                             const TDeletedOptions& Options, const TOutputGuard& Guard, const std::string& NullText,
                             TBrowseReporter& Reporter);

}  // namespace kestrav

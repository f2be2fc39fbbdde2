// Synthetic SQL Server primary data files for tests, benchmarks and demos.
//
// BuildSynthDatabase writes, in memory, a data file of version "SQL2000"
// (boot version 515 or 539), "SQL2005" (611) or "SQL2008" (655, 661) that the
// program reads exactly as it reads a real one:
//   page 0    file header page; its record holds the size in pages followed
//             by 0xFFFFFFFF (the maximum size), as ReadFilePageCount expects;
//   page 1    PFS page (and one at every multiple of 8088 inside the file);
//   page 2, 3 GAM and SGAM (bit per extent: GAM 1 = free, SGAM 1 = mixed
//             extent with free pages); page 6 DIFF map, page 7 ML map;
//   page 9    boot page: its record starts at byte 96, so the version is the
//             16-bit value at byte 100 (and the create version at 102);
//   page 32   the first data page of sysfiles1: two rows (the data file and
//             the log), each with the logical name and the physical path as
//             space-padded UTF-16LE nchar fields (FindMdfFileName);
//   the system tables that the catalog reader uses, then the user tables.
//
// System tables written, by version (object id: name, page keys):
//   "SQL2000": 1 sysobjects, 2 sysindexes, 3 syscolumns, 8 sysfiles1.
//              Data pages carry m_objId = object id, m_indexId = 0,
//              m_typeFlagBits = 0; IAM pages carry the index id (1 for the
//              clustered system tables, 0 for heaps).
//   "SQL2005": 5 sysrowsets, 7 sysallocunits, 8 sysfiles1, 13 syshobtcolumns,
//              34 sysschobjs, 41 syscolpars.
//   "SQL2008": 3 sysrscols, 5 sysrowsets, 7 sysallocunits, 8 sysfiles1,
//              34 sysschobjs, 41 syscolpars.
//   For "SQL2005" and "SQL2008" pages carry the allocation unit id split as
//   m_objId = bits 16-47, m_indexId = bits 48-63: system unit ids are
//   (index << 48) | (object << 16), so syscolpars and sysschobjs pages have
//   m_indexId 1 and the others 0; user units are 0x0100000000000000 | (n << 16),
//   so user pages have m_indexId 256 and an m_objId that may equal a system
//   object id (34/256 is a user table, 34/1 sysschobjs, as in real files).
//   Data pages have m_typeFlagBits 4 (page 32 keeps 0, as in real files).
//
// Records are FixedVar records as the server writes them: status byte A
// (0x10 = null bitmap, 0x20 = variable part present), F (offset of the column
// count), fixed data from byte 4 in column order (bit columns share a byte,
// up to 8 per byte), the column count N, the null bitmap, and when any
// variable column up to the last non-NULL one is stored, their count V and
// end offsets (trailing NULL variable columns are left out of the record, as
// the server does). NULL fixed columns keep zero bytes and their null bit.
// User tables are heaps (index id 0, no page chaining); clustered system
// tables chain their data pages through m_prevPage/m_nextPage and are sorted
// by their keys. Every table with pages has one IAM page: its first eight
// pages are single pages of mixed extents, the rest whole uniform extents,
// all of which the IAM page, the PFS bytes and the GAM/SGAM bits describe.
//
// Getting databases:
//   small, each version:   BuildSynthDatabase(OptionsFor("SQL2000"), SampleTables("SQL2000"))
//                          (likewise "SQL2005", "SQL2008"; SQL2008 adds date/time/datetime2
//                          columns; OptionsFor("SQL2008", 655) for the 655 boot version)
//   paging case:           {CountingTable("Numbers", 12000, 40)} -> 300 data pages, read
//                          by the browser in blocks of 5040, 5040 and 1920 rows
//   demo / benchmark:      DemoTables(version, rowsPerTable) -> five tables, all column
//                          types; 3000 rows per table give about 180 pages (1.4 MB),
//                          20000 about 900 pages (7 MB), 280000 about 100 MB
//   zero runs:             options.MinPages pads the file with zero pages (a PFS page
//                          stands at every multiple of 8088 inside the file)
//   on disk:               WriteDatabase(path, options, tables)
// The whole file is built in memory. FileId only changes the file id of the
// page addresses; the layout stays that of a primary file.
//
// Cell texts: a cell is the text that the program shows for the value, or
// std::nullopt for NULL. Accepted forms by type:
//   int, bigint, smallint, tinyint   decimal integer
//   bit                              "0" or "1"
//   char(n), varchar(n)              text (UTF-8 in, stored in the code page of the
//                                    column's collation, 936 by default); char is
//                                    padded with spaces to n bytes, and the program
//                                    shows the padding
//   nchar(n), nvarchar(n)            text, stored UTF-16LE; nchar padded to n characters
//   binary(n), varbinary(n)          "0x" and upper-case hex digits ("" for no bytes);
//                                    binary padded with zero bytes
//   decimal(p,s), numeric(p,s)       "-123.45" (at most s decimals); shown with
//                                    exactly s decimals ("123.40")
//   money, smallmoney                "12.5" (at most 4 decimals); shown with four
//                                    ("12.5000")
//   float, real                      any strtod text
//   datetime                         "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss" or
//                                    "yyyy-mm-dd hh:mm:ss.mmm"; ticks = round(ms * 0.3);
//                                    shown rounded as the server does, so ".000",
//                                    ".003", ".007", ".010", ".013" ... round-trip
//   smalldatetime                    "yyyy-mm-dd hh:mm" or with ":00"
//   uniqueidentifier                 the dashed form 01234567-89AB-CDEF-0123-456789ABCDEF
//                                    (first three groups stored little-endian; shown so,
//                                    in upper case), or "0x" + 32 hex digits in stored order
//   date                             "yyyy-mm-dd"              (SQL2008 only)
//   time(s)                          "hh:mm:ss" or "hh:mm:ss.f…" (at most s digits)
//   datetime2(s)                     "yyyy-mm-dd hh:mm:ss.f…"
//   datetimeoffset(s)                "yyyy-mm-dd hh:mm:ss.f… +hh:mm" (local time)
//   text, ntext, image               any text: the record keeps only the 16-byte text
//                                    pointer with the off-row flag (top bit of the end
//                                    offset), as real files do; the pages it points at are
//                                    not written, so the program shows "lobdata" and reports
//                                    the value as unreadable. support/SyntheticLob.h
//                                    (AttachLargeValues) gives such cells real values.
//   sql_variant                      "0x" + the stored bytes (the program refuses such tables)
//   xml                              text, stored UTF-16LE        (SQL2005, SQL2008; refused)
//   hierarchyid, geometry, geography "0x" + the stored bytes      (SQL2008; type code 240 with
//                                    user type 128, 130, 131: hierarchyid is shown as hex,
//                                    the spatial types are refused)
// A cell that cannot be encoded throws std::invalid_argument naming the
// table, row and column.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrav::test {

struct SynthColumn {
  std::string Name;
  std::string Type;    // lower-case type name as in CREATE TABLE
  int Length = 0;      // char/varchar/nchar/nvarchar: characters; binary/varbinary: bytes
  int Precision = 0;   // decimal/numeric: 1-38 (0 means 18)
  int Scale = 0;       // decimal/numeric scale; fractional digits of time types (0-7)
  bool Nullable = true;
  // char/varchar/text/nchar/nvarchar/ntext: the catalog's collation id
  // (0: 53284, Chinese_PRC_CI_AS); char and varchar values are stored in
  // its code page (53256 Latin1_General 1252, 53269 Cyrillic_General 1251,
  // 53255 Greek 1253, 53251 Chinese_Taiwan_Stroke 950, 872468488
  // SQL_Latin1_General_CP1_CI_AS 1252 ...).
  std::int32_t CollationId = 0;
};

using SynthValue = std::optional<std::string>;  // std::nullopt is NULL
using SynthRow = std::vector<SynthValue>;       // one cell per column

struct SynthTable {
  std::string Name;
  std::vector<SynthColumn> Columns;
  std::vector<SynthRow> Rows;
  int RowsPerPage = 0;  // 0: as many as fit in a page
  // "SQL2008": the compression sysrowsets records for the table (0 none,
  // 1 row, 2 page); its records are written uncompressed all the same.
  int Compression = 0;
};

enum class SynthProtection { None, TornBits, Checksum };

struct SynthOptions {
  std::string Version = "SQL2008";  // "SQL2000", "SQL2005" or "SQL2008"
  int BootVersion = 661;            // the boot page's version number
  std::string DatabaseName = "synth";
  std::string PhysicalName = "C:\\Data\\synth.mdf";  // recorded path of the data file
  std::uint16_t FileId = 1;         // file id of every page address
  SynthProtection Protection = SynthProtection::None;
  int MinPages = 0;                 // the file is padded with zero pages up to this size
  std::uint32_t LogFile = 20;       // the log file of every page's LSN, the boot page's included
};

// Where a table landed in the file.
struct SynthTableInfo {
  std::string Name;
  std::int32_t ObjectId = 0;
  bool System = false;
  std::int64_t RowsetId = 0;     // "SQL2005"/"SQL2008"; 0 for "SQL2000"
  std::int64_t AllocUnitId = 0;  // in-row data unit; 0 for "SQL2000"
  std::int32_t PageObjId = 0;    // m_objId of the data and IAM pages
  std::uint16_t PageIndexId = 0; // m_indexId of the data pages
  std::int32_t IamPage = 0;      // 0 when the table has no pages
  std::vector<std::int32_t> DataPages;  // ascending page numbers
  std::int64_t RowCount = 0;
};

struct SynthDatabase {
  std::vector<std::uint8_t> Bytes;  // PageCount * 8192 bytes
  std::int32_t PageCount = 0;       // also recorded in the file header page
  std::vector<SynthTableInfo> Tables;  // system tables first, then user tables in input order
  // The table of that name, or nullptr.
  const SynthTableInfo* Find(const std::string& name) const;
};

// Default options of a version: boot version 539, 611 or 661 unless given.
SynthOptions OptionsFor(const std::string& version, int bootVersion = 0);

SynthDatabase BuildSynthDatabase(const SynthOptions& options, const std::vector<SynthTable>& tables);
std::vector<std::uint8_t> BuildDatabase(const SynthOptions& options, const std::vector<SynthTable>& tables);
// Writes the file (created anew); throws std::runtime_error when it cannot.
SynthDatabase WriteDatabase(const std::string& path, const SynthOptions& options,
                            const std::vector<SynthTable>& tables);

// Alterations that real files show, made in place on a built database of
// SynthProtection::None (or protected afterwards with Reprotect). Page
// numbers are those of SynthTableInfo::DataPages.
//
// Moves the record in slot `slot` of page `fromPage` onto page `toPage`
// (which must have room), as the server moves a heap row that grew: the
// old place keeps a forwarding stub (record type 2, the new row id), the
// new place holds a forwarded record (type 1) whose last variable-length
// column is the 10-byte pointer back to the stub. Returns the new slot.
int ForwardRow(SynthDatabase& db, std::int32_t fromPage, int slot, std::int32_t toPage);
// Appends a copy of page `page` as a new last page (its own page number in
// its header) that the PFS page marks not allocated: rows a rebuild left
// behind. Returns the new page's number.
std::int32_t AppendFreedCopy(SynthDatabase& db, std::int32_t page);
// DROP TABLE of user table `name` as the server leaves it before the space
// is reused: the catalog's rows of the table (its object, columns, rowset,
// allocation units and rowset columns; "SQL2000": sysobjects, sysindexes
// and syscolumns rows) become ghost records, and the PFS page marks its
// data and IAM pages not allocated; the pages keep their bytes.
void DropTable(SynthDatabase& db, const std::string& name);
// Sets the torn-page bits or the checksum of every page that is not all
// zero again, after alterations.
void Reprotect(SynthDatabase& db, SynthProtection protection);

// A few small tables covering the version's column types, NULLs (fixed and
// variable, trailing and inner), empty and full-length variable values, one
// table without rows and one with text/image columns: "Customers", "Orders",
// "AllTypes", "Empty", "Documents". Every cell of SampleTables, CountingTable
// and DemoTables is written exactly as the program shows the value, so the
// decoded rows compare equal to the cells (NULL as "<NULL>").
std::vector<SynthTable> SampleTables(const std::string& version);
// Columns Id int (1..rows), Label varchar(20) ("row 1"...), Amount decimal(10,2)
// (Id * 1.25), Flag bit (Id odd), Note nvarchar(30) NULL on every seventh row.
SynthTable CountingTable(const std::string& name, int rows, int rowsPerPage = 0);
// Five tables of rowsPerTable rows each, every column type of the version.
std::vector<SynthTable> DemoTables(const std::string& version, int rowsPerTable = 3000);

}  // namespace kestrav::test

// The catalog of a database: the rows of its system tables as the catalog
// reader decodes them, the column catalog joined from them, and the lookups
// the browser makes in them. Pure: no files, no log.
//
// Rows come as typed cells (format/Cells.h). Integer fields hold
// TextToInt/TextToInt64 of the cell's value, kNullNumber (-10) for a NULL
// cell, an empty value and anything that is not a number; text fields hold
// the cell as shown (CellText: "<NULL>" for NULL), cut at 255
// code-page-936 bytes.
//
// Each table is a vector with a count: entries [0, Count) are in use. The
// reader empties a table by setting its count to 0; the next
// row goes to entry Count, and anything past it is dropped first, so no row
// of an earlier database is ever seen. Lookups never look past the count.
//
// Capacities are limits, never reserved: a table holds at most its
// capacity. A row that would pass it is not stored, LoadCatalogRow returns
// 1, and LimitMessage is set (once, naming the system table) if it was
// empty. The catalog reader checks LimitMessage after each system table it
// reads; when it is set, the reader reports it and stops as after a failing
// step, since the catalog is incomplete.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "format/Cells.h"
#include "format/Schemas.h"
#include "format/Version.h"

namespace kestrav {

constexpr std::int32_t kCatalogCapacity = 200001;        // every table below but SchObjRows
constexpr std::int32_t kSchObjCapacity = 100001;         // SchObjRows
constexpr std::int64_t kNoRowset = -1;                   // no rowset / allocation unit found

// sysobjects (Sql2000), stored by column name.
struct TTableEntry {
  std::string Name;               // name
  std::int32_t ObjectId = 0;      // id
  std::string Kind;               // xtype: "U", "S"... with its trailing blanks
  std::int32_t OwnerId = 0;       // uid
  std::int32_t Info = 0;          // info
  std::int32_t Status = 0;        // status
  std::int32_t BaseSchemaVer = 0; // base_schema_ver
  std::int32_t ReplInfo = 0;      // replinfo
  std::int32_t ParentObj = 0;     // parent_obj
  std::string CreateDate;         // crdate
  std::int32_t FtCatId = 0;       // ftcatid
};

// syscolpars (Sql2005, Sql2008), by position 0..15.
struct TColParRow {
  std::int32_t ObjectId = 0;
  std::int32_t Number = 0;
  std::int32_t ColumnId = 0;
  std::string Name;
  std::int32_t TypeCode = 0;
  std::int32_t UserType = 0;
  std::int32_t Length = 0;
  std::int32_t Precision = 0;
  std::int32_t Scale = 0;
  std::int32_t CollationId = 0;
  std::int32_t Status = 0;
  std::int32_t MaxInRow = 0;
  std::int32_t XmlNs = 0;
  std::int32_t DefaultId = 0;
  std::int32_t CheckId = 0;
  std::string IdtVal;
};

// syshobtcolumns (Sql2005), by position 0..14.
struct THobtColumnRow {
  std::int64_t HobtId = 0;
  std::int32_t HobtColumnId = 0;
  std::int32_t Status = 0;
  std::int32_t OrdKey = 0;
  std::int32_t TypeCode = 0;
  std::int32_t Length = 0;
  std::int32_t Precision = 0;
  std::int32_t Scale = 0;
  std::int32_t CollationId = 0;
  std::int32_t OffsetLeaf = 0;
  std::int32_t OffsetInt = 0;
  std::int32_t BitPosLeaf = 0;
  std::int32_t BitPosInt = 0;
  std::int32_t NullBitLeaf = 0;
  std::int32_t NullBitInt = 0;
};

// sysrowsets (Sql2005), by position 0..7.
struct TRowsetRow {
  std::int64_t RowsetId = 0;
  std::int32_t OwnerType = 0;
  std::int32_t IdMajor = 0;  // object id of the owning table
  std::int32_t IdMinor = 0;  // index id: 0 heap, 1 clustered, higher other indexes
  std::int32_t NumPart = 0;
  std::int32_t Status = 0;
  std::int32_t FgIdFs = 0;
  std::int64_t RcRows = 0;
};

// sysrowsets (Sql2008), by position 0..17; 0..7 as TRowsetRow.
struct TRowsetRow2008 : TRowsetRow {
  std::int32_t CmprLevel = 0;
  std::int32_t FillFact = 0;
  std::int32_t MaxNullBit = 0;
  std::int32_t MaxLeaf = 0;
  std::int32_t MaxInt = 0;
  std::int32_t MinLeaf = 0;
  std::int32_t MinInt = 0;
  std::string RsGuid;
  std::string LockRes;
  std::int32_t DbFragId = 0;
};

// sysschobjs (Sql2005, Sql2008), stored by column name.
struct TSchObjRow {
  std::int32_t ObjectId = 0;     // id
  std::string Name;              // name
  std::int32_t NsId = 0;         // nsid
  std::int32_t NsClass = 0;      // nsclass
  std::int32_t Status = 0;       // status
  std::string Kind;              // type
  std::int32_t ParentId = 0;     // pid
  std::int32_t ParentClass = 0;  // pclass
  std::int32_t IntProp = 0;      // intprop
  std::string CreateDate;        // created
  std::string ModifyDate;        // modified
};

// sysallocunits (Sql2005), by position 0..10.
struct TAllocUnitRow {
  std::int64_t AllocUnitId = 0;
  std::int32_t UnitType = 0;  // 1 in-row data, 2 large-object data, 3 row-overflow data
  std::int64_t OwnerId = 0;   // the rowset that owns the unit
  std::int32_t Status = 0;
  std::int32_t FgId = 0;
  std::string PgFirst;
  std::string PgRoot;
  std::string PgFirstIam;
  std::int64_t PcUsed = 0;
  std::int64_t PcData = 0;
  std::int64_t PcReserved = 0;
};

// sysallocunits (Sql2008), by position 0..11; 0..10 as TAllocUnitRow.
struct TAllocUnitRow2008 : TAllocUnitRow {
  std::int32_t DbFragId = 0;
};

// sysrscols (Sql2008), by position 0..13.
struct TRsColRow {
  std::int64_t RowsetId = 0;
  std::int32_t RsColId = 0;
  std::int32_t HbColId = 0;
  std::int64_t RcModified = 0;
  std::int32_t Ti = 0;
  std::int32_t Cid = 0;
  std::int32_t OrdKey = 0;
  std::int32_t MaxInRowLen = 0;
  std::int32_t Status = 0;
  std::int32_t Offset = 0;
  std::int32_t NullBit = 0;
  std::int32_t BitPos = 0;
  std::string ColGuid;
  std::int32_t DbFragId = 0;
};

struct TCatalog {
  // The version whose layouts the tables follow.
  TSqlVersion Version = TSqlVersion::Sql2000;
  // The boot page's version number, which picks the changes of layout of
  // SQL Server 2012 and later within Sql2008 (NewerCatalog); 0 when the
  // version's own layouts are read.
  std::int32_t BootVersion = 0;

  // The column catalog: Sql2000 syscolumns rows (by position 0..20), or for
  // Sql2005/Sql2008 the join of syscolpars with the rowset columns.
  std::vector<TColumnDef> AllColumns;
  std::int32_t AllColumnCount = 0;

  // Sql2000 objects (sysobjects rows); its length is the count. For
  // Sql2005/Sql2008 BuildTableList makes it from SchObjRows.
  std::vector<TTableEntry> TableList;

  std::vector<TColParRow> ColParRows;           // syscolpars (41)
  std::int32_t ColParCount = 0;
  std::vector<THobtColumnRow> HobtColumnRows;   // syshobtcolumns (13), Sql2005
  std::int32_t HobtColumnCount = 0;
  std::vector<TRowsetRow> RowsetRows;           // sysrowsets (5), Sql2005
  std::int32_t RowsetCount = 0;
  std::vector<TAllocUnitRow> AllocUnitRows;     // sysallocunits (7), Sql2005
  std::int32_t AllocUnitCount = 0;
  std::vector<TSchObjRow> SchObjRows;           // sysschobjs (34), capacity kSchObjCapacity
  std::int32_t SchObjCount = 0;
  std::vector<TRsColRow> RsColRows;             // sysrscols (3), Sql2008
  std::int32_t RsColCount = 0;
  // Schema names by id: Sql2000 sysusers (10) uid and name, later versions
  // sysclsobjs (64) rows of class 50; empty when their pages give none.
  std::map<std::int32_t, std::string> SchemaNames;
  std::vector<TRowsetRow2008> RowsetRows2008;   // sysrowsets (5), Sql2008
  std::int32_t RowsetCount2008 = 0;
  std::vector<TAllocUnitRow2008> AllocUnitRows2008;  // sysallocunits (7), Sql2008
  std::int32_t AllocUnitCount2008 = 0;

  // Rowset ids of one object, filled by CollectRowsetIds; emptied by its caller.
  std::vector<std::int64_t> RowsetIds;

  // Set when a row would have passed a table's capacity; empty otherwise.
  std::string LimitMessage;

  // Empties every table and count, the column catalog, RowsetIds and
  // LimitMessage, releasing their memory; the version and the boot version
  // stay.
  void Clear();
};

// True when rows of ObjectKey are catalog rows that the loader stores (the
// version's system tables with a row layout, SystemTables.h):
// Sql2000 1, 3; Sql2005 41, 13, 5, 34, 7; Sql2008 41, 3, 5, 34, 7.
bool IsCatalogKey(TSqlVersion Version, std::int32_t ObjectKey);

// Stores one decoded system-table row (Values: one text per Defs entry,
// the columns the row was decoded with) in the catalog table that the row
// layout of (C.Version, ObjectKey) names (SystemTables.h):
//   Sql2000:  3 -> AllColumns (by position), 1 -> TableList (by name);
//   Sql2005:  41 ColParRows, 13 HobtColumnRows, 5 RowsetRows, 7 AllocUnitRows;
//   Sql2008:  41 ColParRows, 3 RsColRows, 5 RowsetRows2008, 7 AllocUnitRows2008;
//   both:     34 SchObjRows (by name).
// By position, value i goes to field i of the element; missing values count
// as "". By name, value i goes to the field whose column name equals the
// trimmed name of Defs[i] (case-sensitive); other values are skipped and
// fields not named stay as in a fresh element.
// 0: stored, or ObjectKey names no catalog table (row ignored).
// 1: the table is at its capacity; nothing stored, LimitMessage set.
std::int32_t LoadCatalogRow(TCatalog& C, std::int32_t ObjectKey, const std::vector<TColumnDef>& Defs,
                            const TRow& Values);

// Appends to C.RowsetIds the RowsetId of every rowset whose IdMajor is
// ObjectId, in table order (Sql2005: RowsetRows, Sql2008: RowsetRows2008,
// Sql2000: nothing). Does not empty it first. Always 0.
std::int32_t CollectRowsetIds(TCatalog& C, std::int32_t ObjectId);

// RowsetId of ObjectId's rowset with the lowest IdMinor below 1000 (the
// first such in table order): its heap or clustered index. kNoRowset when
// there is none.
std::int64_t FindFirstRowset(const TCatalog& C, std::int32_t ObjectId);

// The compression of a rowset's records (sysrowsets cmprlevel, Sql2008;
// SQL Server 2012 and later keep it): 0 none, 1 row, 2 page, other values
// as stored (columnstore and later kinds). 0 for Sql2000 and Sql2005 and
// for a rowset the catalog does not hold.
std::int32_t RowsetCompression(const TCatalog& C, std::int64_t RowsetId);

// AllocUnitId of the first allocation unit of type 1 (in-row data) owned by
// rowset OwnerId (Sql2005: AllocUnitRows, Sql2008: AllocUnitRows2008).
// kNoRowset when there is none; its split (object -1, index 65535) matches
// no data page.
std::int64_t FindInRowAllocUnit(const TCatalog& C, std::int64_t OwnerId);

// Fills Defs with the columns of ObjectId: the built-in layout when there is
// one, else the entries of C.AllColumns[0, AllColumnCount) that belong to
// ObjectId and are stored in rows, in catalog order.
// 0: every column can be decoded. 1: Message holds the refusal text (a
// column type the program does not decode, or more than 8 bit columns);
// Defs still holds what was gathered. Message is empty on 0. ReadXml: xml
// columns are taken (their values are decoded from binary xml) instead of
// refused.
std::int32_t SetupColumnDefs(const TCatalog& C, std::int32_t ObjectId, std::vector<TColumnDef>& Defs,
                             std::string& Message, bool ReadXml = false);

// One key column of an index, from sysiscols (Sql2005, object 55):
// idmajor, idminor, tinyprop1 (the key ordinal, 0 for a column that is not
// a key) and intprop (the column id).
struct TIndexKeyColumn {
  std::int32_t ObjectId = 0;
  std::int32_t IndexId = 0;
  std::int32_t KeyOrdinal = 0;
  std::int32_t ColumnId = 0;
};
constexpr std::int32_t kIndexColumnsObjectId = 55;  // sysiscols
constexpr std::uint16_t kIndexColumnsIndexField = 1;

// Builds C.AllColumns[0, ColParCount) from the syscolpars rows joined with
// the column rows of each object's base rowset (FindFirstRowset). Entries
// start fresh: fields the join does not set are those of a new TColumnDef,
// and a column without a matching row keeps Offset, BitPos and NullBit 0.
// Sets C.AllColumnCount. When several rows match, the last one wins.
//   Sql2008: sysrscols rows with RowsetId = the rowset and RsColId = the
//     column id: Offset and NullBit from the low 16 bits of theirs (signed;
//     the high bits hold the column's place in the index levels), BitPos.
//   Sql2005: syshobtcolumns rows with HobtId = the rowset give OffsetLeaf,
//     BitPosLeaf and NullBitLeaf. A rowset numbers its columns in storage
//     order, which a clustered index changes: the uniquifier (if any), the
//     key columns in key order, then the other columns in column id order.
//     HobtColumnId = the column id is taken when every column of the object
//     then finds a rowset column of its type and length; otherwise, when
//     Keys (sysiscols rows) name the keys of the rowset's index and the
//     storage order above gives every column a rowset column of its type
//     and length, that order is taken; failing both, HobtColumnId = the
//     column id.
void JoinColumnCatalog(TCatalog& C, const std::vector<TIndexKeyColumn>& Keys = {});

// Sql2005/Sql2008: TableList made from SchObjRows[0, SchObjCount) (name,
// id, kind, creation date). Sql2000 keeps the sysobjects rows.
void BuildTableList(TCatalog& C);

// Whether a TableList entry is a user table: kind "U" (blanks trimmed) and
// a non-negative object id. Tables of kind "U" with a negative object id are
// the server's own (SQL Server 2012 and later ship trace_xe_action_map and
// trace_xe_event_map in schema sys).
bool IsUserTable(const TTableEntry& Table);

// The names of the user tables of TableList, in its order.
std::vector<std::string> UserTableNames(const TCatalog& C);

// The object of that name as the tree's choice finds it: Sql2000 in
// TableList, otherwise in SchObjRows[0, SchObjCount); the last match wins.
struct TTableRef {
  std::string Kind;  // as stored, blanks included
  std::int32_t ObjectId = 0;
};
std::optional<TTableRef> FindTable(const TCatalog& C, const std::string& Name);

}  // namespace kestrav

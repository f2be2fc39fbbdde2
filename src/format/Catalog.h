// Catalog tables: the rows of the system tables of the open database, as
// the catalog reader decodes them, and the lookups the browser makes in them.
//
// Row texts: "<NULL>" for a NULL value, "" for a zero-length one. Integer
// fields hold TextToInt/TextToInt64 of their text (-10 for "<NULL>", "" and
// anything that is not a number); text fields hold the text as it came,
// "<NULL>" included, cut at 255 code-page-936 bytes.
//
// Each table is a vector with a count: entries [0, Count) are in use. The
// reader empties a table by setting its count to 0 (or by Clear()); the next
// row goes to entry Count, and anything past it is dropped first, so no row
// of an earlier database is ever seen. Lookups never look past the count.
//
// Capacities are limits, never reserved: a table holds at most its
// capacity. A row that would pass it is not stored, LoadCatalogRow returns
// 1, and LimitMessage is set (once, naming the system table) if it was
// empty. The catalog reader checks LimitMessage after each system table it
// reads; when it is set, the reader shows it and stops as after a failing
// step, since the catalog is incomplete. Clear() empties it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrav {

struct Unitfunc;

constexpr std::int32_t kCatalogCapacity = 200001;        // every table below but SchObjRows
constexpr std::int32_t kSchObjCapacity = 100001;         // SchObjRows
constexpr std::int64_t kNoRowset = -1;                   // no rowset / allocation unit found

// sysobjects ("SQL2000"), stored by column name.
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

// syscolpars ("SQL2005", "SQL2008"), by position 0..15.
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

// syshobtcolumns ("SQL2005"), by position 0..14.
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

// sysrowsets ("SQL2005"), by position 0..7.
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

// sysrowsets ("SQL2008"), by position 0..17; 0..7 as TRowsetRow.
struct TRowsetRow2008 {
  std::int64_t RowsetId = 0;
  std::int32_t OwnerType = 0;
  std::int32_t IdMajor = 0;
  std::int32_t IdMinor = 0;
  std::int32_t NumPart = 0;
  std::int32_t Status = 0;
  std::int32_t FgIdFs = 0;
  std::int64_t RcRows = 0;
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

// sysschobjs ("SQL2005", "SQL2008"), stored by column name.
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

// sysallocunits ("SQL2005"), by position 0..10.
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

// sysallocunits ("SQL2008"), by position 0..11.
struct TAllocUnitRow2008 {
  std::int64_t AllocUnitId = 0;
  std::int32_t UnitType = 0;
  std::int64_t OwnerId = 0;
  std::int32_t Status = 0;
  std::int32_t FgId = 0;
  std::string PgFirst;
  std::string PgRoot;
  std::string PgFirstIam;
  std::int64_t PcUsed = 0;
  std::int64_t PcData = 0;
  std::int64_t PcReserved = 0;
  std::int32_t DbFragId = 0;
};

// sysrscols ("SQL2008"), by position 0..13.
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

struct CatalogTables {
  // "SQL2000" objects (sysobjects rows); its length is the count. The
  // "SQL2005"/"SQL2008" reader builds it from SchObjRows.
  std::vector<TTableEntry> TableList;

  std::vector<TColParRow> ColParRows;           // syscolpars (41)
  std::int32_t ColParCount = 0;
  std::vector<THobtColumnRow> HobtColumnRows;   // syshobtcolumns (13), "SQL2005"
  std::int32_t HobtColumnCount = 0;
  std::vector<TRowsetRow> RowsetRows;           // sysrowsets (5), "SQL2005"
  std::int32_t RowsetCount = 0;
  std::vector<TAllocUnitRow> AllocUnitRows;     // sysallocunits (7), "SQL2005"
  std::int32_t AllocUnitCount = 0;
  std::vector<TSchObjRow> SchObjRows;           // sysschobjs (34), capacity kSchObjCapacity
  std::int32_t SchObjCount = 0;
  std::vector<TRsColRow> RsColRows;             // sysrscols (3), "SQL2008"
  std::int32_t RsColCount = 0;
  std::vector<TRowsetRow2008> RowsetRows2008;   // sysrowsets (5), "SQL2008"
  std::int32_t RowsetCount2008 = 0;
  std::vector<TAllocUnitRow2008> AllocUnitRows2008;  // sysallocunits (7), "SQL2008"
  std::int32_t AllocUnitCount2008 = 0;

  // Rowset ids of one object, filled by CollectRowsetIds; emptied by its caller.
  std::vector<std::int64_t> RowsetIds;

  // Set when a row would have passed a table's capacity; empty otherwise.
  std::string LimitMessage;

  // Empties every table, count, RowsetIds and LimitMessage, releasing
  // their memory. AllColumns (in Unitfunc) is not touched.
  void Clear();
};

// Stores one decoded system-table row (Values: one text per G.ColumnDefs
// entry) in the catalog table that (G.SqlVersion, ObjectKey) names:
//   "SQL2000":  3 -> G.AllColumns (by position), 1 -> TableList (by name);
//   "SQL2005":  41 ColParRows, 13 HobtColumnRows, 5 RowsetRows, 7 AllocUnitRows;
//   "SQL2008":  41 ColParRows, 3 RsColRows, 5 RowsetRows2008, 7 AllocUnitRows2008;
//   both:       34 SchObjRows (by name).
// By position, value i goes to field i of the element; missing values count
// as "". By name, value i goes to the field whose column name equals the
// trimmed name of G.ColumnDefs[i] (case-sensitive); other values are
// skipped and fields not named stay as in a fresh element.
// 0: stored, or ObjectKey names no catalog table (row ignored).
// 1: the table is at its capacity; nothing stored, LimitMessage set.
std::int32_t LoadCatalogRow(Unitfunc& G, std::int32_t ObjectKey, const std::vector<std::string>& Values);

// Appends to G.Catalog.RowsetIds the RowsetId of every rowset whose IdMajor
// is ObjectId, in table order ("SQL2005": RowsetRows, "SQL2008":
// RowsetRows2008, "SQL2000": nothing). Does not empty it first. Always 0.
std::int32_t CollectRowsetIds(Unitfunc& G, std::int32_t ObjectId);

// RowsetId of ObjectId's rowset with the lowest IdMinor below 1000 (the
// first such in table order): its heap or clustered index. kNoRowset when
// there is none.
std::int64_t FindFirstRowset(const Unitfunc& G, std::int32_t ObjectId);

// AllocUnitId of the first allocation unit of type 1 (in-row data) owned by
// rowset OwnerId ("SQL2005": AllocUnitRows, "SQL2008": AllocUnitRows2008).
// kNoRowset when there is none; its split (object -1, index 65535) matches
// no data page.
std::int64_t FindInRowAllocUnit(const Unitfunc& G, std::int64_t OwnerId);

}  // namespace kestrav

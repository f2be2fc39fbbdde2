// The data browser's texts and the pure parts of its commands: the server
// version named by the boot page, the column join of the "SQL2005" and
// "SQL2008" catalogs, the page selection keys and the row search over the
// fragment table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/PageIndex.h"

namespace kestrav {

struct Unitfunc;
class TStringGrid;

inline constexpr const char* kMsgInvalidFile = "无效文件";
inline constexpr const char* kMsgTablePrefix = "取表id";
inline constexpr const char* kMsgStructureFailed = "结构失败";
inline constexpr const char* kMsgDataFailed = "数据失败";
inline constexpr const char* kMsgPageReadFailed = "提数据失败";
inline constexpr const char* kLogPageReadFailed = "根据数据页";
inline constexpr const char* kRootNodeText = "sysobjects";
inline constexpr const char* kPartitionItem = "normpartition:";
inline constexpr const char* kDataSourceCaption = "数据文件类型选择";
inline constexpr const char* kDataSourceQuestion =
    "直接从碎片文件查看请选是，从组合好的MDF文件或其他来源的MDF查看请选否";
inline constexpr const char* kOpenStoreFirst = "请先打开碎片文件并选择对应的数据库文件";
inline constexpr const char* kNoFragmentFile = "碎片文件未打开(no fragment file open),只浏览头页文件";
inline constexpr const char* kFindRowQuestion = "直接取最小请选是，从行范围看请选否";
inline constexpr const char* kFindRowHit = ",行";

// Rows a block may add before the walk stops at the end of a page.
constexpr std::int32_t kBlockRows = 5000;
// Boot page: page 9; the version is the 16-bit number at byte 100.
constexpr std::int32_t kBootPage = 9;
constexpr std::int32_t kBootVersionOffset = 100;
// A database file holds at least this many page records.
constexpr std::int64_t kMinPageRecords = 10;
// Start of the row search's minimum: no fragment starts at or above it.
constexpr std::int32_t kFindRowStart = 2000000000;
// The row search's No mode looks at most this many rows either side.
constexpr std::int32_t kFindRowRange = 200;

// "SQL2000" for 515 and 539, "SQL2005" for 611, "SQL2008" for 655 and 661;
// nullopt for any other version (the radio buttons stay as they are).
std::optional<std::string> VersionOfBoot(std::int32_t BootVersion);

// (Numerator * 100) / Denominator rounded half to even: the gauge value
// after Numerator of Denominator units. 0 when Denominator is not positive.
int GaugePercent(std::int64_t Numerator, std::int64_t Denominator);

// "取表id" + id + "结构失败" / "数据失败".
std::string StructureFailedText(std::int32_t ObjectId);
std::string DataFailedText(std::int32_t ObjectId);

// One key column of an index, from sysiscols ("SQL2005", object 55):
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

// Builds G.AllColumns[0, ColParCount) from the syscolpars rows joined with
// the column rows of each object's base rowset (FindFirstRowset). Entries
// start fresh: fields the join does not set are those of a new TColumnDef,
// and a column without a matching row keeps Offset, BitPos and NullBit 0.
// Sets G.AllColumnCount. When several rows match, the last one wins.
//   "SQL2008": sysrscols rows with RowsetId = the rowset and RsColId = the
//     column id: Offset and NullBit from the low 16 bits of theirs (signed;
//     the high bits hold the column's place in the index levels), BitPos.
//   "SQL2005": syshobtcolumns rows with HobtId = the rowset give OffsetLeaf,
//     BitPosLeaf and NullBitLeaf. A rowset numbers its columns in storage
//     order, which a clustered index changes: the uniquifier (if any), the
//     key columns in key order, then the other columns in column id order.
//     HobtColumnId = the column id is taken when every column of the object
//     then finds a rowset column of its type and length; otherwise, when
//     Keys (sysiscols rows) name the keys of the rowset's index and the
//     storage order above gives every column a rowset column of its type
//     and length, that order is taken; failing both, HobtColumnId = the
//     column id.
void JoinColumnCatalog(Unitfunc& G, const std::vector<TIndexKeyColumn>& Keys = {});

// Allocation unit ids of the form the server gives new units have an index
// field of 256 or more; a unit id with a smaller index field is of the old
// form (index id << 48 | object id << 16) that system tables and tables
// upgraded from SQL Server 2000 keep. User objects have ids of 100 or more.
constexpr std::uint16_t kFirstNewUnitIndex = 256;
constexpr std::int32_t kFirstUserObjectId = 100;

// True when the page index entry belongs to the table of the key, for
// SqlVersion:
//   "SQL2000": a data page of object UnitObjId (index field not compared);
//   "SQL2005": a data page of the allocation unit (object and index fields);
//   "SQL2008": the same, and TypeFlagBits 4 when the unit id is of the old
//              form: a page of an old-form unit without it may be a page
//              left by SQL Server 2000 (such as syscolumns, object 3, where
//              sysrscols now is). Pages of new-form units are read whatever
//              their type flag bits (live pages may carry 0).
// For "SQL2005" and "SQL2008", an old-form unit of a user object
// (UnitObjId >= 100) also takes the object's data pages that still carry
// the SQL Server 2000 header: index field 0 and type flag bits 0.
bool PageOfTable(const std::string& SqlVersion, const TPageIndexEntry& e, std::int32_t UnitObjId,
                 std::uint16_t UnitIndexId);

// The row search over a fragment table (FragmentTable as StringGrid2 shows
// it: "length" in column 2, "pageid" in column 3, fragments in rows 1 to
// RowCount - 1). Min starts at kFindRowStart; a row qualifies when its
// pageid is strictly above Bound and strictly below the current minimum.
// Rows whose cells are not numbers never qualify.
struct TFindRowResult {
  std::int64_t Min = kFindRowStart;
  std::vector<std::int32_t> Rows;  // rows whose pageid equals Min, ascending
};
// Yes mode: every row, bound Bound.
TFindRowResult FindFollowingPage(const TStringGrid& Table, std::int64_t Bound);
// No mode: bound pageid + length of Row0; the minimum over rows Row0 - 200
// to Row0 + 200 but Row0 itself, the rows reported among all rows within
// 200 of Row0. nullopt (with Error set) when Row0 is not a fragment row or
// its cells are not numbers.
std::optional<TFindRowResult> FindFollowingFragment(const TStringGrid& Table, std::int32_t Row0,
                                                    std::string& Error);

}  // namespace kestrav

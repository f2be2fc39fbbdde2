// The page index: a 17-byte digest of the header of every page record of
// the open page streams (the data file stream first, then each further page
// stream in turn). Entry n describes page record n of that sequence; for a
// plain data file n is the page's number in the file. And the page
// selection keys that pick a table's data pages out of it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "format/PageSource.h"
#include "format/Version.h"

namespace kestrav {

// Entries 0 to 10,000,000 at most. The index grows with the streams; it
// never holds room for more entries than the streams have.
constexpr std::int64_t kPageIndexCapacity = 10000001;

// Copied from the page header (page byte offsets in comments). An entry
// whose page record could not be read whole is all zero (PageType 0, so no
// table's selection key matches it).
struct TPageIndexEntry {
  std::uint8_t HeaderVersion = 0;         // m_headerVersion, byte 0
  std::uint8_t PageType = 0;              // m_type, byte 1 (1 = data page)
  std::array<std::uint8_t, 4> ObjectId{}; // m_objId, bytes 24-27, raw
  std::int32_t PageNo = 0;                // page number part of m_pageId, bytes 32-35
  std::uint16_t FileNo = 0;               // file number part of m_pageId, bytes 36-37
  std::uint16_t SlotCount = 0;            // m_slotCnt, bytes 22-23
  std::array<std::uint8_t, 2> IndexId{};  // m_indexId, bytes 6-7, raw
  std::uint8_t TypeFlagBits = 0;          // m_typeFlagBits, byte 2
};

// The index of the open page streams. Entries [0, Count) are in use; the
// vector only grows, so it may hold further entries of an earlier, larger
// database, which nothing reads.
struct TPageIndex {
  std::vector<TPageIndexEntry> Entries;
  std::int32_t Count = 0;
  // Entries in use: min(Count, Entries.size()), never negative.
  std::int32_t InUse() const;
};

// The entry of a page (its first 96 bytes are read; a shorter span gives an
// all-zero entry).
TPageIndexEntry MakePageIndexEntry(std::span<const std::uint8_t> page);

// Bytewise comparisons with the little-endian bytes of a number, as the
// page selection keys compare them.
bool SameObjectId(const TPageIndexEntry& e, std::int32_t ObjectId);
bool SameIndexId(const TPageIndexEntry& e, std::uint16_t IndexId);

// Page records in a stream of `Size` bytes: Size / RecordSize rounded to the
// nearest integer, halves to even (10.4 records count 10, 10.6 count 11, of
// which the last is short). 0 when RecordSize is not positive or Size is
// negative.
std::int64_t PageRecordCount(std::int64_t Size, std::int32_t RecordSize);

// Fills Index.Entries[FirstNo .. FirstNo + Count - 1] from records 0 to
// Count - 1 of Stream (one page stream, records of RecordSize bytes),
// growing the vector as needed. A record that does not arrive whole gets an
// all-zero entry; the walk goes on. Progress, when set, is called after
// each record with the gauge value GaugePercent(i + 1, Count); the front end
// lets pending events run there.
//
// Returns 0 when the entries were filled, 1 when the request was refused
// without changing the index: FirstNo + Count would pass kPageIndexCapacity
// entries, FirstNo or Count is negative, or RecordSize is below 8192.
// Message (when given) then receives the text to show; otherwise it is
// emptied. The caller sets Index.Count, and on refusal leaves it as it was
// (the stream is then not indexed).
std::int32_t BuildPageIndex(TPageIndex& Index, TPageSource& Stream, std::int32_t RecordSize,
                            std::int32_t FirstNo, std::int32_t Count, const std::function<void(int)>& Progress,
                            std::string* Message = nullptr);

// Allocation unit ids of the form the server gives new units have an index
// field of 256 or more; a unit id with a smaller index field is of the old
// form (index id << 48 | object id << 16) that system tables and tables
// upgraded from SQL Server 2000 keep. User objects have ids of 100 or more.
constexpr std::uint16_t kFirstNewUnitIndex = 256;
constexpr std::int32_t kFirstUserObjectId = 100;

// True when the page index entry belongs to the table of the key:
//   Sql2000: a data page of object UnitObjId (index field not compared);
//   Sql2005: a data page of the allocation unit (object and index fields);
//   Sql2008: the same, and TypeFlagBits 4 when the unit id is of the old
//            form: a page of an old-form unit without it may be a page
//            left by SQL Server 2000 (such as syscolumns, object 3, where
//            sysrscols now is). Pages of new-form units are read whatever
//            their type flag bits (live pages may carry 0). From SQL Server
//            2012 on (Boot one of NewerCatalog) the type flag bits are not
//            compared: those servers write sysrscols pages with 0, and they
//            drop the pages of syscolumns when they upgrade a file.
// For Sql2005 and Sql2008, an old-form unit of a user object
// (UnitObjId >= 100) also takes the object's data pages that still carry
// the SQL Server 2000 header: index field 0 and type flag bits 0.
// Boot: the boot page's version number; 0 for the version's own.
bool PageOfTable(TSqlVersion Version, const TPageIndexEntry& e, std::int32_t UnitObjId,
                 std::uint16_t UnitIndexId, std::int32_t Boot = 0);

// Every page-index number in use whose entry PageOfTable takes, ascending.
std::vector<std::int32_t> SelectTablePages(TSqlVersion Version, const TPageIndex& Index, std::int32_t UnitObjId,
                                           std::uint16_t UnitIndexId, std::int32_t Boot = 0);

}  // namespace kestrav

// The page index: a 17-byte digest of the header of every page record of
// the open page streams (the data file stream first, then each further page
// stream in turn). Entry n describes page record n of that sequence; for a
// plain data file n is the page's number in the file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace kestrav {

struct Unitfunc;
class TFileStream;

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

// The entry of a page (the first 96 bytes are read; a shorter span gives an
// all-zero entry).
TPageIndexEntry MakePageIndexEntry(const std::uint8_t* page, std::size_t size);

// Bytewise comparisons with the little-endian bytes of a number, as the
// page selection keys compare them.
bool SameObjectId(const TPageIndexEntry& e, std::int32_t ObjectId);
bool SameIndexId(const TPageIndexEntry& e, std::uint16_t IndexId);

// Page records in a stream of `Size` bytes: Size / RecordSize rounded to the
// nearest integer, halves to even (10.4 records count 10, 10.6 count 11, of
// which the last is short). 0 when RecordSize is not positive or Size is
// negative.
std::int64_t PageRecordCount(std::int64_t Size, std::int32_t RecordSize);

// Fills G.PageIndex[FirstNo .. FirstNo + Count - 1] from the first Count page
// records (stride G.PageRecordSize) of Stream, growing G.PageIndex as
// needed. A record that does not arrive whole gets an all-zero entry; the
// walk goes on. Progress, when set, is called after each record with the
// gauge value round((i + 1) * 100 / Count), halves to even; the caller lets
// the platform process window messages there.
//
// Returns 0 when the entries were filled, 1 when the request was refused
// without changing the index: FirstNo + Count would pass kPageIndexCapacity
// entries, FirstNo or Count is negative, or G.PageRecordSize is below 8192.
// Message (when given) then receives the text to show; otherwise it is
// emptied. The caller sets PageIndexCount and StreamFirstPage, and on
// refusal leaves them as they were (the stream is then not indexed).
std::int32_t BuildPageIndex(Unitfunc& G, TFileStream& Stream, std::int32_t FirstNo,
                            std::int32_t Count, const std::function<void(int)>& Progress,
                            std::string* Message = nullptr);

}  // namespace kestrav

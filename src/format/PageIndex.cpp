/*
 * Condenses page headers into an in-memory index and picks a table's data pages out of it.
 * BuildPageIndex fills a range of entries from one stream by way of MakePageIndexEntry. The caller
 * then raises Count; until that happens InUse keeps entries past the old Count hidden from
 * SelectTablePages. Selection looks at entries only, with PageOfTable judging each, so it reads no
 * page again.
 */
#include "format/PageIndex.h"

#include <algorithm>
#include <vector>

#include "platform/ByteReader.h"
#include "platform/Formats.h"
#include "platform/Messages.h"

namespace kestrav {

namespace {

// The detour through unsigned keeps the shifts well defined for negative ids. 300 (0x12C) gives
// the bytes 2C 01 00 00.
std::array<std::uint8_t, 4> LeBytes32(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
          static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

}  // namespace

std::int32_t TPageIndex::InUse() const {
  // A number below this result is a valid subscript whatever Count holds: Count 50 over 40 entries
  // gives 40, and Count -1 gives 0. The size is capped before the cast so that it cannot wrap.
  return std::clamp<std::int32_t>(Count, 0, static_cast<std::int32_t>(std::min<std::size_t>(Entries.size(), INT32_MAX)));
}

TPageIndexEntry MakePageIndexEntry(std::span<const std::uint8_t> page) {
  TPageIndexEntry e;
  if (page.size() < kPageHeaderSize) return e;
  const ByteReader r(page);
  e.HeaderVersion = r.U8(0);
  e.PageType = r.U8(1);
  e.TypeFlagBits = r.U8(2);
  e.IndexId = {r.U8(6), r.U8(7)};
  e.SlotCount = r.U16(22);
  e.ObjectId = {r.U8(24), r.U8(25), r.U8(26), r.U8(27)};
  e.PageNo = r.I32(32);
  e.FileNo = r.U16(36);
  return e;
}

bool SameObjectId(const TPageIndexEntry& e, std::int32_t ObjectId) {
  return e.ObjectId == LeBytes32(ObjectId);
}

bool SameIndexId(const TPageIndexEntry& e, std::uint16_t IndexId) {
  return e.IndexId[0] == static_cast<std::uint8_t>(IndexId) &&
         e.IndexId[1] == static_cast<std::uint8_t>(IndexId >> 8);
}

std::int64_t PageRecordCount(std::int64_t Size, std::int32_t RecordSize) {
  if (RecordSize <= 0 || Size < 0) return 0;
  return RoundHalfEven(Size, RecordSize);
}

std::int32_t BuildPageIndex(TPageIndex& Index, TPageSource& Stream, std::int32_t RecordSize,
                            std::int32_t FirstNo, std::int32_t Count, const std::function<void(int)>& Progress,
                            std::string* Message) {
  if (Message) Message->clear();
  // Sets the text and yields the failure result in one step. Each use stands before the resize
  // below, which is why a refused request leaves the index untouched.
  auto refuse = [&](const std::string& text) {
    if (Message) *Message = text;
    return 1;
  };
  if (FirstNo < 0 || Count < 0) return refuse(msg::IndexRangeInvalid(FirstNo, Count));
  // Added in 64 bits, since two large 32-bit values could overflow before the capacity test sees
  // them.
  const std::int64_t end = static_cast<std::int64_t>(FirstNo) + Count;
  if (end > kPageIndexCapacity) return refuse(msg::IndexFull(kPageIndexCapacity, end));
  if (RecordSize < kPageSize) return refuse(msg::RecordSizeInvalid(RecordSize));

  // Grown once, ahead of the loop, because a resize may move the entries and leave the reference
  // taken there dangling.
  if (Count > 0 && static_cast<std::int64_t>(Index.Entries.size()) < end)
    Index.Entries.resize(static_cast<std::size_t>(end));

  // Only the header of each page goes into its entry, so only the header is read.
  std::array<std::uint8_t, kPageHeaderSize> header{};
  for (std::int32_t i = 0; i < Count; ++i) {
    TPageIndexEntry& entry = Index.Entries[static_cast<std::size_t>(FirstNo) + i];
    // A failed read still overwrites the entry, so nothing of an earlier database survives in a
    // reused slot.
    entry = Stream.ReadHeader(i, header) ? MakePageIndexEntry(header) : TPageIndexEntry{};
    if (Progress) Progress(GaugePercent(static_cast<std::int64_t>(i) + 1, Count));
  }
  return 0;
}

bool PageOfTable(TSqlVersion Version, const TPageIndexEntry& e, std::int32_t UnitObjId,
                 std::uint16_t UnitIndexId, std::int32_t Boot) {
  if (e.PageType != PageType::Data || !SameObjectId(e, UnitObjId)) return false;
  if (Version == TSqlVersion::Sql2000) return true;
  // For Sql2008 without a NewerCatalog boot version, a matching unit with index field 1 needs type
  // flag bits 4, while one with index field 256 is taken with any flags.
  if (SameIndexId(e, UnitIndexId) && (Version != TSqlVersion::Sql2008 || NewerCatalog(Boot) ||
                                      e.TypeFlagBits == 4 || UnitIndexId >= kFirstNewUnitIndex))
    return true;
  // A table upgraded from SQL Server 2000 keeps its unit id in the old form
  // (object field = object id, index field = index id) and the pages that
  // were not written since then keep the old header: index field 0, type
  // flag bits 0.
  return UnitIndexId < kFirstNewUnitIndex && UnitObjId >= kFirstUserObjectId && SameIndexId(e, 0) &&
         e.TypeFlagBits == 0;
}

std::vector<std::int32_t> SelectTablePages(TSqlVersion Version, const TPageIndex& Index, std::int32_t UnitObjId,
                                           std::uint16_t UnitIndexId, std::int32_t Boot) {
  std::vector<std::int32_t> pages;
  const std::int32_t count = Index.InUse();
  // The numbers collected are positions in the index, not the page numbers in the headers.
  for (std::int32_t n = 0; n < count; ++n)
    if (PageOfTable(Version, Index.Entries[static_cast<std::size_t>(n)], UnitObjId, UnitIndexId, Boot))
      pages.push_back(n);
  return pages;
}

}  // namespace kestrav

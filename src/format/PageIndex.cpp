#include "format/PageIndex.h"

#include <algorithm>
#include <vector>

#include "format/Unitfunc.h"
#include "platform/ByteReader.h"
#include "platform/FileStream.h"
#include "platform/Formats.h"

namespace kestrav {

namespace {

std::array<std::uint8_t, 4> LeBytes32(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
          static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

}  // namespace

TPageIndexEntry MakePageIndexEntry(const std::uint8_t* page, std::size_t size) {
  TPageIndexEntry e;
  if (page == nullptr || size < 96) return e;
  ByteReader r(std::span<const std::uint8_t>(page, size));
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

std::int32_t BuildPageIndex(Unitfunc& G, TFileStream& Stream, std::int32_t FirstNo,
                            std::int32_t Count, const std::function<void(int)>& Progress,
                            std::string* Message) {
  if (Message) Message->clear();
  auto refuse = [&](const std::string& text) {
    if (Message) *Message = text;
    return 1;
  };
  if (FirstNo < 0 || Count < 0)
    return refuse("页索引参数无效(invalid page index range): " + std::to_string(FirstNo) +
                  ", " + std::to_string(Count));
  const std::int64_t end = static_cast<std::int64_t>(FirstNo) + Count;
  if (end > kPageIndexCapacity)
    return refuse("页索引最多容纳" + std::to_string(kPageIndexCapacity) +
                  "个页记录(page index full)，本次需要" + std::to_string(end) +
                  "个，该文件未建索引");
  const std::int32_t stride = G.PageRecordSize;
  if (stride < kPageSize)
    return refuse("页记录长度无效(invalid page record size): " + std::to_string(stride));

  if (Count > 0 && static_cast<std::int64_t>(G.PageIndex.size()) < end)
    G.PageIndex.resize(static_cast<std::size_t>(end));

  std::vector<std::uint8_t> record(static_cast<std::size_t>(stride));
  for (std::int32_t i = 0; i < Count; ++i) {
    TPageIndexEntry& entry = G.PageIndex[static_cast<std::size_t>(FirstNo) + i];
    const std::int64_t got =
        Stream.Seek(static_cast<std::int64_t>(i) * stride) < 0 ? -1 : Stream.Read(record);
    entry = got == stride ? MakePageIndexEntry(record.data(), record.size()) : TPageIndexEntry{};
    if (Progress) Progress(static_cast<int>(RoundHalfEven((static_cast<std::int64_t>(i) + 1) * 100, Count)));
  }
  return 0;
}

}  // namespace kestrav

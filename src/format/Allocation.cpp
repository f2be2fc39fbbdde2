#include "format/Allocation.h"

#include <cstdint>

#include "platform/ByteReader.h"
#include "format/Page.h"
#include "platform/Formats.h"

namespace kestrav {

namespace {

constexpr std::int64_t kFirstRecordByte = 96;   // records start after the page header
constexpr std::int64_t kLastHeaderOffset = 8095; // an IAM header record starts at most here
constexpr std::int64_t kSlot0Entry = 8190;
constexpr std::int64_t kSlot1Entry = 8188;
constexpr std::int64_t kRecordHeader = 4;       // status bytes and the length field

// Offset of the record in the slot whose entry is at `entry`, when the
// record starts at or after `lowest`, its length field is readable and the
// record ends at or before `entry`; -1 otherwise.
std::int64_t RecordInPage(const ByteReader& r, std::int64_t entry, std::int64_t lowest,
                          std::int64_t highest, std::int64_t& length) {
  if (!r.Has(entry, 2)) return -1;
  const std::int64_t at = r.U16(entry);
  if (at < lowest || at > highest || at + kRecordHeader > entry) return -1;
  length = r.U16(at + 2);
  if (length > entry - at) return -1;
  return at;
}

}  // namespace

TPageVerdict JudgePage(const TPageMapEntry& entry, std::uint8_t headerVersion, std::uint8_t type,
                       std::int32_t objId) {
  if (objId == kAllocationPageOwner) return TPageVerdict::Pass;
  if (entry.Allocated == 0 || headerVersion != 1) return TPageVerdict::Pass;
  if (entry.OwnerId > 0) {
    if (objId == entry.OwnerId)
      return entry.Mark == kIamMark && type != PageType::Iam ? TPageVerdict::Conflict : TPageVerdict::Fits;
    return entry.Allocated == 1 && entry.Linked == 0 ? TPageVerdict::Conflict : TPageVerdict::Pass;
  }
  if (entry.Mark == kIamMark && entry.Allocated == 1)
    return type == PageType::Iam ? TPageVerdict::Fits : TPageVerdict::Conflict;
  return TPageVerdict::Pass;
}

std::span<const std::uint8_t> PfsBytes(std::span<const std::uint8_t> page) {
  const ByteReader r(page);
  std::int64_t length = 0;
  const std::int64_t at = RecordInPage(r, kSlot0Entry, kFirstRecordByte, kSlot0Entry, length);
  if (at < 0 || length <= kRecordHeader) return {};
  return r.Slice(at + kRecordHeader, length - kRecordHeader);
}

TIamPage ReadIamPage(std::span<const std::uint8_t> page) {
  TIamPage iam;
  const ByteReader r(page);
  std::int64_t length = 0;
  const std::int64_t header = RecordInPage(r, kSlot0Entry, kFirstRecordByte, kLastHeaderOffset, length);
  // The fields read lie within the page for every accepted offset
  // (8095 + 46 + 42 + 6 < 8190), whatever the record's length says.
  if (header < 0 || !r.Has(header + 46 + 6 * 7, 6)) return iam;
  iam.HasHeader = true;
  iam.StartPage = r.I32(header + 40);
  iam.StartFileId = r.U16(header + 44);
  for (int m = 0; m < 8; ++m) {
    iam.SinglePages[static_cast<std::size_t>(m)] = r.I32(header + 46 + 6 * m);
    iam.SingleFileIds[static_cast<std::size_t>(m)] = r.U16(header + 50 + 6 * m);
  }
  const std::int64_t bitmap = RecordInPage(r, kSlot1Entry, kFirstRecordByte, kLastHeaderOffset, length);
  if (bitmap >= 0 && length > kRecordHeader) iam.ExtentBits = r.Slice(bitmap + kRecordHeader, length - kRecordHeader);
  return iam;
}

std::vector<std::int32_t> PfsPagesBelow(std::int32_t declaredPages) {
  std::vector<std::int32_t> pages;
  if (declaredPages > 1) pages.push_back(1);
  for (std::int64_t p = kPfsInterval; p < declaredPages; p += kPfsInterval)
    pages.push_back(static_cast<std::int32_t>(p));
  return pages;
}

std::vector<std::int32_t> PfsPagesToCheck(std::int32_t declaredPages) {
  // declaredPages / 8088 rounded with halves to even; no size, no further page.
  const std::int64_t d = declaredPages > 0 ? declaredPages : 0;
  std::int64_t k = RoundHalfEven(d, kPfsInterval);
  if (d % kPfsInterval != 0) ++k;
  // Past the largest page number there is no page to look for.
  std::vector<std::int32_t> pages{1};
  for (std::int64_t i = 1; i < k && i * kPfsInterval <= INT32_MAX; ++i)
    pages.push_back(static_cast<std::int32_t>(i * kPfsInterval));
  return pages;
}

std::uint8_t LayoutPageType(std::int32_t pageNo, bool primary) {
  if (pageNo < 0) return 0;
  if (pageNo == 0) return PageType::FileHeader;
  if (pageNo == 1 || pageNo % kPfsInterval == 0) return PageType::Pfs;
  if (primary && pageNo == 9) return PageType::Boot;
  switch (pageNo % kGamInterval) {
    case 2: return AllocationPageType::Gam;
    case 3: return AllocationPageType::Sgam;
    case 6: return AllocationPageType::Diff;
    case 7: return AllocationPageType::MinLog;
    default: return 0;
  }
}

bool IsLayoutPageType(std::uint8_t type) {
  return type == PageType::FileHeader || type == PageType::Pfs || type == PageType::Boot ||
         type == AllocationPageType::Gam || type == AllocationPageType::Sgam || type == AllocationPageType::Diff ||
         type == AllocationPageType::MinLog;
}

std::span<const std::uint8_t> ExtentBitmap(std::span<const std::uint8_t> page) {
  const ByteReader r(page);
  std::int64_t length = 0;
  const std::int64_t at = RecordInPage(r, kSlot1Entry, kFirstRecordByte, kLastHeaderOffset, length);
  if (at < 0 || length <= kRecordHeader) return {};
  return r.Slice(at + kRecordHeader, length - kRecordHeader);
}

bool SameAllocationOwner(std::int32_t objId, std::uint16_t indexId, std::int32_t iamObjId,
                         std::uint16_t iamIndexId) {
  return objId == iamObjId && (indexId == iamIndexId || (indexId == 0 && iamIndexId == 1));
}

}  // namespace kestrav

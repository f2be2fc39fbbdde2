#include "format/Page.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "platform/ByteReader.h"
#include "platform/Text.h"

namespace kestrav {

namespace {

constexpr int kWordsPerSector = kSectorSize / 4;
constexpr int kTornBitsOffset = 60;
constexpr int kSlot0Offset = 8190;
constexpr int kMaxNameChars = 4001;

TPageId ReadPageId(const ByteReader& r, std::int64_t off) {
  return TPageId{r.I32(off), r.U16(off + 4)};
}

// The first 8192 bytes, or an empty span when the page is short.
std::span<const std::uint8_t> WholePage(std::span<const std::uint8_t> page) {
  if (page.size() < static_cast<std::size_t>(kPageSize)) return {};
  return page.first(kPageSize);
}

bool IsUtf16Mdf(std::span<const std::uint8_t> p, std::size_t i) {
  return p[i] == 0x2E && (p[i + 2] == 'm' || p[i + 2] == 'M') &&
         (p[i + 4] == 'd' || p[i + 4] == 'D') && (p[i + 6] == 'f' || p[i + 6] == 'F') &&
         p[i + 1] == 0 && p[i + 3] == 0 && p[i + 5] == 0 && p[i + 7] == 0;
}

bool IsDoubleSpace(std::span<const std::uint8_t> p, std::int64_t j) {
  if (!InRange(p.size(), j, 4)) return false;
  std::size_t u = static_cast<std::size_t>(j);
  return p[u] == 0x20 && p[u + 1] == 0 && p[u + 2] == 0x20 && p[u + 3] == 0;
}

}  // namespace

TPageHeader ParsePageHeader(std::span<const std::uint8_t> page) {
  ByteReader r(page);
  if (!r.Has(0, kPageHeaderSize))
    throw FormatError("a page header needs 96 bytes, " + std::to_string(page.size()) + " given");
  TPageHeader h;
  h.m_headerVersion = r.U8(0);
  h.m_type = r.U8(1);
  h.m_typeFlagBits = r.U8(2);
  h.m_level = r.U8(3);
  h.m_flagBits = r.U16(4);
  h.m_indexId = r.U16(6);
  h.m_prevPage = ReadPageId(r, 8);
  h.pminlen = r.U16(14);
  h.m_nextPage = ReadPageId(r, 16);
  h.m_slotCnt = r.U16(22);
  h.m_objId = r.I32(24);
  h.m_freeCnt = r.U16(28);
  h.m_freeData = r.U16(30);
  h.m_pageId = ReadPageId(r, 32);
  h.m_reservedCnt = r.U16(38);
  h.m_lsn = TLsn{r.U32(40), r.U32(44), r.U16(48)};
  h.m_xactReserved = r.U16(50);
  h.m_xdesId = r.Unsigned(52, 6);
  h.m_ghostRecCnt = r.U16(58);
  h.m_tornBits = r.U32(60);
  return h;
}

bool CheckPageIntegrity(std::span<const std::uint8_t> Page) {
  std::span<const std::uint8_t> p = WholePage(Page);
  if (p.empty()) return false;
  if (std::all_of(p.begin(), p.end(), [](std::uint8_t b) { return b == 0; })) return true;

  const int protection = p[5] & 0x0F;
  if (protection == 1) {
    const int pattern = p[kTornBitsOffset] & 3;
    for (int k = 1; k < kSectorsPerPage; ++k)
      if ((p[kSectorSize * k + kSectorSize - 1] & 3) != pattern) return false;
    return true;
  }
  if (protection == 2) {
    ByteReader r(p);
    std::uint32_t sum = 0;
    for (int i = 0; i < static_cast<int>(kPageSize / 4); ++i) {
      if (i == kTornBitsOffset / 4) continue;
      sum ^= std::rotl(r.U32(4 * i), kSectorsPerPage - 1 - i / kWordsPerSector);
    }
    return sum == r.U32(kTornBitsOffset);
  }
  return true;
}

bool PageHasProtection(std::span<const std::uint8_t> Page) {
  return Page.size() >= kPageSize && (Page[5] & 0x0F) != 0;
}

namespace {

// Page types with a slot array of records in the data-record layout.
bool KnownPageType(std::uint8_t type) {
  return type >= 1 && type <= 20;
}

// The length of the record at `at` (used area ends at freeData), or 0
// when its header and lengths do not fit together. pminlen: the fixed part
// of index records.
std::int64_t RecordLength(const ByteReader& r, std::int64_t at, std::int64_t freeData, std::int64_t pminlen) {
  if (!InRange(static_cast<std::size_t>(freeData), at, 4)) return 0;
  const std::uint8_t status = r.U8(at);
  const int kind = (status >> 1) & 7;
  const bool nullBitmap = (status & 0x10) != 0;
  const bool variable = (status & 0x20) != 0;
  // Past the fixed part at `from`: the null bitmap, then the variable-length
  // columns up to the end offset of the last one; 0 when they do not fit.
  const auto ColumnsEnd = [&](std::int64_t from) -> std::int64_t {
    std::int64_t end = from;
    if (nullBitmap) {
      if (!InRange(static_cast<std::size_t>(freeData), end, 2)) return 0;
      end += 2 + (r.U16(end) + 7) / 8;
    }
    if (variable) {
      if (!InRange(static_cast<std::size_t>(freeData), end, 2)) return 0;
      const std::int64_t columns = r.U16(end);
      end += 2 + 2 * columns;
      if (columns > 0) {
        if (!InRange(static_cast<std::size_t>(freeData), end - 2, 2)) return 0;
        const std::int64_t last = at + (r.U16(end - 2) & 0x7FFF);
        if (last < end) return 0;
        end = last;
      }
    }
    return end;
  };
  std::int64_t end = 0;
  switch (kind) {
    case 2:  // forwarding stub: status byte and an 8-byte page address
      end = at + 9;
      break;
    case 4: {  // text or image fragment: its length at offset 2
      const std::int64_t length = r.U16(at + 2);
      if (length < 4) return 0;
      end = at + length;
      break;
    }
    case 3:
    case 5: {  // index record: the fixed part, then columns as in data records
      if (pminlen < 1) return 0;
      end = ColumnsEnd(at + pminlen);
      break;
    }
    default: {  // data records (primary, forwarded, ghost, version)
      const std::int64_t fixedEnd = r.U16(at + 2);
      if (fixedEnd < 4) return 0;
      end = ColumnsEnd(at + fixedEnd);
      break;
    }
  }
  if (end <= at || end > freeData) return 0;
  return end - at;
}

}  // namespace

bool CheckPageStructure(std::span<const std::uint8_t> Page) {
  std::span<const std::uint8_t> p = WholePage(Page);
  if (p.empty()) return false;
  if (std::all_of(p.begin(), p.end(), [](std::uint8_t b) { return b == 0; })) return true;
  const ByteReader r(p);
  if (p[0] != 1 || !KnownPageType(p[1])) return false;
  const std::int64_t slots = r.U16(22);
  const std::int64_t freeCount = r.U16(28);
  const std::int64_t freeData = r.U16(30);
  const std::int64_t pminlen = r.U16(14);
  const std::int64_t slotArray = kPageSize - 2 * slots;
  if (freeData < static_cast<std::int64_t>(kPageHeaderSize) || freeData > slotArray) return false;
  std::int64_t used = 0, records = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> extents;  // records: start, end
  extents.reserve(static_cast<std::size_t>(slots));
  for (std::int64_t k = 0; k < slots; ++k) {
    const std::int64_t at = r.U16(kPageSize - 2 - 2 * k);
    if (at == 0) continue;  // a slot whose record was removed
    if (at < static_cast<std::int64_t>(kPageHeaderSize) || at >= freeData) return false;
    const std::int64_t length = RecordLength(r, at, freeData, pminlen);
    if (length == 0) return false;
    extents.emplace_back(at, at + length);
    used += length;
    ++records;
  }
  // No two records share a byte.
  std::sort(extents.begin(), extents.end());
  for (std::size_t k = 1; k < extents.size(); ++k)
    if (extents[k].first < extents[k - 1].second) return false;
  // What neither the records nor the slot array take is free (m_freeCnt).
  const std::int64_t unused = kPageSize - static_cast<std::int64_t>(kPageHeaderSize) - 2 * slots - used;
  // Bytes neither free nor in a record: alignment and the version tags of
  // rows (14 bytes each) at most.
  if (freeCount > unused) return false;
  return unused - freeCount <= 14 * records + 8;
}

void FixTornBits(std::span<std::uint8_t> Page) {
  if (Page.size() < static_cast<std::size_t>(kPageSize)) return;
  ByteReader r(Page);
  const std::uint32_t saved = r.U32(kTornBitsOffset);
  const int pattern = Page[kTornBitsOffset] & 3;
  if ((Page[5] & 1) == 0) return;
  if (pattern != 1 && pattern != 2) return;
  for (int k = 1; k < kSectorsPerPage; ++k) {
    std::uint8_t& end = Page[kSectorSize * k + kSectorSize - 1];
    end = static_cast<std::uint8_t>((end & 0xFC) | ((saved >> (2 * k)) & 3));
  }
}

namespace {

// The variable-length columns of a file header record of SQL Server 2005
// and later at `start` (offset and length of each, within the page), when
// it is one of this page's file: the binding id, an empty column, the file
// id (2 bytes, the page header's), the filegroup id (2), the size in pages
// (4), the maximum size, the growth, ..., the logical name (column 27,
// UTF-16). Empty otherwise.
std::vector<std::pair<std::int64_t, std::int64_t>> FileHeaderColumns(const ByteReader& r, std::int64_t start) {
  std::vector<std::pair<std::int64_t, std::int64_t>> columns;
  if (!r.Has(start, 4) || (r.U8(start) & 0x20) == 0) return columns;  // no variable-length columns
  const std::int64_t fixedEnd = start + r.U16(start + 2);
  if (!r.Has(fixedEnd, 2)) return columns;
  const std::int64_t variable = fixedEnd + 2 + (r.U16(fixedEnd) + 7) / 8;
  if (!r.Has(variable, 2)) return columns;
  const std::int64_t count = r.U16(variable);
  if (count < 5 || !r.Has(variable + 2, 2 * count)) return columns;
  std::int64_t begin = variable + 2 + 2 * count - start;
  for (std::int64_t c = 0; c < count; ++c) {
    const std::int64_t end = r.U16(variable + 2 + 2 * c) & 0x7FFF;
    if (end < begin || !r.Has(start + begin, end - begin)) return {};
    columns.emplace_back(start + begin, end - begin);
    begin = end;
  }
  if (columns[2].second != 2 || columns[4].second != 4 || r.U16(columns[2].first) != r.U16(36)) return {};
  return columns;
}

constexpr std::size_t kLogicalNameColumn = 27;

}  // namespace

std::int32_t ReadFilePageCount(std::span<const std::uint8_t> Page, std::int32_t& PageCount) {
  PageCount = 0;
  std::span<const std::uint8_t> p = WholePage(Page);
  if (p.empty()) return 1;
  ByteReader r(p);
  const std::int32_t start = r.I16(kSlot0Offset);
  constexpr std::int32_t kLastFour = static_cast<std::int32_t>(kPageSize) - 4;
  if (start < 4 || start > kLastFour) return 1;
  if (const auto columns = FileHeaderColumns(r, start); !columns.empty() && r.I32(columns[4].first) > 0) {
    PageCount = r.I32(columns[4].first);
    return 0;
  }
  // Else (the records of SQL Server 2000): the value before the maximum
  // size of an unlimited file.
  for (std::int32_t i = start; i <= kLastFour; ++i) {
    if (r.U32(i) == 0xFFFFFFFFu) {
      PageCount = r.I32(i - 4);
      return 0;
    }
  }
  return 1;
}

std::string ReadLogicalFileName(std::span<const std::uint8_t> Page) {
  std::span<const std::uint8_t> p = WholePage(Page);
  if (p.empty()) return "";
  const ByteReader r(p);
  const std::int32_t start = r.I16(kSlot0Offset);
  if (start < static_cast<std::int32_t>(kPageHeaderSize) || start > static_cast<std::int32_t>(kPageSize) - 4) return "";
  const auto columns = FileHeaderColumns(r, start);
  if (columns.size() <= kLogicalNameColumn) return "";
  const auto [at, length] = columns[kLogicalNameColumn];
  if (length == 0 || length % 2 != 0) return "";
  return Utf16LeToUtf8(r.Slice(at, length));
}

std::int32_t FindMdfFileName(std::span<const std::uint8_t> Page, std::string& FileName) {
  FileName.clear();
  std::span<const std::uint8_t> p = WholePage(Page);
  if (p.empty()) return 1;
  const std::int64_t start = ByteReader(p).I16(kSlot0Offset);
  if (start < 0) return 1;

  // ".mdf" candidates lie wholly before the slot array's first entry.
  for (std::int64_t i = start; i + 8 <= kSlot0Offset; ++i) {
    if (!IsUtf16Mdf(p, static_cast<std::size_t>(i))) continue;
    std::int64_t j = i - 2;
    while (!IsDoubleSpace(p, j) && j > start) j -= 2;
    if (!IsDoubleSpace(p, j)) continue;  // no padding before it: try the next ".mdf"

    std::span<const std::uint8_t> name = p.subspan(static_cast<std::size_t>(j + 4),
                                                   static_cast<std::size_t>(i - j - 4));
    std::size_t chars = name.size() / 2;
    for (std::size_t c = 0; c < chars; ++c) {
      if (name[2 * c] == 0 && name[2 * c + 1] == 0) {
        chars = c;
        break;
      }
    }
    chars = std::min<std::size_t>(chars, kMaxNameChars);
    FileName = Trim(Utf16LeToAnsi(name.first(2 * chars))) + ".mdf";
    return 0;
  }
  return 1;
}

void CopyBytes(std::span<const std::uint8_t> Source, std::span<std::uint8_t> Dest,
               std::int32_t Offset, std::int32_t Count) {
  if (Count <= 0) return;
  if (!InRange(Source.size(), Offset, Count))
    throw FormatError("copy of " + std::to_string(Count) + " bytes at offset " +
                      std::to_string(Offset) + " passes the end of a " +
                      std::to_string(Source.size()) + "-byte source");
  if (static_cast<std::size_t>(Count) > Dest.size())
    throw FormatError("copy of " + std::to_string(Count) + " bytes into a " +
                      std::to_string(Dest.size()) + "-byte destination");
  std::copy_n(Source.begin() + Offset, Count, Dest.begin());
}

// a - b with two's-complement wrap-around (no overflow on any input).
static std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int32_t LocatePage(const std::vector<std::int32_t>& StreamFirstPage, std::int32_t PageNo,
                        std::int32_t& StreamNo, std::int32_t& Position) {
  const std::int32_t count = static_cast<std::int32_t>(StreamFirstPage.size());
  for (std::int32_t i = 0; i < count; ++i) {
    if (PageNo < StreamFirstPage[i]) {
      StreamNo = i;
      Position = i == 0 ? PageNo : WrapSub(PageNo, StreamFirstPage[i - 1]);
      return 0;
    }
  }
  StreamNo = count;
  Position = count == 0 ? PageNo : WrapSub(PageNo, StreamFirstPage.back());
  return 0;
}

void SplitAllocUnitId(std::int64_t AllocUnitId, std::int32_t& ObjId, std::uint16_t& IndexId) {
  const std::uint64_t u = static_cast<std::uint64_t>(AllocUnitId);
  ObjId = static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 16));
  IndexId = static_cast<std::uint16_t>(u >> 48);
}

}  // namespace kestrav

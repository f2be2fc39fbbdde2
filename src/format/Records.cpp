#include "format/Records.h"

#include <array>
#include <span>

#include "platform/WriteLog.h"
#include "format/Catalog.h"
#include "format/Page.h"
#include "format/Unitfunc.h"
#include "format/Values.h"
#include "platform/ByteReader.h"

namespace kestrav {

namespace {

constexpr std::int64_t kFirstSlotOffset = 8190;
constexpr std::int64_t kLowestRecordOffset = 96;

enum class TColumnGroup { Fixed, Variable, Other };

TColumnGroup GroupOf(std::int32_t TypeCode) {
  switch (TypeCode) {
    case 36: case 40: case 41: case 42: case 43: case 48: case 52: case 56: case 58:
    case 59: case 60: case 61: case 62: case 104: case 106: case 108: case 122: case 127:
    case 173: case 175: case 189: case 239:
      return TColumnGroup::Fixed;
    case 34: case 35: case 99: case 165: case 167: case 231: case 240:
      return TColumnGroup::Variable;
    default:
      return TColumnGroup::Other;
  }
}

[[noreturn]] void Damaged(std::int64_t s, const std::string& what) {
  throw FormatError("record at page offset " + std::to_string(s) + ": " + what);
}

// The bytes [Start, Start + Length) of the page for one column value, which
// must lie in the page and hold at most kMaxColumnBytes.
std::span<const std::uint8_t> ColumnBytes(const ByteReader& page, std::int64_t s,
                                          std::int64_t Start, std::int64_t Length) {
  if (Length > kMaxColumnBytes)
    Damaged(s, "a column of " + std::to_string(Length) + " bytes, more than 8101");
  return page.Slice(Start, Length);
}

// Decodes the record at page offset s into Row (one text per definition).
// False when its type is not decoded (ghost, forwarding stub, index record,
// blob fragment). Throws FormatError when the record points outside the
// page, EValueError (from FormatColumnValue) when a value cannot be shown.
bool DecodeRecord(const std::vector<TColumnDef>& Defs, const ByteReader& page, std::int64_t s,
                  std::vector<std::string>& Row) {
  const std::uint8_t a = page.U8(s);
  const int type = (a >> 1) & 7;
  if (type != 0 && type != 1) return false;
  const bool hasVarPart = (a & 0x20) != 0;

  const std::int64_t f = page.U16(s + 2);
  const std::int64_t n = page.U16(s + f);
  const std::int64_t bitmapBytes = (n + 7) / 8;
  const std::span<const std::uint8_t> bitmap = page.Slice(s + f + 2, bitmapBytes);
  const std::int64_t p = s + f + 2 + bitmapBytes;
  const std::int64_t v = page.U16(p);
  const std::int64_t varStart = p + 2 + 2 * v;

  // ends[j], offRow[j]: page offset after variable-length column j, its flag.
  std::array<std::int64_t, kMaxVarColumns + 1> ends{};
  std::array<std::int32_t, kMaxVarColumns + 1> offRow{};
  if (hasVarPart && v > 0) {
    if (v > kMaxVarColumns)
      Damaged(s, std::to_string(v) + " variable-length columns, more than 255");
    for (std::int64_t j = 1; j <= v; ++j) {
      const std::uint16_t e = page.U16(p + 2 * j);
      offRow[j] = (e & 0x8000) != 0 ? 0x80 : 0;
      ends[j] = s + (e & 0x7FFF);
      if (ends[j] > static_cast<std::int64_t>(page.Size()))
        Damaged(s, "variable-length column " + std::to_string(j) + " ends past the page");
    }
  }

  Row.assign(Defs.size(), std::string());
  for (std::size_t i = 0; i < Defs.size(); ++i) {
    const TColumnDef& def = Defs[i];
    const std::int64_t bit = def.NullBit;
    // A column without a bit in this record's bitmap (added after the row
    // was written, or a definition without a null bit) is NULL.
    if (bit < 1 || bit > 8 * bitmapBytes ||
        (bitmap[static_cast<std::size_t>((bit - 1) / 8)] >> ((bit - 1) % 8) & 1) != 0) {
      Row[i] = kNullText;
      continue;
    }
    const auto index = static_cast<std::int32_t>(i);
    switch (GroupOf(def.TypeCode)) {
      case TColumnGroup::Fixed: {
        const std::int64_t offset = def.Offset;
        const std::int64_t length = def.Length;
        // Beyond the fixed data that the record holds.
        if (offset < 0 || length < 0 || offset + length > f) {
          Row[i] = kNullText;
          break;
        }
        FormatColumnValue(Defs, index, 0, 0, ColumnBytes(page, s, s + offset, length), Row[i]);
        break;
      }
      case TColumnGroup::Variable: {
        const std::int64_t j = def.Offset < 0 ? -static_cast<std::int64_t>(def.Offset) : def.Offset;
        if (!hasVarPart || j == 0 || j > v) {
          Row[i] = kNullText;
          break;
        }
        const std::int64_t start = j == 1 ? varStart : ends[j - 1];
        const std::int64_t end = ends[j];
        if (start >= end) break;  // zero-length value: empty text
        FormatColumnValue(Defs, index, static_cast<std::int32_t>(end - start), offRow[j],
                          ColumnBytes(page, s, start, end - start), Row[i]);
        break;
      }
      case TColumnGroup::Other:
        break;
    }
  }
  return true;
}

TFileStream* StreamOf(Unitfunc& G, std::int32_t StreamNo) {
  if (StreamNo == 0) return &G.DataFileStream;
  if (StreamNo < 1 || static_cast<std::size_t>(StreamNo) > G.PageSourceStreams.size()) return nullptr;
  return G.PageSourceStreams[static_cast<std::size_t>(StreamNo) - 1].get();
}

}  // namespace

bool IsCatalogKey(const std::string& SqlVersion, std::int32_t ObjectKey) {
  if (SqlVersion == "SQL2000") return ObjectKey == 1 || ObjectKey == 3;
  if (SqlVersion == "SQL2005")
    return ObjectKey == 41 || ObjectKey == 13 || ObjectKey == 5 || ObjectKey == 34 || ObjectKey == 7;
  if (SqlVersion == "SQL2008")
    return ObjectKey == 41 || ObjectKey == 3 || ObjectKey == 5 || ObjectKey == 34 || ObjectKey == 7;
  return false;
}

std::int32_t DecodeDataPage(Unitfunc& G, std::int32_t ObjectKey, std::int32_t PageNo,
                            const std::function<void(const std::vector<std::string>&)>& AddGridRow) {
  const std::int32_t stride = G.PageRecordSize;
  if (stride < kPageSize) return 1;
  if (PageNo < 0 || static_cast<std::size_t>(PageNo) >= G.PageIndex.size()) return 1;

  std::int32_t streamNo = 0;
  std::int32_t position = 0;
  LocatePage(G.StreamFirstPage, PageNo, streamNo, position);
  TFileStream* stream = StreamOf(G, streamNo);
  if (stream == nullptr || !stream->IsOpen() || position < 0) return 1;

  std::vector<std::uint8_t> record(static_cast<std::size_t>(stride));
  if (stream->Seek(static_cast<std::int64_t>(position) * stride) < 0) return 1;
  if (stream->Read(record) != stride) return 1;
  const std::span<std::uint8_t> pageBytes(record.data(), kPageSize);
  FixTornBits(pageBytes);

  const std::int32_t slotCount = G.PageIndex[static_cast<std::size_t>(PageNo)].SlotCount;
  WriteLog(std::to_string(ObjectKey) + "数据页" + std::to_string(PageNo) + "slotcn" +
               std::to_string(slotCount),
           TDateTime::Now());

  const bool toCatalog = G.LoadingCatalog && IsCatalogKey(G.SqlVersion, ObjectKey);
  const ByteReader page(pageBytes);
  std::vector<std::string> row;
  for (std::int32_t k = 0; k < slotCount; ++k) {
    const std::int64_t slotAt = kFirstSlotOffset - 2 * static_cast<std::int64_t>(k);
    if (slotAt < 0) break;  // a slot count larger than the page can hold
    const std::int64_t s = page.U16(slotAt);
    if (s == 0) continue;
    if (s < kLowestRecordOffset || s >= kPageSize) break;  // damaged slot array
    try {
      if (!DecodeRecord(G.ColumnDefs, page, s, row)) continue;
    } catch (const EValueError&) {
      continue;
    } catch (const FormatError&) {
      continue;
    }
    if (toCatalog)
      LoadCatalogRow(G, ObjectKey, row);
    else if (AddGridRow)
      AddGridRow(row);
  }
  return 0;
}

}  // namespace kestrav

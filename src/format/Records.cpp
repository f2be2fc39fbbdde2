#include "format/Records.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <span>

#include "format/BinaryXml.h"
#include "format/LargeValues.h"
#include "format/Page.h"
#include "format/TypeCodes.h"
#include "format/Values.h"
#include "platform/ByteReader.h"

namespace kestrav {

namespace {

constexpr std::int64_t kFirstSlotOffset = 8190;
constexpr std::int64_t kLowestRecordOffset = 96;
constexpr std::int64_t kPageIdOffset = 32;  // m_pageId: the page number, then the file id
constexpr std::int64_t kFreeDataOffset = 30;  // m_freeData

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

// A large value of the record that could not be read whole (its cell then
// is Unreadable), or that was read from a page failing its check.
struct TLargeValueIssue {
  bool Read = false;  // read, from a suspect page
  std::string Detail;
};

// Reads a value stored off the row through Lob into `value`; false (and
// an issue) when it cannot be read; an issue too when it was read from a
// page failing its check.
bool ReadOffRowValue(const TColumnDef& def, std::span<const std::uint8_t> stored, TLobPages& lob,
                     TLargeValue& value, std::vector<TLargeValueIssue>& issues) {
  if (!ReadLargeValue(def.TypeCode, stored, lob, value)) {
    issues.push_back({false, "column " + def.Name + ": " + value.Problem});
    return false;
  }
  if (value.SuspectPage >= 0)
    issues.push_back({true, "column " + def.Name + ": text page " + std::to_string(value.SuspectPage) +
                                " fails its check"});
  return true;
}

// The state of a large value's cell: Unreadable when it was not read,
// Suspect when it was read from a page failing its check.
TCellState LargeValueState(bool read, const TLargeValue& value) {
  if (!read) return TCellState::Unreadable;
  return value.SuspectPage >= 0 ? TCellState::Suspect : TCellState::Whole;
}

// Sets Cell (emptied, not Null) to the value of a column whose off-row
// flag is set: the large value read through Lob; Unreadable (and an issue)
// when it cannot be read.
void LargeValueCell(const TColumnDef& def, std::span<const std::uint8_t> stored, TLobPages& lob,
                    std::vector<TLargeValueIssue>& issues, TCell& cell) {
  TLargeValue value;
  const bool read = ReadOffRowValue(def, stored, lob, value, issues);
  cell.State = LargeValueState(read, value);
  if (read) cell.Value = LargeValueText(def, value.Bytes);
}

// Sets Cell (emptied, not Null) to the value of an xml column: its binary
// xml as text, or when it cannot be decoded its bytes as hex (and an
// issue); stored off the row and not read, Unreadable.
void XmlCell(const TColumnDef& def, std::span<const std::uint8_t> stored, bool offRow, TLobPages* lob,
             std::vector<TLargeValueIssue>& issues, TCell& cell) {
  TLargeValue value;
  if (offRow) {
    const bool read = lob && ReadOffRowValue(def, stored, *lob, value, issues);
    cell.State = LargeValueState(read, value);
    if (!read) return;
  } else {
    value.Bytes.assign(stored.begin(), stored.end());
  }
  std::string problem;
  if (DecodeBinaryXml(value.Bytes, cell.Value, problem)) return;
  issues.push_back({false, "column " + def.Name + ": xml not decoded (" + problem + "), shown as hex"});
  cell.Value = LargeValueText(def, value.Bytes);
}

// Decodes the record at page offset s into Row (one cell per definition).
// False when its type is not decoded (ghost, forwarding stub, index record,
// blob fragment). Throws FormatError when the record points outside the
// page, EValueError (from FormatColumnValue) when a value cannot be shown.
// With Lob, values stored off the row are read from their text pages.
bool DecodeRecord(const std::vector<TColumnDef>& Defs, const ByteReader& page, std::int64_t s,
                  TRow& Row, TLobPages* Lob, std::vector<TLargeValueIssue>& Issues) {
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
  // A forwarded record's last variable-length column points back to its
  // forwarding stub; it is not a column of the table.
  const std::int64_t columnsV = type == 1 && hasVarPart && v > 0 ? v - 1 : v;

  // ends[j], offRow[j]: page offset after variable-length column j, its
  // flag; set for j = 1..v below, and only those are read (left without
  // initial values: clearing them cost more than decoding a row).
  std::array<std::int64_t, kMaxVarColumns + 1> ends;
  std::array<std::int32_t, kMaxVarColumns + 1> offRow;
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

  Row.resize(Defs.size());
  for (TCell& cell : Row) {
    cell.Null = false;
    cell.State = TCellState::Whole;
    cell.Value.clear();  // its room is kept from row to row
  }
  for (std::size_t i = 0; i < Defs.size(); ++i) {
    const TColumnDef& def = Defs[i];
    // A column the record does not hold (its null bit beyond the record's
    // N columns: added after the row was written; or a definition without
    // a null bit: NullBit below 1, which wraps past every bit) is NULL, as
    // is one whose bit is set.
    const std::uint64_t bit = static_cast<std::uint64_t>(static_cast<std::int64_t>(def.NullBit) - 1);
    if (bit >= static_cast<std::uint64_t>(n) || (bitmap[bit >> 3] >> (bit & 7) & 1) != 0) {
      Row[i].Null = true;
      continue;
    }
    const auto index = static_cast<std::int32_t>(i);
    switch (GroupOf(def.TypeCode)) {
      case TColumnGroup::Fixed: {
        const std::int64_t offset = def.Offset;
        const std::int64_t length = def.Length;
        // Beyond the fixed data that the record holds.
        if (offset < 0 || length < 0 || offset + length > f) {
          Row[i].Null = true;
          break;
        }
        FormatColumnValue(Defs, index, 0, 0, ColumnBytes(page, s, s + offset, length), Row[i]);
        break;
      }
      case TColumnGroup::Variable: {
        const std::int64_t j = def.Offset < 0 ? -static_cast<std::int64_t>(def.Offset) : def.Offset;
        if (j == 0) {
          Row[i].Null = true;
          break;
        }
        // The server leaves trailing zero-length and NULL values out of
        // the offset array (and the whole variable part when every value
        // is so); the null bit, clear here, says the value is '' not NULL.
        if (!hasVarPart || j > columnsV) break;
        const std::int64_t start = j == 1 ? varStart : ends[j - 1];
        const std::int64_t end = ends[j];
        if (start >= end) break;  // zero-length value: empty text
        if (def.TypeCode == TypeCode::Xml) {
          XmlCell(def, ColumnBytes(page, s, start, end - start), offRow[j] != 0, Lob, Issues, Row[i]);
          break;
        }
        if (Lob && offRow[j] != 0 && IsLargeValueType(def.TypeCode)) {
          LargeValueCell(def, ColumnBytes(page, s, start, end - start), *Lob, Issues, Row[i]);
          break;
        }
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

// Where a page's records may lie: from byte 96 to End, the start of the
// slot array of SlotCount entries. A slot count fits when its slot array
// lies after the header and after the free-data offset (m_freeData, when
// that lies in the page). A count that does not fit gives no slot to read:
// the entries past the page's real count (not known) are stale ones that
// name old copies of records, which would show rows twice.
struct TRecordArea {
  std::int32_t Slots = 0;
  bool SlotCountFits = true;
  std::int64_t End = kPageSize;
};

TRecordArea RecordArea(const ByteReader& page, std::int32_t SlotCount) {
  TRecordArea area;
  const std::int64_t freeData = page.U16(kFreeDataOffset);
  const bool freeDataInPage = freeData >= kLowestRecordOffset && freeData <= kPageSize;
  const std::int64_t arrayStart = kPageSize - 2 * static_cast<std::int64_t>(std::max(SlotCount, 0));
  area.SlotCountFits = arrayStart >= kLowestRecordOffset && (!freeDataInPage || freeData <= arrayStart);
  if (area.SlotCountFits) {
    area.Slots = std::max(SlotCount, 0);
    area.End = arrayStart;
  }
  return area;
}

// DecodeRecords; with PageSuspect (the page fails its check) every cell
// with a value is Suspect.
TPageDecodeResult DecodePageRecords(std::span<const std::uint8_t> Page, std::int32_t SlotCount,
                                    const std::vector<TColumnDef>& Defs, const TRowSink& Sink,
                                    TLobPages* LargeValues, bool PageSuspect) {
  TPageDecodeResult result;
  if (Page.size() < static_cast<std::size_t>(kPageSize)) return result;
  const ByteReader page(Page.first(kPageSize));
  const std::int32_t pageNo = page.I32(kPageIdOffset);
  const TRecordArea area = RecordArea(page, SlotCount);
  if (!area.SlotCountFits) {
    // No slot is read: how many rows the page held is not known.
    result.Damage.push_back({TDamageKind::SlotCountImpossible, pageNo, -1, kRowsUnknown, 0,
                             "slot count " + std::to_string(SlotCount) + " does not fit beside its records"});
  }
  TRow row;
  std::vector<TLargeValueIssue> issues;
  std::bitset<kPageSize> seen;  // record offsets read so far
  for (std::int32_t k = 0; k < area.Slots; ++k) {
    const std::int64_t slotAt = kFirstSlotOffset - 2 * static_cast<std::int64_t>(k);
    const std::int64_t s = page.U16(slotAt);
    if (s == 0) continue;
    if (s < kLowestRecordOffset || s >= kPageSize) {
      result.Damage.push_back({TDamageKind::SlotArrayDamaged, pageNo, k, area.Slots - k, 0,
                               "slot " + std::to_string(k) + " holds offset " + std::to_string(s)});
      break;
    }
    // A record lies between the header and the page's free space, before
    // the slot array; and no two slots name the same record.
    if (s >= area.End) {
      result.Damage.push_back({TDamageKind::SlotOutsideRecords, pageNo, k, 1, 0,
                               "slot " + std::to_string(k) + " holds offset " + std::to_string(s) +
                                   ", inside the slot array"});
      continue;
    }
    // The server leaves some emptied slots naming a record another slot
    // names: a record is read once.
    if (seen[static_cast<std::size_t>(s)]) continue;
    seen[static_cast<std::size_t>(s)] = true;
    try {
      issues.clear();
      if (!DecodeRecord(Defs, page, s, row, LargeValues, issues)) continue;
    } catch (const EValueError& e) {
      result.Damage.push_back({TDamageKind::RecordUndecodable, pageNo, k, 1, 0, e.what()});
      continue;
    } catch (const FormatError& e) {
      result.Damage.push_back({TDamageKind::RecordUndecodable, pageNo, k, 1, 0, e.what()});
      continue;
    }
    // One line per value that cannot be read; one per row read from
    // pages that fail their check, so that the row counts once as suspect.
    std::string suspect;
    for (TLargeValueIssue& issue : issues) {
      if (!issue.Read)
        result.Damage.push_back({TDamageKind::LargeValueUnreadable, pageNo, k, 0, 0, std::move(issue.Detail)});
      else
        suspect += (suspect.empty() ? "" : "; ") + issue.Detail;
    }
    if (!suspect.empty()) result.Damage.push_back({TDamageKind::LargeValueSuspect, pageNo, k, 0, 1, std::move(suspect)});
    if (PageSuspect)
      for (TCell& cell : row)
        if (!cell.Null && cell.State == TCellState::Whole) cell.State = TCellState::Suspect;
    ++result.Rows;
    if (Sink) Sink(row);
  }
  return result;
}

}  // namespace

TPageDecodeResult DecodeRecords(std::span<const std::uint8_t> Page, std::int32_t SlotCount,
                                const std::vector<TColumnDef>& Defs, const TRowSink& Sink, TLobPages* LargeValues) {
  return DecodePageRecords(Page, SlotCount, Defs, Sink, LargeValues, false);
}

std::int32_t DecodeDataPage(TPageSource& Pages, const TPageIndex& Index, std::int32_t PageNo,
                            const std::vector<TColumnDef>& Defs, const std::function<void(std::int32_t)>& Decoded,
                            const TRowSink& Sink, bool LeaveOutSuspect, TPageDecodeResult* Result,
                            TLobPages* LargeValues) {
  if (PageNo < 0 || static_cast<std::size_t>(PageNo) >= Index.Entries.size()) return 1;
  std::vector<std::uint8_t> page(kPageSize);
  if (!Pages.ReadPage(PageNo, page)) return 1;
  const bool sound = CheckPageIntegrity(page);
  const int protection = page[5] & 0x0F;
  FixTornBits(page);
  const std::int32_t slotCount = Index.Entries[static_cast<std::size_t>(PageNo)].SlotCount;
  if (Decoded) Decoded(slotCount);
  const bool leaveOut = !sound && LeaveOutSuspect;
  TPageDecodeResult decoded =
      DecodePageRecords(page, slotCount, Defs, leaveOut ? TRowSink() : Sink, LargeValues, !sound);
  if (!sound) {
    TDamage damage{TDamageKind::PageFailsCheck, ByteReader(page).I32(kPageIdOffset), -1, 0, 0,
                   protection == 2 ? "checksum" : "torn-page bits"};
    (leaveOut ? damage.RowsLost : damage.RowsSuspect) = decoded.Rows;
    if (leaveOut) decoded.Rows = 0;
    decoded.Damage.insert(decoded.Damage.begin(), std::move(damage));
  }
  if (Result) *Result = std::move(decoded);
  return 0;
}

}  // namespace kestrav

/*
 * Follows the off-row bytes of a column through text pages to the value's bytes, and turns such
 * bytes into text for display. ReadLargeValue picks one of three entry methods by type, length and
 * first byte; these load records through Record and append data in link order to the caller's
 * TLargeValue. Pages arrive through TLobPages, whose indexed form fills its map on the first
 * request. A failure at any depth is thrown and ends in ReadLargeValue as a reason with the bytes
 * emptied, so a partial value is not handed out.
 */
#include "format/LargeValues.h"

#include <unordered_set>

#include "format/Page.h"
#include "format/TypeCodes.h"
#include "format/Values.h"
#include "platform/ByteReader.h"

namespace kestrav {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kTextMixPage = 3;
constexpr std::uint8_t kTextTreePage = 4;
constexpr std::int64_t kSlotArrayEnd = 8190;
constexpr std::int64_t kLowestRecord = 96;
constexpr std::int64_t kBlobHeader = 14;   // status, length, blob id, type
constexpr std::int64_t kTextPointerBytes = 16;

enum : std::uint16_t { kSmallRoot = 0, kInternal = 2, kData = 3, kLargeRoot2000 = 4, kLargeRoot = 5 };
enum : std::uint8_t { kRowOverflowPointer = 2, kInRowRoot = 4 };

struct TRowId {
  std::int32_t Page = 0;
  std::uint16_t File = 0;
  std::uint16_t Slot = 0;
};

std::string Named(const TRowId& r) {
  return "(" + std::to_string(r.File) + ":" + std::to_string(r.Page) + ":" + std::to_string(r.Slot) + ")";
}

TRowId RowIdAt(const ByteReader& r, std::int64_t at) {
  return {r.I32(at), r.U16(at + 4), r.U16(at + 6)};
}

// A reason the value cannot be read; ends the read.
struct TLobFailure {
  std::string Reason;
};

// Reads one value's tree, record by record.
class TLobTreeReader {
 public:
  TLobTreeReader(TLobPages& pages, TLargeValue& out) : pages_(pages), out_(out) {}

  // The record at r: its bytes (valid until the next Record call).
  Bytes Record(const TRowId& r) {
    if (r.File == 0) throw TLobFailure{"pointer to " + Named(r) + " names no file"};
    // File in the top 16 bits, page in the middle 32, slot in the low 16: (1:5:2) gives
    // 0x0001000000050002. The page goes through uint32 so that a negative number cannot
    // sign-extend over the file bits.
    const std::uint64_t key = (std::uint64_t{r.File} << 48) | (std::uint64_t{static_cast<std::uint32_t>(r.Page)} << 16) | r.Slot;
    // The set is never cleared, so a reader serves one value only. A record linked from two
    // branches ends the read just as a true cycle does.
    if (!seen_.insert(key).second) throw TLobFailure{"record " + Named(r) + " met twice: the value's tree has a cycle"};
    if (++records_ > kMaxLobRecords)
      throw TLobFailure{"more than " + std::to_string(kMaxLobRecords) + " records in one value"};
    bool suspect = false;
    if (!pages_.ReadLobPage(r.File, r.Page, page_, &suspect) || page_.size() < static_cast<std::size_t>(kPageSize))
      throw TLobFailure{"page (" + std::to_string(r.File) + ":" + std::to_string(r.Page) + ") not found"};
    // A failed page check does not stop the read; the first such page is kept for the caller.
    if (suspect && out_.SuspectPage < 0) out_.SuspectPage = r.Page;
    const ByteReader page(Bytes(page_).first(kPageSize));
    const std::uint8_t type = page.U8(1);
    if (type != kTextMixPage && type != kTextTreePage)
      throw TLobFailure{"page (" + std::to_string(r.File) + ":" + std::to_string(r.Page) + ") is of type " +
                        std::to_string(type) + ", not a text page"};
    // The page's own header must agree with the pointer, so a wrong page from the source is not
    // read as part of the value.
    if (page.I32(32) != r.Page || page.U16(36) != r.File)
      throw TLobFailure{"page found for " + Named(r) + " carries another page id"};
    if (r.Slot >= page.U16(22)) throw TLobFailure{"no slot " + std::to_string(r.Slot) + " for " + Named(r)};
    // Slot entries run backwards from the page end, 2 bytes each: slot 0 at 8190, slot 3 at 8184.
    const std::int64_t s = page.U16(kSlotArrayEnd - 2 * static_cast<std::int64_t>(r.Slot));
    if (s < kLowestRecord || s >= kPageSize) throw TLobFailure{"slot of " + Named(r) + " points outside the page"};
    // Bits 1 to 3 of the status byte hold the record type; type 4 shifted left by one is 0x08. The
    // other bits are ignored.
    if ((page.U8(s) & 0x0E) != 0x08) throw TLobFailure{"record " + Named(r) + " is not a text record"};
    const std::int64_t length = page.U16(s + 2);
    // The minimum of 14 makes the type at offset 12 readable and the data offset valid in each
    // record returned. Fields from 14 on are not covered by it.
    if (length < kBlobHeader || !page.Has(s, length))
      throw TLobFailure{"record " + Named(r) + " of " + std::to_string(length) + " bytes does not fit its page"};
    return page.Slice(s, length);
  }

  void Append(Bytes data) {
    // Tested before the insert, so the buffer never grows past the limit.
    if (static_cast<std::int64_t>(out_.Bytes.size()) + static_cast<std::int64_t>(data.size()) > kMaxLargeValueBytes)
      throw TLobFailure{"value longer than " + std::to_string(kMaxLargeValueBytes) + " bytes"};
    out_.Bytes.insert(out_.Bytes.end(), data.begin(), data.end());
  }

  // The data record at r, whole.
  void DataRecord(const TRowId& r) {
    const ByteReader rec(Record(r));
    if (rec.U16(12) != kData)
      throw TLobFailure{"record " + Named(r) + " is of type " + std::to_string(rec.U16(12)) + ", not data"};
    Append(rec.Bytes().subspan(kBlobHeader));
  }

  // The children of a node of the given level, in order: data records at
  // level 0, internal records above it.
  void Children(const std::vector<TRowId>& links, std::int32_t level, std::int32_t depth) {
    // The roots pass depth 1, so 16 nested calls are allowed and the 17th throws.
    if (depth > kMaxLobDepth) throw TLobFailure{"tree deeper than " + std::to_string(kMaxLobDepth) + " levels"};
    for (const TRowId& link : links) {
      if (level == 0) {
        DataRecord(link);
        continue;
      }
      const ByteReader rec(Record(link));
      if (rec.U16(12) != kInternal)
        throw TLobFailure{"record " + Named(link) + " is of type " + std::to_string(rec.U16(12)) + ", not internal"};
      const std::int32_t count = rec.U16(16);
      const std::int32_t below = rec.U16(18);
      // Levels must fall strictly on the way down, though they may skip: under level 2, a record
      // of level 1 or 0 passes and another of level 2 does not.
      if (below >= level)
        throw TLobFailure{"internal record " + Named(link) + " of level " + std::to_string(below) +
                          " under level " + std::to_string(level)};
      // The links are copied out before descending, because rec views page_, which the next Record
      // call overwrites.
      std::vector<TRowId> next;
      // The row id follows the 8-byte end offset of its link, so link 1 has it at 20 + 16 + 8 =
      // 44. The end offsets at this level are not compared with anything.
      for (std::int32_t k = 0; k < count; ++k) next.push_back(RowIdAt(rec, 20 + 16 * k + 8));
      Children(next, below, depth + 1);
    }
  }

  // Links of 12 bytes (end offset, row id) from `at`; the last end offset.
  static std::int64_t Links12(const ByteReader& r, std::int64_t at, std::int64_t count, std::vector<TRowId>& links) {
    // Offsets are cumulative, so the last is the whole length: ends 8040, 16080, 20000 mean 20000
    // bytes. Without links it stays 0, and CheckLength then expects an empty value.
    std::int64_t end = 0;
    for (std::int64_t k = 0; k < count; ++k) {
      end = r.U32(at + 12 * k);
      links.push_back(RowIdAt(r, at + 12 * k + 4));
    }
    return end;
  }

  void CheckLength(std::int64_t expected) const {
    if (static_cast<std::int64_t>(out_.Bytes.size()) != expected)
      throw TLobFailure{"value of " + std::to_string(out_.Bytes.size()) + " bytes where its root says " +
                        std::to_string(expected)};
  }

  void TextPointer(const ByteReader& stored) {
    const TRowId root = RowIdAt(stored, 8);
    const ByteReader rec(Record(root));
    // The blob id ties the root to this row's pointer; a slot since reused by another value is
    // refused before any byte is appended.
    if (rec.U64(4) != stored.U64(0))
      throw TLobFailure{"root record " + Named(root) + " belongs to another value (its blob id differs)"};
    const std::uint16_t type = rec.U16(12);
    switch (type) {
      case kSmallRoot: {
        const std::int64_t size = rec.U16(14);
        Append(rec.Slice(20, size));
        return;
      }
      case kLargeRoot2000:
      case kLargeRoot: {
        const std::int64_t count = rec.U16(16);
        const std::int32_t level = rec.U16(18);
        std::vector<TRowId> links;
        const std::int64_t end = Links12(rec, 24, count, links);
        Children(links, level, 1);
        CheckLength(end);
        return;
      }
      // A pointer may lead straight to a single data record, which carries no total to check
      // against.
      case kData:
        Append(rec.Bytes().subspan(kBlobHeader));
        return;
      default:
        throw TLobFailure{"root record " + Named(root) + " of unknown type " + std::to_string(type)};
    }
  }

  void InRowRoot(const ByteReader& stored) {
    // A 12-byte head, then whole links: 36 bytes stored give 24 bytes of links, so two.
    const std::int64_t linkBytes = static_cast<std::int64_t>(stored.Size()) - 12;
    if (linkBytes < 0 || linkBytes % 12 != 0)
      throw TLobFailure{"in-row root of " + std::to_string(stored.Size()) + " bytes"};
    std::vector<TRowId> links;
    const std::int64_t end = Links12(stored, 12, linkBytes / 12, links);
    Children(links, stored.U8(1), 1);
    CheckLength(end);
  }

  void RowOverflow(const ByteReader& stored) {
    const std::int64_t size = stored.U32(12);
    DataRecord(RowIdAt(stored, 16));
    CheckLength(size);
  }

 private:
  TLobPages& pages_;
  TLargeValue& out_;
  // Holds the page of the latest record; the spans that Record returns point into it.
  std::vector<std::uint8_t> page_;
  std::unordered_set<std::uint64_t> seen_;
  std::int64_t records_ = 0;
};

}  // namespace

void TLobPageMap::Build(const TPageIndex& Index) {
  Numbers.clear();
  const std::int32_t n = Index.InUse();
  for (std::int32_t i = 0; i < n; ++i) {
    const TPageIndexEntry& e = Index.Entries[static_cast<std::size_t>(i)];
    if (e.PageType != kTextMixPage && e.PageType != kTextTreePage) continue;
    // The first record of a page number wins; later copies are older or equal.
    Numbers.emplace((std::uint64_t{e.FileNo} << 32) | static_cast<std::uint32_t>(e.PageNo), i);
  }
  // Set last, so a build that throws is repeated from a cleared map. Later changes to the index
  // are not picked up while this stays true.
  Built = true;
}

bool TIndexedLobPages::ReadLobPage(std::uint16_t FileId, std::int32_t PageNo, std::vector<std::uint8_t>& Page,
                                   bool* Suspect) {
  if (!map_.Built) map_.Build(index_);
  const auto found = map_.Numbers.find((std::uint64_t{FileId} << 32) | static_cast<std::uint32_t>(PageNo));
  if (found == map_.Numbers.end()) return false;
  Page.resize(kPageSize);
  if (!pages_.ReadPage(found->second, Page)) return false;
  // The check must come before FixTornBits, which overwrites the sector-end bits that the
  // torn-page check compares.
  if (Suspect) *Suspect = !CheckPageIntegrity(Page);
  FixTornBits(Page);
  return true;
}

bool IsLargeValueType(std::int32_t TypeCode) {
  switch (TypeCode) {
    case TypeCode::Image: case TypeCode::Text: case TypeCode::NText:
    case TypeCode::VarBinary: case TypeCode::VarChar: case TypeCode::NVarChar: case TypeCode::Xml:
      return true;
    default:
      return false;
  }
}

bool ReadLargeValue(std::int32_t TypeCode, std::span<const std::uint8_t> Stored, TLobPages& Pages,
                    TLargeValue& Out) {
  Out = TLargeValue();
  TLobTreeReader reader(Pages, Out);
  const ByteReader stored(Stored);
  try {
    const bool textType = TypeCode == TypeCode::Text || TypeCode == TypeCode::NText || TypeCode == TypeCode::Image;
    // Tested first because a text pointer starts with its timestamp, whose first byte may happen
    // to be 4 or 2. An in-row root cannot be mistaken for it: its sizes are 12, 24, 36 and so on,
    // never 16.
    if (textType && static_cast<std::int64_t>(Stored.size()) == kTextPointerBytes)
      reader.TextPointer(stored);
    else if (!Stored.empty() && Stored[0] == kInRowRoot)
      reader.InRowRoot(stored);
    else if (Stored.size() == 24 && Stored[0] == kRowOverflowPointer)
      reader.RowOverflow(stored);
    else
      throw TLobFailure{"off-row value of " + std::to_string(Stored.size()) + " bytes of unknown form" +
                        (Stored.empty() ? std::string() : " " + std::to_string(Stored[0]))};
  } catch (const TLobFailure& f) {
    // Data records read before the failure have already been appended.
    Out.Bytes.clear();
    Out.Problem = f.Reason;
  } catch (const FormatError& e) {
    Out.Bytes.clear();
    Out.Problem = e.what();
  }
  // An empty Problem means success, so each failure needs a non-empty reason. SuspectPage may be
  // set in either case.
  return Out.Problem.empty();
}

std::string LargeValueText(const TColumnDef& Def, std::span<const std::uint8_t> Bytes) {
  switch (Def.TypeCode) {
    case TypeCode::Text:
    case TypeCode::VarChar: {
      std::string text;
      AppendCodePageText(text, Bytes, Def.CollationId);
      return text;
    }
    case TypeCode::NText:
    case TypeCode::NVarChar: {
      std::string text;
      AppendUnicodeValueText(text, Bytes);
      return text;
    }
    // Types without a text form here, xml among them, are shown as hex.
    default:
      return HexLiteral(Bytes);
  }
}

std::string GridCellText(std::string_view Text, std::size_t MaxChars) {
  if (Text.size() <= MaxChars) return std::string(Text);  // no more characters than bytes
  std::size_t chars = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if ((static_cast<unsigned char>(Text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    // The cut is made where the first surplus character starts, so no UTF-8 sequence is split:
    // "aéb" with MaxChars 2 stops at byte 3 and gives "aé…".
    if (chars == MaxChars) return std::string(Text.substr(0, i)) + "…";
    ++chars;
  }
  // Reached when the text has more bytes than MaxChars but not more characters.
  return std::string(Text);
}

}  // namespace kestrav

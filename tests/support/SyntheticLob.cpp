/*
 * Builds large-value storage byte by byte and grafts it onto a synthetic database already in
 * memory. Free functions encode single records and pointers, LobPageWriter packs records into 8 KB
 * pages and hands back their row ids, and AttachLargeValues joins the two: it stores a cell's
 * value through the writer, puts the returned pointer into the row's record, and at the end
 * appends the new pages to the file. Child records are added before the record that links to them,
 * because a link needs a row id that already exists. No checksum or torn bits are recomputed here,
 * so page protection has to be applied afterwards.
 */
#include "support/SyntheticLob.h"

#include <algorithm>
#include <stdexcept>

namespace kestrav::test {

namespace {

constexpr int kPage = 8192;
constexpr int kHeader = 96;
constexpr int kLinksPerRoot = 5;
// A full internal record takes 20 + 501 * 16 = 8036 bytes, which fits an empty page: 8192 - 96
// leaves 8096, less 2 for the slot.
constexpr int kLinksPerInternal = 501;

// Stores the low n bytes of v, lowest byte first; higher bits are dropped silently, so callers
// must keep values within the field width. Get is the inverse.
void Put(std::uint8_t* p, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Append(LobBytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint64_t Get(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
// Eight bytes: page, file, slot. This is the tail of each link and pointer built below.
void AppendRowId(LobBytes& b, const LobRowId& r) {
  Append(b, static_cast<std::uint32_t>(r.Page), 4);
  Append(b, r.File, 2);
  Append(b, r.Slot, 2);
}

// Status, length (set at the end), blob id, type.
LobBytes Head(std::uint64_t blobId, int type) {
  // With the blob id and type the head is 14 bytes. Bytes 2 and 3 stay zero until Finish fills
  // them, so a record has to pass through Finish before it is stored.
  LobBytes b = {0x08, 0x00, 0, 0};
  Append(b, blobId, 8);
  Append(b, static_cast<std::uint64_t>(type), 2);
  return b;
}
// Pads first and writes the length second, so the recorded length includes the padding.
LobBytes Finish(LobBytes b, std::size_t minimum = 0) {
  if (b.size() < minimum) b.resize(minimum, 0);
  Put(&b[2], b.size(), 2);
  return b;
}

// Has to agree with the types whose values the records keep in their variable part, since
// AttachLargeValues counts columns with it. text, ntext and image belong here because their
// 16-byte pointer is stored there; char, nchar and binary are fixed data.
bool IsVariableType(const std::string& t) {
  return t == "varchar" || t == "nvarchar" || t == "varbinary" || t == "text" || t == "ntext" || t == "image" ||
         t == "sql_variant" || t == "xml" || t == "hierarchyid" || t == "geometry" || t == "geography";
}

}  // namespace

LobBytes LobDataRecord(std::uint64_t blobId, const LobBytes& data) {
  LobBytes b = Head(blobId, 3);
  b.insert(b.end(), data.begin(), data.end());
  return Finish(std::move(b));
}

LobBytes LobSmallRoot(std::uint64_t blobId, const LobBytes& data) {
  // The data starts at byte 20 (14 + 2 + 4), and 84 is 20 + 64. A 10-byte value gives 30 bytes
  // padded to 84, so the size field, not the record length, tells where the value ends.
  LobBytes b = Head(blobId, 0);
  Append(b, data.size(), 2);
  Append(b, 0, 4);
  b.insert(b.end(), data.begin(), data.end());
  return Finish(std::move(b), 84);
}

LobBytes LobLargeRoot(std::uint64_t blobId, int level, const std::vector<LobLink>& links, bool sql2000) {
  LobBytes b = Head(blobId, sql2000 ? 4 : 5);
  Append(b, kLinksPerRoot, 2);
  Append(b, links.size(), 2);
  Append(b, static_cast<std::uint64_t>(level), 2);
  Append(b, 0, 4);
  // Links start at byte 24 and take 12 bytes each. The final padding reserves room for five, so a
  // root with two links is also 24 + 60 = 84 bytes long.
  for (const LobLink& l : links) {
    Append(b, static_cast<std::uint64_t>(l.End), 4);
    AppendRowId(b, l.Child);
  }
  return Finish(std::move(b), 24 + 12 * kLinksPerRoot);
}

LobBytes LobInternal(std::uint64_t blobId, int level, const std::vector<LobLink>& links) {
  LobBytes b = Head(blobId, 2);
  Append(b, kLinksPerInternal, 2);
  Append(b, links.size(), 2);
  Append(b, static_cast<std::uint64_t>(level), 2);
  // End is 8 bytes wide here, against 4 in the roots, which makes a link 16 bytes instead of 12.
  for (const LobLink& l : links) {
    Append(b, static_cast<std::uint64_t>(l.End), 8);
    AppendRowId(b, l.Child);
  }
  return Finish(std::move(b));
}

LobBytes TextPointer(std::uint64_t blobId, const LobRowId& root) {
  LobBytes b;
  Append(b, blobId, 8);
  AppendRowId(b, root);
  return b;
}

LobBytes InRowRoot(int level, const std::vector<LobLink>& links) {
  // A 12-byte head followed by 12 bytes per link, with no link count stored: five links give 72
  // bytes, and a reader has to derive the count from the column's length.
  LobBytes b = {4, static_cast<std::uint8_t>(level), 0, 0};
  Append(b, 1, 4);
  Append(b, 0x2C83, 4);
  for (const LobLink& l : links) {
    Append(b, static_cast<std::uint64_t>(l.End), 4);
    AppendRowId(b, l.Child);
  }
  return b;
}

LobBytes RowOverflowPointer(std::int64_t size, const LobRowId& data) {
  LobBytes b = {2, 0, 0, 0};
  Append(b, 1, 4);
  Append(b, 0x2C84, 4);
  Append(b, static_cast<std::uint64_t>(size), 4);
  AppendRowId(b, data);
  return b;
}

LobPageWriter::LobPageWriter(std::int32_t firstPage, std::uint16_t file, std::int32_t objId, std::uint16_t indexId)
    : first_(firstPage), file_(file), objId_(objId), indexId_(indexId) {}

LobRowId LobPageWriter::Add(const LobBytes& record) {
  // Bytes between the end of the last record (offset at byte 30) and the slot array, which grows
  // down from the page end by 2 bytes per record (count at byte 22).
  auto room = [](const LobBytes& page) {
    const int count = static_cast<int>(Get(&page[22], 2));
    const int at = static_cast<int>(Get(&page[30], 2));
    return kPage - 2 * count - at;
  };
  // The extra 2 bytes are the record's own slot entry. Only the last page is tried, so gaps left
  // on earlier pages stay unused.
  if (pages_.empty() || room(pages_.back()) < static_cast<int>(record.size()) + 2) {
    LobBytes page(kPage, 0);
    const auto no = static_cast<std::int32_t>(first_ + static_cast<std::int32_t>(pages_.size()));
    page[0] = 1;
    page[1] = 3;
    Put(&page[6], indexId_, 2);
    Put(&page[24], static_cast<std::uint32_t>(objId_), 4);
    Put(&page[32], static_cast<std::uint32_t>(no), 4);
    Put(&page[36], file_, 2);
    Put(&page[30], kHeader, 2);
    Put(&page[28], kPage - kHeader, 2);
    pages_.push_back(std::move(page));
  }
  // Still too small after a fresh page was opened means that the record exceeds 8094 bytes. With
  // the 14-byte head, a data record can therefore carry at most 8080 bytes of value.
  if (room(pages_.back()) < static_cast<int>(record.size()) + 2)
    throw std::invalid_argument("text record of " + std::to_string(record.size()) + " bytes fits no page");
  LobBytes& page = pages_.back();
  const int count = static_cast<int>(Get(&page[22], 2));
  const int at = static_cast<int>(Get(&page[30], 2));
  std::copy(record.begin(), record.end(), page.begin() + at);
  Put(&page[8190 - 2 * count], static_cast<std::uint64_t>(at), 2);
  Put(&page[22], static_cast<std::uint64_t>(count + 1), 2);
  Put(&page[30], static_cast<std::uint64_t>(at) + record.size(), 2);
  Put(&page[28], Get(&page[28], 2) - record.size() - 2, 2);
  // Page numbers follow from the position in pages_, so these ids hold only if the pages are later
  // placed in the file in this order, starting at first_.
  return {first_ + static_cast<std::int32_t>(pages_.size()) - 1, file_, static_cast<std::uint16_t>(count)};
}

std::vector<LobRowId> LobPageWriter::AddPieces(const LobBytes& value, int pieceBytes, std::uint64_t blobId,
                                               std::vector<LobLink>& links) {
  std::vector<LobRowId> ids;
  std::size_t at = 0;
  // The body runs once even for an empty value, which yields one empty data record and a link with
  // End 0, so links is not left empty. pieceBytes must be positive, because the loop advances by
  // it.
  do {
    const std::size_t n = std::min(value.size() - at, static_cast<std::size_t>(pieceBytes));
    const LobRowId id = Add(LobDataRecord(blobId, LobBytes(value.begin() + static_cast<std::ptrdiff_t>(at),
                                                           value.begin() + static_cast<std::ptrdiff_t>(at + n))));
    at += n;
    ids.push_back(id);
    // End is the running total, not the piece size: 10000 bytes in pieces of 4000 give 4000, 8000
    // and 10000.
    links.push_back({static_cast<std::int64_t>(at), id});
  } while (at < value.size());
  return ids;
}

LobBytes LobPageWriter::AddValue(const LobBytes& value, bool textPointer, Shape shape, int pieceBytes) {
  const std::uint64_t blobId = nextBlob_++;
  // The limit of 64 bytes is what a small root holds without growing past its 84-byte minimum.
  if (shape == Shape::Auto)
    shape = textPointer ? (value.size() <= 64 ? Shape::SmallRoot : Shape::LargeRoot) : Shape::InRowRoot;
  if (shape == Shape::SmallRoot) return TextPointer(blobId, Add(LobSmallRoot(blobId, value)));
  if (shape == Shape::RowOverflow) {
    std::vector<LobLink> links;
    // The whole value goes into one data record, so it must fit a page or Add throws. The maximum
    // with 1 keeps the piece size positive for an empty value.
    AddPieces(value, static_cast<int>(std::max<std::size_t>(value.size(), 1)), blobId, links);
    return RowOverflowPointer(static_cast<std::int64_t>(value.size()), links.front().Child);
  }
  std::vector<LobLink> leaves;
  AddPieces(value, pieceBytes, blobId, leaves);
  std::vector<LobLink> top = leaves;
  int level = 0;
  if (leaves.size() > kLinksPerRoot) {
    // One level of internal records, 501 leaves each.
    top.clear();
    for (std::size_t i = 0; i < leaves.size(); i += kLinksPerInternal) {
      const std::vector<LobLink> part(leaves.begin() + static_cast<std::ptrdiff_t>(i),
                                      leaves.begin() + static_cast<std::ptrdiff_t>(std::min(leaves.size(), i + kLinksPerInternal)));
      // Ends already count from the start of the whole value, so the last leaf's End serves
      // unchanged as the internal record's End. With 600 leaves, the two internal records cover
      // 501 and 99, and top has two links.
      top.push_back({part.back().End, Add(LobInternal(blobId, 0, part))});
    }
    level = 1;
  }
  if (shape == Shape::InRowRoot) return InRowRoot(level, top);
  return TextPointer(blobId, Add(LobLargeRoot(blobId, level, top)));
}

LobBytes Utf16Bytes(const std::string& s) {
  LobBytes out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = c;
    int extra = 0;
    if (c >= 0xF0) { cp = c & 0x07; extra = 3; }
    else if (c >= 0xE0) { cp = c & 0x0F; extra = 2; }
    else if (c >= 0xC0) { cp = c & 0x1F; extra = 1; }
    // Input is not validated: a sequence cut off by the end of the string yields the bits gathered
    // so far, and a stray continuation byte becomes a code unit of its own value.
    for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    if (cp >= 0x10000) {
      // Surrogate pair: U+1F600 leaves 0xF600, whose upper bits give 0xD83D and lower ten bits
      // 0xDE00.
      cp -= 0x10000;
      Append(out, 0xD800 + (cp >> 10), 2);
      Append(out, 0xDC00 + (cp & 0x3FF), 2);
    } else {
      Append(out, cp, 2);
    }
  }
  return out;
}

LobBytes AsciiBytes(const std::string& text) { return LobBytes(text.begin(), text.end()); }

namespace {

// The record in slot k of the page: offset and length.
std::pair<int, int> Record(const std::uint8_t* page, int k) {
  const int s = static_cast<int>(Get(page + 8190 - 2 * k, 2));
  const int f = static_cast<int>(Get(page + s + 2, 2));
  const int n = static_cast<int>(Get(page + s + f, 2));
  // Skips the fixed data, the column count and the null bitmap (one bit per column, rounded up to
  // bytes); p is where the variable-column count would stand.
  const int p = s + f + 2 + (n + 7) / 8;
  if ((page[s] & 0x20) == 0) return {s, p - s};
  const int v = static_cast<int>(Get(page + p, 2));
  // End offsets count from the record start, so the last one is the record's length once the
  // off-row flag in its top bit is masked off.
  return {s, v == 0 ? p + 2 - s : static_cast<int>(Get(page + p + 2 * v, 2) & 0x7FFF)};
}

// The record with variable-length column j (1-based) holding `bytes`, its
// off-row flag set.
LobBytes WithColumn(const LobBytes& rec, int j, const LobBytes& bytes) {
  const int f = static_cast<int>(Get(&rec[2], 2));
  const int n = static_cast<int>(Get(&rec[static_cast<std::size_t>(f)], 2));
  const auto p = static_cast<std::size_t>(f + 2 + (n + 7) / 8);
  if ((rec[0] & 0x20) == 0) throw std::invalid_argument("record without variable-length columns");
  const int v = static_cast<int>(Get(&rec[p], 2));
  // Trailing NULL variable columns are not stored, so a cell that was NULL at the end of its row
  // has no entry to replace and is refused here.
  if (j < 1 || j > v) throw std::invalid_argument("no variable-length column " + std::to_string(j) + " in the record");
  std::vector<LobBytes> cols;
  std::vector<bool> flags;
  std::size_t start = p + 2 + 2 * static_cast<std::size_t>(v);
  for (int k = 1; k <= v; ++k) {
    const auto e = static_cast<std::uint32_t>(Get(&rec[p + 2 * static_cast<std::size_t>(k)], 2));
    const std::size_t end = e & 0x7FFF;
    cols.emplace_back(rec.begin() + static_cast<std::ptrdiff_t>(start), rec.begin() + static_cast<std::ptrdiff_t>(end));
    flags.push_back((e & 0x8000) != 0);
    start = end;
  }
  cols[static_cast<std::size_t>(j - 1)] = bytes;
  flags[static_cast<std::size_t>(j - 1)] = true;
  // Copies everything up to the data, null bitmap included, then the loop rewrites each end
  // offset, as a new length shifts all later columns. With p = 20 and two columns of 5 and 3
  // bytes, data starts at 26; a 16-byte pointer in the first changes the ends from 31 and 34 to
  // 0x802A (42 with the flag) and 45.
  LobBytes out(rec.begin(), rec.begin() + static_cast<std::ptrdiff_t>(p + 2 + 2 * static_cast<std::size_t>(v)));
  for (int k = 1; k <= v; ++k) {
    const LobBytes& c = cols[static_cast<std::size_t>(k - 1)];
    out.insert(out.end(), c.begin(), c.end());
    Put(&out[p + 2 * static_cast<std::size_t>(k)], out.size() | (flags[static_cast<std::size_t>(k - 1)] ? 0x8000u : 0u), 2);
  }
  return out;
}

// Lays the page's records out anew from byte 96 in slot order.
void Relayout(std::uint8_t* page, std::vector<LobBytes> records) {
  int at = kHeader;
  // This wipes the slot array too, so records must be copies and not views into the page. The
  // count at byte 22 is left alone; the caller has to pass as many records as the page had.
  std::fill(page + kHeader, page + kPage, 0);
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (at + static_cast<int>(records[k].size()) > kPage - 2 * static_cast<int>(records.size()))
      throw std::invalid_argument("the records no longer fit their page");
    std::copy(records[k].begin(), records[k].end(), page + at);
    Put(page + 8190 - 2 * k, static_cast<std::uint64_t>(at), 2);
    at += static_cast<int>(records[k].size());
  }
  Put(page + 28, static_cast<std::uint64_t>(kPage - at - 2 * static_cast<int>(records.size())), 2);
  Put(page + 30, static_cast<std::uint64_t>(at), 2);
}

}  // namespace

std::vector<std::int32_t> AttachLargeValues(SynthDatabase& db, const std::string& version, const SynthTable& table,
                                            const std::vector<LobCell>& cells) {
  const SynthTableInfo* info = db.Find(table.Name);
  if (!info) throw std::invalid_argument("no table " + table.Name);
  const std::uint16_t file = static_cast<std::uint16_t>(Get(&db.Bytes[36 + 32 * kPage], 2));
  const bool v2000 = version == "SQL2000";
  // Starting at db.PageCount makes the row ids handed out now match the numbers the pages get when
  // they are appended below.
  LobPageWriter writer(db.PageCount, file, info->PageObjId, v2000 ? 255 : 256);

  // Where each row's record lies: pages in order, slots in order.
  std::vector<std::pair<std::int32_t, int>> rows;
  for (std::int32_t p : info->DataPages) {
    const std::uint8_t* page = &db.Bytes[static_cast<std::size_t>(p) * kPage];
    const int count = static_cast<int>(Get(page + 22, 2));
    // Position in this list is the row number that LobCell::Row refers to. Every slot counts, so
    // an extra record put on one of these pages beforehand would shift later rows.
    for (int k = 0; k < count; ++k) rows.push_back({p, k});
  }
  for (const LobCell& cell : cells) {
    int j = 0;
    const SynthColumn* column = nullptr;
    for (const SynthColumn& c : table.Columns) {
      // j becomes the column's 1-based place among the variable columns: in (int, varchar, int,
      // text) the text column is 2.
      if (IsVariableType(c.Type)) ++j;
      if (c.Name == cell.Column) {
        column = &c;
        break;
      }
    }
    if (!column || !IsVariableType(column->Type)) throw std::invalid_argument("no variable-length column " + cell.Column);
    if (cell.Row < 0 || static_cast<std::size_t>(cell.Row) >= rows.size()) throw std::invalid_argument("no such row");
    const bool pointer = column->Type == "text" || column->Type == "ntext" || column->Type == "image";
    const LobBytes stored = writer.AddValue(cell.Value, pointer, cell.Shape, cell.PieceBytes);

    const auto [pageNo, slot] = rows[static_cast<std::size_t>(cell.Row)];
    // The pointer stays valid because db.Bytes does not grow until all cells are done.
    std::uint8_t* page = &db.Bytes[static_cast<std::size_t>(pageNo) * kPage];
    const int count = static_cast<int>(Get(page + 22, 2));
    std::vector<LobBytes> records;
    // Records are read again for each cell, since an earlier cell on the same page may have moved
    // them.
    for (int k = 0; k < count; ++k) {
      const auto [s, length] = Record(page, k);
      records.emplace_back(page + s, page + s + length);
    }
    records[static_cast<std::size_t>(slot)] = WithColumn(records[static_cast<std::size_t>(slot)], j, stored);
    Relayout(page, std::move(records));
  }

  std::vector<std::int32_t> added;
  // Page 1 is the PFS page and its slot 0 gives the record's offset. An offset is kept instead of
  // a pointer because the inserts below can reallocate db.Bytes.
  const auto pfsRecord = static_cast<std::size_t>(Get(&db.Bytes[kPage + 8190], 2));
  for (const LobBytes& page : writer.Pages()) {
    const std::int32_t no = db.PageCount;
    if (no >= 8088) throw std::invalid_argument("text pages would pass the first PFS interval");
    db.Bytes.insert(db.Bytes.end(), page.begin(), page.end());
    ++db.PageCount;
    // One byte per page follows the record's 4-byte head, indexed by page number; this holds only
    // for the pages below 8088 that this PFS page covers.
    db.Bytes[kPage + pfsRecord + 4 + static_cast<std::size_t>(no)] = 0x60;  // allocated, mixed extent
    added.push_back(no);
  }
  return added;
}

}  // namespace kestrav::test

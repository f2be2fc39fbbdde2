/*
 * Recovers rows that a table no longer lists: ghost records, records left in unused bytes, and
 * records on freed pages. A TSearch first learns the live rows and record layouts, then walks the
 * pages and passes what it finds to Give, which filters, decodes and stores it in one shared
 * result. The same search, run on the system tables, finds the definition of a dropped table,
 * whose rows are then sought across the data pages without any live rows to learn from. The
 * results can be written out as CSV, with the place of each row behind its values.
 */
#include "browse/DeletedRows.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>

#include "browse/Export.h"
#include "format/FreedPages.h"
#include "format/Page.h"
#include "format/RecordCandidates.h"
#include "format/Records.h"
#include "format/SystemTables.h"
#include "format/CatalogReader.h"
#include "format/TypeCodes.h"
#include "platform/ByteReader.h"
#include "platform/FileStream.h"

namespace kestrav {

namespace {

// The slot array grows down from the page end in two-byte entries, so slot k lies at 8190 - 2k:
// slot 0 at 8190, slot 3 at 8184.
constexpr std::int64_t kSlotArrayEnd = 8192;
// Records begin behind the 96-byte page header; a smaller offset cannot be a record.
constexpr std::int64_t kRecordsStart = 96;

// The values of a row as one text: equal texts, equal rows.
std::string RowKey(const TRow& row) {
  // The marker before a cell and the zero byte after it keep NULL apart from an empty string: an
  // empty value gives 03 00, a NULL without text 01 00. Whole and suspect cells share a marker, so
  // suspicion alone does not make two rows differ.
  std::string key;
  for (const TCell& c : row) {
    key += c.Null ? '\x01' : c.State == TCellState::Unreadable ? '\x02' : '\x03';
    key += c.Value;
    key += '\0';
  }
  return key;
}

// Hashes byte by byte, xor before multiply, wrapping at 64 bits. Live rows are kept as these
// hashes rather than as texts, so a large table costs eight bytes of key per distinct row.
std::uint64_t Fnv1a(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Decodes the record at page offset s as a live record would be decoded,
// whatever its type: a copy of the page whose slot 0 points at it, a ghost
// data record's type made primary. False when the decoder gives no row.
bool DecodeAt(const std::vector<std::uint8_t>& page, std::int64_t s, const std::vector<TColumnDef>& defs,
              TLobPages* lob, TRow& row) {
  // The caller goes on searching the same page after this call, so the changes are made to a copy.
  std::vector<std::uint8_t> copy(page);
  // The record type sits in bits 1 to 3 of the first byte. Clearing them gives type 0 and leaves
  // the other bits alone: 0x3C becomes 0x30.
  if (((copy[static_cast<std::size_t>(s)] >> 1) & 7) == kRecordTypeGhostData)
    copy[static_cast<std::size_t>(s)] &= static_cast<std::uint8_t>(~0x0E);
  // Slot entries are little-endian: offset 0x0160 is stored as 60 at 8190 and 01 at 8191.
  copy[kSlotArrayEnd - 2] = static_cast<std::uint8_t>(s & 0xFF);
  copy[kSlotArrayEnd - 1] = static_cast<std::uint8_t>(s >> 8);
  bool given = false;
  // A slot count of 1 makes the decoder look at the planted slot alone, whatever the page header
  // says.
  const TPageDecodeResult r = DecodeRecords(copy, 1, defs, [&](const TRow& decoded) {
    row = decoded;
    given = true;
  }, lob);
  // A row that was decoded but came with damage is refused too, so a caller must not use `row`
  // after false.
  return given && r.Damage.empty();
}

// A page read for the search, its torn bits restored.
bool ReadSearchPage(TPageSource& pages, std::int32_t n, std::vector<std::uint8_t>& page) {
  // The buffer is reused from page to page; it is resized and zeroed so that nothing of the
  // previous page remains in it.
  page.assign(kPageSize, 0);
  if (!pages.ReadPage(n, page)) return false;
  FixTornBits(page);
  return true;
}

// One search of one table's rows. LearnLive has to run before the search methods wherever live
// pages exist, since Give compares with live_ and the record checks use shape_. Take comes last.
class TSearch {
 public:
  TSearch(TPageSource& pages, TDatabase& db, TTableCursor& cursor, const TDeletedOptions& options)
      : pages_(pages), db_(db), cursor_(cursor), options_(options),
        shape_(RecordShapeOf(cursor.ColumnDefs)), lob_(pages, db.PageIndex, cursor.LobPages) {}

  // The live rows and the record layouts of the live pages.
  void LearnLive() {
    // Goes over the pages twice in effect: the decoder supplies the row values, while the raw slot
    // array supplies the layouts. Pages that cannot be read are skipped, so their rows are not
    // known as live.
    std::vector<std::uint8_t> page;
    for (std::int32_t n : cursor_.TablePages) {
      if (!ReadSearchPage(pages_, n, page)) continue;
      const ByteReader r(page);
      const std::int32_t slots = r.U16(22);
      DecodeRecords(page, slots, cursor_.ColumnDefs, [&](const TRow& row) {
        live_.insert(Fnv1a(RowKey(row)));
        ++result_.LiveRows;
      });
      // The second condition stops a damaged slot count from running into the header: 4047 is the
      // last k for which 8190 - 2k is still at least 96.
      for (std::int32_t k = 0; k < slots && kSlotArrayEnd - 2 - 2 * k >= kRecordsStart; ++k) {
        const std::int64_t s = r.U16(kSlotArrayEnd - 2 - 2 * k);
        // Four bytes must fit, because the two-byte field at s + 2 is read next.
        if (s < kRecordsStart || s + 4 > kSlotArrayEnd) continue;
        const int type = (r.U8(s) >> 1) & 7;
        if (type != kRecordTypePrimary && type != kRecordTypeGhostData) continue;
        // This field gives the end of the fixed-length part, where the column count follows. With
        // s = 96 and f = 20 the count is read at 116; f below 4 would point into the record's own
        // four-byte head.
        const std::int64_t f = r.U16(s + 2);
        if (f >= 4 && s + f + 2 <= kSlotArrayEnd) shape_.AddLayout(static_cast<std::int32_t>(f), r.U16(s + f));
      }
    }
  }

  // The ghosts and free bytes of the live pages.
  void SearchLivePages() {
    std::vector<std::uint8_t> page;
    for (std::int32_t n : cursor_.TablePages) {
      if (!ReadSearchPage(pages_, n, page)) continue;
      ++result_.PagesSearched;
      // Only ghosts are taken from the slots here, as the other records are the live ones. They
      // need no strict check, since the page is known to be the table's.
      SlotRecords(page, TDeletedOrigin::Ghost, true, false);
      FreeBytes(page, TDeletedOrigin::FreeSpace);
    }
  }

  // Free pages of the table's unit, then free pages of units the catalog
  // no longer names.
  void SearchFreedPages(std::int32_t objectField, std::uint16_t indexField) {
    // The selection by object and index field also returns pages in use; SearchFree drops those.
    const TCatalog& catalog = db_.Catalog;
    const std::vector<std::int32_t> ofTable =
        SelectTablePages(catalog.Version, db_.PageIndex, objectField, indexField, catalog.BootVersion);
    SearchFree(ofTable, false);
    // For Sql2000 the search ends with the table's own pages; orphaned pages are not tried.
    if (catalog.Version == TSqlVersion::Sql2000) return;
    const TNamed named = Named();
    std::vector<std::int32_t> orphans;
    const std::int32_t inUse = db_.PageIndex.InUse();
    for (std::int32_t n = 0; n < inUse; ++n) {
      const TPageIndexEntry& e = db_.PageIndex.Entries[static_cast<std::size_t>(n)];
      if (e.PageType == PageType::Data && Orphan(e, named)) orphans.push_back(n);
    }
    // An orphaned page may have belonged to any table, hence the strict check of its records
    // against this table's shape.
    SearchFree(orphans, true);
  }

  // A dropped table: the free data pages and those of objects or units
  // the catalog no longer names, whole and checked; then the free bytes of
  // every other data page.
  void SearchDropped() {
    const TNamed named = Named();
    std::vector<std::int32_t> data;
    std::set<std::int32_t> orphans;
    const std::int32_t inUse = db_.PageIndex.InUse();
    for (std::int32_t n = 0; n < inUse; ++n) {
      const TPageIndexEntry& e = db_.PageIndex.Entries[static_cast<std::size_t>(n)];
      if (e.PageType != PageType::Data) continue;
      data.push_back(n);
      if (Orphan(e, named)) orphans.insert(n);
    }
    const TAllocatedPages kept = KeepAllocatedPages(pages_, db_.PageIndex, data);
    const std::set<std::int32_t> allocated(kept.Pages.begin(), kept.Pages.end());
    std::vector<std::int32_t> freed, used;
    // A page counts as used only if it is both allocated and named by the catalog. An orphan
    // therefore goes to `freed` even when its PFS page still marks it allocated.
    for (std::int32_t n : data) (allocated.count(n) && !orphans.count(n) ? used : freed).push_back(n);
    std::vector<std::uint8_t> page;
    for (std::int32_t n : freed) {
      if (!ReadSearchPage(pages_, n, page)) continue;
      ++result_.PagesSearched;
      ++result_.FreedPages;
      SlotRecords(page, TDeletedOrigin::FreedPage, false, true);
      FreeBytes(page, TDeletedOrigin::FreedPage);
    }
    for (std::int32_t n : used) {
      if (!ReadSearchPage(pages_, n, page)) continue;
      ++result_.PagesSearched;
      // Slot records are left out here because they belong to tables the catalog still names.
      FreeBytes(page, TDeletedOrigin::FreeSpace);
    }
  }

  // Moves the result out, so it is meant to be called once, after the last search.
  TDeletedResult Take() { return std::move(result_); }

 private:
  // What the catalog names: Sql2000 its objects, otherwise its allocation
  // units (object and index fields).
  struct TNamed {
    std::set<std::int32_t> Objects;
    std::set<std::pair<std::int32_t, std::uint16_t>> Units;
  };
  TNamed Named() const {
    const TCatalog& catalog = db_.Catalog;
    TNamed named;
    if (catalog.Version == TSqlVersion::Sql2000) {
      for (const TTableEntry& t : catalog.TableList) named.Objects.insert(t.ObjectId);
      return named;
    }
    const auto name = [&](const auto& rows, std::int32_t count) {
      // The catalog's count and the vector's size may differ, so the smaller one holds: 5 rows
      // with a count of 8 give 5, a count of -1 gives 0.
      const auto n = std::min<std::size_t>(rows.size(), static_cast<std::size_t>(std::max(count, 0)));
      for (std::size_t i = 0; i < n; ++i) {
        std::int32_t o = 0;
        std::uint16_t x = 0;
        SplitAllocUnitId(rows[i].AllocUnitId, o, x);
        named.Units.emplace(o, x);
      }
    };
    if (catalog.Version == TSqlVersion::Sql2005) name(catalog.AllocUnitRows, catalog.AllocUnitCount);
    else name(catalog.AllocUnitRows2008, catalog.AllocUnitCount2008);
    return named;
  }
  // A data page of an object (Sql2000) or a user table's allocation unit
  // that the catalog does not name.
  bool Orphan(const TPageIndexEntry& e, const TNamed& named) const {
    // Joins four little-endian bytes; 01 02 00 00 gives 513. The shifts are done unsigned so that
    // a high top byte does not shift into a sign bit.
    const std::int32_t o = static_cast<std::int32_t>(static_cast<std::uint32_t>(e.ObjectId[0]) |
                                                     static_cast<std::uint32_t>(e.ObjectId[1]) << 8 |
                                                     static_cast<std::uint32_t>(e.ObjectId[2]) << 16 |
                                                     static_cast<std::uint32_t>(e.ObjectId[3]) << 24);
    if (db_.Catalog.Version == TSqlVersion::Sql2000) return o > 0 && !named.Objects.count(o);
    const std::uint16_t x = static_cast<std::uint16_t>(e.IndexId[0] | e.IndexId[1] << 8);
    // Units of user tables have index fields of 256 and more.
    return x >= kFirstNewUnitIndex && !named.Units.count({o, x});
  }

  // The pages among `pages` that a sound PFS page marks free, searched
  // whole; with `strict`, their slot records must pass the checks too.
  void SearchFree(const std::vector<std::int32_t>& pages, bool strict) {
    const TAllocatedPages kept = KeepAllocatedPages(pages_, db_.PageIndex, pages);
    const std::set<std::int32_t> allocated(kept.Pages.begin(), kept.Pages.end());
    std::vector<std::uint8_t> page;
    for (std::int32_t n : pages) {
      // Pages in use and unreadable pages are passed over before the counters, which thus hold
      // only pages really searched.
      if (allocated.count(n) || !ReadSearchPage(pages_, n, page)) continue;
      ++result_.PagesSearched;
      ++result_.FreedPages;
      SlotRecords(page, TDeletedOrigin::FreedPage, false, strict);
      FreeBytes(page, TDeletedOrigin::FreedPage);
    }
  }

  // The records the slot array points at: only ghosts (ghostsOnly), or
  // every data record.
  void SlotRecords(const std::vector<std::uint8_t>& page, TDeletedOrigin origin, bool ghostsOnly, bool strict) {
    const ByteReader r(page);
    const std::int32_t slots = r.U16(22);
    for (std::int32_t k = 0; k < slots && kSlotArrayEnd - 2 - 2 * k >= kRecordsStart; ++k) {
      const std::int64_t s = r.U16(kSlotArrayEnd - 2 - 2 * k);
      // The last two bytes of the page are slot 0 itself, and DecodeAt overwrites them, so no
      // record may start there.
      if (s < kRecordsStart || s >= kSlotArrayEnd - 2) continue;
      const int type = (r.U8(s) >> 1) & 7;
      // The conditional spans both lines: with ghostsOnly anything but a ghost is skipped,
      // otherwise anything but a primary, forwarded or ghost record.
      if (ghostsOnly ? type != kRecordTypeGhostData
                     : type != kRecordTypePrimary && type != kRecordTypeForwarded && type != kRecordTypeGhostData)
        continue;
      bool suspect = false;
      std::string problem;
      if (strict) {
        // The page end is the limit here, not the next slot's record, as slots need not be in
        // offset order.
        const TCandidateCheck check = CheckRecordCandidate(page, s, kSlotArrayEnd, cursor_.ColumnDefs, shape_);
        if (check.Verdict == TCandidateVerdict::None) continue;
        suspect = check.Verdict == TCandidateVerdict::Suspect;
        problem = check.Problem;
      }
      Give(page, s, k, origin, suspect, problem);
    }
  }

  // The bytes no slot points at, walked for records of the table.
  void FreeBytes(const std::vector<std::uint8_t>& page, TDeletedOrigin origin) {
    for (const auto& [from, to] : UnusedRanges(page)) {
      std::int64_t s = from;
      while (s < to) {
        // `to` bounds the candidate to its unused range, so a match cannot reach into bytes that a
        // slot accounts for.
        const TCandidateCheck check = CheckRecordCandidate(page, s, to, cursor_.ColumnDefs, shape_);
        if (check.Verdict == TCandidateVerdict::None) {
          ++s;
          continue;
        }
        Give(page, s, -1, origin, check.Verdict == TCandidateVerdict::Suspect, check.Problem);
        // A whole record is passed over; a suspect one may hide the start of another.
        s += check.Verdict == TCandidateVerdict::Whole ? check.Length : 1;
      }
    }
  }

  void Give(const std::vector<std::uint8_t>& page, std::int64_t s, std::int32_t slot, TDeletedOrigin origin,
            bool suspect, const std::string& problem) {
    // This comes before decoding, so SuspectLeftOut may include records that would have turned out
    // equal to a live row or to an earlier find.
    if (suspect && !options_.IncludeSuspect) {
      ++result_.SuspectLeftOut;
      return;
    }
    // Decoded without large values, just as LearnLive decodes the live rows; otherwise the keys of
    // equal rows would not match.
    TRow plain;
    if (!DecodeAt(page, s, cursor_.ColumnDefs, nullptr, plain)) return;
    if (live_.count(Fnv1a(RowKey(plain)))) {
      ++result_.EqualToLive;
      return;
    }
    // The first find of a row keeps its place. Since ghosts are searched before free bytes on a
    // page, a row present as both is reported as the ghost.
    if (!seen_.insert(RowKey(plain)).second) {
      ++result_.Duplicates;
      return;
    }
    // The second decoding may fail where the first succeeded, for instance over a large value; the
    // plain row then stands in, so the find is not lost.
    TDeletedRow row;
    // Large values where their pages still hold them.
    if (!DecodeAt(page, s, cursor_.ColumnDefs, &lob_, row.Row)) row.Row = plain;
    row.Origin = origin;
    // Taken from the page's own header, not from its position in the page index.
    row.PageNo = ByteReader(page).I32(32);
    row.Slot = slot;
    row.Offset = static_cast<std::int32_t>(s);
    row.Suspect = suspect;
    row.Problem = problem;
    // Only whole, non-NULL cells are marked, so an unreadable cell keeps its more telling state.
    if (suspect)
      for (TCell& c : row.Row)
        if (!c.Null && c.State == TCellState::Whole) c.State = TCellState::Suspect;
    result_.Rows.push_back(std::move(row));
  }

  TPageSource& pages_;
  TDatabase& db_;
  TTableCursor& cursor_;
  const TDeletedOptions& options_;
  TRecordShape shape_;
  TIndexedLobPages lob_;
  // Hashes of the live rows' keys; stays empty when LearnLive was not run.
  std::unordered_set<std::uint64_t> live_;
  // Full keys of the rows already given, across all the pages of this search.
  std::unordered_set<std::string> seen_;
  TDeletedResult result_;
};

}  // namespace

const char* DeletedOriginText(TDeletedOrigin Origin) {
  switch (Origin) {
    case TDeletedOrigin::Ghost: return "ghost";
    case TDeletedOrigin::FreeSpace: return "free space";
    case TDeletedOrigin::FreedPage: return "freed page";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

// A slot of -1 marks a find in unused bytes: slot 3 gives "slot 3", slot -1 at offset 1200 gives
// "offset 1200".
std::string DeletedPlaceText(const TDeletedRow& Row) {
  return Row.Slot >= 0 ? "slot " + std::to_string(Row.Slot) : "offset " + std::to_string(Row.Offset);
}

// The three added columns must stay in the same order as the cells DeletedCsvRow appends.
TRow DeletedCsvHeader(const std::vector<TColumnDef>& Columns) {
  TRow header;
  for (const TColumnDef& c : Columns) header.push_back({false, TCellState::Whole, c.Name});
  for (const char* name : {"origin", "page", "slot or offset"}) header.push_back({false, TCellState::Whole, name});
  return header;
}

TRow DeletedCsvRow(const TDeletedRow& Row) {
  TRow cells = Row.Row;
  cells.push_back({false, TCellState::Whole,
                   std::string(DeletedOriginText(Row.Origin)) + (Row.Suspect ? " (suspect)" : "")});
  cells.push_back({false, TCellState::Whole, std::to_string(Row.PageNo)});
  cells.push_back({false, TCellState::Whole, DeletedPlaceText(Row)});
  return cells;
}

TDeletedResult FindDeletedRows(TPageSource& Pages, TDatabase& Database, std::int32_t ObjectId,
                               TTableCursor& Cursor, const TDeletedOptions& Options) {
  TSearch search(Pages, Database, Cursor, Options);
  search.LearnLive();
  search.SearchLivePages();
  TCatalog& catalog = Database.Catalog;
  // Sql2000 pages carry the object id itself with index field 0; later versions carry the two
  // halves of an allocation unit id, worked out below.
  std::int32_t objectField = ObjectId;
  std::uint16_t indexField = 0;
  if (catalog.Version != TSqlVersion::Sql2000) {
    // The list lives in the shared catalog, so whatever an earlier call left there is dropped and
    // replaced.
    catalog.RowsetIds.clear();
    CollectRowsetIds(catalog, ObjectId);
    const std::int64_t unit =
        catalog.RowsetIds.empty() ? kNoRowset : FindInRowAllocUnit(catalog, catalog.RowsetIds.front());
    SplitAllocUnitId(unit, objectField, indexField);
  }
  search.SearchFreedPages(objectField, indexField);
  return search.Take();
}

TGivenSchema GivenColumns(const TDatabase& Database, const std::string& Text) {
  const TCatalog& catalog = Database.Catalog;
  std::map<std::int32_t, std::int64_t> counts;
  const auto n = std::min<std::size_t>(catalog.AllColumns.size(), static_cast<std::size_t>(std::max(catalog.AllColumnCount, 0)));
  for (std::size_t i = 0; i < n; ++i) {
    const TColumnDef& d = catalog.AllColumns[i];
    const bool character = d.TypeCode == TypeCode::Char || d.TypeCode == TypeCode::VarChar ||
                           d.TypeCode == TypeCode::Text || d.TypeCode == TypeCode::NChar ||
                           d.TypeCode == TypeCode::NVarChar || d.TypeCode == TypeCode::NText;
    if (character && d.CollationId != 0) ++counts[d.CollationId];
  }
  std::int32_t collation = 0;
  std::int64_t most = 0;
  // The most frequent collation wins. The map runs in ascending id and the comparison is strict,
  // so a tie goes to the lowest id; without any character column the collation stays 0.
  for (const auto& [id, count] : counts)
    if (count > most) {
      most = count;
      collation = id;
    }
  return ParseGivenSchema(Text, catalog.Version, collation);
}

TDeletedResult FindDroppedRows(TPageSource& Pages, TDatabase& Database, const std::vector<TColumnDef>& Columns,
                               const TDeletedOptions& Options) {
  TTableCursor cursor;
  // The columns must be set before the search is built, because its constructor derives the record
  // shape from them. With no table pages there is nothing to learn, so that shape is all the
  // record checks have.
  cursor.ColumnDefs = Columns;
  TSearch search(Pages, Database, cursor, Options);
  search.SearchDropped();
  return search.Take();
}

namespace {

// The deleted rows of a system table: its ghosts, its free bytes, its
// freed pages.
std::vector<TRow> DeletedCatalogRows(TPageSource& pages, TDatabase& db, std::int32_t objectId,
                                     std::vector<TColumnDef>& defs) {
  const TCatalog& catalog = db.Catalog;
  const TSystemTable* table = FindSystemTable(catalog.Version, objectId);
  std::string reason;
  // An unknown table or one without usable columns gives no rows rather than an error.
  if (!table || SetupColumnDefs(catalog, objectId, defs, reason) != 0 || defs.empty()) return {};
  TTableCursor cursor;
  cursor.ColumnDefs = defs;
  const std::vector<std::int32_t> selected =
      SelectTablePages(catalog.Version, db.PageIndex, objectId, table->IndexField, catalog.BootVersion);
  // Pages no longer allocated are left out here, so their rows are not learned as live;
  // SearchFreedPages takes them up.
  cursor.TablePages = KeepAllocatedPages(pages, db.PageIndex, selected).Pages;
  TSearch search(pages, db, cursor, {});
  // Learning the live catalog rows keeps an object that still exists from being returned as
  // deleted.
  search.LearnLive();
  search.SearchLivePages();
  search.SearchFreedPages(objectId, table->IndexField);
  std::vector<TRow> rows;
  for (TDeletedRow& r : search.Take().Rows) rows.push_back(std::move(r.Row));
  return rows;
}

// The index of the column of that name (any case), or -1.
int ColumnIndex(const std::vector<TColumnDef>& defs, const std::string& name) {
  for (std::size_t i = 0; i < defs.size(); ++i) {
    // Trailing spaces are cut from the definition's name only; the name asked for must come
    // without them.
    std::string n = defs[i].Name;
    while (!n.empty() && n.back() == ' ') n.pop_back();
    if (n.size() == name.size() &&
        std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return static_cast<int>(i);
  }
  return -1;
}

// A cell's whole number, or nullopt (NULL, not a number).
std::optional<std::int64_t> Number(const TRow& row, int i) {
  // A column that ColumnIndex did not find arrives as -1 and reads as NULL, so callers need not
  // test for it.
  if (i < 0 || static_cast<std::size_t>(i) >= row.size() || row[static_cast<std::size_t>(i)].Null) return std::nullopt;
  const std::string& v = row[static_cast<std::size_t>(i)].Value;
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The whole text must be a number: "-5" gives -5, "12a" gives nullopt.
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return n;
}

// NULL, a missing column and an empty value all read as the empty string.
std::string Text(const TRow& row, int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= row.size() || row[static_cast<std::size_t>(i)].Null) return "";
  return row[static_cast<std::size_t>(i)].Value;
}

}  // namespace

std::optional<TDroppedTable> FindDroppedTable(TPageSource& Pages, TDatabase& Database, const std::string& Name) {
  // The version decides which system tables are searched and what some of their columns are
  // called.
  const bool v2000 = Database.Catalog.Version == TSqlVersion::Sql2000;
  std::vector<TColumnDef> objectDefs, columnDefs;
  const std::vector<TRow> objects = DeletedCatalogRows(Pages, Database, v2000 ? 1 : 34, objectDefs);
  const int objName = ColumnIndex(objectDefs, "name"), objId = ColumnIndex(objectDefs, "id"),
            objType = ColumnIndex(objectDefs, v2000 ? "xtype" : "type");
  std::vector<std::int32_t> candidates;
  for (const TRow& r : objects) {
    std::string type = Text(r, objType);
    while (!type.empty() && type.back() == ' ') type.pop_back();
    const auto id = Number(r, objId);
    // The table name must match exactly, case included, unlike the column names above. The type
    // was trimmed first, so a padded "U " also passes.
    if (Text(r, objName) == Name && type == "U" && id) candidates.push_back(static_cast<std::int32_t>(*id));
  }
  if (candidates.empty()) return std::nullopt;
  const std::vector<TRow> columns = DeletedCatalogRows(Pages, Database, v2000 ? 3 : 41, columnDefs);
  const auto at = [&](const char* name) { return ColumnIndex(columnDefs, name); };
  const int cId = at("id"), cNumber = at("number"), cColId = at("colid"), cName = at("name"), cType = at("xtype"),
            cLength = at("length"), cPrec = at(v2000 ? "xprec" : "prec"), cScale = at(v2000 ? "xscale" : "scale"),
            cCollation = at("collationid"), cStatus = at(v2000 ? "typestat" : "status"),
            cColStat = at(v2000 ? "colstat" : "status");
  // A name may have been dropped more than once; the first candidate with at least one usable
  // column is returned.
  for (std::int32_t objectId : candidates) {
    // Keyed by column id, so columns found as 3, 1, 2 come out as 1, 2, 3, the order the layout
    // step needs.
    std::map<std::int64_t, TColumnDef> byId;
    for (const TRow& r : columns) {
      // A row without a readable id compares unequal to objectId and is skipped, while a missing
      // number counts as 0.
      if (Number(r, cId) != objectId || Number(r, cNumber).value_or(0) != 0) continue;
      const auto colId = Number(r, cColId), type = Number(r, cType), length = Number(r, cLength);
      // Id, type and length are indispensable; of several deleted rows for one column id the first
      // is kept.
      if (!colId || !type || !length || byId.count(*colId)) continue;
      if (!StoredInRows(Database.Catalog.Version, static_cast<std::int32_t>(Number(r, cColStat).value_or(0)))) continue;
      TColumnDef d;
      d.Name = Text(r, cName);
      d.ObjectId = objectId;
      d.TypeCode = static_cast<std::int32_t>(*type);
      d.UserType = d.TypeCode;
      d.Length = static_cast<std::int32_t>(*length);
      d.Precision = static_cast<std::int32_t>(Number(r, cPrec).value_or(0));
      d.Scale = static_cast<std::int32_t>(Number(r, cScale).value_or(0));
      d.CollationId = static_cast<std::int32_t>(Number(r, cCollation).value_or(0));
      d.TypeStat = static_cast<std::int32_t>(Number(r, cStatus).value_or(0));
      byId.emplace(*colId, d);
    }
    if (byId.empty()) continue;
    TDroppedTable dropped;
    dropped.ObjectId = objectId;
    for (auto& [id, d] : byId) dropped.Columns.push_back(std::move(d));
    // Runs once the list is complete, since a column's place in the record depends on those before
    // it.
    LayOutColumns(dropped.Columns);
    return dropped;
  }
  return std::nullopt;
}

// Returns the number of rows written, the header not counted, or -1 on failure.
std::int64_t WriteDeletedCsv(TPageSource& Pages, TDatabase& Database, std::int32_t ObjectId, const std::string& Path,
                             const TDeletedOptions& Options, const TOutputGuard& Guard, const std::string& NullText,
                             TBrowseReporter& Reporter) {
  TTableCursor cursor;
  cursor.ReadXml = true;
  if (OpenTable(Pages, Database, ObjectId, cursor, Reporter).Status != TOpenTableStatus::Ok) return -1;
  const TDeletedResult found = FindDeletedRows(Pages, Database, ObjectId, cursor, Options);
  if (!CheckOutput(Path, Guard, Reporter)) return -1;
  std::string text;
  const auto line = [&](const TRow& cells) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c) text += ',';
      // NULL is written as NullText directly. A real value with the same text is flagged to
      // AppendCsvField so the two can be told apart; an empty NullText never sets the flag.
      if (cells[c].Null) text += NullText;
      else AppendCsvField(text, CellText(cells[c]), !NullText.empty() && CellText(cells[c]) == NullText);
    }
    text += "\r\n";
  };
  line(DeletedCsvHeader(cursor.ColumnDefs));
  for (const TDeletedRow& row : found.Rows) line(DeletedCsvRow(row));
  TFileStream file;
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // Without ReplaceExisting the file is created exclusively. The text goes out in one write, and a
  // short write counts as failure.
  if (!file.Create(Path, Guard.ReplaceExisting ? TCreateMode::Replace : TCreateMode::Exclusive) ||
      file.Write(bytes) != static_cast<std::int64_t>(bytes.size())) {
    Reporter.Message(Path + ": " + std::strerror(errno));
    return -1;
  }
  file.Close();
  return static_cast<std::int64_t>(found.Rows.size());
}

}  // namespace kestrav

// The synthetic data files pass the page routines that real files pass, and
// their catalogs have the layouts of real files of the same version.
#include "support/SyntheticDb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <tuple>

#include "format/Page.h"
#include "platform/ByteReader.h"
#include "platform/Text.h"
#include "support/TestPaths.h"

namespace kestrav::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns a view into file, not a copy, so the file must outlive it. The page number is widened
// before the multiplication, which keeps the byte offset from overflowing 32 bits.
std::span<const std::uint8_t> PageOf(const Bytes& file, std::int32_t p) {
  return std::span<const std::uint8_t>(file).subspan(static_cast<std::size_t>(p) * kPageSize, kPageSize);
}
// A writable copy of one page, needed wherever FixTornBits or a deliberate change must not touch
// the file itself.
Bytes PageCopy(const Bytes& file, std::int32_t p) {
  auto s = PageOf(file, p);
  return Bytes(s.begin(), s.end());
}

struct VersionCase {
  const char* Name;
  const char* Version;
  int Boot;
  const char* Corpus;  // a real file of the same version
};
// Each entry runs every SyntheticDbVersion test once. Name becomes part of the test name, where
// GoogleTest accepts only letters, digits and underscores, and Corpus is read only by the
// comparison with a real file.
const VersionCase kVersions[] = {
    {"SQL2000_539", "SQL2000", 539, "539/ahaoouba__sqldata__pubs.mdf"},
    {"SQL2005_611", "SQL2005", 611, "611/igor-tkachev__bltoolkit__BLToolkitData.mdf"},
    {"SQL2008_655", "SQL2008", 655, "655/itsligo__sampledbs__pubs.mdf"},
    {"SQL2008_661", "SQL2008", 661, "661/gqy117__WebTool__WebTool.mdf"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VersionCase; without it, failures would show the raw bytes of the struct.
void PrintTo(const VersionCase& v, std::ostream* os) { *os << v.Name; }

class SyntheticDbVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(SyntheticDbVersion, FixedPagesReadAsTheProgramReadsThem) {
  const VersionCase& v = GetParam();
  SynthOptions o = OptionsFor(v.Version, v.Boot);
  // The upper-case extension and the space are deliberate: the name is expected back with a
  // lower-case .mdf and everything else unchanged.
  o.PhysicalName = "D:\\SQL DATA\\Shop Db.MDF";
  const SynthDatabase db = BuildSynthDatabase(o, SampleTables(v.Version));
  ASSERT_EQ(db.Bytes.size(), static_cast<std::size_t>(db.PageCount) * kPageSize);

  std::int32_t pages = 0;
  EXPECT_EQ(ReadFilePageCount(PageOf(db.Bytes, 0), pages), 0);
  EXPECT_EQ(pages, db.PageCount);
  std::string name;
  EXPECT_EQ(FindMdfFileName(PageOf(db.Bytes, 32), name), 0);
  EXPECT_EQ(name, "D:\\SQL DATA\\Shop Db.mdf");
  EXPECT_EQ(ByteReader(PageOf(db.Bytes, 9)).U16(100), v.Boot);

  // Every written page is plausible as a page of file 1 by the scan's header
  // tests; the others are zero pages.
  for (std::int32_t p = 0; p < db.PageCount; ++p) {
    const auto page = PageOf(db.Bytes, p);
    const TPageHeader h = ParsePageHeader(page);
    // A header version of 0 marks an unwritten page. The whole page must then be zero, otherwise a
    // page with data but no header would slip past the checks below.
    if (h.m_headerVersion == 0) {
      EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0; })) << "page " << p;
      continue;
    }
    EXPECT_EQ(h.m_headerVersion, 1);
    EXPECT_EQ(h.m_pageId.PageNo, p);
    EXPECT_EQ(h.m_pageId.FileId, 1);
    EXPECT_TRUE(h.m_type >= 1 && h.m_type <= 19) << "page " << p;
    EXPECT_TRUE(h.m_typeFlagBits == 0 || h.m_typeFlagBits == 4) << "page " << p;
    EXPECT_EQ(h.m_level, 0);
    EXPECT_TRUE(std::all_of(page.begin() + 64, page.begin() + 96, [](std::uint8_t b) { return b == 0; }));
    EXPECT_GE(h.m_freeData, 96);
    // Used bytes, free bytes and two bytes for each slot entry must fill the page exactly: with
    // m_freeData at 200 and 2 slots, m_freeCnt has to be 7988.
    EXPECT_EQ(h.m_freeCnt + h.m_freeData + 2 * h.m_slotCnt, 8192) << "page " << p;
  }
  const std::pair<std::int32_t, int> kTypes[] = {{0, 15}, {1, 11}, {2, 8}, {3, 9}, {6, 16}, {7, 17}, {9, 13}, {32, 1}};
  for (auto [p, type] : kTypes) EXPECT_EQ(PageOf(db.Bytes, p)[1], type) << "page " << p;
}

// Torn-page bits and checksums verify, a changed byte is caught, and once
// the bits are restored a protected page equals the unprotected one apart
// from the flag byte and m_tornBits.
TEST_P(SyntheticDbVersion, ProtectedPagesCheckAndRestore) {
  const VersionCase& v = GetParam();
  const SynthOptions plain = OptionsFor(v.Version, v.Boot);
  const Bytes clear = BuildDatabase(plain, SampleTables(v.Version));
  for (SynthProtection protection : {SynthProtection::TornBits, SynthProtection::Checksum}) {
    SynthOptions o = plain;
    o.Protection = protection;
    const Bytes file = BuildDatabase(o, SampleTables(v.Version));
    ASSERT_EQ(file.size(), clear.size());
    const int flag = protection == SynthProtection::TornBits ? 1 : 2;
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(file.size() / kPageSize); ++p) {
      Bytes page = PageCopy(file, p);
      // Runs before zero pages are skipped, so these must pass the integrity check as well.
      ASSERT_TRUE(CheckPageIntegrity(page)) << "page " << p;
      if (page[0] == 0) continue;
      // The low four bits of byte 5 tell the kind of protection, 1 for torn bits and 2 for a
      // checksum.
      EXPECT_EQ(page[5] & 0x0F, flag);
      Bytes changed = page;
      // XOR with 0x00 changes nothing, so each mode alters one byte. Torn bits guard only the low
      // two bits at the end of each 512-byte sector, hence byte 4095, the last of the eighth
      // sector; a change at 4000 would go unnoticed there, but a checksum covers it.
      changed[4000] ^= (protection == SynthProtection::TornBits) ? 0x00 : 0x10;
      changed[4095] ^= (protection == SynthProtection::TornBits) ? 0x03 : 0x00;
      EXPECT_FALSE(CheckPageIntegrity(changed)) << "page " << p;
      // Also called on checksum pages, whose data must come through unchanged for the comparison
      // below to hold.
      FixTornBits(page);
      Bytes expected = PageCopy(clear, p);
      // Takes over the two places that may differ, byte 5 and the four bytes from 60, so that the
      // comparison covers all the rest of the page.
      expected[5] = page[5];
      std::copy(page.begin() + 60, page.begin() + 64, expected.begin() + 60);
      ASSERT_EQ(page, expected) << "page " << p;
    }
  }
}

// As in real files, slot 0 of pages 0 and 32 ends in the last byte of the
// page, whose low two bits carry the torn-bits pattern: the file size and
// name are read correctly only after FixTornBits.
TEST_P(SyntheticDbVersion, TornBitsCoverSlotZeroOfTheFirstPages) {
  const VersionCase& v = GetParam();
  SynthOptions o = OptionsFor(v.Version, v.Boot);
  o.Protection = SynthProtection::TornBits;
  const SynthDatabase db = BuildSynthDatabase(o, SampleTables(v.Version));
  Bytes header = PageCopy(db.Bytes, 0), files = PageCopy(db.Bytes, 32);
  // Must be read before FixTornBits, which edits the page in place. The pattern sits in the high
  // byte of the slot entry, so a slot of 96 with pattern 01 would read as 352.
  const std::uint16_t rawHeaderSlot = ByteReader(header).U16(8190), rawFilesSlot = ByteReader(files).U16(8190);
  FixTornBits(header);
  FixTornBits(files);
  // Shows that the raw entry really was altered; without this the checks below could pass on a
  // page that needed no restoring.
  EXPECT_NE(ByteReader(header).U16(8190), rawHeaderSlot);
  EXPECT_NE(ByteReader(files).U16(8190), rawFilesSlot);
  std::int32_t count = 0;
  EXPECT_EQ(ReadFilePageCount(header, count), 0);
  EXPECT_EQ(count, db.PageCount);
  std::string name;
  EXPECT_EQ(FindMdfFileName(files, name), 0);
  EXPECT_EQ(name, "C:\\Data\\synth.mdf");
}

INSTANTIATE_TEST_SUITE_P(Versions, SyntheticDbVersion, ::testing::ValuesIn(kVersions),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------- catalog comparison with real files

// Rows of the data pages with the given keys, as (page, record offset).
struct RowRef {
  // Each row carries its own copy of the page, with torn bits already restored, so it stays
  // readable after TableRows has moved on to the next page.
  Bytes Page;
  int At;
  ByteReader R() const { return ByteReader(Page); }
  // Reads a little-endian integer of len bytes and extends its sign by shifting it to the top and
  // back: two bytes 0xFFFF are shifted by 48 and give -1. len must be 1 to 8, as 0 would mean a
  // shift by 64.
  std::int64_t Int(int off, int len) const {
    const std::uint64_t u = R().Unsigned(At + off, len);
    const int shift = 64 - 8 * len;
    return static_cast<std::int64_t>(u << shift) >> shift;
  }
  // Variable column j (1-based) as text of code page 936; "" when absent.
  std::string VarText(int j) const {
    ByteReader r = R();
    // f leads to the column count behind the fixed data. With f = 54 and 13 columns, the count
    // takes 2 bytes and the null bitmap 2, so p is At + 58.
    const int f = r.U16(At + 2);
    const int n = r.U16(At + f);
    const int p = At + f + 2 + (n + 7) / 8;
    // The flag is tested first because without a variable part there is no count at p to read.
    // Trailing variable columns may be missing from the record, which also gives an empty text.
    if ((r.U8(At) & 0x20) == 0 || j > r.U16(p)) return std::string();
    const int v = r.U16(p);
    // Only end offsets are stored. Column 1 starts right after the array of v entries, and any
    // later one where its predecessor ends. With v = 2 the entries lie at p + 2 and p + 4, and
    // column 1 starts at p + 6. The mask removes the top bit, which is a flag and not part of the
    // offset.
    const int start = j == 1 ? p + 2 + 2 * v : At + (r.U16(p + 2 * (j - 1)) & 0x7FFF);
    const int end = At + (r.U16(p + 2 * j) & 0x7FFF);
    return Utf16LeToAnsi(r.Slice(start, end - start));
  }
};

// Scans the whole file for data pages of one object instead of following page links, so rows are
// found wherever a file has placed them. indexId is ignored unless checkIndex is set.
std::vector<RowRef> TableRows(const Bytes& file, std::int32_t objId, int indexId, bool checkIndex) {
  std::vector<RowRef> rows;
  for (std::int32_t p = 0; p < static_cast<std::int32_t>(file.size() / kPageSize); ++p) {
    Bytes page = PageCopy(file, p);
    // Must come before the slot array is read, since the torn-bits pattern can alter the entry of
    // slot 0.
    FixTornBits(page);
    ByteReader r(page);
    if (page[1] != 1 || r.I32(24) != objId || (checkIndex && r.U16(6) != indexId)) continue;
    for (int k = 0; k < r.U16(22); ++k) {
      const int at = r.U16(8190 - 2 * k);
      // Skips empty slots and all but primary records: a first byte of 0x30 gives 0 and is kept,
      // 0x3C gives 6 and is left out.
      if (at != 0 && ((page[at] >> 1) & 7) == 0) rows.push_back(RowRef{page, at});
    }
  }
  return rows;
}

// A file that cannot be opened yields an empty vector, which the caller has to check. Binary mode
// keeps line-end bytes from being translated.
Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Column rows (object, column id, name, type, user type, length, offset or
// "-" when the catalog keeps offsets elsewhere, stored) of the system tables.
using ColumnRow = std::tuple<std::int64_t, std::int64_t, std::string, std::int64_t, std::int64_t, std::int64_t, std::int64_t>;

// Returns a set, so the order of rows and pages in a file does not influence the comparison.
std::set<ColumnRow> SystemColumns(const Bytes& file, const std::string& version) {
  std::set<ColumnRow> out;
  if (version == "SQL2000") {
    const std::set<std::int64_t> objects = {1, 2, 3, 8};
    for (const RowRef& r : TableRows(file, 3, 0, false)) {  // syscolumns
      const std::int64_t id = r.Int(4, 4);
      if (objects.count(id) == 0) continue;
      // Int extends the sign of one-byte values too, so type 231 appears as -25. Both files are
      // read the same way, which leaves the comparison valid.
      out.insert({id, r.Int(16, 2), r.VarText(1), r.Int(8, 1), r.Int(10, 2), r.Int(12, 2), r.Int(18, 2)});
    }
    return out;
  }
  // syscolpars, joined with the leaf offsets of the object's base rowset.
  const bool v2008 = version == "SQL2008";
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> offsets;
  for (const RowRef& r : TableRows(file, v2008 ? 3 : 13, 0, true)) {
    const std::int64_t rowset = r.Int(4, 8), col = r.Int(12, 4);
    // For 2008 only the low 16 bits of the four-byte field are the offset, and the cast restores
    // the sign of variable columns: 0xFFFF becomes -1.
    offsets[{rowset, col}] = v2008 ? static_cast<std::int16_t>(r.Int(44, 4) & 0xFFFF) : r.Int(31, 2);
  }
  const std::set<std::int64_t> objects = {v2008 ? 3 : 13, 5, 7, 8, 34, 41};
  for (const RowRef& r : TableRows(file, 41, 1, true)) {
    const std::int64_t id = r.Int(4, 4);
    if (objects.count(id) == 0) continue;
    // Rebuilds the rowset id from the object id: 5 gives 5 << 16 = 327680, while 34 and 41 have
    // bit 48 set in addition. With a wrong id the lookup below would find no offset.
    const std::int64_t rowset = (id == 34 || id == 41 ? (std::int64_t{1} << 48) : 0) | (id << 16);
    const std::int64_t col = r.Int(10, 4);
    const auto o = offsets.find({rowset, col});
    // -999 marks a column without an offset row; the test checks that the real file yields none.
    out.insert({id, col, r.VarText(1), r.Int(14, 1), r.Int(15, 4), r.Int(19, 2), o == offsets.end() ? -999 : o->second});
  }
  return out;
}

TEST_P(SyntheticDbVersion, SystemTablesHaveTheLayoutsOfARealFile) {
  KESTRAV_REQUIRE_CORPUS();
  const VersionCase& v = GetParam();
  const Bytes real = ReadAll(CorpusDir() + "/" + v.Corpus);
  ASSERT_FALSE(real.empty());
  const Bytes synth = BuildDatabase(OptionsFor(v.Version, v.Boot), SampleTables(v.Version));

  const std::set<ColumnRow> expected = SystemColumns(real, v.Version);
  // Guards against two empty sets comparing as equal when the rows could not be read.
  ASSERT_GE(expected.size(), 50u);
  for (const ColumnRow& c : expected) EXPECT_NE(std::get<6>(c), -999) << std::get<2>(c) << " has no leaf offset";
  EXPECT_EQ(SystemColumns(synth, v.Version), expected);

  // The page keys by which the catalog reader finds each system table.
  const std::string ver = v.Version;
  std::vector<std::tuple<std::int32_t, std::uint16_t>> keys;
  if (ver == "SQL2000") keys = {{1, 0}, {3, 0}};
  else keys = {{41, 1}, {ver == "SQL2008" ? 3 : 13, 0}, {5, 0}, {34, 1}, {7, 0}};
  for (const Bytes* file : {&real, &synth}) {
    for (auto [obj, idx] : keys) {
      bool found = false;
      for (std::int32_t p = 0; p < static_cast<std::int32_t>(file->size() / kPageSize) && !found; ++p) {
        // The header can be parsed without FixTornBits, because the pattern lies at the ends of
        // the sectors, beyond the header bytes.
        const TPageHeader h = ParsePageHeader(PageOf(*file, p));
        // SQL2000 pages are matched by object alone, so the index in their keys has no effect;
        // SQL2008 pages must also have flag bits of 4.
        found = h.m_type == 1 && h.m_objId == obj && (ver == "SQL2000" || h.m_indexId == idx) &&
                (ver != "SQL2008" || h.m_typeFlagBits == 4);
      }
      EXPECT_TRUE(found) << (file == &real ? "real" : "synthetic") << " file lacks pages of " << obj << "/" << idx;
    }
  }
  // The file list page: two rows of sysfiles1 (object 8) of 786 fixed bytes.
  for (const Bytes* file : {&real, &synth}) {
    const TPageHeader h = ParsePageHeader(PageOf(*file, 32));
    EXPECT_EQ(h.m_objId, 8);
    EXPECT_EQ(h.pminlen, 786);
    EXPECT_EQ(h.m_slotCnt, 2);
  }
}

// ---------------------------------------------------------------- allocation structures and sizes

TEST(SyntheticDb, PagingTableSpreadsOverAllocatedPages) {
  // 12000 rows at 40 to a page make 300 pages: 8 single pages and 292 more, which need at least 37
  // extents of 8.
  const SynthDatabase db = BuildSynthDatabase(OptionsFor("SQL2008"), {CountingTable("Numbers", 12000, 40)});
  const SynthTableInfo* t = db.Find("Numbers");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->DataPages.size(), 300u);
  EXPECT_EQ(t->RowCount, 12000);

  // IAM: eight single pages in slot 0, the rest as whole extents in slot 1.
  ByteReader iam(PageOf(db.Bytes, t->IamPage));
  ASSERT_EQ(iam.U8(1), 10);
  EXPECT_EQ(iam.I32(24), t->PageObjId);
  const int s0 = iam.U16(8190), s1 = iam.U16(8188);
  std::set<std::int32_t> listed;
  // Each single-page entry takes 6 bytes, beginning with the four-byte page number.
  for (int m = 0; m < 8; ++m) listed.insert(iam.I32(s0 + 46 + 6 * m));
  // Each bit stands for an extent of 8 pages and each byte for 64 pages: bit 3 of byte 2 covers
  // pages 152 to 159. The 16-bit value at s1 + 2 is where the map ends, counted from the record
  // start, so 4 header bytes come off the length.
  for (int j = 0; j <= iam.U16(s1 + 2) - 5; ++j)
    for (int b = 0; b < 8; ++b)
      if ((iam.U8(s1 + 4 + j) >> b) & 1)
        for (int k = 0; k < 8; ++k) listed.insert(j * 64 + b * 8 + k);
  const ByteReader pfs(PageOf(db.Bytes, 1));
  for (std::int32_t p : t->DataPages) {
    const TPageHeader h = ParsePageHeader(PageOf(db.Bytes, p));
    EXPECT_EQ(h.m_slotCnt, 40);
    EXPECT_EQ(h.m_objId, t->PageObjId);
    EXPECT_EQ(h.m_indexId, 256);
    EXPECT_EQ(h.m_typeFlagBits, 4);
    EXPECT_TRUE(listed.count(p)) << "page " << p << " not in the IAM page";
    EXPECT_EQ(pfs.U8(pfs.U16(8190) + 4 + p) & 0x40, 0x40) << "page " << p << " not allocated in the PFS page";
  }
  // 0x40 marks the page as allocated and 0x10 as an IAM page.
  EXPECT_EQ(pfs.U8(pfs.U16(8190) + 4 + t->IamPage) & 0x50, 0x50);
}

TEST(SyntheticDb, PadsToMinPagesWithAPfsPageEvery8088Pages) {
  SynthOptions o = OptionsFor("SQL2005");
  // 9000 lies beyond 8088 but below twice that number, so the file needs exactly one further PFS
  // page.
  o.MinPages = 9000;
  const SynthDatabase db = BuildSynthDatabase(o, {});
  ASSERT_EQ(db.PageCount, 9000);
  std::int32_t pages = 0;
  EXPECT_EQ(ReadFilePageCount(PageOf(db.Bytes, 0), pages), 0);
  EXPECT_EQ(pages, 9000);
  const TPageHeader h = ParsePageHeader(PageOf(db.Bytes, 8088));
  EXPECT_EQ(h.m_type, 11);
  EXPECT_EQ(h.m_pageId.PageNo, 8088);
  EXPECT_EQ(PageOf(db.Bytes, 8087)[0], 0);  // padding is zero pages
}

TEST(SyntheticDb, RefusesCellsItCannotStore) {
  const SynthOptions o = OptionsFor("SQL2005");
  // Columns are given as name, type, length, precision, scale and nullability. Each cell just
  // breaks its limit: 2147483648 is one above the int range, 1.234 has three decimals where two
  // fit, and 2009 had no 29 February.
  const std::vector<std::pair<const char*, SynthTable>> cases = {
      {"NULL in NOT NULL", {"T", {{"Id", "int", 0, 0, 0, false}}, {{std::nullopt}}}},
      {"int overflow", {"T", {{"Id", "int"}}, {{"2147483648"}}}},
      {"too long", {"T", {{"Name", "varchar", 3}}, {{"abcd"}}}},
      {"too many decimals", {"T", {{"D", "decimal", 0, 5, 2}}, {{"1.234"}}}},
      {"bad date", {"T", {{"D", "datetime"}}, {{"2009-02-29"}}}},
      {"2008 type in 2005", {"T", {{"D", "date"}}, {{"2009-01-01"}}}},
      {"CLR type in 2005", {"T", {{"G", "geometry"}}, {{"0x00"}}}},
      {"unknown type", {"T", {{"X", "cursor"}}, {{"1"}}}},
      {"cell count", {"T", {{"A", "int"}, {"B", "int"}}, {{"1"}}}},
  };
  // Every table is built by itself, so a case that fails to throw is reported under its own label
  // and the others still run.
  for (const auto& [what, table] : cases)
    EXPECT_THROW(BuildSynthDatabase(o, {table}), std::invalid_argument) << what;
}

// Types the program refuses or shows as hex still build, so that its
// refusals can be tried on synthetic files.
TEST(SyntheticDb, BuildsTablesOfTypesTheProgramRefuses) {
  // Binary types are written as hex text and the xml as plain text, while std::nullopt stores a
  // NULL. SQL2008 is needed below, since the CLR types are refused for 2005.
  const SynthTable t{"Odd",
                     {{"Id", "int", 0, 0, 0, false}, {"Variant", "sql_variant"}, {"Doc", "xml"},
                      {"Node", "hierarchyid"}, {"Shape", "geometry"}, {"Place", "geography"}},
                     {{"1", "0x38010A000000", "<a/>", "0x58", "0x00", std::nullopt}}};
  const SynthDatabase db = BuildSynthDatabase(OptionsFor("SQL2008"), {t});
  ASSERT_NE(db.Find("Odd"), nullptr);
  EXPECT_EQ(db.Find("Odd")->RowCount, 1);
  EXPECT_EQ(db.Find("Odd")->DataPages.size(), 1u);
}

}  // namespace
}  // namespace kestrav::test

// Page routines: header decoding, torn-page bits, checksum, page count and
// recorded file name, copy, page streams, allocation unit ids.
#include "format/Page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "platform/ByteReader.h"
#include "support/CorpusManifest.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

using Page = std::vector<std::uint8_t>;

Page ZeroPage() { return Page(kPageSize, 0); }

void PutUtf16(Page& p, std::size_t at, const std::string& ascii) {
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    p[at + 2 * i] = static_cast<std::uint8_t>(ascii[i]);
    p[at + 2 * i + 1] = 0;
  }
}

std::uint32_t Checksum(const Page& p) {
  ByteReader r(p);
  std::uint32_t sum = 0;
  for (int i = 0; i < 2048; ++i)
    if (i != 15) sum ^= std::rotl(r.U32(4 * i), 15 - i / 128);
  return sum;
}

// A page with some content, protected by a checksum.
Page ChecksumPage() {
  Page p = ZeroPage();
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 31 + 7);
  p[0] = 1;
  p[1] = 1;
  p[5] = 0x02;
  PutU32(p, 60, Checksum(p));
  return p;
}

// A page with torn-page bits: pattern 1 at every sector end.
Page TornPage() {
  Page p = ZeroPage();
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 13 + 3);
  p[0] = 1;
  p[1] = 1;
  p[5] = 0x01;
  PutU32(p, 60, 0x5555'5555u);  // pattern 1, saved bits 01 for every sector
  for (int k = 1; k < 16; ++k) p[512 * k + 511] = static_cast<std::uint8_t>((p[512 * k + 511] & 0xFC) | 1);
  return p;
}

TEST(PageHeader, DecodesEveryField) {
  Page p = ZeroPage();
  for (std::size_t i = 0; i < 96; ++i) p[i] = static_cast<std::uint8_t>(i + 1);
  TPageHeader h = ParsePageHeader(p);
  EXPECT_EQ(h.m_headerVersion, 1);
  EXPECT_EQ(h.m_type, 2);
  EXPECT_EQ(h.m_typeFlagBits, 3);
  EXPECT_EQ(h.m_level, 4);
  EXPECT_EQ(h.m_flagBits, 0x0605);
  EXPECT_EQ(h.m_indexId, 0x0807);
  EXPECT_EQ(h.m_prevPage.PageNo, 0x0C0B0A09);
  EXPECT_EQ(h.m_prevPage.FileId, 0x0E0D);
  EXPECT_EQ(h.pminlen, 0x100F);
  EXPECT_EQ(h.m_nextPage.PageNo, 0x14131211);
  EXPECT_EQ(h.m_nextPage.FileId, 0x1615);
  EXPECT_EQ(h.m_slotCnt, 0x1817);
  EXPECT_EQ(h.m_objId, 0x1C1B1A19);
  EXPECT_EQ(h.m_freeCnt, 0x1E1D);
  EXPECT_EQ(h.m_freeData, 0x201F);
  EXPECT_EQ(h.m_pageId.PageNo, 0x24232221);
  EXPECT_EQ(h.m_pageId.FileId, 0x2625);
  EXPECT_EQ(h.m_reservedCnt, 0x2827);
  EXPECT_EQ(h.m_lsn.FileSeq, 0x2C2B2A29u);
  EXPECT_EQ(h.m_lsn.BlockOffset, 0x302F2E2Du);
  EXPECT_EQ(h.m_lsn.Slot, 0x3231);
  EXPECT_EQ(h.m_xactReserved, 0x3433);
  EXPECT_EQ(h.m_xdesId, 0x3A3938373635u);
  EXPECT_EQ(h.m_ghostRecCnt, 0x3C3B);
  EXPECT_EQ(h.m_tornBits, 0x403F3E3Du);
  EXPECT_EQ(ParsePageHeader(std::span(p).first(96)).m_tornBits, 0x403F3E3Du);
  EXPECT_THROW(ParsePageHeader(std::span(p).first(95)), FormatError);
}

TEST(PageIntegrity, Cases) {
  struct Case {
    const char* name;
    Page page;
    bool intact;
  };
  Page torn1535 = TornPage();
  torn1535[1535] ^= 3;  // pattern 2 at the end of sector 2
  Page torn511 = TornPage();
  torn511[511] ^= 3;  // sector 0 is not part of the scheme
  Page noProtection = ChecksumPage();
  noProtection[5] = 0x00;
  noProtection[100] ^= 0xFF;
  Page otherNibble = ChecksumPage();
  otherNibble[5] = 0x13;  // low nibble 3: no known protection
  Page badSum = ChecksumPage();
  badSum[60] ^= 1;
  Page highFlags = ChecksumPage();  // only the low nibble of byte 5 counts
  highFlags[5] = 0x82;
  PutU32(highFlags, 60, Checksum(highFlags));
  Page record = ChecksumPage();  // a page record: the sector field is ignored
  record.insert(record.end(), {0xAA, 0xBB, 0xCC, 0xDD});
  Case cases[] = {
      {"all zero", ZeroPage(), true},
      {"no protection, any content", noProtection, true},
      {"unknown protection", otherNibble, true},
      {"torn bits intact", TornPage(), true},
      {"torn bits, byte 1535 differs", torn1535, false},
      {"torn bits, byte 511 ignored", torn511, true},
      {"checksum matches", ChecksumPage(), true},
      {"checksum stored wrong", badSum, false},
      {"checksum, high nibble of byte 5 set", highFlags, true},
      {"8196-byte page record", record, true},
      {"short page", Page(8191, 0), false},
      {"empty", Page(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckPageIntegrity(c.page), c.intact) << c.name;
}

TEST(PageIntegrity, AnySingleByteChangeBreaksTheChecksum) {
  const Page good = ChecksumPage();
  ASSERT_TRUE(CheckPageIntegrity(good));
  for (std::size_t i = 0; i < kPageSize; ++i) {
    if (i >= 60 && i < 64) continue;
    Page p = good;
    p[i] ^= 0x5A;
    if (i == 5) p[i] = 0x02 | (p[i] & 0xF0);  // keep the checksum flag
    ASSERT_FALSE(CheckPageIntegrity(p)) << "byte " << i;
  }
}

TEST(FixTornBits, Cases) {
  // Every sector end carries 0xAD (low bits 01) before the fix.
  auto make = [](std::uint8_t flags, std::uint32_t t) {
    Page p = ZeroPage();
    p[5] = flags;
    PutU32(p, 60, t);
    for (int k = 0; k < 16; ++k) p[512 * k + 511] = 0xAD;  // low bits 01
    return p;
  };
  struct Case {
    const char* name;
    std::uint8_t flags;
    std::uint32_t tornBits;
    bool changes;
  };
  Case cases[] = {
      {"pattern 3 is not a pattern", 0x01, 0x03, false},
      {"pattern 0 is not a pattern", 0x01, 0x04, false},
      {"no torn-bits flag", 0x02, 0x05, false},
      {"T = 5, pattern 1", 0x01, 0x05, true},
      {"any byte 5 with bit 0 set", 0x03, 0x05, true},
  };
  for (const Case& c : cases) {
    Page p = make(c.flags, c.tornBits);
    const Page before = p;
    FixTornBits(p);
    if (!c.changes) {
      EXPECT_EQ(p, before) << c.name;
      continue;
    }
    // T = 5: sector 1 gets 01, sectors 2..15 get 00; other bits untouched.
    EXPECT_EQ(p[1023], 0xAD) << c.name;
    for (int k = 2; k < 16; ++k) EXPECT_EQ(p[512 * k + 511], 0xAC) << c.name << " sector " << k;
    EXPECT_EQ(p[511], 0xAD) << c.name;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (i % 512 == 511 && i != 511) continue;
      ASSERT_EQ(p[i], before[i]) << c.name << " byte " << i;
    }
  }
  Page shortPage(8000, 0xFF);
  shortPage[5] = 0x01;
  const Page before = shortPage;
  FixTornBits(shortPage);
  EXPECT_EQ(shortPage, before);
}

TEST(FixTornBits, RestoresWhatTheServerSaved) {
  Page original = ZeroPage();
  for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i * 7 + 1);
  original[5] = 0x01;
  std::uint32_t t = 2;  // pattern 2
  for (int k = 1; k < 16; ++k) t |= static_cast<std::uint32_t>(original[512 * k + 511] & 3) << (2 * k);
  PutU32(original, 60, t);
  Page written = original;
  for (int k = 1; k < 16; ++k) written[512 * k + 511] = static_cast<std::uint8_t>((written[512 * k + 511] & 0xFC) | 2);
  EXPECT_TRUE(CheckPageIntegrity(written));
  FixTornBits(written);
  EXPECT_EQ(written, original);
}

TEST(ReadFilePageCount, Cases) {
  struct Case {
    const char* name;
    std::int16_t slot0;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> bytes;
    std::int32_t result;
    std::int32_t count;
  };
  const std::vector<std::uint8_t> ff{0xFF, 0xFF, 0xFF, 0xFF};
  Case cases[] = {
      {"4096 pages", 96, {{200, {0x00, 0x10, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}}}, 0, 4096},
      {"first run of FF wins", 96, {{200, {7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}}, {300, {9, 0, 0, 0}}, {304, ff}}, 0, 7},
      {"run before the record is ignored", 400, {{200, {7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}}}, 1, 0},
      {"run right at the record start", 400, {{396, {0x20, 0, 0, 0}}, {400, ff}}, 0, 32},
      {"run just before slot 0", 100, {{8182, {5, 0, 0, 0}}, {8186, ff}}, 0, 5},
      {"three FF are not a run", 96, {{200, {0xFF, 0xFF, 0xFF}}}, 1, 0},
      {"start below 4", 3, {{0, {0xFF, 0xFF, 0xFF, 0xFF}}}, 1, 0},
      {"negative start", -2, {{200, {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}}}, 1, 0},
      {"start above 8188", 8189, {}, 1, 0},
  };
  for (const Case& c : cases) {
    Page p = ZeroPage();
    for (const auto& [at, b] : c.bytes) std::copy(b.begin(), b.end(), p.begin() + static_cast<long>(at));
    PutU16(p, 8190, static_cast<std::uint16_t>(c.slot0));
    std::int32_t count = -1;
    EXPECT_EQ(ReadFilePageCount(p, count), c.result) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
  }
  // A file header record of variable-length columns (2005 and later): the
  // size column, whatever the maximum size; the FF run only where the
  // columns do not hold a size of this file.
  const auto headerRecord = [](std::uint16_t fileId, std::uint32_t size, std::uint32_t maxSize) {
    Page p = ZeroPage();
    PutU16(p, 36, 5);  // the page header's file id
    const std::vector<std::uint8_t> record = {
        0x30, 0, 8, 0, 0, 0, 0, 0,  // status A (null bitmap, variable columns), fixed part ending at 8
        6, 0, 0,                    // 6 columns, their null bitmap
        6, 0,                       // 6 variable-length columns ending at:
        29, 0, 29, 0, 31, 0, 33, 0, 37, 0, 41, 0,
        0xA1, 0xB2, 0xC3, 0xD4,  // a binding id (4 bytes here), then an empty column
        static_cast<std::uint8_t>(fileId), static_cast<std::uint8_t>(fileId >> 8), 1, 0,
        static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8), 0, 0,
        static_cast<std::uint8_t>(maxSize), static_cast<std::uint8_t>(maxSize >> 8),
        static_cast<std::uint8_t>(maxSize >> 16), static_cast<std::uint8_t>(maxSize >> 24)};
    std::copy(record.begin(), record.end(), p.begin() + 96);
    PutU16(p, 8190, 96);
    return p;
  };
  std::int32_t size = -1;
  EXPECT_EQ(ReadFilePageCount(headerRecord(5, 256, 640), size), 0);
  EXPECT_EQ(size, 256);
  EXPECT_EQ(ReadFilePageCount(headerRecord(5, 300, 0xFFFFFFFF), size), 0);
  EXPECT_EQ(size, 300);
  // Another file's id in the columns: not this file's header record, and
  // no FF run follows.
  EXPECT_EQ(ReadFilePageCount(headerRecord(6, 256, 640), size), 1);

  // The last slot bytes hold FF FF: the record start is -1.
  Page allFf(kPageSize, 0xFF);
  std::int32_t count = -1;
  EXPECT_EQ(ReadFilePageCount(allFf, count), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ReadFilePageCount(Page(100, 0xFF), count), 1);
  EXPECT_EQ(count, 0);
}

TEST(FindMdfFileName, Cases) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, std::string>> texts;  // UTF-16LE at offset
    std::int16_t slot0;
    std::int32_t result;
    std::string fileName;
  };
  const std::string pad(40, ' ');
  Case cases[] = {
      {"path with a single space", {{200, "SALES_Data" + pad + "D:\\DATA\\SALES DB.MDF" + pad}}, 96, 0,
       "D:\\DATA\\SALES DB.mdf"},
      {"only log and secondary names",
       {{200, "SALES_Log" + pad + "D:\\DATA\\SALES_log.ldf" + pad}, {600, "X" + pad + "D:\\X.ndf" + pad}}, 96, 1, ""},
      {"logical name ending in .mdf", {{200, "Db.mdf" + pad + "c:\\Program Files\\DATA\\Db.mdf" + pad}}, 200, 0,
       "c:\\Program Files\\DATA\\Db.mdf"},
      {"no padding anywhere", {{200, "D:\\a.mdf"}}, 96, 1, ""},
      {"padding before the record start", {{196, "  D:\\a.mdf"}}, 204, 1, ""},
      {"padding at the record start", {{200, "  D:\\a.mdf"}}, 200, 0, "D:\\a.mdf"},
      {"mixed case extension", {{300, "  e:\\b.mDf  "}}, 96, 0, "e:\\b.mdf"},
      {"empty name", {{300, "  .MDF"}}, 96, 0, ".mdf"},
      {"negative record start", {{300, "  x.mdf"}}, -5, 1, ""},
      {".mdf past the slot array", {{8178, "  x.mdf"}}, 96, 1, ""},
  };
  for (const Case& c : cases) {
    Page p = ZeroPage();
    for (const auto& [at, t] : c.texts) PutUtf16(p, at, t);
    PutU16(p, 8190, static_cast<std::uint16_t>(c.slot0));
    std::string name = "junk";
    EXPECT_EQ(FindMdfFileName(p, name), c.result) << c.name;
    EXPECT_EQ(name, c.fileName) << c.name;
  }
}

TEST(FindMdfFileName, CutsAtNulAndConvertsToCodePage936) {
  Page chinese = ZeroPage();
  PutUtf16(chinese, 200, "  C:\\");
  const std::uint8_t shuju[] = {0x70, 0x65, 0x6E, 0x63};  // U+6570 U+636E in UTF-16LE
  std::copy(std::begin(shuju), std::end(shuju), chinese.begin() + 210);
  PutUtf16(chinese, 214, "\\db.mdf");
  PutU16(chinese, 8190, 96);
  std::string name;
  ASSERT_EQ(FindMdfFileName(chinese, name), 0);
  EXPECT_EQ(name, "C:\\数据\\db.mdf");

  Page nul = ZeroPage();
  PutUtf16(nul, 200, "  C:\\ab");
  PutUtf16(nul, 216, "zz.mdf");  // bytes 214 and 215 stay a NUL character
  PutU16(nul, 8190, 96);
  ASSERT_EQ(FindMdfFileName(nul, name), 0);
  EXPECT_EQ(name, "C:\\ab.mdf");

  EXPECT_EQ(FindMdfFileName(Page(8000, 0), name), 1);
  EXPECT_EQ(name, "");
}

TEST(CopyBytes, Cases) {
  std::vector<std::uint8_t> src{1, 2, 3, 4, 5};
  struct Case {
    const char* name;
    std::int32_t offset, count;
    bool throws;
    std::vector<std::uint8_t> dest;
  };
  Case cases[] = {
      {"middle", 1, 3, false, {2, 3, 4, 0, 0}},
      {"whole", 0, 5, false, {1, 2, 3, 4, 5}},
      {"count 0", 9, 0, false, {0, 0, 0, 0, 0}},
      {"negative count", -9, -1, false, {0, 0, 0, 0, 0}},
      {"past the end", 3, 3, true, {0, 0, 0, 0, 0}},
      {"negative offset", -1, 2, true, {0, 0, 0, 0, 0}},
      {"huge count", 1, 0x7FFFFFFF, true, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> dest(5, 0);
    if (c.throws)
      EXPECT_THROW(CopyBytes(src, dest, c.offset, c.count), FormatError) << c.name;
    else
      CopyBytes(src, dest, c.offset, c.count);
    EXPECT_EQ(dest, c.dest) << c.name;
  }
  std::vector<std::uint8_t> small(2, 0);
  EXPECT_THROW(CopyBytes(src, small, 0, 3), FormatError);
}

TEST(LocatePage, Cases) {
  struct Case {
    std::vector<std::int32_t> firsts;
    std::int32_t page, stream, position;
  };
  Case cases[] = {
      {{}, 77, 0, 77},         {{100, 250}, 0, 0, 0},    {{100, 250}, 99, 0, 99},
      {{100, 250}, 100, 1, 0}, {{100, 250}, 249, 1, 149}, {{100, 250}, 250, 2, 0},
      {{100, 250}, 260, 2, 10},
  };
  for (const Case& c : cases) {
    std::int32_t stream = -1, position = -1;
    EXPECT_EQ(LocatePage(c.firsts, c.page, stream, position), 0);
    EXPECT_EQ(stream, c.stream) << "page " << c.page;
    EXPECT_EQ(position, c.position) << "page " << c.page;
  }
}

TEST(SplitAllocUnitId, Cases) {
  struct Case {
    std::uint64_t id;
    std::int32_t objId;
    std::uint16_t indexId;
  };
  Case cases[] = {
      {(256ull << 48) | (164ull << 16) | 0xBEEF, 164, 256},
      {(256ull << 48) | (164ull << 16), 164, 256},
      {0x0000'FFFF'FFFF'0000ull, -1, 0},
      {0xFFFF'FFFF'FFFF'FFFFull, -1, 0xFFFF},
      {0x0100'0000'0063'1234ull, 99, 256},
  };
  for (const Case& c : cases) {
    std::int32_t obj = 0;
    std::uint16_t index = 0;
    SplitAllocUnitId(static_cast<std::int64_t>(c.id), obj, index);
    EXPECT_EQ(obj, c.objId) << std::hex << c.id;
    EXPECT_EQ(index, c.indexId) << std::hex << c.id;
  }
}

// ---- Real data files ----

struct CorpusFile {
  std::filesystem::path path;
  std::string file;  // relative to the corpus, as MANIFEST.tsv names it
  std::vector<std::uint8_t> bytes;
  std::size_t Pages() const { return bytes.size() / kPageSize; }
  std::span<const std::uint8_t> PageAt(std::size_t n) const {
    return std::span(bytes).subspan(n * kPageSize, kPageSize);
  }
};

std::vector<CorpusFile> LoadCorpus() {
  std::vector<CorpusFile> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(test::CorpusDir())) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext != ".mdf" && ext != ".ndf") continue;
    std::ifstream in(e.path(), std::ios::binary);
    files.push_back({e.path(), std::filesystem::relative(e.path(), test::CorpusDir()).generic_string(),
                     std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {})});
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return files;
}

bool IsServerPage(std::span<const std::uint8_t> p) { return p[0] == 1 && p[1] >= 1 && p[1] <= 19; }

TEST(PageCorpus, EveryServerPageIsIntactAndAnyDamageShows) {
  KESTRAV_REQUIRE_CORPUS();
  const auto files = LoadCorpus();
  ASSERT_FALSE(files.empty());
  std::map<int, int> byProtection;
  for (const auto& f : files) {
    // Each file as its manifest line gives it: its size, whole pages.
    const auto line = test::ManifestLineOf(f.file);
    ASSERT_TRUE(line) << f.file << " has no line in MANIFEST.tsv";
    ASSERT_EQ(f.bytes.size(), line->SizeBytes) << f.path;
    ASSERT_EQ(f.bytes.size() % kPageSize, 0u) << f.path;
    ASSERT_TRUE(line->Pages) << f.path;
    EXPECT_EQ(f.Pages(), *line->Pages) << f.path;
    int pages = 0;
    for (std::size_t n = 0; n < f.Pages(); ++n) {
      auto page = f.PageAt(n);
      if (!IsServerPage(page)) continue;
      ++pages;
      const int protection = page[5] & 0x0F;
      ++byProtection[protection];
      ASSERT_TRUE(CheckPageIntegrity(page)) << f.path << " page " << n;
      std::vector<std::uint8_t> copy(page.begin(), page.end());
      if (protection == 2) {
        // One changed byte outside the stored checksum, at a place that
        // depends on the page so that all of the page gets covered.
        std::size_t at = (n * 997 + 13) % kPageSize;
        if (at >= 60 && at < 64) at += 4;
        copy[at] ^= 0x01;
        ASSERT_FALSE(CheckPageIntegrity(copy)) << f.path << " page " << n << " byte " << at;
      } else if (protection == 1) {
        const std::size_t end = 512 * (1 + n % 15) + 511;
        copy[end] ^= 0x03;
        ASSERT_FALSE(CheckPageIntegrity(copy)) << f.path << " page " << n << " byte " << end;
      }
    }
    // Every data file starts with its file header page and its first PFS
    // page; a cut file keeps the pages it holds whole.
    EXPECT_GE(pages, 2) << f.path;
  }
  // The corpus holds pages of each protection: none, torn bits, checksum.
  EXPECT_GT(byProtection[0], 0);
  EXPECT_GT(byProtection[1], 0);
  EXPECT_GT(byProtection[2], 0);
}

// Known whole pages (their own protection agrees) pass the structural
// check, all but a handful of text pages whose records carry bytes the
// record format does not account for; the same pages with their tail from
// text, zeros or random bytes, as a page cut at a fragment boundary is
// read, fail.
TEST(PageCorpus, WholePagesAreConsistentInStructureAndCutOnesAreNot) {
  KESTRAV_REQUIRE_CORPUS();
  const auto files = LoadCorpus();
  int pages = 0, inconsistent = 0, cuts = 0, cutsPassing = 0;
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (const auto& f : files)
    for (std::size_t n = 0; n < f.Pages(); ++n) {
      auto original = f.PageAt(n);
      if (!IsServerPage(original) || (original[5] & 0x0F) == 0 || !CheckPageIntegrity(original)) continue;
      std::vector<std::uint8_t> page(original.begin(), original.end());
      FixTornBits(page);
      ++pages;
      if (!CheckPageStructure(page)) {
        ++inconsistent;
        EXPECT_EQ(page[1], PageType::Text) << f.path << " page " << n;
        continue;
      }
      // Cuts of 1 to 15 sectors, by the page number.
      const std::size_t sectors = 1 + n % 15;
      const std::size_t from = kPageSize - sectors * kSectorSize;
      const std::string text = "INSERT INTO authors VALUES ('172-32-1176', 'White', 'Johnson') ";
      for (int kind = 0; kind < 3; ++kind) {
        std::vector<std::uint8_t> cut = page;
        for (std::size_t i = from; i < kPageSize; ++i)
          cut[i] = kind == 0   ? static_cast<std::uint8_t>(text[i % text.size()])
                   : kind == 1 ? 0
                               : static_cast<std::uint8_t>(next() >> 16);
        if (cut == page) continue;
        ++cuts;
        if (CheckPageStructure(cut)) ++cutsPassing;
      }
    }
  EXPECT_GT(pages, 19000);
  EXPECT_LE(inconsistent, 10);
  EXPECT_GT(cuts, 50000);
  // A zero tail can leave a page whose slot array lies in an untouched
  // sector consistent; no more than a few in a hundred pass.
  EXPECT_LT(cutsPassing * 50, cuts) << cutsPassing << " of " << cuts;
}

TEST(CheckPageStructure, Cases) {
  // A data page of two records: fixed part 8 bytes, 2 columns, no variable part.
  Page p(kPageSize, 0);
  p[0] = 1;
  p[1] = PageType::Data;
  const auto put16 = [&p](std::size_t at, std::uint16_t v) {
    p[at] = static_cast<std::uint8_t>(v);
    p[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  const auto record = [&](std::size_t at) {
    p[at] = 0x10;           // primary record with a null bitmap
    put16(at + 2, 8);       // the column count at offset 8
    put16(at + 8, 2);       // two columns
    p[at + 10] = 0;         // the null bitmap: 11 bytes in all
  };
  record(96);
  record(107);
  put16(22, 2);                       // m_slotCnt
  put16(30, 118);                     // m_freeData
  put16(28, 8192 - 96 - 22 - 4);      // m_freeCnt
  put16(8190, 96);
  put16(8188, 107);
  ASSERT_TRUE(CheckPageStructure(p));
  EXPECT_FALSE(PageHasProtection(p));
  struct Row {
    const char* name;
    std::function<void(Page&)> change;
  };
  const Row rows[] = {
      {"header version 2", [](Page& q) { q[0] = 2; }},
      {"an unknown page type", [](Page& q) { q[1] = 99; }},
      {"free data inside the header", [&](Page&) { put16(30, 90); }},
      {"free data inside the slot array", [&](Page&) { put16(30, 8190); }},
      {"a slot inside the header", [&](Page&) { put16(8188, 40); }},
      {"a slot past the free data", [&](Page&) { put16(8188, 200); }},
      {"two slots on one record", [&](Page&) { put16(8188, 96); }},
      {"a record longer than the used area", [&](Page& q) { q[108] = 0; put16(107 + 2, 30); }},
      {"a free count the records do not leave", [&](Page&) { put16(28, 100); }},
      {"more slots than records", [&](Page&) { put16(22, 3); put16(8186, 0x4141); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Page kept = p;
    row.change(p);
    EXPECT_FALSE(CheckPageStructure(p));
    p = kept;
  }
  // A removed row's slot holds 0 and frees its bytes.
  put16(8188, 0);
  put16(28, 8192 - 96 - 11 - 4);
  EXPECT_TRUE(CheckPageStructure(p));
  EXPECT_TRUE(CheckPageStructure(Page(kPageSize, 0)));
  EXPECT_FALSE(CheckPageStructure(Page(100, 0)));
  p[5] = 1;
  EXPECT_TRUE(PageHasProtection(p));
}

// The file header record's size is the file's size in pages: that of its
// manifest line, or for a file cut short the size declared before the cut,
// so that the difference to the pages held shows.
TEST(PageCorpus, FileHeaderPageGivesTheFileSize) {
  KESTRAV_REQUIRE_CORPUS();
  std::size_t cut = 0;
  for (const auto& f : LoadCorpus()) {
    const auto line = test::ManifestLineOf(f.file);
    ASSERT_TRUE(line && line->Pages) << f.file << " has no pages in MANIFEST.tsv";
    ASSERT_EQ(f.Pages(), *line->Pages) << f.path;
    std::vector<std::uint8_t> page0(f.PageAt(0).begin(), f.PageAt(0).end());
    FixTornBits(page0);
    std::int32_t count = -1;
    ASSERT_EQ(ReadFilePageCount(page0, count), 0) << f.path;
    ASSERT_GT(count, 0) << f.path;
    if (const auto declared = test::DeclaredPagesOfCutFile(f.file)) {
      ++cut;
      EXPECT_EQ(static_cast<std::size_t>(count), *declared) << f.path;
      EXPECT_GT(static_cast<std::size_t>(count), f.Pages()) << f.path << ": the pages missing";
    } else {
      EXPECT_EQ(static_cast<std::size_t>(count), *line->Pages) << f.path;
    }
  }
  // Every pinned cut file is still in the corpus and was judged as cut.
  EXPECT_EQ(cut, test::CutCorpusFiles().size());
}

TEST(PageCorpus, FileListPageGivesTheRecordedPath) {
  KESTRAV_REQUIRE_CORPUS();
  const std::map<std::string, std::string> known = {
      {"ahaoouba__sqldata__pubs.mdf", "d:\\SQL\\MSSQL\\data\\pubs.mdf"},
      {"sankaranarayanan__BI__NORTHWND.MDF",
       "c:\\Program Files\\Microsoft SQL Server\\MSSQL10_50.SQLEXPRESS\\MSSQL\\DATA\\NORTHWND.mdf"},
      {"itsligo__sampledbs__pubs.mdf", "C:\\dbs\\pubs.mdf"},
      {"Apress__pro-asp.net-for-sql-server__SubSonicCMS.mdf",
       "D:\\Projects\\Apress\\Book1\\Chapter 08\\SubSonicStarter\\App_Data\\SubSonicCMS.mdf"},
      {"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__Database_SP.mdf",
       "c:\\Program Files\\Microsoft SQL Server\\MSSQL.1\\MSSQL\\DATA\\Database_SP.mdf"},
      {"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__Database_1.mdf",
       "c:\\Program Files\\Microsoft SQL Server\\MSSQL.1\\MSSQL\\DATA\\Database_1.mdf"},
  };
  int asserted = 0;
  for (const auto& f : LoadCorpus()) {
    ASSERT_GT(f.Pages(), 32u) << f.path;
    std::vector<std::uint8_t> page32(f.PageAt(32).begin(), f.PageAt(32).end());
    FixTornBits(page32);
    std::string name;
    const std::int32_t result = FindMdfFileName(page32, name);
    if (f.path.parent_path().filename() == "ndf-unknown") {
      EXPECT_EQ(result, 1) << f.path;
      continue;
    }
    ASSERT_EQ(result, 0) << f.path;
    EXPECT_EQ(name.substr(name.size() - 4), ".mdf");
    EXPECT_EQ(name.find("  "), std::string::npos) << name;
    auto it = known.find(f.path.filename().string());
    if (it != known.end()) {
      EXPECT_EQ(name, it->second) << f.path;
      ++asserted;
    }
  }
  EXPECT_EQ(asserted, static_cast<int>(known.size()));
}

// Page 0's file header record names the file's logical name (2005 and
// later; 2000 records hold none there).
TEST(PageCorpus, FileHeaderPageGivesTheLogicalName) {
  KESTRAV_REQUIRE_CORPUS();
  const std::map<std::string, std::string> known = {
      {"infstka__DB-2c4s__LR4_g1_2.ndf", "LR4_fg1_2"},
      {"infstka__DB-2c4s__LR4_g2_2.ndf", "LR4_fg2_2"},
      {"itsligo__sampledbs__northwnd.mdf", "Northwind"},
      {"CSharpProgramme__Database_Lab06__Books.mdf", "Books"},
      {"ahaoouba__sqldata__pubs.mdf", ""},
  };
  int asserted = 0;
  for (const auto& f : LoadCorpus()) {
    const auto it = known.find(f.path.filename().string());
    if (it == known.end()) continue;
    std::vector<std::uint8_t> page0(f.PageAt(0).begin(), f.PageAt(0).end());
    FixTornBits(page0);
    EXPECT_EQ(ReadLogicalFileName(page0), it->second) << f.path;
    ++asserted;
  }
  EXPECT_EQ(asserted, static_cast<int>(known.size()));
  EXPECT_EQ(ReadLogicalFileName(std::vector<std::uint8_t>(kPageSize, 0)), "");
}

}  // namespace
}  // namespace kestrav

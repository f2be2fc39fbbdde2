// Page recognition from the 96-byte header.
#include "scan/Recognition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/ByteReader.h"
#include "support/CorpusManifest.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

using Header = std::vector<std::uint8_t>;
// The low byte comes first, as at offsets 36 and 37 of the header.
constexpr std::array<std::uint8_t, 2> kFile1{1, 0};
constexpr std::array<std::uint8_t, 2> kFile3{3, 0};

// A data page (page 57 of file 1) as the server writes it.
Header DataPage() {
  // Whatever is not set below stays 0. Bytes 64 to 95 must stay so, because a single nonzero byte
  // there makes a header implausible.
  Header h(96, 0);
  h[0] = 1;
  h[1] = 1;
  h[4] = 0;
  h[5] = 0x02;
  PutU16(h, 22, 12);    // m_slotCnt
  PutU32(h, 24, 2073058421);  // m_objId
  PutU16(h, 28, 1000);  // m_freeCnt
  PutU16(h, 30, 7000);  // m_freeData
  PutU32(h, 32, 57);
  PutU16(h, 36, 1);
  // A nonzero value in the checksum field, so that the case which alters it really changes the
  // header.
  PutU32(h, 60, 0xDEADBEEF);
  return h;
}

// Page 0 or page 1 of file 1.
Header FirstPage(std::uint8_t type, std::uint32_t pageNo) {
  Header h(96, 0);
  h[0] = 1;
  h[1] = type;
  h[5] = 0x02;
  // Slot count 1 and object id 99 are given by their low bytes alone. Setting a high byte breaks
  // them: Byte(23, 1) turns the slot count into 257.
  h[22] = 1;
  h[24] = 99;
  PutU16(h, 28, 100);
  PutU16(h, 30, 8000);
  PutU32(h, 32, pageNo);
  PutU16(h, 36, 1);
  return h;
}
// Type and page number belong together: 15 goes with page 0 and 11 with page 1. With another
// number the page loses its special role, and page 0 renumbered to 1 counts as an ordinary page of
// the file.
Header FileHeaderPage() { return FirstPage(15, 0); }
Header PfsPage() { return FirstPage(11, 1); }

using Change = std::function<void(Header&)>;
// The lambda captures offset and value by copy, so a change stays valid in the table after this
// function has returned.
Change Byte(std::size_t at, std::uint8_t v) {
  return [=](Header& h) { h[at] = v; };
}
// Writes two bytes, low byte first. Word(36, 0xFFFE) therefore puts 0xFE at 36 and 0xFF at 37.
Change Word(std::size_t at, std::uint16_t v) {
  return [=](Header& h) { PutU16(h, at, v); };
}
// Applies a, then b, so b wins where both touch the same byte.
Change Both(Change a, Change b) {
  return [=](Header& h) { a(h), b(h); };
}

// The base is a function rather than a header, so each row starts from a fresh copy and changes
// cannot add up. The three flags are independent answers: a sound PFS page is also a page of the
// file, a file header page is not.
struct Case {
  const char* name;
  Header (*base)();
  Change change;
  std::array<std::uint8_t, 2> wanted;
  bool pageOfFile, fileHeader, pfs;
};

// Each row changes a sound header in one respect, or in two where the fields belong together, and
// asks all three recognisers. A rule that moves from one of them to another is noticed even if the
// intended one still answers correctly.
TEST(Recognition, Cases) {
  const Change none = [](Header&) {};
  // Rows in pairs pin the inclusive limits: m_freeData 96 and 8192 pass while 95 and 8193 fail,
  // type 19 passes and 20 fails, m_freeCnt stops at 8096 and m_reservedCnt at 8192. Byte 35 is the
  // top byte of the page number, so 0x80 there sets the sign bit. A level of 1 is accepted on an
  // index page (type 2) but not on a data page. Type flags 2 leave a PFS page recognised as such,
  // yet no longer as a page of the file.
  const Case cases[] = {
      {"data page", DataPage, none, kFile1, true, false, false},
      {"file header page", FileHeaderPage, none, kFile1, false, true, false},
      {"PFS page", PfsPage, none, kFile1, true, false, true},
      {"index page at level 1", DataPage, Both(Byte(1, 2), Byte(3, 1)), kFile1, true, false, false},
      {"data page at level 1", DataPage, Byte(3, 1), kFile1, false, false, false},
      {"page number 0, data page", DataPage, Word(32, 0), kFile1, false, false, false},
      {"page number 0, index page", DataPage, Both(Byte(1, 2), Word(32, 0)), kFile1, false, false, false},
      {"negative page number", DataPage, Byte(35, 0x80), kFile1, false, false, false},
      {"file header page, byte 4 = 0x08", FileHeaderPage, Byte(4, 0x08), kFile1, false, true, false},
      {"file header page, byte 4 = 0x01", FileHeaderPage, Byte(4, 0x01), kFile1, false, false, false},
      {"file header page, byte 5 anything", FileHeaderPage, Byte(5, 0xFF), kFile1, false, true, false},
      {"PFS page, byte 4 = 0x01", PfsPage, Byte(4, 0x01), kFile1, true, false, true},
      {"PFS page, type flags 2", PfsPage, Byte(2, 2), kFile1, false, false, true},
      {"file header page, type flags 2", FileHeaderPage, Byte(2, 2), kFile1, false, true, false},
      {"data page of file 1 while file 3 is wanted", DataPage, none, kFile3, false, false, false},
      {"file header page of file 1 while file 3 is wanted", FileHeaderPage, none, kFile3, false, false, false},
      {"PFS page of file 1 while file 3 is wanted", PfsPage, none, kFile3, false, false, false},
      {"data page of file 3", DataPage, Byte(36, 3), kFile3, true, false, false},
      {"file id 0x0101", DataPage, Byte(37, 1), kFile1, false, false, false},
      {"data page, m_freeData 95", DataPage, Word(30, 95), kFile1, false, false, false},
      {"data page, m_freeData 8193", DataPage, Word(30, 8193), kFile1, false, false, false},
      {"file header page, m_freeData 95", FileHeaderPage, Word(30, 95), kFile1, false, false, false},
      {"PFS page, m_freeData 8193", PfsPage, Word(30, 8193), kFile1, false, false, false},
      {"data page, m_freeData 96", DataPage, Word(30, 96), kFile1, true, false, false},
      {"data page, m_freeData 8192", DataPage, Word(30, 8192), kFile1, true, false, false},
      {"data page, byte 64 set", DataPage, Byte(64, 1), kFile1, false, false, false},
      {"data page, byte 95 set", DataPage, Byte(95, 0x80), kFile1, false, false, false},
      {"file header page, byte 80 set", FileHeaderPage, Byte(80, 1), kFile1, false, false, false},
      {"PFS page, byte 95 set", PfsPage, Byte(95, 1), kFile1, false, false, false},
      {"type 19", DataPage, Byte(1, 19), kFile1, true, false, false},
      {"type 20", DataPage, Byte(1, 20), kFile1, false, false, false},
      {"type 0", DataPage, Byte(1, 0), kFile1, false, false, false},
      {"header version 2", DataPage, Byte(0, 2), kFile1, false, false, false},
      {"file header page, version 2", FileHeaderPage, Byte(0, 2), kFile1, false, false, false},
      {"type flags 4", DataPage, Byte(2, 4), kFile1, true, false, false},
      {"type flags 3", DataPage, Byte(2, 3), kFile1, false, false, false},
      {"m_freeCnt 8096", DataPage, Word(28, 8096), kFile1, true, false, false},
      {"m_freeCnt 8097", DataPage, Word(28, 8097), kFile1, false, false, false},
      {"m_slotCnt 8097", DataPage, Word(22, 8097), kFile1, false, false, false},
      {"m_reservedCnt 8192", DataPage, Word(38, 8192), kFile1, true, false, false},
      {"m_reservedCnt 8193", DataPage, Word(38, 8193), kFile1, false, false, false},
      {"m_ghostRecCnt 8097", DataPage, Word(58, 8097), kFile1, false, false, false},
      {"file header page, m_ghostRecCnt 8097", FileHeaderPage, Word(58, 8097), kFile1, false, false, false},
      {"file header page, m_slotCnt 2", FileHeaderPage, Byte(22, 2), kFile1, false, false, false},
      {"file header page, m_slotCnt 257", FileHeaderPage, Byte(23, 1), kFile1, false, false, false},
      {"file header page, m_objId 98", FileHeaderPage, Byte(24, 98), kFile1, false, false, false},
      {"file header page, m_objId high byte", FileHeaderPage, Byte(27, 1), kFile1, false, false, false},
      {"file header page, level 1", FileHeaderPage, Byte(3, 1), kFile1, false, false, false},
      {"file header page, m_indexId set", FileHeaderPage, Byte(6, 1), kFile1, false, false, false},
      {"file header page, m_nextPage set", FileHeaderPage, Byte(21, 1), kFile1, false, false, false},
      {"PFS page, m_prevPage set", PfsPage, Byte(8, 1), kFile1, true, false, false},
      {"file header page numbered 1", FileHeaderPage, Byte(32, 1), kFile1, true, false, false},
      {"PFS page numbered 2", PfsPage, Byte(32, 2), kFile1, true, false, false},
      {"PFS page numbered 0x0101", PfsPage, Byte(33, 1), kFile1, true, false, false},
      {"checksum field is not examined", DataPage, Word(60, 0), kFile1, true, false, false},
  };
  for (const Case& c : cases) {
    Header h = c.base();
    c.change(h);
    EXPECT_EQ(IsPageOfFile(h, c.wanted), c.pageOfFile) << c.name;
    EXPECT_EQ(IsFileHeaderPage(h, c.wanted), c.fileHeader) << c.name;
    EXPECT_EQ(IsPfsPage(h, c.wanted), c.pfs) << c.name;
    // Only the first 96 bytes count: a sector or a page record gives the same.
    Header sector = h;
    // The filler is nonzero on purpose: a recogniser that tested bytes past 95 for zero would
    // change its answer here.
    sector.resize(512, 0xEE);
    EXPECT_EQ(IsPageOfFile(sector, c.wanted), c.pageOfFile) << c.name << " (sector)";
    EXPECT_EQ(IsFileHeaderPage(sector, c.wanted), c.fileHeader) << c.name << " (sector)";
    EXPECT_EQ(IsPfsPage(sector, c.wanted), c.pfs) << c.name << " (sector)";
    // Any header shorter than 96 bytes fails.
    std::span<const std::uint8_t> cut(h.data(), 95);
    EXPECT_FALSE(IsPageOfFile(cut, c.wanted)) << c.name;
    EXPECT_FALSE(IsFileHeaderPage(cut, c.wanted)) << c.name;
    EXPECT_FALSE(IsPfsPage(cut, c.wanted)) << c.name;
    EXPECT_FALSE(IsNextPage(cut, 1, 57, c.wanted)) << c.name;
  }
}

// IsNextPage needs three things at once: a plausible header of the wanted file, the given file
// number, and the expected page number. The rows break them one at a time.
TEST(Recognition, NextPage) {
  struct NextCase {
    const char* name;
    Change change;
    std::int16_t fileNo;
    std::int32_t expected;
    std::array<std::uint8_t, 2> wanted;
    bool result;
  };
  const Change none = [](Header&) {};
  // Word(34, 0x0100) sets byte 35 to 1, so page 57 becomes 0x01000039, which is 57 + 0x01000000:
  // all four bytes take part. The bytes 0xFE 0xFF are compared as they stand with the wanted id
  // and as the signed number -2 with the file number.
  const NextCase cases[] = {
      {"the expected page", none, 1, 57, kFile1, true},
      {"another page number", none, 1, 58, kFile1, false},
      {"another file number", none, 2, 57, kFile1, false},
      {"file 3, wanted 3", Byte(36, 3), 3, 57, kFile3, true},
      {"file 3, but file 1 wanted", Byte(36, 3), 3, 57, kFile1, false},
      {"plausible number, implausible header", Byte(64, 1), 1, 57, kFile1, false},
      {"large page number", Word(34, 0x0100), 1, 57 + 0x01000000, kFile1, true},
      {"file id -2", Word(36, 0xFFFE), -2, 57, {0xFE, 0xFF}, true},
  };
  for (const NextCase& c : cases) {
    Header record = DataPage();
    c.change(record);
    // 8196 bytes are a page of 8192 and four more. The filler after the header must not influence
    // the answer.
    record.resize(8196, 0x77);
    EXPECT_EQ(IsNextPage(record, c.fileNo, c.expected, c.wanted), c.result) << c.name;
  }
}

// The wanted file id decides: the pages of file 3 are the pages of the file
// only when file 3 is the one looked for.
TEST(Recognition, TheWantedFileIdDecides) {
  Header data = DataPage();
  // Only the low byte changes. The high byte at 37 is already 0, so the id reads as 3.
  data[36] = 3;
  Header page0 = FileHeaderPage(), page1 = PfsPage();
  page0[36] = page1[36] = 3;
  EXPECT_FALSE(IsPageOfFile(data, kFile1));
  EXPECT_FALSE(IsFileHeaderPage(page0, kFile1));
  EXPECT_FALSE(IsPfsPage(page1, kFile1));
  // The file number passed in agrees with the header, yet the answer is no: the wanted id is a
  // condition of its own.
  EXPECT_FALSE(IsNextPage(data, 3, 57, kFile1));
  EXPECT_TRUE(IsPageOfFile(data, kFile3));
  EXPECT_TRUE(IsFileHeaderPage(page0, kFile3));
  EXPECT_TRUE(IsPfsPage(page1, kFile3));
  EXPECT_TRUE(IsNextPage(data, 3, 57, kFile3));
  EXPECT_FALSE(IsNextPage(data, 3, 56, kFile3));
}

// Real files: page 0 and page 1 are recognised, every page of the server is
// a page of its file, and the pages follow each other as a run takes them.
// Each file is judged by its manifest line; a file cut short is recognised
// the same way over the pages it holds.
TEST(RecognitionCorpus, RealFilesAreRecognised) {
  KESTRAV_REQUIRE_CORPUS();
  // Server pages of a file that do not follow as a run takes them: 18 text
  // pages of NewDB3.mdf (pages 188 to 260) carry page numbers above 124000,
  // left over from another file in space the server reused.
  const std::map<std::string, int> outOfRun = {
      {"598/Apress__beg-sql-server-2005-express-db-apps-w-VB-express__NewDB3.mdf", 18},
  };
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(test::CorpusDir())) {
    std::string ext = e.path().extension().string();
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF, which a plain char may hold.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!e.is_regular_file() || (ext != ".mdf" && ext != ".ndf")) continue;
    // Relative and with forward slashes, the form in which the keys of outOfRun are written.
    const std::string file = std::filesystem::relative(e.path(), test::CorpusDir()).generic_string();
    SCOPED_TRACE(file);
    const auto line = test::ManifestLineOf(file);
    ASSERT_TRUE(line && line->Pages) << "no pages in MANIFEST.tsv";
    std::ifstream in(e.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), line->SizeBytes);
    // The division drops a partial page at the end, so a file cut inside a page is counted by its
    // whole pages.
    ASSERT_EQ(bytes.size() / 8192, *line->Pages);
    // Stops here for a shorter file, because the id bytes and the headers of pages 0 and 1 are
    // read without further checks.
    ASSERT_GE(bytes.size(), 2u * 8192);
    std::span<const std::uint8_t> all(bytes);
    // The id comes from the file's own page 0, so secondary files are judged by their own number
    // instead of 1.
    const std::array<std::uint8_t, 2> id{bytes[36], bytes[37]};
    const std::int16_t fileNo = static_cast<std::int16_t>(bytes[36] | (bytes[37] << 8));
    ++files;
    EXPECT_TRUE(IsFileHeaderPage(all.first(96), id));
    EXPECT_FALSE(IsPageOfFile(all.first(96), id));
    EXPECT_TRUE(IsPfsPage(all.subspan(8192, 96), id));
    // One more in the low byte always gives a different id; 255 wraps to 0, which still differs.
    const std::array<std::uint8_t, 2> other{static_cast<std::uint8_t>(id[0] + 1), id[1]};
    EXPECT_FALSE(IsFileHeaderPage(all.first(96), other));
    int pages = 0, ofFile = 0, next = 0;
    // Starts at page 1, since page 0 is a file header page and IsPageOfFile refuses it.
    for (std::size_t n = 1; n < bytes.size() / 8192; ++n) {
      auto page = all.subspan(n * 8192, 8192);
      // Passes over pages without a version 1 header of type 1 to 19, such as pages of zeros. They
      // count neither for nor against the recognisers.
      if (page[0] != 1 || page[1] < 1 || page[1] > 19) continue;
      ++pages;
      if (IsPageOfFile(page.first(96), id)) ++ofFile;
      // The position in the file serves as the expected number: the page at offset n * 8192 has to
      // call itself n.
      if (IsNextPage(page, fileNo, static_cast<std::int32_t>(n), id)) ++next;
    }
    EXPECT_GT(pages, 0);
    EXPECT_EQ(ofFile, pages);
    const auto off = outOfRun.find(file);
    // An exact count, not a lower limit: for the listed file exactly 18 pages must fall out of the
    // run, and for the others none.
    EXPECT_EQ(next, pages - (off == outOfRun.end() ? 0 : off->second));
  }
  // Without this, a corpus folder holding no database file would let the test pass with nothing
  // examined.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace kestrav

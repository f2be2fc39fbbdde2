// The fragment store format: names, records, append/rewrite/read, and the
// whole-store invariant check.
#include "scan/StoreRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>

#include "platform/ByteReader.h"
#include "platform/Text.h"
#include "support/DiskImages.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

constexpr std::int32_t kGap = -1;  // a block that fills a gap: no page of the file

// Page `pageNo` of file `fileId` as the server writes it (page 0 a file
// header page, page 1 a PFS page, others data pages); a gap block is
// foreign bytes.
std::vector<std::uint8_t> MakePage(std::int32_t pageNo, std::int16_t fileId) {
  // Tests later read or patch these header bytes by offset: byte 1 is the page type (15, 11 or 1),
  // the page number sits at 32 and the file id at 36. Changing the layout here means changing the
  // PatchFile offsets in the invariant cases too.
  std::vector<std::uint8_t> p(kPageSize, 0);
  if (pageNo == kGap) {
    // The fill also covers the type, page number and file id bytes, so a gap block never carries
    // the header of a page of this file.
    std::fill(p.begin(), p.end(), 0xEE);
    return p;
  }
  p[0] = 1;
  p[1] = pageNo == 0 ? 15 : pageNo == 1 ? 11 : 1;
  p[5] = 0x02;
  PutU16(p, 22, 1);
  PutU32(p, 24, pageNo <= 1 ? 99 : 1977058079);
  PutU16(p, 28, 500);
  PutU16(p, 30, 7000);
  PutI32(p, 32, pageNo);
  PutU16(p, 36, static_cast<std::uint16_t>(fileId));
  // The body depends on the page number, so neighbouring pages differ beyond their headers: byte
  // 96 of page 42 holds 138. A read that returned the wrong record would fail the whole-page
  // comparison.
  for (std::size_t i = 96; i < 8000; ++i) p[i] = static_cast<std::uint8_t>(i + pageNo);
  return p;
}

// Entry i of the list is written at sector at + 16 * i. A gap block takes up its 16 sectors and
// one record like a real page, so the pages behind it keep their places.
struct FragmentSpec {
  std::int32_t at;                   // sector of its first page
  std::vector<std::int32_t> pages;  // page numbers, kGap for a gap block
};

// The sector serves twice: as the number in the file's name and as the sector of its first record.
// The invariant check compares the two.
struct HeadSpec {
  std::int32_t sector;
  std::vector<std::int32_t> pages;
};

struct StoreSpec {
  std::int16_t fileId = 1;
  std::vector<FragmentSpec> fragments;
  std::vector<HeadSpec> heads;
};

// Below sector 15 there are fewer than 15 sectors in front of the fragment, too few for the 7680
// lead-in bytes, so the result is empty. From 15 on, each byte is the low byte of the sector: 5000
// gives 136.
std::vector<std::uint8_t> LeadInFor(std::int32_t at) {
  std::vector<std::uint8_t> leadIn;
  if (at >= 15) leadIn.assign(kLeadInSize, static_cast<std::uint8_t>(at));
  return leadIn;
}

// Writes a store with the library, as a scan would; returns the fragment
// file's path.
std::string WriteStore(const std::string& folder, const StoreSpec& spec) {
  // The tests use EXPECT in here because the function returns a value and ASSERT only compiles in
  // functions returning void. A failed step is recorded and the writing goes on.
  const std::string fragmentPath = folder + "/allmdf";
  // Even a store with no fragments needs this file, since the invariant check reports a missing
  // sysinfo.
  EXPECT_EQ(WriteSysinfoFile(folder + "/" + kSysinfoFileName, 8), 0);
  TFileStream fragments, index;
  EXPECT_TRUE(fragments.Create(fragmentPath));
  EXPECT_TRUE(index.Create(folder + "/" + FragmentIndexFileName(spec.fileId)));
  // Running total of page records over all fragments. An index record stores where its run ends,
  // not where it starts, so runs of 3 and 5 pages get positions 3 and 8.
  std::int32_t records = 0;
  for (const FragmentSpec& f : spec.fragments) {
    for (std::size_t i = 0; i < f.pages.size(); ++i) {
      EXPECT_EQ(AppendPageRecord(fragments, MakePage(f.pages[i], spec.fileId),
                                 f.at + 16 * static_cast<std::int32_t>(i)),
                0);
      ++records;
    }
    // Written after the run's pages because the total must already include them. The page id is
    // taken from the first entry, so a fragment in a spec must have at least one page.
    EXPECT_EQ(AppendFragmentRecord(index, records, static_cast<std::int32_t>(f.pages.size()), f.pages.front(),
                                   f.at, LeadInFor(f.at)),
              0);
  }
  for (const HeadSpec& h : spec.heads) {
    TFileStream head;
    // Created before any page is written, so a head with an empty page list still leaves an empty
    // file behind, which one of the invariant cases relies on.
    EXPECT_TRUE(head.Create(folder + "/" + HeadPageFileName(h.sector)));
    for (std::size_t i = 0; i < h.pages.size(); ++i)
      EXPECT_EQ(AppendPageRecord(head, MakePage(h.pages[i], spec.fileId),
                                 h.sector + 16 * static_cast<std::int32_t>(i)),
                0);
  }
  return fragmentPath;
}

std::vector<std::int32_t> Range(std::int32_t first, std::int32_t count) {
  std::vector<std::int32_t> v;
  for (std::int32_t i = 0; i < count; ++i) v.push_back(first + i);
  return v;
}

// Signed, so that results compare directly with the signed sizes in the tests. A missing file
// throws instead of giving a size.
std::int64_t FileSize(const std::string& path) {
  return static_cast<std::int64_t>(std::filesystem::file_size(path));
}

// The form of std::equal with both end iterators also compares lengths, so a file that is only a
// prefix of the other is not equal. A file that cannot be opened reads as empty.
bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

// Overwrites bytes in place and leaves the rest of the file alone. An offset at the end makes the
// file longer: one byte at offset 2 turns a 2-byte sysinfo into 3 bytes. A failed ASSERT leaves
// only this helper, not the calling test.
void PatchFile(const std::string& path, std::int64_t offset, std::vector<std::uint8_t> bytes) {
  TFileStream s;
  ASSERT_TRUE(s.OpenWrite(path));
  ASSERT_EQ(s.Seek(offset), offset);
  ASSERT_EQ(s.Write(bytes), static_cast<std::int64_t>(bytes.size()));
}

// Four bytes, lowest first, as the store keeps its numbers: 4017 becomes B1 0F 00 00.
std::vector<std::uint8_t> Le32(std::int32_t v) {
  std::vector<std::uint8_t> b(4);
  PutI32(b, 0, v);
  return b;
}

TEST(StoreNames, Cases) {
  // The number is appended in plain decimal without padding, so sector 0 gives a single digit.
  EXPECT_EQ(HeadPageFileName(123456), "hmdf123456");
  EXPECT_EQ(HeadPageFileName(0), "hmdf0");
  EXPECT_EQ(FragmentIndexFileName(1), "ctlinfo1");
  EXPECT_EQ(FragmentIndexFileName(3), "ctlinfo3");
  EXPECT_EQ(TailFileName(3), "tails3");
  EXPECT_STREQ(kSysinfoFileName, "sysinfo");
  EXPECT_STREQ(kBitmapFileName, "bitmap");
}

TEST(StoreRecords, ByteLayout) {
  std::vector<std::uint8_t> page = MakePage(42, 1);
  page.resize(8196, 0x99);  // a page record's tail is not taken from the page
  // The four bytes behind the page are the sector. The input page ends in 0x99 bytes there, so
  // finding FE FF FF FF, which is -2 with the lowest byte first, shows that the encoder wrote its
  // own value over them.
  auto bytes = EncodePageRecord(page, -2);
  ASSERT_EQ(bytes.size(), 8196u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 8192, page.begin()));
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 8192, bytes.end()),
            (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  TPageRecord back;
  ASSERT_TRUE(DecodePageRecord(bytes, back));
  EXPECT_EQ(back.Sector, -2);
  // One byte less than a full record must be refused.
  EXPECT_FALSE(DecodePageRecord(std::span(bytes).first(8195), back));

  TFragmentRecord f;
  f.FilePos = 8;
  f.Length = 5;
  // Four different bytes, so a swapped byte order could not go unnoticed.
  f.PageId = 0x01020304;
  f.At = -7;
  f.LeadIn.fill(0x5A);
  auto fb = EncodeFragmentRecord(f);
  // Four 4-byte numbers and the 7680 lead-in bytes make 7696. The checks on bytes 16 and 7695 pin
  // both ends of the lead-in.
  ASSERT_EQ(fb.size(), 7696u);
  ByteReader r(fb);
  EXPECT_EQ(r.I32(0), 8);
  EXPECT_EQ(r.I32(4), 5);
  EXPECT_EQ(r.U32(8), 0x01020304u);
  EXPECT_EQ(r.I32(12), -7);
  EXPECT_EQ(fb[16], 0x5A);
  EXPECT_EQ(fb[7695], 0x5A);
  TFragmentRecord fback;
  ASSERT_TRUE(DecodeFragmentRecord(fb, fback));
  EXPECT_EQ(fback.FilePos, 8);
  EXPECT_EQ(fback.PageId, 0x01020304);
  EXPECT_EQ(fback.LeadIn, f.LeadIn);
  EXPECT_FALSE(DecodeFragmentRecord(std::span(fb).first(7695), fback));
}

TEST(StoreFiles, RoundTripKeepsEveryInvariant) {
  const std::string dir = test::TempDir("StoreRoundTrip");
  StoreSpec spec;
  spec.fragments = {{5000, Range(100, 5)}, {9000, Range(7, 2)}};
  spec.heads = {{800, Range(0, 41)}};
  const std::string path = WriteStore(dir, spec);

  TFileStream fragments, index, head;
  ASSERT_TRUE(fragments.OpenRead(path));
  ASSERT_TRUE(index.OpenRead(dir + "/ctlinfo1"));
  ASSERT_TRUE(head.OpenRead(dir + "/hmdf800"));
  EXPECT_EQ(PageRecordCount(fragments), 7);
  EXPECT_EQ(FragmentRecordCount(index), 2);
  EXPECT_EQ(PageRecordCount(head), 41);

  TPageRecord rec;
  for (std::int64_t i = 0; i < 7; ++i) {
    ASSERT_EQ(ReadPageRecord(fragments, i, rec), 0);
    // Records 0 to 4 belong to the first fragment and 5 and 6 to the second: record 6 is page 7 +
    // 6 - 5 = 8, at sector 9000 + 16 = 9016.
    const std::int32_t pageNo = i < 5 ? 100 + static_cast<std::int32_t>(i) : 7 + static_cast<std::int32_t>(i) - 5;
    EXPECT_EQ(std::vector<std::uint8_t>(rec.Page.begin(), rec.Page.end()), MakePage(pageNo, 1)) << i;
    EXPECT_EQ(rec.Sector, i < 5 ? 5000 + 16 * i : 9000 + 16 * (i - 5)) << i;
  }
  // With seven records the valid indexes are 0 to 6. The count itself and a negative index both
  // return 1.
  EXPECT_EQ(ReadPageRecord(fragments, 7, rec), 1);
  EXPECT_EQ(ReadPageRecord(fragments, -1, rec), 1);
  ASSERT_EQ(ReadPageRecord(head, 32, rec), 0);
  EXPECT_EQ(ByteReader(rec.Page).I32(32), 32);

  // A plain data file's stride: record 3 of an 8192-byte-per-page file.
  std::vector<std::uint8_t> first8192(8192);
  // The stride of 8196 steps over whole records while the buffer takes only the 8192 page bytes,
  // leaving out the sector. Record 3 starts at byte 24588.
  ASSERT_EQ(ReadRecordAt(head, 3, 8196, first8192), 0);
  EXPECT_EQ(ByteReader(first8192).I32(32), 3);

  TFragmentRecord f;
  ASSERT_EQ(ReadFragmentRecord(index, 0, f), 0);
  // The position is the record count up to the end of the run, so a reader finds the first record
  // by subtracting the length: 5 - 5 = 0 here, and 7 - 2 = 5 for the second fragment.
  EXPECT_EQ(f.FilePos, 5);
  EXPECT_EQ(f.Length, 5);
  EXPECT_EQ(f.PageId, 100);
  EXPECT_EQ(f.At, 5000);
  EXPECT_EQ(f.LeadIn[0], static_cast<std::uint8_t>(5000));
  ASSERT_EQ(ReadFragmentRecord(index, 1, f), 0);
  EXPECT_EQ(f.FilePos, 7);
  EXPECT_EQ(ReadFragmentRecord(index, 2, f), 1);

  EXPECT_EQ(CheckStoreInvariants(path, 1), std::vector<std::string>{});
}

TEST(StoreFiles, ThreeAndFivePages) {
  const std::string dir = test::TempDir("StoreThreeFive");
  StoreSpec spec;
  spec.fragments = {{160, Range(20, 3)}, {4000, Range(50, 5)}};
  const std::string path = WriteStore(dir, spec);
  // Eight records of 8196 bytes, with no header or padding in the file.
  EXPECT_EQ(FileSize(path), 65568);
  EXPECT_EQ(FileSize(dir + "/ctlinfo1"), 2 * 7696);
  TFileStream index;
  ASSERT_TRUE(index.OpenRead(dir + "/ctlinfo1"));
  TFragmentRecord f;
  ASSERT_EQ(ReadFragmentRecord(index, 0, f), 0);
  EXPECT_EQ(f.FilePos, 3);
  EXPECT_EQ(f.Length, 3);
  ASSERT_EQ(ReadFragmentRecord(index, 1, f), 0);
  EXPECT_EQ(f.FilePos, 8);
  EXPECT_EQ(f.Length, 5);
  EXPECT_EQ(CheckStoreInvariants(path, 1), std::vector<std::string>{});
}

TEST(StoreFiles, LeadInOfAFragmentNearTheStartIsZero) {
  const std::string dir = test::TempDir("StoreLeadIn");
  TFileStream index;
  ASSERT_TRUE(index.Create(dir + "/ctlinfo1"));
  std::vector<std::uint8_t> sectors(kLeadInSize, 0x3C);
  // Sector 14 is the last start without a full lead-in: the empty span is accepted and the record
  // is filled with zeros. Sector 15 is the first with 15 sectors of 512 bytes, that is 7680, in
  // front of it.
  ASSERT_EQ(AppendFragmentRecord(index, 1, 1, 9, 14, {}), 0);
  ASSERT_EQ(AppendFragmentRecord(index, 2, 1, 30, 15, sectors), 0);
  // A lead-in that is neither empty nor complete is refused, and the count below shows that
  // nothing was appended for it.
  EXPECT_EQ(AppendFragmentRecord(index, 3, 1, 31, 31, std::span(sectors).first(512)), 1);
  EXPECT_EQ(FragmentRecordCount(index), 2);
  TFragmentRecord f;
  ASSERT_EQ(ReadFragmentRecord(index, 0, f), 0);
  EXPECT_EQ(f.At, 14);
  EXPECT_TRUE(std::all_of(f.LeadIn.begin(), f.LeadIn.end(), [](std::uint8_t b) { return b == 0; }));
  ASSERT_EQ(ReadFragmentRecord(index, 1, f), 0);
  EXPECT_TRUE(std::all_of(f.LeadIn.begin(), f.LeadIn.end(), [](std::uint8_t b) { return b == 0x3C; }));
}

// The tail file: records of the run's end sector, the first sector kept,
// then 7680 bytes; a record cut short is no record.
TEST(StoreFiles, TailRecordsByteLayoutAndReadBack) {
  const std::string dir = test::TempDir("StoreTails");
  TFileStream tails;
  ASSERT_TRUE(tails.Create(dir + "/tails1"));
  std::vector<std::uint8_t> bytes(kLeadInSize, 0x5A);
  // Distinct first and last bytes, so that the checks at offsets 8 and 8 + 7680 - 1 would notice a
  // payload shifted by one.
  bytes.front() = 1;
  bytes.back() = 2;
  ASSERT_EQ(AppendTailRecord(tails, 1000, 1064, bytes), 0);
  ASSERT_EQ(AppendTailRecord(tails, 3000, 3008, std::vector<std::uint8_t>(kLeadInSize, 0x11)), 0);
  // Three refusals: too few bytes, a negative sector, and 2^31, which is one more than a signed
  // 32-bit field can hold.
  EXPECT_EQ(AppendTailRecord(tails, 1, 2, std::span(bytes).first(512)), 1);
  EXPECT_EQ(AppendTailRecord(tails, -1, 2, bytes), 1);
  EXPECT_EQ(AppendTailRecord(tails, std::int64_t{1} << 31, 2, bytes), 1);
  tails.Close();
  std::vector<std::uint8_t> file = test::ReadBytes(dir + "/tails1");
  // Exactly two records of 7688 bytes, so the refused appends left no partial data.
  ASSERT_EQ(file.size(), 2u * (8 + kLeadInSize));
  EXPECT_EQ(ByteReader(file).I32(0), 1000);
  EXPECT_EQ(ByteReader(file).I32(4), 1064);
  EXPECT_EQ(file[8], 1);
  EXPECT_EQ(file[8 + kLeadInSize - 1], 2);
  // Half a third record: not read.
  file.insert(file.end(), 100, 0x77);
  ASSERT_TRUE(test::WriteBytes(dir + "/tails1", file));
  TFileStream read;
  ASSERT_TRUE(read.OpenRead(dir + "/tails1"));
  // The keys are the run end sectors in file order, and a key's place in the list is the index
  // ReadTailBytes takes. The 100 trailing bytes yield no key.
  EXPECT_EQ(ReadTailKeys(read), (std::vector<std::int32_t>{1000, 3000}));
  std::vector<std::uint8_t> kept;
  ASSERT_TRUE(ReadTailBytes(read, 0, kept));
  EXPECT_EQ(kept, bytes);
  ASSERT_TRUE(ReadTailBytes(read, 1, kept));
  EXPECT_EQ(kept, std::vector<std::uint8_t>(kLeadInSize, 0x11));
  // Index 2 is where the incomplete record lies. It must fail just as a negative index does.
  EXPECT_FALSE(ReadTailBytes(read, 2, kept));
  EXPECT_FALSE(ReadTailBytes(read, -1, kept));
}

TEST(StoreFiles, RewritingTheLastFragmentAfterAGap) {
  // Pages 100..104 at 5000, two foreign blocks, then 107..109 from 5112.
  const std::string dir = test::TempDir("StoreRewrite");
  StoreSpec spec;
  spec.fragments = {{800, Range(3, 2)}, {5000, Range(100, 5)}};
  const std::string path = WriteStore(dir, spec);
  TFileStream fragments, index;
  ASSERT_TRUE(fragments.OpenWrite(path));
  ASSERT_TRUE(index.OpenWrite(dir + "/ctlinfo1"));
  // These continue the last run without a jump: 5080 is 5000 + 16 * 5, and page 107 lands on 5080
  // + 32 = 5112.
  std::vector<std::int32_t> more{kGap, kGap, 107, 108, 109};
  for (std::size_t i = 0; i < more.size(); ++i)
    ASSERT_EQ(AppendPageRecord(fragments, MakePage(more[i], 1), 5080 + 16 * static_cast<std::int32_t>(i)), 0);
  const std::int64_t before = index.Size();
  // The first fragment holds 2 records and the last grows from 5 to 10, so its run now ends at 12.
  // Only these two fields change; page id, sector and lead-in are checked below to be the old
  // ones.
  ASSERT_EQ(RewriteLastFragmentRecord(index, 12, 10), 0);
  EXPECT_EQ(index.Size(), before);
  // The stream stays usable for appends after a rewrite.
  ASSERT_EQ(AppendFragmentRecord(index, 13, 1, 500, 20000, LeadInFor(20000)), 0);
  ASSERT_EQ(AppendPageRecord(fragments, MakePage(500, 1), 20000), 0);

  TFragmentRecord f;
  ASSERT_EQ(ReadFragmentRecord(index, 1, f), 0);
  EXPECT_EQ(f.FilePos, 12);
  EXPECT_EQ(f.Length, 10);
  EXPECT_EQ(f.PageId, 100);
  EXPECT_EQ(f.At, 5000);
  EXPECT_EQ(f.LeadIn[0], static_cast<std::uint8_t>(5000));
  ASSERT_EQ(ReadFragmentRecord(index, 0, f), 0);
  EXPECT_EQ(f.FilePos, 2);
  // Both streams are closed before the check opens the store by its path.
  fragments.Close();
  index.Close();
  EXPECT_EQ(CheckStoreInvariants(path, 1), std::vector<std::string>{});

  TFileStream empty;
  ASSERT_TRUE(empty.Create(dir + "/ctlinfo9"));
  // An index without records has no last one to rewrite, so the call returns 1, as does one on a
  // stream that was never opened.
  EXPECT_EQ(RewriteLastFragmentRecord(empty, 1, 1), 1);
  TFileStream closed;
  EXPECT_EQ(RewriteLastFragmentRecord(closed, 1, 1), 1);
  EXPECT_EQ(AppendPageRecord(closed, MakePage(5, 1), 0), 1);
  // One byte short of a page.
  EXPECT_EQ(AppendPageRecord(empty, std::vector<std::uint8_t>(8191), 0), 1);
  TPageRecord rec;
  EXPECT_EQ(ReadPageRecord(closed, 0, rec), 1);
}

TEST(StoreFiles, SysinfoHoldsExactlyTwoBytes) {
  const std::string dir = test::TempDir("StoreSysinfo");
  const std::string path = dir + "/sysinfo";
  ASSERT_EQ(WriteSysinfoFile(path, 64), 0);
  // The second write must replace the first: the file stays at two bytes and reads back as 8, not
  // 64.
  ASSERT_EQ(WriteSysinfoFile(path, 8), 0);
  EXPECT_EQ(FileSize(path), 2);
  std::int16_t value = 0;
  ASSERT_EQ(ReadSysinfoFile(path, value), 0);
  EXPECT_EQ(value, 8);
  EXPECT_EQ(ReadSysinfoFile(dir + "/none", value), 1);
  // Missing folders are not created; the write fails.
  EXPECT_EQ(WriteSysinfoFile(dir + "/no/such/folder/sysinfo", 8), 1);
}

// The batched appender writes the same bytes as AppendPageRecord, in
// pieces that end on batch boundaries of the file, whatever the file held
// before; the file holds everything after Flush, and appending again after
// the file was reopened continues at its end.
TEST(StoreFiles, BatchedAppenderWritesWhatAppendPageRecordWrites) {
  const std::string dir = test::TempDir("StoreBatched");
  // The count of the last case is rounded up: it is the smallest number of records whose bytes
  // fill at least one batch.
  const struct {
    const char* Name;
    std::int64_t Before;  // records already in the file
    std::int64_t Count;   // records appended
  } cases[] = {{"empty file, a few", 0, 3},
               {"empty file, past two batches", 0, 300},
               {"records already there", 77, 200},
               {"exactly one batch", 0, (kAppendBatchBytes + kPageRecordSize - 1) / kPageRecordSize}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case uses the same two names, so it depends on Create emptying what the case before
    // left there.
    const std::string plainPath = dir + "/plain", batchedPath = dir + "/batched";
    TFileStream plain, batched;
    ASSERT_TRUE(plain.Create(plainPath));
    ASSERT_TRUE(batched.Create(batchedPath));
    // These records go into both files without batching, so the appender starts in the middle of a
    // file: after 77 records that is byte 631092.
    for (std::int64_t k = 0; k < c.Before; ++k) {
      const auto page = MakePage(static_cast<std::int32_t>(k), 1);
      ASSERT_EQ(AppendPageRecord(plain, page, static_cast<std::int32_t>(16 * k)), 0);
      ASSERT_EQ(AppendPageRecord(batched, page, static_cast<std::int32_t>(16 * k)), 0);
    }
    {
      // The inner block ends the appender's life before the streams are closed. Its last record is
      // still pending then, and the destructor needs an open stream to write it.
      TBatchedAppender out(batched);
      for (std::int64_t k = c.Before; k < c.Before + c.Count; ++k) {
        const auto page = MakePage(static_cast<std::int32_t>(k), 1);
        ASSERT_EQ(AppendPageRecord(plain, page, static_cast<std::int32_t>(16 * k)), 0);
        ASSERT_EQ(out.AppendPageRecord(page, static_cast<std::int32_t>(16 * k)), 0);
        // What the file holds ends on a batch boundary or before the first one.
        const std::int64_t size = batched.Size();
        // Boundaries count from the start of the file, not from where this appender began, so the
        // existing records shorten the first piece.
        EXPECT_TRUE(size == c.Before * kPageRecordSize || size % kAppendBatchBytes == 0) << size;
      }
      // Must come before the Close below, as pending records are held in the appender and not in
      // the stream.
      ASSERT_EQ(out.Flush(), 0);
      EXPECT_EQ(batched.Size(), (c.Before + c.Count) * kPageRecordSize);
      // Reopened, as the scan reopens a head page file to extend it.
      batched.Close();
      ASSERT_TRUE(batched.OpenWrite(batchedPath));
      const auto page = MakePage(5, 1);
      ASSERT_EQ(AppendPageRecord(plain, page, 99), 0);
      // The appender refers to the stream object, so it carries on after the reopening. It has to
      // write at the new end of the file for the byte comparison to hold.
      ASSERT_EQ(out.AppendPageRecord(page, 99), 0);
    }  // flushed when it goes
    plain.Close();
    batched.Close();
    // Compared ahead of the contents, because a size mismatch prints two numbers while SameBytes
    // only says no.
    EXPECT_EQ(FileSize(batchedPath), FileSize(plainPath));
    EXPECT_TRUE(SameBytes(batchedPath, plainPath));
  }
  // A closed stream or a short page is refused.
  TFileStream closed;
  TBatchedAppender out(closed);
  EXPECT_EQ(out.AppendPageRecord(MakePage(2, 1), 0), 1);
  TFileStream open;
  ASSERT_TRUE(open.Create(dir + "/short"));
  TBatchedAppender shortPage(open);
  EXPECT_EQ(shortPage.AppendPageRecord(std::vector<std::uint8_t>(100), 0), 1);
}

// A write that fails is reported by the append that triggers it or by
// Flush, never lost silently.
TEST(StoreFiles, BatchedAppenderReportsAFailedWrite) {
  // Linux offers this device, where every write fails for lack of space. Other systems skip the
  // test.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TFileStream full;
  ASSERT_TRUE(full.OpenWrite("/dev/full"));
  TBatchedAppender out(full);
  std::int32_t failed = 0;
  // Appends can succeed while records are only being collected, so the loop stops at the first
  // failure and Flush covers the case where none of the 200 triggered a write.
  for (int k = 0; k < 200 && failed == 0; ++k) failed = out.AppendPageRecord(MakePage(k + 2, 1), 0);
  if (failed == 0) failed = out.Flush();
  EXPECT_EQ(failed, 1);
}

TEST(StoreInvariants, Cases) {
  using Damage = std::function<void(const std::string& dir, const std::string& fragmentPath)>;
  const Damage none = [](const std::string&, const std::string&) {};
  // Each case writes a store that the library accepts, applies the damage to the files on disk,
  // then runs the check. The violation is a part of the expected message, not all of it.
  struct Case {
    const char* name;
    std::vector<FragmentSpec> fragments;
    std::vector<HeadSpec> heads;
    Damage damage;
    std::string violation;  // "" when the store is sound
  };
  // Eight page records: 0 to 2 at sectors 4000 to 4032 and 3 to 7 at 8000 to 8064. The index
  // positions are therefore 3 and 8, which the expected messages build on.
  const std::vector<FragmentSpec> two = {{4000, Range(20, 3)}, {8000, Range(50, 5)}};
  const std::vector<HeadSpec> head = {{800, Range(0, 6)}};
  // Sixteen gap blocks stand for pages 102 to 117, so the next real page is 118. This is the
  // longest gap allowed; the list below has one block more and ends with 119.
  std::vector<std::int32_t> gapped = Range(100, 2);
  for (int i = 0; i < 16; ++i) gapped.push_back(kGap);
  gapped.push_back(118);
  std::vector<std::int32_t> tooLong = Range(100, 2);
  for (int i = 0; i < 17; ++i) tooLong.push_back(kGap);
  tooLong.push_back(119);
  // Patch offsets in ctlinfo1 are filepos 0, length 4, page id 8, sector 12 and lead-in from 16,
  // plus 7696 for the second record. In page files a record's sector is at 8192, so 8196 + 8192 is
  // the sector of record 1.
  const Case cases[] = {
      {"sound store", two, head, none, ""},
      {"no fragments, no head page file", {}, {}, none, ""},
      {"16 gap blocks inside a fragment", {{4000, gapped}}, {}, none, ""},
      {"gap blocks inside a head page file", {}, {{800, {0, 1, 2, kGap, kGap, 5}}}, none, ""},
      {"empty head page file", two, {{800, {}}}, none, ""},
      {"fragment at sector 0 with a zero lead-in", {{0, Range(5, 2)}}, {}, none, ""},
      {"stale index of another file id",
       two,
       {},
       [](const std::string& dir, const std::string&) {
         TFileStream s;
         ASSERT_TRUE(s.Create(dir + "/ctlinfo3"));
         // Position 99 and page 1 would not fit this store, so the case passes only if the index
         // of another file id is left unread.
         ASSERT_EQ(AppendFragmentRecord(s, 99, 1, 1, 1, {}), 0);
       },
       ""},
      {"17 gap blocks in a row", {{4000, tooLong}}, {}, none, "more than 16 pages in a row"},
      {"fragment ending with a gap block", {{4000, {100, 101, kGap}}}, {}, none, "the run ends with a page"},
      {"head page file ending with a gap block", {}, {{800, {0, 1, 2, kGap}}}, none, "the run ends with a page"},
      {"filepos off by one",
       two,
       {},
       [](const std::string& dir, const std::string&) { PatchFile(dir + "/ctlinfo1", 0, Le32(4)); },
       "filepos 4 is not 0 + length 3"},
      {"zero length",
       two,
       {},
       [](const std::string& dir, const std::string&) { PatchFile(dir + "/ctlinfo1", 4, Le32(0)); },
       "length 0"},
      {"extra page record in the fragment file",
       two,
       {},
       [](const std::string&, const std::string& path) {
         TFileStream s;
         ASSERT_TRUE(s.OpenWrite(path));
         // Sector 8080 and page 55 continue the last run correctly, which leaves the record count
         // as the only thing wrong.
         ASSERT_EQ(AppendPageRecord(s, MakePage(55, 1), 8080), 0);
       },
       "9 page records, the last fragment ends at 8"},
      {"fragment file cut short",
       two,
       {},
       [](const std::string&, const std::string& path) { std::filesystem::resize_file(path, 8196 * 7 + 100); },
       "not a multiple of 8196"},
      {"fragment index cut short",
       two,
       {},
       [](const std::string& dir, const std::string&) { std::filesystem::resize_file(dir + "/ctlinfo1", 7696 + 5); },
       "not a multiple of 7696"},
      {"pageid differs from the first page",
       two,
       {},
       [](const std::string& dir, const std::string&) { PatchFile(dir + "/ctlinfo1", 8, Le32(21)); },
       "first page of the run fails the page test"},
      {"at differs from the first page's sector",
       two,
       {},
       [](const std::string& dir, const std::string&) { PatchFile(dir + "/ctlinfo1", 12, Le32(4001)); },
       "sector 4000, expected 4001"},
      {"first page of another file",
       two,
       {},
       [](const std::string&, const std::string& path) { PatchFile(path, 36, {3, 0}); },
       "first page of the run fails the page test"},
      {"first page is a page 0",
       {{4000, {0, 1, 2}}},
       {},
       none,
       "allmdf: record 0: first page of the run fails the page test"},
      {"sectors do not rise by 16",
       two,
       {},
       [](const std::string&, const std::string& path) { PatchFile(path, 8196 + 8192, Le32(4017)); },
       "sector 4017, expected 4016"},
      {"lead-in not zero for a fragment at sector 3",
       {{3, Range(5, 2)}},
       {},
       [](const std::string& dir, const std::string&) { PatchFile(dir + "/ctlinfo1", 16 + 7679, {1}); },
       "lead-in of a fragment at sector 3 is not all zero"},
      {"index beyond the fragment file",
       two,
       {},
       [](const std::string& dir, const std::string&) {
         // Position 9 with length 6 still starts at 3, where the first fragment ends, so the chain
         // of positions holds and only the end beyond the eight records is at fault.
         PatchFile(dir + "/ctlinfo1", 7696, Le32(9));
         PatchFile(dir + "/ctlinfo1", 7696 + 4, Le32(6));
       },
       "lie outside the fragment file"},
      {"sysinfo missing",
       two,
       {},
       [](const std::string& dir, const std::string&) { std::filesystem::remove(dir + "/sysinfo"); },
       "sysinfo: missing"},
      {"sysinfo of 3 bytes",
       two,
       {},
       [](const std::string& dir, const std::string&) { PatchFile(dir + "/sysinfo", 2, {0}); },
       "sysinfo: 3 bytes, not 2"},
      {"sysinfo of cluster size 0",
       two,
       {},
       [](const std::string& dir, const std::string&) { PatchFile(dir + "/sysinfo", 0, {0, 0}); },
       "sysinfo: cluster size 0"},
      {"fragment index missing",
       two,
       {},
       [](const std::string& dir, const std::string&) { std::filesystem::remove(dir + "/ctlinfo1"); },
       "ctlinfo1: missing"},
      {"head page file named after another sector",
       {},
       head,
       [](const std::string& dir, const std::string&) {
         // The contents stay intact; only the name now disagrees with the sector in record 0.
         std::filesystem::rename(dir + "/hmdf800", dir + "/hmdf816");
       },
       "hmdf816: record 0: sector 800 differs from the name"},
      {"head page file without a page 0", {}, {{800, Range(2, 3)}}, none, "first page of the run fails"},
      {"head page file whose record 1 is no PFS page",
       {},
       head,
       [](const std::string& dir, const std::string&) { PatchFile(dir + "/hmdf800", 8196 + 1, {1}); },
       "hmdf800: record 1: is not the first PFS page"},
      {"head page file cut short",
       {},
       head,
       [](const std::string& dir, const std::string&) { std::filesystem::resize_file(dir + "/hmdf800", 8196 * 2 + 1); },
       "hmdf800: size 16393 is not a multiple of 8196"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A folder of its own for each case, so files left by one damage cannot reach the next.
    const std::string dir = test::TempDir("StoreInvariants" + std::to_string(n++));
    StoreSpec spec;
    spec.fragments = c.fragments;
    spec.heads = c.heads;
    const std::string path = WriteStore(dir, spec);
    c.damage(dir, path);
    const std::vector<std::string> found = CheckStoreInvariants(path, 1);
    std::string all;
    // The messages are joined because one damage may break several rules; the expected text may be
    // in any of them. A sound store, however, must give no message at all.
    for (const auto& v : found) all += v + "\n";
    if (c.violation.empty()) {
      EXPECT_TRUE(found.empty()) << c.name << ":\n" << all;
    } else {
      EXPECT_NE(all.find(c.violation), std::string::npos) << c.name << ":\n" << all;
    }
  }
}

TEST(StoreInvariants, HeadPageFilesOfAnotherFileIdAreCheckedAgainstTheirOwn) {
  const std::string dir = test::TempDir("StoreOtherId");
  StoreSpec spec;
  spec.fileId = 3;
  spec.fragments = {{4000, Range(20, 3)}};
  spec.heads = {{1600, Range(0, 4)}};
  const std::string path = WriteStore(dir, spec);
  StoreSpec older;  // a head page file of file 1 left by an earlier scan
  older.heads = {{96, Range(0, 3)}};
  // Written to a separate folder because WriteStore also creates allmdf and sysinfo, which would
  // replace those of the first store. Only the head page file is copied over.
  const std::string olderDir = test::TempDir("StoreOtherIdOlder");
  WriteStore(olderDir, older);
  std::filesystem::copy_file(olderDir + "/hmdf96", dir + "/hmdf96");
  // The pages in hmdf96 carry file id 1 while the check is asked about 3, and still no violation
  // is reported.
  EXPECT_EQ(CheckStoreInvariants(path, 3), std::vector<std::string>{});
  // The same store judged for file 1 has no index of file 1.
  auto found = CheckStoreInvariants(path, 1);
  // An ASSERT, since the next line indexes the first message. The missing index is the only
  // complaint: the head page files of both ids pass here as well.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], "ctlinfo1: missing");
}

// A row of the fragment table as the window shows it and reads it back.
TEST(FragmentTableCells, RoundTripAndNoNumber) {
  // The lowest value is written as a subtraction because 2147483648 does not fit an int, so it
  // cannot be negated as an int literal.
  const TFragmentRow row{-7, 2147483647, -2147483647 - 1, 15};
  // The row number is passed separately and becomes the first cell. It is not part of the row, so
  // parsing has no field to return it in.
  const std::vector<std::string> cells = FragmentRowCells(row, 12);
  EXPECT_EQ(cells, (std::vector<std::string>{"12", "-7", "2147483647", "-2147483648", "15"}));
  const TFragmentRow back = ParseFragmentCells(cells);
  EXPECT_EQ(back.FilePos, row.FilePos);
  EXPECT_EQ(back.Length, row.Length);
  EXPECT_EQ(back.PageId, row.PageId);
  EXPECT_EQ(back.At, row.At);
  // The fields are read filepos, length, pageid, at: the first that is no
  // number is the conversion error's.
  try {
    // Cell 0 is the row number, so the bad cells are length and page id. The error must name x,
    // the earlier one.
    ParseFragmentCells({"1", "3", "x", "y", "5"});
    // Reached only if nothing was thrown, which would otherwise let the test pass.
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "'x' is not a valid integer value");
  }
  EXPECT_THROW(ParseFragmentCells({"1", "2"}), EConvertError);  // cells the grid does not hold are empty
}

}  // namespace
}  // namespace kestrav

// The verifier over data files held in memory: real files of the corpus
// (each original is sound, so every page of it is verified, consistent or
// free), those files with a page of another database or a cut page put in,
// pages zeroed or cut off, and synthetic files whose other copy carries
// other owners at the same pages.
#include "assemble/Verify.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/SyntheticDb.h"
#include "support/TestPaths.h"
#include "assemble/AssemblyFixture.h"

namespace kestrav::test {
namespace {

std::vector<std::uint8_t> ReadCorpus(const std::string& name) {
  std::ifstream in(CorpusDir() + "/" + name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TVerifyResult VerifyBytes(std::vector<std::uint8_t> bytes) {
  const std::int64_t pages = static_cast<std::int64_t>(bytes.size()) / kPageSize;
  TMemoryPageSource source(std::move(bytes));
  return VerifyPages(source, pages);
}

const TNamedPage* Named(const TVerifyResult& r, std::int64_t page) {
  for (const TNamedPage& p : r.Named)
    if (p.PageNo == page) return &p;
  return nullptr;
}

void PutPage(std::vector<std::uint8_t>& into, std::int64_t page, const std::vector<std::uint8_t>& from,
             std::int64_t fromPage, std::size_t offset = 0) {
  std::copy(from.begin() + fromPage * kPageSize + static_cast<std::ptrdiff_t>(offset),
            from.begin() + (fromPage + 1) * kPageSize, into.begin() + page * kPageSize + static_cast<std::ptrdiff_t>(offset));
}

// Originals of each layout: SQL Server 2000 with torn-page bits, 2005
// pre-release and release, 2008, 2012, 2019 with checksums, and a
// secondary file.
const char* const kSoundFiles[] = {
    "539/ahaoouba__sqldata__pubs.mdf",
    "590/Apress__beg-sql-server-2005-express-db-apps-w-VB-express__Database_SP.mdf",
    "611/Apress__pro-asp.net-2.0-website-programming__NORTHWND.MDF",
    "655/itsligo__sampledbs__northwnd.mdf",
    "706/elennon__RAD_301__MvcMusicStore.mdf",
    "904/CSharpProgramme__Database_Lab06__Books.mdf",
    "ndf-unknown/infstka__DB-2c4s__LR4_g1_2.ndf",
};

TEST(Verify, EveryPageOfAnOriginalIsSound) {
  KESTRAV_REQUIRE_CORPUS();
  for (const char* name : kSoundFiles) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> bytes = ReadCorpus(name);
    ASSERT_FALSE(bytes.empty());
    const std::int64_t pages = static_cast<std::int64_t>(bytes.size()) / kPageSize;
    const TVerifyResult r = VerifyBytes(bytes);
    EXPECT_EQ(r.Suspect, 0);
    EXPECT_EQ(r.Missing, 0);
    EXPECT_EQ(r.Verified + r.Consistent + r.Free, pages);
    // The secondary file's header record is of a later layout, whose size
    // field the program does not read.
    if (std::string(name).find(".ndf") == std::string::npos) {
      EXPECT_EQ(r.DeclaredPages, pages);
    }
    EXPECT_TRUE(r.Whole());
    EXPECT_GT(r.Verified, r.Consistent);
  }
}

TEST(Verify, SecondaryFileIdComesFromItsHeaderPage) {
  KESTRAV_REQUIRE_CORPUS();
  // The manifest: the secondary file of file id 5.
  EXPECT_EQ(VerifyBytes(ReadCorpus("ndf-unknown/infstka__DB-2c4s__LR4_g1_2.ndf")).FileId, 5);
}

// Pages of another SQL Server 2019 database at the same page numbers:
// each page differs from the original and names other neighbours or owners.
TEST(Verify, APageOfAnotherDatabaseIsSuspect) {
  KESTRAV_REQUIRE_CORPUS();
  const std::vector<std::uint8_t> own = ReadCorpus("904/CSharpProgramme__Database_Lab06__Books.mdf");
  const std::vector<std::uint8_t> other = ReadCorpus("904/CSharpProgramme__Database_Lab06__ProductDB.mdf");
  for (std::int64_t page : {14, 17, 57, 116, 161, 170}) {
    SCOPED_TRACE(page);
    std::vector<std::uint8_t> mixed = own;
    PutPage(mixed, page, other, page);
    ASSERT_NE(mixed, own);
    const TVerifyResult r = VerifyBytes(mixed);
    const TNamedPage* named = Named(r, page);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->Class, TPageClass::Suspect);
    EXPECT_FALSE(r.Whole());
    EXPECT_FALSE(r.Tables.empty());
  }
}

// A page whose second half came from elsewhere fails its checksum.
TEST(Verify, ACutPageIsSuspect) {
  KESTRAV_REQUIRE_CORPUS();
  const std::vector<std::uint8_t> own = ReadCorpus("904/CSharpProgramme__Database_Lab06__Books.mdf");
  const std::vector<std::uint8_t> other = ReadCorpus("904/CSharpProgramme__Database_Lab06__ProductDB.mdf");
  std::vector<std::uint8_t> cut = own;
  PutPage(cut, 101, other, 101, 4096);
  ASSERT_NE(cut, own);
  const TVerifyResult r = VerifyBytes(cut);
  ASSERT_EQ(r.Named.size(), 1u);
  EXPECT_EQ(r.Named[0].PageNo, 101);
  EXPECT_EQ(r.Named[0].Class, TPageClass::Suspect);
  EXPECT_TRUE(r.Named[0].Faults & TPageFaults::Integrity);
  EXPECT_EQ(r.Suspect, 1);
}

// The boot page (9) is always allocated; pages past the end of a file cut
// short count up to its declared size.
TEST(Verify, ZeroedAndAbsentPagesAreMissing) {
  KESTRAV_REQUIRE_CORPUS();
  const std::vector<std::uint8_t> own = ReadCorpus("539/ahaoouba__sqldata__pubs.mdf");
  std::vector<std::uint8_t> zeroed = own;
  std::fill(zeroed.begin() + 9 * kPageSize, zeroed.begin() + 10 * kPageSize, 0);
  const TVerifyResult z = VerifyBytes(zeroed);
  ASSERT_NE(Named(z, 9), nullptr);
  EXPECT_EQ(Named(z, 9)->Class, TPageClass::Missing);
  EXPECT_EQ(z.Missing, 1);

  // Cut after page 99 (the manifest: 224 pages declared); the originals'
  // non-zero pages beyond are pages the file lacks (free ones among them
  // count as free).
  std::vector<std::uint8_t> shortFile(own.begin(), own.begin() + 100 * kPageSize);
  const TVerifyResult s = VerifyBytes(shortFile);
  EXPECT_EQ(s.DeclaredPages, 224);
  EXPECT_EQ(s.FilePages, 100);
  EXPECT_EQ(s.Verified + s.Consistent + s.Free + s.Missing + s.Suspect, 224);
  std::int64_t allocatedBeyond = 0;
  for (std::int64_t p = 100; p < 224; ++p) {
    const auto begin = own.begin() + p * kPageSize;
    if (std::any_of(begin, begin + kPageSize, [](std::uint8_t b) { return b != 0; })) ++allocatedBeyond;
  }
  EXPECT_GT(s.Missing, 0);
  EXPECT_LE(s.Missing, allocatedBeyond);
  EXPECT_FALSE(s.Whole());
}

// The synthetic pair: the same layout, but in the foreign file an empty
// table comes first, so its tables' pages carry other ids.
TEST(Verify, SyntheticPageOfAnotherOwnerIsSuspect) {
  const SynthDatabase& own = OwnDatabase();
  const SynthDatabase& foreign = ForeignDatabase();
  ASSERT_TRUE(VerifyBytes(own.Bytes).Whole());
  for (std::int64_t page : {17, 40, 60, 90}) {
    SCOPED_TRACE(page);
    std::vector<std::uint8_t> mixed = own.Bytes;
    PutPage(mixed, page, foreign.Bytes, page);
    ASSERT_NE(mixed, own.Bytes);
    const TVerifyResult r = VerifyBytes(mixed);
    const TNamedPage* named = Named(r, page);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->Class, TPageClass::Suspect);
    EXPECT_TRUE(named->Faults & (TPageFaults::Owner | TPageFaults::Catalog));
  }
}

// A page found at the wrong place (a piece placed one page off).
TEST(Verify, APageAtAnotherPlaceIsSuspect) {
  const SynthDatabase& own = OwnDatabase();
  std::vector<std::uint8_t> shifted = own.Bytes;
  PutPage(shifted, 41, own.Bytes, 42);
  const TVerifyResult r = VerifyBytes(shifted);
  const TNamedPage* named = Named(r, 41);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->Class, TPageClass::Suspect);
  EXPECT_TRUE(named->Faults & TPageFaults::PageNumber);
}

TEST(Verify, ClassAndFaultNames) {
  EXPECT_EQ(PageClassName(TPageClass::Verified), "verified");
  EXPECT_EQ(PageClassName(TPageClass::Missing), "missing");
  EXPECT_EQ(FaultNames(TPageFaults::Integrity | TPageFaults::Owner),
            (std::vector<std::string>{"checksum", "owner"}));
}

}  // namespace
}  // namespace kestrav::test

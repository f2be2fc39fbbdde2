// Pages cut where a piece of the file ended, mended by evidence: the tail
// that makes the page whole wherever the store holds it (the lead-in of
// any fragment, what follows any fragment's last record), the expected
// place first; a page no tail makes whole stays as read and is said.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assemble/AssemblyFixture.h"
#include "assemble/Combine.h"
#include "assemble/CreateMdf.h"
#include "assemble/CutPages.h"
#include "format/PageEvidence.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

using namespace test;

std::vector<Page> Cat(std::initializer_list<std::vector<Page>> parts) {
  std::vector<Page> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
std::vector<Page> Zeros(std::int32_t n) { return std::vector<Page>(static_cast<std::size_t>(n), ZeroPage()); }

// The first half of `first` and the second half of `second`: a record whose
// page was cut after 4 KiB, the next cluster on the volume read after it.
Page Halves(const Page& first, const Page& second) {
  Page p = first;
  std::copy(second.begin() + 4096, second.end(), p.begin() + 4096);
  return p;
}

const SynthDatabase& ChecksumDatabase() {
  static const SynthDatabase db = [] {
    auto options = OptionsFor("SQL2008");
    options.Protection = SynthProtection::Checksum;
    options.MinPages = 200;
    return BuildSynthDatabase(options, {CountingTable("Numbers", 2000, 40), CountingTable("Letters", 800, 40)});
  }();
  return db;
}

class CutPagesTest : public AssemblyTest {
 protected:
  static Page P(std::int32_t n) { return PageOf(OwnDatabase(), n); }
  static std::vector<Page> Pages(std::int32_t first, std::int32_t last) { return PagesOf(OwnDatabase(), first, last); }
};

TEST(PageEvidenceTest, ProofOfWholePages) {
  const Page torn = PageOf(OwnDatabase(), 40);
  const Page summed = PageOf(ChecksumDatabase(), 40);
  ASSERT_TRUE(PageHasProtection(torn));
  EXPECT_EQ(ProvePage(torn, 40, 1), TPageProof::Consistent);
  EXPECT_EQ(ProvePage(summed, 40, 1), TPageProof::Proven);
  // Another page number or file: refuted, whole as it is.
  EXPECT_EQ(ProvePage(torn, 41, 1), TPageProof::Refuted);
  EXPECT_EQ(ProvePage(summed, 40, 3), TPageProof::Refuted);
  // A second half from elsewhere: refuted by the checksum, by the torn bits.
  EXPECT_EQ(ProvePage(Halves(summed, PageOf(ChecksumDatabase(), 41)), 40, 1), TPageProof::Refuted);
  EXPECT_EQ(ProvePage(Cut(torn, 8), 40, 1), TPageProof::Refuted);
  // A tail whose torn bits agree but whose slot array points into a
  // record: the structure refutes it. (A tail of another page laid out
  // alike is only consistent: the expected place decides between such.)
  Page badSlots = torn;
  badSlots[8190] = static_cast<std::uint8_t>(badSlots[8190] + 3);
  EXPECT_TRUE(CheckPageIntegrity(badSlots));
  EXPECT_EQ(ProvePage(badSlots, 40, 1), TPageProof::Refuted);
  EXPECT_EQ(ProvePage(ZeroPage(), 0, 1), TPageProof::Refuted);
  EXPECT_EQ(ProvePage(Page(100, 1), 0, 1), TPageProof::Refuted);
}

constexpr char kUnmended99[] = "页面99被截断,存储中没有使它完整的后半部分,按读出的写入(page cut, rest not found)";

TEST_F(CutPagesTest, CombineTakesTheTailThatMakesThePageWholeWhereverItLies) {
  const Page cut99 = Cut(P(99), 8);
  const Page wrongTail = ForeignSectors(P(99), kLeadInSize);
  // A tail that keeps the torn bits and the structure but is not page 99's.
  Page altered = P(99);
  altered[6000] ^= 0x5A;
  ASSERT_EQ(ProvePage(altered, 99, 1), TPageProof::Consistent);
  struct Row {
    const char* name;
    std::vector<Frag> fragments;
    std::vector<std::int32_t> chosen;
    std::vector<Page> expected;
    std::vector<std::string> lines;
  };
  const std::vector<Row> rows = {
      {"the fragment that follows holds a wrong tail; another that begins with page 100 the right one",
       {{Pages(100, 119), 100, 6000, wrongTail}, {Pages(100, 104), 100, 9000, LeadInAfter(P(99), 8)}},
       {1},
       Cat({Pages(0, 119), Zeros(80)}),
       {"组合完毕"}},
      {"a torn-bit page's tail after another fragment's cut last record proves nothing: as read, and said",
       {{Pages(100, 119), 100, 6000, wrongTail}, {{Halves(P(150), P(99))}, 150, 9000, wrongTail}},
       {1},
       Cat({Pages(0, 98), {cut99}, Pages(100, 119), Zeros(80)}),
       {kUnmended99, "组合完毕"}},
      {"a gap after the cut page: mended from the fragment that begins with the next page",
       {{Pages(120, 149), 120, 6000, wrongTail}, {{P(100)}, 100, 9000, LeadInAfter(P(99), 8)}},
       {1},
       Cat({Pages(0, 99), Zeros(20), Pages(120, 149), Zeros(50)}),
       {"组合完毕"}},
      {"a torn-bit page's tail before a fragment of another page proves nothing",
       {{Pages(120, 149), 120, 6000, wrongTail}, {{P(160)}, 160, 9000, LeadInAfter(P(99), 8)}},
       {1},
       Cat({Pages(0, 98), {cut99}, Zeros(20), Pages(120, 149), Zeros(50)}),
       {kUnmended99, "组合完毕"}},
      {"no tail anywhere: the page as read, and said",
       {{Pages(100, 119), 100, 6000, wrongTail}},
       {1},
       Cat({Pages(0, 98), {cut99}, Pages(100, 119), Zeros(80)}),
       {kUnmended99, "组合完毕"}},
      {"two tails fit: the expected place's is taken, and said",
       {{Pages(100, 119), 100, 6000, LeadInAfter(P(99), 8)}, {{P(100)}, 100, 9000, LeadInAfter(altered, 8)}},
       {1},
       Cat({Pages(0, 119), Zeros(80)}),
       {"页面99被截断,有2个后半部分都一致,取第1行碎片前的(page cut: several tails fit)", "组合完毕"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    WriteStore(Cat({Pages(0, 98), {cut99}}), row.fragments, 8);
    OpenStore();
    ChooseRows(row.chosen);
    EXPECT_EQ(Combine(), TWriteStatus::Written);
    EXPECT_TRUE(SamePages(Written(), row.expected)) << Describe();
    EXPECT_EQ(Lines(), row.lines);
  }
}

TEST_F(CutPagesTest, AChecksumProvesTheTailAmongConsistentOnes) {
  const SynthDatabase& db = ChecksumDatabase();
  const Page page = PageOf(db, 60);
  const Page cut = Halves(page, PageOf(db, 75));
  const Page otherTail = LeadInAfter(PageOf(db, 61), 8);
  WriteStore(Cat({PagesOf(db, 0, 59), {cut}}),
             {{PagesOf(db, 61, 80), 61, 6000, otherTail}, {{PageOf(db, 90)}, 90, 9000, LeadInAfter(page, 8)}}, 8);
  OpenStore();
  TCutPageMender mender(*Store, 1);
  ASSERT_EQ(mender.Trials(), 2);
  Page mended = cut;
  const TCutPageFix fix = mender.Mend(mended, 60, 1);
  EXPECT_EQ(fix.Outcome, TCutOutcome::Mended);
  EXPECT_TRUE(fix.Proven);
  EXPECT_EQ(fix.Row, 2);
  EXPECT_EQ(fix.Clusters, 1);
  EXPECT_EQ(mended, page);
  // A checksum proves a tail wherever it lies: after another fragment's
  // cut last record.
  Fresh();
  WriteStore(Cat({PagesOf(db, 0, 59), {cut}}),
             {{PagesOf(db, 61, 80), 61, 6000, otherTail}, {{Halves(PageOf(db, 95), page)}, 95, 9000, otherTail}}, 8);
  OpenStore();
  TCutPageMender after(*Store, 1);
  Page fromRecord = cut;
  const TCutPageFix afterFix = after.Mend(fromRecord, 60, 1);
  EXPECT_EQ(afterFix.Outcome, TCutOutcome::Mended);
  EXPECT_TRUE(afterFix.FromLastRecord);
  EXPECT_EQ(afterFix.Row, 2);
  EXPECT_EQ(fromRecord, page);
  // A whole page stays; a page of another number is not touched. (The
  // first mender read the store Fresh() replaced: the second one is asked.)
  Page whole = page;
  EXPECT_EQ(after.Mend(whole, 60, 1).Outcome, TCutOutcome::Whole);
  Page other = cut;
  EXPECT_EQ(after.Mend(other, 61, 1).Outcome, TCutOutcome::NotRun);
  EXPECT_EQ(other, cut);
}

TEST_F(CutPagesTest, CreateMdfMendsFromEvidenceNotFromTheLastTrial) {
  // The fragment that follows page 99 carries a wrong tail; the right one
  // lies before a fragment that begins with page 100 elsewhere, which
  // create-mdf does not take (it is shorter).
  const Page cut99 = Cut(P(99), 8);
  WriteStore(Cat({Pages(0, 98), {cut99}}),
             {{Pages(100, 199), 100, 6000, ForeignSectors(P(99), kLeadInSize)},
              {{P(100)}, 100, 9000, LeadInAfter(P(99), 8)}},
             8);
  OpenStore();
  TCreateMdfOptions options;
  options.Output = {Output(), true};
  options.Inputs = StoreFiles(*Store, *DataFile);
  CreateMdf(*Store, *DataFile, options, *Reporter);
  EXPECT_TRUE(SamePages(Written(), Pages(0, 199))) << Describe();
}

}  // namespace
}  // namespace kestrav

namespace kestrav {
namespace {

// Every page of real files is whole by its own evidence (a file's
// unused pages past its data hold leftovers that are no page).
TEST(PageEvidenceTest, RealPagesAreNeverRefuted) {
  KESTRAV_REQUIRE_CORPUS();
  for (const char* file : {"539/ahaoouba__sqldata__pubs.mdf", "611/Apress__pro-asp.net-4-in-csharp-2010__CredStore.mdf",
                           "661/AgapeEurope__AgapeConnect1__Database.mdf",
                           "904/CSharpProgramme__Database_Lab06__Books.mdf",
                           "611/Apress__pro-asp.net-2.0-website-programming__NORTHWND.MDF"}) {
    SCOPED_TRACE(file);
    const auto pages = test::SplitPages(test::ReadBytes(test::CorpusDir() + "/" + file));
    ASSERT_FALSE(pages.empty());
    std::string refuted;
    for (std::size_t p = 0; p < pages.size(); ++p)
      if (pages[p][0] == 1 && ProvePage(pages[p], static_cast<std::int32_t>(p), 1) == TPageProof::Refuted)
        refuted += " " + std::to_string(p) + "(type " + std::to_string(pages[p][1]) + ")";
    EXPECT_EQ(refuted, "");
  }
}

}  // namespace
}  // namespace kestrav

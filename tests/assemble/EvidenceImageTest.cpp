// Assembly on FAT32 images fragmented as real disks are: many small files
// (1 to 6 clusters of 4 KiB) written, every other one deleted, the FSInfo
// hint reset so that a database fills the holes, then the database deleted.
// Pages are cut wherever a hole ends mid-page. The original file is the
// truth: every page the disk still holds must come back byte-exact, and no
// page of another database may end up in an output.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "assemble/AssemblyFixture.h"
#include "assemble/CreateMdf.h"
#include "platform/ByteReader.h"
#include "platform/Text.h"
#include "scan/Scan.h"
#include "support/TestPaths.h"
#include "volume/Volume.h"

namespace kestrav {
namespace {

using namespace test;

std::string CorpusFile(const std::string& relative) { return CorpusDir() + "/" + relative; }


// Writes `count` filler files of 1 to 6 clusters (sizes from `seed`, the
// first at least `firstClusters`) onto the image and deletes every other
// one (the first, third, ...), leaving holes the next file fills in order.
bool ScatterHoles(const std::string& image, const std::string& folder, unsigned seed, int count, int firstClusters,
                  const std::string& prefix) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> clusters(1, 6);
  std::filesystem::create_directories(folder);
  std::string copy = "mcopy -o -i " + ShellQuote(image);
  std::string remove = "mdel -i " + ShellQuote(image);
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%05d.BIN", prefix.c_str(), i);
    const int n = i == 1 ? std::max(firstClusters, clusters(random)) : clusters(random);
    if (!WriteBytes(folder + "/" + name, TaggedBytes(prefix + std::to_string(i), std::int64_t{n} * 4096)))
      return false;
    copy += " " + ShellQuote(folder + "/" + name);
    if (i % 2 == 1) remove += " " + ShellQuote(std::string("::/") + name);
  }
  copy += " ::/";
  return RunCommand(copy) == 0 && RunCommand(remove) == 0 && ResetFat32NextFreeHint(image);
}

class EvidenceImageTest : public AssemblyTest {
 protected:
  // Scans the image's free clusters into the store and opens it.
  void Scan(const std::string& image) { ASSERT_EQ(ScanImageIntoStore(image).Status, TScanStatus::Found); }
  // The head page file whose page 0 is `page0` (its first half, where the
  // first piece of the file ends in the middle of page 0).
  std::string HeadOf(const Page& page0) const {
    for (const std::string& path : Store->HeadPageFiles) {
      TFileStream head;
      Page first(kPageSize);
      if (head.OpenRead(path) && head.ReadAt(0, first) == kPageSize &&
          std::equal(first.begin(), first.begin() + 4096, page0.begin()))
        return path;
    }
    return "";
  }
  // Chooses the head, searches until nothing new is found and combines
  // into `output`; the pages written.
  std::vector<Page> Recover(const Page& page0, const std::string& output) {
    const std::string head = HeadOf(page0);
    EXPECT_FALSE(head.empty());
    if (head.empty()) return {};
    Fresh();
    EXPECT_TRUE(kestrav::OpenStore(*Store, FragmentFile(), *Reporter).Ok);
    EXPECT_TRUE(LoadFragmentGrid(*Store, Store->FragmentIndexPath(), *Reporter));
    Choose(head);
    // As recover searches: until a run finds nothing.
    EXPECT_LT(SearchUntilNothingFound(100000), 100000);
    EXPECT_EQ(Combine(output), TWriteStatus::Written) << Describe();
    return SplitPages(ReadBytes(output));
  }

  using Half = std::vector<std::uint8_t>;
  struct TStoreHalves {
    std::set<Page> Whole;
    std::set<Half> Firsts, RecordTails, LeadInTails;
    std::set<std::pair<std::size_t, Half>> LeadInTailsByFirstPage;
  };
  // The store's records whole and in halves, and the last 4 KiB of every
  // lead-in (alone and with its fragment's first page).
  TStoreHalves ReadStoreHalves() const {
    TStoreHalves h;
    TFileStream fragments, index;
    EXPECT_TRUE(fragments.OpenRead(FragmentFile()));
    EXPECT_TRUE(index.OpenRead(Store->FragmentIndexPath()));
    std::vector<TFileStream> heads(Store->HeadPageFiles.size());
    std::vector<TFileStream*> files{&fragments};
    for (std::size_t i = 0; i < heads.size(); ++i)
      if (heads[i].OpenRead(Store->HeadPageFiles[i])) files.push_back(&heads[i]);
    for (TFileStream* s : files) {
      TPageRecord record;
      for (std::int64_t i = 0; i < PageRecordCount(*s); ++i) {
        if (ReadPageRecord(*s, i, record) != 0) continue;
        h.Whole.insert(Page(record.Page.begin(), record.Page.end()));
        h.Firsts.insert(Half(record.Page.begin(), record.Page.begin() + 4096));
        h.RecordTails.insert(Half(record.Page.begin() + 4096, record.Page.begin() + kPageSize));
      }
    }
    for (std::int32_t r = 1; r <= Store->FragmentCount(); ++r) {
      Half lead(kLeadInSize);
      if (index.ReadAt(std::int64_t{r - 1} * kFragmentRecordSize + 16, lead) != kLeadInSize) continue;
      const Half tail(lead.end() - 4096, lead.end());
      h.LeadInTails.insert(tail);
      h.LeadInTailsByFirstPage.insert({static_cast<std::size_t>(Store->Row(r).PageId), tail});
    }
    return h;
  }
  // A line of the last command names page p.
  bool Said(std::size_t p) const {
    const std::string page = "页面" + std::to_string(p) + "被截断";
    return std::any_of(Lines().begin(), Lines().end(), [&](const std::string& l) { return l.rfind(page, 0) == 0; });
  }

};

// Pages of the output that differ from the original, for the message.
std::string WrongPages(const std::vector<Page>& written, const std::vector<Page>& original,
                       const std::vector<Page>* foreign = nullptr) {
  std::string s;
  for (std::size_t p = 0; p < written.size() && p < original.size(); ++p) {
    if (written[p] == original[p]) continue;
    s += " " + std::to_string(p);
    if (AllZero(written[p])) s += "(zero)";
    else if (foreign && p < foreign->size() && written[p] == (*foreign)[p]) s += "(foreign)";
    else if (std::equal(written[p].begin(), written[p].begin() + 4096, original[p].begin())) s += "(tail)";
  }
  return s;
}

struct TScatterCase {
  const char* File;
  unsigned Seed;
  int FirstClusters = 4;  // the first hole holds at least this many clusters
};

class ScatteredFat32Test : public EvidenceImageTest, public ::testing::WithParamInterface<TScatterCase> {};

TEST_P(ScatteredFat32Test, EveryPageOnTheDiskComesBackExact) {
  KESTRAV_REQUIRE_CORPUS();
  if (!HaveTools({"mkfs.vfat", "mcopy", "mdel"})) GTEST_SKIP() << "mtools missing";
  const TScatterCase c = GetParam();
  const auto original = SplitPages(ReadBytes(CorpusFile(c.File)));
  ASSERT_FALSE(original.empty());
  const std::string image = Path("fat32.img");
  ASSERT_TRUE(MakeFat32Image(image, 260, 8));
  ASSERT_TRUE(ScatterHoles(image, Path("fill"), c.Seed, 500, c.FirstClusters, "F"));
  ASSERT_TRUE(FatCopyIn(image, CorpusFile(c.File), "DB.MDF"));
  ASSERT_TRUE(FatDelete(image, "DB.MDF"));
  Scan(image);
  const std::vector<Page> written = Recover(original[0], Path("out.mdf"));
  ASSERT_EQ(written.size(), original.size());
  // Every page the store holds in its place comes back exact: whole in a
  // record, or its first half in a record and its tail at the end of the
  // lead-in of a fragment that begins with the next page; with a checksum
  // also a tail anywhere in the store. A page that does not come back is
  // said. (Zero pages of the original are no pages on the disk.)
  const TStoreHalves halves = ReadStoreHalves();
  std::string wrong, unsaid;
  std::size_t recoverable = 0;
  for (std::size_t p = 0; p < original.size(); ++p) {
    if (AllZero(original[p])) continue;
    const Half first(original[p].begin(), original[p].begin() + 4096), tail(original[p].begin() + 4096, original[p].end());
    const bool inPlace = halves.Whole.count(original[p]) ||
                         (halves.Firsts.count(first) && halves.LeadInTailsByFirstPage.count({p + 1, tail}));
    const bool anywhere = halves.Firsts.count(first) && (halves.LeadInTails.count(tail) || halves.RecordTails.count(tail));
    const bool checksum = (original[p][5] & 0x0F) == 2;
    if (!(inPlace || (checksum && anywhere))) {
      if (written[p] != original[p] && !Said(p)) unsaid += " " + std::to_string(p);
      continue;
    }
    ++recoverable;
    if (written[p] != original[p]) wrong += " " + std::to_string(p);
  }
  EXPECT_GT(recoverable, original.size() / 3);
  EXPECT_EQ(wrong, "") << "wrong:" << WrongPages(written, original);
  EXPECT_EQ(unsaid, "") << Describe();
  // The rest of a page cut where a hole ends begins the next hole, which the
  // store keeps when no page begins there: every page the disk holds comes
  // back, and the file's zero pages stay zero.
  EXPECT_EQ(WrongPages(written, original), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, ScatteredFat32Test,
                         ::testing::Values(TScatterCase{"539/ahaoouba__sqldata__pubs.mdf", 1},
                                           TScatterCase{"539/ahaoouba__sqldata__pubs.mdf", 2},
                                           TScatterCase{"611/Apress__pro-asp.net-4-in-csharp-2010__CredStore.mdf", 3},
                                           TScatterCase{"611/Apress__pro-asp.net-4-in-csharp-2010__CredStore.mdf", 4},
                                           TScatterCase{"661/AgapeEurope__AgapeConnect1__Database.mdf", 5},
                                           TScatterCase{"661/AgapeEurope__AgapeConnect1__Database.mdf", 6},
                                           TScatterCase{"904/CSharpProgramme__Database_Lab06__Books.mdf", 7},
                                           // First pieces of one to six clusters: page 0 may be cut.
                                           TScatterCase{"539/ahaoouba__sqldata__pubs.mdf", 8, 1},
                                           TScatterCase{"611/Apress__pro-asp.net-4-in-csharp-2010__CredStore.mdf", 9, 1},
                                           TScatterCase{"655/itsligo__sampledbs__northwnd.mdf", 10, 1},
                                           TScatterCase{"904/CSharpProgramme__Database_Lab06__Books.mdf", 11, 1}));

// Two deleted databases of one version, laid out alike, both scattered
// over the holes: each output holds none of the other's pages. Their
// allocation pages and object ids agree and their boot pages' LSNs lie a
// few log files apart, so nothing in the pages tells most of their
// fragments apart; where they lie on the volume does.
class TwoDatabasesFat32Test : public EvidenceImageTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(TwoDatabasesFat32Test, EachOutputHoldsOnlyItsOwnPages) {
  KESTRAV_REQUIRE_CORPUS();
  if (!HaveTools({"mkfs.vfat", "mcopy", "mdel"})) GTEST_SKIP() << "mtools missing";
  const char* files[] = {"611/Apress__pro-asp.net-4-in-csharp-2010__CredStore.mdf",
                         "611/Apress__pro-asp.net-4-in-csharp-2010__WebPartsTest.mdf"};
  const std::vector<Page> pages[] = {SplitPages(ReadBytes(CorpusFile(files[0]))),
                                     SplitPages(ReadBytes(CorpusFile(files[1])))};
  ASSERT_EQ(pages[0].size(), pages[1].size());
  const std::string image = Path("fat32.img");
  ASSERT_TRUE(MakeFat32Image(image, 260, 8));
  // Each file's first piece holds 2 to 3 pages: less than the 33 pages
  // that would carry the file list.
  ASSERT_TRUE(ScatterHoles(image, Path("fill1"), GetParam(), 300, 4, "F"));
  ASSERT_TRUE(FatCopyIn(image, CorpusFile(files[0]), "A.MDF"));
  ASSERT_TRUE(ScatterHoles(image, Path("fill2"), GetParam() + 100, 300, 4, "G"));
  ASSERT_TRUE(FatCopyIn(image, CorpusFile(files[1]), "B.MDF"));
  ASSERT_TRUE(FatDelete(image, "A.MDF"));
  ASSERT_TRUE(FatDelete(image, "B.MDF"));
  Scan(image);
  for (int own = 0; own < 2; ++own) {
    SCOPED_TRACE(files[own]);
    const std::vector<Page> written = Recover(pages[own][0], Path("out" + std::to_string(own) + ".mdf"));
    ASSERT_EQ(written.size(), pages[own].size());
    // A page written with a half of the other's page where its own half
    // differs.
    std::string foreign;
    for (std::size_t p = 0; p < written.size(); ++p) {
      const auto& mine = pages[own][p];
      const auto& other = pages[1 - own][p];
      const auto half = [&](const Page& a, const Page& b, std::size_t at) {
        return std::equal(a.begin() + at, a.begin() + at + 4096, b.begin() + at);
      };
      for (std::size_t at : {std::size_t{0}, std::size_t{4096}})
        if (half(written[p], other, at) && !half(written[p], mine, at) && !AllZero(written[p])) {
          foreign += " " + std::to_string(p) + (at ? "(tail)" : "");
          break;
        }
    }
    EXPECT_EQ(foreign, "") << "pages of the other database";
  }
}


INSTANTIATE_TEST_SUITE_P(Seeds, TwoDatabasesFat32Test, ::testing::Values(11u, 12u, 13u));

}  // namespace
}  // namespace kestrav

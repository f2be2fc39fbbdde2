// Choices between fragments by what their pages prove: pages the file
// allocated whose LSNs run far ahead of the file's boot page were written
// by another database, whatever the allocation pages say of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assemble/AssemblyFixture.h"
#include "format/PageEvidence.h"
#include "platform/ByteReader.h"

namespace kestrav {
namespace {

using namespace test;

// The pages with their LSN's log file number set to `files` and one body
// byte changed: the same pages as another database that lived longer wrote
// them.
std::vector<Page> Relogged(std::vector<Page> pages, std::uint32_t files) {
  for (Page& p : pages) {
    PutU32(p, 40, files);
    p[200] ^= 0x11;
  }
  return pages;
}

class EvidenceChoiceTest : public AssemblyTest {};

TEST_F(EvidenceChoiceTest, BootPageLsn) {
  const Page boot = PageOf(OwnDatabase(), 9);
  ASSERT_EQ(boot[1], PageType::Boot);
  const auto lsn = BootPageLsn(boot, 1);
  ASSERT_TRUE(lsn.has_value());
  EXPECT_EQ(lsn->FileSeq, ByteReader(boot).U32(40));
  EXPECT_FALSE(BootPageLsn(boot, 2).has_value());
  EXPECT_FALSE(BootPageLsn(PageOf(OwnDatabase(), 10), 1).has_value());
  Page ahead = PageOf(OwnDatabase(), 40);
  PutU32(ahead, 40, lsn->FileSeq + kLsnLeadFiles);
  EXPECT_FALSE(LsnBeyondBoot(ahead, *lsn));
  PutU32(ahead, 40, lsn->FileSeq + kLsnLeadFiles + 1);
  EXPECT_TRUE(LsnBeyondBoot(ahead, *lsn));
}

TEST_F(EvidenceChoiceTest, AFragmentWrittenByAnotherDatabaseIsNotChosenThoughNearer) {
  const SynthDatabase& db = OwnDatabase();
  const std::uint32_t bootFiles = ByteReader(PageOf(db, 9)).U32(40);
  // Both fragments start at page 40 with the own file's object ids; the
  // other database's lies right after the head run on the volume, where
  // the search would look first.
  WriteStore(PagesOf(db, 0, 39), {{Relogged(PagesOf(db, 40, 81), bootFiles + 30), 40, 1440, {}},
                                  {PagesOf(db, 40, 81), 40, 5000, {}}});
  OpenStore();
  ASSERT_TRUE(Assembly->BootLsn.has_value());
  SearchUntilNothingFound(1000);
  ASSERT_GE(List.size(), 2u);
  EXPECT_EQ(List[1].Row, 2) << Describe();
  EXPECT_FALSE(Assembly->FragmentChosen.IsChosen(0));
  // Pages only a few log files ahead are the file's own.
  Fresh();
  WriteStore(PagesOf(db, 0, 39), {{Relogged(PagesOf(db, 40, 81), bootFiles + 4), 40, 1440, {}},
                                  {PagesOf(db, 40, 81), 40, 5000, {}}});
  OpenStore();
  SearchUntilNothingFound(1000);
  ASSERT_GE(List.size(), 2u);
  EXPECT_EQ(List[1].Row, 1) << Describe();
}

}  // namespace
}  // namespace kestrav

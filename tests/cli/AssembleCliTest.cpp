// kestrav check, combine and create-data-file as a user runs them: the
// binary in a subprocess over a store written record by record from a
// synthetic database, with fragments of a foreign one competing for the
// same page numbers.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "assemble/AssemblyFixture.h"
#include "scan/SourceRecord.h"

namespace kestrav {
namespace {

using namespace test;

// The pages of a list row run up to but not including the end page: 40 to 60 is 20 pages of 8 KB,
// shown as 160. Both `check` and `combine` start standard output with this header.
const char kListHeader[] = "序号\t开始扇区\t结束扇区\t碎片大小(KB)\t起始页面号\t结束页面号\t备注\n";

// The range includes `last`: OwnRun(40, 59, 5000) holds 20 pages, so the list shows its end page
// as 60.
Frag OwnRun(std::int32_t first, std::int32_t last, std::int32_t at) {
  return {PagesOf(OwnDatabase(), first, last), first, at, {}};
}
// The pages carry the same numbers as an own run over the same range but come from another
// database, so a page number alone cannot tell the two apart.
Frag ForeignRun(std::int32_t first, std::int32_t last, std::int32_t at) {
  return {PagesOf(ForeignDatabase(), first, last), first, at, {}};
}

// The store writer of the assembly tests, without a window of its own.
class AssembleCliTest : public AssemblyStoreTest {
 protected:
  // Runs in the fixture's folder, which is why the tests can name the store and the outputs with
  // relative paths.
  CliResult Run(const std::string& args) { return Kestrav(dir_->Path(), args); }
  // Byte 1 of a page header is the page type; types 1 (data) and 3 (text) are kept, in the order
  // the fragment has them.
  static std::vector<Page> DataPages(const Frag& f) {
    std::vector<Page> kept;
    for (const Page& p : f.pages)
      if (p[1] == 1 || p[1] == 3) kept.push_back(p);
    return kept;
  }
};

TEST_F(AssembleCliTest, CheckSearchesUntilNothingIsFoundAndPrintsTheList) {
  // The foreign run comes first in the store and covers 40 to 59 too, so taking the first fragment
  // with a fitting page number would put the wrong pages in the list.
  WriteStore(PagesOf(OwnDatabase(), 0, 39),
             {ForeignRun(40, 59, 9000), OwnRun(40, 59, 5000), OwnRun(60, 81, 6000), OwnRun(88, 99, 7000)});
  const CliResult r = Run("check store/allmdf --head hmdf800");
  // Pages 82 to 87 are in no fragment, yet the status is 0: this gap does not count as missing.
  EXPECT_EQ(r.Status, 0) << r.Err;
  // The third column follows the fragment's place in the store counted from 1: the foreign run is
  // 1 and is passed over, so the own runs show 2, 3 and 4.
  EXPECT_EQ(r.Out, std::string(kListHeader) +
                       "1\t0\t0\t320\t0\t40\t \n"
                       "2\t0\t2\t160\t40\t60\t \n"
                       "3\t0\t3\t176\t60\t82\t \n"
                       "4\t0\t4\t96\t88\t100\t \n");
  for (const char* line : {"找到碎片号1\n", "找到碎片号2\n", "找到碎片号3\n", "本次找到碎片数量0。二次查找完毕\n",
                           "检测完毕\n"})
    EXPECT_NE(r.Err.find(line), std::string::npos) << line << r.Err;
}

TEST_F(AssembleCliTest, CheckReportsMissingPagesWithItsOwnStatus) {
  // Numbers' pages 60 to 81 were not found.
  WriteStore(PagesOf(OwnDatabase(), 0, 39), {OwnRun(40, 59, 5000), OwnRun(88, 99, 7000)});
  // The head page file is named with its folder here and by its bare name in the run below; both
  // forms must work.
  const CliResult r = Run("check store/allmdf --head " + ShellQuote(StoreFolder() + "hmdf800"));
  EXPECT_EQ(r.Status, 5) << r.Err;
  EXPECT_NE(r.Err.find("缺少页面60\n"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("缺少页面81\n"), std::string::npos) << r.Err;
  // Page 81 is the last one reported although the next fragment starts at 88. The line end in the
  // searched text keeps a number from matching the start of a longer one.
  EXPECT_EQ(r.Err.find("缺少页面82\n"), std::string::npos) << r.Err;
  // One run: one fragment per gap.
  // One run leaves 60 to 81 and 88 to 99 after the last item: missing up
  // to the declared size.
  const CliResult once = Run("check store/allmdf --head hmdf800 --rounds 1");
  EXPECT_EQ(once.Status, 5) << once.Err;
  EXPECT_NE(once.Err.find("缺少页面99\n"), std::string::npos) << once.Err;
  EXPECT_EQ(once.Out, std::string(kListHeader) + "1\t0\t0\t320\t0\t40\t \n2\t0\t1\t160\t40\t60\t \n");
}

TEST_F(AssembleCliTest, CombineWritesTheOwnFileAtItsDeclaredSize) {
  WriteStore(PagesOf(OwnDatabase(), 0, 39), {ForeignRun(40, 59, 9000), OwnRun(40, 59, 5000), ForeignRun(60, 81, 9400),
                                             OwnRun(60, 81, 6000), ForeignRun(88, 99, 9800), OwnRun(88, 99, 7000)});
  // A recorded source that can hold the declared size (without one, the
  // store's highest page would bound it).
  ASSERT_TRUE(MakeSparseFile(Path("disk.img"), 64 << 20));
  // The image has to exist before it is described, as the result is dereferenced at once.
  ASSERT_TRUE(WriteSourceRecord(StoreFolder(), *DescribeSource(Path("disk.img"))));
  const CliResult r = Run("combine store/allmdf --head hmdf800 --out out.mdf");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Err.find("组合完毕\n"), std::string::npos) << r.Err;
  // Equality of all bytes shows that no foreign page got in and that pages 82 to 87, which no
  // fragment holds, came out as in the original.
  EXPECT_EQ(ReadBytes(Output()), OwnDatabase().Bytes);
  EXPECT_EQ(r.Out.substr(0, std::string(kListHeader).size()), kListHeader);
}

TEST_F(AssembleCliTest, CreateDataFileWritesTheHeadAndTheDataPagesInRowOrder) {
  // The command neither tells databases apart nor drops repeated page numbers: the foreign run
  // stays, and own pages 8 to 16 are added again although the head page file has them.
  const std::vector<Frag> fragments = {ForeignRun(40, 59, 9000), OwnRun(8, 16, 5000), OwnRun(88, 99, 7000)};
  WriteStore(PagesOf(OwnDatabase(), 0, 39), fragments);
  const CliResult r = Run("create-data-file store/allmdf --head hmdf800 --out data.mdf");
  EXPECT_EQ(r.Status, 0) << r.Err;
  // Only the fragments are filtered by page type; the 40 head pages are expected whole.
  std::vector<Page> expected = PagesOf(OwnDatabase(), 0, 39);
  for (const Frag& f : fragments)
    for (const Page& p : DataPages(f)) expected.push_back(p);
  EXPECT_TRUE(SamePages(SplitPages(ReadBytes(Path("data.mdf"))), expected));
  EXPECT_NE(r.Err.find("系统检查完毕,现在可以浏览表结构和数据。"), std::string::npos) << r.Err;
}

TEST_F(AssembleCliTest, HelpAndUsageErrors) {
  WriteStore(PagesOf(OwnDatabase(), 0, 39), {});
  const std::pair<const char*, const char*> help[] = {
      {"check --help", "kestrav check FILE --head HMDF [--rounds N]"},
      {"combine --help", "kestrav combine FILE --head HMDF --out OUT [--rounds N]"},
      {"create-data-file --help", "kestrav create-data-file FILE --head HMDF --out OUT"},
      {"--help", "kestrav combine FILE --head HMDF --out OUT [--rounds N]"},
  };
  for (const auto& [args, text] : help) {
    const CliResult r = Run(args);
    EXPECT_EQ(r.Status, 0) << args;
    EXPECT_NE(r.Out.find(text), std::string::npos) << args << "\n" << r.Out;
  }
  // Status 2 stands for arguments that are refused, such as an output that would overwrite the
  // store or its head page file. A head page file that is well named but does not exist gives 1.
  const std::pair<const char*, int> usage[] = {
      {"check store/allmdf", 2},
      {"check store/allmdf --head hmdf800 --rounds 0", 2},
      {"check store/allmdf --head hmdf800 --rounds x", 2},
      {"check store/allmdf --head hmdf800 --out x.mdf", 2},
      {"check missing --head hmdf800", 2},
      {"combine store/allmdf --head hmdf800", 2},
      {"combine store/allmdf --head hmdf800 --out store/allmdf", 2},
      {"combine store/allmdf --head hmdf800 --out store/hmdf800", 2},
      {"create-data-file store/allmdf --out d.mdf", 2},
      {"create-data-file store/allmdf --head hmdf800 --out store/hmdf800", 2},
      {"check store/allmdf --head hmdf999", 1},
  };
  for (const auto& [args, status] : usage) {
    const CliResult r = Run(args);
    EXPECT_EQ(r.Status, status) << args << "\n" << r.Err;
    EXPECT_TRUE(r.Out.empty()) << args;
  }
  // `check` takes no --out, so the refused call above must not have created the file it named.
  EXPECT_FALSE(FileExists(Path("x.mdf")));
}

}  // namespace
}  // namespace kestrav

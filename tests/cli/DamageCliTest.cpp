// Structural damage the command line can see is said: corpus files with
// one page changed (made in a scratch folder) are browsed with `tables`,
// `rows` and `export`; each change is named on standard error and the exit
// status is 6 (1 where nothing can be listed), never 0 with changed rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

using namespace test;

constexpr std::size_t kPage = 8192;

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
void PutU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Pages of the file of type `type` whose m_objId is `objId`.
std::vector<std::size_t> PagesOf(const std::vector<std::uint8_t>& b, std::uint8_t type, std::uint32_t objId) {
  std::vector<std::size_t> pages;
  for (std::size_t p = 0; (p + 1) * kPage <= b.size(); ++p)
    if (b[p * kPage] == 1 && b[p * kPage + 1] == type && U32(b, p * kPage + 24) == objId) pages.push_back(p);
  return pages;
}

class DamageCliTest : public ::testing::Test {
 protected:
  ScratchDir dir_{"damage_cli"};
  std::string Corpus(const std::string& file) { return CorpusDir() + "/" + file; }
  // A copy of the corpus file, changed by `change`, as dir/name.
  template <typename F>
  std::string Mutant(const std::string& file, const std::string& name, F change) {
    std::vector<std::uint8_t> bytes = ReadAll(Corpus(file));
    change(bytes);
    WriteAll(dir_ / name, bytes);
    return name;
  }
  CliResult Run(const std::string& args) { return Kestrav(dir_.Path(), args); }
};

const char kPubs2000[] = "539/ahaoouba__sqldata__pubs.mdf";
constexpr std::uint32_t kAuthors2000 = 1977058079;  // authors' object id in that file

// The PFS page zeroed: the freed copy of the authors page can no longer be
// told from the live one; that is said instead of 46 rows given silently.
TEST_F(DamageCliTest, ZeroedPfsPageIsSaid) {
  KESTRAV_REQUIRE_CORPUS();
  const std::string db = Mutant(kPubs2000, "pfs.mdf", [](auto& b) {
    std::fill(b.begin() + kPage, b.begin() + 2 * kPage, 0);
  });
  const CliResult r = Run("rows " + db + " authors");
  EXPECT_EQ(r.Status, 6) << r.Err;
  EXPECT_NE(r.Err.find("PFS"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("authors"), std::string::npos) << r.Err;
}

// The boot page zeroed: the catalog is still read (as SQL2000), the damage
// named, status 6 for tables and export.
TEST_F(DamageCliTest, ZeroedBootPageIsSaid) {
  KESTRAV_REQUIRE_CORPUS();
  const std::string db = Mutant(kPubs2000, "boot.mdf", [](auto& b) {
    std::fill(b.begin() + 9 * kPage, b.begin() + 10 * kPage, 0);
  });
  const CliResult t = Run("tables " + db);
  EXPECT_EQ(t.Status, 6) << t.Err;
  EXPECT_NE(t.Err.find("boot page damaged"), std::string::npos) << t.Err;
  const CliResult e = Run("export " + db + " --out out");
  EXPECT_EQ(e.Status, 6) << e.Err;
}

// A 2008 file's boot page zeroed: read as SQL2000 nothing can be listed,
// which is status 1, never 0 with nothing.
TEST_F(DamageCliTest, ZeroedBootPageOfNewerFileListsNothingWithStatus1) {
  KESTRAV_REQUIRE_CORPUS();
  const std::string db = Mutant("655/itsligo__sampledbs__northwnd.mdf", "boot8.mdf", [](auto& b) {
    std::fill(b.begin() + 9 * kPage, b.begin() + 10 * kPage, 0);
  });
  const CliResult t = Run("tables " + db);
  EXPECT_NE(t.Status, 0) << t.Out;
  if (t.Out.empty()) {
    EXPECT_EQ(t.Status, 1) << t.Err;
  }
  const CliResult e = Run("export " + db + " --out out");
  EXPECT_NE(e.Status, 0) << e.Out;
}

// A syscolumns page whose slot count says 65535: its stale slot entries are
// not read (no column twice), and that is said.
TEST_F(DamageCliTest, ImpossibleSlotCountOfACatalogPageIsSaid) {
  KESTRAV_REQUIRE_CORPUS();
  const std::string db = Mutant(kPubs2000, "slots.mdf", [](auto& b) {
    const std::vector<std::size_t> pages = PagesOf(b, 1, 3);
    PutU16(b, pages.at(1) * kPage + 22, 0xFFFF);
  });
  const CliResult t = Run("tables " + db);
  EXPECT_EQ(t.Status, 6) << t.Err;
  EXPECT_NE(t.Err.find("slot count cannot fit the page"), std::string::npos) << t.Err;
  EXPECT_NE(t.Err.find("syscolumns"), std::string::npos) << t.Err;
  // Its columns lost, a table is refused or read; never a column twice.
  const CliResult r = Run("rows " + db + " authors");
  EXPECT_NE(r.Status, 0) << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  if (!lines.empty()) {
    std::size_t count = 1;
    for (char c : lines[0]) count += c == ',';
    EXPECT_LE(count, 9u) << lines[0];  // authors has 9 columns (instpubs.sql)
  }
}

// A data page's slot 1 pointing into the slot array: that slot is not
// read (no row of NULLs) and is named. (Slot 0 ends a sector, whose last
// bits the torn-page bits restore.)
TEST_F(DamageCliTest, SlotInsideTheSlotArrayIsSaid) {
  KESTRAV_REQUIRE_CORPUS();
  const CliResult whole = Run("rows " + Corpus(kPubs2000) + " authors");
  ASSERT_EQ(whole.Status, 0) << whole.Err;
  const std::string db = Mutant(kPubs2000, "slot0.mdf", [](auto& b) {
    for (std::size_t p : PagesOf(b, 1, kAuthors2000)) {
      const std::uint16_t slots = static_cast<std::uint16_t>(b[p * kPage + 22] | b[p * kPage + 23] << 8);
      PutU16(b, p * kPage + 8188, static_cast<std::uint16_t>(kPage - 2 * slots));
    }
  });
  const CliResult r = Run("rows " + db + " authors");
  EXPECT_EQ(r.Status, 6) << r.Err;
  EXPECT_NE(r.Err.find("slot points into the slot array"), std::string::npos) << r.Err;
  EXPECT_EQ(Lines(r.Out).size(), Lines(whole.Out).size() - 1);
}

// Two checksummed data pages swapped: their headers do not name their
// places; said as misplaced pages.
TEST_F(DamageCliTest, SwappedPagesAreSaid) {
  KESTRAV_REQUIRE_CORPUS();
  const std::string file = "611/karsaj__INN2__Northwind.mdf";
  std::vector<std::uint8_t> b = ReadAll(Corpus(file));
  std::vector<std::size_t> data;
  for (std::size_t p = 0; (p + 1) * kPage <= b.size(); ++p)
    // Checksummed data pages of the allocation unit whose object field is
    // 81 (index field 256): a user table's rows in that file.
    if (b[p * kPage] == 1 && b[p * kPage + 1] == 1 && U32(b, p * kPage + 32) == p && b[p * kPage + 7] == 1 &&
        b[p * kPage + 6] == 0 && (b[p * kPage + 5] & 0x0F) == 2 && U32(b, p * kPage + 24) == 81)
      data.push_back(p);
  ASSERT_GE(data.size(), 2u);
  const std::string db = Mutant(file, "swap.mdf", [&](auto& m) {
    std::swap_ranges(m.begin() + data[0] * kPage, m.begin() + (data[0] + 1) * kPage, m.begin() + data[1] * kPage);
  });
  const CliResult e = Run("export " + db + " --out out");
  EXPECT_EQ(e.Status, 6) << e.Err;
  EXPECT_NE(e.Err.find("page header names another place"), std::string::npos) << e.Err;
}

// A database whose PFS page was written before its tables' pages (the file
// was copied while the server wrote it): the pages the IAM pages list are
// read, and the contradiction is said.
TEST_F(DamageCliTest, PagesTheIamListsAreReadAgainstAStalePfs) {
  KESTRAV_REQUIRE_CORPUS();
  const std::string db = Corpus("655/ServiceStack__ServiceStack.OrmLite__Database1.mdf");
  const CliResult r = Run("rows " + ShellQuote(db) + " Customer");
  EXPECT_EQ(r.Status, 6) << r.Err;
  EXPECT_GE(Lines(r.Out).size(), 2u) << r.Out;  // the header and at least one row
  EXPECT_NE(r.Err.find("the PFS page contradicts the IAM page"), std::string::npos) << r.Err;
}

// A 2008 Northwind cut at 60 %: Order Details says its loss.
TEST_F(DamageCliTest, CutFileSaysEveryTableLoss) {
  KESTRAV_REQUIRE_CORPUS();
  const std::string db = Mutant("655/itsligo__sampledbs__northwnd.mdf", "cut.mdf", [](auto& b) {
    b.resize(b.size() / kPage * 6 / 10 * kPage);
  });
  const CliResult r = Run("rows " + db + " 'Order Details' --all");
  EXPECT_EQ(r.Status, 6) << r.Err;
  EXPECT_NE(r.Err.find("Order Details"), std::string::npos) << r.Err;
}

// A data page zeroed: its table says the page is missing.
TEST_F(DamageCliTest, ZeroedDataPageIsSaid) {
  KESTRAV_REQUIRE_CORPUS();
  const std::string db = Mutant(kPubs2000, "data0.mdf", [](auto& b) {
    const std::vector<std::size_t> pages = PagesOf(b, 1, kAuthors2000);
    std::fill(b.begin() + pages.back() * kPage, b.begin() + (pages.back() + 1) * kPage, 0);
  });
  const CliResult r = Run("rows " + db + " authors");
  EXPECT_EQ(r.Status, 6) << r.Err;
}

}  // namespace
}  // namespace kestrav

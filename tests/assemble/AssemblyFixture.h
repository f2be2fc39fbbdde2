// A window over a fragment store written record by record, for the tests
// of the assembly tools: a head page file, fragments in row order, and
// the fragment list and Memo3 as the commands leave them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Form.h"
#include "app/WindowReporter.h"
#include "assemble/SecondSearch.h"
#include "format/Page.h"
#include "platform/FileStream.h"
#include "scan/StoreRecords.h"
#include "support/DiskImages.h"
#include "support/StoreFiles.h"
#include "support/SyntheticDb.h"

namespace kestrav::test {

inline Page ZeroPage() { return Page(kPageSize, 0); }

inline bool AllZero(const Page& p) {
  return std::all_of(p.begin(), p.end(), [](std::uint8_t b) { return b == 0; });
}

// Two SQL Server 2000 files of 200 declared pages with torn-page bits and
// the same layout: IAM pages 8 to 25 (all inside the first 40 pages),
// table Numbers on pages 17 to 24 and 40 to 81, Letters on 26 to 31, 33,
// 34 and 88 to 99, pages 100 to 199 free. In the foreign file an empty
// table comes first, so its objects carry other ids at the same pages.
inline SynthDatabase BuildTornBitsDatabase(bool foreign) {
  auto options = OptionsFor("SQL2000");
  options.Protection = SynthProtection::TornBits;
  options.MinPages = 200;
  std::vector<SynthTable> tables;
  if (foreign) tables.push_back(SynthTable{"Unused", {{"Id", "int"}}, {}, 0});
  tables.push_back(CountingTable("Numbers", 2000, 40));
  tables.push_back(CountingTable("Letters", 800, 40));
  return BuildSynthDatabase(options, tables);
}
inline const SynthDatabase& OwnDatabase() {
  static const SynthDatabase db = BuildTornBitsDatabase(false);
  return db;
}
inline const SynthDatabase& ForeignDatabase() {
  static const SynthDatabase db = BuildTornBitsDatabase(true);
  return db;
}
inline Page PageOf(const SynthDatabase& db, std::int32_t n) {
  const auto at = db.Bytes.begin() + static_cast<std::ptrdiff_t>(n) * kPageSize;
  return Page(at, at + kPageSize);
}
inline std::vector<Page> PagesOf(const SynthDatabase& db, std::int32_t first, std::int32_t last) {
  std::vector<Page> v;
  for (std::int32_t p = first; p <= last; ++p) v.push_back(PageOf(db, p));
  return v;
}

// Sectors whose two low bits differ from the page's torn-page pattern.
inline Page ForeignSectors(const Page& page, std::size_t bytes) {
  const std::uint8_t pattern = page[60] & 3;
  return Page(bytes, static_cast<std::uint8_t>(0xEC | ((pattern ^ 3) & 3)));
}

// The page with its last `sectors` sectors replaced by foreign bytes, as a
// page cut at a fragment boundary is read.
inline Page Cut(const Page& page, int sectors) {
  Page cut = page;
  const Page foreign = ForeignSectors(page, static_cast<std::size_t>(sectors) * kSectorSize);
  std::copy(foreign.begin(), foreign.end(), cut.end() - static_cast<std::ptrdiff_t>(foreign.size()));
  return cut;
}

// The 15 sectors before a fragment that continues `page`: foreign sectors,
// then the last `sectors` sectors of the page.
inline Page LeadInAfter(const Page& page, int sectors) {
  Page leadIn = ForeignSectors(page, kLeadInSize);
  const std::size_t n = static_cast<std::size_t>(sectors) * kSectorSize;
  std::copy(page.end() - static_cast<std::ptrdiff_t>(n), page.end(), leadIn.end() - static_cast<std::ptrdiff_t>(n));
  return leadIn;
}

// The output against the expected pages, naming the first page that differs.
inline ::testing::AssertionResult SamePages(const std::vector<Page>& actual, const std::vector<Page>& expected) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << actual.size() << " pages written, " << expected.size() << " expected";
  for (std::size_t p = 0; p < actual.size(); ++p)
    if (actual[p] != expected[p]) return ::testing::AssertionFailure() << "page " << p << " differs";
  return ::testing::AssertionSuccess();
}

class AssemblyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::make_unique<ScratchDir>(std::string("assembly_") + info->test_suite_name() + "_" + info->name());
    NewForm();
  }

  void NewForm() {
    Form.reset();
    Host = std::make_unique<ScriptedHost>();
    Form = std::make_unique<Tfrmfindmdffile>(*Host, [](std::vector<std::string>& out) {
      out.clear();
      return true;
    });
  }

  std::string Path(const std::string& name) const { return *dir_ / name; }
  std::string StoreFolder() const { return Path("store") + "/"; }
  std::string FragmentFile() const { return StoreFolder() + "allmdf"; }
  std::string HeadFile() const { return StoreFolder() + "hmdf800"; }
  std::string Output() const { return Path("out.mdf"); }

  // A store of one head page file (hmdf800, record k at sector 800 + 16k)
  // and the fragments in row order.
  void WriteStore(const std::vector<Page>& head, const std::vector<Frag>& fragments, std::int16_t spc = 8) {
    std::filesystem::remove_all(StoreFolder());
    WriteHeadPageFile(StoreFolder(), 800, head);
    WriteFragmentStore(StoreFolder(), fragments, spc);
  }

  // Steps 2 and 3: the store is opened and its head page file chosen; the
  // texts shown so far are dropped.
  void OpenStore() {
    Host->OpenAnswers.push_back(FragmentFile());
    Form->Run(&Tfrmfindmdffile::Button6Click);
    ASSERT_EQ(Form->ComboBox2.Items().size(), 1u);
    Form->ComboBox2.SetItemIndex(0);
    Form->Run(&Tfrmfindmdffile::ComboBox2Select);
    ASSERT_TRUE(Form->Button3.Enabled()) << Describe();
    Host->Shown.clear();
  }

  // The fragment list as [first page, end page) per item, in list order.
  std::vector<std::pair<std::int64_t, std::int64_t>> ListRanges() const {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const TListItem& item : Form->ListView4.Items())
      ranges.emplace_back(std::stoll(item.SubItems.at(3)), std::stoll(item.SubItems.at(4)));
    return ranges;
  }

  // Adds a list item as the second search would for that row (0: the head run).
  void AddItem(std::int64_t row, std::int64_t first, std::int64_t pages) {
    const std::string no = std::to_string(Form->ListView4.Items().size() + 1);
    Form->ListView4.AddItem({no,
                             {"0", std::to_string(row), std::to_string(pages * 8), std::to_string(first),
                              std::to_string(first + pages), " "}});
  }

  // The second search's steps as its run takes them, on the fragment table
  // as StringGrid2 holds it; lines to Memo3, messages through the host.
  std::int32_t RateFragment(std::int32_t position) {
    Form->ReadFragmentTable();
    TWindowReporter reporter(*Form, &Form->Memo3);
    return kestrav::RateFragment(Form->Store, Form->DataFile, Form->Assembly, position, reporter);
  }
  // With MapThroughCheck, a check of the row's pages runs first and the
  // map takes the headers it kept, as the second search's run does.
  bool MapThroughCheck = false;
  std::int32_t MapFragmentPages(std::int32_t row, std::int32_t first) {
    Form->ReadFragmentTable();
    TWindowReporter reporter(*Form, &Form->Memo3);
    if (!MapThroughCheck || row == 0)
      return kestrav::MapFragmentPages(Form->Store, Form->DataFile, Form->Assembly, row, first, reporter);
    TCheckedHeaders checked;
    TWindowReporter quiet(*Form, nullptr);
    const TFragmentRow& fragment = Form->Store.Row(row);
    kestrav::CheckFragmentPages(Form->Store, Form->Assembly, row, fragment.Length, first, quiet, &checked);
    EXPECT_EQ(checked.ByRow.count(row), 1u) << "the check read every page";
    return kestrav::MapFragmentPages(Form->Store, Form->DataFile, Form->Assembly, row, first, reporter, &checked);
  }
  void FindGapFragments(std::int32_t a, std::int32_t b, std::vector<std::int32_t>& list) {
    kestrav::FindGapFragments(Form->Store, a, b, list);
  }

  std::int32_t ReadLeadIn(const std::string& path, std::int32_t index, std::span<std::uint8_t> dest) {
    TWindowReporter reporter(*Form, nullptr);
    return ReadFragmentLeadIn(path, index, dest, reporter);
  }

  void SecondSearch() { Form->Run(&Tfrmfindmdffile::Button12Click); }
  void SortByFirstPage() { Form->ListView4ColumnClick(4); }
  // Second searches, each followed by the sort, until one finds nothing;
  // the number of runs that found something.
  int SearchUntilNothingFound(int limit = 50) {
    for (int run = 0; run < limit; ++run) {
      SecondSearch();
      SortByFirstPage();
      const auto& lines = Memo3();
      if (std::find(lines.begin(), lines.end(), "本次找到碎片数量0。二次查找完毕") != lines.end()) return run;
    }
    return limit;
  }

  const std::vector<std::string>& Memo3() const { return Form->Memo3.Lines(); }
  bool ButtonsEnabled() const {
    return Form->Button8.Enabled() && Form->Button12.Enabled() && Form->Button13.Enabled();
  }
  bool ButtonsDisabled() const {
    return !Form->Button8.Enabled() && !Form->Button12.Enabled() && !Form->Button13.Enabled();
  }
  std::string Describe() const {
    std::string s = "memo3:";
    for (const auto& l : Memo3()) s += " [" + l + "]";
    s += " messages:";
    for (const auto& m : Host->Messages()) s += " [" + m + "]";
    return s;
  }

  std::unique_ptr<ScratchDir> dir_;
  std::unique_ptr<ScriptedHost> Host;
  std::unique_ptr<Tfrmfindmdffile> Form;
};

}  // namespace kestrav::test

// A window over a fragment store written record by record, for the tests
// of the assembly tools still driven through the window: the fragment list
// and Memo3 as the commands leave them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "assemble/AssemblyFixture.h"
#include "app/Form.h"
#include "app/WindowReporter.h"
#include "assemble/SecondSearch.h"

namespace kestrav::test {

class AssemblyTest : public AssemblyStoreTest {
 protected:
  void SetUp() override {
    AssemblyStoreTest::SetUp();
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

  std::unique_ptr<ScriptedHost> Host;
  std::unique_ptr<Tfrmfindmdffile> Form;
};

}  // namespace kestrav::test

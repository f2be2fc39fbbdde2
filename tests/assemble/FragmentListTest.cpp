// The fragment list as the window shows it and the command line prints it,
// and the rows a fragment-choice policy names.
#include "assemble/FragmentList.h"

#include <gtest/gtest.h>

#include "assemble/CreateMdf.h"
#include "assemble/PageOutput.h"
#include "platform/Text.h"

namespace kestrav {
namespace {

TEST(FragmentList, CellsRoundTrip) {
  const TListEntry entry{300, 302, 16, 7, 2};
  const std::vector<std::string> cells = ListEntryCells(entry);
  EXPECT_EQ(cells, (std::vector<std::string>{"2", "0", "7", "16", "300", "302", " "}));
  const TListEntry back = ParseListCells(cells);
  EXPECT_EQ(back.FirstPage, 300);
  EXPECT_EQ(back.EndPage, 302);
  EXPECT_EQ(back.SizeKb, 16);
  EXPECT_EQ(back.Row, 7);
  EXPECT_EQ(back.No, 2);
}

// The cells are read first page, end page, size, row: the first that is not
// a number names itself in the conversion error; a caption that is not a
// number counts 0.
TEST(FragmentList, CellsThatAreNoNumber) {
  const struct {
    std::vector<std::string> Cells;
    std::string Error;
  } rows[] = {
      {{"1", "0", "r", "s", "f", "e", " "}, "'f' is not a valid integer value"},
      {{"1", "0", "r", "s", "5", "e", " "}, "'e' is not a valid integer value"},
      {{"1", "0", "r", "s", "5", "6", " "}, "'s' is not a valid integer value"},
      {{"1", "0", "r", "8", "5", "6", " "}, "'r' is not a valid integer value"},
      {{"1", "0", "3", "8", "5"}, "'' is not a valid integer value"},
  };
  for (const auto& r : rows) {
    try {
      ParseListCells(r.Cells);
      ADD_FAILURE() << r.Error;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), r.Error);
    }
  }
  EXPECT_EQ(ParseListCells({"x", "0", "3", "8", "5", "6", " "}).No, 0);
}

TEST(FragmentList, HeadRunThenTheChosenFragmentsInTableOrder) {
  const TFragmentTable table = {{10, 10, 300, 5000}, {14, 4, 200, 6000}, {20, 6, 100, 7000}};
  TFragmentChosen chosen;
  chosen.Choose(2);
  chosen.Choose(0);
  TFragmentList list = BuildFragmentList(table, 40, chosen);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(ListEntryCells(list[0]), (std::vector<std::string>{"1", "0", "0", "320", "0", "40", " "}));
  EXPECT_EQ(ListEntryCells(list[1]), (std::vector<std::string>{"2", "0", "1", "80", "300", "310", " "}));
  EXPECT_EQ(ListEntryCells(list[2]), (std::vector<std::string>{"3", "0", "3", "48", "100", "106", " "}));
  SortByFirstPage(list);
  EXPECT_EQ(list[1].FirstPage, 100);
  EXPECT_EQ(list[1].No, 3);  // the caption stays with its item
  EXPECT_EQ(list[2].FirstPage, 300);
}

// The rows a policy names where the choice is not unique.
TEST(RowChooser, ListedRowsThenFinish) {
  TListedRows rows({"3", "1"});
  EXPECT_EQ(rows.NextRow(0), "3");
  EXPECT_EQ(rows.NextRow(0), "1");
  EXPECT_EQ(rows.NextRow(0), "00000");
  EXPECT_EQ(rows.NextRow(5), "00000");
}

TEST(RowChooser, NextFragmentIsTheSmallestPageNotYetWritten) {
  const TFragmentTable table = {
      {4, 4, 50, 0},   // row 1: below the pages written once 60 are
      {10, 6, 80, 0},  // row 2
      {12, 2, 70, 0},  // row 3
      {16, 4, 70, 0},  // row 4: as 3, longer
      {20, 4, 70, 0},  // row 5: as 4, later
      {21, 0, 65, 0},  // row 6: no pages, never taken
  };
  TNextFragmentRows next(table, kMaxDataFilePages);
  EXPECT_EQ(next.NextRow(60), "4");
  EXPECT_EQ(next.NextRow(74), "2");
  EXPECT_EQ(next.NextRow(74), "00000") << "nothing was written since the last choice";
  TNextFragmentRows again(table, kMaxDataFilePages);
  EXPECT_EQ(again.NextRow(81), "00000") << "no fragment starts at or after page 81";
  EXPECT_EQ(again.NextRow(10), "1");
}

TEST(RowChooser, NextFragmentNeverPassesTheEndPage) {
  const TFragmentTable table = {
      {4, 4, 50, 0},                  // row 1: ends at 54
      {10, 6, 80, 0},                 // row 2: ends at 86, past the end
      {11, 1, 2147483646, 0},         // row 3: the last page a file can have
      {12, 1, 53, 0},                 // row 4: inside row 1
  };
  struct Case {
    std::int64_t end, written;
    const char* row;
  } cases[] = {
      {86, 54, "2"}, {85, 54, "00000"}, {54, 10, "1"}, {53, 10, "00000"}, {53, 53, "00000"},
      {54, 53, "4"}, {kMaxDataFilePages, 87, "3"}, {kMaxDataFilePages - 1, 87, "00000"},
  };
  for (const Case& c : cases) {
    TNextFragmentRows next(table, c.end);
    EXPECT_EQ(next.NextRow(c.written), c.row) << c.end << " " << c.written;
  }
}

}  // namespace
}  // namespace kestrav

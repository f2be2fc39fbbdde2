/*
 * Exercises the control models and the file name helpers directly, with no window or host.
 * Controls are built in place, changed through their setters and read back through their getters.
 * Where notification matters, a subscribed lambda counts the calls, so a setter that notifies too
 * often or too rarely fails on the count. The anchor cases run from a table of container growth
 * and expected bounds.
 */
#include "app/Controls.h"

#include <gtest/gtest.h>

#include "platform/FileStream.h"

namespace kestrav {
namespace {

TEST(ControlsTest, ChangesNotifyObserversOnlyWhenStateChanges) {
  TButton b("B", 0, 0, 10, 10, "x");
  int calls = 0;
  b.Subscribe([&](TControl&) { ++calls; });
  // Both calls repeat the state the button already has, caption "x" and enabled, so the count must
  // stay 0.
  b.SetCaption("x");
  b.SetEnabled(true);
  EXPECT_EQ(calls, 0);
  b.SetCaption("y");
  b.SetEnabled(false);
  EXPECT_EQ(calls, 2);
}

TEST(ControlsTest, RadioButtonsOfOneGroupExcludeEachOther) {
  TRadioButton a("a", 0, 0, 1, 1, ""), b("b", 0, 0, 1, 1, ""), c("c", 0, 0, 1, 1, "");
  auto g = std::make_shared<std::vector<TRadioButton*>>();
  a.JoinGroup(g);
  b.JoinGroup(g);
  c.JoinGroup(g);
  a.SetChecked(true);
  // Checking b must clear a, which was checked just before; the shared vector is what links the
  // three buttons.
  b.SetChecked(true);
  EXPECT_FALSE(a.Checked());
  EXPECT_TRUE(b.Checked());
  EXPECT_FALSE(c.Checked());
}

TEST(ControlsTest, GridCellsAndBatchUpdates) {
  TStringGrid g("G", 0, 0, 1, 1);
  int calls = 0;
  g.Subscribe([&](TControl&) { ++calls; });
  g.BeginUpdate();
  g.SetRowCount(10001);
  for (int r = 0; r < 10001; ++r) g.SetCell(1, r, std::to_string(r));
  g.EndUpdate();
  // The row count change and 10001 cell writes between BeginUpdate and EndUpdate reach the
  // observer as one call.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(g.Cell(1, 10000), "10000");
  EXPECT_EQ(g.Cell(9, 9), "");       // out of range reads are empty
  g.SetCell(99, 1, "ignored");       // out of range writes are ignored
  g.SetRowCount(2);
  EXPECT_EQ(g.Cell(1, 5), "");       // rows cut off are gone
}

TEST(ControlsTest, ComboItemIndexSetsText) {
  TComboBox c("C", 0, 0, 1, 1, "start");
  c.SetItems({"a", "b"});
  c.SetItemIndex(1);
  EXPECT_EQ(c.Text(), "b");
  // With two items the valid indexes are 0 and 1; 5 leaves nothing selected, reported as -1.
  c.SetItemIndex(5);
  EXPECT_EQ(c.ItemIndex(), -1);
}

TEST(ControlsTest, TreeSortExpandDelete) {
  TTreeView t("T", 0, 0, 1, 1);
  TTreeNode* root = t.AddRoot("sysobjects");
  t.AddChild(root, "orders");
  TTreeNode* a = t.AddChild(root, "authors");
  t.AddChild(a, "child");
  t.AlphaSort();
  t.FullExpand();
  EXPECT_EQ(root->Children[0]->Text, "authors");
  EXPECT_TRUE(root->Children[0]->Expanded);
  // The selected node lies below the one deleted next. Of four nodes, "authors" and its child go,
  // leaving the root and "orders", and the selection must not keep pointing at a freed node.
  t.SetSelected(root->Children[0]->Children[0].get());
  t.Delete(root->Children[0].get());
  EXPECT_EQ(t.Count(), 2u);
  EXPECT_EQ(t.Selected(), nullptr);
}

TEST(FileNamesTest, WildcardsAndNameParts) {
  EXPECT_TRUE(WildcardMatch("hmdf*", "hmdf800"));
  EXPECT_FALSE(WildcardMatch("hmdf*", "xhmdf800"));
  EXPECT_TRUE(WildcardMatch("a?c", "abc"));
  EXPECT_EQ(ExtractFilePath("/x/y/allmdf"), "/x/y/");
  // Backslashes separate folders too, whatever the platform, so the ".." part is dropped with the
  // rest of the path.
  EXPECT_EQ(ExtractFileName("C:\\Data\\..\\evil.mdf"), "evil.mdf");
  EXPECT_EQ(ExtractFileName("/a/b"), "b");
}

// Anchors as the form library applies them: a window dx, dy pixels larger
// than designed moves or stretches each control by its anchored edges; a
// smaller one keeps the design positions.
TEST(ControlsTest, AnchorsMoveOrStretchAControlWithItsContainer) {
  const struct {
    const char* name;
    std::uint8_t anchors;
    int dx, dy;
    // Left, top, width, height. Each axis is judged alone: growth of 40 by -30 with all four
    // anchors gives width 100 + 40 = 140, while height stays 50.
    TBounds expected;
  } rows[] = {
      {"left top stays", akLeft | akTop, 300, 200, {10, 20, 100, 50}},
      {"all four stretch", akLeft | akTop | akRight | akBottom, 300, 200, {10, 20, 400, 250}},
      {"right only moves", akRight | akTop, 300, 200, {310, 20, 100, 50}},
      {"bottom only moves", akLeft | akBottom, 300, 200, {10, 220, 100, 50}},
      {"right and bottom move", akRight | akBottom, 300, 200, {310, 220, 100, 50}},
      {"top and bottom stretch down", akLeft | akTop | akBottom, 300, 200, {10, 20, 100, 250}},
      {"a smaller container keeps the design", akLeft | akTop | akRight | akBottom, -50, -30, {10, 20, 100, 50}},
      {"wider only", akLeft | akTop | akRight | akBottom, 40, -30, {10, 20, 140, 50}},
  };
  for (const auto& row : rows) {
    TButton b("B", 10, 20, 100, 50, "");
    b.SetAnchors(row.anchors);
    EXPECT_EQ(b.AnchoredBounds(row.dx, row.dy), row.expected) << row.name;
    // The model's own position never changes.
    EXPECT_EQ(b.Left(), 10);
    EXPECT_EQ(b.Width(), 100);
  }
  EXPECT_EQ(TButton("B", 0, 0, 1, 1, "").Anchors(), akLeft | akTop);
}

}  // namespace
}  // namespace kestrav

/*
 * Carries out the larger state changes of the control models: anchored placement, radio exclusion,
 * sparse grid storage, tree editing and list sorting. Each change updates the model first and then
 * notifies observers, so a callback reads the finished state. The grid reports through Touch,
 * which holds the notice back during a batch update, while the tree and list call Changed
 * directly.
 */
#include "app/Controls.h"

#include <algorithm>

namespace kestrav {

TBounds TControl::AnchoredBounds(int dx, int dy) const {
  // Shrinkage counts as zero. With Left 10, Width 100 and dx 30, left and right anchors give Width
  // 130, while right alone gives Left 40.
  dx = std::max(dx, 0);
  dy = std::max(dy, 0);
  TBounds b{left_, top_, width_, height_};
  if (anchors_ & akRight) {
    if (anchors_ & akLeft) b.Width += dx;
    else b.Left += dx;
  }
  if (anchors_ & akBottom) {
    if (anchors_ & akTop) b.Height += dy;
    else b.Top += dy;
  }
  return b;
}

void TRadioButton::SetChecked(bool c) {
  // The others are unchecked before this button is set, so no observer sees two checked at once.
  // The nested calls pass false and therefore skip this loop.
  if (c && group_) {
    for (TRadioButton* other : *group_)
      if (other != this) other->SetChecked(false);
  }
  Set(checked_, c);
}

void TStringGrid::SetColCount(int n) {
  if (n < 1) n = 1;
  if (n == colCount_) return;
  colCount_ = n;
  colWidths_.resize(static_cast<std::size_t>(n), DefaultColWidth());
  // Only longer rows are cut, and their lost text does not return if the grid widens again.
  // Shorter rows stay short, since Cell reads the gap as empty.
  for (auto& row : cells_)
    if (static_cast<int>(row.size()) > n) row.resize(static_cast<std::size_t>(n));
  Touch();
}

void TStringGrid::SetRowCount(int n) {
  if (n < 1) n = 1;
  if (n == rowCount_) return;
  rowCount_ = n;
  if (static_cast<int>(cells_.size()) > n) cells_.resize(static_cast<std::size_t>(n));
  Touch();
}

const std::string& TStringGrid::Cell(int col, int row) const {
  static const std::string empty;
  if (row < 0 || col < 0 || row >= static_cast<int>(cells_.size())) return empty;
  const auto& r = cells_[static_cast<std::size_t>(row)];
  if (col >= static_cast<int>(r.size())) return empty;
  return r[static_cast<std::size_t>(col)];
}

void TStringGrid::SetCell(int col, int row, const std::string& text) {
  if (row < 0 || col < 0 || row >= rowCount_ || col >= colCount_) return;
  // Rows are stored only once a non-empty text needs them, so cells_ may be shorter than rowCount_
  // but never longer.
  if (row >= static_cast<int>(cells_.size())) {
    if (text.empty()) return;
    cells_.resize(static_cast<std::size_t>(row) + 1);
  }
  auto& r = cells_[static_cast<std::size_t>(row)];
  if (col >= static_cast<int>(r.size())) {
    if (text.empty()) return;
    r.resize(static_cast<std::size_t>(colCount_));
  }
  if (r[static_cast<std::size_t>(col)] == text) return;
  r[static_cast<std::size_t>(col)] = text;
  Touch();
}

void TStringGrid::SetColWidth(int col, int width) {
  if (col < 0 || col >= colCount_) return;
  colWidths_[static_cast<std::size_t>(col)] = width;
  Touch();
}

TTreeNode* TTreeView::AddRoot(const std::string& text) {
  roots_.push_back(std::make_unique<TTreeNode>());
  roots_.back()->Text = text;
  Changed();
  return roots_.back().get();
}

TTreeNode* TTreeView::AddChild(TTreeNode* parent, const std::string& text) {
  if (!parent) return AddRoot(text);
  parent->Children.push_back(std::make_unique<TTreeNode>());
  TTreeNode* n = parent->Children.back().get();
  n->Text = text;
  n->Parent = parent;
  Changed();
  return n;
}

void TTreeView::Clear() {
  roots_.clear();
  // Must be reset before Changed, or observers could follow a pointer to a freed node.
  selected_ = nullptr;
  Changed();
}

namespace {
bool Contains(const TTreeNode* root, const TTreeNode* n) {
  if (root == n) return true;
  for (const auto& c : root->Children)
    if (Contains(c.get(), n)) return true;
  return false;
}
void ExpandAll(std::vector<std::unique_ptr<TTreeNode>>& nodes) {
  for (auto& n : nodes) {
    n->Expanded = true;
    ExpandAll(n->Children);
  }
}
void SortAll(std::vector<std::unique_ptr<TTreeNode>>& nodes) {
  // Sorting moves the owning pointers, not the nodes, so node addresses and Parent links stay
  // valid.
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const auto& a, const auto& b) { return a->Text < b->Text; });
  for (auto& n : nodes) SortAll(n->Children);
}
std::size_t CountAll(const std::vector<std::unique_ptr<TTreeNode>>& nodes) {
  std::size_t c = nodes.size();
  for (const auto& n : nodes) c += CountAll(n->Children);
  return c;
}
}  // namespace

void TTreeView::Delete(TTreeNode* node) {
  if (!node) return;
  // The selection may lie deeper in the subtree, and this walk needs the nodes alive, so it
  // precedes the erase.
  if (selected_ && Contains(node, selected_)) selected_ = nullptr;
  auto& siblings = node->Parent ? node->Parent->Children : roots_;
  std::erase_if(siblings, [node](const auto& p) { return p.get() == node; });
  Changed();
}

void TTreeView::FullExpand() {
  ExpandAll(roots_);
  Changed();
}

void TTreeView::AlphaSort() {
  SortAll(roots_);
  Changed();
}

std::size_t TTreeView::Count() const { return CountAll(roots_); }

void TListView::CustomSort(const std::function<int(const TListItem&, const TListItem&)>& compare) {
  // The comparison must be a consistent ordering, as std::sort requires.
  std::sort(items_.begin(), items_.end(),
            [&](const TListItem& a, const TListItem& b) { return compare(a, b) < 0; });
  Changed();
}

}  // namespace kestrav

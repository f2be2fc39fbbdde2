// Control models: plain objects holding exactly the state the window's
// commands read and write. Every change notifies observers so that a front
// end can repaint; a model never holds a widget.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrav {

// The edges of its container a control keeps its distance to when the
// container is resized, as the form library's Anchors: a control anchored
// left and right grows with the width, one anchored right only moves with
// the right edge; the same for top and bottom.
enum TAnchor : std::uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

struct TBounds {
  int Left, Top, Width, Height;
  bool operator==(const TBounds&) const = default;
};

class TControl {
 public:
  using Observer = std::function<void(TControl&)>;

  TControl(std::string name, int left, int top, int width, int height)
      : name_(std::move(name)), left_(left), top_(top), width_(width), height_(height) {}
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  const std::string& Name() const { return name_; }
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Enabled() const { return enabled_; }
  bool Visible() const { return visible_; }
  void SetEnabled(bool v) { Set(enabled_, v); }
  void SetVisible(bool v) { Set(visible_, v); }
  std::uint8_t Anchors() const { return anchors_; }
  void SetAnchors(std::uint8_t a) { Set(anchors_, a); }
  // Where the control sits in a container grown by dx, dy pixels beyond
  // its design size (a container smaller than that keeps the design
  // positions: its front end scrolls).
  TBounds AnchoredBounds(int dx, int dy) const;
  // The container a control sits in ("" for the window itself).
  const std::string& Parent() const { return parent_; }
  void SetParent(std::string p) { parent_ = std::move(p); }

  // Observers are called after every change; the returned id unsubscribes.
  int Subscribe(Observer o) {
    observers_.push_back({++lastId_, std::move(o)});
    return lastId_;
  }
  void Unsubscribe(int id) {
    std::erase_if(observers_, [id](const auto& e) { return e.first == id; });
  }

 protected:
  template <typename T>
  void Set(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Changed();
  }
  void Changed() {
    for (auto& e : observers_) e.second(*this);
  }

 private:
  std::string name_;
  int left_, top_, width_, height_;
  bool enabled_ = true;
  bool visible_ = true;
  std::uint8_t anchors_ = akLeft | akTop;
  std::string parent_;
  std::vector<std::pair<int, Observer>> observers_;
  int lastId_ = 0;
};

// Colours as 0xRRGGBB.
constexpr std::uint32_t clRed = 0xFF0000;
constexpr std::uint32_t clBlack = 0x000000;
constexpr std::uint32_t clWindow = 0xFFFFFF;
constexpr std::uint32_t clBtnFace = 0xF0F0F0;
constexpr std::uint32_t clTeal = 0x008080;

class TCaptionControl : public TControl {
 public:
  TCaptionControl(std::string name, int l, int t, int w, int h, std::string caption)
      : TControl(std::move(name), l, t, w, h), caption_(std::move(caption)) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& c) { Set(caption_, c); }

 private:
  std::string caption_;
};

class TButton : public TCaptionControl {
 public:
  using TCaptionControl::TCaptionControl;
  bool Bold() const { return bold_; }
  void SetBold(bool b) { Set(bold_, b); }

 private:
  bool bold_ = false;
};

class TGroupBox : public TCaptionControl {
 public:
  using TCaptionControl::TCaptionControl;
};

class TLabel : public TCaptionControl {
 public:
  using TCaptionControl::TCaptionControl;
  std::uint32_t FontColor() const { return fontColor_; }
  void SetFontColor(std::uint32_t c) { Set(fontColor_, c); }

 private:
  std::uint32_t fontColor_ = clBlack;
};

class TCheckBox : public TCaptionControl {
 public:
  using TCaptionControl::TCaptionControl;
  bool Checked() const { return checked_; }
  void SetChecked(bool c) { Set(checked_, c); }

 private:
  bool checked_ = false;
};

// Radio buttons of one group exclude each other: checking one unchecks the
// others of its group.
class TRadioButton : public TCaptionControl {
 public:
  using TCaptionControl::TCaptionControl;
  bool Checked() const { return checked_; }
  void SetChecked(bool c);
  void JoinGroup(std::shared_ptr<std::vector<TRadioButton*>> group) {
    group_ = std::move(group);
    group_->push_back(this);
  }

 private:
  bool checked_ = false;
  std::shared_ptr<std::vector<TRadioButton*>> group_;
};

// A control with an editable text (edits and combo boxes).
class TTextControl : public TControl {
 public:
  TTextControl(std::string name, int l, int t, int w, int h, std::string text)
      : TControl(std::move(name), l, t, w, h), text_(std::move(text)) {}
  const std::string& Text() const { return text_; }
  void SetText(const std::string& t) { Set(text_, t); }

 protected:
  std::string text_;
};

class TEdit : public TTextControl {
 public:
  using TTextControl::TTextControl;
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool r) { Set(readOnly_, r); }
  std::uint32_t Color() const { return color_; }
  void SetColor(std::uint32_t c) { Set(color_, c); }

 private:
  bool readOnly_ = false;
  std::uint32_t color_ = clWindow;
};

class TMemo : public TControl {
 public:
  using TControl::TControl;
  const std::vector<std::string>& Lines() const { return lines_; }
  void Add(const std::string& line) {
    lines_.push_back(line);
    Changed();
  }
  void Clear() {
    lines_.clear();
    Changed();
  }
  std::size_t Count() const { return lines_.size(); }

 private:
  std::vector<std::string> lines_;
};

class TComboBox : public TTextControl {
 public:
  using TTextControl::TTextControl;
  const std::vector<std::string>& Items() const { return items_; }
  void SetItems(std::vector<std::string> items) {
    items_ = std::move(items);
    Changed();
  }
  void AddItem(const std::string& item) {
    items_.push_back(item);
    Changed();
  }
  void ClearItems() {
    items_.clear();
    itemIndex_ = -1;
    Changed();
  }
  int ItemIndex() const { return itemIndex_; }
  // Selecting in code sets Text to the item; it never runs a select handler.
  void SetItemIndex(int i) {
    itemIndex_ = (i >= 0 && i < static_cast<int>(items_.size())) ? i : -1;
    if (itemIndex_ >= 0) text_ = items_[itemIndex_];
    Changed();
  }
  bool Editable() const { return editable_; }
  void SetEditable(bool e) { Set(editable_, e); }

 private:
  std::vector<std::string> items_;
  int itemIndex_ = -1;
  bool editable_ = true;
};

// Cells are texts, indexed [col][row] as the window's grid is. Row 0 and
// column 0 are the fixed header row and column.
class TStringGrid : public TControl {
 public:
  using TControl::TControl;
  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }
  void SetColCount(int n);
  void SetRowCount(int n);
  // Out-of-range reads give ""; out-of-range writes are ignored.
  const std::string& Cell(int col, int row) const;
  void SetCell(int col, int row, const std::string& text);
  // Batch edits notify once at the end (nesting allowed).
  void BeginUpdate() { ++updating_; }
  void EndUpdate() {
    if (updating_ > 0 && --updating_ == 0 && dirty_) {
      dirty_ = false;
      Changed();
    }
  }
  const std::vector<int>& ColWidths() const { return colWidths_; }
  void SetColWidth(int col, int width);
  int DefaultColWidth() const { return 64; }
  int FixedRows() const { return 1; }
  int FixedCols() const { return 1; }
  // Changes since the last call, for a front end that wants to know whether
  // the shape changed (rows or columns) or only cells.
  std::uint64_t Revision() const { return revision_; }

 private:
  void Touch() {
    ++revision_;
    if (updating_) dirty_ = true;
    else Changed();
  }
  int colCount_ = 5;
  int rowCount_ = 5;
  std::vector<std::vector<std::string>> cells_;  // [row][col]
  std::vector<int> colWidths_ = std::vector<int>(5, 64);
  int updating_ = 0;
  bool dirty_ = false;
  std::uint64_t revision_ = 0;
};

struct TTreeNode {
  std::string Text;
  std::vector<std::unique_ptr<TTreeNode>> Children;
  TTreeNode* Parent = nullptr;
  bool Expanded = false;
  void* Data = nullptr;
};

class TTreeView : public TControl {
 public:
  using TControl::TControl;
  std::vector<std::unique_ptr<TTreeNode>>& Roots() { return roots_; }
  const std::vector<std::unique_ptr<TTreeNode>>& Roots() const { return roots_; }
  TTreeNode* AddRoot(const std::string& text);
  TTreeNode* AddChild(TTreeNode* parent, const std::string& text);
  void Clear();
  // Deletes the node with all its children.
  void Delete(TTreeNode* node);
  void FullExpand();
  // Sorts every level by text (byte order of the texts).
  void AlphaSort();
  TTreeNode* Selected() const { return selected_; }
  void SetSelected(TTreeNode* n) {
    selected_ = n;
    Changed();
  }
  int Indent() const { return 19; }
  // Total number of nodes.
  std::size_t Count() const;

 private:
  std::vector<std::unique_ptr<TTreeNode>> roots_;
  TTreeNode* selected_ = nullptr;
};

struct TListColumn {
  std::string Caption;
  int Width;  // -1: default width
};

struct TListItem {
  std::string Caption;
  std::vector<std::string> SubItems;
};

class TListView : public TControl {
 public:
  using TControl::TControl;
  std::vector<TListColumn>& Columns() { return columns_; }
  const std::vector<TListColumn>& Columns() const { return columns_; }
  const std::vector<TListItem>& Items() const { return items_; }
  std::vector<TListItem>& MutableItems() { return items_; }
  void AddItem(TListItem item) {
    items_.push_back(std::move(item));
    Changed();
  }
  void ClearItems() {
    items_.clear();
    selected_ = -1;
    Changed();
  }
  int Selected() const { return selected_; }
  void SetSelected(int i) { Set(selected_, i); }
  // Sorts with a compare function returning <0, 0, >0 (the platform's
  // CustomSort); equal items keep no particular order.
  void CustomSort(const std::function<int(const TListItem&, const TListItem&)>& compare);
  void Notify() { Changed(); }

 private:
  std::vector<TListColumn> columns_;
  std::vector<TListItem> items_;
  int selected_ = -1;
};

class TGauge : public TControl {
 public:
  using TControl::TControl;
  int Progress() const { return progress_; }
  void SetProgress(int p) { Set(progress_, p); }
  std::uint32_t ForeColor() const { return clTeal; }

 private:
  int progress_ = 0;
};

}  // namespace kestrav

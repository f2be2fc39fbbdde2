/*
 * Shows the form's controls as Qt widgets and carries changes both ways. Bind subscribes to a
 * control, so a model change runs MarkDirty, which queues the binding and starts a zero timer;
 * Flush then runs the queued Sync functions, which copy model state into the widgets. User signals
 * go the other way: they store the new value in the model and, where a handler belongs to the
 * control, run it through Dispatch. The tree, grid and list bindings share a syncing flag with
 * their signal handlers, so that Sync's own work on a widget is not taken for the user's.
 */
#include "gui/MainWindow.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTableView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeView>
#include <QTreeWidget>

#include "gui/GridModel.h"
#include "gui/ListViewModel.h"
#include "gui/QtHost.h"
#include "platform/Translations.h"

namespace kestrav {

// Ties one control to its widget. Bindings live on the heap through unique_ptr, so the raw
// pointers held by the subscription and by dirty_ stay valid while bindings_ grows.
struct MainWindow::Binding {
  TControl* Model = nullptr;
  QWidget* Widget = nullptr;
  std::function<void()> Sync;      // brings the widget's own state up to date
  std::function<void()> OnNotify;  // runs at every change, before marking
  // Handle from Subscribe, handed back to Unsubscribe in the window's destructor.
  int Subscription = 0;
  // True while the binding stands in dirty_, so a thousand changes before a flush queue it once.
  bool Dirty = false;
};

namespace {

// The length is passed along, so text with an embedded zero character is not cut short there.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A program text (caption, menu, memo line) in the language shown.
QString T(const std::string& s) { return Q(Translate(s)); }

std::string Std(const QString& s) {
  const QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// Red sits in the high byte: 0xFF8000 gives red 255, green 128, blue 0. Bits above the lowest 24
// are ignored.
QColor ToQColor(std::uint32_t rgb) {
  return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>(rgb & 0xFF));
}

// Default width of a list view column whose width is "default" (-1).
constexpr int kDefaultListColumnWidth = 50;
// Row height of the string grids and width of the list view's rows.
constexpr int kGridRowHeight = 20;

// Searches the whole subtree by address and never dereferences n, so n may point to a node that
// has already been deleted.
bool ContainsNode(const std::vector<std::unique_ptr<TTreeNode>>& nodes, const TTreeNode* n) {
  for (const auto& p : nodes)
    if (p.get() == n || ContainsNode(p->Children, n)) return true;
  return false;
}

// Reads back the address that MakeItems stored in the item. The node may be gone by now, so check
// the pointer with ContainsNode before using what it points to.
TTreeNode* NodeOf(const QTreeWidgetItem* item) {
  if (!item) return nullptr;
  return reinterpret_cast<TTreeNode*>(item->data(0, Qt::UserRole).value<quintptr>());
}

// Child i of parent (a top-level item when parent is null).
QTreeWidgetItem* ChildItem(QTreeWidget* w, QTreeWidgetItem* parent, int i) {
  return parent ? parent->child(i) : w->topLevelItem(i);
}
int ChildCount(QTreeWidget* w, QTreeWidgetItem* parent) {
  return parent ? parent->childCount() : w->topLevelItemCount();
}

// True when the items under parent show exactly these nodes, in order.
bool SameTree(QTreeWidget* w, QTreeWidgetItem* parent,
              const std::vector<std::unique_ptr<TTreeNode>>& nodes) {
  if (ChildCount(w, parent) != static_cast<int>(nodes.size())) return false;
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    QTreeWidgetItem* item = ChildItem(w, parent, i);
    const TTreeNode* n = nodes[static_cast<std::size_t>(i)].get();
    // A new node can be allocated at the address of a deleted one, so the text is compared as well
    // as the pointer. Only the model's node is dereferenced here.
    if (NodeOf(item) != n || item->text(0) != Q(n->Text)) return false;
    if (!SameTree(w, item, n->Children)) return false;
  }
  return true;
}

// Builds detached items for the nodes and, by recursion, their children. addChildren gives the
// inner items to their parent; the caller must pass the returned ones to the tree widget, which
// then owns them.
QList<QTreeWidgetItem*> MakeItems(const std::vector<std::unique_ptr<TTreeNode>>& nodes) {
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(nodes.size()));
  for (const auto& n : nodes) {
    auto* item = new QTreeWidgetItem(QStringList{Q(n->Text)});
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(n.get())));
    item->addChildren(MakeItems(n->Children));
    items.push_back(item);
  }
  return items;
}

// Applies the nodes' expanded state; returns the item of `selected`.
QTreeWidgetItem* ApplyTreeState(QTreeWidget* w, QTreeWidgetItem* parent,
                                const std::vector<std::unique_ptr<TTreeNode>>& nodes,
                                const TTreeNode* selected) {
  QTreeWidgetItem* found = nullptr;
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    QTreeWidgetItem* item = ChildItem(w, parent, i);
    const TTreeNode* n = nodes[static_cast<std::size_t>(i)].get();
    // Works only on items already inserted in the widget, since the expanded state belongs to the
    // view. Items and nodes must match index by index, as they do once SameTree holds or the tree
    // has been rebuilt.
    if (item->isExpanded() != n->Expanded) item->setExpanded(n->Expanded);
    if (n == selected) found = item;
    // The walk goes on after the selected node is found, because the remaining nodes still need
    // their expanded state applied.
    if (QTreeWidgetItem* f = ApplyTreeState(w, item, n->Children, selected)) found = f;
  }
  return found;
}

}  // namespace

QFont MainWindow::WindowFont() {
  QFont f;
  // The first face present draws Latin text; the CJK face draws the rest.
  f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                 QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Zen Hei"),
                 QStringLiteral("Noto Sans CJK SC"), QStringLiteral("SimSun"),
                 QStringLiteral("DejaVu Sans")});
  f.setStyleHint(QFont::SansSerif);
  // A size in pixels keeps the text in proportion to the controls, whose positions are in pixels
  // too; a size in points would vary with the screen's DPI.
  f.setPixelSize(12);
  return f;
}

MainWindow::MainWindow(Tfrmfindmdffile& form, QWidget* parent) : QWidget(parent), form_(form) {
  setObjectName(QStringLiteral("frmfindmdffile"));
  setWindowTitle(T(form.Caption));
  setFont(WindowFont());
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ToQColor(clBtnFace));
  pal.setColor(QPalette::Button, ToQColor(clBtnFace));
  setPalette(pal);
  // Inside a scroll area the window is a child widget, and a child paints its own background
  // colour only with this set.
  setAutoFillBackground(true);
  resize(form.Width, form.Height);
  move(form.Left, form.Top);
  // Smaller than its design size the window would cut its controls off:
  // the program puts it in a scroll area instead.
  setMinimumSize(form.Width, form.Height);

  // Single shot with interval 0: the timer fires once when control returns to the event loop, so
  // the changes of a whole command are collected into one Flush.
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(0);
  connect(&flushTimer_, &QTimer::timeout, this, &MainWindow::Flush);

  using F = Tfrmfindmdffile;
  // Created in the order of the window's description, so later controls lie
  // above earlier ones where they overlap (StringGrid2 over the tree and
  // StringGrid1, ListView4 over the grids).
  BindGroupBox(form.GroupBox1);
  BindRadioButton(form.rd2000);
  BindRadioButton(form.rd2005);
  BindRadioButton(form.rd2008);
  BindLabel(form.Label4);
  BindLabel(form.Label1);
  BindComboBox(form.ComboBox1, &F::ComboBox1Select, "ComboBox1Select");
  BindLabel(form.Label5);
  BindLabel(form.Label16);
  BindLabel(form.Label6);
  BindRadioButton(form.RadioButton1);
  BindRadioButton(form.RadioButton2);
  BindCheckBox(form.CheckBox2);
  BindCheckBox(form.CheckBox1);
  BindEdit(form.edtid);
  BindButton(form.Button2, &F::Button2Click, "Button2Click");
  BindButton(form.Button14, &F::Button14Click, "Button14Click");
  BindLabel(form.Label13);
  BindButton(form.Button6, &F::Button6Click, "Button6Click");
  BindLabel(form.Label14);
  BindComboBox(form.ComboBox2, &F::ComboBox2Select, "ComboBox2Select");
  BindLabel(form.Label15);
  BindButton(form.Button3, &F::Button3Click, "Button3Click");
  BindLabel(form.Label2);
  BindEdit(form.Edit1);
  BindLabel(form.Label3);
  BindEdit(form.edtsec);
  BindMemo(form.Memo1, false);
  BindButton(form.Button1, &F::Button1Click, "Button1Click");
  BindEdit(form.edtspfile);
  BindButton(form.Button5, &F::Button5Click, "Button5Click");
  BindEdit(form.edtfilename);
  BindCheckBox(form.CheckBox3);
  BindEdit(form.edtbegin);
  BindButton(form.Button9, &F::Button9Click, "Button9Click");
  BindButton(form.Button7, &F::Button7Click, "Button7Click");
  BindCheckBox(form.CheckBox4);
  BindButton(form.Button10, &F::Button10Click, "Button10Click");
  BindLabel(form.Label12);
  BindLabel(form.Label10);
  BindEdit(form.Edit2);
  BindLabel(form.Label9);
  BindTreeView(form.TreeView1);
  BindStringGrid(form.StringGrid1);
  BindStringGrid(form.StringGrid2);
  BindListView(form.ListView4);
  BindGauge(form.Gauge);
  // Without a handler, a choice is only stored in the model.
  BindComboBox(form.ComboBox3, nullptr, nullptr);
  BindButton(form.Button4, &F::Button4Click, "Button4Click");
  BindButton(form.Button12, &F::Button12Click, "Button12Click");
  BindButton(form.Button13, &F::Button13Click, "Button13Click");
  BindButton(form.Button8, &F::Button8Click, "Button8Click");
  BindMemo(form.Memo3, true);

  // Esc stops a running scan, as a click on its stop button does.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  // During a scan this arrives through the events that QtHost::ProcessMessages runs, while the
  // scan's own handler is still on the stack. When Button14 is hidden or disabled, Esc does
  // nothing.
  connect(escape, &QShortcut::activated, this, [this] {
    if (form_.Button14.Visible() && form_.Button14.Enabled())
      Dispatch("Button14Click", &Tfrmfindmdffile::Button14Click);
  });

  // A window that runs on the Qt host flushes before the host runs events.
  if (auto* host = dynamic_cast<QtHost*>(&form.Host)) {
    // The host uses the window as the parent of its dialogs. With another kind of host the cast
    // gives null, and pending changes wait for the timer or a direct call of Flush.
    host->SetWindow(this);
    host->SetFlush([this] { Flush(); });
  }
}

MainWindow::~MainWindow() {
  // The subscriptions capture this and a raw Binding pointer, and the form lives longer than the
  // window, so a later model change would otherwise call into freed memory.
  for (auto& b : bindings_) b->Model->Unsubscribe(b->Subscription);
  // The widgets outlive this part of the window: nothing they do while
  // being destroyed may reach the bindings.
  disconnect(nullptr, nullptr, this, nullptr);
  if (button6_) button6_->removeEventFilter(this);
  if (listView4Viewport_) listView4Viewport_->removeEventFilter(this);
  // The flush callback captures this as well, and the host may go on processing messages after the
  // window is gone.
  if (auto* host = dynamic_cast<QtHost*>(&form_.Host)) {
    host->SetFlush({});
    host->SetWindow(nullptr);
  }
}

// Common part of the Bind methods: places the widget, subscribes to the control and does a first
// sync. sync must be able to run at once, so whatever it captures has to be ready before the call.
MainWindow::Binding& MainWindow::Bind(TControl& control, QWidget* widget,
                                      std::function<void()> sync,
                                      std::function<void()> onNotify) {
  auto b = std::make_unique<Binding>();
  b->Model = &control;
  b->Widget = widget;
  b->Sync = std::move(sync);
  b->OnNotify = std::move(onNotify);
  Binding* raw = b.get();
  widget->setObjectName(Q(control.Name()));
  // Set on each widget: a widget with a style sheet (and its children) would
  // not inherit the window's font.
  widget->setFont(font());
  widget->setGeometry(control.Left(), control.Top(), control.Width(), control.Height());
  // The callback runs inside the command that changes the model, so it does little: OnNotify may
  // record a fact that would be lost by the time of the flush, and the widget work waits.
  raw->Subscription = control.Subscribe([this, raw](TControl&) {
    if (raw->OnNotify) raw->OnNotify();
    MarkDirty(raw);
  });
  bindings_.push_back(std::move(b));
  // First paint from the model's present state.
  widget->setEnabled(control.Enabled());
  if (!control.Visible()) widget->hide();
  if (raw->Sync) raw->Sync();
  return *raw;
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The difference is taken from the form's design size and not from the previous size, so
  // repeated resizing adds up no error. A form 1148 wide in a window of 1248 gives dx = 100.
  const int dx = width() - form_.Width, dy = height() - form_.Height;
  for (const auto& b : bindings_) {
    const TControl& c = *b->Model;
    // Controls inside a container have coordinates relative to it and do not follow the window's
    // edges; those anchored left and top stay where they are.
    if (!c.Parent().empty() || c.Anchors() == (akLeft | akTop)) continue;
    const TBounds r = c.AnchoredBounds(dx, dy);
    b->Widget->setGeometry(r.Left, r.Top, r.Width, r.Height);
  }
}

void MainWindow::MarkDirty(Binding* b) {
  if (!b->Dirty) {
    b->Dirty = true;
    dirty_.push_back(b);
  }
  // One timer start covers all bindings queued until the next Flush.
  if (!flushPending_) {
    flushPending_ = true;
    flushTimer_.start();
  }
}

void MainWindow::Flush() {
  // Cleared before the work, so that a change made while a Sync runs starts the timer again
  // instead of being left in the queue.
  flushPending_ = false;
  flushTimer_.stop();
  std::vector<Binding*> pending;
  // The loop runs over a private list: MarkDirty may add to dirty_ meanwhile, and a nested Flush
  // takes only what was queued since.
  pending.swap(dirty_);
  for (Binding* b : pending) {
    // Reset before Sync for the same reason: a change made during Sync must be able to queue this
    // binding again.
    b->Dirty = false;
    QWidget* w = b->Widget;
    if (w->testAttribute(Qt::WA_Disabled) == b->Model->Enabled()) w->setEnabled(b->Model->Enabled());
    // isHidden tells the widget's own state, whereas isVisible would also be false for a shown
    // control in a window that is not on screen yet.
    if (w->isHidden() == b->Model->Visible()) w->setVisible(b->Model->Visible());
    if (b->Sync) b->Sync();
  }
}

QWidget* MainWindow::WidgetOf(const std::string& name) const {
  for (const auto& b : bindings_)
    if (b->Model->Name() == name) return b->Widget;
  return nullptr;
}

GridModel* MainWindow::GridModelOf(const std::string& name) const {
  for (const auto& [n, m] : gridModels_)
    if (n == name) return m;
  return nullptr;
}

// Finds the parent widget for a new control. A container must therefore be bound before the
// controls in it: if its name is not found, the control lands directly on the window.
QWidget* MainWindow::ContainerOf(const TControl& control) {
  if (!control.Parent().empty())
    if (QWidget* w = WidgetOf(control.Parent())) return w;
  return this;
}

// Takes a callable, for handlers that need an argument such as a node or a column. The observer
// hears the name before the handler starts.
void MainWindow::Dispatch(const char* name, const std::function<void()>& command) {
  if (handlerObserver_) handlerObserver_(name);
  form_.Run(command);
}

void MainWindow::Dispatch(const char* name, void (Tfrmfindmdffile::*handler)()) {
  if (handlerObserver_) handlerObserver_(name);
  form_.Run(handler);
}

// Turns raw events into the handlers for which no widget signal is connected: entering Button6,
// and clicks and double clicks on the list. It consumes nothing: the base class result lets the
// widget handle the event as well.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == button6_ && event->type() == QEvent::FocusIn) {
    // The input focus moving onto Button6 within the window; focus coming
    // back with the window's activation or a closed popup is no "enter".
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
        reason != Qt::MenuBarFocusReason)
      Dispatch("Button6Enter", &Tfrmfindmdffile::Button6Enter);
  } else if (watched == listView4Viewport_ && form_.ListView4.Enabled()) {
    // Qt sends a double click as press, release, double click, release. The handlers thus run as
    // ListView4Click, then ListView4DblClick, and the last release only clears the flag.
    if (event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      // Set before the handler runs, since a handler that processes events can receive the closing
      // release before it returns.
      listView4DoubleClicked_ = true;
      Dispatch("ListView4DblClick", &Tfrmfindmdffile::ListView4DblClick);
    } else if (event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      // The release that ends a double click is not a second click.
      if (listView4DoubleClicked_) listView4DoubleClicked_ = false;
      else Dispatch("ListView4Click", &Tfrmfindmdffile::ListView4Click);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::BindLabel(TLabel& c) {
  auto* w = new QLabel(ContainerOf(c));
  w->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  w->setTextFormat(Qt::PlainText);
  // Label12 shows the chosen table's name: the user's data, never translated.
  const bool program = &c != &form_.Label12;
  Bind(c, w, [w, &c, program] {
    const QString text = program ? T(c.Caption()) : Q(c.Caption());
    if (w->text() != text) w->setText(text);
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, ToQColor(c.FontColor()));
    w->setPalette(p);
    // Labels size themselves to their text, as the form's labels do; they
    // never shrink below the size the form gives them.
    const QSize hint = w->sizeHint();
    // Measured from the model's size and not from the widget's present one, so the label gets
    // narrower again when a long text gives way to a short one. With a form width of 50 and a text
    // needing 72 it becomes 72 wide.
    w->resize(std::max(c.Width(), hint.width()), std::max(c.Height(), hint.height()));
  });
}

void MainWindow::BindButton(TButton& c, void (Tfrmfindmdffile::*handler)(),
                            const char* handlerName) {
  auto* w = new QPushButton(ContainerOf(c));
  w->setAutoDefault(false);
  Bind(c, w, [w, &c] {
    const QString text = T(c.Caption());
    if (w->text() != text) w->setText(text);
    // Only the weight is changed, on a copy of the font that Bind gave the widget.
    if (w->font().bold() != c.Bold()) {
      QFont f = w->font();
      f.setBold(c.Bold());
      w->setFont(f);
    }
  });
  connect(w, &QPushButton::clicked, this, [this, &c, handler, handlerName] {
    // A control disabled in the model takes no click, even before its
    // widget has been repainted.
    if (c.Enabled() && c.Visible()) Dispatch(handlerName, handler);
  });
  // QPushButton has no signal for gaining focus, so Button6 is watched through eventFilter.
  if (&c == &form_.Button6) {
    button6_ = w;
    w->installEventFilter(this);
  }
}

void MainWindow::BindGroupBox(TGroupBox& c) {
  auto* w = new QGroupBox(ContainerOf(c));
  // The caption sits on the top line of the frame, as on the original form,
  // leaving the inside for the controls placed in it.
  w->setStyleSheet(QStringLiteral(
      "QGroupBox { border: 1px solid #a0a0a0; border-radius: 2px; margin-top: 6px; }"
      "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
      " left: 8px; padding: 0 2px; }"));
  Bind(c, w, [w, &c] {
    const QString text = T(c.Caption());
    if (w->title() != text) w->setTitle(text);
  });
}

void MainWindow::BindCheckBox(TCheckBox& c) {
  auto* w = new QCheckBox(ContainerOf(c));
  Bind(c, w, [w, &c] {
    const QString text = T(c.Caption());
    if (w->text() != text) w->setText(text);
    if (w->isChecked() != c.Checked()) w->setChecked(c.Checked());
  });
  // clicked comes from the user only; setChecked in the sync does not emit it, so a model change
  // is not written back.
  connect(w, &QCheckBox::clicked, this, [this, &c, w](bool checked) {
    if (!c.Enabled()) {
      // The box has already toggled itself when the signal arrives, so a refused click must be
      // undone by hand.
      w->setChecked(c.Checked());
      return;
    }
    // The model is updated first, because the handler works on the form and must find the new
    // state there.
    c.SetChecked(checked);
    if (&c == &form_.CheckBox1) Dispatch("CheckBox1Click", &Tfrmfindmdffile::CheckBox1Click);
  });
}

void MainWindow::BindRadioButton(TRadioButton& c) {
  auto* w = new QRadioButton(ContainerOf(c));
  // The models keep the groups exclusive; the widgets only show them.
  w->setAutoExclusive(false);
  Bind(c, w, [w, &c] {
    const QString text = T(c.Caption());
    if (w->text() != text) w->setText(text);
    if (w->isChecked() != c.Checked()) w->setChecked(c.Checked());
  });
  connect(w, &QRadioButton::clicked, this, [&c, w] {
    if (c.Enabled()) c.SetChecked(true);
    // With auto-exclusion off, a click on a checked button unchecks it. Copying the model's state
    // back keeps it checked, and also undoes a click on a disabled control.
    w->setChecked(c.Checked());
  });
}

void MainWindow::BindEdit(TEdit& c) {
  auto* w = new QLineEdit(ContainerOf(c));
  Bind(c, w, [w, &c] {
    const QString text = Q(c.Text());
    // Typing stores the text in the model, which queues this sync in turn. The texts are then
    // equal and setText is skipped; calling it would throw the cursor to the end of the line at
    // each key.
    if (w->text() != text) w->setText(text);
    if (w->isReadOnly() != c.ReadOnly()) w->setReadOnly(c.ReadOnly());
    const QColor colour = ToQColor(c.Color());
    if (w->palette().color(QPalette::Base) != colour) {
      QPalette p = w->palette();
      p.setColor(QPalette::Base, colour);
      w->setPalette(p);
    }
  });
  // textEdited is emitted for the user's typing only, not for setText, so the sync does not feed
  // back into the model.
  connect(w, &QLineEdit::textEdited, this, [&c](const QString& t) { c.SetText(Std(t)); });
}

// Shows the model's lines by appending what is new since the last sync, instead of setting the
// whole text again.
void MainWindow::BindMemo(TMemo& c, bool wordWrap) {
  auto* w = new QPlainTextEdit(ContainerOf(c));
  w->setReadOnly(true);
  w->setUndoRedoEnabled(false);
  w->setLineWrapMode(wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  if (!wordWrap) {
    w->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    w->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
  struct MemoState {
    std::size_t shown = 0;     // lines the widget holds, the model's first lines
    std::size_t lastSeen = 0;  // the model's line count at its last change
    bool reset = false;        // the model was cleared since the last sync
  };
  auto st = std::make_shared<MemoState>();
  auto onNotify = [st, &c] {
    // The line count at flush time cannot reveal a clear. If 10 lines are shown, the memo is
    // cleared and 12 are added before the flush, 12 > 10 looks like two new lines; the drop seen
    // here forces a full redraw.
    if (c.Count() < st->lastSeen) st->reset = true;
    st->lastSeen = c.Count();
  };
  auto sync = [w, st, &c] {
    const auto& lines = c.Lines();
    if (st->reset || lines.size() < st->shown) {
      w->clear();
      st->shown = 0;
      st->reset = false;
    }
    // A sync for another reason, such as a change of the enabled state, ends here and leaves the
    // scroll position alone.
    if (lines.size() == st->shown) return;
    // New lines go in as one edit: appending thousands of lines at once costs
    // one layout of the new blocks.
    QString chunk;
    for (std::size_t i = st->shown; i < lines.size(); ++i) {
      if (i > st->shown) chunk += QLatin1Char('\n');
      chunk += ToDisplayText(Translate(lines[i]));
    }
    QTextCursor cursor(w->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // An empty document already has one empty block, which takes the first line; a new block there
    // would leave a blank line on top.
    if (st->shown > 0) cursor.insertBlock();
    cursor.insertText(chunk);
    cursor.endEditBlock();
    // Counts model lines, not text blocks: a line with breaks of its own fills several blocks.
    st->shown = lines.size();
    w->verticalScrollBar()->setValue(w->verticalScrollBar()->maximum());
  };
  // Starts from the lines that the first sync will show. Starting from 0, a clear right after
  // binding would not register as a drop.
  st->lastSeen = c.Count();
  Bind(c, w, sync, onNotify);
}

void MainWindow::BindComboBox(TComboBox& c, void (Tfrmfindmdffile::*handler)(),
                              const char* handlerName) {
  auto* w = new QComboBox(ContainerOf(c));
  w->setEditable(c.Editable());
  w->setInsertPolicy(QComboBox::NoInsert);
  // Only an editable combo box has a line edit; otherwise the pointer is null.
  if (w->lineEdit())
    connect(w->lineEdit(), &QLineEdit::textEdited, this,
            [&c](const QString& t) { c.SetText(Std(t)); });
  // Keeps the model's own texts. The widget holds translated ones, and comparing with those would
  // rebuild the list at each sync.
  auto shownItems = std::make_shared<std::vector<std::string>>();
  Bind(c, w, [w, &c, shownItems] {
    const QSignalBlocker block(w);
    if (*shownItems != c.Items()) {
      QStringList list;
      list.reserve(static_cast<qsizetype>(c.Items().size()));
      // Drives and file paths are shown as they are; only an item that is
      // one of the program's own texts (the image entry) is translated.
      for (const auto& s : c.Items()) list.push_back(Q(TranslateWhole(s)));
      w->clear();
      w->addItems(list);
      *shownItems = c.Items();
    }
    // The order matters: rebuilding the list can move the current index, and setting the index
    // overwrites the text of an editable box. So the items come first, then the index, then the
    // text.
    if (w->currentIndex() != c.ItemIndex()) w->setCurrentIndex(c.ItemIndex());
    const QString text = Q(c.Text());
    if (w->lineEdit()) {
      if (w->lineEdit()->text() != text) w->lineEdit()->setText(text);
    } else if (const QString shown = Q(TranslateWhole(c.Text())); w->placeholderText() != shown) {
      // Shown while no item is selected, as the form's text is.
      w->setPlaceholderText(shown);
    }
  });
  // activated is emitted for a choice made by the user only.
  connect(w, &QComboBox::activated, this, [this, &c, handler, handlerName](int index) {
    if (!c.Enabled()) return;
    // Stored before the handler runs, so that it finds the new choice in the form.
    c.SetItemIndex(index);
    if (handler) Dispatch(handlerName, handler);
  });
}

void MainWindow::BindTreeView(TTreeView& c) {
  auto* w = new QTreeWidget(ContainerOf(c));
  w->setHeaderHidden(true);
  w->setColumnCount(1);
  w->setIndentation(c.Indent());
  w->setUniformRowHeights(true);
  // Shared by the sync and the signal handlers below, which may outlast this call; hence a
  // shared_ptr and not a local variable.
  auto syncing = std::make_shared<bool>(false);
  Bind(c, w, [w, &c, syncing] {
    *syncing = true;
    // The items are rebuilt only when nodes or texts differ. Otherwise they are kept, and only
    // expansion and selection are brought up to date.
    if (!SameTree(w, nullptr, c.Roots())) {
      w->clear();
      w->addTopLevelItems(MakeItems(c.Roots()));
    }
    QTreeWidgetItem* selected = ApplyTreeState(w, nullptr, c.Roots(), c.Selected());
    if (w->currentItem() != selected) {
      if (selected) w->setCurrentItem(selected);
      else {
        w->setCurrentItem(nullptr);
        w->clearSelection();
      }
    }
    *syncing = false;
  });
  // Items may outlive their nodes until the next sync: a node is used only
  // when the model still holds it.
  auto liveNode = [&c](QTreeWidgetItem* item) -> TTreeNode* {
    // Order matters: NodeOf yields only an address, and ContainsNode confirms it before a caller
    // dereferences it.
    TTreeNode* n = NodeOf(item);
    return n && ContainsNode(c.Roots(), n) ? n : nullptr;
  };
  connect(w, &QTreeWidget::itemExpanded, this, [syncing, liveNode](QTreeWidgetItem* item) {
    if (TTreeNode* n = !*syncing ? liveNode(item) : nullptr) n->Expanded = true;
  });
  connect(w, &QTreeWidget::itemCollapsed, this, [syncing, liveNode](QTreeWidgetItem* item) {
    if (TTreeNode* n = !*syncing ? liveNode(item) : nullptr) n->Expanded = false;
  });
  connect(w, &QTreeWidget::currentItemChanged, this,
          [this, &c, syncing, liveNode](QTreeWidgetItem* current, QTreeWidgetItem*) {
            // Clearing or rebuilding the tree also changes the current item; without this test
            // such a change would overwrite the model's selection and run the handler.
            if (*syncing || !c.Enabled()) return;
            // Null when no item is current or when the item's node has left the model; the handler
            // then receives null.
            TTreeNode* node = liveNode(current);
            if (node == c.Selected()) return;
            c.SetSelected(node);
            Dispatch("TreeView1Change", [this, node] { form_.TreeView1Change(node); });
          });
  // The context menu: export the chosen table, or every table.
  const std::vector<std::string> items = form_.TreeView1MenuItems();
  // The form must supply at least two entries, in this order; at() throws if there are fewer.
  auto* exportCsv = new QAction(T(items.at(0)), w);
  auto* exportAll = new QAction(T(items.at(1)), w);
  exportCsv->setObjectName("ExportCsv");
  exportAll->setObjectName("ExportAll");
  w->addAction(exportCsv);
  w->addAction(exportAll);
  w->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(exportCsv, &QAction::triggered, this,
          [this] { Dispatch("ExportCsvClick", &Tfrmfindmdffile::ExportCsvClick); });
  connect(exportAll, &QAction::triggered, this,
          [this] { Dispatch("ExportAllClick", &Tfrmfindmdffile::ExportAllClick); });
}

void MainWindow::BindStringGrid(TStringGrid& c) {
  auto* w = new QTableView(ContainerOf(c));
  // The view is the model's parent and deletes it, so the pointer kept in gridModels_ is valid as
  // long as the widget is.
  auto* model = new GridModel(c, w);
  w->setModel(model);
  gridModels_.push_back({c.Name(), model});
  w->setSelectionMode(QAbstractItemView::ContiguousSelection);
  w->setSelectionBehavior(QAbstractItemView::SelectItems);
  w->setShowGrid(true);
  w->setWordWrap(false);
  w->setCornerButtonEnabled(false);
  w->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QHeaderView* h = w->horizontalHeader();
  h->setSectionResizeMode(QHeaderView::Interactive);
  h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  h->setHighlightSections(false);
  h->setStretchLastSection(false);
  h->setDefaultSectionSize(c.DefaultColWidth());
  QHeaderView* v = w->verticalHeader();
  // Fixed sizes: no header ever measures its sections, whatever the row count.
  v->setSectionResizeMode(QHeaderView::Fixed);
  v->setDefaultSectionSize(kGridRowHeight);
  v->setMinimumSectionSize(kGridRowHeight);
  v->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  v->setHighlightSections(false);
  auto syncing = std::make_shared<bool>(false);
  Bind(c, w, [w, model, &c, syncing] {
    *syncing = true;
    // Comes first, because the number of columns used below may have changed.
    model->Refresh();
    const auto& widths = c.ColWidths();
    // The grid's column 0 is drawn as the vertical header, so its width goes there and not to a
    // section.
    if (!widths.empty() && w->verticalHeader()->width() != widths[0])
      w->verticalHeader()->setFixedWidth(widths[0]);
    QHeaderView* hh = w->horizontalHeader();
    for (int col = 0; col < model->columnCount(); ++col) {
      // Sections count only the columns after the fixed ones: with one fixed column, section 2 is
      // grid column 3. The resize handler below applies the same shift in the other direction.
      const std::size_t i = static_cast<std::size_t>(col + c.FixedCols());
      const int width = i < widths.size() ? widths[i] : c.DefaultColWidth();
      if (hh->sectionSize(col) != width) hh->resizeSection(col, width);
    }
    *syncing = false;
  });
  connect(h, &QHeaderView::sectionResized, this, [&c, syncing](int col, int, int size) {
    // Only a drag by the user is stored; resizeSection in the sync emits the same signal.
    if (!*syncing) c.SetColWidth(col + c.FixedCols(), size);
  });
}

void MainWindow::BindListView(TListView& c) {
  auto* w = new QTreeView(ContainerOf(c));
  auto* model = new ListViewModel(c, w);
  // Has to precede the use of selectionModel() below, since setModel creates the selection model.
  w->setModel(model);
  w->setRootIsDecorated(false);
  w->setItemsExpandable(false);
  w->setUniformRowHeights(true);
  w->setAllColumnsShowFocus(true);
  w->setSelectionMode(QAbstractItemView::SingleSelection);
  w->setSelectionBehavior(QAbstractItemView::SelectRows);
  w->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QHeaderView* h = w->header();
  h->setSectionsClickable(true);
  h->setStretchLastSection(false);
  h->setSectionsMovable(false);
  h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  auto syncing = std::make_shared<bool>(false);
  Bind(c, w, [w, model, &c, syncing] {
    *syncing = true;
    model->Refresh();
    const auto& cols = c.Columns();
    for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
      // A negative width stands for the default: -1 gives 50 pixels, while 0 is taken as it is.
      const int width = cols[static_cast<std::size_t>(i)].Width < 0
                            ? kDefaultListColumnWidth
                            : cols[static_cast<std::size_t>(i)].Width;
      if (w->header()->sectionSize(i) != width) w->header()->resizeSection(i, width);
    }
    const int sel = c.Selected();
    const int current = w->currentIndex().isValid() ? w->currentIndex().row() : -1;
    if (sel != current) {
      // A selection of -1, or one beyond the last row, clears both the selection and the current
      // row.
      if (sel >= 0 && sel < model->rowCount())
        w->setCurrentIndex(model->index(sel, 0));
      else
        w->selectionModel()->clear();
    }
    *syncing = false;
  });
  connect(w->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [&c, syncing](const QModelIndex& current, const QModelIndex&) {
            // While syncing, a current row that is moved or lost by the sync itself must not
            // replace the model's selection. No current row is stored as -1.
            if (!*syncing) c.SetSelected(current.isValid() ? current.row() : -1);
          });
  connect(h, &QHeaderView::sectionClicked, this, [this, &c](int column) {
    if (c.Enabled())
      Dispatch("ListView4ColumnClick", [this, column] { form_.ListView4ColumnClick(column); });
  });
  // Mouse events of an item view go to its viewport, so the filter sits there. There is one such
  // pointer: binding a second list view would take it over.
  listView4Viewport_ = w->viewport();
  listView4Viewport_->installEventFilter(this);
}

void MainWindow::BindGauge(TGauge& c) {
  auto* w = new QProgressBar(ContainerOf(c));
  w->setRange(0, 100);
  w->setTextVisible(true);
  w->setAlignment(Qt::AlignCenter);
  w->setFormat(QStringLiteral("%p%"));
  // The bar's colour is read once, here; the sync below follows the progress only.
  w->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid #808080; background: white; "
                                  "color: black; text-align: center; }"
                                  "QProgressBar::chunk { background-color: %1; }")
                       .arg(ToQColor(c.ForeColor()).name()));
  Bind(c, w, [w, &c] {
    // QProgressBar ignores values outside its range, so they are clamped: 130 shows as 100 and -5
    // as 0.
    const int v = std::clamp(c.Progress(), 0, 100);
    if (w->value() != v) w->setValue(v);
  });
}

bool SaveWindowPicture(MainWindow& window, const QString& file) {
  window.Flush();
  // Lets Qt carry out the layout and paint work that the flush has posted before the picture is
  // taken.
  QApplication::processEvents();
  const QSize size = window.size();
  QImage picture(size, QImage::Format_RGB32);
  // A new QImage holds undefined pixels, so it is filled before anything is drawn on it.
  picture.fill(window.palette().color(QPalette::Window));
  window.render(&picture, QPoint(), QRegion(QRect(QPoint(), size)));
  return picture.save(file, "PNG");
}

}  // namespace kestrav

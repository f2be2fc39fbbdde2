// The Qt window under the offscreen platform: widgets sit where their models
// say, follow their models, and run the form's handlers only when the
// platform would.
#include "gui/MainWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTreeView>
#include <QTreeWidget>

#include "app/UiHost.h"
#include "gui/GridModel.h"
#include "gui/QtHost.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

bool OneDrive(std::vector<std::string>& out) {
  out = {"/dev/sdz1"};
  return true;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A form on the scripted host, its window, and the handlers the window ran.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<Tfrmfindmdffile>(host, OneDrive);
    window = std::make_unique<MainWindow>(*form);
    window->SetHandlerObserver([this](const std::string& name) { ran.push_back(name); });
    window->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    window.reset();
    form.reset();
  }
  template <typename W>
  W* Widget(const char* name) {
    auto* w = qobject_cast<W*>(window->WidgetOf(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Lets the event loop run, as it does after every handler.
  static void Idle() { QApplication::processEvents(); }

  ScriptedHost host;
  std::unique_ptr<Tfrmfindmdffile> form;
  std::unique_ptr<MainWindow> window;
  std::vector<std::string> ran;
};

TEST_F(MainWindowTest, WindowHasTheFormsCaptionAndSize) {
  EXPECT_EQ(window->windowTitle(), Q("KESTRAV(查找MDF文件)版本1.0"));
  EXPECT_EQ(window->size(), QSize(1148, 709));
}

TEST_F(MainWindowTest, EveryControlSitsAtItsModelsPosition) {
  for (TControl* c : form->Controls()) {
    SCOPED_TRACE(c->Name());
    QWidget* w = window->WidgetOf(c->Name());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), Q(c->Name()));
    EXPECT_EQ(w->pos(), QPoint(c->Left(), c->Top()));
    // Labels may grow to show their whole text; nothing shrinks.
    EXPECT_GE(w->width(), c->Width());
    EXPECT_GE(w->height(), c->Height());
    if (!qobject_cast<QLabel*>(w)) {
      EXPECT_EQ(w->size(), QSize(c->Width(), c->Height()));
    }
    EXPECT_EQ(w->isEnabled(), c->Enabled());
    EXPECT_EQ(w->isVisible(), c->Visible());
    const QWidget* expectedParent =
        c->Parent().empty() ? window.get() : window->WidgetOf(c->Parent());
    EXPECT_EQ(w->parentWidget(), expectedParent);
  }
  EXPECT_EQ(window->WidgetOf("rd2005")->parentWidget(), Widget<QGroupBox>("GroupBox1"));
}

TEST_F(MainWindowTest, StartUpLooksAsTheFormSays) {
  EXPECT_EQ(Widget<QGroupBox>("GroupBox1")->title(), Q("(SQL VER)文件版本选择"));
  EXPECT_TRUE(Widget<QRadioButton>("rd2000")->isChecked());
  EXPECT_TRUE(Widget<QRadioButton>("RadioButton1")->isChecked());
  EXPECT_FALSE(Widget<QRadioButton>("RadioButton2")->isChecked());
  EXPECT_TRUE(Widget<QCheckBox>("CheckBox2")->isChecked());
  EXPECT_TRUE(Widget<QCheckBox>("CheckBox3")->isChecked());
  EXPECT_FALSE(Widget<QCheckBox>("CheckBox1")->isChecked());
  for (const char* red : {"Label4", "Label13", "Label14", "Label15", "Label12"})
    EXPECT_EQ(Widget<QLabel>(red)->palette().color(QPalette::WindowText), QColor(255, 0, 0))
        << red;
  EXPECT_EQ(Widget<QLabel>("Label1")->palette().color(QPalette::WindowText), QColor(0, 0, 0));
  EXPECT_TRUE(Widget<QPushButton>("Button5")->font().bold());
  EXPECT_FALSE(Widget<QPushButton>("Button6")->font().bold());
  EXPECT_TRUE(Widget<QLineEdit>("edtid")->isReadOnly());
  EXPECT_TRUE(Widget<QLineEdit>("Edit1")->isReadOnly());
  EXPECT_EQ(Widget<QLineEdit>("Edit1")->palette().color(QPalette::Base), QColor(0xF0, 0xF0, 0xF0));
  EXPECT_FALSE(Widget<QLineEdit>("edtbegin")->isReadOnly());
  EXPECT_EQ(Widget<QLineEdit>("edtfilename")->text(), Q("filename"));
  auto* drives = Widget<QComboBox>("ComboBox1");
  ASSERT_EQ(drives->count(), 2);
  EXPECT_EQ(drives->itemText(1), Q("img文件"));
  EXPECT_EQ(drives->currentIndex(), 0);
  EXPECT_EQ(drives->currentText(), Q("/dev/sdz1"));
  auto* files = Widget<QComboBox>("ComboBox2");
  EXPECT_EQ(files->currentIndex(), -1);
  EXPECT_EQ(files->placeholderText(), Q("3 (select a file)选择扫描得到的数据库文件"));
  EXPECT_FALSE(Widget<QComboBox>("ComboBox3")->isVisible());
  auto* tree = Widget<QTreeWidget>("TreeView1");
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), Q("sysobjects"));
  EXPECT_EQ(tree->indentation(), 19);
  auto* list = Widget<QTreeView>("ListView4");
  ASSERT_EQ(list->model()->columnCount(), 7);
  EXPECT_EQ(list->model()->headerData(3, Qt::Horizontal).toString(), Q("碎片大小(KB)"));
  EXPECT_EQ(list->header()->sectionSize(6), 300);
  auto* grid2 = Widget<QTableView>("StringGrid2");
  EXPECT_EQ(grid2->horizontalHeader()->sectionSize(0), 123);
  EXPECT_EQ(grid2->verticalHeader()->width(), 64);
  EXPECT_EQ(Widget<QProgressBar>("Gauge")->value(), 0);
}

TEST_F(MainWindowTest, Button1ClickShowsTheTipsThroughTheHost) {
  QTest::mouseClick(Widget<QPushButton>("Button1"), Qt::LeftButton);
  ASSERT_EQ(host.Shown.size(), 1u);
  EXPECT_EQ(host.Shown[0].Kind, "box");
  EXPECT_EQ(host.Shown[0].Caption, "提示");
  EXPECT_EQ(host.Shown[0].Text,
            "提示\r1\\该程序从硬盘上扫描所有MDF文件碎片并保存成文件\r"
            "2\\即使MDF文件被部分覆盖,未覆盖部分的表数据依然可以恢复");
  EXPECT_EQ(ran, std::vector<std::string>{"Button1Click"});
}

TEST_F(MainWindowTest, ClicksOnButtonsDisabledAtStartUpReachNoHandler) {
  for (const char* name :
       {"Button2", "Button3", "Button4", "Button7", "Button8", "Button12", "Button13"}) {
    auto* b = Widget<QPushButton>(name);
    EXPECT_FALSE(b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(host.Shown.empty());
}

TEST_F(MainWindowTest, DisablingAButtonInTheModelStopsItsClicks) {
  auto* about = Widget<QPushButton>("Button1");
  // Disabled in the model, not yet repainted: the click still goes nowhere.
  form->Button1.SetEnabled(false);
  about->click();
  EXPECT_TRUE(host.Shown.empty());
  Idle();
  EXPECT_FALSE(about->isEnabled());
  QTest::mouseClick(about, Qt::LeftButton);
  EXPECT_TRUE(host.Shown.empty());
  form->Button1.SetEnabled(true);
  Idle();
  EXPECT_TRUE(about->isEnabled());
  QTest::mouseClick(about, Qt::LeftButton);
  EXPECT_EQ(host.Shown.size(), 1u);
}

// One row per kind of model change: apply it, let the loop run, check the
// widget.
struct Repaint {
  const char* Name;
  std::function<void(Tfrmfindmdffile&)> Change;
  std::function<bool(MainWindow&)> Shown;
};

TEST_F(MainWindowTest, ModelChangesRepaintTheirWidgets) {
  auto w = [](MainWindow& m, const char* n) { return m.WidgetOf(n); };
  const std::vector<Repaint> rows = {
      {"button caption", [](auto& f) { f.Button6.SetCaption("打开"); },
       [&](auto& m) { return qobject_cast<QPushButton*>(w(m, "Button6"))->text() == Q("打开"); }},
      {"button enabled", [](auto& f) { f.Button3.SetEnabled(true); },
       [&](auto& m) { return w(m, "Button3")->isEnabled(); }},
      {"button bold", [](auto& f) { f.Button9.SetBold(true); },
       [&](auto& m) { return w(m, "Button9")->font().bold(); }},
      {"label caption", [](auto& f) { f.Label5.SetCaption("FAT32"); },
       [&](auto& m) { return qobject_cast<QLabel*>(w(m, "Label5"))->text() == "FAT32"; }},
      {"label colour", [](auto& f) { f.Label9.SetFontColor(clRed); },
       [&](auto& m) {
         return w(m, "Label9")->palette().color(QPalette::WindowText) == QColor(255, 0, 0);
       }},
      {"hidden grid", [](auto& f) { f.StringGrid2.SetVisible(false); },
       [&](auto& m) { return w(m, "StringGrid2")->isHidden(); }},
      {"shown combo", [](auto& f) { f.ComboBox3.SetVisible(true); },
       [&](auto& m) { return w(m, "ComboBox3")->isVisible(); }},
      {"edit text", [](auto& f) { f.edtsec.SetText("123456"); },
       [&](auto& m) { return qobject_cast<QLineEdit*>(w(m, "edtsec"))->text() == "123456"; }},
      {"edit writable", [](auto& f) { f.edtid.SetReadOnly(false); },
       [&](auto& m) { return !qobject_cast<QLineEdit*>(w(m, "edtid"))->isReadOnly(); }},
      {"check box", [](auto& f) { f.CheckBox4.SetChecked(true); },
       [&](auto& m) { return qobject_cast<QCheckBox*>(w(m, "CheckBox4"))->isChecked(); }},
      {"radio group", [](auto& f) { f.rd2008.SetChecked(true); },
       [&](auto& m) {
         return qobject_cast<QRadioButton*>(w(m, "rd2008"))->isChecked() &&
                !qobject_cast<QRadioButton*>(w(m, "rd2000"))->isChecked();
       }},
      {"gauge", [](auto& f) { f.Gauge.SetProgress(42); },
       [&](auto& m) { return qobject_cast<QProgressBar*>(w(m, "Gauge"))->value() == 42; }},
      {"combo items", [](auto& f) { f.ComboBox2.SetItems({"hmdf0", "hmdf1"}); },
       [&](auto& m) { return qobject_cast<QComboBox*>(w(m, "ComboBox2"))->count() == 2; }},
      {"combo index", [](auto& f) { f.ComboBox1.SetItemIndex(1); },
       [&](auto& m) {
         return qobject_cast<QComboBox*>(w(m, "ComboBox1"))->currentText() == Q("img文件");
       }},
      {"tree nodes", [](auto& f) {
         TTreeNode* t = f.TreeView1.AddChild(f.TreeView1.Roots()[0].get(), "dbo.orders");
         f.TreeView1.FullExpand();
         f.TreeView1.SetSelected(t);
       },
       [&](auto& m) {
         auto* tree = qobject_cast<QTreeWidget*>(w(m, "TreeView1"));
         return tree->topLevelItem(0)->childCount() == 1 && tree->topLevelItem(0)->isExpanded() &&
                tree->currentItem() && tree->currentItem()->text(0) == "dbo.orders";
       }},
      {"list items", [](auto& f) { f.ListView4.AddItem({"1", {"100", "115", "8"}}); },
       [&](auto& m) {
         auto* model = qobject_cast<QTreeView*>(w(m, "ListView4"))->model();
         return model->rowCount() == 1 && model->index(0, 2).data().toString() == "115";
       }},
  };
  for (const Repaint& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_FALSE(row.Shown(*window));
    row.Change(*form);
    Idle();
    EXPECT_TRUE(row.Shown(*window));
  }
  EXPECT_TRUE(ran.empty());
}

TEST_F(MainWindowTest, UserEditsReachTheModel) {
  auto* begin = Widget<QLineEdit>("edtbegin");
  begin->setFocus();
  QTest::keyClicks(begin, "5000");
  EXPECT_EQ(form->edtbegin.Text(), "5000");
  auto* radio = Widget<QRadioButton>("RadioButton2");
  QTest::mouseClick(radio, Qt::LeftButton);
  EXPECT_TRUE(form->RadioButton2.Checked());
  EXPECT_FALSE(form->RadioButton1.Checked());
  Idle();
  EXPECT_FALSE(Widget<QRadioButton>("RadioButton1")->isChecked());
  QTest::mouseClick(Widget<QCheckBox>("CheckBox2"), Qt::LeftButton);
  EXPECT_FALSE(form->CheckBox2.Checked());
  EXPECT_TRUE(ran.empty());
}

TEST_F(MainWindowTest, CheckBox1ClickRunsItsHandler) {
  QTest::mouseClick(Widget<QCheckBox>("CheckBox1"), Qt::LeftButton);
  EXPECT_EQ(ran, std::vector<std::string>{"CheckBox1Click"});
  EXPECT_TRUE(form->CheckBox1.Checked());
  EXPECT_EQ(form->edtid.Text(), "3");
  Idle();
  EXPECT_EQ(Widget<QLineEdit>("edtid")->text(), "3");
  EXPECT_FALSE(Widget<QLineEdit>("edtid")->isReadOnly());
  QTest::mouseClick(Widget<QCheckBox>("CheckBox1"), Qt::LeftButton);
  Idle();
  EXPECT_EQ(Widget<QLineEdit>("edtid")->text(), "1");
  EXPECT_TRUE(Widget<QLineEdit>("edtid")->isReadOnly());
}

TEST_F(MainWindowTest, OnlyAUsersChoiceInAComboBoxRunsItsSelectHandler) {
  form->ComboBox2.SetItems({"hmdf0", "hmdf1", "hmdf2"});
  form->ComboBox2.SetItemIndex(0);
  form->ComboBox1.SetItemIndex(1);
  Idle();
  EXPECT_TRUE(ran.empty());
  auto* files = Widget<QComboBox>("ComboBox2");
  EXPECT_EQ(files->currentIndex(), 0);
  files->setFocus();
  QTest::keyClick(files, Qt::Key_Down);
  EXPECT_EQ(ran, std::vector<std::string>{"ComboBox2Select"});
  EXPECT_EQ(form->ComboBox2.ItemIndex(), 1);
  EXPECT_EQ(form->ComboBox2.Text(), "hmdf1");
  auto* drives = Widget<QComboBox>("ComboBox1");
  drives->setFocus();
  QTest::keyClick(drives, Qt::Key_Up);
  EXPECT_EQ(ran.back(), "ComboBox1Select");
  EXPECT_EQ(form->ComboBox1.ItemIndex(), 0);
  EXPECT_EQ(form->ComboBox1.Text(), "/dev/sdz1");
}

TEST_F(MainWindowTest, FocusEnteringButton6RunsItsEnterHandler) {
  QWidget* b6 = window->WidgetOf("Button6");
  form->AutoOpenStore = true;
  // Focus coming back with the window's activation is no enter.
  QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(b6, &back);
  EXPECT_TRUE(form->AutoOpenStore);
  QFocusEvent tab(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(b6, &tab);
  EXPECT_FALSE(form->AutoOpenStore);
  EXPECT_EQ(ran, std::vector<std::string>{"Button6Enter"});
}

TEST_F(MainWindowTest, TreeSelectionByTheUserRunsTreeView1Change) {
  TTreeNode* root = form->TreeView1.Roots()[0].get();
  TTreeNode* table = form->TreeView1.AddChild(root, "dbo.t1");
  form->TreeView1.FullExpand();
  form->TreeView1.SetSelected(root);
  Idle();
  EXPECT_TRUE(ran.empty());
  auto* tree = Widget<QTreeWidget>("TreeView1");
  QTreeWidgetItem* item = tree->topLevelItem(0)->child(0);
  ASSERT_NE(item, nullptr);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
  EXPECT_EQ(ran, std::vector<std::string>{"TreeView1Change"});
  EXPECT_EQ(form->TreeView1.Selected(), table);
}

TEST_F(MainWindowTest, ListView4ClicksRunTheirHandlers) {
  form->ListView4.AddItem({"1", {"10", "25", "8", "0", "1", ""}});
  form->ListView4.AddItem({"2", {"40", "55", "8", "2", "3", ""}});
  Idle();
  auto* list = Widget<QTreeView>("ListView4");
  QHeaderView* header = list->header();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(4) + 10, header->height() / 2));
  EXPECT_EQ(ran, std::vector<std::string>{"ListView4ColumnClick"});
  ran.clear();
  const QPoint row1 = list->visualRect(list->model()->index(1, 0)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row1);
  EXPECT_EQ(ran, std::vector<std::string>{"ListView4Click"});
  EXPECT_EQ(form->ListView4.Selected(), 1);
  ran.clear();
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row1);
  EXPECT_EQ(ran.back(), "ListView4DblClick");
}

TEST_F(MainWindowTest, MemoShowsThousandsOfLinesAndClears) {
  for (int i = 0; i < 5000; ++i) form->Memo1.Add("line " + std::to_string(i));
  Idle();
  auto* memo = Widget<QPlainTextEdit>("Memo1");
  ASSERT_EQ(memo->document()->blockCount(), 5000);
  EXPECT_EQ(memo->document()->findBlockByNumber(4999).text(), "line 4999");
  form->Memo1.Clear();
  form->Memo1.Add("");
  form->Memo1.Add("again");
  Idle();
  ASSERT_EQ(memo->document()->blockCount(), 2);
  EXPECT_EQ(memo->document()->findBlockByNumber(0).text(), "");
  EXPECT_EQ(memo->document()->findBlockByNumber(1).text(), "again");
}

TEST_F(MainWindowTest, ABigGridIsATableModelWithoutAWidgetPerCell) {
  const int widgetsBefore = static_cast<int>(window->findChildren<QWidget*>().size());
  TStringGrid& g = form->StringGrid1;
  g.SetColCount(4);
  g.SetRowCount(10001);
  Idle();
  GridModel* model = window->GridModelOf("StringGrid1");
  ASSERT_NE(model, nullptr);
  QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(model, &QAbstractItemModel::modelReset);
  // Cell by cell, as a command fills it: the views hear of it once.
  g.SetCell(1, 0, "id");
  for (int r = 1; r <= 10000; ++r) g.SetCell(1, r, std::to_string(r));
  Idle();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(model->rowCount(), 10000);
  EXPECT_EQ(model->columnCount(), 3);
  EXPECT_EQ(model->index(9999, 0).data().toString(), "10000");
  EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "id");
  auto* view = Widget<QTableView>("StringGrid1");
  EXPECT_EQ(view->model(), model);
  EXPECT_EQ(static_cast<int>(window->findChildren<QWidget*>().size()), widgetsBefore);
  view->scrollToBottom();
  Idle();
  EXPECT_EQ(view->rowAt(view->viewport()->height() - 1) , 9999);
}

TEST(GridModelTest, MapsTheFixedRowAndColumnToHeaders) {
  TStringGrid g("g", 0, 0, 100, 100);
  g.SetColCount(3);
  g.SetRowCount(10001);
  g.SetCell(0, 0, "corner");
  g.SetCell(1, 0, "name");
  g.SetCell(0, 5, "row5");
  g.SetCell(2, 10000, "last");
  GridModel m(g);
  EXPECT_EQ(m.rowCount(), 10000);
  EXPECT_EQ(m.columnCount(), 2);
  EXPECT_EQ(m.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "name");
  EXPECT_EQ(m.headerData(4, Qt::Vertical, Qt::DisplayRole).toString(), "row5");
  EXPECT_EQ(m.data(m.index(9999, 1), Qt::DisplayRole).toString(), "last");
  EXPECT_EQ(m.data(m.index(3, 0), Qt::DisplayRole).toString(), "");
  QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
  QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
  m.Refresh();  // nothing changed since the model was made
  EXPECT_EQ(reset.count(), 0);
  g.SetRowCount(2);
  m.Refresh();
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(m.rowCount(), 1);
  g.SetColCount(6);
  m.Refresh();
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(m.columnCount(), 5);
}

TEST_F(MainWindowTest, PictureOfTheStartUpWindowIs1148By709) {
  const std::string file = test::TempDir("gui_picture") + "/window.png";
  ASSERT_TRUE(SaveWindowPicture(*window, Q(file)));
  QImage picture(Q(file));
  EXPECT_EQ(picture.size(), QSize(1148, 709));
}

}  // namespace
}  // namespace kestrav

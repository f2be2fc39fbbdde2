// The window used as a person uses it, on a synthetic database: the
// fragment list appears only when it holds items, the window grows and
// keeps its controls, a table that cannot be read leaves an empty grid, a
// file that is not a database says so, Esc stops a running scan, and the
// English locale shows English texts.
//
// With KESTRAV_SCREENSHOT_DIR set, the layout test also writes the window
// at its design size and at 1600 x 1000 there (window.png,
// window-1600x1000.png: the pictures of docs/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include "app/UiHost.h"
#include "gui/GridModel.h"
#include "gui/MainWindow.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "platform/Translations.h"
#include "support/DiskImages.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Tables of the synthetic database: readable ones, and one whose column
// type the program refuses.
std::vector<test::SynthTable> Tables() {
  std::vector<test::SynthTable> tables = test::SampleTables("SQL2008");
  tables.push_back(test::CountingTable("Numbers", 300));
  test::SynthTable variants;
  variants.Name = "Variants";
  variants.Columns = {{"Id", "int"}, {"V", "sql_variant"}};
  tables.push_back(variants);
  return tables;
}

class WindowUseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::make_unique<test::ScratchDir>(std::string("gui_use_") + info->name());
    setenv("KESTRAV_LOG_ROOT", (*dir / "log").c_str(), 1);
    form = std::make_unique<Tfrmfindmdffile>(host, [](std::vector<std::string>& out) {
      out.clear();
      return true;
    });
  }
  void Show() {
    window = std::make_unique<MainWindow>(*form);
    window->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    window.reset();
    form.reset();
    SetLanguage(TLanguage::Chinese);
    unsetenv("KESTRAV_LOG_ROOT");
  }
  void Idle() {
    QApplication::processEvents();
    window->Flush();
  }
  void Click(const char* name) {
    auto* button = qobject_cast<QPushButton*>(window->WidgetOf(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
    Idle();
  }

  // The database as a plain data file, opened with Button5 ("No").
  void BrowseDataFile() {
    const std::string path = *dir / "synth.mdf";
    test::WriteDatabase(path, test::OptionsFor("SQL2008"), Tables());
    host.YesNoAnswers.push_back(false);
    host.OpenAnswers.push_back(path);
    Click("Button5");
  }
  // Chooses a table of the tree by a click, then Button7.
  void ShowTable(const std::string& name) {
    auto* tree = qobject_cast<QTreeWidget*>(window->WidgetOf("TreeView1"));
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* item = nullptr;
    QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
      if (root->child(i)->text(0) == Q(name)) item = root->child(i);
    ASSERT_NE(item, nullptr) << name;
    tree->scrollToItem(item);
    Idle();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    Idle();
    ASSERT_EQ(form->Label12.Caption(), name);
    Click("Button7");
  }

  // A raw whole-disk image holding the database's pages from sector 800 on.
  std::string DiskImage() {
    const std::string image = *dir / "disk.img";
    const auto bytes = test::BuildDatabase(test::OptionsFor("SQL2008"), Tables());
    EXPECT_TRUE(test::MakeSparseFile(image, 8192 * 512));
    EXPECT_TRUE(test::PatchBytes(image, 800 * 512, bytes));
    return image;
  }
  // Chooses the image as a whole disk: the scan starts at once.
  void ScanWholeDisk(const std::string& image) {
    std::filesystem::create_directories(*dir / "store");
    form->ComboBox1.SetItemIndex(static_cast<int>(form->ComboBox1.Items().size()) - 1);
    host.OpenAnswers.push_back(image);
    host.YesNoAnswers.push_back(false);
    host.SaveAnswers.push_back(*dir / "store/allmdf");
    form->Run(&Tfrmfindmdffile::ComboBox1Select);
    Idle();
  }

  std::unique_ptr<test::ScratchDir> dir;
  ScriptedHost host;
  std::unique_ptr<Tfrmfindmdffile> form;
  std::unique_ptr<MainWindow> window;
};

TEST_F(WindowUseTest, TheFragmentListShowsOnlyWhileItHoldsItems) {
  Show();
  QWidget* list = window->WidgetOf("ListView4");
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->isVisible()) << "an empty list covers the grids at start-up";

  ScanWholeDisk(DiskImage());
  ASSERT_EQ(form->ComboBox2.Items().size(), 1u) << "the scan found no head page file";
  EXPECT_FALSE(list->isVisible());

  // Choosing the head page file fills the list and shows it.
  form->ComboBox2.SetItemIndex(0);
  form->Run(&Tfrmfindmdffile::ComboBox2Select);
  Idle();
  ASSERT_FALSE(form->ListView4.Items().empty());
  EXPECT_TRUE(list->isVisible());

  // A double click hides it, as before.
  auto* view = qobject_cast<QTreeView*>(list);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
  Idle();
  EXPECT_FALSE(list->isVisible());

  // Opening a store again empties the list: it stays hidden.
  form->Button6Enter();
  host.OpenAnswers.push_back(*dir / "store/allmdf");
  form->Run(&Tfrmfindmdffile::Button6Click);
  Idle();
  EXPECT_TRUE(form->ListView4.Items().empty());
  EXPECT_FALSE(list->isVisible());
}

TEST_F(WindowUseTest, LayoutAtTheDesignSizeAndLarger) {
  Show();
  BrowseDataFile();
  ShowTable("Numbers");
  ASSERT_EQ(form->Edit2.Text(), "300");

  // At the design size every control sits where the form places it.
  ASSERT_EQ(window->size(), QSize(1148, 709));
  EXPECT_EQ(window->minimumSize(), QSize(1148, 709));
  for (TControl* c : form->Controls()) {
    if (c->Parent().empty()) {
      EXPECT_EQ(window->WidgetOf(c->Name())->pos(), QPoint(c->Left(), c->Top())) << c->Name();
    }
  }
  const char* shots = std::getenv("KESTRAV_SCREENSHOT_DIR");
  if (shots) {
    EXPECT_TRUE(SaveWindowPicture(*window, Q(std::string(shots) + "/window.png")));
  }

  // Larger: the lists grow, the right strip and what lies below the grids
  // follow their edges, the rest stays.
  window->resize(1600, 1000);
  Idle();
  const int dx = 1600 - 1148, dy = 1000 - 709;
  const struct {
    const char* name;
    QRect expected;
  } rows[] = {
      {"StringGrid1", {440, 93, 537 + dx, 474 + dy}}, {"TreeView1", {312, 92, 121, 473 + dy}},
      {"Memo1", {0, 408, 297, 177 + dy}},             {"Memo3", {984 + dx, 200, 145, 393 + dy}},
      {"Button12", {992 + dx, 56, 105, 25}},          {"Button4", {784 + dx, 576 + dy, 193, 25}},
      {"Gauge", {317, 574 + dy, 308, 25}},            {"Button2", {0, 181, 297, 25}},
      {"Button5", {584, 6, 409, 25}},                 {"ListView4", {360, 272, 577 + dx, 281 + dy}},
  };
  for (const auto& row : rows) EXPECT_EQ(window->WidgetOf(row.name)->geometry(), row.expected) << row.name;
  // The grid shows more rows than at the design size.
  auto* grid = qobject_cast<QTableView*>(window->WidgetOf("StringGrid1"));
  EXPECT_GT(grid->viewport()->height(), 474);
  if (shots) {
    EXPECT_TRUE(SaveWindowPicture(*window, Q(std::string(shots) + "/window-1600x1000.png")));
  }

  // Back at the design size, everything is where it was.
  window->resize(1148, 709);
  Idle();
  for (TControl* c : form->Controls()) {
    if (c->Parent().empty() && !qobject_cast<QLabel*>(window->WidgetOf(c->Name()))) {
      EXPECT_EQ(window->WidgetOf(c->Name())->geometry(), QRect(c->Left(), c->Top(), c->Width(), c->Height()))
          << c->Name();
    }
  }
  // Smaller is refused: the program's scroll area scrolls instead.
  window->resize(800, 500);
  Idle();
  EXPECT_EQ(window->size(), QSize(1148, 709));
}

TEST_F(WindowUseTest, ATableThatCannotBeReadLeavesAnEmptyGrid) {
  Show();
  BrowseDataFile();
  ShowTable("Numbers");
  ASSERT_EQ(form->Edit2.Text(), "300");
  ASSERT_EQ(window->GridModelOf("StringGrid1")->rowCount(), 301);

  host.Shown.clear();
  ShowTable("Variants");
  EXPECT_EQ(host.Messages().front(), msg::kNoSqlVariantXml);
  EXPECT_EQ(form->Label12.Caption(), "Variants");
  // No row of "Numbers" stays under the name of "Variants".
  EXPECT_EQ(form->Edit2.Text(), "");
  EXPECT_EQ(form->StringGrid1.Cell(1, 0), "");
  EXPECT_EQ(form->StringGrid1.Cell(1, 1), "");
  EXPECT_EQ(form->StringGrid1.RowCount(), 2);
  EXPECT_FALSE(form->Button4.Enabled());
  GridModel* grid = window->GridModelOf("StringGrid1");
  EXPECT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(grid->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString());
}

TEST_F(WindowUseTest, AFileThatIsNotADatabaseSaysSo) {
  Show();
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string last;  // the last message shown
  } files[] = {
      {"notes.txt", std::vector<std::uint8_t>(300000, 'x'), msg::kNotADatabase},
      {"zeros.bin", std::vector<std::uint8_t>(40 * 8192, 0), msg::kNotADatabase},
      {"tiny.bin", std::vector<std::uint8_t>(100, 1), msg::kInvalidFile},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = *dir / f.name;
    ASSERT_TRUE(test::WriteBytes(path, f.bytes));
    host.Shown.clear();
    host.YesNoAnswers.push_back(false);
    host.OpenAnswers.push_back(path);
    Click("Button5");
    const auto messages = host.Messages();
    ASSERT_FALSE(messages.empty()) << "no message for a file that is not a database";
    EXPECT_EQ(messages.back(), f.last);
    // The tree holds its root only.
    ASSERT_EQ(form->TreeView1.Roots().size(), 1u);
    EXPECT_TRUE(form->TreeView1.Roots()[0]->Children.empty());
  }
}

TEST_F(WindowUseTest, EscStopsARunningScan) {
  Show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  bool pressed = false;
  host.OnProcessMessages = [&] {
    window->Flush();
    if (!pressed && window->WidgetOf("Button14")->isVisible() && StrToInt64(form->edtsec.Text()) >= 4000) {
      pressed = true;
      QTest::keyClick(window.get(), Qt::Key_Escape);
    }
  };
  ScanWholeDisk(DiskImage());
  EXPECT_TRUE(pressed);
  const auto messages = host.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().rfind("扫描已停止", 0), 0u) << messages.back();
  EXPECT_FALSE(window->WidgetOf("Button14")->isVisible());
  // The head page file found before the stop is kept.
  EXPECT_EQ(form->ComboBox2.Items().size(), 0u);
  EXPECT_TRUE(std::filesystem::exists(*dir / "store/hmdf800"));
}

TEST_F(WindowUseTest, TheEnglishLocaleShowsEnglishTexts) {
  SetLanguage(TLanguage::English);
  Show();
  EXPECT_EQ(window->windowTitle(), "KESTRAV (find MDF files) version 1.0");
  std::vector<QString> shown;
  for (TControl* c : form->Controls()) {
    QWidget* w = window->WidgetOf(c->Name());
    if (auto* x = qobject_cast<QLabel*>(w)) shown.push_back(x->text());
    if (auto* x = qobject_cast<QPushButton*>(w)) shown.push_back(x->text());
    if (auto* x = qobject_cast<QCheckBox*>(w)) shown.push_back(x->text());
    if (auto* x = qobject_cast<QRadioButton*>(w)) shown.push_back(x->text());
    if (auto* x = qobject_cast<QGroupBox*>(w)) shown.push_back(x->title());
  }
  auto* list = qobject_cast<QTreeView*>(window->WidgetOf("ListView4"));
  for (int i = 0; i < list->model()->columnCount(); ++i)
    shown.push_back(list->model()->headerData(i, Qt::Horizontal).toString());
  ASSERT_GT(shown.size(), 40u);
  for (const QString& text : shown) EXPECT_FALSE(HasCjk(text.toStdString())) << text.toStdString();
  EXPECT_EQ(qobject_cast<QPushButton*>(window->WidgetOf("Button2"))->text(), "1 scandisk (start the scan)");

  // Memo lines in English; the models keep the program's own texts.
  BrowseDataFile();
  ShowTable("Variants");
  form->Memo1.Add(msg::FoundMdfLine("D:\\数据\\a.mdf", 64));
  Idle();
  auto* memo = qobject_cast<QPlainTextEdit*>(window->WidgetOf("Memo1"));
  EXPECT_TRUE(memo->toPlainText().endsWith("Found the MDF file D:\\数据\\a.mdf, size 64 KB")) << memo->toPlainText().toStdString();
  EXPECT_EQ(form->Memo1.Lines().back(), msg::FoundMdfLine("D:\\数据\\a.mdf", 64));
  // The table's name is the user's data: shown as it is.
  EXPECT_EQ(qobject_cast<QLabel*>(window->WidgetOf("Label12"))->text(), "Variants");
}

}  // namespace
}  // namespace kestrav

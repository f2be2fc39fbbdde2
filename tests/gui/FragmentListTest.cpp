// The fragment list in the Qt window: a click on a column header sorts the
// widget's rows and enables Combine MDF, the second search and the page
// check only for "起始页面号"; a double click hides the list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "app/UiHost.h"
#include "gui/MainWindow.h"

namespace kestrav {
namespace {

class FragmentListWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<Tfrmfindmdffile>(host, [](std::vector<std::string>& out) {
      out.clear();
      return true;
    });
    window = std::make_unique<MainWindow>(*form);
    window->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    window.reset();
    form.reset();
  }
  QTreeView* List() { return qobject_cast<QTreeView*>(window->WidgetOf("ListView4")); }
  void ClickHeader(int column) {
    QHeaderView* header = List()->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    QApplication::processEvents();
  }
  // The widget's rows by their first column.
  std::vector<std::string> Captions() {
    std::vector<std::string> captions;
    auto* model = List()->model();
    for (int r = 0; r < model->rowCount(); ++r) captions.push_back(model->index(r, 0).data().toString().toStdString());
    return captions;
  }
  bool WidgetsEnabled() {
    bool all = true;
    for (const char* name : {"Button8", "Button12", "Button13"}) all = all && window->WidgetOf(name)->isEnabled();
    return all;
  }
  bool WidgetsDisabled() {
    bool none = true;
    for (const char* name : {"Button8", "Button12", "Button13"}) none = none && !window->WidgetOf(name)->isEnabled();
    return none;
  }

  ScriptedHost host;
  std::unique_ptr<Tfrmfindmdffile> form;
  std::unique_ptr<MainWindow> window;
};

TEST_F(FragmentListWindowTest, HeaderClicksSortAndEnableTheCommandsOnlyByFirstPage) {
  form->ListView4.AddItem({"1", {"0", "0", "800", "0", "100", " "}});
  form->ListView4.AddItem({"2", {"0", "7", "16", "300", "302", " "}});
  form->ListView4.AddItem({"3", {"0", "3", "80", "120", "130", " "}});
  form->ListView4.SetVisible(true);  // as the form shows a list that holds items
  QApplication::processEvents();
  ASSERT_TRUE(WidgetsDisabled());

  ClickHeader(4);  // "起始页面号"
  EXPECT_EQ(Captions(), (std::vector<std::string>{"1", "3", "2"}));
  EXPECT_TRUE(WidgetsEnabled());

  ClickHeader(3);  // "碎片大小(KB)"
  EXPECT_EQ(Captions(), (std::vector<std::string>{"2", "3", "1"}));
  EXPECT_TRUE(WidgetsDisabled());

  ClickHeader(4);
  EXPECT_TRUE(WidgetsEnabled());
  ClickHeader(2);  // "结束扇区"
  EXPECT_EQ(Captions(), (std::vector<std::string>{"1", "3", "2"}));
  EXPECT_TRUE(WidgetsDisabled());
}

TEST_F(FragmentListWindowTest, ADoubleClickHidesTheList) {
  form->ListView4.AddItem({"1", {"0", "0", "800", "0", "100", " "}});
  form->ListView4.SetVisible(true);  // as the form shows a list that holds items
  QApplication::processEvents();
  ASSERT_TRUE(List()->isVisible());
  QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {},
                     List()->visualRect(List()->model()->index(0, 0)).center());
  QApplication::processEvents();
  EXPECT_FALSE(form->ListView4.Visible());
  EXPECT_FALSE(List()->isVisible());
}

}  // namespace
}  // namespace kestrav

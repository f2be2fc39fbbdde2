// A real database in the window: Button5 opens it, the tree lists its user
// tables, choosing one and pressing Button7 fills the grid.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include "app/UiHost.h"
#include "gui/GridModel.h"
#include "gui/MainWindow.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

TEST(BrowseInWindowTest, TreeAndGridShowARealDatabase) {
  KESTRAV_REQUIRE_CORPUS();
  std::string log = test::TempDir("gui_browse");
  setenv("KESTRAV_LOG_ROOT", log.c_str(), 1);
  ScriptedHost host;
  Tfrmfindmdffile form(host, [](std::vector<std::string>&) { return false; });
  MainWindow window(form);
  window.show();
  QApplication::processEvents();

  host.YesNoAnswers.push_back(false);  // from a data file
  host.OpenAnswers.push_back(test::CorpusDir() + "/655/Apress__pro-asp.net-4-in-vb-2010__Northwind.mdf");
  QTest::mouseClick(qobject_cast<QPushButton*>(window.WidgetOf("Button5")), Qt::LeftButton);
  QApplication::processEvents();
  window.Flush();

  auto* tree = qobject_cast<QTreeWidget*>(window.WidgetOf("TreeView1"));
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* root = tree->topLevelItem(0);
  EXPECT_EQ(root->text(0).toStdString(), "sysobjects");
  ASSERT_EQ(root->childCount(), 13);
  QTreeWidgetItem* orderDetails = nullptr;
  for (int i = 0; i < root->childCount(); ++i)
    if (root->child(i)->text(0) == "Order Details") orderDetails = root->child(i);
  ASSERT_NE(orderDetails, nullptr);
  tree->scrollToItem(orderDetails);
  QApplication::processEvents();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(orderDetails).center());
  QApplication::processEvents();
  EXPECT_EQ(form.Label12.Caption(), "Order Details");

  auto* button7 = qobject_cast<QPushButton*>(window.WidgetOf("Button7"));
  ASSERT_TRUE(button7->isEnabled());
  QTest::mouseClick(button7, Qt::LeftButton);
  QApplication::processEvents();
  window.Flush();

  GridModel* grid = window.GridModelOf("StringGrid1");
  ASSERT_NE(grid, nullptr);
  // 2155 order lines, one per grid row below the header, and the empty last row.
  EXPECT_EQ(form.Edit2.Text(), "2155");
  EXPECT_EQ(form.StringGrid1.RowCount(), 2157);
  EXPECT_EQ(form.StringGrid1.Cell(1, 0), "OrderID");
  EXPECT_EQ(form.StringGrid1.Cell(1, 1), "10248");
  auto* view = qobject_cast<QTableView*>(window.WidgetOf("StringGrid1"));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  QApplication::processEvents();
  unsetenv("KESTRAV_LOG_ROOT");
}

}  // namespace
}  // namespace kestrav

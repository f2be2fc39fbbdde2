// The table tree's context menu in the window: its two actions run the
// export of the chosen table and of every table, the gauge showing the
// progress.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QAction>
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/UiHost.h"
#include "gui/MainWindow.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

namespace fs = std::filesystem;

QAction* ActionNamed(QWidget* w, const char* name) {
  for (QAction* a : w->actions())
    if (a->objectName() == name) return a;
  return nullptr;
}

TEST(ExportInWindowTest, TheTreesContextMenuExportsTheChosenTableAndEveryTable) {
  const std::string dir = test::TempDir("gui_export");
  setenv("KESTRAV_LOG_ROOT", dir.c_str(), 1);
  test::WriteDatabase(dir + "/db.mdf", test::OptionsFor("SQL2008"),
                      {test::CountingTable("Numbers", 12000, 40), test::CountingTable("Small", 3)});
  ScriptedHost host;
  Tfrmfindmdffile form(host, [](std::vector<std::string>&) { return false; });
  MainWindow window(form);
  window.show();
  QApplication::processEvents();

  auto* tree = qobject_cast<QTreeWidget*>(window.WidgetOf("TreeView1"));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->contextMenuPolicy(), Qt::ActionsContextMenu);
  QAction* exportCsv = ActionNamed(tree, "ExportCsv");
  QAction* exportAll = ActionNamed(tree, "ExportAll");
  ASSERT_NE(exportCsv, nullptr);
  ASSERT_NE(exportAll, nullptr);
  EXPECT_EQ(exportCsv->text().toStdString(), "导出CSV");
  EXPECT_EQ(exportAll->text().toStdString(), "全部导出");

  host.YesNoAnswers.push_back(false);
  host.OpenAnswers.push_back(dir + "/db.mdf");
  QTest::mouseClick(qobject_cast<QPushButton*>(window.WidgetOf("Button5")), Qt::LeftButton);
  QApplication::processEvents();
  window.Flush();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* small = nullptr;
  for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i)
    if (tree->topLevelItem(0)->child(i)->text(0) == "Small") small = tree->topLevelItem(0)->child(i);
  ASSERT_NE(small, nullptr);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(small).center());
  QApplication::processEvents();

  host.SaveAnswers.push_back(dir + "/small.csv");
  exportCsv->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(fs::exists(dir + "/small.csv"));

  int gaugeMoves = 0;
  host.OnProcessMessages = [&] { ++gaugeMoves; };
  host.FolderAnswers.push_back(dir + "/all");
  exportAll->trigger();
  QApplication::processEvents();
  window.Flush();
  EXPECT_TRUE(fs::exists(dir + "/all/dbo.Numbers.csv"));
  EXPECT_TRUE(fs::exists(dir + "/all/dbo.Small.csv"));
  EXPECT_GT(gaugeMoves, 0);
  auto* gauge = qobject_cast<QProgressBar*>(window.WidgetOf("Gauge"));
  ASSERT_NE(gauge, nullptr);
  EXPECT_EQ(gauge->value(), 100);
  EXPECT_EQ(host.Messages().back(), msg::ExportDone(2, 12003, 0, 0));
  unsetenv("KESTRAV_LOG_ROOT");
}

}  // namespace
}  // namespace kestrav

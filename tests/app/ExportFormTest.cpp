// The table tree's context menu: "导出CSV" writes the chosen table to the
// file the save dialog names, "全部导出" every table into the folder the
// folder dialog names, through the export engine with the gauge moving.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/Form.h"
#include "app/UiHost.h"
#include "browse/Export.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps "\r\n" as two characters, so the comparisons below see the line ends as they
// were written. A file that cannot be opened reads as an empty string, not as an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ExportFormTest : public ::testing::Test {
 protected:
  // Builds a data file with two tables of identical columns and rows. The log root is set before
  // the form exists. The drive query succeeds with an empty list, so the tests do not depend on
  // the machine's drives.
  void SetUp() override {
    dir_ = test::TempDir("app_export");
    setenv("KESTRAV_LOG_ROOT", dir_.c_str(), 1);
    test::SynthTable t;
    t.Name = "Orders";
    t.Columns = {{"Id", "int", 0, 0, 0, false}, {"Note", "nvarchar", 20}};
    // The three notes cover the CSV cases: text holding a comma, a NULL, and an empty string. The
    // last two must stay distinguishable in the output.
    t.Rows = {{"1", "a,b"}, {"2", std::nullopt}, {"3", ""}};
    test::SynthTable other = t;
    // CON is a reserved device name on Windows, so the exported file needs an altered name; the
    // export-all test expects it.
    other.Name = "CON";
    test::WriteDatabase(dir_ + "/db.mdf", test::OptionsFor("SQL2005"), {t, other});
    form_ = std::make_unique<Tfrmfindmdffile>(host_, [](std::vector<std::string>& out) {
      out.clear();
      return true;
    });
  }
  // The form holds a reference to host_ and is destroyed first, while the log root is still set.
  void TearDown() override {
    form_.reset();
    unsetenv("KESTRAV_LOG_ROOT");
  }
  // Queues both answers before the click, because the dialogs run inside the handler: No means a
  // data file rather than saved fragments, then comes the path. Any new message counts as a failed
  // open. The ASSERT leaves just this helper, not the calling test.
  void Open() {
    const std::size_t before = host_.Messages().size();
    host_.YesNoAnswers.push_back(false);
    host_.OpenAnswers.push_back(dir_ + "/db.mdf");
    form_->Run(&Tfrmfindmdffile::Button5Click);
    ASSERT_EQ(host_.Messages().size(), before);
  }
  // Looks among the direct children of the first root, then runs the change handler by hand after
  // setting the selection. A name that is not found selects nothing and reports nothing.
  void Choose(const std::string& name) {
    for (const auto& n : form_->TreeView1.Roots().front()->Children)
      if (n->Text == name) {
        form_->TreeView1.SetSelected(n.get());
        form_->TreeView1Change(n.get());
      }
  }
  std::string dir_;
  ScriptedHost host_;
  std::unique_ptr<Tfrmfindmdffile> form_;
};

TEST_F(ExportFormTest, TheMenuHoldsTheTwoExports) {
  EXPECT_EQ(form_->TreeView1MenuItems(), (std::vector<std::string>{"导出CSV", "全部导出"}));
}

TEST_F(ExportFormTest, NothingToExportBeforeADatabaseIsOpen) {
  form_->Run(&Tfrmfindmdffile::ExportCsvClick);
  form_->Run(&Tfrmfindmdffile::ExportAllClick);
  EXPECT_EQ(host_.Messages(), (std::vector<std::string>{msg::kExportNoTable, msg::kExportNoTable}));
  Open();
  // The root is no table.
  form_->TreeView1Change(form_->TreeView1.Roots().front().get());
  form_->Run(&Tfrmfindmdffile::ExportCsvClick);
  EXPECT_EQ(host_.Messages().back(), msg::kExportNoTable);
}

TEST_F(ExportFormTest, ExportCsvWritesTheChosenTableWhereTheSaveDialogSays) {
  Open();
  Choose("Orders");
  host_.SaveAnswers.push_back(dir_ + "/mine.csv");
  // The tree is disabled while the export runs, enabled after.
  bool disabledMeanwhile = false;
  // The flag latches: one message round with the tree disabled is enough to set it. The lambda
  // refers to a local variable, so it is removed right after the run.
  host_.OnProcessMessages = [&] { disabledMeanwhile = disabledMeanwhile || !form_->TreeView1.Enabled(); };
  form_->Run(&Tfrmfindmdffile::ExportCsvClick);
  host_.OnProcessMessages = nullptr;
  EXPECT_TRUE(disabledMeanwhile);
  EXPECT_TRUE(form_->TreeView1.Enabled());
  ASSERT_FALSE(host_.Shown.empty());
  // Shown also holds the dialogs from Open, so the save dialog is searched for by kind rather than
  // by position.
  const auto save = std::find_if(host_.Shown.begin(), host_.Shown.end(),
                                 [](const ShownText& s) { return s.Kind == "save"; });
  ASSERT_NE(save, host_.Shown.end());
  EXPECT_EQ(save->Caption, msg::kExportFileTitle);
  EXPECT_EQ(save->Text, "dbo.Orders.csv");
  // "a,b" is quoted because of its comma, the NULL of row 2 leaves the field bare, and the empty
  // string of row 3 becomes a pair of quotes.
  EXPECT_EQ(ReadAll(dir_ + "/mine.csv"), "Id,Note\r\n1,\"a,b\"\r\n2,\r\n3,\"\"\r\n");
  EXPECT_EQ(host_.Messages().back(), msg::ExportDone(1, 3, 0, 0));
  EXPECT_EQ(form_->Gauge.Progress(), 100);
  EXPECT_EQ(form_->Memo1.Lines().back(), msg::ExportTableLine("dbo.Orders", 3, 0, 0, false));
  // Cancelled: nothing happens.
  const auto shown = host_.Messages().size();
  form_->Run(&Tfrmfindmdffile::ExportCsvClick);
  EXPECT_EQ(host_.Messages().size(), shown);
  // The data file is never the output, whatever the dialog says.
  const auto size = fs::file_size(dir_ + "/db.mdf");
  // Compares sizes, so it catches a data file truncated or replaced by the short CSV, not a change
  // that keeps the length.
  host_.SaveAnswers.push_back(dir_ + "/db.mdf");
  form_->Run(&Tfrmfindmdffile::ExportCsvClick);
  EXPECT_EQ(fs::file_size(dir_ + "/db.mdf"), size);
}

TEST_F(ExportFormTest, ExportAllAsksForAFolderAndBeforeReplacing) {
  Open();
  const std::string out = dir_ + "/out";
  host_.FolderAnswers.push_back(out);
  form_->Run(&Tfrmfindmdffile::ExportAllClick);
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(out)) files.insert(e.path().filename().string());
  // A set, because directory iteration has no fixed order. The underscore goes in front of the
  // table name, after the schema: "dbo._CON.csv".
  EXPECT_EQ(files, (std::set<std::string>{"dbo.Orders.csv", "dbo._CON.csv"}));
  // Two tables of three rows each give the total of 6.
  EXPECT_EQ(host_.Messages().back(), msg::ExportDone(2, 6, 0, 0));
  EXPECT_TRUE(std::any_of(host_.Shown.begin(), host_.Shown.end(), [](const ShownText& s) {
    return s.Kind == "folder" && s.Caption == msg::kExportFolderTitle;
  }));

  // Again into the same folder: the user is asked; No keeps the files.
  std::ofstream(out + "/dbo.Orders.csv", std::ios::trunc) << "mine";
  host_.FolderAnswers.push_back(out);
  host_.YesNoAnswers.push_back(false);
  form_->Run(&Tfrmfindmdffile::ExportAllClick);
  EXPECT_EQ(host_.Shown.back().Kind, "yesno");
  EXPECT_EQ(host_.Shown.back().Text, msg::kExportReplaceQuestion);
  // The marker text written above survives only if No stops the export before it opens this file.
  EXPECT_EQ(ReadAll(out + "/dbo.Orders.csv"), "mine");
  // Yes replaces them.
  host_.FolderAnswers.push_back(out);
  host_.YesNoAnswers.push_back(true);
  form_->Run(&Tfrmfindmdffile::ExportAllClick);
  EXPECT_EQ(ReadAll(out + "/dbo.Orders.csv"), "Id,Note\r\n1,\"a,b\"\r\n2,\r\n3,\"\"\r\n");
}

}  // namespace
}  // namespace kestrav

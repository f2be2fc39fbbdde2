/*
 * Drives the window as a user would and returns what its controls and message boxes show as plain
 * values. Answers are queued on the scripted host before a handler runs, and the messages a run
 * adds are cut out by their count beforehand. A data file or store has to be browsed first, since
 * choosing and reading a table start from the tree that fills.
 */
#include "app/BrowseFormFixture.h"

#include <cstdlib>

namespace kestrav::test {

// Row 0, column 0 and the grid's last row are left out: a RowCount of 5 gives rows 1 to 3, and 2
// or less gives none.
RowList GridRows(const Tfrmfindmdffile& form) {
  const TStringGrid& g = form.StringGrid1;
  RowList rows;
  for (int r = 1; r <= g.RowCount() - 2; ++r) {
    Row row;
    for (int c = 1; c < g.ColCount(); ++c) row.push_back(g.Cell(c, r));
    rows.push_back(std::move(row));
  }
  return rows;
}

Row GridColumns(const Tfrmfindmdffile& form) {
  Row names;
  for (int c = 1; c < form.StringGrid1.ColCount(); ++c) names.push_back(form.StringGrid1.Cell(c, 0));
  return names;
}

std::vector<std::string> TreeTables(const Tfrmfindmdffile& form) {
  std::vector<std::string> names;
  const auto& roots = form.TreeView1.Roots();
  if (roots.empty()) return names;
  for (const auto& n : roots.front()->Children) names.push_back(n->Text);
  return names;
}

void BrowseFormTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("browse_") + info->test_suite_name() + "_" + info->name();
  // Parameterized tests have slashes in their names, which would act as path separators in the
  // folder name.
  for (char& c : name)
    if (c == '/') c = '_';
  dir_ = std::make_unique<ScratchDir>(name);
  // Set before the form is built and unset only after it is destroyed, so it holds for the form's
  // whole life.
  setenv("KESTRAV_LOG_ROOT", dir_->Path().c_str(), 1);
  NewForm();
}

void BrowseFormTest::TearDown() {
  Form.reset();
  unsetenv("KESTRAV_LOG_ROOT");
}

void BrowseFormTest::NewForm() {
  // The old form goes first, because it was built on the host that the next line destroys.
  Form.reset();
  Host = std::make_unique<ScriptedHost>();
  Form = std::make_unique<Tfrmfindmdffile>(*Host, [](std::vector<std::string>& out) {
    out.clear();
    return true;
  });
}

std::vector<std::string> BrowseFormTest::BrowseDataFile(const std::string& path) {
  const std::size_t before = Host->Messages().size();
  Host->YesNoAnswers.push_back(false);
  Host->OpenAnswers.push_back(path);
  Form->Run(&Tfrmfindmdffile::Button5Click);
  const auto all = Host->Messages();
  return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
}

std::vector<std::string> BrowseFormTest::BrowseStore(const std::string& headPageFile) {
  const std::size_t before = Host->Messages().size();
  Form->ComboBox2.SetText(headPageFile);
  Host->YesNoAnswers.push_back(true);
  Form->Run(&Tfrmfindmdffile::Button5Click);
  const auto all = Host->Messages();
  return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
}

// The root can be chosen too, but a child of the same name wins, the last one if several match. On
// false the selection stays as it was.
bool BrowseFormTest::ChooseTable(const std::string& name) {
  auto& roots = Form->TreeView1.Roots();
  if (roots.empty()) return false;
  TTreeNode* node = nullptr;
  if (name == roots.front()->Text) node = roots.front().get();
  for (const auto& n : roots.front()->Children)
    if (n->Text == name) node = n.get();
  if (!node) return false;
  Form->TreeView1.SetSelected(node);
  Form->Run(&Tfrmfindmdffile::TreeView1ChangeSelected);
  return true;
}

TableRead BrowseFormTest::ReadTable(const std::string& name) {
  TableRead read;
  // Counted before the table is chosen, so messages from the selection are returned too.
  const std::size_t before = Host->Messages().size();
  if (!ChooseTable(name)) {
    ADD_FAILURE() << "no node " << name;
    return read;
  }
  Form->Run(&Tfrmfindmdffile::Button7Click);
  read.Columns = GridColumns(*Form);
  for (;;) {
    RowList block = GridRows(*Form);
    // Blocks of 100 and 30 rows give Blocks {100, 30} and 130 entries in Rows.
    read.Blocks.push_back(static_cast<std::int32_t>(block.size()));
    for (auto& r : block) read.Rows.push_back(std::move(r));
    if (!Form->Button4.Enabled()) break;
    // A click that leaves this page unchanged with the button still enabled made no progress;
    // without the check below, the loop would collect the same block forever.
    const std::int32_t next = Form->Table.NextTablePage;
    Form->Run(&Tfrmfindmdffile::Button4Click);
    if (Form->Table.NextTablePage == next && Form->Button4.Enabled()) break;  // a failed block
  }
  const auto all = Host->Messages();
  read.Messages.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  return read;
}

}  // namespace kestrav::test

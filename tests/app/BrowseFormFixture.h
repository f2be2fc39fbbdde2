// The window driven through a scripted host, as a user browses: open a
// data file or a store with Button5, choose a table in the tree, press
// Button7 and then Button4 until it is disabled.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Form.h"
#include "support/DiskImages.h"

namespace kestrav::test {

using Row = std::vector<std::string>;  // one text per column, without the row number
using RowList = std::vector<Row>;

// Every data row of StringGrid1 (rows 1 to RowCount - 2), without column 0.
RowList GridRows(const Tfrmfindmdffile& form);
// The column names of StringGrid1's header row.
Row GridColumns(const Tfrmfindmdffile& form);
// Texts of the nodes under the root, in tree order.
std::vector<std::string> TreeTables(const Tfrmfindmdffile& form);

// The rows of one table read block by block, and what the reading showed.
struct TableRead {
  Row Columns;
  RowList Rows;
  std::vector<std::int32_t> Blocks;     // rows of each block
  std::vector<std::string> Messages;    // messages shown while reading
};

class BrowseFormTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new window and host (the old window's streams are released).
  void NewForm();
  std::string Path(const std::string& name) const { return *dir_ / name; }

  // Button5, No: the data file `path`. Returns the messages shown.
  std::vector<std::string> BrowseDataFile(const std::string& path);
  // Button5, Yes, with ComboBox2 showing `headPageFile`.
  std::vector<std::string> BrowseStore(const std::string& headPageFile);
  // Chooses the node of `name` under the root (or the root for
  // "sysobjects") as the user does; false when there is no such node.
  bool ChooseTable(const std::string& name);
  // ChooseTable, Button7, then Button4 while it is enabled.
  TableRead ReadTable(const std::string& name);
  // Messages shown since the host was made.
  std::vector<std::string> Messages() const { return Host->Messages(); }

  std::unique_ptr<ScratchDir> dir_;
  std::unique_ptr<ScriptedHost> Host;
  std::unique_ptr<Tfrmfindmdffile> Form;
};

}  // namespace kestrav::test

/*
 * Shows a string grid to Qt views, reading cell text from the grid on request. The row and column
 * counts are cached instead, and change only in Refresh, between the begin and end calls Qt
 * requires. After the grid changes, Refresh must run before the views learn of it.
 */
#include "gui/GridModel.h"

#include <algorithm>

namespace kestrav {

namespace {
QString CellText(const TStringGrid& g, int col, int row) {
  const std::string& s = g.Cell(col, row);
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

// The counts are clamped at 0 for a grid with no more than its fixed rows or columns. Storing the
// revision here makes Refresh do nothing until the grid changes.
GridModel::GridModel(TStringGrid& grid, QObject* parent)
    : QAbstractTableModel(parent),
      grid_(grid),
      rows_(std::max(0, grid.RowCount() - grid.FixedRows())),
      columns_(std::max(0, grid.ColCount() - grid.FixedCols())),
      revision_(grid.Revision()) {}

// A table has no child rows, so a valid parent gets 0.
int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return CellText(grid_, index.column() + grid_.FixedCols(), index.row() + grid_.FixedRows());
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return CellText(grid_, section + grid_.FixedCols(), 0);
  return CellText(grid_, 0, section + grid_.FixedRows());
}

void GridModel::Refresh() {
  if (grid_.Revision() == revision_) return;
  revision_ = grid_.Revision();
  const int rows = std::max(0, grid_.RowCount() - grid_.FixedRows());
  const int columns = std::max(0, grid_.ColCount() - grid_.FixedCols());
  if (columns != columns_) {
    // A reset makes views query everything again, so the new row count needs no separate insert or
    // remove.
    beginResetModel();
    rows_ = rows;
    columns_ = columns;
    endResetModel();
    return;
  }
  // Rows come and go at the end; inserting and removing keeps the views'
  // scroll position and selection.
  if (rows > rows_) {
    // Qt takes inclusive positions: growing from 5 rows to 8 announces 5 to 7.
    beginInsertRows({}, rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  } else if (rows < rows_) {
    beginRemoveRows({}, rows, rows_ - 1);
    rows_ = rows;
    endRemoveRows();
  }
  // An empty table has no last cell to index.
  if (rows_ > 0 && columns_ > 0)
    emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1), {Qt::DisplayRole});
  if (columns_ > 0) emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
  if (rows_ > 0) emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
}

}  // namespace kestrav

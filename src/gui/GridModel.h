// A table model over a string grid's cells. Row 0 of the grid is shown as
// the horizontal header and column 0 as the vertical header (the fixed row
// and column); model row r is grid row r + 1, model column c is grid column
// c + 1. No cell is copied: data() reads the grid.
#pragma once

#include <cstdint>

#include <QAbstractTableModel>

#include "app/Controls.h"

namespace kestrav {

class GridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit GridModel(TStringGrid& grid, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Tells the views what changed since the last call: a reset when the
  // column count changed, inserted or removed rows when the row count did,
  // and one dataChanged over every cell (views repaint only what they
  // show). Cheap when nothing changed.
  void Refresh();

  TStringGrid& Grid() { return grid_; }

 private:
  TStringGrid& grid_;
  int rows_ = 0;     // rows reported to the views (grid rows - 1)
  int columns_ = 0;  // columns reported to the views (grid columns - 1)
  std::uint64_t revision_ = 0;
};

}  // namespace kestrav

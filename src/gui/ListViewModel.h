// A table model over a report-style list view: column 0 is the item's
// caption, column c its sub-item c - 1. data() reads the list view.
#pragma once

#include <QAbstractTableModel>

#include "app/Controls.h"

namespace kestrav {

class ListViewModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ListViewModel(TListView& list, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Tells the views that the list changed (items added, removed, sorted or
  // edited, columns changed).
  void Refresh();

 private:
  TListView& list_;
  int rows_ = 0;
  int columns_ = 0;
};

}  // namespace kestrav

/*
 * Shows a list view's items to Qt views, reading captions and sub-items on request and translating
 * the column headers and the last column as they are read. The row and column counts are cached,
 * and Refresh brings them in line with the list while announcing the change to the views.
 */
#include "gui/ListViewModel.h"

#include "platform/Translations.h"

namespace kestrav {

namespace {
QString Text(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

ListViewModel::ListViewModel(TListView& list, QObject* parent)
    : QAbstractTableModel(parent),
      list_(list),
      rows_(static_cast<int>(list.Items().size())),
      columns_(static_cast<int>(list.Columns().size())) {}

int ListViewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int ListViewModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

QVariant ListViewModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  const auto& items = list_.Items();
  // The list can have shrunk since the last Refresh, while views still ask for rows up to the
  // cached count.
  if (index.row() >= static_cast<int>(items.size())) return {};
  const TListItem& item = items[static_cast<std::size_t>(index.row())];
  // Returning here keeps the subtraction below from going negative. A caption is not translated,
  // even when it is the only column.
  if (index.column() == 0) return Text(item.Caption);
  const auto sub = static_cast<std::size_t>(index.column() - 1);
  // An item may have fewer sub-items than the list has columns; the rest show as empty text.
  if (sub >= item.SubItems.size()) return QString();
  // The last column holds the program's notes (numbers and its own words).
  const bool note = index.column() == columns_ - 1;
  return Text(note ? Translate(item.SubItems[sub]) : item.SubItems[sub]);
}

QVariant ListViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  const auto& cols = list_.Columns();
  if (section < 0 || section >= static_cast<int>(cols.size())) return {};
  return Text(Translate(cols[static_cast<std::size_t>(section)].Caption));
}

// No revision is compared here, so each call on a non-empty table makes the views reread its
// cells, even when nothing changed.
void ListViewModel::Refresh() {
  const int rows = static_cast<int>(list_.Items().size());
  const int columns = static_cast<int>(list_.Columns().size());
  if (columns != columns_) {
    beginResetModel();
    rows_ = rows;
    columns_ = columns;
    endResetModel();
    return;
  }
  if (rows > rows_) {
    beginInsertRows({}, rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  } else if (rows < rows_) {
    // Positions are inclusive and refer to the old rows: shrinking from 8 to 5 removes 5 to 7.
    beginRemoveRows({}, rows, rows_ - 1);
    rows_ = rows;
    endRemoveRows();
  }
  if (rows_ > 0 && columns_ > 0)
    emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1), {Qt::DisplayRole});
  if (columns_ > 0) emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
}

}  // namespace kestrav

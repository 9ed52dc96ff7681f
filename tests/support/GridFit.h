#pragma once
// What a person sees of a grid's cells: whether a cell's text fits its
// column (measured in the cell's own font against the room the cell gives
// its text), for every row on screen.
#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPixmap>
#include <QStyle>
#include <QTableView>
#include <QWidget>
#include <string>
#include <vector>

namespace lomerin::test {

// The room a cell of the column leaves its text: the grid line and the
// style's margins at both sides.
inline int cellTextRoom(const QTableView* view, int column) {
  const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  return view->columnWidth(column) - (view->showGrid() ? 1 : 0) - 2 * margin;
}

// The font a cell is drawn in: the grid's, with the model's FontRole.
inline QFont cellFont(const QTableView* view, const QModelIndex& index) {
  const QVariant v = index.data(Qt::FontRole);
  return v.isValid() && v.canConvert<QFont>() ? v.value<QFont>().resolve(view->font()) : view->font();
}

// "row 3, Цена: "5080,50" needs 41 px, has 36" for every cell on screen in
// the given columns whose text does not fit; empty when all fit.
inline std::vector<std::string> cutCells(const QTableView* view, const std::vector<int>& columns) {
  std::vector<std::string> cut;
  const QAbstractItemModel* m = view->model();
  const int first = view->rowAt(0);
  if (first < 0) return cut;
  int last = view->rowAt(view->viewport()->height() - 1);
  if (last < 0) last = m->rowCount() - 1;
  for (int c : columns) {
    if (c < 0 || view->isColumnHidden(c)) continue;
    const QString title = m->headerData(c, Qt::Horizontal).toString();
    const int room = cellTextRoom(view, c);
    for (int r = first; r <= last; ++r) {
      const QModelIndex i = m->index(r, c);
      const QString text = i.data(Qt::DisplayRole).toString();
      const int need = QFontMetrics(cellFont(view, i)).horizontalAdvance(text);
      // The grid cuts a text that takes the whole room.
      if (!text.isEmpty() && need >= room)
        cut.push_back(QStringLiteral("row %1, %2: \"%3\" needs %4 px, has %5")
                          .arg(r)
                          .arg(title, text)
                          .arg(need)
                          .arg(room)
                          .toStdString());
    }
  }
  return cut;
}

// The columns of the grid that lie beyond its right edge, even partly.
inline int columnsPastTheEdge(const QTableView* view) {
  int past = 0;
  const QHeaderView* h = view->horizontalHeader();
  for (int c = 0; c < h->count(); ++c)
    if (!h->isSectionHidden(c) && h->sectionPosition(c) + h->sectionSize(c) > view->viewport()->width()) ++past;
  return past;
}

// Saves what the widget shows when LOMERIN_SCREENSHOTS names a folder.
inline void keepScreenshot(QWidget* w, const QString& name) {
  const QPixmap shot = w->grab();
  const QString folder = qEnvironmentVariable("LOMERIN_SCREENSHOTS");
  if (!folder.isEmpty()) shot.save(folder + u'/' + name + QStringLiteral(".png"));
}

}  // namespace lomerin::test

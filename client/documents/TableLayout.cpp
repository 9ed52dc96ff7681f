/*
 * Turns column widths into framed text boxes on a page: a header block and the rows under it.
 * Header and rows both take their horizontal positions from columnEdges, so they line up only when
 * given the same columns and left edge. addTableRow draws at the height it is handed, so a row
 * whose text may wrap has to be measured with rowHeight first, at the same point size.
 */
#include "documents/TableLayout.h"

#include <algorithm>

namespace lomerin::documents {

using report::Align;

QList<double> columnEdges(const QList<TableColumn>& columns, double left) {
  QList<double> edges;
  edges.reserve(columns.size() + 1);
  double x = left;
  for (const TableColumn& c : columns) {
    edges.append(x);
    x += c.width;
  }
  edges.append(x);
  return edges;
}

void addTableHeader(report::Page& page, double top, const QList<TableColumn>& columns, double left) {
  const QList<double> x = columnEdges(columns, left);
  const qsizetype n = columns.size();
  for (qsizetype i = 0; i < n; ++i) {
    const TableColumn& c = columns[i];
    const double w = c.width;
    if (c.group.isEmpty()) {
      page.text(QRectF(x[i], top, w, 60), c.heading, c.headingPoints, Align::Center, false, 1);
    } else {
      page.text(QRectF(x[i], top + 30, w, 30), c.heading, c.headingPoints, Align::Center, false, 1);
      // The group heading once over its run of columns.
      if (i == 0 || columns[i - 1].group != c.group) {
        // The run ends at the first column of another group; x[j + 1] is valid even for the last
        // column because x holds one edge more than there are columns. With groups A, A, B the
        // first heading spans x[0] to x[2].
        qsizetype j = i;
        while (j + 1 < n && columns[j + 1].group == c.group) ++j;
        page.text(QRectF(x[i], top, x[j + 1] - x[i], 30), c.group, c.groupPoints, Align::Center, false, 1);
      }
    }
    page.text(QRectF(x[i], top + 60, w, 15), QString::number(i + 1), 8, Align::Center, false, 1);
  }
  page.frame(QRectF(x.first(), top, x.last() - x.first(), 75), 1);
}

double wrappedCellHeight(const QString& text, double points, bool bold, double width) {
  // Room above and below the lines of a grown row.
  constexpr double margin = 6;
  if (!text.contains(u' ') && !text.contains(u'\n')) return 0;
  return report::textBoxHeight(text, points, bold, width) + margin;
}

double rowHeight(const QList<TableColumn>& columns, const QStringList& cells, double minHeight, double points) {
  double height = minHeight;
  // Stops at the shorter list, so a missing cell adds no height.
  for (qsizetype i = 0; i < columns.size() && i < cells.size(); ++i)
    height = std::max(height, wrappedCellHeight(cells[i], points, columns[i].bold, columns[i].width));
  return height;
}

void addTableRow(report::Page& page, double top, double height, const QList<TableColumn>& columns,
                 const QStringList& cells, double points, double left) {
  const QList<double> x = columnEdges(columns, left);
  for (qsizetype i = 0; i < columns.size(); ++i) {
    const TableColumn& c = columns[i];
    // value() gives an empty text for a missing cell, which keeps its frame in the row.
    page.text(QRectF(x[i], top, c.width, height), cells.value(i), points, c.align, c.bold, 1);
  }
}

}  // namespace lomerin::documents

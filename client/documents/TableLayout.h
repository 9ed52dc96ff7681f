#pragma once
// Tables of the printed documents: a framed header block of group
// headings, column headings and column numbers, and framed rows of cells.
#include <QList>
#include <QString>
#include <QStringList>

#include "documents/Report.h"

namespace lomerin::documents {

struct TableColumn {
  double width;
  QString group;    // empty: the heading takes both heading rows
  QString heading;
  double headingPoints;
  report::Align align;  // of the row cells
  bool bold = false;    // row cells in bold
  double groupPoints = 8;  // size of the group heading over this column
};

// Left edge of each column (and the table's right edge last).
QList<double> columnEdges(const QList<TableColumn>& columns, double left = 0);

// The header block, 75 high at `top`: group headings (30),
// column headings (30), column numbers "1".."n" (15, 8 pt).
void addTableHeader(report::Page& page, double top, const QList<TableColumn>& columns, double left = 0);

// The height a cell's text of words (a long name) needs wrapped in its
// width, with room above and below; 0 for a text without blanks (a number,
// a code), which never grows its row: it is set smaller instead.
double wrappedCellHeight(const QString& text, double points, bool bold, double width);
// The height a row needs: `minHeight`, or more where a text wraps to more
// lines than that holds.
double rowHeight(const QList<TableColumn>& columns, const QStringList& cells, double minHeight,
                 double points = 8);

// One framed row of cells; `cells` holds one text per column.
void addTableRow(report::Page& page, double top, double height, const QList<TableColumn>& columns,
                 const QStringList& cells, double points = 8, double left = 0);

}  // namespace lomerin::documents

#pragma once
// How the table rows of a document are spread over pages. Each document
// has its own rule; all of them are decided here, before anything is laid
// out, so that they can be checked without painting.
#include <QList>

namespace lomerin::documents {

struct PageBreakRule {
  int firstPage = 10;   // rows the first page holds at most
  int laterPage = 22;   // rows each later page holds at most
  // On the second and later pages the last row starts a new page when the
  // page already holds more than this many rows; -1: no such rule.
  int lastRowLimit = -1;
  // When the whole table has 5 rows up to firstPage, the last row moves
  // to page 2 alone (so that the totals never stand alone on page 1's
  // foot).
  bool smallTableMovesLastRow = false;
};

// The consignment note and the order document: 10 rows on the first page,
// 22 on the others; the last row moves on when the page holds 19 or more;
// a table of 5 to 10 rows puts its last row on page 2.
PageBreakRule consignmentRule();
// The retail price register: 8 rows on the first page, 21 on the others,
// the last row moves on when the page holds more than 18.
PageBreakRule registerRule();
// The current order and the order loading lists: 25 on the first page,
// 31 on the others.
PageBreakRule currentOrderRule();

// The row numbers (from 1) on each page; always at least one page.
QList<QList<int>> planPages(int rows, const PageBreakRule& rule);

// The room a page has for rows, in design units.
struct PageRoom {
  double first = 0;   // page 1, under its header
  double later = 0;   // every later page, under its table header
  double footer = 0;  // what must stand under the last row, on its page
};
// The rows spread by the rule and by their heights: a page holds no more
// rows than the rule allows nor more than its room, and the last row
// moves on when the footer would not fit under it. A row taller than a
// whole page still gets a page of its own.
QList<QList<int>> planPages(const QList<double>& heights, const PageBreakRule& rule, const PageRoom& room);

// Price tags: 5 across and 8 down, 40 to a page.
struct TagPlace {
  int page;    // from 0
  int column;  // from 0
  int row;     // from 0
};
TagPlace tagPlace(int tagNumber);  // tagNumber from 1

}  // namespace lomerin::documents

/*
 * Splits table row numbers into pages and maps price tag numbers to grid cells, by arithmetic
 * alone.
 */
#include "documents/PageBreaks.h"

namespace lomerin::documents {

PageBreakRule consignmentRule() { return PageBreakRule{10, 22, 18, true}; }
PageBreakRule registerRule() { return PageBreakRule{8, 21, 18, false}; }
PageBreakRule currentOrderRule() { return PageBreakRule{25, 31, -1, false}; }

QList<QList<int>> planPages(int rows, const PageBreakRule& rule) {
  QList<QList<int>> pages(1);
  for (int r = 1; r <= rows; ++r) {
    const bool firstPage = pages.size() == 1;
    const qsizetype held = pages.last().size();
    bool newPage = false;
    if (!firstPage && held >= rule.laterPage) newPage = true;
    if (firstPage && held >= rule.firstPage) newPage = true;
    // With consignmentRule() and 30 rows, page 2 holds rows 11 to 29 when row 30 comes: 19 > 18,
    // so row 30 opens page 3.
    if (r == rows && !firstPage && rule.lastRowLimit >= 0 && held > rule.lastRowLimit) newPage = true;
    if (r == rows && firstPage && rule.smallTableMovesLastRow && rows >= 5 && rows <= rule.firstPage)
      newPage = true;
    if (newPage) pages.append(QList<int>());
    pages.last().append(r);
  }
  return pages;
}

TagPlace tagPlace(int tagNumber) {
  // Tag 47 gives t = 46: page 1, column 1, row 9 % 8 = 1.
  const int t = tagNumber - 1;
  return TagPlace{t / 40, t % 5, (t / 5) % 8};
}

}  // namespace lomerin::documents

/*
 * Decides which table rows go on which page and where a price tag stands, by arithmetic alone.
 * Rows are taken in order, and each either joins the current page or opens the next.
 */
#include "documents/PageBreaks.h"

namespace lomerin::documents {

PageBreakRule consignmentRule() { return PageBreakRule{10, 22, 18, true}; }
PageBreakRule registerRule() { return PageBreakRule{8, 21, 18, false}; }
PageBreakRule currentOrderRule() { return PageBreakRule{25, 31, -1, false}; }

QList<QList<int>> planPages(int rows, const PageBreakRule& rule) {
  constexpr double kUnbounded = 1e300;
  // Zero heights in unbounded room leave the row counts of the rule as the only limits.
  return planPages(QList<double>(rows, 0.0), rule, PageRoom{kUnbounded, kUnbounded, 0});
}

QList<QList<int>> planPages(const QList<double>& heights, const PageBreakRule& rule, const PageRoom& room) {
  const int rows = int(heights.size());
  QList<QList<int>> pages(1);
  double used = 0;
  for (int r = 1; r <= rows; ++r) {
    const bool firstPage = pages.size() == 1;
    const qsizetype held = pages.last().size();
    const double height = heights[r - 1];
    const double space = firstPage ? room.first : room.later;
    bool newPage = false;
    if (!firstPage && held >= rule.laterPage) newPage = true;
    if (firstPage && held >= rule.firstPage) newPage = true;
    // With a limit of 18, a last row finding 18 rows stays as the 19th; finding 19, it moves. So
    // 30 rows under consignmentRule split into 10, 19 and 1.
    if (r == rows && !firstPage && rule.lastRowLimit >= 0 && held > rule.lastRowLimit) newPage = true;
    if (r == rows && firstPage && rule.smallTableMovesLastRow && rows >= 5 && rows <= rule.firstPage)
      newPage = true;
    // The rows' own heights: a page that is full, or that would not hold
    // the footer under the last row.
    if (held > 0 && used + height > space) newPage = true;
    if (held > 0 && r == rows && used + height + room.footer > space) newPage = true;
    if (newPage) {
      pages.append(QList<int>());
      used = 0;
    }
    pages.last().append(r);
    used += height;
  }
  return pages;
}

TagPlace tagPlace(int tagNumber) {
  // Tags fill a row before the next: tag 42 gives t = 41, so page 1, column 1, row 0.
  const int t = tagNumber - 1;
  return TagPlace{t / 40, t % 5, (t / 5) % 8};
}

}  // namespace lomerin::documents

/*
 * Turns orders and the order loading's lists stored in the database into paged tables inside a
 * report document. A builder reads its rows as ready texts, fills a SimpleTable with the title,
 * columns and break rule, and hands both to layOut, which measures the rows, has planPages split
 * them and adds the pages. The two order builders then draw a totals row at the height layOut
 * returns, on the last page. Room for that row has to be asked for beforehand, through layOut's
 * footer argument.
 */
#include "documents/OrderDocuments.h"

#include <algorithm>

#include "core/ClientContext.h"
#include "core/Database.h"
#include "core/Formats.h"
#include "documents/InvoiceData.h"
#include "documents/PageBreaks.h"
#include "documents/TableLayout.h"

namespace lomerin::documents {

using report::Align;
using report::Page;

namespace {

constexpr double kTitleHeight = 30;
// Measured from the page's top: the title takes 30 and leaves a gap of 10. Only page 1 loses this
// height; layOut takes it off that page's room.
constexpr double kFirstTableTop = 40;

struct Column {
  double width;
  QString heading;
  double points;  // of the row cells
  Align align;
};

double tableWidth(const QList<Column>& columns) {
  double w = 0;
  for (const Column& c : columns) w += c.width;
  return w;
}

// Draws one row from left to right, each cell starting where the previous column ends. A row with
// fewer cells than columns gets empty texts for the rest, as value() gives a default for an index
// out of range.
void addCells(Page& page, double top, double height, const QList<Column>& columns, const QStringList& cells,
              bool headingStyle, bool bold) {
  double x = 0;
  for (qsizetype i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    page.text(QRectF(x, top, c.width, height), cells.value(i), headingStyle ? 8 : c.points,
              headingStyle ? Align::Center : c.align, bold, 1);
    x += c.width;
  }
}

struct SimpleTable {
  QString title;
  QList<Column> columns;
  PageBreakRule rule;
  double headingHeight = 25;
  bool numberedHeading = false;  // a second heading row with "1".."n"
  bool boldHeading = false;
  double rowHeight = 25;
};

// A row's height: the table's, or more where a long name wraps.
double rowHeight(const SimpleTable& t, const QStringList& cells) {
  // Cells are measured at the same point size addCells draws them with, so the two have to stay in
  // step or a wrapped name would outgrow its row.
  double height = t.rowHeight;
  for (qsizetype i = 0; i < t.columns.size() && i < cells.size(); ++i)
    height = std::max(height, wrappedCellHeight(cells[i], t.columns[i].points, false, t.columns[i].width));
  return height;
}

// Lays out the rows over pages: as many as the rule allows and the page's
// room holds, with `footer` under the last one. Returns the top of the
// place after the last row.
double layOut(report::Document& d, const SimpleTable& t, const QList<QStringList>& rows, double footer) {
  double y = 0;
  const double width = tableWidth(t.columns);
  // Set before pageRoom is asked, as that call works from this document; the callers set the
  // orientation before layOut for the same reason.
  d.designExtent = QSizeF(width, 0);
  const double heading = t.headingHeight + (t.numberedHeading ? 15 : 0);
  const double room = report::pageRoom(d);
  QList<double> heights;
  // A very tall row is cut to what a later page can hold with its heading and the footer, so that
  // the footer still finds room under it there.
  for (const QStringList& row : rows) heights << std::min(rowHeight(t, row), room - heading - footer);
  // With a heading of 25 and a numbered row of 15, page 1 has the page's room less 80 for its
  // rows, a later page the room less 40. The plan always has at least one page, so an empty table
  // still gets its title and heading, and lastPage() is valid for the callers.
  const QList<QList<int>> plan =
      planPages(heights, t.rule, PageRoom{room - kFirstTableTop - heading, room - heading, footer});
  for (qsizetype p = 0; p < plan.size(); ++p) {
    Page& page = d.addPage();
    double top = 0;
    if (p == 0) {
      page.text(QRectF(0, 0, width, kTitleHeight), t.title, 16, Align::Center);
      top = kFirstTableTop;
    }
    QStringList headings;
    for (const Column& c : t.columns) headings << c.heading;
    addCells(page, top, t.headingHeight, t.columns, headings, true, t.boldHeading);
    y = top + t.headingHeight;
    if (t.numberedHeading) {
      QStringList numbers;
      for (qsizetype i = 0; i < t.columns.size(); ++i) numbers << QString::number(i + 1);
      addCells(page, y, 15, t.columns, numbers, true, false);
      y += 15;
    }
    // The plan numbers rows from 1, the lists count from 0, hence r - 1 for both the cells and the
    // height they were planned with.
    for (int r : plan[p]) {
      addCells(page, y, heights[r - 1], t.columns, rows[r - 1], false, false);
      page.rows.append(r);
      y += heights[r - 1];
    }
  }
  return y;
}

QString cellOf(const Statement& s, int col) { return printedValue(s.value(col)); }

// An amount as stored (a number, or a text such as "12,5"), to the kopeck.
std::optional<Money> moneyOf(const Statement& s, int col) {
  // NULL gives no amount, and neither does a text that Money::parse refuses. Callers choose what
  // that means: moneyCell prints the stored value, the totals count zero.
  const QVariant v = s.value(col);
  if (v.isNull()) return std::nullopt;
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong) return Money::fromDouble(v.toDouble());
  return Money::parse(v.toString());
}
// Its cell: two decimals; a text that is no amount as it stands.
QString moneyCell(const Statement& s, int col) {
  const std::optional<Money> m = moneyOf(s, col);
  return m ? m->toString() : cellOf(s, col);
}

}  // namespace

// Reads the date and the lines, lays out the table and puts the total under it. Without an
// orderlist row the title ends after "от ", and without lines the totals row stands right under
// the heading with a zero sum.
report::Document BuildOrderDocument(ClientContext& ctx, qint64 orderId) {
  QString date;
  {
    Statement s = ctx.db.prepare(QStringLiteral("SELECT OrderDate FROM orderlist WHERE id = ?1 LIMIT 1"));
    s.bindInt(1, orderId);
    if (s.next()) date = printedValue(s.value(0), true);
  }
  // Prices and sums with two decimals, and the total the exact sum of the
  // sums printed above it.
  QList<QStringList> rows;
  Money total;
  {
    Statement s = ctx.db.prepare(
        QStringLiteral("SELECT Name, Price, quantity, summ FROM orders WHERE id = ?1 ORDER BY rowid"));
    // The lines come in rowid order, and their printed numbers are counted here from the rows read
    // so far, not taken from the database.
    s.bindInt(1, orderId);
    while (s.next()) {
      rows.append({QString::number(rows.size() + 1), cellOf(s, 0), moneyCell(s, 1), cellOf(s, 2), moneyCell(s, 3)});
      // Adds the same amount that the sum cell prints. A NULL or unreadable sum adds nothing,
      // though its cell still shows what is stored.
      total += moneyOf(s, 3).value_or(Money());
    }
  }
  SimpleTable t;
  t.title = QStringLiteral("Заявка от ") + date;
  t.columns = {{40, QStringLiteral("№ п/п"), 10, Align::Center},
               {420, QStringLiteral("Товар"), 8, Align::Left},
               {80, QStringLiteral("Цена"), 10, Align::Center},
               {80, QStringLiteral("Количество"), 10, Align::Center},
               {98, QStringLiteral("Сумма"), 8, Align::Center}};
  // By this rule a short order of 5 to 10 lines takes two pages: with 7 lines, 6 stand on page 1
  // and the seventh goes with the total to page 2.
  t.rule = consignmentRule();
  t.numberedHeading = true;
  t.rowHeight = 30;
  report::Document d;
  d.title = t.title;
  d.orientation = report::Orientation::Portrait;
  // The footer of 30 is the height of the totals row drawn below; the two must change together, or
  // the row could run past the page's end.
  const double y = layOut(d, t, rows, 30);
  Page& last = d.lastPage();
  const double width = tableWidth(t.columns);
  // The label spans the columns before the last: 718 in all less 98 leaves 620, so the total
  // stands exactly under the sums.
  const double sumLeft = width - t.columns.last().width;
  last.frame(QRectF(0, y, width, 30), 1);
  last.text(QRectF(0, y, sumLeft, 30), QStringLiteral("ИТОГО:"), 14, Align::Center);
  last.text(QRectF(sumLeft, y, t.columns.last().width, 30), total.toString(), 14, Align::Center, false, 1);
  last.totals = true;
  return d;
}

report::Document BuildCurrentOrderDocument(ClientContext& ctx, const QDate& today) {
  QList<QStringList> rows;
  double quantity = 0;
  Money sum;
  {
    // The join is by code, so the rows and both totals cover the order lines whose code is in
    // price. In SQLite, CROSS JOIN also fixes the loop order: ordernow outside, price looked up
    // for each of its lines.
    Statement s = ctx.db.prepare(QStringLiteral(
        "SELECT p.name, p.ExpirationDate, p.balance, o.quantity, o.summ FROM ordernow o "
        "CROSS JOIN price p ON p.code = o.code ORDER BY p.name ASC"));
    while (s.next()) {
      rows.append({QString::number(rows.size() + 1), cellOf(s, 0), cellOf(s, 1), cellOf(s, 2), cellOf(s, 3),
                   moneyCell(s, 4)});
      // A NULL quantity counts as zero here, while its cell is printed empty.
      quantity += s.isNull(3) ? 0 : s.real(3);
      sum += moneyOf(s, 4).value_or(Money());
    }
  }
  SimpleTable t;
  t.title = QStringLiteral("Формирование заказа от ") + displayDate(today);
  t.columns = {{40, QStringLiteral("№ п/п"), 8, Align::Center},      {378, QStringLiteral("Наименование"), 8, Align::Left},
               {80, QStringLiteral("Годен"), 8, Align::Center},      {70, QStringLiteral("Остаток"), 8, Align::Center},
               {60, QStringLiteral("Кол-во"), 8, Align::Center},     {90, QStringLiteral("Сумма"), 8, Align::Center}};
  t.rule = currentOrderRule();
  t.boldHeading = true;
  report::Document d;
  d.title = t.title;
  d.orientation = report::Orientation::Portrait;
  const double y = layOut(d, t, rows, 30);
  Page& last = d.lastPage();
  // The column edges from the widths: 0, 40, 418, 498, 568, 628, 718. The quantity total goes
  // between x[4] and x[5], the sum between x[5] and x[6]; adding or moving a column means changing
  // these indexes.
  const QList<double> x = [&] {
    QList<double> e{0};
    for (const Column& c : t.columns) e.append(e.last() + c.width);
    return e;
  }();
  last.frame(QRectF(0, y, x.last(), 30), 1);
  last.text(QRectF(0, y, x[4], 30), QStringLiteral("ИТОГО:"), 14, Align::Center);
  last.text(QRectF(x[4], y, x[5] - x[4], 30), printedNumber(quantity), 11, Align::Center, false, 1);
  last.text(QRectF(x[5], y, x[6] - x[5], 30), sum.toString(), 11, Align::Center, false, 1);
  last.totals = true;
  return d;
}

// A list whose table does not exist counts as empty, so the table is looked for before it is
// queried.
int MatchingListSize(ClientContext& ctx, MatchingList list) {
  if (list == MatchingList::Rejects) {
    if (!ctx.db.tableExists(QStringLiteral("LoadOrderFromFileReject"))) return 0;
    return int(ctx.db.scalar(QStringLiteral("SELECT count(*) FROM LoadOrderFromFileReject")).toLongLong());
  }
  if (!ctx.db.tableExists(QStringLiteral("LoadOrderFromFileNoEAN"))) return 0;
  return int(ctx.db.scalar(QStringLiteral("SELECT count(*) FROM LoadOrderFromFileNoEAN")).toLongLong());
}

report::Document BuildMatchingList(ClientContext& ctx, MatchingList list, const QDate& today) {
  QList<QStringList> rows;
  const bool rejects = list == MatchingList::Rejects;
  const QString table = rejects ? QStringLiteral("LoadOrderFromFileReject") : QStringLiteral("LoadOrderFromFileNoEAN");
  if (ctx.db.tableExists(table)) {
    // Both queries give name, barcode and quantity in the same places, so one loop reads either
    // list; the second has no barcode to give and fills its place with an empty text.
    Statement s = ctx.db.prepare(
        rejects ? QStringLiteral("SELECT name, EAN, quantity FROM LoadOrderFromFileReject ORDER BY name")
                : QStringLiteral("SELECT name, '', quantity FROM LoadOrderFromFileNoEAN ORDER BY name"));
    while (s.next()) rows.append({cellOf(s, 0), cellOf(s, 1), cellOf(s, 2)});
  }
  SimpleTable t;
  t.title = (rejects ? QStringLiteral("Отказы по заказу от ") : QStringLiteral("Товары без штрих-кода ")) +
            displayDate(today);
  t.columns = {{450, QStringLiteral("Наименование"), 8, Align::Left},
               {170, QStringLiteral("ШтрихКод"), 8, Align::Center},
               {98, QStringLiteral("Кол-во"), 8, Align::Center}};
  t.rule = currentOrderRule();
  t.boldHeading = true;
  report::Document d;
  d.title = t.title;
  d.orientation = report::Orientation::Portrait;
  // No totals row follows, so no footer room is kept and the returned height is not needed.
  layOut(d, t, rows, 0);
  d.lastPage().totals = true;
  return d;
}

}  // namespace lomerin::documents

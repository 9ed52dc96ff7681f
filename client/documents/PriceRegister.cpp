// The retail price register of an invoice.
#include <algorithm>

#include "core/ClientContext.h"
#include "core/UserPort.h"
#include "counterparties/Counterparties.h"
#include "documents/InvoiceData.h"
#include "documents/InvoiceDocuments.h"
#include "documents/PageBreaks.h"
#include "documents/TableLayout.h"

namespace lomerin::documents {

using report::Align;
using report::Page;

namespace {

// The widths in registerColumns() add up to this 1060, and the totals frame and the right-hand
// signature are placed by it, so they must change together. Landscape A4 offers about 1046.9 units
// across, which holds the register's design scale to about 0.988 at most.
constexpr double kTableWidth = 1060;
// Later pages carry no invoice header, only the sheet number, so their table starts this close to
// the top.
constexpr double kLaterTableTop = 30;
constexpr double kHeaderHeight = 75;
// A line of one text line; a long name makes its line higher.
constexpr double kLineHeight = 22;
constexpr double kTotalsHeight = 25, kSignatureGap = 30, kSignatureHeight = 25;

// The columns stand in the same order as the cells BuildPriceRegister fills for a line, fourteen
// of each. A column added, moved or dropped needs the same change there, and profit and income
// must stay the last two, because the totals find them by counting from the end.
const QList<TableColumn>& registerColumns() {
  static const QList<TableColumn> columns = [] {
    const QString goods = QStringLiteral("Товар");
    const QString pricing = QStringLiteral("Расценка товара");
    QList<TableColumn> c = {
        {30, {}, QStringLiteral("№ п/п"), 8, Align::Center},
        {290, goods, QStringLiteral("Наименование, характреристика, сорт, артикул товара, мнн, срок годности"), 6,
         Align::Center},
        {150, goods, QStringLiteral("Производитель"), 6, Align::Left},
        {60, goods, QStringLiteral("Код / Серия"), 6, Align::Center},
        {50, goods, QStringLiteral("Срок годности"), 6, Align::Center},
        {30, {}, QStringLiteral("ЖВ"), 7, Align::Center},
        {50, {}, QStringLiteral("Количество (масса/ нетто)"), 7, Align::Center},
        // Beside the supplier's price, the prices a vital drug's margin is
        // checked against: the manufacturer's and the registered maximum.
        {60, pricing, QStringLiteral("Цена изготовителя без НДС"), 6, Align::Center},
        {60, pricing, QStringLiteral("Цена по госреестру"), 6, Align::Center},
        {60, pricing, QStringLiteral("Цена поставщика"), 7, Align::Center},
        {60, pricing, QStringLiteral("% Наценки"), 7, Align::Center},
        {60, pricing, QStringLiteral("Розничная цена"), 6, Align::Center, true},
        {50, pricing, QStringLiteral("Прибыль"), 6, Align::Center},
        {50, {}, QStringLiteral("Сумма прихода, руб. коп."), 7, Align::Center},
    };
    for (TableColumn& col : c)
      if (col.group == pricing) col.groupPoints = 7;
    return c;
  }();
  return columns;
}

// A price that is not known gives an empty cell, which keeps it apart from a price of zero.
QString optionalMoney(const std::optional<Money>& m) { return m ? m->toString() : QString(); }

}  // namespace

// Gives no document, after a message to the user, as soon as one line lacks a retail price.
// Otherwise it measures all rows first, lets planPages share them out, and only then draws, so
// that the totals and signatures follow the last row. Orientation and designExtent must be set
// before pageRoom is asked, since the room is worked out from both.
std::optional<report::Document> BuildPriceRegister(ClientContext& ctx, const QString& doc) {
  report::Document d;
  d.title = QStringLiteral("Расценка товарной накладной № ") + doc;
  d.orientation = report::Orientation::Landscape;
  const InvoiceHeader header = ReadInvoiceHeader(ctx.db, doc);
  const QList<InvoiceLine> lines = ReadInvoiceLines(ctx.db, doc);
  // A register with empty retail prices and no profit would be signed as
  // if it were the pharmacy's prices: it waits until every line is priced.
  QStringList unpriced;
  // The loop runs to the end instead of stopping at the first unpriced line, so that one message
  // can name them all.
  for (const InvoiceLine& l : lines)
    if (!l.retailPrice) unpriced << l.name;
  if (!unpriced.isEmpty()) {
    ctx.port->showMessage(UnpricedLinesMessage(QStringLiteral("расценка не напечатана"), unpriced,
                                               QStringLiteral("Расцените накладную и напечатайте расценку снова.")));
    return std::nullopt;
  }
  const std::optional<Counterparty> supplier = FindCounterpartyByShortName(ctx.db, header.producer);
  const std::optional<Counterparty> buyer = ChosenBuyer(ctx);
  const HeaderTexts texts = InvoiceHeaderTexts(ctx, doc, header, supplier, buyer);
  const QList<TableColumn>& columns = registerColumns();
  // Indexes 12 and 13 with the present columns.
  const qsizetype profitColumn = columns.size() - 2, incomeColumn = columns.size() - 1;

  // The fullest pages the rules allow: page 1 with 8 lines and the
  // totals, a later page with 21 lines, or with 19 and the totals.
  const double foot = kTotalsHeight + kSignatureGap + kSignatureHeight;
  // Where the first table row begins on page 1, with the header at its least height, and on a
  // later page (30 + 75 = 105).
  const double first = InvoiceHeaderMinimumBottom() + kHeaderHeight, later = kLaterTableTop + kHeaderHeight;
  // With rows of 22 units, 19 lines and the totals reach 105 + 418 + 80 = 603, further than 21
  // lines alone at 105 + 462 = 567. Page 1 decides the height only when the header's minimum
  // bottom is greater than 272.
  d.designExtent = QSizeF(kTableWidth, std::max({first + 8 * kLineHeight + foot, later + 21 * kLineHeight,
                                                 later + 19 * kLineHeight + foot}));

  // Every line's cells and height; the pages take as many lines as the
  // rules allow and their room holds at the design scale.
  Page& firstPage = d.addPage();
  // firstPage must not be used once another page is added, because the list of pages may move its
  // elements then.
  const double tableTop = AddInvoiceHeader(firstPage, HeaderKind::PriceRegister, texts, kTableWidth);
  const double room = report::pageRoom(d);
  // No row may be higher than a later page holds together with the totals and signatures, or it
  // would fit on no page with them. When the width decides the scale, the room is about 727 and
  // the cap about 727 - 105 - 80 = 542.
  const double tallest = std::max(kLineHeight, room - later - foot);
  QList<QStringList> cells;
  QList<double> heights;
  for (qsizetype n = 1; n <= lines.size(); ++n) {
    const InvoiceLine& l = lines[n - 1];
    cells.append({QString::number(n), l.name, l.manufacturer, l.serial, l.expirationDate,
                  l.vital ? QStringLiteral("ДА") : QStringLiteral("НЕТ"), l.quantity,
                  optionalMoney(l.manufacturerPrice), optionalMoney(l.registeredPrice), l.price.toString(),
                  l.marginPercent ? printedPercent(*l.marginPercent) : QString(), optionalMoney(l.retailPrice),
                  l.profit.toString(), l.income.toString()});
    heights.append(std::min(tallest, rowHeight(columns, cells.last(), kLineHeight)));
  }
  // Each inner list holds one page's row numbers, counted from 1, hence the n - 1 wherever lines,
  // heights and cells are read.
  const QList<QList<int>> plan =
      planPages(heights, registerRule(), PageRoom{room - tableTop - kHeaderHeight, room - later, foot});
  Money profit, income;
  double y = 0;
  for (qsizetype p = 0; p < plan.size(); ++p) {
    if (p > 0) {
      Page& page = d.addPage();
      AddSheetNumber(page, int(p + 1), kTableWidth);
    }
    // Page p of the plan is page p of the document: the first was added before the loop, the
    // others just above.
    Page& page = d.pages[p];
    const double top = p == 0 ? tableTop : kLaterTableTop;
    addTableHeader(page, top, columns);
    y = top + kHeaderHeight;
    for (int n : plan[p]) {
      const InvoiceLine& l = lines[n - 1];
      addTableRow(page, y, heights[n - 1], columns, cells[n - 1]);
      page.rows.append(n);
      profit += l.profit;
      income += l.income;
      y += heights[n - 1];
    }
  }
  // Totals right under the last line, then the signatures below them.
  Page& last = d.lastPage();
  // The income total reads the edge at incomeColumn + 1, so this list needs one more entry than
  // there are columns.
  const QList<double> x = columnEdges(columns);
  last.frame(QRectF(0, y, kTableWidth, kTotalsHeight), 1);
  last.text(QRectF(x[1], y, x[profitColumn] - x[1], kTotalsHeight), QStringLiteral("ИТОГО:"), 14, Align::Center);
  last.text(QRectF(x[profitColumn], y, x[profitColumn + 1] - x[profitColumn], kTotalsHeight), profit.toString(), 8,
            Align::Center, true, 1);
  last.text(QRectF(x[incomeColumn], y, x[incomeColumn + 1] - x[incomeColumn], kTotalsHeight), income.toString(), 8,
            Align::Center, true, 1);
  last.totals = true;
  const double signTop = y + kTotalsHeight + kSignatureGap;
  // Without a chosen buyer there is no storage manager to name, and the receiving signature is
  // left out.
  if (buyer)
    last.text(QRectF(0, signTop, 350, kSignatureHeight), QStringLiteral("Принял:______________ ") + buyer->storageManager,
              10, Align::Center, true);
  last.text(QRectF(kTableWidth - 350, signTop, 350, kSignatureHeight), QStringLiteral("Отпустил:______________ "), 10,
            Align::Center, true);
  return d;
}

}  // namespace lomerin::documents

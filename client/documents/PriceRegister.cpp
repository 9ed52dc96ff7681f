// The retail price register of an invoice.
#include "core/ClientContext.h"
#include "counterparties/Counterparties.h"
#include "documents/InvoiceData.h"
#include "documents/InvoiceDocuments.h"
#include "documents/PageBreaks.h"
#include "documents/TableLayout.h"

namespace lomerin::documents {

using report::Align;
using report::Page;

namespace {

constexpr double kTableWidth = 1090;
constexpr double kFirstTableTop = 385;
constexpr double kLaterTableTop = 30;
constexpr double kHeaderHeight = 75;
constexpr double kLineHeight = 30;

const QList<TableColumn>& registerColumns() {
  static const QList<TableColumn> columns = [] {
    const QString goods = QStringLiteral("Товар");
    const QString pricing = QStringLiteral("Расценка товара");
    QList<TableColumn> c = {
        {30, {}, QStringLiteral("№ п/п"), 8, Align::Center},
        {310, goods, QStringLiteral("Наименование, характреристика, сорт, артикул товара, мнн, срок годности"), 6,
         Align::Center},
        {290, goods, QStringLiteral("Производитель"), 6, Align::Left},
        {60, goods, QStringLiteral("Код / Серия"), 6, Align::Center},
        {50, goods, QStringLiteral("Срок годности"), 6, Align::Center},
        {30, {}, QStringLiteral("ЖВ"), 7, Align::Center},
        {40, {}, QStringLiteral("Количество (масса/ нетто)"), 7, Align::Center},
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

}  // namespace

report::Document BuildPriceRegister(ClientContext& ctx, const QString& doc) {
  report::Document d;
  d.title = QStringLiteral("Расценка товарной накладной № ") + doc;
  d.orientation = report::Orientation::Landscape;
  const InvoiceHeader header = ReadInvoiceHeader(ctx.db, doc);
  const QList<InvoiceLine> lines = ReadInvoiceLines(ctx.db, doc);
  const std::optional<Counterparty> supplier = FindCounterpartyByShortName(ctx.db, header.producer);
  const std::optional<Counterparty> buyer = ChosenBuyer(ctx);
  const HeaderTexts texts = InvoiceHeaderTexts(ctx, doc, header, supplier, buyer);

  const QList<QList<int>> plan = planPages(int(lines.size()), registerRule());
  double profit = 0, income = 0;
  double y = 0;
  for (qsizetype p = 0; p < plan.size(); ++p) {
    Page& page = d.addPage();
    double tableTop = kLaterTableTop;
    if (p == 0) {
      AddInvoiceHeader(page, HeaderKind::PriceRegister, texts);
      tableTop = kFirstTableTop;
    }
    addTableHeader(page, tableTop, registerColumns());
    y = tableTop + kHeaderHeight;
    for (int n : plan[p]) {
      const InvoiceLine& l = lines[n - 1];
      addTableRow(page, y, kLineHeight, registerColumns(),
                  {QString::number(n), l.name, l.manufacturer, l.serial, l.expirationDate,
                   l.vital ? QStringLiteral("ДА") : QStringLiteral("НЕТ"), l.quantity, l.price, l.marginPercent,
                   l.retailPrice, l.profit, l.income});
      page.rows.append(n);
      profit += l.profitValue;
      income += l.incomeValue;
      y += kLineHeight;
    }
  }
  // Totals right under the last line, then the signatures 60 below them.
  Page& last = d.lastPage();
  const QList<double> x = columnEdges(registerColumns());
  last.frame(QRectF(0, y, kTableWidth, 30), 1);
  last.text(QRectF(x[1], y, x[10] - x[1], 30), QStringLiteral("ИТОГО:"), 14, Align::Center);
  last.text(QRectF(x[10], y, x[11] - x[10], 30), printedNumber(profit), 8, Align::Center, true, 1);
  last.text(QRectF(x[11], y, x[12] - x[11], 30), printedNumber(income), 8, Align::Center, true, 1);
  last.totals = true;
  const double signTop = y + 30 + 60;
  if (buyer)
    last.text(QRectF(0, signTop, 350, 25), QStringLiteral("Принял:______________ ") + buyer->storageManager, 10,
              Align::Center, true);
  last.text(QRectF(kTableWidth - 350, signTop, 350, 25), QStringLiteral("Отпустил:______________ "), 10,
            Align::Center, true);
  return d;
}

}  // namespace lomerin::documents

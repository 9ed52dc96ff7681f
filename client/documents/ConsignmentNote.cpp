// The consignment note, unified form TORG-12.
#include <algorithm>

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

constexpr double kTableWidth = 1060;
constexpr double kFirstTableTop = 360;
constexpr double kLaterTableTop = 30;
constexpr double kHeaderHeight = 75;
constexpr double kLineHeight = 30;

const QList<TableColumn>& consignmentColumns() {
  static const QList<TableColumn> columns = {
      {30, {}, QStringLiteral("№ п/п"), 8, Align::Right},
      {410, QStringLiteral("Товар"),
       QStringLiteral("Наименование, характреристика, сорт, артикул товара, мнн, срок годности"), 6, Align::Left},
      {80, QStringLiteral("Товар"), QStringLiteral("Код / Серия"), 6, Align::Center},
      {40, QStringLiteral("Единица измерения"), QStringLiteral("Наименование"), 6, Align::Center},
      {40, QStringLiteral("Единица измерения"), QStringLiteral("ОКЕИ"), 6, Align::Center},
      {50, {}, QStringLiteral("Вид упаковки"), 7, Align::Center},
      {40, QStringLiteral("Количество"), QStringLiteral("одно м мест"), 6, Align::Center},
      {40, QStringLiteral("Количество"), QStringLiteral("мест, штук"), 6, Align::Center},
      {50, {}, QStringLiteral("Количество (масса/ нетто)"), 7, Align::Right},
      {50, {}, QStringLiteral("Цена, руб. коп. без НДС"), 7, Align::Right},
      {50, {}, QStringLiteral("Сумма без учета НДС, руб. коп."), 7, Align::Right},
      {40, QStringLiteral("НДС"), QStringLiteral("ставка, %"), 6, Align::Right},
      {40, QStringLiteral("НДС"), QStringLiteral("сумма, руб. коп."), 6, Align::Right},
      {50, {}, QStringLiteral("Цена, руб. коп. с НДС"), 7, Align::Right},
      {50, {}, QStringLiteral("Сумма с учетом НДС, руб. коп."), 7, Align::Right},
  };
  return columns;
}

// The date line of the signature blocks.
QString dateLine() {
  return u'"' + QString(7, u'_') + u'"' + QStringLiteral("  ") + QString(24, u'_') + QStringLiteral(" 20____ года");
}

struct FooterTexts {
  QString director, bookKeeper, storageManager;
  QString totalQuantity, totalWithoutVat, totalVat, totalWithVat, pageCount;
  QString footerLine;
};

// Totals, the page count, the signature blocks; `top` is 30 below the
// last line. Returns the bottom.
double addConsignmentFooter(Page& page, double top, const FooterTexts& f) {
  const QList<double> x = columnEdges(consignmentColumns());
  // 1. Totals under columns 8 to 15.
  const double left = x[7];
  page.frame(QRectF(left, top, kTableWidth - left, 20), 1);
  page.text(QRectF(left - 80, top, 78, 20), QStringLiteral("Всего :"), 8, Align::Right, true);
  const QStringList totals = {QString(), f.totalQuantity, QStringLiteral("X"), f.totalWithoutVat,
                              QStringLiteral("X"), f.totalVat, QString(), f.totalWithVat};
  for (int i = 0; i < 8; ++i)
    page.text(QRectF(x[7 + i], top, x[8 + i] - x[7 + i], 20), totals[i], 7, Align::Right, true, 1);
  page.text(QRectF(0, top, left - 85, 20),
            u' ' + f.footerLine + QStringLiteral(" отв. ") + f.storageManager, 8, Align::Left);
  double y = top + 25;
  // 2. The page count.
  page.text(QRectF(0, y, 260, 18), QStringLiteral("Товарная накладная имеет приложение на"), 8, Align::Left);
  page.text(QRectF(260, y, 60, 18), f.pageCount, 8, Align::Center, true);
  page.rule(260, y + 18, 320, y + 18);
  page.text(QRectF(325, y, 60, 18), QStringLiteral("листах"), 8, Align::Left);
  y += 20;
  // 3. Records and places.
  page.rule(0, y, kTableWidth, y);
  page.text(QRectF(0, y, 80, 18), QStringLiteral("и содержит"), 8, Align::Left);
  page.rule(80, y + 18, 400, y + 18);
  page.text(QRectF(405, y, 180, 18), QStringLiteral("порядковых номеров записей"), 8, Align::Left);
  page.text(QRectF(620, y, 80, 18), QStringLiteral("Всего мест"), 8, Align::Left);
  page.rule(700, y + 18, 900, y + 18);
  y += 20;
  // 4. The amount released.
  page.rule(0, y, kTableWidth, y);
  page.text(QRectF(0, y, 180, 18), QStringLiteral("Всего отпущено на сумму:"), 8, Align::Left, true);
  page.rule(180, y + 18, kTableWidth, y + 18);
  y += 24;
  // 5. Signatures: the supplier's people on the left, the consignee's on
  // the right.
  const double mid = kTableWidth / 2;
  const double blockTop = y;
  double l = y;
  auto signature = [&](const QString& role, const QString& name) {
    page.text(QRectF(0, l, 150, 18), role, 10, Align::Left, true);
    page.rule(150, l + 18, 300, l + 18);
    page.text(QRectF(310, l, mid - 320, 18), name, 10, Align::Left);
    page.rule(310, l + 18, mid - 10, l + 18);
    l += 20;
  };
  page.text(QRectF(0, l, 200, 18), QStringLiteral("Отпуск разрешил"), 10, Align::Left);
  l += 20;
  signature(QStringLiteral("Директор"), f.director);
  signature(QStringLiteral("Главный бухгалтер"), f.bookKeeper);
  page.text(QRectF(0, l, 200, 18), QStringLiteral("Отпуск груза произвел"), 10, Align::Left);
  l += 20;
  signature(QStringLiteral("Зав.складом"), f.storageManager);
  page.text(QRectF(0, l, 50, 18), QStringLiteral("М.П."), 10, Align::Left);
  page.text(QRectF(60, l, mid - 70, 18), dateLine(), 10, Align::Left);
  l += 20;

  const double rx = mid + 10;
  double r = y;
  page.text(QRectF(rx, r, 120, 16), QStringLiteral("По доверенности №"), 8, Align::Left);
  page.rule(rx + 120, r + 16, kTableWidth, r + 16);
  r += 18;
  page.text(QRectF(rx, r, kTableWidth - rx, 16),
            QStringLiteral("от") + QString(7, u' ') + u'"' + QString(8, u' ') + u'"' + QString(47, u' ') +
                QStringLiteral("20____ года"),
            8, Align::Left);
  r += 18;
  page.text(QRectF(rx, r, 60, 16), QStringLiteral("выданной"), 8, Align::Left);
  page.rule(rx + 60, r + 16, kTableWidth, r + 16);
  r += 18;
  page.rule(rx, r + 16, kTableWidth, r + 16);
  r += 18;
  const double third = (kTableWidth - rx - 110) / 3;
  for (const QString& role : {QStringLiteral("Груз принял"), QStringLiteral("Груз получил"),
                              QStringLiteral("Грузополучатель")}) {
    page.text(QRectF(rx, r, 110, 16), role, 8, Align::Left);
    for (int k = 0; k < 3; ++k) {
      const double a = rx + 110 + k * third;
      page.rule(a + 4, r + 16, a + third - 4, r + 16);
    }
    r += 18;
  }
  page.text(QRectF(rx, r, 50, 18), QStringLiteral("М.П."), 10, Align::Left);
  page.text(QRectF(rx + 60, r, kTableWidth - rx - 60, 18), dateLine(), 10, Align::Left);
  r += 20;
  const double bottom = std::max(l, r);
  page.rule(mid, blockTop, mid, bottom);
  return bottom;
}

}  // namespace

HeaderTexts InvoiceHeaderTexts(const ClientContext& ctx, const QString& doc, const InvoiceHeader& header,
                               const std::optional<Counterparty>& supplier, const std::optional<Counterparty>& buyer) {
  HeaderTexts texts;
  texts.doc = header.doc.isEmpty() ? doc : header.doc;
  texts.date = header.date;
  texts.contract = header.contract;
  texts.dateContract = header.dateContract;
  texts.dateOfShipment = header.dateOfShipment;
  texts.payTime = header.payTime;
  texts.shipper = RequisitesText(supplier);
  texts.consignee = buyer ? RequisitesText(buyer) : QString();
  texts.okpo = ctx.supplier.supplierOkpo;
  return texts;
}

void AddInvoiceHeader(Page& page, HeaderKind kind, const HeaderTexts& t) {
  const bool note = kind == HeaderKind::ConsignmentNote;
  if (note)
    page.text(QRectF(kTableWidth - 360, 0, 360, 18),
              QStringLiteral("Унифицированная форма № ТОРГ-12 Утверждена постановлением Госкомстата России от "
                             "25.12.98 №132"),
              6, Align::Right);
  // The code column at the right edge: labels left of the framed values.
  constexpr double boxLeft = 960, boxWidth = 100, labelLeft = 800, labelWidth = 158, rowHeight = 25;
  struct CodeRow {
    QString label, value;
    double points;
    bool register_;  // kept on the price register
  };
  const QList<CodeRow> rows = {
      {QStringLiteral("Форма по ОКУД"), QStringLiteral("0330212"), 8, false},
      {QStringLiteral("по ОКПО"), t.okpo, 8, false},
      {QStringLiteral("Вид деятельности по ОКДП"), {}, 8, false},
      {QStringLiteral("по ОКПО"), t.okpo, 8, false},
      {QStringLiteral("по ОКПО"), {}, 8, false},
      {QStringLiteral("по ОКПО"), {}, 8, false},
      {QStringLiteral("номер"), t.contract, 6, true},
      {QStringLiteral("дата"), t.dateContract, 6, true},
      {QStringLiteral("номер"), t.doc, 6, true},
      {QStringLiteral("дата"), t.date, 6, true},
      {QStringLiteral("Вид операции"), {}, 8, true},
  };
  constexpr double codeTop = 35;
  if (note) page.text(QRectF(boxLeft, codeTop - 15, boxWidth, 15), QStringLiteral("Код"), 8, Align::Center, false, 1);
  double firstKept = -1;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (!note && !rows[i].register_) continue;
    const double y = codeTop + rowHeight * double(i);
    if (firstKept < 0) firstKept = y;
    page.text(QRectF(labelLeft, y, labelWidth, rowHeight), rows[i].label, 8, Align::Center);
    page.text(QRectF(boxLeft, y, boxWidth, rowHeight), rows[i].value, rows[i].points, Align::Center, false, 1);
    if (i == 8) page.text(QRectF(labelLeft - 130, y, 140, rowHeight), QStringLiteral("Транспортная накладная"), 8,
                          Align::Right);
  }
  page.frame(QRectF(boxLeft, firstKept, boxWidth, codeTop + rowHeight * double(rows.size()) - firstKept), 2);

  // The left part: labels at the margin, each text over a rule.
  struct Place {
    QString label, text;
    double top, height, points;
  };
  const QList<Place> places = {
      {QStringLiteral("Грузоотправитель:"), t.shipper, 35, 35, 8},
      {QStringLiteral("Грузополучатель:"), t.consignee, 72, 35, 8},
      {QStringLiteral("Поставщик:"), t.shipper, 110, 35, 8},
      {QStringLiteral("Плательщик:"), t.consignee, 147, 35, 8},
      {QStringLiteral("Место деятельности:"), {}, 185, 22, 8},
      {QStringLiteral("Основание:"), QStringLiteral("Договор поставки"), 210, 22, 8},
      {QStringLiteral("Срок Отгрузки:"), t.dateOfShipment, 235, 22, 10},
      {QStringLiteral("Срок Оплаты:"), t.payTime, 260, 22, 10},
  };
  constexpr double textLeft = 165, textRight = 660;
  for (const Place& p : places) {
    page.text(QRectF(0, p.top, textLeft - 5, p.height), p.label, 10, Align::Left);
    page.text(QRectF(textLeft, p.top, textRight - textLeft, p.height), p.text, p.points, Align::Left);
    page.rule(textLeft, p.top + p.height, textRight, p.top + p.height);
  }

  // The title and the number and date boxes.
  const double titleTop = note ? 310 : 320;
  const QString title = note ? QStringLiteral("ТОВАРНАЯ НАКЛАДНАЯ") : QStringLiteral("РАСЦЕНКА ТОВАРНОЙ НАКЛАДНОЙ");
  page.text(QRectF(200, titleTop, 330, 35), title, 12, Align::Right);
  page.text(QRectF(540, titleTop, 130, 35), t.doc, 12, Align::Center, false, 3);
  page.text(QRectF(670, titleTop, 130, 35), t.date, 12, Align::Center, false, 3);
}

report::Document BuildConsignmentNote(ClientContext& ctx, const QString& doc) {
  report::Document d;
  d.title = QStringLiteral("Товарная накладная № ") + doc;
  d.orientation = report::Orientation::Landscape;
  const InvoiceHeader header = ReadInvoiceHeader(ctx.db, doc);
  const QList<InvoiceLine> lines = ReadInvoiceLines(ctx.db, doc);
  const std::optional<Counterparty> supplier = FindCounterpartyByShortName(ctx.db, header.producer);
  const std::optional<Counterparty> buyer = ChosenBuyer(ctx);
  const HeaderTexts texts = InvoiceHeaderTexts(ctx, doc, header, supplier, buyer);

  const QList<QList<int>> plan = planPages(int(lines.size()), consignmentRule());
  double totalQuantity = 0, totalWithoutVat = 0, totalVat = 0, totalWithVat = 0;
  double y = 0;
  for (qsizetype p = 0; p < plan.size(); ++p) {
    Page& page = d.addPage();
    double tableTop = kLaterTableTop;
    if (p == 0) {
      AddInvoiceHeader(page, HeaderKind::ConsignmentNote, texts);
      tableTop = kFirstTableTop;
    }
    addTableHeader(page, tableTop, consignmentColumns());
    y = tableTop + kHeaderHeight;
    for (int n : plan[p]) {
      const InvoiceLine& l = lines[n - 1];
      addTableRow(page, y, kLineHeight, consignmentColumns(),
                  {QString::number(n), l.name, l.serial, QStringLiteral("уп."), QString(), QString(), QString(),
                   QString(), l.quantity, l.priceProducer, l.sumWithoutVat, l.nds, l.vatAmount, l.price, l.summ});
      page.rows.append(n);
      totalQuantity += l.quantityValue;
      totalWithoutVat += l.priceProducerValue * l.quantityValue;
      totalVat += l.vatAmountValue;
      totalWithVat += l.summValue;
      y += kLineHeight;
    }
  }
  FooterTexts f;
  if (supplier) {
    f.director = supplier->director;
    f.bookKeeper = supplier->bookKeeper;
    f.storageManager = supplier->storageManager;
  }
  f.totalQuantity = printedNumber(totalQuantity);
  f.totalWithoutVat = printedNumber(totalWithoutVat);
  f.totalVat = printedNumber(totalVat);
  f.totalWithVat = printedNumber(totalWithVat);
  f.pageCount = QString::number(d.pageCount());
  f.footerLine = ctx.supplier.supplierFooterLine;
  // The footer starts right under the last line (30 below its top).
  addConsignmentFooter(d.lastPage(), y, f);
  d.lastPage().totals = true;
  return d;
}

}  // namespace lomerin::documents

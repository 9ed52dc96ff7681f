// The consignment note, unified form TORG-12.
#include <algorithm>

#include "core/ClientContext.h"
#include "counterparties/Counterparties.h"
#include "documents/AmountInWords.h"
#include "documents/InvoiceData.h"
#include "documents/InvoiceDocuments.h"
#include "documents/PageBreaks.h"
#include "documents/TableLayout.h"

namespace lomerin::documents {

using report::Align;
using report::Page;

namespace {

// Must equal the sum of the widths in consignmentColumns(), which is 1060, because frames, rules
// and the code column are placed from this width while the cells are placed from the column edges.
constexpr double kTableWidth = 1060;
constexpr double kLaterTableTop = 30;
constexpr double kHeaderHeight = 75;
// A line of one text line; a long name makes its line higher.
constexpr double kLineHeight = 22;

// The form header.
constexpr double kCodeTop = 35, kCodeRow = 21, kCodeRows = 11;
// With the table 1060 wide, the labels of the code column begin at 1060 - 100 - 160 = 800, so
// requisites ending at 790 stay clear of them by 10. Widening the requisites or narrowing the
// table needs this sum done again.
constexpr double kTextLeft = 165, kRequisitesRight = 790, kPlaceRight = 660;
constexpr double kRequisitesHeight = 32, kPlaceHeight = 22, kPlaceGap = 3;
constexpr double kTitleGap = 8, kTitleHeight = 35, kTableGap = 15;

const QList<TableColumn>& consignmentColumns() {
  static const QList<TableColumn> columns = {
      {30, {}, QStringLiteral("№ п/п"), 8, Align::Right},
      // The unit's "Наименование" takes what its heading needs from the
      // goods' name and from "ОКЕИ", which stays empty.
      {396, QStringLiteral("Товар"),
       QStringLiteral("Наименование, характреристика, сорт, артикул товара, мнн, срок годности"), 6, Align::Left},
      {80, QStringLiteral("Товар"), QStringLiteral("Код / Серия"), 6, Align::Center},
      {60, QStringLiteral("Единица измерения"), QStringLiteral("Наименование"), 6, Align::Center},
      {34, QStringLiteral("Единица измерения"), QStringLiteral("ОКЕИ"), 6, Align::Center},
      {50, {}, QStringLiteral("Вид упаковки"), 7, Align::Center},
      {40, QStringLiteral("Количество"), QStringLiteral("одно м мест"), 6, Align::Center},
      {40, QStringLiteral("Количество"), QStringLiteral("мест, штук"), 6, Align::Center},
      {50, {}, QStringLiteral("Количество (масса/ нетто)"), 7, Align::Right},
      {50, {}, QStringLiteral("Цена, руб. коп. без НДС"), 7, Align::Right},
      {50, {}, QStringLiteral("Сумма без учета НДС, руб. коп."), 7, Align::Right},
      // The rate's two digits leave room to the VAT amount, which is as
      // long as the sums beside it.
      {30, QStringLiteral("НДС"), QStringLiteral("ставка, %"), 6, Align::Right},
      {50, QStringLiteral("НДС"), QStringLiteral("сумма, руб. коп."), 6, Align::Right},
      {50, {}, QStringLiteral("Цена, руб. коп. с НДС"), 7, Align::Right},
      {50, {}, QStringLiteral("Сумма с учетом НДС, руб. коп."), 7, Align::Right},
  };
  return columns;
}

// The date line of the signature blocks.
QString dateLine() {
  return u'"' + QString(7, u'_') + u'"' + QStringLiteral("  ") + QString(24, u'_') + QStringLiteral(" 20____ года");
}

// The texts arrive already formatted. An empty one leaves its place blank while the rules are
// still drawn, so the sheet can be filled in by hand.
struct FooterTexts {
  QString director, bookKeeper, storageManager;
  QString totalQuantity, totalWithoutVat, totalVat, totalWithVat, pageCount;
  QString records, amountInWords;
  QString footerLine;
};

// Totals, the page count, the records, the amount in words and the
// signature blocks from `top` (right under the last line) down. Returns
// the bottom.
double addConsignmentFooter(Page& page, double top, const FooterTexts& f) {
  const QList<double> x = columnEdges(consignmentColumns());
  // 1. Totals under columns 8 to 15.
  const double left = x[7];
  page.frame(QRectF(left, top, kTableWidth - left, 20), 1);
  page.text(QRectF(left - 80, top, 78, 20), QStringLiteral("Всего :"), 8, Align::Right, true);
  // Entry i is printed in column 7 + i, counted from 0. The first entry falls under the number of
  // places and stays empty, "X" stands under the price without VAT and the VAT rate, and the
  // seventh, under the price with VAT, is empty as well. The loop reads x up to index 15, the
  // right edge of the last column.
  const QStringList totals = {QString(), f.totalQuantity, QStringLiteral("X"), f.totalWithoutVat,
                              QStringLiteral("X"), f.totalVat, QString(), f.totalWithVat};
  for (int i = 0; i < 8; ++i)
    page.text(QRectF(x[7 + i], top, x[8 + i] - x[7 + i], 20), totals[i], 7, Align::Right, true, 1);
  page.text(QRectF(0, top, left - 85, 20),
            u' ' + f.footerLine + QStringLiteral(" отв. ") + f.storageManager, 8, Align::Left);
  double y = top + 22;
  // 2. The page count.
  page.text(QRectF(0, y, 260, 16), QStringLiteral("Товарная накладная имеет приложение на"), 8, Align::Left);
  page.text(QRectF(260, y, 60, 16), f.pageCount, 8, Align::Center, true);
  page.rule(260, y + 16, 320, y + 16);
  page.text(QRectF(325, y, 60, 16), QStringLiteral("листах"), 8, Align::Left);
  y += 18;
  // 3. Records and places.
  page.rule(0, y, kTableWidth, y);
  page.text(QRectF(0, y, 80, 16), QStringLiteral("и содержит"), 8, Align::Left);
  page.text(QRectF(80, y, 320, 16), f.records, 8, Align::Center, true);
  page.rule(80, y + 16, 400, y + 16);
  page.text(QRectF(405, y, 180, 16), QStringLiteral("порядковых номеров записей"), 8, Align::Left);
  page.text(QRectF(620, y, 80, 16), QStringLiteral("Всего мест"), 8, Align::Left);
  page.rule(700, y + 16, 900, y + 16);
  y += 18;
  // 4. The amount released, in words.
  page.rule(0, y, kTableWidth, y);
  page.text(QRectF(0, y, 180, 16), QStringLiteral("Всего отпущено на сумму:"), 8, Align::Left, true);
  page.text(QRectF(180, y, kTableWidth - 180, 16), f.amountInWords, 8, Align::Left, true);
  page.rule(180, y + 16, kTableWidth, y + 16);
  y += 20;
  // 5. Signatures: the supplier's people on the left, the consignee's on
  // the right.
  const double mid = kTableWidth / 2;
  // Remembered for the line between the two halves, which can be drawn only when the lower end of
  // both is known.
  const double blockTop = y;
  constexpr double leftRow = 17, rightRow = 14;
  // The halves move down independently, l on the left and r on the right, both from the same y.
  double l = y;
  // Draws one row with a rule for the signature and another under the printed name, then moves l
  // down by 17. The calls therefore have to stand in their order on paper, mixed with the plain
  // text rows that move l themselves.
  auto signature = [&](const QString& role, const QString& name) {
    page.text(QRectF(0, l, 150, leftRow), role, 10, Align::Left, true);
    page.rule(150, l + leftRow, 300, l + leftRow);
    page.text(QRectF(310, l, mid - 320, leftRow), name, 10, Align::Left);
    page.rule(310, l + leftRow, mid - 10, l + leftRow);
    l += leftRow;
  };
  page.text(QRectF(0, l, 200, leftRow), QStringLiteral("Отпуск разрешил"), 10, Align::Left);
  l += leftRow;
  signature(QStringLiteral("Директор"), f.director);
  signature(QStringLiteral("Главный бухгалтер"), f.bookKeeper);
  page.text(QRectF(0, l, 200, leftRow), QStringLiteral("Отпуск груза произвел"), 10, Align::Left);
  l += leftRow;
  signature(QStringLiteral("Зав.складом"), f.storageManager);
  page.text(QRectF(0, l, 50, leftRow), QStringLiteral("М.П."), 10, Align::Left);
  page.text(QRectF(60, l, mid - 70, leftRow), dateLine(), 10, Align::Left);
  l += leftRow;

  const double rx = mid + 10;
  double r = y;
  page.text(QRectF(rx, r, 120, rightRow), QStringLiteral("По доверенности №"), 8, Align::Left);
  page.rule(rx + 120, r + rightRow, kTableWidth, r + rightRow);
  r += rightRow;
  page.text(QRectF(rx, r, kTableWidth - rx, rightRow),
            QStringLiteral("от") + QString(7, u' ') + u'"' + QString(8, u' ') + u'"' + QString(47, u' ') +
                QStringLiteral("20____ года"),
            8, Align::Left);
  r += rightRow;
  page.text(QRectF(rx, r, 60, rightRow), QStringLiteral("выданной"), 8, Align::Left);
  page.rule(rx + 60, r + rightRow, kTableWidth, r + rightRow);
  r += rightRow;
  page.rule(rx, r + rightRow, kTableWidth, r + rightRow);
  r += rightRow;
  // What is left beside the 110 wide label is shared by three rules: (1060 - 540 - 110) / 3 is
  // about 136.7 each. The 4 taken off both ends below leaves a gap of 8 between neighbours.
  const double third = (kTableWidth - rx - 110) / 3;
  for (const QString& role : {QStringLiteral("Груз принял"), QStringLiteral("Груз получил"),
                              QStringLiteral("Грузополучатель")}) {
    page.text(QRectF(rx, r, 110, rightRow), role, 8, Align::Left);
    for (int k = 0; k < 3; ++k) {
      const double a = rx + 110 + k * third;
      page.rule(a + 4, r + rightRow, a + third - 4, r + rightRow);
    }
    r += rightRow;
  }
  page.text(QRectF(rx, r, 50, leftRow), QStringLiteral("М.П."), 10, Align::Left);
  page.text(QRectF(rx + 60, r, kTableWidth - rx - 60, leftRow), dateLine(), 10, Align::Left);
  r += leftRow;
  // The left half takes 6 rows of 17, which is 102, and the right half 7 rows of 14 and one of 17,
  // which is 115. The right one decides here, and with the 78 above the blocks the footer is 193
  // high.
  const double bottom = std::max(l, r);
  page.rule(mid, blockTop, mid, bottom);
  return bottom;
}

double titleTop(double leftBottom) {
  // The title has to clear both the left part and the code column. The column ends at 35 + 21 * 11
  // = 266, so the title never starts above 274. The height of all eleven rows is used for the
  // price register too, although it shows only some of them.
  return std::max(leftBottom, kCodeTop + kCodeRow * kCodeRows) + kTitleGap;
}

}  // namespace

// Gathers the texts for AddInvoiceHeader without drawing anything, so both kinds of document can
// be given the same values. Without a buyer the consignee stays empty, and its two places in the
// header are printed blank.
HeaderTexts InvoiceHeaderTexts(const ClientContext& ctx, const QString& doc, const InvoiceHeader& header,
                               const std::optional<Counterparty>& supplier, const std::optional<Counterparty>& buyer) {
  HeaderTexts texts;
  // When the header holds no number, the one asked for is printed instead.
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

// The bottom of the header when no requisites text needs more than its minimum height. It repeats
// the steps of AddInvoiceHeader: 35 + 4 * 35 + 4 * 25 = 275 for the left part, 283 for the title,
// and 333 after the title and the gap. A change to the number or height of the places there must
// be made here as well.
double InvoiceHeaderMinimumBottom() {
  const double left = kCodeTop + 4 * (kRequisitesHeight + kPlaceGap) + 4 * (kPlaceHeight + kPlaceGap);
  return titleTop(left) + kTitleHeight + kTableGap;
}

// Draws the code column, then the left part, then the title, in that order because the title's
// position depends on how far the left part has grown. The result is where the table may begin; it
// is lower than InvoiceHeaderMinimumBottom() when the requisites are long.
double AddInvoiceHeader(Page& page, HeaderKind kind, const HeaderTexts& t, double tableWidth) {
  const bool note = kind == HeaderKind::ConsignmentNote;
  if (note)
    page.text(QRectF(tableWidth - 360, 0, 360, 18),
              QStringLiteral("Унифицированная форма № ТОРГ-12 Утверждена постановлением Госкомстата России от "
                             "25.12.98 №132"),
              6, Align::Right);
  // The code column at the right edge: labels left of the framed values.
  const double boxWidth = 100, boxLeft = tableWidth - boxWidth, labelLeft = boxLeft - 160, labelWidth = 158;
  struct CodeRow {
    QString label, value;
    double points;
    bool register_;  // kept on the price register
  };
  // The positions matter: the loop below knows the contract and waybill rows by the indexes 6 to 9
  // and the waybill's name by 8. A row inserted before them shifts those numbers.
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
  if (note) page.text(QRectF(boxLeft, kCodeTop - 15, boxWidth, 15), QStringLiteral("Код"), 8, Align::Center, false, 1);
  double firstKept = -1;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    // A skipped row still uses up its index, so the kept rows stay at the height they have on the
    // consignment note: the first one of the price register is at 35 + 21 * 6 = 161.
    if (!note && !rows[i].register_) continue;
    const double y = kCodeTop + kCodeRow * double(i);
    // -1 can stand for "none yet" because a row's y is at least 35.
    if (firstKept < 0) firstKept = y;
    // The number and date rows of the contract and of the transport
    // waybill keep their labels right, beside the boxes: the waybill's
    // name stands left of its two rows, within the column, so that the
    // requisites at the left may reach as far as the column.
    const bool numberOrDate = i >= 6 && i <= 9;
    const QRectF label = numberOrDate ? QRectF(labelLeft + 80, y, labelWidth - 80, kCodeRow)
                                      : QRectF(labelLeft, y, labelWidth, kCodeRow);
    page.text(label, rows[i].label, 8, Align::Center);
    page.text(QRectF(boxLeft, y, boxWidth, kCodeRow), rows[i].value, rows[i].points, Align::Center, false, 1);
    if (i == 8)
      page.text(QRectF(labelLeft, y, 80, 2 * kCodeRow), QStringLiteral("Транспортная накладная"), 8, Align::Center);
  }
  // The frame runs from the first kept row to the end of the list: 231 high on the consignment
  // note and 105, five rows, on the price register.
  page.frame(QRectF(boxLeft, firstKept, boxWidth, kCodeTop + kCodeRow * double(rows.size()) - firstKept), 2);

  // The left part: labels at the margin, each text over a rule. The
  // requisites reach as far as the code column's labels and grow down
  // with their text; what follows moves down with them.
  struct Place {
    QString label, text;
    bool requisites;
    double points;
  };
  // Supplier and payer repeat the texts of shipper and consignee, so a long text adds its extra
  // height twice.
  const QList<Place> places = {
      {QStringLiteral("Грузоотправитель:"), t.shipper, true, 8},
      {QStringLiteral("Грузополучатель:"), t.consignee, true, 8},
      {QStringLiteral("Поставщик:"), t.shipper, true, 8},
      {QStringLiteral("Плательщик:"), t.consignee, true, 8},
      {QStringLiteral("Место деятельности:"), {}, false, 8},
      {QStringLiteral("Основание:"), QStringLiteral("Договор поставки"), false, 8},
      {QStringLiteral("Срок Отгрузки:"), t.dateOfShipment, false, 10},
      {QStringLiteral("Срок Оплаты:"), t.payTime, false, 10},
  };
  double y = kCodeTop;
  for (const Place& p : places) {
    const double right = p.requisites ? kRequisitesRight : kPlaceRight;
    double height = p.requisites ? kRequisitesHeight : kPlaceHeight;
    // Measured with the same size and width as the text drawn below, 790 - 165 = 625; otherwise
    // the text could run over its rule. A text 45 high gets 49 instead of 32, and what follows
    // moves down by 17.
    if (p.requisites) height = std::max(height, report::textBoxHeight(p.text, p.points, false, right - kTextLeft) + 4);
    page.text(QRectF(0, y, kTextLeft - 5, p.requisites ? kRequisitesHeight : kPlaceHeight), p.label, 10, Align::Left);
    page.text(QRectF(kTextLeft, y, right - kTextLeft, height), p.text, p.points, Align::Left);
    page.rule(kTextLeft, y + height, right, y + height);
    y += height + kPlaceGap;
  }

  // The title and the number and date boxes.
  const double top = titleTop(y);
  const QString title = note ? QStringLiteral("ТОВАРНАЯ НАКЛАДНАЯ") : QStringLiteral("РАСЦЕНКА ТОВАРНОЙ НАКЛАДНОЙ");
  page.text(QRectF(200, top, 330, kTitleHeight), title, 12, Align::Right);
  // The two boxes share the edge at 670, so they read as one frame with number and date side by
  // side.
  page.text(QRectF(540, top, 130, kTitleHeight), t.doc, 12, Align::Center, false, 3);
  page.text(QRectF(670, top, 130, kTitleHeight), t.date, 12, Align::Center, false, 3);
  return top + kTitleHeight + kTableGap;
}

// Takes the strip from 4 to 24, above the table that starts at 30 on later pages.
void AddSheetNumber(Page& page, int sheet, double tableWidth) {
  page.text(QRectF(tableWidth - 150, 4, 150, 20), QStringLiteral("Лист %1").arg(sheet), 8, Align::Right);
}

bool InvoiceExists(ClientContext& ctx, const QString& doc) { return ReadInvoiceHeader(ctx.db, doc).found; }

report::Document BuildConsignmentNote(ClientContext& ctx, const QString& doc) {
  report::Document d;
  d.title = QStringLiteral("Товарная накладная № ") + doc;
  d.orientation = report::Orientation::Landscape;
  const InvoiceHeader header = ReadInvoiceHeader(ctx.db, doc);
  const QList<InvoiceLine> lines = ReadInvoiceLines(ctx.db, doc);
  const std::optional<Counterparty> supplier = FindCounterpartyByShortName(ctx.db, header.producer);
  const std::optional<Counterparty> buyer = ChosenBuyer(ctx);
  const HeaderTexts texts = InvoiceHeaderTexts(ctx, doc, header, supplier, buyer);

  FooterTexts f;
  if (supplier) {
    f.director = supplier->director;
    f.bookKeeper = supplier->bookKeeper;
    f.storageManager = supplier->storageManager;
  }
  f.footerLine = ctx.supplier.supplierFooterLine;
  // The footer's height, the same whatever it says.
  const double footer = [&] {
    Page scratch;
    return addConsignmentFooter(scratch, 0, f);
  }();
  // The fullest pages the rules allow: page 1 with 10 lines, or with 4
  // lines and the footer; a later page with 22 lines, or with 19 and the
  // footer.
  const double first = InvoiceHeaderMinimumBottom() + kHeaderHeight, later = kLaterTableTop + kHeaderHeight;
  d.designExtent = QSizeF(kTableWidth, std::max({first + 10 * kLineHeight, first + 4 * kLineHeight + footer,
                                                 later + 22 * kLineHeight, later + 19 * kLineHeight + footer}));

  // Every line's cells and height; the pages take as many lines as the
  // rules allow and their room holds at the design scale.
  Page& firstPage = d.addPage();
  const double tableTop = AddInvoiceHeader(firstPage, HeaderKind::ConsignmentNote, texts, kTableWidth);
  const double room = report::pageRoom(d);
  // A line never grows past what a page holds beside the footer: its text
  // is set smaller instead.
  const double tallest = std::max(kLineHeight, room - later - footer);
  QList<QStringList> cells;
  QList<double> heights;
  for (qsizetype n = 1; n <= lines.size(); ++n) {
    const InvoiceLine& l = lines[n - 1];
    cells.append({QString::number(n), l.name, l.serial, QStringLiteral("уп."), QString(), QString(), QString(),
                  QString(), l.quantity, l.priceProducer.toString(), l.sumWithoutVat.toString(), l.nds,
                  l.vatAmount.toString(), l.price.toString(), l.summ.toString()});
    heights.append(std::min(tallest, rowHeight(consignmentColumns(), cells.last(), kLineHeight)));
  }
  const QList<QList<int>> plan =
      planPages(heights, consignmentRule(), PageRoom{room - tableTop - kHeaderHeight, room - later, footer});

  double totalQuantity = 0;
  Money totalWithoutVat, totalVat, totalWithVat;
  double y = 0;
  for (qsizetype p = 0; p < plan.size(); ++p) {
    if (p > 0) {
      Page& page = d.addPage();
      AddSheetNumber(page, int(p + 1), kTableWidth);
    }
    Page& page = d.pages[p];
    const double top = p == 0 ? tableTop : kLaterTableTop;
    addTableHeader(page, top, consignmentColumns());
    y = top + kHeaderHeight;
    for (int n : plan[p]) {
      const InvoiceLine& l = lines[n - 1];
      addTableRow(page, y, heights[n - 1], consignmentColumns(), cells[n - 1]);
      page.rows.append(n);
      totalQuantity += l.quantityValue;
      totalWithoutVat += l.sumWithoutVat;
      totalVat += l.vatAmount;
      totalWithVat += l.summ;
      y += heights[n - 1];
    }
  }
  f.totalQuantity = printedNumber(totalQuantity);
  f.totalWithoutVat = totalWithoutVat.toString();
  f.totalVat = totalVat.toString();
  f.totalWithVat = totalWithVat.toString();
  f.pageCount = QString::number(d.pageCount());
  f.records = countInWords(lines.size());
  f.amountInWords = amountInWords(totalWithVat);
  // The footer starts right under the last line.
  addConsignmentFooter(d.lastPage(), y, f);
  d.lastPage().totals = true;
  return d;
}

}  // namespace lomerin::documents

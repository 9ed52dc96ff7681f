// The printed documents on their model: how rows spread over pages, the
// totals, the requisites, the tags' grid; and one PDF of each kind read
// back with an independent reader.
#include <QDate>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/Formats.h"
#include "core/Money.h"
#include "counterparties/Counterparties.h"
#include "documents/Certificates.h"
#include "documents/DocumentsFixture.h"
#include "documents/InvoiceDocuments.h"
#include "documents/OrderDocuments.h"
#include "documents/PageBreaks.h"
#include "invoices/InvoiceImport.h"
#include "invoices/InvoiceKit.h"
#include "pricing/RetailPricing.h"

using namespace lomerin;
using namespace lomerin::documents;
using namespace lomerin::test;

namespace {

// "1-10 11-29 30": the rows of each page as ranges.
QString spans(const QList<QList<int>>& pages) {
  // Joins one span per page with spaces, so a whole page plan compares against a single short
  // string. With pages {1,2,3}, {4} and {} the result is "1-3 4 -".
  QStringList out;
  for (const QList<int>& p : pages) {
    // An empty page must be caught before first() and last() are called below, which need at least
    // one element. Its "-" keeps the page visible in the result, so a document of one page without
    // rows differs from a document without pages.
    if (p.isEmpty()) {
      out << QStringLiteral("-");
      continue;
    }
    bool consecutive = true;
    for (qsizetype i = 1; i < p.size(); ++i) consecutive = consecutive && p[i] == p[i - 1] + 1;
    // The span printed below shows just the two ends, so {1,3,4} would read as "1-4" and pass.
    // This check makes a skipped, repeated or misordered row fail the calling test even though the
    // text looks right.
    EXPECT_TRUE(consecutive);
    out << (p.size() == 1 ? QString::number(p.first()) : QStringLiteral("%1-%2").arg(p.first()).arg(p.last()));
  }
  return out.join(u' ');
}

// Every text box whose text is exactly `text`.
int countText(const report::Page& page, const QString& text) {
  int n = 0;
  // The comparison yields a bool, added as 0 or 1. The whole text must be equal, so a label that
  // is part of a longer box is not counted; pageText() serves the searches for fragments.
  for (const report::TextBox& t : page.texts) n += t.text == text;
  return n;
}

// The first box with exactly this text, in the order the page stores its boxes, or null. The
// pointer leads into page.texts, so the document must outlive it and stay unchanged while it is
// used.
const report::TextBox* findText(const report::Page& page, const QString& text) {
  for (const report::TextBox& t : page.texts)
    if (t.text == text) return &t;
  return nullptr;
}

// The text box right of `label` on the same height (the value after it).
QString textAfter(const report::Page& page, const QString& label) {
  const report::TextBox* l = findText(page, label);
  // The two bracketed answers tell apart a missing label and a label with nothing to its right.
  // Neither is an empty string, so a test that expects QString() proves that an empty box really
  // stands there.
  if (!l) return QStringLiteral("<no label>");
  const report::TextBox* best = nullptr;
  // A candidate has exactly the same top as the label and starts at or after its right edge, with
  // half a unit allowed for adjoining boxes that overlap a little. Of these the leftmost wins, so
  // further columns of the same line do not get in the way.
  for (const report::TextBox& t : page.texts)
    if (t.rect.top() == l->rect.top() && t.rect.left() >= l->rect.right() - 0.5 &&
        (!best || t.rect.left() < best->rect.left()))
      best = &t;
  return best ? best->text : QStringLiteral("<none>");
}

// Gives each test its own client and its own temporary folder, so invoices, settings and PDF files
// of one test are not seen by another. The folder is removed with the fixture.
class Documents : public ::testing::Test {
 protected:
  TestClient client;
  // A shorthand bound to the client's own context, so a change through either name is seen through
  // both. Members are built in order of declaration, so it has to stay below client.
  ClientContext& ctx = client.ctx;
  QTemporaryDir out;
};

// One expected plan: the rule's name, the number of rows, and the pages in the notation of
// spans().
struct PlanCase {
  const char* document;
  int rows;
  const char* pages;
};

TEST(PageBreaks, TablesOfEveryDocument) {
  // The first page takes fewer rows than the later ones: 10 then 22 for the consignment note, as
  // 33 rows give 1-10, 11-32 and 33. The last row may also go to a page of its own before the page
  // is full: 5 rows give 1-4 and 5, and 30 rows end with 29 and 30 apart. The neighbouring counts,
  // such as 4 and 5 or 27 and 28, pin the places where the plan changes.
  const PlanCase cases[] = {
      {"consignment", 1, "1"},        {"consignment", 4, "1-4"},        {"consignment", 5, "1-4 5"},
      {"consignment", 10, "1-9 10"},  {"consignment", 11, "1-10 11"},   {"consignment", 30, "1-10 11-29 30"},
      {"consignment", 32, "1-10 11-31 32"}, {"consignment", 33, "1-10 11-32 33"},
      {"consignment", 0, "-"},
      {"order", 4, "1-4"},            {"order", 7, "1-6 7"},            {"order", 11, "1-10 11"},
      {"order", 50, "1-10 11-32 33-50"},
      {"register", 8, "1-8"},         {"register", 9, "1-8 9"},         {"register", 27, "1-8 9-27"},
      {"register", 28, "1-8 9-27 28"}, {"register", 30, "1-8 9-29 30"},
      {"current", 25, "1-25"},        {"current", 26, "1-25 26"},       {"current", 56, "1-25 26-56"},
      {"current", 57, "1-25 26-56 57"},
  };
  for (const PlanCase& c : cases) {
    const QString doc = QString::fromLatin1(c.document);
    // A name other than "register" or "current" falls through to the consignment rule. The "order"
    // cases rely on this: the order document shares that rule, so a change to it moves the pages
    // of both.
    const PageBreakRule rule = doc == u"register" ? registerRule()
                               : doc == u"current" ? currentOrderRule()
                                                   : consignmentRule();
    EXPECT_EQ(spans(planPages(c.rows, rule)), QString::fromLatin1(c.pages)) << c.document << " " << c.rows;
  }
}

// Rows of their real heights: a page takes what its room holds, never
// more than the rule's count, and the footer always finds room under the
// last row.
TEST(PageBreaks, RowsOfTheirRealHeights) {
  // The room on the first page, the room on later pages and the footer's height vary while the
  // rule stays the consignment one. Its limits of 10 and 22 rows still hold, and heights can make
  // a page take fewer rows but not more.
  const struct {
    const char* heights;  // "22x12": twelve rows of 22; "22x3 300 22x2"
    double first, later, footer;
    const char* pages;
  } cases[] = {
      {"22x12", 1000, 1000, 0, "1-10 11-12"},   // the rule's ten, however much room
      {"22x12", 100, 1000, 0, "1-4 5-12"},      // 4 x 22 = 88 fit, a fifth would not
      {"22x30", 100, 200, 0, "1-4 5-13 14-22 23-30"},
      {"22x12", 100, 200, 150, "1-4 5-11 12"},  // 7 x 22 + 150 > 200: the last row moves on
      {"22x3 300 22x2", 100, 200, 0, "1-3 4 5-6"},  // a row taller than a page stands alone
      {"50 60", 40, 40, 0, "1 2"},              // as does any row taller than the room
      {"22x5", 1000, 1000, 0, "1-4 5"},         // the small table's last row still moves
  };
  for (const auto& c : cases) {
    QList<double> heights;
    for (const QString& part : QString::fromLatin1(c.heights).split(u' ')) {
      const QStringList hx = part.split(u'x');
      // The number after "x" is a repeat count and defaults to 1 when there is none. So "22x3 300
      // 22x2" becomes the six heights 22, 22, 22, 300, 22, 22, and "50 60" becomes two.
      for (int k = 0; k < hx.value(1, QStringLiteral("1")).toInt(); ++k) heights << hx[0].toDouble();
    }
    EXPECT_EQ(spans(planPages(heights, consignmentRule(), PageRoom{c.first, c.later, c.footer})),
              QString::fromLatin1(c.pages))
        << c.heights << " " << c.first << " " << c.later << " " << c.footer;
  }
}

// Tags are numbered from 1, while page, row and column count from 0. A page holds 8 rows of 5
// tags, filled row by row: tag 40 is the 39th after the first, 39 = 7 x 5 + 4, so it sits in row
// 7, and tag 41 starts the next page.
TEST(PageBreaks, TagGrid) {
  EXPECT_EQ(tagPlace(1).page, 0);
  EXPECT_EQ(tagPlace(5).column, 4);
  EXPECT_EQ(tagPlace(6).row, 1);
  EXPECT_EQ(tagPlace(6).column, 0);
  EXPECT_EQ(tagPlace(40).page, 0);
  EXPECT_EQ(tagPlace(40).row, 7);
  EXPECT_EQ(tagPlace(41).page, 1);
  EXPECT_EQ(tagPlace(41).row, 0);
  EXPECT_EQ(tagPlace(41).column, 0);
}

TEST_F(Documents, ConsignmentNotePagesAndPageCount) {
  const struct {
    int lines;
    const char* pages;
  } cases[] = {{1, "1"}, {4, "1-4"}, {5, "1-4 5"}, {11, "1-10 11"}, {30, "1-10 11-29 30"}, {33, "1-10 11-32 33"}};
  for (const auto& c : cases) {
    // The line count makes the document number unique, so the invoices of earlier rounds stay in
    // the database without adding lines to this one.
    const QString doc = QStringLiteral("N%1").arg(c.lines);
    addInvoice(ctx.db, doc, c.lines);
    const report::Document d = BuildConsignmentNote(ctx, doc);
    // Checks the finished document against the same plans as the rule's own test, so row heights
    // and the footer must not push a row to another page with these short names.
    EXPECT_EQ(spans(rowsPerPage(d)), QString::fromLatin1(c.pages)) << c.lines;
    // The form header on page 1 only, the table header on every page.
    EXPECT_EQ(countText(d.pages[0], QStringLiteral("ТОВАРНАЯ НАКЛАДНАЯ")), 1);
    for (const report::Page& p : d.pages) EXPECT_EQ(countText(p, QStringLiteral("Код / Серия")), 1);
    // Starts at the second page, so a one-page note skips the check instead of failing it.
    for (int i = 1; i < d.pageCount(); ++i) EXPECT_EQ(countText(d.pages[i], QStringLiteral("ТОВАРНАЯ НАКЛАДНАЯ")), 0);
    // The footer with the page count on the last page.
    EXPECT_TRUE(d.pages.last().totals);
    // The note states its own number of pages, which is known once the rows have been spread. With
    // 30 lines the value beside the label must be 3.
    EXPECT_EQ(textAfter(d.pages.last(), QStringLiteral("Товарная накладная имеет приложение на")),
              QString::number(d.pageCount()));
    for (int i = 0; i + 1 < d.pageCount(); ++i) EXPECT_EQ(countText(d.pages[i], QStringLiteral("Всего :")), 0);
  }
}

// Four lines with different VAT rates and one without a retail price go into one note. The rate in
// nds decides which VAT amount is printed, and the columns and the totals must agree on that
// choice.
TEST_F(Documents, ConsignmentNoteVatColumnsAndTotals) {
  QList<TestBillLine> lines;
  TestBillLine a = generatedLine(1);  // 10 %: 2 x 10,5 without VAT
  a.nds = QStringLiteral("10");
  a.nds10 = 2.1;
  a.sumWithNds10 = 21;
  TestBillLine b = generatedLine(2);  // 18 %
  b.nds = QStringLiteral("18");
  b.quantity = 3;
  b.priceProducer = 100;
  b.nds18 = 54;
  b.sumWithNds18 = 300;
  // A decoy: the line's rate is 18, so the VAT printed must be the 54 of nds18. If the ten-percent
  // field were read or added, 999 would show up in the cell and in the totals.
  b.nds10 = 999;
  b.summ = 354;
  TestBillLine c = generatedLine(3);  // no VAT: the price without VAT in column 11
  c.nds = QStringLiteral("0");
  c.quantity = 1;
  c.priceProducer = 7.25;
  // Another decoy: at rate 0 the VAT cell must read 0,00 whatever the amount fields hold, and this
  // 5 must not reach the total of 66,10.
  c.nds10 = 5;
  c.summ = 7.25;
  TestBillLine e = generatedLine(4);  // today's standard rate in the 18-percent fields
  e.nds = QStringLiteral("20");
  e.quantity = 1;
  e.priceProducer = 50;
  e.nds18 = 10;
  e.sumWithNds18 = 50;
  e.nds10 = 777;
  e.summ = 60;
  TestBillLine unpriced = generatedLine(5);  // no retail pricing row: not printed
  // This line must vanish from the rows and from the totals alike: the note shows rows 1-4 and a
  // quantity of 7, which is 2 + 3 + 1 + 1.
  unpriced.priced = false;
  lines << a << b << c << e << unpriced;
  addInvoice(ctx.db, QStringLiteral("V1"), lines);
  const report::Document d = BuildConsignmentNote(ctx, QStringLiteral("V1"));
  ASSERT_EQ(d.pageCount(), 1);
  const report::Page& p = d.pages[0];
  EXPECT_EQ(spans({p.rows}), QStringLiteral("1-4"));
  // Columns 9..15 of each line, left to right.
  auto lineCells = [&](const QString& name) {
    // The product name serves as the anchor: cells belong to its line when their tops are equal.
    // An unknown name gives an empty list, so the comparison below fails with a readable message
    // and no null pointer is followed.
    const report::TextBox* n = findText(p, name);
    QStringList cells;
    if (!n) return cells;
    QList<const report::TextBox*> row;
    for (const report::TextBox& t : p.texts)
      if (t.rect.top() == n->rect.top() && t.rect.left() >= 730 - 0.5) row << &t;
    // Boxes are sorted by their left edge, so the test depends on where the cells stand on paper
    // and not on the order in which the builder added them.
    std::sort(row.begin(), row.end(), [](auto* x, auto* y) { return x->rect.left() < y->rect.left(); });
    for (auto* t : row) cells << t->text;
    return cells;
  };
  EXPECT_EQ(lineCells(QStringLiteral("Товар 0001")), (QStringList{"2", "10,50", "21,00", "10", "2,10", "11,55", "23,10"}));
  EXPECT_EQ(lineCells(QStringLiteral("Товар 0002")), (QStringList{"3", "100,00", "300,00", "18", "54,00", "11,55", "354,00"}));
  EXPECT_EQ(lineCells(QStringLiteral("Товар 0003")), (QStringList{"1", "7,25", "7,25", "0", "0,00", "11,55", "7,25"}));
  EXPECT_EQ(lineCells(QStringLiteral("Товар 0004")), (QStringList{"1", "50,00", "50,00", "20", "10,00", "11,55", "60,00"}));
  EXPECT_EQ(countText(p, QStringLiteral("уп.")), 4);
  // Totals: quantity, price without VAT x quantity, VAT, sum with VAT.
  const report::TextBox* all = findText(p, QStringLiteral("Всего :"));
  ASSERT_TRUE(all);
  QStringList totals;
  QList<const report::TextBox*> row;
  // Takes the boxes to the right of the label at the same height and keeps the framed ones, so
  // unframed text on that line is not mistaken for a totals cell.
  for (const report::TextBox& t : p.texts)
    if (t.rect.top() == all->rect.top() && t.rect.left() > all->rect.left() && t.frameWidth > 0) row << &t;
  std::sort(row.begin(), row.end(), [](auto* x, auto* y) { return x->rect.left() < y->rect.left(); });
  for (auto* t : row) totals << t->text;
  // 2*10,5 + 3*100 + 7,25 + 50 = 378,25; VAT 2,1 + 54 + 0 + 10 = 66,1.
  EXPECT_EQ(totals, (QStringList{"", "7", "X", "378,25", "X", "66,10", "", "444,35"}));
}

TEST_F(Documents, RequisitesOfSupplierAndChosenBuyer) {
  // Each counterparty's details carry its own suffix, so the printed text shows which one was
  // used. The supplier's "-2" belongs to the second record, and a lookup that simply took the
  // first would print "-1".
  addCounterparty(ctx.db, 1, QStringLiteral("Первый"), QStringLiteral("-1"));
  addCounterparty(ctx.db, 2, QStringLiteral("ФармаСнаб"), QStringLiteral("-2"));
  addCounterparty(ctx.db, 3, QStringLiteral("Аптека"), QStringLiteral("-3"), QStringLiteral("Покупатели"));
  ctx.supplier.supplierOkpo = QStringLiteral("12345678");
  ctx.supplier.supplierFooterLine = QStringLiteral("ООО \"ФармаСнаб\", г. Тула, ул. Ленина, 1, тел. 00-00-00");
  addInvoice(ctx.db, QStringLiteral("R1"), 2);
  const QString supplier = QStringLiteral(
      "ООО \"ФармаСнаб\" г. Тула, ул. Ленина, 1-2, \nр/с № 40702810000000000001-2 в ПАО Банк-2, "
      "К/С № 30101810000000000002-2 БИК 044525000-2");
  const QString buyer = QStringLiteral(
      "ООО \"Аптека\" г. Тула, ул. Ленина, 1-3, \nр/с № 40702810000000000001-3 в ПАО Банк-3, "
      "К/С № 30101810000000000002-3 БИК 044525000-3");

  // No buyer chosen: consignee and payer stay empty.
  report::Document d = BuildConsignmentNote(ctx, QStringLiteral("R1"));
  // This reference points into d and is good until d is assigned again below. The checks after
  // that point therefore go through d.pages[0] afresh.
  const report::Page& p = d.pages[0];
  EXPECT_EQ(textAfter(p, QStringLiteral("Грузоотправитель:")), supplier);
  EXPECT_EQ(textAfter(p, QStringLiteral("Поставщик:")), supplier);
  EXPECT_EQ(textAfter(p, QStringLiteral("Грузополучатель:")), QString());
  EXPECT_EQ(textAfter(p, QStringLiteral("Плательщик:")), QString());
  EXPECT_EQ(textAfter(p, QStringLiteral("Основание:")), QStringLiteral("Договор поставки"));
  EXPECT_EQ(textAfter(p, QStringLiteral("Срок Отгрузки:")), QStringLiteral("19.12.2026"));
  EXPECT_EQ(textAfter(p, QStringLiteral("Срок Оплаты:")), QStringLiteral("30 дней"));
  EXPECT_EQ(countText(p, QStringLiteral("12345678")), 2);
  EXPECT_EQ(countText(p, QStringLiteral("0330212")), 1);
  EXPECT_EQ(countText(p, QStringLiteral("R1")), 2);  // code column and title box
  EXPECT_EQ(countText(p, QStringLiteral("18.12.2026")), 2);
  EXPECT_EQ(countText(p, QStringLiteral("Д-77")), 1);
  // Signatures and the footer line with the storage manager.
  EXPECT_EQ(countText(p, QStringLiteral("Директоров-2")), 1);
  EXPECT_EQ(countText(p, QStringLiteral("Бухгалтерова-2")), 1);
  EXPECT_EQ(countText(p, QStringLiteral("Складской-2")), 1);
  EXPECT_EQ(countText(p, QStringLiteral(" ООО \"ФармаСнаб\", г. Тула, ул. Ленина, 1, тел. 00-00-00 отв. Складской-2")), 1);
  // The power of attorney is dated like the form's date lines, in no fixed year.
  EXPECT_EQ(countText(p, QStringLiteral("от       \"        \"") + QString(47, u' ') + QStringLiteral("20____ года")), 1);
  EXPECT_EQ(countText(p, QStringLiteral("\"_______\"  ________________________ 20____ года")), 2);
  EXPECT_FALSE(pageText(p).contains(QStringLiteral("2011")));

  // The choice is stored in the settings and read while the note is built, so the document has to
  // be built again to show it. The chosen buyer fills both the consignee and the payer.
  ChooseBuyer(ctx.settings, 3);
  d = BuildConsignmentNote(ctx, QStringLiteral("R1"));
  EXPECT_EQ(textAfter(d.pages[0], QStringLiteral("Грузополучатель:")), buyer);
  EXPECT_EQ(textAfter(d.pages[0], QStringLiteral("Плательщик:")), buyer);

  // A supplier missing from the register: the fixed words remain.
  ChooseBuyer(ctx.settings, 99);
  addInvoice(ctx.db, QStringLiteral("R2"), 1, QStringLiteral("Неизвестный"));
  d = BuildConsignmentNote(ctx, QStringLiteral("R2"));
  EXPECT_EQ(textAfter(d.pages[0], QStringLiteral("Поставщик:")), QStringLiteral(" , \nр/с №  в , К/С №  БИК "));
  EXPECT_EQ(textAfter(d.pages[0], QStringLiteral("Грузополучатель:")), QString());
}

TEST_F(Documents, PriceRegisterPagesTotalsAndSignatures) {
  const struct {
    int lines;
    const char* pages;
  } cases[] = {{8, "1-8"}, {9, "1-8 9"}, {27, "1-8 9-27"}, {30, "1-8 9-29 30"}};
  for (const auto& c : cases) {
    const QString doc = QStringLiteral("M%1").arg(c.lines);
    addInvoice(ctx.db, doc, c.lines);
    const report::Document d = BuildPriceRegister(ctx, doc).value();
    EXPECT_EQ(spans(rowsPerPage(d)), QString::fromLatin1(c.pages)) << c.lines;
    // The register has a title of its own and, unlike the consignment note, no form code heading.
    // The column heading "Розничная цена" is repeated on each page, while the totals are looked
    // for on the last.
    EXPECT_EQ(countText(d.pages[0], QStringLiteral("РАСЦЕНКА ТОВАРНОЙ НАКЛАДНОЙ")), 1);
    EXPECT_EQ(countText(d.pages[0], QStringLiteral("Форма по ОКУД")), 0);
    EXPECT_EQ(countText(d.pages[0], QStringLiteral("Транспортная накладная")), 1);
    EXPECT_EQ(countText(d.pages.last(), QStringLiteral("ИТОГО:")), 1);
    for (const report::Page& p : d.pages) EXPECT_EQ(countText(p, QStringLiteral("Розничная цена")), 1);
  }
  QList<TestBillLine> lines;
  TestBillLine a = generatedLine(1);
  a.jnvl = true;
  // The totals must come out in two decimals: 1,1 + 2,2 prints as 3,30 and 10,2 + 20,1 as 30,30,
  // even though such fractions are not exact in binary.
  a.profit = 1.1;
  a.income = 10.2;
  TestBillLine b = generatedLine(2);
  b.profit = 2.2;
  b.income = 20.1;
  lines << a << b;
  addInvoice(ctx.db, QStringLiteral("J1"), lines);
  report::Document d = BuildPriceRegister(ctx, QStringLiteral("J1")).value();
  const report::Page& p = d.pages[0];
  EXPECT_EQ(countText(p, QStringLiteral("ДА")), 1);
  EXPECT_EQ(countText(p, QStringLiteral("НЕТ")), 1);
  // The register keeps square brackets as they are. Price tags turn them into round ones, as the
  // tag test below checks, so the two documents must not share that replacement.
  EXPECT_EQ(countText(p, QStringLiteral("Завод [Россия]")), 2);  // printed literally
  EXPECT_EQ(textAfter(p, QStringLiteral("ИТОГО:")), QStringLiteral("3,30"));
  EXPECT_EQ(countText(p, QStringLiteral("30,30")), 1);
  EXPECT_EQ(countText(p, QStringLiteral("Отпустил:______________ ")), 1);
  // The line for the receiver appears once a buyer is chosen, as the end of this test shows.
  // Without a buyer the whole label is left out, not printed with a blank name.
  EXPECT_FALSE(pageText(p).contains(QStringLiteral("Принял:")));
  const report::TextBox* retail = findText(p, QStringLiteral("14,40"));
  ASSERT_TRUE(retail);
  // The retail price is the figure the register exists for, and its weight is part of the layout,
  // so it is checked on the model and not in the PDF's text.
  EXPECT_TRUE(retail->bold);

  addCounterparty(ctx.db, 5, QStringLiteral("Аптека"), QStringLiteral("-5"), QStringLiteral("Покупатели"));
  ChooseBuyer(ctx.settings, 5);
  d = BuildPriceRegister(ctx, QStringLiteral("J1")).value();
  EXPECT_EQ(countText(d.pages[0], QStringLiteral("Принял:______________ Складской-5")), 1);
}

// A price typed above a vital drug's maximum price (20,00 where the
// maximum is 18,2975) reaches the register and the tags as the maximum
// rounded down, 18,29; never 18,30.
TEST_F(Documents, ATypedPriceAboveTheVitalMaximumPrintsAtTheMaximum) {
  writeFile(client.work("jv.500"),
            invoiceFile({invoiceLine({{1, "Ж-1"}, {2, "7001"}, {4, "Кардиомагнил"}, {6, "15.00"}, {7, "3"},
                                      {14, "1"}, {15, "13.19"}, {16, "11.99"}, {17, "13.64"}})}));
  // The order of steps matters: the import creates the line, its number is then read from Bills,
  // and the typed price is stored against that number. The documents are built last, from the
  // stored price.
  ASSERT_TRUE(ImportBillFile(ctx, client.work("jv.500")).ok);
  PricingSettings s = LoadPricingSettings(ctx.db, ctx.settings);
  s.rounding = 0;
  s.priceType = 0;  // PSn + the margin on PMn
  s.jvType = 3;
  s.jvAuto = true;
  // All three margins are 25, so the maximum is the same whichever of them applies to this price:
  // 15,00 + 25 % of 13,19 = 15 + 3,2975 = 18,2975.
  s.regional50 = s.regional500 = s.regionalOver500 = 25;
  const qint64 line = ctx.db.scalar(QStringLiteral("SELECT line FROM Bills WHERE doc = 'Ж-1'")).toLongLong();
  ASSERT_TRUE(EnterLineRetailPrice(ctx, s, QStringLiteral("Ж-1"), line, 20.00));
  const struct {
    const char* what;
    report::Document doc;
  } docs[] = {{"register", BuildPriceRegister(ctx, QStringLiteral("Ж-1")).value()},
              {"tags", BuildPriceTags(ctx, QStringLiteral("Ж-1")).value()}};
  for (const auto& d : docs) {
    SCOPED_TRACE(d.what);
    const QString path = out.filePath(QString::fromLatin1(d.what) + QStringLiteral("-jv.pdf"));
    ASSERT_TRUE(report::writePdf(d.doc, path));
    const QString text = pdfPages(path, true).join(u'\n');
    // The three checks belong together: 18,29 must be there, 18,30 would mean rounding above the
    // maximum, and 20,00 would mean that the typed price was printed unchecked.
    EXPECT_TRUE(text.contains(QStringLiteral("18,29"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("18,30"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("20,00"))) << text.toStdString();
  }
}

// One product code on two lines of an invoice, imported and priced: the
// register prints each line once, each at its own price, and totals them.
TEST_F(Documents, PriceRegisterOfTwoLotsOfOneCode) {
  writeFile(client.work("lots.500"), twoLotInvoice());
  ASSERT_TRUE(ImportBillFile(ctx, client.work("lots.500")).ok);
  PricingSettings s = LoadPricingSettings(ctx.db, ctx.settings);
  s.priceType = 4;  // supplier's price with VAT, 20 %
  // The import alone leaves the invoice without the retail prices this test needs, so pricing has
  // to succeed before the register is built.
  ASSERT_TRUE(PriceInvoice(ctx, QStringLiteral("Н-300"), s).done);
  const QString path = out.filePath(QStringLiteral("lots.pdf"));
  QString error;
  ASSERT_TRUE(report::writePdf(BuildPriceRegister(ctx, QStringLiteral("Н-300")).value(), path, &error)) << error.toStdString();
  const QStringList pages = pdfPages(path, true);
  ASSERT_EQ(pages.size(), 1);
  const QString text = pages.first();
  // Two lines share a name and a code but not a series. Counting the name twice and each series
  // once shows that the lines were neither merged into one nor paired with each other into four.
  EXPECT_EQ(text.count(QStringLiteral("Аспирин №10")), 2);
  for (const char* lot : {"SER1", "SER2"}) EXPECT_EQ(text.count(QString::fromLatin1(lot)), 1) << lot;
  // The totals line: profit 44 + 72,60, income 264 + 435,60.
  QList<double> totals;
  for (const QString& line : text.split(u'\n')) {
    if (!line.contains(QStringLiteral("ИТОГО:"))) continue;
    for (const QString& word : line.section(QStringLiteral("ИТОГО:"), 1).split(u' ', Qt::SkipEmptyParts))
      totals << QString(word).replace(u',', u'.').toDouble();
  }
  // Exact comparison of doubles is fine here, since both sides come from the same decimal digits
  // and the test adds nothing itself. 44 + 72,60 gives 116,60, and 264 + 435,60 gives 699,60.
  EXPECT_EQ(totals, (QList<double>{116.6, 699.6})) << text.toStdString();
}

// Goods in the order a Russian reader expects, in every document of an
// invoice and in the certificate requests: case ignored, Ё with Е.
TEST_F(Documents, GoodsInRussianOrder) {
  // Ordering by character code would fail this list: in Unicode Ё comes before А, ё comes after я,
  // and all other Russian capitals come before the small letters. With Ё read as Е the middle runs
  // еж, елка, ель, ехидна.
  const QStringList ordered = {"Аспирин", "бинт", "Вата", "ёж", "Ёлка", "Ель", "Ехидна", "Эхо", "яблоко"};
  QList<TestBillLine> lines;
  int k = 0;
  for (const char* name : {"яблоко", "Ёлка", "Эхо", "Вата", "Ель", "Аспирин", "ёж", "Ехидна", "бинт"}) {
    // The running number gives the lines their codes in the mixed order of entry, so neither the
    // order of entry nor the order of codes matches the expected order of names.
    TestBillLine l = generatedLine(++k);
    l.name = QString::fromUtf8(name);
    lines << l;
  }
  addInvoice(ctx.db, QStringLiteral("R1"), lines);
  const QList<std::pair<const char*, report::Document>> docs = {
      {"note", BuildConsignmentNote(ctx, QStringLiteral("R1"))},
      {"register", BuildPriceRegister(ctx, QStringLiteral("R1")).value()},
      {"tags", BuildPriceTags(ctx, QStringLiteral("R1")).value()}};
  for (const auto& [what, doc] : docs) {
    const QString path = out.filePath(QString::fromLatin1(what) + QStringLiteral(".pdf"));
    ASSERT_TRUE(report::writePdf(doc, path));
    const QString text = pdfPages(path, true).join(u'\n');
    QStringList seen;
    // A name counts when it stands between spaces or line ends, so it is not found inside another
    // word. A name printed on two lines would be recorded twice and make the list too long.
    for (const QString& line : text.split(u'\n'))
      for (const QString& name : ordered)
        if (line.contains(QRegularExpression(QStringLiteral("(^|\\s)%1(\\s|$)").arg(name)))) seen << name;
    EXPECT_EQ(seen, ordered) << what;
  }
  // The expected codes are found by looking up each name in the entered lines, since the codes
  // follow the order of entry. "Аспирин" comes first here although it was entered sixth. The names
  // are all different, so each gives one code.
  QStringList codes;
  for (const QString& name : ordered)
    for (const TestBillLine& l : lines)
      if (l.name == name) codes << l.code;
  EXPECT_EQ(CertificateCodesOfInvoice(ctx.db, QStringLiteral("R1")), codes);
}

TEST_F(Documents, PriceTagsGridCountsAndTexts) {
  ctx.db.exec(QStringLiteral("UPDATE config SET pname = 'Аптека №1'"));
  // 40 tags fill one page; a 41st opens page 2 at the top left.
  for (int total : {40, 41}) {
    const QString doc = QStringLiteral("T%1").arg(total);
    addInvoice(ctx.db, doc, total);
    const report::Document d = BuildPriceTags(ctx, doc).value();
    EXPECT_EQ(d.pageCount(), total == 40 ? 1 : 2);
    EXPECT_EQ(d.pages[0].frames.size(), 40);
    if (total == 41) {
      ASSERT_EQ(d.pages[1].frames.size(), 1);
      // The first tag of any page stands at 20, 20 and measures 130 x 125.
      EXPECT_EQ(d.pages[1].frames[0].rect, QRectF(20, 20, 130, 125));
    }
    // Tags repeat every 135 across and every 130 down, which leaves a gap of 5 both ways. The
    // fortieth is in the fifth column and the eighth row, so its corner is at 560, 930.
    EXPECT_EQ(d.pages[0].frames[39].rect, QRectF(20 + 135 * 4, 20 + 130 * 7, 130, 125));
  }
  // Counts 0 and 3: no tag for the first line, three in a row for the
  // second, and the third line's tag continues the same grid row.
  QList<TestBillLine> lines = {generatedLine(1), generatedLine(2), generatedLine(3), generatedLine(4)};
  lines[0].tagCount = 0;
  lines[1].tagCount = 3;
  lines[2].tagCount = 1;
  // NULL differs from a stored number, and it must give no tag instead of falling back to one.
  lines[3].tagCount = QVariant();  // NULL: no tag either
  lines[1].manufacturer = QStringLiteral("Фарм [Индия] [ООО]");
  addInvoice(ctx.db, QStringLiteral("TC"), lines);
  const report::Document d = BuildPriceTags(ctx, QStringLiteral("TC")).value();
  ASSERT_EQ(d.pageCount(), 1);
  const report::Page& p = d.pages[0];
  ASSERT_EQ(p.frames.size(), 4);
  // The numbers are those of the invoice lines, not of the tags, so a line with three tags is
  // listed three times. The counts 0, 3, 1 and NULL give 0 + 3 + 1 + 0 = 4 frames.
  EXPECT_EQ(p.rows, (QList<int>{2, 2, 2, 3}));
  // A new line does not start a new row of the grid: the fourth tag takes the fourth place, with
  // its corner at 20 + 405 = 425 from the left.
  EXPECT_EQ(p.frames[3].rect.topLeft(), QPointF(20 + 135 * 3, 20));
  EXPECT_EQ(countText(p, QStringLiteral("Товар 0001")), 0);
  EXPECT_EQ(countText(p, QStringLiteral("Товар 0002")), 3);
  EXPECT_EQ(countText(p, QStringLiteral("Фарм (Индия) (ООО)")), 3);
  EXPECT_EQ(countText(p, QStringLiteral("14,40 Руб.")), 4);
  EXPECT_EQ(countText(p, QStringLiteral("Аптека №1")), 4);
  EXPECT_EQ(countText(p, QStringLiteral("Страна: Россия")), 4);
  EXPECT_EQ(countText(p, QStringLiteral("годен до: 01.01.2029")), 4);
  EXPECT_EQ(countText(p, QStringLiteral("TC от 18.12.2026")), 4);
  EXPECT_FALSE(pageText(p).contains(QStringLiteral("4600000000001")));  // the barcode is not printed
}


TEST_F(Documents, OrderDocumentPagesTitleAndTotal) {
  const struct {
    int lines;
    const char* pages;
  } cases[] = {{4, "1-4"}, {7, "1-6 7"}, {11, "1-10 11"}, {50, "1-10 11-32 33-50"}};
  for (const auto& c : cases) {
    // The line count serves as the order's number as well, which keeps the orders of the different
    // rounds apart.
    addOrder(ctx.db, c.lines, c.lines);
    const report::Document d = BuildOrderDocument(ctx, c.lines);
    EXPECT_EQ(spans(rowsPerPage(d)), QString::fromLatin1(c.pages)) << c.lines;
    EXPECT_EQ(countText(d.pages[0], QStringLiteral("Заявка от 20.12.2026")), 1);
    for (const report::Page& p : d.pages) EXPECT_EQ(countText(p, QStringLiteral("Количество")), 1);
    // Two decimals, as the sums above it.
    EXPECT_EQ(textAfter(d.pages.last(), QStringLiteral("ИТОГО:")), Money::fromKopecks(1250 * c.lines).toString());
    // Price and sum are equal, so each row shows the text twice. The smallest order here has 4
    // lines, so its total of 50,00 does not add to the count.
    EXPECT_EQ(countText(d.pages[0], QStringLiteral("12,50")), 2 * int(d.pages[0].rows.size()));  // price and sum
  }
  // An unknown order: the document without rows.
  const report::Document none = BuildOrderDocument(ctx, 999);
  // An order that is not found still gives one page, as the page plan does for 0 rows, so callers
  // may use pages[0] without checking.
  EXPECT_EQ(none.pageCount(), 1);
  EXPECT_TRUE(none.pages[0].rows.isEmpty());
}

// Sums as the supplier's prices stand: two decimals on every row and a
// total that is the exact sum of them (0,1 + 0,2 is 0,30, not
// 0,30000000000000004).
TEST_F(Documents, OrderSumsWithTwoDecimalsAddUp) {
  ctx.db.exec(QStringLiteral("INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status) "
                             "VALUES (7, '2026-12-20', '10:00:00', 4, 301.2, 'Принят!')"));
  Statement line = ctx.db.prepare(QStringLiteral(
      "INSERT INTO orders (id, Code, Name, Producer, Price, quantity, summ) VALUES (7, ?1, ?2, 'Завод', ?3, ?4, ?5)"));
  const struct {
    const char *name, *price;
    int quantity;
    double sum;
  } rows[] = {{"Аспирин", "90,3", 3, 270.9}, {"Бинт", "10", 3, 30}, {"Вата", "0.1", 1, 0.1}, {"Йод", "0,2", 1, 0.2}};
  for (const auto& r : rows) {
    // The statement is prepared once and has already run in the previous round, so it must be
    // reset before new values are bound to it.
    line.reset();
    line.bindText(1, QString::fromUtf8(r.name));
    line.bindText(2, QString::fromUtf8(r.name));
    line.bindText(3, QString::fromLatin1(r.price));
    line.bindInt(4, r.quantity);
    line.bindDouble(5, r.sum);
    line.run();
  }
  const QString path = out.filePath(QStringLiteral("order.pdf"));
  ASSERT_TRUE(report::writePdf(BuildOrderDocument(ctx, 7), path));
  // simplified() turns each run of spaces and line breaks into one space. The widths of the
  // columns then do not matter, and a row can be looked for as "Бинт 10,00 3 30,00".
  const QString text = pdfPages(path, true).join(u'\n').simplified();
  for (const char* row : {"Аспирин 90,30 3 270,90", "Бинт 10,00 3 30,00", "Вата 0,10 1 0,10", "Йод 0,20 1 0,20"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(row))) << row << "\n" << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("ИТОГО: 301,20"))) << text.toStdString();
}

// An order of long names: its rows grow, its pages take fewer of them,
// and every page prints at full size.
TEST_F(Documents, OrderOfLongNamesPrintsEveryPageAtFullSize) {
  ctx.db.exec(QStringLiteral("INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status) "
                             "VALUES (8, '2026-12-20', '10:00:00', 40, 400, 'Принят!')"));
  Statement line = ctx.db.prepare(QStringLiteral(
      "INSERT INTO orders (id, Code, Name, Producer, Price, quantity, summ) VALUES (8, ?1, ?2, 'Завод', '10', 1, 10)"));
  // The text ends with a space so that its three copies stay separate words and the name can wrap
  // between them.
  const QString words = QStringLiteral(
      "таблетки покрытые пленочной оболочкой 875 мг+125 мг 14 шт. упаковка контурная ячейковая, пачка картонная, с "
      "инструкцией по медицинскому применению, для аптечной сети и больничных учреждений ");
  for (int k = 1; k <= 40; ++k) {
    line.reset();
    line.bindText(1, QStringLiteral("C%1").arg(k));
    line.bindText(2, QStringLiteral("Амоксициллин %1 ").arg(k) + words + words + words);
    line.run();
  }
  const report::Document d = BuildOrderDocument(ctx, 8);
  int rows = 0;
  for (int p = 0; p < d.pageCount(); ++p) {
    rows += int(d.pages[p].rows.size());
    // The rule's counts of 10 and 22 remain upper limits; tall rows fill the page before they are
    // reached.
    EXPECT_LE(d.pages[p].rows.size(), p == 0 ? 10 : 22);
    // A scale of 1 shows that the page was broken where its room ended. Had the rows been placed
    // by count alone, the page would have to be shrunk to fit the paper.
    EXPECT_DOUBLE_EQ(report::pageScale(d, p), 1.0) << "page " << p + 1;
  }
  // Together with the limits per page this makes sure that breaking by height leaves no row out
  // and prints none twice.
  EXPECT_EQ(rows, 40);
  EXPECT_GT(d.pageCount(), 3);  // the rule alone would give 1-10 11-32 33-40
}

TEST_F(Documents, CurrentOrderAndMatchingLists) {
  Statement price = ctx.db.prepare(QStringLiteral(
      "INSERT INTO price (code, name, producer, price, ExpirationDate, balance) VALUES (?1, ?2, 'З', '10', '01.2028', '>100')"));
  Statement now = ctx.db.prepare(QStringLiteral("INSERT INTO ordernow (code, quantity, summ) VALUES (?1, 2, 20.5)"));
  // The code ties each ordered item to its entry in the price list, which supplies the name. Names
  // carry two digits so that alphabetical order equals numeric order: without the zero, "Лекарство
  // 10" would come before "Лекарство 2".
  for (int k = 1; k <= 26; ++k) {
    price.reset();
    price.bindText(1, QStringLiteral("P%1").arg(k));
    price.bindText(2, QStringLiteral("Лекарство %1").arg(k, 2, 10, QLatin1Char('0')));
    price.run();
    now.reset();
    now.bindText(1, QStringLiteral("P%1").arg(k));
    now.run();
  }
  // The date is passed in and not taken from the clock, so the headings below can be compared
  // exactly.
  const QDate today(2026, 12, 21);
  const report::Document d = BuildCurrentOrderDocument(ctx, today);
  EXPECT_EQ(spans(rowsPerPage(d)), QStringLiteral("1-25 26"));
  EXPECT_EQ(countText(d.pages[0], QStringLiteral("Формирование заказа от 21.12.2026")), 1);
  EXPECT_EQ(countText(d.pages[1], QStringLiteral("Остаток")), 1);
  EXPECT_EQ(countText(d.pages[1], QStringLiteral("Лекарство 26")), 1);
  // The total covers the whole order and not just the last page: 26 items of 2 packs make 52,
  // though this page has a single row.
  EXPECT_EQ(textAfter(d.pages[1], QStringLiteral("ИТОГО:")), QStringLiteral("52"));
  EXPECT_EQ(countText(d.pages[1], QStringLiteral("533,00")), 1);  // 26 x 20,5
  EXPECT_EQ(countText(d.pages[1], QStringLiteral("20,50")), 1);
  const report::TextBox* heading = findText(d.pages[0], QStringLiteral("Годен"));
  ASSERT_TRUE(heading);
  EXPECT_TRUE(heading->bold);

  // These two tables hold the results of matching an order file, and the test makes them itself so
  // that the inserts work whether or not the database already has them.
  ctx.db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS LoadOrderFromFileReject (name VARCHAR(100), EAN String(255), quantity VARCHAR(7))"));
  ctx.db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS LoadOrderFromFileNoEAN (name VARCHAR(100), quantity VARCHAR(7))"));
  Statement rej = ctx.db.prepare(QStringLiteral("INSERT INTO LoadOrderFromFileReject VALUES (?1, '4601234567890', '3')"));
  for (int k = 1; k <= 26; ++k) {
    rej.reset();
    rej.bindText(1, QStringLiteral("Отказ %1").arg(k, 2, 10, QLatin1Char('0')));
    rej.run();
  }
  ctx.db.exec(QStringLiteral("INSERT INTO LoadOrderFromFileNoEAN VALUES ('Без кода', '4')"));
  EXPECT_EQ(MatchingListSize(ctx, MatchingList::Rejects), 26);
  const report::Document r = BuildMatchingList(ctx, MatchingList::Rejects, today);
  EXPECT_EQ(spans(rowsPerPage(r)), QStringLiteral("1-25 26"));
  EXPECT_EQ(countText(r.pages[0], QStringLiteral("Отказы по заказу от 21.12.2026")), 1);
  EXPECT_EQ(countText(r.pages[1], QStringLiteral("ШтрихКод")), 1);
  // The barcode is the same in all 26 records, so its count on a page equals the rows there: 25 on
  // the first, with the last one on the second.
  EXPECT_EQ(countText(r.pages[0], QStringLiteral("4601234567890")), 25);
  const report::Document n = BuildMatchingList(ctx, MatchingList::NoBarcode, today);
  EXPECT_EQ(n.pageCount(), 1);
  EXPECT_EQ(countText(n.pages[0], QStringLiteral("Товары без штрих-кода 21.12.2026")), 1);
  EXPECT_EQ(textAfter(n.pages[0], QStringLiteral("Без кода")), QString());
  EXPECT_EQ(countText(n.pages[0], QStringLiteral("Кол-во")), 1);
}

// One PDF of each kind, read back by poppler: pages and texts.
TEST_F(Documents, PdfOfEveryKindReadsBack) {
  // The consignment note needs this supplier in the register, or its last page could not show the
  // signature "Директоров-2".
  addCounterparty(ctx.db, 2, QStringLiteral("ФармаСнаб"), QStringLiteral("-2"));
  ctx.db.exec(QStringLiteral("UPDATE config SET pname = 'Аптека Здоровье'"));
  addInvoice(ctx.db, QStringLiteral("P-30"), 30);
  addOrder(ctx.db, 7, 7);
  struct Kind {
    const char* name;
    report::Document doc;
    int pages;
    QStringList firstPage, lastPage;
  };
  // The page counts follow from the plans checked above: 30 lines give three pages in the note and
  // in the register, 30 tags fit on one sheet of 40, and 7 order lines break after the sixth.
  // Nothing is in the current order here, yet it must still print one page with its totals.
  const QList<Kind> kinds = {
      {"consignment", BuildConsignmentNote(ctx, QStringLiteral("P-30")), 3,
       {QStringLiteral("ТОВАРНАЯ НАКЛАДНАЯ"), QStringLiteral("Грузоотправитель:"), QStringLiteral("Товар 0001")},
       {QStringLiteral("Товар 0030"), QStringLiteral("Всего отпущено на сумму:"), QStringLiteral("Директоров-2")}},
      {"register", BuildPriceRegister(ctx, QStringLiteral("P-30")).value(), 3,
       {QStringLiteral("РАСЦЕНКА ТОВАРНОЙ НАКЛАДНОЙ"), QStringLiteral("Товар 0008")},
       {QStringLiteral("Товар 0030"), QStringLiteral("ИТОГО:")}},
      {"tags", BuildPriceTags(ctx, QStringLiteral("P-30")).value(), 1,
       {QStringLiteral("Аптека Здоровье"), QStringLiteral("14,40 Руб."), QStringLiteral("Страна: Россия")},
       {QStringLiteral("Товар 0030")}},
      {"order", BuildOrderDocument(ctx, 7), 2, {QStringLiteral("Заявка от 20.12.2026"), QStringLiteral("Позиция 6")},
       {QStringLiteral("Позиция 7"), QStringLiteral("ИТОГО:")}},
      {"current", BuildCurrentOrderDocument(ctx, QDate(2026, 12, 21)), 1,
       {QStringLiteral("Формирование заказа от 21.12.2026")}, {QStringLiteral("ИТОГО:")}},
  };
  for (const Kind& k : kinds) {
    const QString path = out.filePath(QString::fromLatin1(k.name) + QStringLiteral(".pdf"));
    QString error;
    ASSERT_TRUE(report::writePdf(k.doc, path, &error)) << error.toStdString();
    const QStringList pages = pdfPages(path);
    // This must be an ASSERT: with no pages read back, first() and last() below would be called on
    // an empty list.
    ASSERT_EQ(pages.size(), k.pages) << k.name;
    for (const QString& t : k.firstPage) EXPECT_TRUE(pages.first().contains(t)) << k.name << " " << t.toStdString();
    for (const QString& t : k.lastPage) EXPECT_TRUE(pages.last().contains(t)) << k.name << " " << t.toStdString();
  }
}

// The page size poppler reads: "842 x 595" (points) for A4 landscape.
QString pdfPageSize(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("pdfinfo"), {path});
  p.waitForFinished(30000);
  // The label is 10 characters long, and the first three words after it are the width, the "x" and
  // the height; the unit that follows is dropped. If pdfinfo cannot be run, the empty answer fails
  // the caller's comparison.
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n'))
    if (line.startsWith(QStringLiteral("Page size:"))) return line.mid(10).trimmed().section(u' ', 0, 2);
  return {};
}

TEST_F(Documents, PagesFitThePrintableAreaOfA4) {
  addInvoice(ctx.db, QStringLiteral("F"), 30);
  for (const report::Document& d : {BuildConsignmentNote(ctx, QStringLiteral("F")),
                                    BuildPriceRegister(ctx, QStringLiteral("F")).value(),
                                    BuildPriceTags(ctx, QStringLiteral("F")).value()}) {
    const double scale = report::fitScale(d);
    const QRectF area = report::printableArea(d.orientation);
    // Shrinking to fit is allowed but limited: under 0,7 the print would be too small, and above 1
    // the document would be enlarged.
    EXPECT_GT(scale, 0.7) << d.title.toStdString();
    EXPECT_LE(scale, 1.0);
    for (const report::Page& p : d.pages) {
      // The furthest corner of the page's contents is scaled and held against the printable area;
      // the 0,01 allows for rounding in the multiplication.
      EXPECT_LE(p.extent().x() * scale, area.width() + 0.01);
      EXPECT_LE(p.extent().y() * scale, area.height() + 0.01);
    }
    // The file is named after the orientation, so documents that share one overwrite each other's
    // file. That is fine as long as the size is read before the next round writes.
    const QString path = out.filePath(QStringLiteral("%1.pdf").arg(int(d.orientation)));
    ASSERT_TRUE(report::writePdf(d, path));
    EXPECT_EQ(pdfPageSize(path), d.orientation == report::Orientation::Landscape ? QStringLiteral("842 x 595")
                                                                                 : QStringLiteral("595 x 842"));
  }
}

TEST_F(Documents, PdfToAFolderThatIsNotThereFails) {
  addInvoice(ctx.db, QStringLiteral("X"), 1);
  QString error;
  // The parent folder "none" does not exist in the fresh temporary folder. Writing must report the
  // failure both ways, by returning false and by filling in the text, since callers show that text
  // to explain what went wrong.
  EXPECT_FALSE(report::writePdf(BuildConsignmentNote(ctx, QStringLiteral("X")), out.filePath("none/x.pdf"), &error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace

// What reaches the paper: the documents written as PDF and read back with
// poppler, each word against the box it was set in; real-sized requisites,
// names and amounts; totals, words, sheet numbers, fonts and the scale.
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/FontFamilies.h"
#include "counterparties/Counterparties.h"
#include "documents/AmountInWords.h"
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

// A name as long as the supplier sends them (200 characters).
QString longName(int k) {
  // The number stands last, so two names differ only in their tail: longName(2) ends in №2.
  // left(200) caps the length, and a longer text would lose that number first.
  QString n = QStringLiteral(
                  "Амоксициллин+Клавулановая кислота таблетки покрытые пленочной оболочкой 875 мг+125 мг 14 шт. "
                  "упаковка контурная ячейковая, пачка картонная, с инструкцией по медицинскому применению №%1")
                  .arg(k);
  return n.left(200);
}

// The fixture all database and PDF tests here share. GoogleTest builds a new Paper for each test,
// so counterparties, invoices and files set up in one test do not reach the next. A test fills the
// database, builds a report::Document from ctx, writes it into out and compares the text read
// back.
class Paper : public ::testing::Test {
 protected:
  // Must be declared before ctx: members are initialised in declaration order, and ctx is a
  // reference into this object.
  TestClient client;
  ClientContext& ctx = client.ctx;
  // The directory and the PDFs in it are removed together with the fixture, so a path into it is
  // good only within its test.
  QTemporaryDir out;

  // Supplier and buyer with full legal names, addresses and bank details
  // as they really stand.
  void realCounterparties() {
    // Only id, the two names, address and BIK vary between rows; account, bank and the
    // signatories' names are the same literals for each. The ids are fixed at 1 to 3, so
    // contractors should not already hold them when this runs.
    Statement ins = ctx.db.prepare(QStringLiteral(
        "INSERT INTO contractors (id, sname, pname, address, CurrentAccount, bank, CorrespondentAccounts, BIK, "
        "Director, BookKeeper, StorageManager, Edit, Type) VALUES (?1, ?2, ?3, ?4, '40702810900000001234', "
        "'ПАО \"Сбербанк России\", Тульское отделение №8604', '30101810300000000608', ?5, 'Иванов И.И.', "
        "'Петрова П.П.', 'Сидоров С.С.', 0, '')"));
    const QString address = QStringLiteral(
        "301234, Российская Федерация, Тульская область, городской округ город Тула, г. Тула, ул. Октябрьская, "
        "д. 123, корп. 4, офис 567");
    // Row 2 is the supplier with the long legal name and row 3 the buyer chosen below. Row 1 has a
    // short name but carries the same long address and bank details.
    const struct {
      int id;
      const char *sname, *pname, *bik;
    } rows[] = {
        {1, "Первый", "Первый", "000000001"},
        {2, "ФармаСнаб",
         "Общество с ограниченной ответственностью \"Фармацевтическая компания СнабЗдравПоставка-Центр\"",
         "047003608"},
        {3, "Аптека", "Общество с ограниченной ответственностью \"Аптека Здоровье плюс\"", "047003609"},
    };
    for (const auto& r : rows) {
      // A statement that has run must be reset before it can be bound and run again.
      ins.reset();
      ins.bindInt(1, r.id);
      ins.bindText(2, QString::fromUtf8(r.sname));
      ins.bindText(3, QString::fromUtf8(r.pname));
      ins.bindText(4, address);
      ins.bindText(5, QString::fromLatin1(r.bik));
      ins.run();
    }
    // The choice goes into the settings, not the table, so it has to be made in addition to the
    // inserts. Documents must be built after it to show this buyer.
    ChooseBuyer(ctx.settings, 3);
  }
  // An invoice whose every second line has a 200-character name, with
  // amounts of six digits and a margin percent of many decimals.
  void hardInvoice(const QString& doc, int lines) {
    QList<TestBillLine> ls;
    for (int k = 1; k <= lines; ++k) {
      TestBillLine l = generatedLine(k);
      if (k % 2 == 0) l.name = longName(k);
      // The figures hang together: 100 x 1298.0254 = 129802.54, 100 x 1427.81 = 142781, 100 x 1820
      // = 182000, and the profit is 182000 - 142781 = 39219. Change one and its partners must
      // follow.
      l.quantity = 100;
      l.priceProducer = 1298.0254;
      l.price = 1427.81;
      l.summ = 142781;
      l.nds10 = 129802.54;
      l.sumWithNds10 = 1298025.4;
      // Prints as 27,45 when rounded to two decimals; the register is checked for that and against
      // the longer 27,4509.
      l.percent = 27.450980392156865;
      l.retail = 1820;
      l.profit = 39219;
      l.income = 182000;
      l.manufacturer = QStringLiteral("Фармстандарт-Лексредства [Россия]");
      ls << l;
    }
    addInvoice(ctx.db, doc, ls);
  }
  // Pages are joined by a form feed, so a searched phrase cannot match across a page break.
  QString pdfText(const QString& path) { return pdfPages(path).join(u'\f'); }
};

// "1-10 11": the rows of each page.
QString spans(const report::Document& d) {
  // One entry for each page: "-" without rows, the bare number for a single row, otherwise first
  // and last. Only the two ends are read, so rows is taken to be in ascending order.
  QStringList out;
  for (const report::Page& p : d.pages)
    out << (p.rows.isEmpty()                 ? QStringLiteral("-")
            : p.rows.size() == 1             ? QString::number(p.rows.first())
                                             : QStringLiteral("%1-%2").arg(p.rows.first()).arg(p.rows.last()));
  return out.join(u' ');
}

TEST_F(Paper, EveryWordStandsInItsBoxOnEveryDocument) {
  realCounterparties();
  ctx.db.exec(QStringLiteral(
      "UPDATE config SET pname = 'Общество с ограниченной ответственностью \"Аптека Здоровье плюс\"'"));
  hardInvoice(QStringLiteral("H-11"), 11);
  // Orders with long names.
  ctx.db.exec(QStringLiteral("INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status) "
                             "VALUES (5, '2026-12-20', '10:00:00', 3, 1298025.4, 'Принят!')"));
  Statement line = ctx.db.prepare(QStringLiteral(
      "INSERT INTO orders (id, Code, Name, Producer, Price, quantity, summ) VALUES (5, ?1, ?2, 'Завод', "
      "'1298025,4', 1, 1298025.4)"));
  Statement price = ctx.db.prepare(QStringLiteral(
      "INSERT INTO price (code, name, producer, price, ExpirationDate, balance) VALUES (?1, ?2, 'З', '10', "
      "'01.2028', '>100')"));
  Statement now = ctx.db.prepare(QStringLiteral("INSERT INTO ordernow (code, quantity, summ) VALUES (?1, 2, 2596050.8)"));
  for (int k = 1; k <= 3; ++k) {
    for (Statement* s : {&line, &price}) {
      s->reset();
      s->bindText(1, QStringLiteral("C%1").arg(k));
      s->bindText(2, longName(k));
      s->run();
    }
    now.reset();
    now.bindText(1, QStringLiteral("C%1").arg(k));
    now.run();
  }
  // Long names make the rows of the note and the register higher: their
  // pages hold fewer rows than the rules allow, and every page prints at
  // the document's own scale.
  const struct {
    const char* name;
    report::Document doc;
    const char* pages;
  } cases[] = {
      {"note", BuildConsignmentNote(ctx, QStringLiteral("H-11")), "1-4 5-11"},
      {"register", BuildPriceRegister(ctx, QStringLiteral("H-11")).value(), "1-3 4-11"},
      {"tags", BuildPriceTags(ctx, QStringLiteral("H-11")).value(), "1-11"},
      {"order", BuildOrderDocument(ctx, 5), "1-3"},
      {"current order", BuildCurrentOrderDocument(ctx, QDate(2026, 12, 21)), "1-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spans(c.doc), QString::fromLatin1(c.pages));
    for (int p = 0; p < c.doc.pageCount(); ++p)
      EXPECT_DOUBLE_EQ(report::pageScale(c.doc, p), report::designScale(c.doc)) << "page " << p + 1;
    // Long names wrap at their own size and their rows grow; only a tag,
    // whose size is fixed, sets them smaller.
    int longNames = 0;
    for (const report::Page& p : c.doc.pages)
      for (const report::TextBox& t : p.texts)
        if (t.text.startsWith(QStringLiteral("Амоксициллин"))) {
          ++longNames;
          if (QByteArray(c.name) != "tags") {
            EXPECT_DOUBLE_EQ(report::fittedPoints(t), t.points);
            EXPECT_GE(t.rect.height(), 3 * t.points * 1.2);
          }
        }
    EXPECT_GE(longNames, 1);
    const QString text = pdfText(expectTextsInTheirBoxes(c.doc, out.path(), QString::fromLatin1(c.name)));
    if (QByteArray(c.name) == "note") {
      // Shipper, consignee, supplier and payer each with the last line of
      // their requisites.
      EXPECT_EQ(text.count(QStringLiteral("БИК")), 4);
      EXPECT_TRUE(text.contains(QStringLiteral("129802,54")));
    }
    if (QByteArray(c.name) == "register") {
      EXPECT_TRUE(text.contains(QStringLiteral("27,45")));
      EXPECT_FALSE(text.contains(QStringLiteral("27,4509")));
      EXPECT_EQ(text.count(QStringLiteral("БИК")), 4);
    }
    if (QByteArray(c.name) == "tags")  // the legal form written short
      EXPECT_TRUE(text.contains(QStringLiteral("ООО \"Аптека Здоровье плюс\""))) << text.toStdString();
  }
}

// Builds the same invoice twice, with short and then with real requisites, so that differences in
// position come from the requisites alone.
TEST_F(Paper, RequisitesGrowAndMoveTheFormDown) {
  addInvoice(ctx.db, QStringLiteral("S"), 1);
  addCounterparty(ctx.db, 2, QStringLiteral("ФармаСнаб"), QStringLiteral("-2"));
  const report::Document shortOnes = BuildConsignmentNote(ctx, QStringLiteral("S"));
  // Clears the short counterparty before ids 1 to 3 are inserted, as id 2 is already taken. The
  // first document must be built before this point.
  ctx.db.exec(QStringLiteral("DELETE FROM contractors"));
  realCounterparties();
  const report::Document longOnes = BuildConsignmentNote(ctx, QStringLiteral("S"));
  // Gives the whole rectangle of the first matching box on page one. A text that is not found
  // gives an empty rectangle at 0.
  auto top = [](const report::Document& d, const QString& text) {
    for (const report::TextBox& t : d.pages[0].texts)
      if (t.text.startsWith(text)) return t.rect;
    return QRectF();
  };
  // Each requisites box is as high as its lines and starts under the one
  // above it; the title and the table move down by as much.
  const QStringList labels = {"Грузоотправитель:", "Грузополучатель:", "Поставщик:", "Плательщик:",
                              "Место деятельности:"};
  double grown = 0;
  // Five labels give four pairs. The last label serves only as the lower edge of the payer's box.
  for (qsizetype i = 0; i + 1 < labels.size(); ++i) {
    const QRectF a = top(longOnes, labels[i]), b = top(longOnes, labels[i + 1]);
    EXPECT_GT(b.top() - a.top(), top(shortOnes, labels[i + 1]).top() - top(shortOnes, labels[i]).top());
  }
  grown = top(longOnes, QStringLiteral("ТОВАРНАЯ НАКЛАДНАЯ")).top() - top(shortOnes, QStringLiteral("ТОВАРНАЯ НАКЛАДНАЯ")).top();
  EXPECT_GT(grown, 30);
  // The table heading has to move by the same distance as the title. If only one of them moved,
  // the form would overlap or tear apart between them.
  EXPECT_DOUBLE_EQ(top(longOnes, QStringLiteral("Код / Серия")).top() - top(shortOnes, QStringLiteral("Код / Серия")).top(),
                   grown);
  expectTextsInTheirBoxes(longOnes, out.path(), QStringLiteral("requisites"));
}

TEST_F(Paper, TotalsAreExactSumsWithTwoDecimals) {
  // 3095,8 three times is 9287,400000000001 in doubles.
  QList<TestBillLine> lines;
  for (int k = 1; k <= 3; ++k) {
    TestBillLine l = generatedLine(k);
    l.nds10 = 3095.8;
    l.profit = 3095.8;
    l.income = 15992.18 + k;
    l.summ = 0.1 * k;
    lines << l;
  }
  addInvoice(ctx.db, QStringLiteral("E"), lines);
  const QString note = pdfText(expectTextsInTheirBoxes(BuildConsignmentNote(ctx, QStringLiteral("E")), out.path(), "note"));
  EXPECT_TRUE(note.contains(QStringLiteral("9287,40"))) << note.toStdString();
  EXPECT_TRUE(note.contains(QStringLiteral("0,60")));  // 0,1 + 0,2 + 0,3
  EXPECT_FALSE(note.contains(QStringLiteral("9287,400")));
  const QString reg = pdfText(expectTextsInTheirBoxes(BuildPriceRegister(ctx, QStringLiteral("E")).value(), out.path(), "reg"));
  EXPECT_TRUE(reg.contains(QStringLiteral("9287,40")));
  EXPECT_TRUE(reg.contains(QStringLiteral("47982,54")));  // 15993,18 + 15994,18 + 15995,18
  EXPECT_FALSE(reg.contains(QStringLiteral("47982,53999")));
}

TEST_F(Paper, DocumentsAreSetInTheWindowsFont) {
  addInvoice(ctx.db, QStringLiteral("F"), 2);
  const QString path = out.filePath("f.pdf");
  ASSERT_TRUE(report::writePdf(BuildConsignmentNote(ctx, QStringLiteral("F")), path));
  QProcess p;
  p.start(QStringLiteral("pdffonts"), {path});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QString fonts = QString::fromUtf8(p.readAllStandardOutput());
  QString family = documentFontFamily();
  family.remove(u' ');
  EXPECT_TRUE(fonts.contains(family)) << fonts.toStdString();
  EXPECT_FALSE(fonts.contains(QStringLiteral("DejaVu"))) << fonts.toStdString();
  // The narrow headings fit their cells at their own size, or nearly.
  for (const report::Document& d :
       {BuildConsignmentNote(ctx, QStringLiteral("F")), BuildPriceRegister(ctx, QStringLiteral("F")).value()}) {
    int headings = 0;
    for (const report::TextBox& t : d.pages[0].texts)
      if (t.text.startsWith(u"Количество") || t.text == u"Наименование") {
        ++headings;
        EXPECT_GE(report::fittedPoints(t), t.points * 0.9) << t.text.toStdString();
      }
    EXPECT_GE(headings, 1) << d.title.toStdString();
  }
}

TEST_F(Paper, ScaleDoesNotDependOnTheLineCount) {
  const struct {
    const char* kind;
    QList<int> lines;
  } cases[] = {{"note", {1, 4, 5, 11, 29, 30, 51}}, {"register", {1, 8, 9, 27, 30, 51}}};
  for (const auto& c : cases) {
    QList<double> scales;
    QList<double> headingHeights;
    for (int n : c.lines) {
      const QString doc = QStringLiteral("%1-%2").arg(QString::fromLatin1(c.kind)).arg(n);
      addInvoice(ctx.db, doc, n);
      const report::Document d = QByteArray(c.kind) == "note" ? BuildConsignmentNote(ctx, doc) : BuildPriceRegister(ctx, doc).value();
      scales << report::fitScale(d);
      const QString path = out.filePath(doc + ".pdf");
      ASSERT_TRUE(report::writePdf(d, path));
      // The 6-pt heading "Код / Серия" as poppler measures it.
      for (const PdfWord& w : pdfWords(path))
        if (w.page == d.pageCount() - 1 && w.text == u"Серия") headingHeights << w.box.height();
    }
    for (double s : scales) {
      EXPECT_DOUBLE_EQ(s, scales.first()) << c.kind;
      EXPECT_GT(s, 0.97) << c.kind;
    }
    ASSERT_EQ(headingHeights.size(), c.lines.size()) << c.kind;
    for (double h : headingHeights) EXPECT_NEAR(h, headingHeights.first(), 0.01) << c.kind;
    // 6 pt at that scale: about 6 * 1.29 points of glyph box.
    EXPECT_GT(headingHeights.first(), 6 * 0.97 * 1.1) << c.kind;
  }
}

TEST_F(Paper, NoteStatesTheAmountInWordsTheRecordsAndItsSheets) {
  QList<TestBillLine> lines;
  for (int k = 1; k <= 30; ++k) lines << generatedLine(k);
  // A line without VAT of 3 packs at 55: column 11 shows 165, so that the
  // column adds up to its total.
  lines[0].nds = QStringLiteral("0");
  lines[0].quantity = 3;
  lines[0].priceProducer = 55;
  lines[0].summ = 165;
  addInvoice(ctx.db, QStringLiteral("W"), lines);
  const report::Document d = BuildConsignmentNote(ctx, QStringLiteral("W"));
  // An assertion that stops the test, because pages 1 and 2 are indexed below.
  ASSERT_EQ(d.pageCount(), 3);
  const QStringList pages = pdfPages(expectTextsInTheirBoxes(d, out.path(), "w"));
  ASSERT_EQ(pages.size(), 3);
  // The first sheet carries no number; numbering shows from the second on.
  EXPECT_FALSE(pages[0].contains(QStringLiteral("Лист")));
  EXPECT_TRUE(pages[1].contains(QStringLiteral("Лист 2")));
  EXPECT_TRUE(pages[2].contains(QStringLiteral("Лист 3")));
  // 165 + 29 x 23,1 = 834,90.
  EXPECT_TRUE(pages[2].contains(QStringLiteral("Восемьсот тридцать четыре рубля девяносто копеек")))
      << pages[2].toStdString();
  // Reads the file written above again in the other mode of pdfPages. value(2) gives an empty
  // string if the page is absent, and simplified() turns line breaks into single spaces, so a
  // phrase wrapped in its box still matches.
  const QString records = pdfPages(out.filePath("w.pdf"), true).value(2).simplified();
  EXPECT_TRUE(records.contains(QStringLiteral("и содержит тридцать порядковых номеров записей")))
      << records.toStdString();
  // Column 11 of the line without VAT and the column's total: 165 + 29 x 21.
  EXPECT_TRUE(pages[0].contains(QStringLiteral("165,00")));
  // 165 + 609 = 774, the total without VAT, as against 834,90 with it in the words above.
  EXPECT_TRUE(pages[2].contains(QStringLiteral("774,00")));
}

// One product code on two lines (two series at two costs), imported and
// priced: the note and the tags print each line once with its own figures.
TEST_F(Paper, TwoLotsOfOneCodeOnTheNoteAndTheTags) {
  writeFile(client.work("lots.500"), twoLotInvoice());
  ASSERT_TRUE(ImportBillFile(ctx, client.work("lots.500")).ok);
  PricingSettings settings = LoadPricingSettings(ctx.db, ctx.settings);
  settings.priceType = 4;  // the supplier's price with VAT, 20 %
  ASSERT_TRUE(PriceInvoice(ctx, QStringLiteral("Н-300"), settings).done);
  // The second lot's VAT as its sum with VAT holds it (363 at 10 %); the
  // kit's file repeats the first lot's 20.
  ctx.db.exec(QStringLiteral("UPDATE Bills SET nds10 = 33 WHERE serial = 'SER2'"));
  const report::Document note = BuildConsignmentNote(ctx, QStringLiteral("Н-300"));
  EXPECT_EQ(spans(note), QStringLiteral("1-2"));
  const QString text = pdfPages(expectTextsInTheirBoxes(note, out.path(), "lots"), true).join(u'\n');
  EXPECT_EQ(text.count(QStringLiteral("Аспирин №10")), 2);
  for (const char* lot : {"SER1", "SER2"}) EXPECT_EQ(text.count(QString::fromLatin1(lot)), 1) << lot;
  // Without VAT 220 - 20 + 363 - 33 = 2 x 100 + 3 x 110, with VAT 220 + 363.
  EXPECT_TRUE(text.contains(QStringLiteral("530,00"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Пятьсот восемьдесят три рубля ноль копеек")));
  EXPECT_TRUE(text.simplified().contains(QStringLiteral("и содержит два порядковых номеров записей")));
  const report::Document tags = BuildPriceTags(ctx, QStringLiteral("Н-300")).value();
  const QString tagText = pdfPages(expectTextsInTheirBoxes(tags, out.path(), "lot-tags")).join(u'\n');
  EXPECT_EQ(tagText.count(QStringLiteral("132,00 Руб.")), 1) << tagText.toStdString();
  EXPECT_EQ(tagText.count(QStringLiteral("145,20 Руб.")), 1);
}

// Needs no database, so it does without the fixture. The cases pick the turns of Russian grammar:
// 11 and 14 take "копеек" although 1 takes "копейка", 21 takes "рубль" again, and thousands are
// feminine where roubles are masculine, as in "Две тысячи два рубля".
TEST(AmountInWords, RoublesAndKopecksInRussian) {
  const struct {
    // Whole kopecks: 123456789 is 1 234 567 roubles 89. The type is 64-bit because the case of
    // five billion roubles, 500000000000, does not fit in 32 bits. A negative amount is worded as
    // its absolute value after "Минус".
    qint64 kopecks;
    const char* words;
  } cases[] = {
      {0, "Ноль рублей ноль копеек"},
      {101, "Один рубль одна копейка"},
      {202, "Два рубля две копейки"},
      {511, "Пять рублей одиннадцать копеек"},
      {2114, "Двадцать один рубль четырнадцать копеек"},
      {44435, "Четыреста сорок четыре рубля тридцать пять копеек"},
      {100000, "Одна тысяча рублей ноль копеек"},
      {200200, "Две тысячи два рубля ноль копеек"},
      {1112100, "Одиннадцать тысяч сто двадцать один рубль ноль копеек"},
      {123456789, "Один миллион двести тридцать четыре тысячи пятьсот шестьдесят семь рублей восемьдесят девять копеек"},
      {500000000000, "Пять миллиардов рублей ноль копеек"},
      {-150, "Минус один рубль пятьдесят копеек"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(amountInWords(Money::fromKopecks(c.kopecks)), QString::fromUtf8(c.words)) << c.kopecks;
  // A bare count has no unit and starts in lower case, as it stands inside a sentence. In 1001 the
  // thousand is feminine and the final one masculine.
  EXPECT_EQ(countInWords(30), QStringLiteral("тридцать"));
  EXPECT_EQ(countInWords(1001), QStringLiteral("одна тысяча один"));
}

TEST_F(Paper, RegisterShowsTheManufacturersAndTheRegisteredPrice) {
  QList<TestBillLine> lines = {generatedLine(1), generatedLine(2)};
  lines[0].jnvl = true;
  addInvoice(ctx.db, QStringLiteral("G"), lines);
  ctx.db.exec(QStringLiteral("UPDATE Bills SET PriceManufacturer = 9.8, gosprice = 10.15 WHERE code = 'C0001'"));
  ctx.db.exec(QStringLiteral("UPDATE Bills SET PriceManufacturer = 9.1, gosprice = NULL WHERE code = 'C0002'"));
  const report::Document d = BuildPriceRegister(ctx, QStringLiteral("G")).value();
  const QString text = pdfText(expectTextsInTheirBoxes(d, out.path(), "g")).simplified();
  // In the row's order: manufacturer's price, registered price, the
  // supplier's price, percent, retail price.
  EXPECT_TRUE(text.contains(QStringLiteral("ДА 2 9,80 10,15 11,55 25,00 14,40"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("НЕТ 2 9,10 11,55 25,00 14,40"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Цена изготовителя без НДС")));
  EXPECT_TRUE(text.contains(QStringLiteral("Цена по госреестру")));
  EXPECT_TRUE(text.contains(QStringLiteral("Цена поставщика")));
}

TEST_F(Paper, TagsOfLinesWithoutARetailPriceAreNotPrinted) {
  QList<TestBillLine> lines = {generatedLine(1), generatedLine(2), generatedLine(3)};
  lines[1].retail = 0;
  lines[1].name = QStringLiteral("Бинт нерасцененный");
  addInvoice(ctx.db, QStringLiteral("U"), lines);
  ctx.db.exec(QStringLiteral("UPDATE margin SET price = NULL WHERE code = 'C0003'"));
  ctx.db.exec(QStringLiteral("UPDATE Bills SET name = 'Вата без цены' WHERE code = 'C0003'"));
  const report::Document d = BuildPriceTags(ctx, QStringLiteral("U")).value();
  ASSERT_EQ(d.pages[0].frames.size(), 1);
  const QString text = pdfText(expectTextsInTheirBoxes(d, out.path(), "u"));
  EXPECT_FALSE(text.contains(QStringLiteral("Бинт")));
  EXPECT_TRUE(text.contains(QStringLiteral("14,40 Руб.")));
  ASSERT_EQ(client.port.messages.size(), 1);
  const QString m = client.port.messages[0];
  EXPECT_TRUE(m.startsWith(QStringLiteral("Не рассчитана розничная цена"))) << m.toStdString();
  EXPECT_TRUE(m.contains(QStringLiteral("Бинт нерасцененный")));
  EXPECT_TRUE(m.contains(QStringLiteral("Вата без цены")));
  EXPECT_FALSE(m.contains(QStringLiteral("Товар 0001")));
}

}  // namespace

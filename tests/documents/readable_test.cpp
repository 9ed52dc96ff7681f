// What an inspector reads off the paper: the columns of the consignment
// note add up row by row and to their totals, whatever the invoice file
// carries in its "sum with VAT" fields; long names and requisites print at
// a readable size on every page; price tags keep their texts whole or cut,
// never tiny and never on a rule. Everything is read back from the PDF.
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

#include "core/Money.h"
#include "counterparties/Counterparties.h"
#include "documents/DocumentsFixture.h"
#include "documents/InvoiceDocuments.h"

using namespace lomerin;
using namespace lomerin::documents;
using namespace lomerin::test;

namespace {

// The words of each printed line of a page, left to right.
QList<QList<PdfWord>> printedLines(const QList<PdfWord>& words, int page) {
  QList<PdfWord> on;
  for (const PdfWord& w : words)
    if (w.page == page) on << w;
  std::sort(on.begin(), on.end(), [](const PdfWord& a, const PdfWord& b) {
    return a.box.center().y() < b.box.center().y();
  });
  QList<QList<PdfWord>> lines;
  for (const PdfWord& w : on) {
    if (lines.isEmpty() || std::abs(lines.last().first().box.center().y() - w.box.center().y()) > 2)
      lines.append(QList<PdfWord>());
    lines.last() << w;
  }
  for (QList<PdfWord>& l : lines)
    std::sort(l.begin(), l.end(), [](const PdfWord& a, const PdfWord& b) { return a.box.left() < b.box.left(); });
  return lines;
}

// "1234,50" as kopecks; none for anything else.
std::optional<qint64> kopecks(const QString& word) {
  static const QRegularExpression amount(QStringLiteral("^-?[0-9]+,[0-9]{2}$"));
  if (!amount.match(word).hasMatch()) return std::nullopt;
  return QString(word).remove(u',').toLongLong();
}

struct NoteFigures {
  struct Row {
    int number = 0;
    qint64 quantity = 0, withoutVat = 0, vat = 0, withVat = 0;
  };
  QList<Row> rows;
  bool totalsFound = false;
  qint64 quantity = 0, withoutVat = 0, vat = 0, withVat = 0;
};

// The goods rows (number, name, serial, "уп.", quantity, price, column 11,
// rate, column 13, price with VAT, column 15) and the "Всего" row.
NoteFigures readNote(const QString& path, int pages) {
  NoteFigures f;
  const QList<PdfWord> words = pdfWords(path);
  for (int p = 0; p < pages; ++p) {
    for (const QList<PdfWord>& line : printedLines(words, p)) {
      QStringList texts;
      for (const PdfWord& w : line) texts << w.text;
      const qsizetype unit = texts.indexOf(QStringLiteral("уп."));
      if (unit > 0 && texts.size() == unit + 8) {
        NoteFigures::Row r;
        r.number = texts[0].toInt();
        r.quantity = texts[unit + 1].toLongLong();
        const std::optional<qint64> c11 = kopecks(texts[unit + 3]), c13 = kopecks(texts[unit + 5]),
                                    c15 = kopecks(texts[unit + 7]);
        if (!c11 || !c13 || !c15) {
          ADD_FAILURE() << "a row that does not read as figures: " << texts.join(u' ').toStdString();
          continue;
        }
        r.withoutVat = *c11;
        r.vat = *c13;
        r.withVat = *c15;
        f.rows << r;
        continue;
      }
      const qsizetype all = texts.indexOf(QStringLiteral("Всего"));
      if (all < 0 || texts.value(all + 1) != u":") continue;  // "Всего :", not "Всего мест"
      const QStringList figures = texts.mid(all + 2);
      // quantity, X, column 11, X, column 13, column 15
      if (figures.size() != 6) {
        ADD_FAILURE() << "the totals row reads " << texts.join(u' ').toStdString();
        continue;
      }
      f.totalsFound = true;
      f.quantity = figures[0].toLongLong();
      f.withoutVat = kopecks(figures[2]).value_or(-1);
      f.vat = kopecks(figures[4]).value_or(-1);
      f.withVat = kopecks(figures[5]).value_or(-1);
    }
  }
  return f;
}

class Readable : public ::testing::Test {
 protected:
  TestClient client;
  ClientContext& ctx = client.ctx;
  QTemporaryDir out;
};

// The invoice file's fields 20 and 22 hold the line's sum with VAT (the
// demo supplier fills them so): column 11 is still the sum without VAT.
TEST_F(Readable, EveryColumnOfTheNoteAddsUpRowByRowAndToItsTotal) {
  for (int rate : {0, 10, 20}) {
    for (int count : {5, 19, 20, 47, 1000}) {
      const QString doc = QStringLiteral("S%1-%2").arg(rate).arg(count);
      SCOPED_TRACE(doc.toStdString());
      QList<TestBillLine> lines;
      for (int k = 1; k <= count; ++k) {
        TestBillLine l = generatedLine(k);
        const qint64 quantity = 1 + (k * 7) % 13;
        const qint64 net = 1000 + (qint64(k) * 7919) % 5000000;  // kopecks a pack
        const qint64 vat = (net * rate + 50) / 100;
        l.quantity = quantity;
        l.nds = QString::number(rate);
        l.priceProducer = double(net) / 100;
        l.price = double(net + vat) / 100;
        l.summ = double((net + vat) * quantity) / 100;
        l.nds10 = rate == 10 ? double(vat * quantity) / 100 : 0;
        l.sumWithNds10 = rate == 10 ? l.summ : 0;
        l.nds18 = rate == 20 ? double(vat * quantity) / 100 : 0;
        l.sumWithNds18 = rate == 20 ? l.summ : 0;
        lines << l;
      }
      addInvoice(ctx.db, doc, lines);
      const report::Document d = BuildConsignmentNote(ctx, doc);
      const QString path = out.filePath(doc + QStringLiteral(".pdf"));
      ASSERT_TRUE(report::writePdf(d, path));
      const NoteFigures f = readNote(path, d.pageCount());
      ASSERT_EQ(f.rows.size(), count);
      ASSERT_TRUE(f.totalsFound);
      qint64 quantity = 0, withoutVat = 0, vat = 0, withVat = 0;
      for (qsizetype i = 0; i < f.rows.size(); ++i) {
        const NoteFigures::Row& r = f.rows[i];
        EXPECT_EQ(r.number, i + 1);
        EXPECT_EQ(r.withoutVat + r.vat, r.withVat) << "row " << r.number;
        if (rate == 0) EXPECT_EQ(r.vat, 0) << "row " << r.number;
        quantity += r.quantity;
        withoutVat += r.withoutVat;
        vat += r.vat;
        withVat += r.withVat;
      }
      EXPECT_EQ(f.quantity, quantity);
      EXPECT_EQ(f.withoutVat, withoutVat);
      EXPECT_EQ(f.vat, vat);
      EXPECT_EQ(f.withVat, withVat);
      EXPECT_EQ(f.withoutVat + f.vat, f.withVat);
    }
  }
}

// A text of exactly `length` letters made of words.
QString lettersLong(const QString& start, int length) {
  const QString words = QStringLiteral(
      " таблетки покрытые пленочной оболочкой 875 мг+125 мг упаковка контурная ячейковая пачка картонная с "
      "инструкцией по медицинскому применению");
  QString t = start;
  while (t.size() < length) t += words;
  return t.left(length).trimmed();
}

void longCounterparties(ClientContext& ctx) {
  Statement ins = ctx.db.prepare(QStringLiteral(
      "INSERT INTO contractors (id, sname, pname, address, CurrentAccount, bank, CorrespondentAccounts, BIK, "
      "Director, BookKeeper, StorageManager, Edit, Type) VALUES (?1, ?2, ?3, ?4, '40702810900000001234', ?5, "
      "'30101810300000000608', '047003608', 'Иванов И.И.', 'Петрова П.П.', 'Сидоров С.С.', 0, '')"));
  for (int id : {2, 3}) {
    ins.reset();
    ins.bindInt(1, id);
    ins.bindText(2, id == 2 ? QStringLiteral("ФармаСнаб") : QStringLiteral("Аптека"));
    ins.bindText(3, lettersLong(QStringLiteral("Общество с ограниченной ответственностью \"Фармация\""), 150));
    ins.bindText(4, lettersLong(QStringLiteral("301234, Российская Федерация, Тульская область, г. Тула, ул."), 150));
    ins.bindText(5, lettersLong(QStringLiteral("Публичное акционерное общество \"Сбербанк России\""), 150));
    ins.run();
  }
  ChooseBuyer(ctx.settings, 3);
}

TEST_F(Readable, LongNamesAndRequisitesPrintAtAReadableSizeOnEveryPage) {
  longCounterparties(ctx);
  QList<TestBillLine> lines;
  for (int k = 1; k <= 19; ++k) {
    TestBillLine l = generatedLine(k);
    l.name = lettersLong(QStringLiteral("Амоксициллин+Клавулановая кислота %1").arg(k, 2, 10, QLatin1Char('0')), 240);
    lines << l;
  }
  addInvoice(ctx.db, QStringLiteral("L-19"), lines);
  const report::Document note = BuildConsignmentNote(ctx, QStringLiteral("L-19"));
  const QString notePath = expectTextsInTheirBoxes(note, out.path(), QStringLiteral("note"));
  const QList<double> noteSizes = medianPointsPerPage(pdfWords(notePath), note.pageCount());
  for (int p = 0; p < note.pageCount(); ++p) EXPECT_GE(noteSizes[p], 7.5) << "note page " << p + 1;
  // Every goods row stands on the paper once, the page rule's most per page
  // kept.
  int rows = 0;
  for (const report::Page& p : note.pages) {
    rows += int(p.rows.size());
    EXPECT_LE(p.rows.size(), 22);
  }
  EXPECT_EQ(rows, 19);
  EXPECT_LE(note.pages[0].rows.size(), 10);

  // A register of 1,000 such lines: every page readable and the page's
  // width used.
  QList<TestBillLine> many;
  for (int k = 1; k <= 1000; ++k) {
    TestBillLine l = generatedLine(k);
    if (k % 3 != 0) l.name = lettersLong(QStringLiteral("Препарат %1").arg(k, 4, 10, QLatin1Char('0')), 240);
    l.manufacturer = QStringLiteral("Фармстандарт-Лексредства [Россия], Курская обл., г. Курск");
    many << l;
  }
  addInvoice(ctx.db, QStringLiteral("L-1000"), many);
  const report::Document reg = BuildPriceRegister(ctx, QStringLiteral("L-1000")).value();
  const QString regPath = out.filePath(QStringLiteral("register.pdf"));
  ASSERT_TRUE(report::writePdf(reg, regPath));
  const QList<PdfWord> words = pdfWords(regPath);
  const QList<double> sizes = medianPointsPerPage(words, reg.pageCount());
  QList<double> right(reg.pageCount(), 0.0);
  for (const PdfWord& w : words) right[w.page] = std::max(right[w.page], w.box.right());
  int printed = 0;
  for (int p = 0; p < reg.pageCount(); ++p) {
    printed += int(reg.pages[p].rows.size());
    EXPECT_GE(sizes[p], 7) << "register page " << p + 1;
    EXPECT_GT(right[p], 842 * 0.85) << "register page " << p + 1;  // A4 landscape is 842 points wide
  }
  EXPECT_EQ(printed, 1000);
}

// Requisites so long that the first page's header alone is taller than a
// page: that page is set smaller to keep them whole, the others are not.
TEST_F(Readable, OneTallPageShrinksItselfOnly) {
  longCounterparties(ctx);
  Statement s = ctx.db.prepare(QStringLiteral("UPDATE contractors SET address = ?1"));
  s.bindText(1, lettersLong(QStringLiteral("301234, Российская Федерация, Тульская область"), 1500));
  s.run();
  addInvoice(ctx.db, QStringLiteral("W-30"), 30);
  const report::Document d = BuildConsignmentNote(ctx, QStringLiteral("W-30"));
  ASSERT_GE(d.pageCount(), 3);
  EXPECT_LT(report::pageScale(d, 0), report::designScale(d));
  for (int p = 1; p < d.pageCount(); ++p) EXPECT_DOUBLE_EQ(report::pageScale(d, p), report::designScale(d)) << p + 1;
  const QString path = expectTextsInTheirBoxes(d, out.path(), QStringLiteral("tall"));
  const QList<double> sizes = medianPointsPerPage(pdfWords(path), d.pageCount());
  for (int p = 1; p < d.pageCount(); ++p) EXPECT_GE(sizes[p], 7.5) << "page " << p + 1;
}

TEST_F(Readable, PriceTagsKeepTheirSizeAndStayOffTheRules) {
  {
    Statement s = ctx.db.prepare(QStringLiteral("UPDATE config SET pname = ?1"));
    s.bindText(1, lettersLong(QStringLiteral("Общество с ограниченной ответственностью \"Аптечная сеть Здоровье\""),
                              150));
    s.run();
  }
  QList<TestBillLine> lines = {generatedLine(1), generatedLine(2)};
  lines[0].name = lettersLong(QStringLiteral("Амоксициллин+Клавулановая кислота"), 200);
  lines[0].manufacturer = lettersLong(QStringLiteral("Сандоз д.д. [Словения] для Лек фармацевтической компании"), 200);
  lines[1].retail = 1234567.89;
  addInvoice(ctx.db, QStringLiteral("T-2"), lines);
  ctx.db.exec(QStringLiteral("UPDATE Bills SET country = 'Соединённое Королевство Великобритании и Северной Ирландии' "
                             "WHERE code = 'C0001'"));
  const report::Document tags = BuildPriceTags(ctx, QStringLiteral("T-2")).value();
  const QString path = expectTextsInTheirBoxes(tags, out.path(), QStringLiteral("tags"));
  expectWordsClearOfRules(tags, path, QStringLiteral("tags"));
  const QList<PdfWord> words = pdfWords(path);
  ASSERT_FALSE(words.isEmpty());
  double smallest = 100;
  for (const PdfWord& w : words) smallest = std::min(smallest, pdfPoints(w));
  EXPECT_GE(smallest, 5.9);  // 6 pt, to the reading's precision
  // The long texts begin as they stand and end with "…"; the short ones
  // are whole.
  const QString text = pdfPages(path).join(u'\n');
  EXPECT_TRUE(text.contains(QStringLiteral("ООО \"Аптечная сеть"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Амоксициллин+Клавулановая")));
  EXPECT_TRUE(text.contains(QStringLiteral("Страна: Соединённое")));
  EXPECT_GE(text.count(u'…'), 4);
  EXPECT_TRUE(text.contains(QStringLiteral("Товар 0002")));
  EXPECT_TRUE(text.contains(QStringLiteral("годен до: 01.01.2029")));
  EXPECT_EQ(text.count(QStringLiteral("14,40 Руб.")), 1);
  // A dear product's price is whole, never cut.
  EXPECT_EQ(text.count(QStringLiteral("1234567,89 Руб.")), 1) << text.toStdString();
}

}  // namespace

// The invoice file import: fields and conversions, the header from the last
// line, replacement by document number, and a file that cannot be read.
#include <gtest/gtest.h>

#include "InvoiceKit.h"
#include "invoices/InvoiceImport.h"
#include "invoices/InvoiceViews.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Feeds invoice files built in memory through the import and checks what reaches the tables. One
// good file fills three of them: BillList gets a single header, Bills a row for each line of
// goods, and margin a matching row whose prices are still null. The tests lean on the default line
// of the kit, number Н-100 and code 1001, and override just the fields they are about. Every test
// starts with its own client, but imports within one test share its database, so a second import
// under the same number replaces the first.
class InvoiceImport : public ::testing::Test {
 protected:
  TestClient c;
  Database& db() { return c.ctx.db; }
  // Goes through a real file because the import takes a path. The name matters as well: an error
  // message quotes it, which is why the tests of bad files pass one of their own.
  BillImportResult import(const QByteArray& bytes, const QString& name = "77.500") {
    writeFile(c.work(name), bytes);
    return ImportBillFile(c.ctx, c.work(name));
  }
};

}  // namespace

TEST_F(InvoiceImport, HeaderFromLastLineWithCountAndTotal) {
  const BillImportResult r = import(invoiceFile({
      invoiceLine({{2, "1"}, {8, "10.50"}, {25, "Д-1"}}),
      invoiceLine({{2, "2"}, {8, "20"}}),
      invoiceLine({{2, "3"}, {8, "0.25"}, {25, "Д-3"}, {26, "02.02.2026"}, {27, "17.12.2026"}, {28, "14 дней"},
                   {29, "ФармОпт Юг"}, {30, "Филиал Юг"}}),
  }));
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(r.docs, QStringList{"Н-100"});
  Statement h = db().prepare(
      "SELECT quantity, summ, contract, DateContract, DateOfShipment, PayTime, producer, filial, data FROM BillList");
  ASSERT_TRUE(h.next());
  // The count is the number of lines, not of packs, and the total adds up field 8: 10.50 + 20 +
  // 0.25 = 30.75.
  EXPECT_EQ(h.integer(0), 3);
  EXPECT_DOUBLE_EQ(h.real(1), 30.75);
  // The first line says Д-1 and the last Д-3, so a header taken from any line but the last would
  // show here.
  EXPECT_EQ(h.text(2), "Д-3");
  EXPECT_EQ(h.text(3), "02.02.2026");
  EXPECT_EQ(h.text(4), "17.12.2026");
  EXPECT_EQ(h.text(5), "14 дней");
  EXPECT_EQ(h.text(6), "ФармОпт Юг");
  EXPECT_EQ(h.text(7), "Филиал Юг");
  // The invoice date is stored year first, while the contract and shipment dates above keep the
  // form they have in the file.
  EXPECT_EQ(h.text(8), "2026-12-15");
  EXPECT_FALSE(h.next());
  EXPECT_EQ(count(db(), "Bills"), 3);
  EXPECT_EQ(count(db(), "margin"), 3);
  // The pricing rows exist as soon as the invoice is stored, but hold nulls until it is priced. A
  // null price therefore means not priced yet, which is different from 0.
  EXPECT_EQ(scalar(db(), "SELECT count(*) FROM margin WHERE margin IS NULL AND percent IS NULL AND price IS NULL "
                         "AND profit IS NULL AND income IS NULL").toInt(), 3);
  EXPECT_EQ(scalar(db(), "SELECT count(*) FROM Bills WHERE cennik_counts = 1").toInt(), 3);
}

// The invoice's total is the exact sum of its lines: 2,000 lines of
// 999 889 901,01 added as doubles drift by two kopecks.
TEST_F(InvoiceImport, TotalIsTheExactSumOfTheLines) {
  QStringList lines;
  for (int k = 1; k <= 2000; ++k)
    lines << invoiceLine({{1, "Н-2000"}, {2, QString::number(k)}, {6, "999889901.01"}, {7, "1"}, {8, "999889901.01"}});
  ASSERT_TRUE(import(invoiceFile(lines)).ok);
  InvoiceTable list;
  loadInvoiceList(list, db(), QDate(2026, 12, 1), QDate(2026, 12, 31));
  ASSERT_EQ(list.rowCount(), 1);
  EXPECT_EQ(list.text(0, list.column("Сумма")), "1999779802020,00");
  // The lines view's footer says the same.
  InvoiceTable view;
  loadInvoiceLines(view, db(), "Н-2000");
  ASSERT_EQ(view.rowCount(), 2000);
  EXPECT_EQ(view.footer(view.column("Сумма")), "1999779802020,00");
}

// Every line is numbered by its place among its document's lines, and its
// pricing row carries the same number: one product code on two lines (two
// series) makes two lines.
TEST_F(InvoiceImport, EachLineHasItsOwnNumber) {
  ASSERT_TRUE(import(twoLotInvoice()).ok);
  // The lines of A-1 are split by one of B-2, so numbering by place in the file would give the
  // second A-1 line the number 3.
  ASSERT_TRUE(import(invoiceFile({invoiceLine({{1, "A-1"}, {2, "7"}}), invoiceLine({{1, "B-2"}, {2, "8"}}),
                                  invoiceLine({{1, "A-1"}, {2, "9"}})}),
                     "78.500")
                  .ok);
  auto lines = [&](const char* table) {
    QStringList out;
    // A table name cannot be a bound parameter in SQL, so it is put into the text; both callers
    // pass a literal.
    Statement st = db().prepare(QStringLiteral("SELECT doc, line, code FROM %1 ORDER BY doc, line").arg(table));
    while (st.next()) out << QStringLiteral("%1 %2 %3").arg(st.text(0), st.text(1), st.text(2));
    return out;
  };
  // The A-1 line with code 9 is third in the file but second in its document, hence A-1 2 9. Both
  // tables are held to the same list, since the number is what ties a pricing row to its line when
  // a code repeats.
  const QStringList want{"A-1 1 7", "A-1 2 9", "B-2 1 8", "Н-300 1 1001", "Н-300 2 1001"};
  EXPECT_EQ(lines("Bills"), want);
  EXPECT_EQ(lines("margin"), want);
  EXPECT_EQ(scalar(db(), "SELECT serial FROM Bills WHERE doc = 'Н-300' AND line = 2").toString(), "SER2");
}

TEST_F(InvoiceImport, EveryFieldAndItsConversion) {
  // The single space in field 19 is read back as nds10, the empty field 20 as SumWithNDS10 and
  // field 21 as nds18. The apostrophes in the maker's name are dropped on the way in.
  const BillImportResult r = import(invoiceFile({invoiceLine({{5, "Фарм'а О'Кей"}, {19, " "}, {20, ""}, {21, "1.5"}})}));
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  Statement b = db().prepare(
      "SELECT doc, code, data, name, manufacturer, price, quantity, summ, ExpirationDate, ean, serial, certificate, "
      "gosprice, jnvl, PriceManufacturerNDS, PriceManufacturer, PriceProducer, nds, nds10, SumWithNDS10, nds18, "
      "SumWithNDS18, summ0, gtd, producer, country FROM Bills");
  ASSERT_TRUE(b.next());
  EXPECT_EQ(b.text(0), "Н-100");
  EXPECT_EQ(b.text(1), "1001");
  EXPECT_EQ(b.text(2), "2026-12-15");
  EXPECT_EQ(b.text(3), "Аспирин таб. 500мг N10");
  EXPECT_EQ(b.text(4), "Фарма ОКей");
  EXPECT_DOUBLE_EQ(b.real(5), 110);
  EXPECT_EQ(b.integer(6), 2);
  EXPECT_DOUBLE_EQ(b.real(7), 220);
  EXPECT_EQ(b.text(8), "01.01.2029");
  EXPECT_EQ(b.text(9), "4600000000017");
  EXPECT_EQ(b.text(10), "SER01");
  EXPECT_EQ(b.text(11), "РОСС RU.001");
  EXPECT_DOUBLE_EQ(b.real(12), 95.5);
  EXPECT_EQ(b.integer(13), 0);
  EXPECT_DOUBLE_EQ(b.real(14), 100);
  EXPECT_DOUBLE_EQ(b.real(15), 90.91);
  EXPECT_DOUBLE_EQ(b.real(16), 100);
  EXPECT_EQ(b.integer(17), 10);
  // A single space is 0; an empty field is null.
  EXPECT_FALSE(b.isNull(18));
  // The null check and the value are separate because a line with 0 and a line with nothing must
  // stay distinguishable.
  EXPECT_DOUBLE_EQ(b.real(18), 0);
  EXPECT_TRUE(b.isNull(19));
  EXPECT_DOUBLE_EQ(b.real(20), 1.5);
  EXPECT_FALSE(b.isNull(21));
  EXPECT_DOUBLE_EQ(b.real(21), 0);
  EXPECT_FALSE(b.isNull(22));
  EXPECT_EQ(b.text(23), "10130000/01");
  EXPECT_EQ(b.text(24), "ФармОпт");
  EXPECT_EQ(b.text(25), "Германия");
}

TEST_F(InvoiceImport, VitalFlagOnlyForOne) {
  // The flag is compared as it stands, without trimming or reading it as a word: a 1 after a space
  // and True both give 0.
  const std::pair<const char*, int> cases[] = {{"1", 1}, {"0", 0}, {"", 0}, {"True", 0}, {" 1", 0}};
  QStringList lines;
  int code = 0;
  for (const auto& [flag, _] : cases) lines << invoiceLine({{2, QString::number(++code)}, {14, flag}});
  ASSERT_TRUE(import(invoiceFile(lines)).ok);
  // The counter restarts so that both loops give a case the same code; True, the fourth case, is
  // code 4 in each.
  code = 0;
  for (const auto& [flag, expected] : cases)
    EXPECT_EQ(scalar(db(), "SELECT jnvl FROM Bills WHERE code = ?1", {QString::number(++code)}).toInt(), expected)
        << flag;
}

TEST_F(InvoiceImport, LongerLinesLineEndsAndByteOrderMark) {
  // A 33-field line, LF and CR line ends, a UTF-8 file with its mark.
  ASSERT_TRUE(import(invoiceFile({invoiceLine({{2, "1"}}) + "\tлишнее\tещё", invoiceLine({{2, "2"}})}, "\n")).ok);
  EXPECT_EQ(count(db(), "Bills"), 2);
  // The country is the last of the 31 regular fields. It is still found with two more behind it,
  // because fields are counted from the start of the line.
  EXPECT_EQ(scalar(db(), "SELECT country FROM Bills WHERE code = '1'").toString(), "Германия");
  // A new document number keeps these lines apart from the two stored just before.
  ASSERT_TRUE(import(invoiceFile({invoiceLine({{1, "Н-2"}, {2, "1"}}), invoiceLine({{1, "Н-2"}, {2, "2"}})}, "\r")).ok);
  EXPECT_EQ(count(db(), "Bills", "Н-2"), 2);
  ASSERT_TRUE(import("\xEF\xBB\xBF" + invoiceLine({{1, "Н-3"}, {4, "Ёлка"}}).toUtf8() + "\r\n").ok);
  // The document number is the first field, right after the mark. Finding the row by Н-3 shows
  // that the mark did not become part of the number.
  EXPECT_EQ(scalar(db(), "SELECT name FROM Bills WHERE doc = 'Н-3'").toString(), "Ёлка");
}

// An invoice that arrives again as it is stored changes nothing: its
// retail prices and price tag counts stay. One that differs in anything the
// file carries (a price, a line more or less, the header) replaces it
// whole, and the result says so.
TEST_F(InvoiceImport, ArrivingAgainReplacesTheStoredInvoiceOnlyWhenItDiffers) {
  const QStringList lines = {invoiceLine({{2, "1"}}), invoiceLine({{2, "2"}})};
  ASSERT_TRUE(import(invoiceFile(lines)).ok);
  const auto work = [&] {
    db().exec("UPDATE margin SET percent = 20, price = 132, margin = 22");
    db().exec("UPDATE Bills SET cennik_counts = 3");
  };
  work();
  BillImportResult r = import(invoiceFile(lines));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.docs, QStringList{"Н-100"});
  EXPECT_TRUE(r.replaced.isEmpty());
  EXPECT_TRUE(replacedInvoicesText(r).isEmpty());
  EXPECT_EQ(count(db(), "BillList"), 1);
  EXPECT_EQ(count(db(), "Bills"), 2);
  EXPECT_EQ(scalar(db(), "SELECT count(*) FROM margin WHERE price = 132").toInt(), 2);
  EXPECT_EQ(scalar(db(), "SELECT count(*) FROM Bills WHERE cennik_counts = 3").toInt(), 2);

  const struct {
    const char* what;
    QStringList lines;
  } changes[] = {
      {"a price", {invoiceLine({{2, "1"}}), invoiceLine({{2, "2"}, {6, "111.00"}})}},
      {"a line less", {invoiceLine({{2, "1"}})}},
      {"a line more", {invoiceLine({{2, "1"}}), invoiceLine({{2, "2"}}), invoiceLine({{2, "3"}})}},
      {"the lines' order", {invoiceLine({{2, "2"}}), invoiceLine({{2, "1"}})}},
      {"the header", {invoiceLine({{2, "1"}}), invoiceLine({{2, "2"}, {28, "60 дней"}})}},
  };
  for (const auto& k : changes) {
    ASSERT_TRUE(import(invoiceFile(lines)).ok) << k.what;
    work();
    r = import(invoiceFile(k.lines));
    ASSERT_TRUE(r.ok) << k.what;
    EXPECT_EQ(r.replaced, QStringList{"Н-100"}) << k.what;
    EXPECT_EQ(r.pricesDropped, QStringList{"Н-100"}) << k.what;
    EXPECT_EQ(count(db(), "BillList"), 1) << k.what;
    EXPECT_EQ(count(db(), "Bills"), k.lines.size()) << k.what;
    EXPECT_EQ(count(db(), "margin"), k.lines.size()) << k.what;
    EXPECT_EQ(scalar(db(), "SELECT count(*) FROM margin WHERE price IS NULL AND percent IS NULL").toInt(),
              k.lines.size()) << k.what;
    EXPECT_EQ(scalar(db(), "SELECT count(*) FROM Bills WHERE cennik_counts = 1").toInt(), k.lines.size()) << k.what;
  }
  // Told which invoice: priced ones must be priced again.
  EXPECT_EQ(replacedInvoicesText(r), "Накладная Н-100 получена повторно с изменениями и заменена новой. Розничные "
                                     "цены, рассчитанные по ней, удалены: расцените накладную заново.");
  r = import(invoiceFile(lines));
  EXPECT_EQ(r.pricesDropped, QStringList{});
  EXPECT_EQ(replacedInvoicesText(r), "Накладная Н-100 получена повторно с изменениями и заменена новой.");
}

// A file with two document numbers: each document gets its own header
// (from its own last line, with its own line count and total) and its
// lines, numbered from 1.
TEST_F(InvoiceImport, TwoDocumentNumbersGiveTwoHeaders) {
  const BillImportResult r = import(invoiceFile({
      invoiceLine({{1, "A-1"}, {2, "1"}, {8, "10"}, {25, "Д-1"}}),
      invoiceLine({{1, "B-2"}, {2, "3"}, {8, "1.5"}, {25, "Д-2"}}),
      invoiceLine({{1, "A-1"}, {2, "2"}, {8, "5"}, {25, "Д-3"}}),
  }));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.docs, (QStringList{"A-1", "B-2"}));
  EXPECT_EQ(count(db(), "Bills", "A-1"), 2);
  EXPECT_EQ(count(db(), "Bills", "B-2"), 1);
  Statement h = db().prepare("SELECT doc, quantity, summ, contract FROM BillList ORDER BY doc");
  QStringList headers;
  while (h.next()) headers << QStringLiteral("%1 %2 %3 %4").arg(h.text(0)).arg(h.integer(1)).arg(h.real(2)).arg(h.text(3));
  EXPECT_EQ(headers, (QStringList{"A-1 2 15 Д-3", "B-2 1 1.5 Д-2"}));
}

// The invoice's date in every form a supplier writes it, stored the same
// way whichever reading takes it; an impossible day refuses the file.
TEST_F(InvoiceImport, DatesInEveryForm) {
  const struct {
    const char* text;
    const char* stored;  // empty: refused
  } cases[] = {
      {"15.12.2026", "2026-12-15"}, {" 15.12.2026 ", "2026-12-15"}, {"5.1.2027", "2027-01-05"},
      {"05.1.2027", "2027-01-05"},  {"29.02.2028", "2028-02-29"},   {"29.02.2027", ""},
      {"00.12.2026", ""},           {"15.13.2026", ""},             {"15.12.26", ""},
      {"15-12-2026", ""},           {"1a.12.2026", ""},             {"31.04.2026", ""},
      {"01.01.0001", "0001-01-01"}, {"31.12.9999", "9999-12-31"},   {"01.01.0000", ""},
  };
  for (const auto& k : cases) {
    db().exec("DELETE FROM Bills");
    db().exec("DELETE FROM BillList");
    db().exec("DELETE FROM margin");
    const BillImportResult r = import(invoiceFile({invoiceLine({{3, QString::fromUtf8(k.text)}})}));
    if (!*k.stored) {
      EXPECT_FALSE(r.ok) << k.text;
      continue;
    }
    ASSERT_TRUE(r.ok) << k.text << ": " << r.error.toStdString();
    EXPECT_EQ(scalar(db(), "SELECT data FROM Bills").toString(), QString::fromLatin1(k.stored)) << k.text;
    EXPECT_EQ(scalar(db(), "SELECT data FROM BillList").toString(), QString::fromLatin1(k.stored)) << k.text;
  }
}

// A file that cannot be read whole stores nothing, and an invoice stored
// before under its number stays as it was.
TEST_F(InvoiceImport, BrokenFileStoresNothingAndNamesTheLine) {
  // This invoice has the same number as the bad files below, so each of them would replace it if
  // it were accepted.
  ASSERT_TRUE(import(invoiceFile({invoiceLine({{2, "1"}})})).ok);
  db().exec("UPDATE margin SET price = 132");
  const struct {
    const char* what;
    QString badLine;
    const char* mentions;
  } cases[] = {
      {"30 fields", invoiceLine().section(u'\t', 0, 29), "полей 30"},
      {"text as price", invoiceLine({{6, "сто"}}), "'сто'"},
      {"comma decimal", invoiceLine({{8, "10,5"}}), "'10,5'"},
      {"quantity with fraction", invoiceLine({{7, "1.5"}}), "'1.5'"},
      {"no date", invoiceLine({{3, ""}}), "дат"},
      {"impossible date", invoiceLine({{3, "31.02.2026"}}), "31.02.2026"},
  };
  for (const auto& k : cases) {
    const BillImportResult r =
        import(invoiceFile({invoiceLine({{2, "1"}}), invoiceLine({{2, "2"}}), k.badLine}), "88.500");
    EXPECT_FALSE(r.ok) << k.what;
    EXPECT_TRUE(r.error.contains("88.500")) << k.what << ": " << r.error.toStdString();
    EXPECT_TRUE(r.error.contains("строка 3")) << k.what << ": " << r.error.toStdString();
    EXPECT_TRUE(r.error.contains(QString::fromUtf8(k.mentions))) << k.what << ": " << r.error.toStdString();
    EXPECT_TRUE(r.docs.isEmpty());
    EXPECT_EQ(count(db(), "Bills"), 1) << k.what;
    EXPECT_EQ(count(db(), "BillList"), 1) << k.what;
    // The price set by hand is still there, so the old rows were not removed and written again
    // either.
    EXPECT_DOUBLE_EQ(scalar(db(), "SELECT price FROM margin").toDouble(), 132) << k.what;
  }
}

TEST_F(InvoiceImport, EmptyFileMakesNoHeader) {
  const BillImportResult r = import(QByteArray());
  // A file without lines counts as a success with no documents; a caller that needs an invoice has
  // to look at docs as well as ok.
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.docs.isEmpty());
  EXPECT_EQ(count(db(), "BillList"), 0);
  EXPECT_EQ(count(db(), "Bills"), 0);
}

// Empty lines and lines of spaces, anywhere in the file (a trailing one is
// common in files other programs write), are skipped: the header counts the
// lines of goods only. A bad line after a blank one still refuses the file
// and is named by its place in the file.
TEST_F(InvoiceImport, BlankLinesAreSkipped) {
  const BillImportResult r = import(invoiceFile(
      {invoiceLine({{2, "1"}, {8, "10"}}), "", "   ", invoiceLine({{2, "2"}, {8, "5"}}), " \t ", ""}));
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  // Of the six lines two are goods. The one made of spaces around a tab would split into two
  // fields, so it has to be recognised as blank before fields are counted.
  EXPECT_EQ(r.lines, 2);
  EXPECT_EQ(count(db(), "Bills"), 2);
  EXPECT_EQ(scalar(db(), "SELECT quantity FROM BillList").toInt(), 2);
  EXPECT_DOUBLE_EQ(scalar(db(), "SELECT summ FROM BillList").toDouble(), 15);

  const BillImportResult bad = import(invoiceFile({invoiceLine({{2, "1"}}), "", invoiceLine({{6, "сто"}})}), "88.500");
  EXPECT_FALSE(bad.ok);
  // The bad line is the second line of goods but the third in the file, and the message gives the
  // place a person would find in an editor.
  EXPECT_TRUE(bad.error.contains("строка 3")) << bad.error.toStdString();
}

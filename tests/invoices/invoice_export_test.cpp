// The invoice export read back with independent readers (dbfread, xlrd):
// the columns of the staging table, the four file types, the DOS texts and
// the progress window.
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "InvoiceKit.h"
#include "invoices/InvoiceExport.h"
#include "invoices/InvoiceImport.h"
#include "support/ExportReader.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Checks what an exported invoice holds by importing a small file, exporting it and reading the
// result back from disk. The fixture stores three lines under one document number and a price list
// that knows one of the products, so values such as null come from known gaps in the data. The
// tests pick columns by position, which makes this list the key to the indexes below: first[16] is
// REGPRC and first[24] is DAG. The file header and the staging table are expected in the same
// order, so moving a column in the export changes both this list and those indexes.
const QStringList kFields = {"NDOC",  "DATEDOC", "CODEPST", "NAME",   "QNT",    "NDS",    "PRICE1",   "PRICE1N",  "PRICE2",
                             "PRICE2N", "GDATE", "FIRM",    "EAN13",  "SER",    "SERTIF", "GNVLS",    "REGPRC",   "NUMGTD",
                             "SUMPAY", "nds10",  "nds18",   "SumNDS10", "SumNDS18", "SUM0", "DAG"};

// Turns each callback into one string, so a test can compare the whole sequence, order included,
// with a single list.
struct Progress : ExportProgress {
  QStringList events;
  void open(const QString& caption, const QString& text, int n) override {
    events << caption + " | " + text + " | " + QString::number(n);
  }
  void step(int position) override { events << QString::number(position); }
  void close() override { events << "close"; }
};

class InvoiceExport : public ::testing::Test {
 protected:
  TestClient c;
  void SetUp() override {
    // Each line carries something the tests look for: field 14 marks the first as vital, fields 6
    // and 16 give the second its own prices, and the empty field 13 leaves the third without a
    // register price.
    writeFile(c.work("1.500"),
              invoiceFile({invoiceLine({{1, "Н-15"}, {2, "1001"}, {4, "Аспирин №10"}, {5, "Байер Фарма"}, {14, "1"}}),
                           invoiceLine({{1, "Н-15"}, {2, "1002"}, {4, "Бинт"}, {6, "12.5"}, {16, "9.95"}}),
                           invoiceLine({{1, "Н-15"}, {2, "1003"}, {4, "Вата"}, {13, ""}})}));
    ASSERT_TRUE(ImportBillFile(c.ctx, c.work("1.500")).ok);
    // Only code 1001 gets a price list row, so the DAG column of the other two lines has nothing
    // to show.
    c.ctx.db.exec("INSERT INTO price (code, name, dag) VALUES ('1001', 'Аспирин', 'Склад Б')");
  }
  QString out(const QString& name) { return c.work(name); }
};

}  // namespace

TEST_F(InvoiceExport, WindowsDbfHoldsEveryColumnAsText) {
  Progress p;
  ASSERT_TRUE(ExportInvoice(c.ctx, "Н-15", InvoiceExportType::Dbf, out("inv"), &p));
  // The total comes first, then one step for each row counted from 1, then the close.
  EXPECT_EQ(p.events, (QStringList{"Экспорт данных | Экспортируем данные, всего 3 записей | 3", "1", "2", "3", "close"}));
  const QJsonObject dbf = readExport(out("inv.dbf"));
  EXPECT_EQ(dbfFieldNames(dbf), kFields);
  // This header byte tells a reader which code page the text is in; the DOS type below carries
  // 0x65 instead.
  EXPECT_EQ(dbf["language_driver"].toInt(), 0xC9);
  for (const QJsonValue& f : dbf["fields"].toArray()) EXPECT_EQ(f["type"].toString(), "C") << f["name"].toString().toStdString();
  const QJsonArray rows = dbf["records"].toArray();
  ASSERT_EQ(rows.size(), 3);
  const QStringList first = texts(rows[0].toArray());
  // Columns 0 to 11 at once, NDOC to FIRM. Numbers are written with a decimal comma, so 90.91
  // comes out as 90,91.
  EXPECT_EQ(first.mid(0, 12), (QStringList{"Н-15", "15.12.2026", "1001", "Аспирин №10", "2", "10", "100", "90,91", "110",
                                           "100", "01.01.2029", "Байер Фарма"}));
  EXPECT_EQ(first[15], "1");              // GNVLS of a vital line
  EXPECT_EQ(first[16], "95,5");           // REGPRC
  EXPECT_EQ(first[21], "220");            // SumNDS10
  EXPECT_EQ(first[22], "0");              // SumNDS18, a single space in the file
  EXPECT_EQ(first[24], "Склад Б");        // DAG from the price list
  const QStringList second = texts(rows[1].toArray());
  EXPECT_EQ(second[15], "");              // not vital
  EXPECT_EQ(second[8], "12,5");
  EXPECT_EQ(second[7], "9,95");
  EXPECT_EQ(second[24], "null");          // not in the price list
  EXPECT_EQ(texts(rows[2].toArray())[16], "null");  // no register price
  // The staging table is left empty, with the columns of the file.
  EXPECT_EQ(count(c.ctx.db, "export"), 0);
  EXPECT_EQ(c.ctx.db.columns("export"), kFields);
}

TEST_F(InvoiceExport, DosDbfConvertsTheMarkedColumnsOnly) {
  ASSERT_TRUE(ExportInvoice(c.ctx, "Н-15", InvoiceExportType::DosDbf, out("dos")));
  const QJsonObject dbf = readExport(out("dos.dbf"));
  EXPECT_EQ(dbf["language_driver"].toInt(), 0x65);
  const QJsonArray raw = dbf["raw"].toArray()[0].toArray();
  // The reader gives the raw bytes of a field as hex text. Only the beginning is compared, because
  // a DBF text field is padded to its full width.
  auto starts = [&](int col, const QByteArray& bytes) {
    EXPECT_TRUE(raw[col].toString().startsWith(QString::fromLatin1(bytes.toHex()))) << kFields[col].toStdString() << " "
                                                                                     << raw[col].toString().toStdString();
  };
  starts(0, encode866("Н-15"));
  starts(3, encode866("Аспирин №10"));
  starts(11, encode866("Байер Фарма"));
  starts(24, encode866("Склад Б"));
  // These four values are plain ASCII, whose bytes are the same in code page 866 and in
  // Windows-1251.
  starts(1, QByteArray("15.12.2026"));
  starts(2, QByteArray("1001"));
  starts(10, QByteArray("01.01.2029"));
  starts(15, QByteArray("1"));
  const QStringList first = texts(dbf["records"].toArray()[0].toArray());
  EXPECT_EQ(first[3], "Аспирин №10");  // read by its own code page
  EXPECT_EQ(first[6], "100");
}

// A DOS workbook holds what the DOS bytes read as Windows-1251 make.
TEST_F(InvoiceExport, WorkbooksWindowsAndDos) {
  ASSERT_TRUE(ExportInvoice(c.ctx, "Н-15", InvoiceExportType::Xls, out("win")));
  ASSERT_TRUE(ExportInvoice(c.ctx, "Н-15", InvoiceExportType::DosXls, out("dos")));
  const QJsonArray win = xlsRows(readExport(out("win.xls")));
  const QJsonArray dos = xlsRows(readExport(out("dos.xls")));
  // One header row and three invoice lines, so cell(win, 1, 3) is the name on the first line.
  ASSERT_EQ(win.size(), 4);
  ASSERT_EQ(dos.size(), 4);
  QStringList header;
  for (const QJsonValue& cell : win[0].toArray()) header << cell["value"].toString();
  EXPECT_EQ(header, kFields);
  auto cell = [](const QJsonArray& rows, int r, int col) { return rows[r].toArray()[col].toObject()[QStringLiteral("value")].toString(); };
  EXPECT_EQ(cell(win, 1, 3), "Аспирин №10");
  EXPECT_EQ(cell(win, 1, 7), "90,91");
  EXPECT_EQ(cell(dos, 1, 3), decode1251(encode866("Аспирин №10")));
  EXPECT_EQ(cell(dos, 1, 11), decode1251(encode866("Байер Фарма")));
  EXPECT_EQ(cell(dos, 1, 1), "15.12.2026");
  EXPECT_EQ(cell(dos, 1, 15), "1");
  EXPECT_EQ(cell(dos, 2, 15), "");
}

TEST_F(InvoiceExport, ExtensionIsAlwaysAppendedAndTheDialogCanBeCancelled) {
  ASSERT_TRUE(ExportInvoice(c.ctx, "Н-15", "dbf", out("inv.dbf")));
  EXPECT_FALSE(readFile(out("inv.dbf.dbf")).isEmpty());
  // The two calls below use up these answers in turn. The first is a cancelled dialog and returns
  // false. The second picks filter 2, counted from 1, which is *.xls (DOS) in the list below, so
  // the file is asked.xls.
  c.port.saveChoices = {SaveChoice{false, {}, 1}, SaveChoice{true, out("asked"), 2}};
  EXPECT_FALSE(ExportInvoiceAsked(c.ctx, "Н-15"));
  EXPECT_TRUE(ExportInvoiceAsked(c.ctx, "Н-15"));
  EXPECT_FALSE(readFile(out("asked.xls")).isEmpty());
  EXPECT_FALSE(ExportInvoice(c.ctx, "Н-15", "csv", out("x")));
  EXPECT_TRUE(c.port.messages.last().contains("csv"));
  // The position in this list selects the type, so its order has to stay in step with the code
  // that reads the chosen index.
  EXPECT_EQ(invoiceExportFilters(), (QStringList{"*.dbf (DOS)", "*.xls (DOS)", "*.dbf (WIN)", "*.xls (WIN)"}));
}

// One product code on two lines: a row for each line, in the file's order.
TEST_F(InvoiceExport, TwoLotsOfOneCodeAreTwoRows) {
  writeFile(c.work("lots.500"), twoLotInvoice());
  ASSERT_TRUE(ImportBillFile(c.ctx, c.work("lots.500")).ok);
  ASSERT_TRUE(ExportInvoice(c.ctx, "Н-300", InvoiceExportType::Dbf, out("lots")));
  const QJsonArray rows = readExport(out("lots.dbf"))["records"].toArray();
  ASSERT_EQ(rows.size(), 2);
  const QStringList first = texts(rows[0].toArray()), second = texts(rows[1].toArray());
  // Code, series, price and quantity. Both rows share code 1001, so the other three values show
  // that each row was filled from its own line and not twice from the first match.
  EXPECT_EQ((QStringList{first[2], first[13], first[8], first[4]}), (QStringList{"1001", "SER1", "110", "2"}));
  EXPECT_EQ((QStringList{second[2], second[13], second[8], second[4]}), (QStringList{"1001", "SER2", "121", "3"}));
}

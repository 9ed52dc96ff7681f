#include <gtest/gtest.h>

#include "OrdersFixture.h"
#include "core/Text.h"
#include "orders/OrderImport.h"
#include "orders/XlsSheet.h"
#include "price/TableExport.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

struct Import : ::testing::Test {
  TestClient c;
  Database& db = c.ctx.db;
  void SetUp() override {
    addProducts(db, {{"12345", "Аспирин", "10,50", 0, 1, "", "A-1"},
                     {"222", "Бинт", "2,00", 0, 1, "", "777"},
                     {"223", "Бинт 2", "3,00", 0, 1, "", "777"},
                     {"300", "Без своего кода", "1,00", 0, 1, "", ""}});
  }
  QString textFile(const QByteArray& bytes) {
    const QString path = c.work("order.txt");
    writeFile(path, bytes);
    return path;
  }
  QString xlsFile(const QList<QVariantList>& rows) {
    ExportTable t;
    t.fields = {{"Код", ExportFieldType::Text}, {"Наименование", ExportFieldType::Text},
                {"Количество", ExportFieldType::Integer}};
    t.rows = rows;
    const QString path = c.work("order.xls");
    WriteXls(t, path);
    return path;
  }
  std::vector<std::tuple<QString, qint64, double>> lines() {
    Statement st = db.prepare("SELECT code, quantity, summ FROM ordernow ORDER BY rowid");
    std::vector<std::tuple<QString, qint64, double>> out;
    while (st.next()) out.emplace_back(st.text(0), st.integer(1), st.real(2));
    return out;
  }
};

}  // namespace

TEST_F(Import, TextLinesBySupplierCode) {
  addOrderLine(db, "222", 1, 2.0);
  const QString path = textFile(encode1251("12345;3\r\n999;4\r\n12345;1;лишнее\r\n"));
  const OrderImportResult r = ImportOrderFile(c.ctx, OrderImportFormat::Text, path);
  ASSERT_TRUE(r.imported) << c.port.events.join("\n").toStdString();
  EXPECT_EQ(r.added, 2);
  EXPECT_EQ(r.skipped, 1);
  const auto l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[1], std::make_tuple(QString("12345"), qint64(3), 31.5));
  EXPECT_EQ(l[2], std::make_tuple(QString("12345"), qint64(1), 10.5));
  EXPECT_EQ(c.port.messages.last(), "Заявка импортированна!!!");
  EXPECT_TRUE(c.port.texts.value("MoreInfoMemo").startsWith("Импорт от "));
  EXPECT_EQ(c.port.texts.value("MoreInfoMemo"),
            "Импорт от " + configText(db, "DateOfOrder").mid(8, 2) + "." + configText(db, "DateOfOrder").mid(5, 2) + "." +
                configText(db, "DateOfOrder").left(4) + " в " + configText(db, "TimeOfOrder"));
  EXPECT_TRUE(QFile::exists(path));  // the chosen file is kept
}

TEST_F(Import, UnknownCodesOnlyStillReportAnImport) {
  const OrderImportResult r = ImportOrderFile(c.ctx, OrderImportFormat::Text, textFile("1;1\r\n2;2\r\n"));
  EXPECT_TRUE(r.imported);
  EXPECT_EQ(r.added, 0);
  EXPECT_EQ(c.port.messages.last(), "Заявка импортированна!!!");
}

// A line that cannot be read stops the import with the file and the line
// named, and nothing of the import stays.
TEST_F(Import, MalformedLineLeavesTheOrderAsItWas) {
  const std::pair<QByteArray, QString> cases[] = {
      {"12345;3\r\n12345\r\n", "строка 2"},
      {"12345;3\r\n222;3\r\n12345;два\r\n", "строка 3"},
      {"12345;99999999999\r\n", "строка 1"},
  };
  addOrderLine(db, "222", 1, 2.0);
  for (const auto& [bytes, where] : cases) {
    c.port.messages.clear();
    const OrderImportResult r = ImportOrderFile(c.ctx, OrderImportFormat::Text, textFile(bytes));
    EXPECT_FALSE(r.imported);
    ASSERT_EQ(c.port.messages.size(), 1);
    EXPECT_TRUE(c.port.messages[0].contains("order.txt")) << c.port.messages[0].toStdString();
    EXPECT_TRUE(c.port.messages[0].contains(where)) << c.port.messages[0].toStdString();
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_TRUE(configText(db, "DateOfOrder").isEmpty());
  }
  EXPECT_FALSE(ImportOrderFile(c.ctx, OrderImportFormat::Text, c.work("missing.txt")).imported);
}

TEST_F(Import, ExcelRowsByThePharmacysCode) {
  const OrderImportResult r =
      ImportOrderFile(c.ctx, OrderImportFormat::Excel,
                      xlsFile({{"A-1", "Аспирин", 2}, {"777", "Бинт", 5}, {"777", "Бинт", 1}, {"нет", "x", 1},
                               {"", "пустая строка", 3}}));
  ASSERT_TRUE(r.imported) << c.port.events.join("\n").toStdString();
  const auto l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], std::make_tuple(QString("12345"), qint64(2), 21.0));
  // The first product of the code; a repeated row is a second line.
  EXPECT_EQ(l[1], std::make_tuple(QString("222"), qint64(5), 10.0));
  EXPECT_EQ(l[2], std::make_tuple(QString("222"), qint64(1), 2.0));
  EXPECT_EQ(c.port.messages.last(), "Заявка импортированна!!!");
}

TEST_F(Import, ExcelHeaderOnlyAddsNothing) {
  EXPECT_TRUE(ImportOrderFile(c.ctx, OrderImportFormat::Excel, xlsFile({})).imported);
  EXPECT_TRUE(lines().empty());
}

TEST_F(Import, ExcelBadQuantityAndNoWorkbook) {
  const QString bad = xlsFile({{"A-1", "Аспирин", 2}, {"777", "Бинт", QVariant()}});
  EXPECT_FALSE(ImportOrderFile(c.ctx, OrderImportFormat::Excel, bad).imported);
  EXPECT_TRUE(c.port.messages.last().contains("строка 3")) << c.port.messages.last().toStdString();
  EXPECT_TRUE(lines().empty());
  EXPECT_FALSE(ImportOrderFile(c.ctx, OrderImportFormat::Excel, textFile("12345;1\r\n")).imported);
  EXPECT_TRUE(c.port.messages.last().contains("order.txt"));
}

// A damaged workbook on which the Excel library the client once used read
// out of its bounds (found by fuzzing): its directory names no "Workbook"
// stream (xlrd finds none either). It is refused naming the file, in the
// reading process, and the current order stays as it was.
TEST_F(Import, DamagedWorkbookIsToldAndTheProgramGoesOn) {
  const QString damaged = QStringLiteral(LOMERIN_SOURCE_DIR) + "/fuzz/known/order_excel-freexl-iconv-stack-underflow.xls";
  ASSERT_TRUE(QFile::exists(damaged));
  const QString path = c.work("damaged.xls");
  ASSERT_TRUE(QFile::copy(damaged, path));
  const auto result = ImportOrderFile(c.ctx, OrderImportFormat::Excel, path);
  ASSERT_FALSE(c.port.messages.isEmpty());
  EXPECT_FALSE(result.imported);
  EXPECT_EQ(lastXlsReaderStatus(), 0);
  EXPECT_TRUE(c.port.messages.last().contains("damaged.xls")) << c.port.messages.last().toStdString();
  EXPECT_TRUE(c.port.messages.last().contains("не книга Excel 97-2003")) << c.port.messages.last().toStdString();
  EXPECT_TRUE(lines().empty());
  // A sound workbook still reads after that, through the same child process.
  const XlsSheet sheet = readXlsSheet(xlsFile({{"A-1", "Аспирин", 2}}));
  ASSERT_EQ(sheet.rows.size(), 2u);
  EXPECT_EQ(sheet.rows[1], (QStringList{"A-1", "Аспирин", "2"}));
}

TEST_F(Import, DbfFormatDoesNothing) {
  EXPECT_FALSE(ImportOrderFile(c.ctx, OrderImportFormat::Dbf, textFile("12345;1\r\n")).imported);
  EXPECT_TRUE(c.port.events.isEmpty());
}

// Blank lines (empty, spaces, a trailing one) are skipped; a real error
// after them still stops the import and is named by its place in the file.
TEST_F(Import, BlankLinesAreSkipped) {
  OrderImportResult r = ImportOrderFile(c.ctx, OrderImportFormat::Text, textFile("12345;3\r\n\r\n   \r\n222;1\r\n \r\n"));
  ASSERT_TRUE(r.imported) << c.port.messages.join("\n").toStdString();
  EXPECT_EQ(r.added, 2);
  EXPECT_EQ(r.skipped, 0);
  r = ImportOrderFile(c.ctx, OrderImportFormat::Text, textFile("12345;3\r\n\r\n12345\r\n"));
  EXPECT_FALSE(r.imported);
  EXPECT_TRUE(c.port.messages.last().contains("строка 3")) << c.port.messages.last().toStdString();
}

// A file the user chose is bounded like one fetched from the server: what
// is not a regular file, or is larger than the order files' ceiling
// ([Transfer] OrderMaxMB), is refused with a message before it is read.
TEST_F(Import, LocalFilesThatAreNoOrderAreRefused) {
  c.ctx.settings.writeString("Transfer", "OrderMaxMB", "1");
  const QString big = textFile(QByteArray((1 << 20) + 10, '1'));
  const struct {
    QString path;
    OrderImportFormat format;
    const char* says;
  } cases[] = {
      {"/dev/zero", OrderImportFormat::Text, "не является обычным файлом"},
      {"/dev/zero", OrderImportFormat::Excel, "не является обычным файлом"},
      {c.root(), OrderImportFormat::Text, "не является обычным файлом"},
      {big, OrderImportFormat::Text, "больше 1 МБ"},
      {big, OrderImportFormat::Excel, "больше 1 МБ"},
  };
  for (const auto& k : cases) {
    c.port.messages.clear();
    EXPECT_FALSE(ImportOrderFile(c.ctx, k.format, k.path).imported) << k.path.toStdString();
    ASSERT_EQ(c.port.messages.size(), 1) << k.path.toStdString();
    EXPECT_TRUE(c.port.messages[0].contains(QString::fromUtf8(k.says))) << c.port.messages[0].toStdString();
  }
  EXPECT_TRUE(lines().empty());
}

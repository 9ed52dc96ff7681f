// The batch operations of the orders, run as the program against a real
// FTP server.
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include "support/BatchFixture.h"

#include "support/Supplier.h"
#include "OrdersFixture.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Each test starts with a running FTP server, a base the program has already opened once, a
// registration code and two products. The tests work only through whole runs of the program and
// then look at its output, its exit code, the server's folder and the base.
class OrderBatch : public BatchFixture {
 protected:

  void SetUp() override {
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    layOut(ftp.root());
    pointAtFtp();
    // The program runs once before the base is opened here, so the code and the products are
    // written into the same base that later runs use.
    ASSERT_EQ(run({"--batch", "status"}).code, 0);
    Database db;
    db.open(work("base.abs"), false);
    setConfigValue(db, "RegistrationCode", "68501");
    // Product 100 has a barcode and product 200 has none. The load-order test needs both, one to
    // be matched by barcode and the other by name.
    addProducts(db, {{"100", "Аспирин", "10,50", 0, 1, "4600000000011"}, {"200", "Бинт", "5,00"}});
  }
  // Opens the base anew for each count, so the result is what finished runs left on file, and no
  // handle of the test outlives the call.
  int rows(const char* sql) {
    Database db;
    db.open(work("base.abs"), false);
    return count(db, sql);
  }
};

}  // namespace

TEST_F(OrderBatch, ImportThenSend) {
  writeFile(work("in.txt"), "100;4\r\n200;1\r\n");
  BatchRun r = run({"--batch", "import-order", work("in.txt")});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Заявка импортированна!!!"));
  EXPECT_EQ(rows("SELECT count(*) FROM ordernow"), 2);

  // Without --yes the question is answered No: nothing is sent.
  r = run({"--batch", "send-order"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(QDir(ftp.root()).entryList({"*.zak"}).isEmpty());

  r = run({"--batch", "send-order", "--yes"});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  // The file's name is taken from the server's folder instead of being worked out here, and the
  // output must then mention that same name.
  const QStringList sent = QDir(ftp.root()).entryList({"*.zak"});
  ASSERT_EQ(sent.size(), 1);
  EXPECT_TRUE(r.out.contains(sent[0])) << r.out.toStdString();
  // A sent order leaves the current order and becomes one history record, however many lines it
  // had: two lines here, one row in orderlist.
  EXPECT_EQ(rows("SELECT count(*) FROM ordernow"), 0);
  EXPECT_EQ(rows("SELECT count(*) FROM orderlist WHERE status = 'Отправлено!'"), 1);
}

// A line above the stock (12) is named in the output; --yes, which agrees
// to the send, agrees to it too, and the order goes as it stands.
TEST_F(OrderBatch, ALineAboveTheStockIsNamedAndSentWithYes) {
  writeFile(work("in.txt"), "100;40\r\n200;1\r\n");
  ASSERT_EQ(run({"--batch", "import-order", work("in.txt")}).code, 0);
  BatchRun r = run({"--batch", "send-order"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(QDir(ftp.root()).entryList({"*.zak"}).isEmpty());
  // The refused run left the lines in the current order, so this one sends them without a second
  // import.
  r = run({"--batch", "send-order", "--yes"});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("В заказе имеются позиции с необычным количеством!!!")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Аспирин — 40 шт.: больше остатка 12")) << r.out.toStdString();
  EXPECT_EQ(QDir(ftp.root()).entryList({"*.zak"}).size(), 1);
}

TEST_F(OrderBatch, LoadOrderPrintsTheListsAndLoadsWithYes) {
  // The codes X1 to X3 belong to no product. X1 is found by its barcode, that of product 100,
  // although its name is foreign; X3 has no barcode and is found by the name of product 200; X2
  // matches neither way. That gives two lines to load and one missing.
  writeFile(work("zakaz.txt"), encode1251("X1;чужое;4600000000011;3\r\nX2;Нет;4600000000099;1\r\nX3;Бинт;;2\r\n"));
  BatchRun r = run({"--batch", "load-order", work("zakaz.txt")});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Список для загрузки в текущий заказ: 2")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Отсутсвующий в прайсе товар: 1"));
  EXPECT_EQ(rows("SELECT count(*) FROM ordernow"), 0);
  r = run({"--batch", "load-order", work("zakaz.txt"), "--yes"});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_EQ(rows("SELECT count(*) FROM ordernow"), 2);
}

// The printed reject list carries the barcodes as the file has them.
TEST_F(OrderBatch, PrintedRejectListKeepsBarcodes) {
  // Neither item is in the price list, so both are rejected. Handled as a number, the first
  // barcode would lose its leading zeros, and the second, with 20 digits, would not fit a signed
  // 64-bit integer.
  writeFile(work("zakaz.txt"), encode1251("X1;Зеленка;0012345678905;3\r\nX2;Йод;12345678901234567890;1\r\n"));
  ASSERT_EQ(run({"--batch", "load-order", work("zakaz.txt")}).code, 0);
  const QString pdf = dir.filePath("rejects.pdf");
  // The print run is given no order file, so its list can only come from what the load-order run
  // before it left behind.
  const BatchRun r = run({"--batch", "print", "reject-list", "--pdf", pdf});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  QProcess text;
  // The final "-" sends the extracted text to standard output. If pdftotext cannot be started, the
  // wait below returns false and the test stops there.
  text.start("pdftotext", {"-enc", "UTF-8", pdf, "-"});
  ASSERT_TRUE(text.waitForFinished(30000));
  const QString printed = QString::fromUtf8(text.readAllStandardOutput());
  EXPECT_TRUE(printed.contains("0012345678905")) << printed.toStdString();
  EXPECT_TRUE(printed.contains("12345678901234567890")) << printed.toStdString();
}

// The program killed while the order file is on its way: neither the
// history nor the current order shows anything of it.
TEST(OrderBatchKilled, MidUploadLeavesTheOrderUnsent) {
  SftpServerOptions o;
  // Makes the server hang during the upload, which gives the kill a moment it can hit reliably.
  o.stallWriteAfter = 10;
  SftpServer sftp(o);
  ASSERT_TRUE(sftp.start()) << sftp.error().toStdString();
  layOut(sftp.root());
  QTemporaryDir dir;
  // The port is filled in first, then the three strings in one call, so a percent sign inside the
  // password or the fingerprint is not taken for a placeholder.
  writeFile(dir.filePath("Supplier.ini"),
            encode1251(QStringLiteral("[Supplier]\r\nOwnServerSftpAddress=127.0.0.1:%1\r\nOwnServerAccount=%2\r\n"
                                      "OwnServerPassword=%3\r\nOwnServerHostKey=%4\r\n")
                           .arg(sftp.port())
                           .arg(sftp.user(), sftp.password(), sftp.fingerprint())));
  writeFile(dir.filePath("profile/Lomerin/Config.ini"), "[Connection]\r\nSFTP=1\r\n");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("USERPROFILE", dir.filePath("profile"));
  env.insert("LOMERIN_SUPPLIER_INI", dir.filePath("Supplier.ini"));
  env.insert("LOMERIN_KEY_DIR", dir.filePath("keys"));
  const QString base = dir.filePath("profile/Lomerin/base.abs");
  {
    // This block ends before the send starts, so the test's own database handle is closed while
    // the program works on the base.
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LOMERIN_BINARY), {"--batch", "status"});
    ASSERT_TRUE(p.waitForFinished(60000));
    Database db;
    db.open(base, false);
    setConfigValue(db, "RegistrationCode", "68501");
    addProducts(db, {{"100", "Аспирин"}, {"200", "Бинт"}});
    addOrderLine(db, "100", 2, 21.0);
    addOrderLine(db, "200", 1, 10.5);
  }
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(LOMERIN_BINARY), {"--batch", "send-order", "--yes"});
  ASSERT_TRUE(p.waitForStarted());
  bool stalled = false;
  // Waits about 60 seconds at most (600 times 100 ms) and gives up early if the program ends. The
  // short waitForFinished paces the loop and also lets QProcess notice that end.
  for (int i = 0; i < 600 && !stalled && p.state() == QProcess::Running; ++i) {
    p.waitForFinished(100);
    stalled = sftp.events().join("\n").contains("stall upload");
  }
  // Without a stall seen, the kill could fall before or after the upload, and the counts below
  // would prove nothing about its middle.
  ASSERT_TRUE(stalled) << QString::fromUtf8(p.readAllStandardOutput()).toStdString();
  p.kill();
  ASSERT_TRUE(p.waitForFinished(30000));
  Database db;
  db.open(base, false);
  EXPECT_EQ(count(db, "SELECT count(*) FROM orderlist"), 0);
  EXPECT_EQ(count(db, "SELECT count(*) FROM orders"), 0);
  EXPECT_EQ(count(db, "SELECT count(*) FROM ordernow WHERE quantity > 0"), 2);
}

// A device given as the file (it would be read without end) is refused at
// once with a message, and the run exits 1.
TEST_F(OrderBatch, DeviceInsteadOfAFileIsRefused) {
  for (const char* op : {"load-order", "import-order"}) {
    const BatchRun r = run({"--batch", op, "/dev/zero"});
    EXPECT_EQ(r.code, 1) << op;
    EXPECT_TRUE(r.out.contains("не является обычным файлом")) << op << ": " << r.out.toStdString();
  }
}

// Workbooks given to the batch: load-order takes text only and says so;
// import-order names a renamed .xlsx and what to save it as, and stops at a
// formula error naming its cell.
TEST_F(OrderBatch, WorkbooksAreNamedForWhatTheyAre) {
  // The macro is joined to the path at compile time, so it has to be defined as a string literal.
  const QString folder = QStringLiteral(LOMERIN_SOURCE_DIR "/tests/orders/workbooks/");
  const struct {
    QStringList args;
    int code;
    QStringList says;
  } cases[] = {
      {{"load-order", folder + "formulas.xls"}, 1, {"книга Excel 97-2003 (.xls)", "только текстовые файлы"}},
      {{"load-order", folder + "xlsx-renamed.xls"}, 1, {"(.xlsx)", "только текстовые файлы"}},
      {{"import-order", folder + "xlsx-renamed.xls"}, 1, {"(.xlsx)", "не поддерживаются", "Книга Excel 97-2003 (*.xls)"}},
      {{"import-order", folder + "formula-error.xls"}, 1, {"строка 3", "C3", "#DIV/0!"}},
  };
  for (const auto& k : cases) {
    const BatchRun r = run(QStringList{"--batch"} + k.args);
    EXPECT_EQ(r.code, k.code) << r.out.toStdString();
    for (const QString& s : k.says) EXPECT_TRUE(r.out.contains(s)) << r.out.toStdString();
    // This complaint about too few fields belongs to text lines; seeing it would mean that a
    // workbook had been read as text.
    EXPECT_FALSE(r.out.contains("меньше четырех полей")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("(код")) << r.out.toStdString();
  }
  // Checked after all four runs, so rows standing before the formula error must not have stayed
  // either.
  EXPECT_EQ(rows("SELECT count(*) FROM ordernow"), 0);
}

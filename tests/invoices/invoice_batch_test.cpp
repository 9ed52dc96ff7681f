// The invoice operations of the batch mode, the program run as a pharmacy
// schedules it, against a real FTP server.
#include <QProcess>
#include <gtest/gtest.h>

#include "support/BatchFixture.h"

#include "InvoiceKit.h"
#include "support/Supplier.h"
#include "support/ExportReader.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

class InvoiceBatch : public BatchFixture {
 protected:

  void SetUp() override {
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    layOut(ftp.root(), "500");
    writeFile(ftp.path("500.ini"),
              encode1251("500;0;Тверская область;25;20;15;Аптека Здоровье;0; ;0;ООО Аптека;;;;;;25;25\r\n"));
    pointAtFtp();
  }
};

}  // namespace

TEST_F(InvoiceBatch, GetPriceAndExport) {
  ASSERT_EQ(run({"--batch", "register", "500"}).code, 0);
  writeFile(ftp.path("1.500"),
            invoiceFile({invoiceLine({{1, "Н-1"}, {2, "1001"}, {4, "Бинт"}}),
                         invoiceLine({{1, "Н-1"}, {2, "1002"}, {4, "Вата"}, {6, "50.00"}, {17, "45.45"}})}));
  BatchRun r = run({"--batch", "get-invoices"});
  ASSERT_EQ(r.code, 0) << r.lines().join("\n").toStdString();
  EXPECT_TRUE(r.lines().contains("Н-1")) << r.lines().join("\n").toStdString();
  EXPECT_TRUE(r.lines().contains("Обмен завершен"));
  EXPECT_FALSE(QFile::exists(ftp.path("1.500")));

  // The stored settings: rounding to kopecks, type 3, 20 %.
  r = run({"--batch", "price-invoice", "Н-1"});
  ASSERT_EQ(r.code, 0) << r.lines().join("\n").toStdString();
  // The priced lines come last, before the window title that ends every run.
  EXPECT_EQ(r.lines().mid(r.lines().size() - 3, 2), (QStringList{"1001\t20\t132,00", "1002\t20\t60,00"}))
      << r.lines().join("\n").toStdString();

  r = run({"--batch", "export-invoice", "Н-1", "dbf-dos", dir.filePath("out")});
  ASSERT_EQ(r.code, 0) << r.lines().join("\n").toStdString();
  EXPECT_EQ(readExport(dir.filePath("out.dbf"))["records"].toArray().size(), 2);

  EXPECT_EQ(run({"--batch", "price-invoice", "Н-404"}).code, 1);
  EXPECT_EQ(run({"--batch", "export-invoice", "Н-1", "pdf", dir.filePath("x")}).code, 1);

  // Nothing left: the backup question answered No, or Yes with --yes.
  r = run({"--batch", "get-invoices"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.lines().filter("проверить на запасном?").size() == 1) << r.lines().join("\n").toStdString();
  EXPECT_EQ(run({"--batch", "get-invoices", "--yes"}).code, 0);
}

// A file that is not fetched whole (the server announces less than it
// holds) stays on the server, the others are stored, and the run exits 1.
class InvoiceBatchShortSize : public InvoiceBatch {
 protected:
  void SetUp() override {
    FtpServerOptions o;
    o.announceSize = 600;
    o.announceMask = "1.500";
    ftp.setOptions(o);
    InvoiceBatch::SetUp();
  }
};

TEST_F(InvoiceBatchShortSize, FileNotFetchedWholeExitsWithOne) {
  ASSERT_EQ(run({"--batch", "register", "500"}).code, 0);
  QStringList lines;
  for (int i = 0; i < 40; ++i) lines << invoiceLine({{1, "Н-1"}, {2, QString::number(1000 + i)}});
  writeFile(ftp.path("1.500"), invoiceFile(lines));
  writeFile(ftp.path("2.500"), invoiceFile({invoiceLine({{1, "Н-2"}})}));
  const BatchRun r = run({"--batch", "get-invoices"});
  EXPECT_EQ(r.code, 1) << r.out.toStdString();
  EXPECT_TRUE(r.lines().contains("Н-2")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Неверный контроль размера накладной 1.500")) << r.out.toStdString();
  EXPECT_TRUE(QFile::exists(ftp.path("1.500")));
  EXPECT_FALSE(QFile::exists(ftp.path("2.500")));
}

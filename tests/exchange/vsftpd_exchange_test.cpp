// The main exchanges against Debian's vsftpd, chrooted as suppliers run it:
// a server that has MDTM but no MLST, answers its own way and lists with
// masks. Price update, invoices, rejections, an order, the acceptance and
// the version notice of the status pass.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

#include "invoices/InvoiceDownload.h"
#include "invoices/InvoiceKit.h"
#include "orders/OrderSending.h"
#include "orders/OrdersFixture.h"
#include "price/PriceGenerator.h"
#include "price/PriceUpdate.h"
#include "rejections/RejectionServer.h"
#include "rejections/Rejections.h"
#include "status/StatusPass.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

QString priceLine(const QString& name, const QString& code) {
  return QStringList{name, code, "уп", "01.01.2028", "Озон", "12", "10,50", "10", " ", "0", "0", "1", "D1", " ", " ",
                     "4600000000001", " ", " ", "0", "0"}
      .join(';');
}

class VsftpdExchange : public ::testing::Test {
 protected:
  Vsftpd server;
  TestClient c;

  void SetUp() override {
    if (!server.start()) {
      // Chrooting needs root (the tests and CI run as root here).
      if (!Vsftpd::program().isEmpty() && ::geteuid() != 0) GTEST_SKIP() << server.error().toStdString();
      FAIL() << server.error().toStdString();
    }
    SupplierSettings& s = c.ctx.supplier;
    s.ownServerFtpHost = s.hostingFtpHost = QStringLiteral("127.0.0.1:%1").arg(server.port());
    s.ownServerAccount = s.hostingFtpAccount = server.user();
    s.ownServerPassword = s.hostingFtpPassword = server.password();
    c.ctx.sftpChecked = false;
    layOut(server.root(), "500");
    writeFile(server.path("500.ini"), encode1251(settingsLine("500") + "\r\n"));
    setConfigValue(c.ctx.db, "RegistrationCode", "500");
  }
  bool onServer(const QString& name) const { return QFile::exists(server.path(name)); }
};

}  // namespace

// The date of the price list comes from MDTM (vsftpd has no MLST): a fresh
// list is loaded and reported, a stale one refused.
TEST_F(VsftpdExchange, PriceUpdateReadsTheDateFromMdtm) {
  writeFile(server.path("PriceOb.abf"), CompressPriceText(encode1251(priceLine("Аспирин", "1001") + "\r\n")));
  EXPECT_EQ(UpdatePriceList(c.ctx, {}), PriceUpdateResult::Updated) << c.port.messages.join(" | ").toStdString();
  EXPECT_EQ(c.ctx.db.scalar("SELECT code FROM price").toString(), "1001");
  EXPECT_TRUE(onServer("ClientUpdates/500"));
  EXPECT_EQ(c.port.messages.last(), "Обмен с сервером завершен!");

  QFile f(server.path("PriceOb.abf"));
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
  f.close();
  c.port.messages.clear();
  EXPECT_EQ(UpdatePriceList(c.ctx, {}), PriceUpdateResult::NotUpdated);
  ASSERT_FALSE(c.port.messages.isEmpty());
  EXPECT_TRUE(c.port.messages[0].startsWith("Прайс-лист на сервере не актуален")) << c.port.messages[0].toStdString();
}

TEST_F(VsftpdExchange, InvoicesAndRejections) {
  writeFile(server.path("1.500"), invoiceFile({invoiceLine({{1, "Н-1"}, {2, "1"}}), invoiceLine({{1, "Н-1"}, {2, "2"}})}));
  writeFile(server.path("2.501"), invoiceFile({invoiceLine({{1, "Н-2"}})}));
  const BillDownloadResult bills = GetBills(c.ctx);
  EXPECT_EQ(bills.docs, QStringList{"Н-1"}) << c.port.messages.join(" | ").toStdString();
  EXPECT_EQ(count(c.ctx.db, "Bills", "Н-1"), 2);
  EXPECT_FALSE(onServer("1.500"));
  EXPECT_TRUE(onServer("2.501"));

  writeFile(server.path("rejections/OT1.500"), rejectionFile({rejectionLine("1", "Аспирин")}));
  writeFile(server.path("rejections/OT2.5001"), rejectionFile({rejectionLine("2", "Бинт")}));
  const RejectionRunResult rejections = GetRejections(c.ctx);
  EXPECT_TRUE(rejections.completed) << c.port.messages.join(" | ").toStdString();
  EXPECT_EQ(rejections.imported, QStringList{"OT1.500"});
  EXPECT_FALSE(onServer("rejections/OT1.500"));
  EXPECT_TRUE(onServer("rejections/OT2.5001"));
}

TEST_F(VsftpdExchange, OrderReachesTheServer) {
  addProducts(c.ctx.db, {{"100", "Аспирин", "10,50"}});
  addOrderLine(c.ctx.db, "100", 2, 21.0);
  CurrentOrderView view;
  view.refresh(c.ctx.db, {});
  c.port.answers = {true};
  const SendOrderResult r = SendOrder(c.ctx, view, {});
  ASSERT_TRUE(r.sent) << c.port.messages.join(" | ").toStdString();
  const QStringList zak = QDir(server.root()).entryList({"*.zak"}, QDir::Files);
  ASSERT_EQ(zak, QStringList{r.fileName});
  const QByteArray bytes = readFile(server.path(r.fileName));
  // Whole: the size the name carries ("...@<size>.zak").
  EXPECT_TRUE(r.fileName.endsWith(QStringLiteral("@%1.zak").arg(bytes.size()))) << r.fileName.toStdString();
  EXPECT_TRUE(bytes.startsWith("100;")) << bytes.toStdString();
}

// The status pass: an acceptance file, the version notice and a rejection
// file of the pass's own letters.
TEST_F(VsftpdExchange, StatusPass) {
  Statement ins = c.ctx.db.prepare("INSERT INTO orderlist (id, OrderDate, status, guid) VALUES (1, '2026-12-21', ?1, ?2)");
  ins.bindText(1, "Отправлено!").bindText(2, "g-1");
  ins.run();
  writeFile(server.path("g-1.otk"), "");
  writeFile(server.path("version"), "2.0.1\r\n");
  writeFile(server.path("rejections/\u041E\u04421.500"), rejectionFile({rejectionLine("1", "Аспирин")}));
  QStringList versions;
  StatusPassHooks hooks;
  hooks.showUpdateNotice = [&](const QString& v) { versions << v; };
  const StatusPassReport r = RunStatusPass(takeStatusSnapshot(c.ctx), hooks);
  EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(" | ").toStdString();
  EXPECT_EQ(r.acceptedGuids, QStringList{"g-1"});
  EXPECT_EQ(versions, QStringList{"2.0.1"});
  EXPECT_EQ(r.importedFiles, QStringList{"\u041E\u04421.500"});
  EXPECT_FALSE(onServer("g-1.otk"));
  EXPECT_FALSE(onServer("rejections/\u041E\u04421.500"));
}

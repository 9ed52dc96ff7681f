// "Получить накладные" against real FTP and SFTP servers on 127.0.0.1: the
// names and masks of head and branch pharmacies, the size check, a broken
// file that must not be lost, the backup server, and the messages.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "InvoiceKit.h"
#include "database/ConfigRow.h"
#include "support/Supplier.h"
#include "invoices/InvoiceDownload.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

QString settingsLine(const QString& branch) {
  return QStringLiteral("500;0;Тверская область;25;20;15;Аптека Здоровье;%1;Филиал;0;ООО Аптека;;;;;;25;25").arg(branch);
}

QByteArray bill(const QString& doc, int lines = 1) {
  QStringList text;
  for (int i = 0; i < lines; ++i) text << invoiceLine({{1, doc}, {2, QString::number(100 + i)}});
  return invoiceFile(text);
}

// A pharmacy with client code 500 and a branch code ("0" for none) at a
// supplier reached over FTP or SFTP.
class Download {
 public:
  Download(bool sftp, const QString& branch, FtpServerOptions ftpOptions = {}, SftpServerOptions sftpOptions = {})
      : overSftp(sftp), branch_(branch), ftp(ftpOptions), sftpServer(sftpOptions) {}

  bool overSftp;
  QString branch_;
  FtpServer ftp;
  SftpServer sftpServer;
  TestClient c;

  QString root() const { return overSftp ? sftpServer.root() : ftp.root(); }
  QString prefix() const { return branch_ == u"0" ? QStringLiteral("500") : QStringLiteral("500_") + branch_; }

  void start() {
    if (overSftp) {
      ASSERT_TRUE(sftpServer.start()) << sftpServer.error().toStdString();
      pointAt(c.ctx, nullptr, &sftpServer);
    } else {
      ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
      pointAt(c.ctx, &ftp, nullptr);
    }
    c.ctx.sftpChecked = overSftp;
    layOut(root(), prefix());
    writeFile(root() + "/" + prefix() + ".ini", encode1251(settingsLine(branch_) + "\r\n"));
    setConfigValue(c.ctx.db, "RegistrationCode", "500");
    setConfigValue(c.ctx.db, "CodFilial", branch_.toInt());
  }
  void put(const QString& name, const QByteArray& bytes) { writeFile(root() + "/" + name, bytes); }
  bool onServer(const QString& name) const { return QFile::exists(root() + "/" + name); }
  QStringList log() { return splitLines(decodeText(readFile(c.work("Log.txt")))); }
  int logCount(const QString& text) {
    int n = 0;
    for (const QString& l : log())
      if (l.contains(text)) ++n;
    return n;
  }
};

class BothTransports : public ::testing::TestWithParam<bool> {};

}  // namespace

TEST(BillNames, MaskOwnershipAndRemoval) {
  EXPECT_EQ(billMask("500", 2), "*.500_2");
  EXPECT_EQ(billMask("500", 0), "*.500*");
  EXPECT_EQ(billMask("500", QVariant()), "*.500*");
  EXPECT_EQ(billMask("500", "0"), "*.500*");
  const struct {
    const char* name;
    QVariant branch;
    bool owned;
  } cases[] = {
      {"123.500_2", 2, true},     {"123.500_3", 2, false},  {"123.500", 2, false},   {"123.500", 0, true},
      {"124.500_2", 0, true},     {"125.5001", 0, false},   {"124.500_2", QVariant(), true},
      {"500", 0, false},          {"1.2.500", 0, true},     {"1.500.7", 0, false},   {"123.5001_2", 0, false},
      // A branch takes only what its prefix ends: not the head's invoice
      // whose document part looks like the branch, nor branch 22's.
      {"Н-1.500_2.500", 2, false}, {"Н-1.500_22", 2, false}, {"Н-1.500_2", "2", true}, {"Н-1.500_2", 2.0, true},
  };
  for (const auto& k : cases) EXPECT_EQ(ownsBill(k.name, "500", k.branch), k.owned) << k.name;
  EXPECT_TRUE(removesBillFromServer("123.500_2", true, false));
  EXPECT_TRUE(removesBillFromServer("123.500", false, false));
  EXPECT_FALSE(removesBillFromServer("124.500_2", false, false));
  EXPECT_TRUE(removesBillFromServer("124.500_2", false, true));
}

TEST_P(BothTransports, BranchPharmacyFetchesOnlyItsOwn) {
  Download d(GetParam(), "2");
  ASSERT_NO_FATAL_FAILURE(d.start());
  d.put("123.500_2", bill("Н-1"));
  d.put("123.500_3", bill("Н-2"));
  d.put("124.500", bill("Н-3"));
  const BillDownloadResult r = GetBills(d.c.ctx);
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.docs, QStringList{"Н-1"});
  EXPECT_FALSE(d.onServer("123.500_2"));
  EXPECT_TRUE(d.onServer("123.500_3"));
  EXPECT_TRUE(d.onServer("124.500"));
  EXPECT_FALSE(QFile::exists(d.c.work("123.500_2")));
  EXPECT_EQ(count(d.c.ctx.db, "BillList"), 1);
  EXPECT_EQ(d.c.port.messages.last(), QStringLiteral("Обмен завершен. Получено накладных: %1").arg(r.docs.size()));
  EXPECT_TRUE(d.c.port.statuses.contains("Загрузка накладных..."));
  EXPECT_EQ(d.c.port.statusText(), "");
  EXPECT_TRUE(d.c.port.enabled.value("GetBillButton"));
  // The received entry: FTP writes it, SFTP with a branch code does not.
  EXPECT_EQ(d.logCount("Получение накладных;Получено 1 накладных"), GetParam() ? 0 : 1);
}

TEST_P(BothTransports, HeadPharmacyFetchesBranchesAndKeepsThemUnlessAsked) {
  Download d(GetParam(), "0");
  ASSERT_NO_FATAL_FAILURE(d.start());
  d.put("123.500", bill("Н-1"));
  d.put("124.500_2", bill("Н-2"));
  d.put("125.5001", bill("Н-3"));
  BillDownloadResult r = GetBills(d.c.ctx);
  QStringList docs = r.docs;
  docs.sort();
  EXPECT_EQ(docs, (QStringList{"Н-1", "Н-2"}));
  EXPECT_FALSE(d.onServer("123.500"));
  EXPECT_TRUE(d.onServer("124.500_2"));
  EXPECT_TRUE(d.onServer("125.5001"));
  // Fetched again as it is, it stays stored once.
  d.c.ctx.billDeleteChecked = true;
  r = GetBills(d.c.ctx);
  EXPECT_EQ(r.docs, QStringList{"Н-2"});
  EXPECT_FALSE(d.onServer("124.500_2"));
  EXPECT_TRUE(d.onServer("125.5001"));
  EXPECT_EQ(count(d.c.ctx.db, "BillList"), 2);
  EXPECT_EQ(count(d.c.ctx.db, "Bills", "Н-2"), 1);
}

// A head pharmacy without "BillDelete" fetches its branches' invoices at
// every download: the same file changes nothing of the prices computed in
// between; a changed one replaces the invoice, and the pharmacist is told
// which one and that it must be priced again.
TEST_P(BothTransports, InvoiceFetchedAgainKeepsItsPricesUnlessChanged) {
  Download d(GetParam(), "0");
  ASSERT_NO_FATAL_FAILURE(d.start());
  d.put("124.500_2", bill("Н-2", 2));
  ASSERT_TRUE(GetBills(d.c.ctx).completed);
  d.c.ctx.db.exec("UPDATE margin SET percent = 25, price = 137.5, income = 275");
  d.c.ctx.db.exec("UPDATE Bills SET cennik_counts = 4 WHERE line = 2");
  d.c.port.messages.clear();
  ASSERT_TRUE(GetBills(d.c.ctx).completed);
  EXPECT_TRUE(d.onServer("124.500_2"));
  EXPECT_EQ(scalar(d.c.ctx.db, "SELECT count(*) FROM margin WHERE price = 137.5").toInt(), 2);
  EXPECT_EQ(scalar(d.c.ctx.db, "SELECT cennik_counts FROM Bills WHERE line = 2").toInt(), 4);
  EXPECT_EQ(d.c.port.messages, QStringList{"Обмен завершен. Получено накладных: 1"});

  d.put("124.500_2", invoiceFile({invoiceLine({{1, "Н-2"}, {2, "100"}}), invoiceLine({{1, "Н-2"}, {2, "101"}, {6, "99.00"}})}));
  ASSERT_TRUE(GetBills(d.c.ctx).completed);
  EXPECT_EQ(count(d.c.ctx.db, "Bills", "Н-2"), 2);
  EXPECT_EQ(scalar(d.c.ctx.db, "SELECT count(*) FROM margin WHERE price IS NULL").toInt(), 2);
  EXPECT_DOUBLE_EQ(scalar(d.c.ctx.db, "SELECT price FROM Bills WHERE line = 2").toDouble(), 99);
  ASSERT_EQ(d.c.port.messages.size(), 3);
  EXPECT_EQ(d.c.port.messages[1], "Накладная Н-2 получена повторно с изменениями и заменена новой. Розничные цены, "
                                  "рассчитанные по ней, удалены: расцените накладную заново.");
}

// A file that cannot be stored stays on the server, its local copy is
// kept aside under its name, and the names after it are still processed.
TEST_P(BothTransports, BrokenFileIsNotLost) {
  Download d(GetParam(), "0");
  ASSERT_NO_FATAL_FAILURE(d.start());
  d.put("1.500", bill("Н-1"));
  const QByteArray broken = invoiceFile({invoiceLine({{1, "Н-2"}}), invoiceLine({{1, "Н-2"}, {6, "сто"}})});
  d.put("2.500", broken);
  d.put("3.500", bill("Н-3"));
  const BillDownloadResult r = GetBills(d.c.ctx);
  QStringList docs = r.docs;
  docs.sort();
  EXPECT_EQ(docs, (QStringList{"Н-1", "Н-3"}));
  EXPECT_EQ(r.rejected, QStringList{"2.500"});
  EXPECT_TRUE(d.onServer("2.500"));
  EXPECT_FALSE(d.onServer("1.500"));
  EXPECT_FALSE(d.onServer("3.500"));
  EXPECT_EQ(count(d.c.ctx.db, "Bills", "Н-2"), 0);
  const QString kept = d.c.work(QString::fromUtf8(kRejectedBillsFolder) + "/2.500");
  EXPECT_EQ(readFile(kept), broken);
  EXPECT_FALSE(QFile::exists(d.c.work("2.500")));
  bool told = false;
  for (const QString& m : d.c.port.messages)
    if (m.contains("2.500") && m.contains("строка 2") && m.contains(QDir::toNativeSeparators(kept))) told = true;
  EXPECT_TRUE(told) << d.c.port.messages.join(" | ").toStdString();
  EXPECT_TRUE(d.c.port.messages.last().startsWith("Обмен завершен. Получено накладных: "));
}

INSTANTIATE_TEST_SUITE_P(Invoices, BothTransports, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Sftp" : "Ftp"; });

// Three names, the second cut short on the way: the first and third are
// stored, the log has "Получено 3 накладных" for each, the second stays.
TEST(BillSizeControl, MismatchLeavesTheFileOnTheServer) {
  FtpServerOptions o;
  o.dropRetrAfter = 3000;
  o.dropWithSuccess = true;
  Download d(false, "0", o);
  ASSERT_NO_FATAL_FAILURE(d.start());
  d.put("1.500", bill("Н-1"));
  d.put("2.500", bill("Н-2", 40));
  d.put("3.500", bill("Н-3"));
  ASSERT_GT(readFile(d.ftp.path("2.500")).size(), 3000);
  const BillDownloadResult r = GetBills(d.c.ctx);
  QStringList docs = r.docs;
  docs.sort();
  EXPECT_EQ(docs, (QStringList{"Н-1", "Н-3"}));
  EXPECT_TRUE(d.onServer("2.500"));
  EXPECT_FALSE(d.onServer("1.500"));
  EXPECT_EQ(count(d.c.ctx.db, "Bills", "Н-2"), 0);
  // The message says which file and why.
  const QStringList refused = d.c.port.messages.filter("Неверный контроль размера накладной");
  ASSERT_EQ(refused.size(), 1);
  EXPECT_TRUE(refused[0].startsWith("Неверный контроль размера накладной 2.500, она оставлена на сервере: "))
      << refused[0].toStdString();
  EXPECT_TRUE(refused[0].contains("пришел не целиком")) << refused[0].toStdString();
  EXPECT_EQ(d.c.port.messages.filter("Неверный контроль размера").size(), 1);
  EXPECT_EQ(d.logCount("Получение накладных;Получено 3 накладных"), 2);
  EXPECT_EQ(d.logCount("Получение накладных;Неверный контроль размера накладной"), 1);
  EXPECT_EQ(d.c.port.messages.last(), "Обмен завершен. Получено накладных: 2");
  EXPECT_FALSE(QFile::exists(d.c.work("2.500")));
}

// Many files cut short on the way: one message and one log entry for them
// all, not one box a file.
TEST(BillSizeControl, ManyMismatchesAreToldOnce) {
  FtpServerOptions o;
  o.dropRetrAfter = 3000;
  o.dropWithSuccess = true;
  Download d(false, "0", o);
  ASSERT_NO_FATAL_FAILURE(d.start());
  for (int i = 1; i <= 24; ++i) d.put(QStringLiteral("%1.500").arg(i), bill(QStringLiteral("Н-%1").arg(i), 40));
  const BillDownloadResult r = GetBills(d.c.ctx);
  EXPECT_TRUE(r.docs.isEmpty());
  const QStringList told = d.c.port.messages.filter("Неверный контроль размера");
  ASSERT_EQ(told.size(), 1) << d.c.port.messages.join(" | ").toStdString();
  EXPECT_TRUE(told[0].startsWith("Неверный контроль размера накладных: 24\nФайлы ")) << told[0].toStdString();
  EXPECT_TRUE(told[0].contains(" и ещё 14 оставлены на сервере")) << told[0].toStdString();
  EXPECT_EQ(d.logCount("Неверный контроль размера"), 1);
  EXPECT_EQ(d.c.port.messages.last(), "Обмен завершен. Получено накладных: 0");
  EXPECT_TRUE(d.onServer("24.500"));
}

TEST(BillDownloadErrors, SftpFetchErrorStopsTheRest) {
  SftpServerOptions o;
  o.dropReadAfter = 3000;
  Download d(true, "0", {}, o);
  ASSERT_NO_FATAL_FAILURE(d.start());
  d.put("1.500", bill("Н-1", 40));
  d.put("2.500", bill("Н-2"));
  const BillDownloadResult r = GetBills(d.c.ctx);
  EXPECT_TRUE(r.completed);
  bool told = false;
  for (const QString& m : d.c.port.messages)
    if (m.startsWith("Ошибка полчучения файла Накладных ")) told = true;
  EXPECT_TRUE(told) << d.c.port.messages.join(" | ").toStdString();
  EXPECT_TRUE(d.onServer("1.500"));
  EXPECT_EQ(d.c.port.messages.last(), QStringLiteral("Обмен завершен. Получено накладных: %1").arg(r.docs.size()));
  EXPECT_TRUE(d.c.port.enabled.value("PriceUpdateButton"));
}

TEST(BillDownloadErrors, NoClientCode) {
  TestClient c;
  const BillDownloadResult r = GetBills(c.ctx);
  EXPECT_FALSE(r.completed);
  EXPECT_EQ(c.port.messages, QStringList{"Нет кода клиента"});
  EXPECT_FALSE(c.port.enabled.contains("GetBillButton"));
}

TEST(BillDownloadErrors, NamesThatAreNoPlainNamesAreNeverUsed) {
  FtpServerOptions o;
  o.extraListedNames = {"../up.500", "sub/x.500", "..", "C:x.500"};
  Download d(false, "0", o);
  ASSERT_NO_FATAL_FAILURE(d.start());
  d.put("1.500", bill("Н-1"));
  const BillDownloadResult r = GetBills(d.c.ctx);
  EXPECT_EQ(r.docs, QStringList{"Н-1"});
  EXPECT_FALSE(QFile::exists(d.c.root() + "/profile/up.500"));
}

TEST(BillEmptyServer, SftpAsksAndEnds) {
  Download d(true, "0");
  ASSERT_NO_FATAL_FAILURE(d.start());
  const BillDownloadResult r = GetBills(d.c.ctx);
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(d.c.port.questions, QStringList{"На сервере нет готовых накладных"});
  EXPECT_EQ(d.c.port.messages.last(), QStringLiteral("Обмен завершен. Получено накладных: %1").arg(r.docs.size()));
}

TEST(BillEmptyServer, FtpAnsweredNoStillLogsTheLookAtTheBackup) {
  Download d(false, "0");
  ASSERT_NO_FATAL_FAILURE(d.start());
  const BillDownloadResult r = GetBills(d.c.ctx);
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(d.c.port.questions, QStringList{"На сервере нет готовых накладных, проверить на запасном?"});
  EXPECT_EQ(d.logCount("Получение накладных;На сервере нет готовых накладных, смотрим на домашнем"), 1);
  EXPECT_EQ(d.c.port.messages.last(), QStringLiteral("Обмен завершен. Получено накладных: %1").arg(r.docs.size()));
}

// The primary (hosting) server holds nothing; on Yes the backup (own)
// server's invoice is fetched and removed there.
TEST(BillEmptyServer, FtpBackupServerOnYes) {
  Download d(false, "0");
  ASSERT_NO_FATAL_FAILURE(d.start());
  FtpServer backup;
  ASSERT_TRUE(backup.start()) << backup.error().toStdString();
  d.c.ctx.directServerChecked = false;  // primary: the hosting server
  d.c.ctx.supplier.ownServerFtpHost = QStringLiteral("127.0.0.1:%1").arg(backup.port());
  writeFile(backup.path("7.500"), bill("Н-7"));
  d.c.port.answers = {true};
  const BillDownloadResult r = GetBills(d.c.ctx);
  EXPECT_EQ(r.docs, QStringList{"Н-7"});
  EXPECT_FALSE(QFile::exists(backup.path("7.500")));
  EXPECT_EQ(d.c.port.messages.last(), QStringLiteral("Обмен завершен. Получено накладных: %1").arg(r.docs.size()));
}

// The server copy cannot be removed after the invoice was stored (here it
// has gone in the meantime): the pharmacist is told, the invoice is kept.
TEST(BillDownloadErrors, RemovalFailureIsTold) {
  Download d(false, "0");
  ASSERT_NO_FATAL_FAILURE(d.start());
  d.put("1.500", bill("Н-1"));
  BillDownloadOptions o;
  o.refreshOrderView = [&] { QFile::remove(d.ftp.path("1.500")); };
  const BillDownloadResult r = GetBills(d.c.ctx, o);
  EXPECT_EQ(r.docs, QStringList{"Н-1"});
  bool told = false;
  for (const QString& m : d.c.port.messages)
    if (m.startsWith("Накладная 1.500 загружена, но не удалена с сервера")) told = true;
  EXPECT_TRUE(told) << d.c.port.messages.join(" | ").toStdString();
  EXPECT_EQ(count(d.c.ctx.db, "Bills", "Н-1"), 1);
}

// A server that announces less than the invoice holds (FTP SIZE, SFTP
// attributes): the file is read past the announced size, found longer, kept
// on the server with the reason told, and nothing of it is stored; the
// next invoice is fetched as usual.
TEST_P(BothTransports, ShortAnnouncedSizeKeepsTheInvoice) {
  FtpServerOptions fo;
  fo.announceSize = 600;
  fo.announceMask = "1.500";
  SftpServerOptions so;
  so.announceSize = 600;
  so.announceMask = "1.500";
  Download d(GetParam(), "0", fo, so);
  ASSERT_NO_FATAL_FAILURE(d.start());
  d.put("1.500", bill("Н-1", 40));
  d.put("2.500", bill("Н-2", 3));
  ASSERT_GT(readFile(d.root() + "/1.500").size(), 2000);
  const BillDownloadResult r = GetBills(d.c.ctx);
  EXPECT_EQ(r.docs, QStringList{"Н-2"});
  EXPECT_EQ(r.failed, QStringList{"1.500"});
  EXPECT_TRUE(d.onServer("1.500"));
  EXPECT_FALSE(d.onServer("2.500"));
  EXPECT_EQ(count(d.c.ctx.db, "Bills", "Н-1"), 0);
  const QStringList told = d.c.port.messages.filter("1.500");
  ASSERT_EQ(told.size(), 1) << d.c.port.messages.join(" | ").toStdString();
  EXPECT_TRUE(told[0].contains("оставлена на сервере") && told[0].contains("больше объявленного размера 600 байт"))
      << told[0].toStdString();
  EXPECT_FALSE(QFile::exists(d.c.work("1.500")));
  EXPECT_EQ(d.c.port.messages.last(), "Обмен завершен. Получено накладных: 1");
}

// A file on the SFTP server that cannot be read (mode 000) is skipped with a
// message naming it; the invoices after it are fetched.
TEST(BillDownloadErrors, UnreadableSftpFileIsSkipped) {
  Download d(true, "0");
  ASSERT_NO_FATAL_FAILURE(d.start());
  for (const char* name : {"1.500", "2.500", "3.500"}) d.put(name, bill(QStringLiteral("Н-%1").arg(name[0])));
  ASSERT_TRUE(QFile::setPermissions(d.root() + "/2.500", QFileDevice::Permissions()));
  const BillDownloadResult r = GetBills(d.c.ctx);
  QStringList docs = r.docs;
  docs.sort();
  EXPECT_EQ(docs, (QStringList{"Н-1", "Н-3"}));
  EXPECT_EQ(r.failed, QStringList{"2.500"});
  EXPECT_TRUE(d.onServer("2.500"));
  const QStringList told = d.c.port.messages.filter("2.500");
  ASSERT_EQ(told.size(), 1) << d.c.port.messages.join(" | ").toStdString();
  EXPECT_TRUE(told[0].startsWith("Ошибка полчучения файла Накладных 2.500, она оставлена на сервере: ")) << told[0].toStdString();
  EXPECT_EQ(d.c.port.messages.last(), "Обмен завершен. Получено накладных: 2");
}

// An FTP server that does not expand masks in NLST (pyftpdlib answers
// "550 No such file or directory"): the folder is listed whole and the
// names are filtered here with the same mask and ownership.
TEST(BillNoMaskServer, FolderIsListedAndFilteredHere) {
  FtpServerOptions o;
  o.patterns = false;
  Download d(false, "0", o);
  ASSERT_NO_FATAL_FAILURE(d.start());
  d.put("1.500", bill("Н-1"));
  d.put("2.500_3", bill("Н-2"));
  d.put("3.5001", bill("Н-3"));
  d.put("4.501", bill("Н-4"));
  const BillDownloadResult r = GetBills(d.c.ctx);
  QStringList docs = r.docs;
  docs.sort();
  EXPECT_EQ(docs, (QStringList{"Н-1", "Н-2"}));
  EXPECT_FALSE(d.onServer("1.500"));
  EXPECT_TRUE(d.onServer("3.5001"));
  EXPECT_TRUE(d.onServer("4.501"));
  EXPECT_TRUE(d.ftp.commands().contains("NLST *.500*"));
  EXPECT_TRUE(d.ftp.commands().contains("NLST"));
  EXPECT_EQ(d.c.port.messages.last(), "Обмен завершен. Получено накладных: 2");
}

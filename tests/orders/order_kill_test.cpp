// The program killed while it sends an order, over FTP and SFTP, against
// servers slow to tell a size and to rename (a rename asked for is made even
// when the client is gone by then): once the next "send-order" has run, the
// supplier holds each order exactly once, no temporary file is left, and the
// history lists exactly the orders on the server.
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

#include "OrdersFixture.h"
#include "core/Text.h"
#include "support/Supplier.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Random kills per test (two tests per transport), beside the one at the
// rename.
constexpr int kRandomRounds = 4;

class KilledSend : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::unique_ptr<FtpServer> ftp;
  std::unique_ptr<SftpServer> sftp;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

  virtual bool overSftp() const = 0;
  QString root() const { return overSftp() ? sftp->root() : ftp->root(); }
  QString base() const { return dir.filePath("profile/Lomerin/base.abs"); }

  void SetUp() override {
    QString supplier;
    if (overSftp()) {
      SftpServerOptions o;
      o.delays = {{"stat", 30}, {"rename", 200}};
      sftp = std::make_unique<SftpServer>(o);
      ASSERT_TRUE(sftp->start()) << sftp->error().toStdString();
      supplier = QStringLiteral("OwnServerSftpAddress=127.0.0.1:%1\r\nOwnServerAccount=%2\r\nOwnServerPassword=%3\r\n"
                                "OwnServerHostKey=%4\r\n")
                     .arg(sftp->port())
                     .arg(sftp->user(), sftp->password(), sftp->fingerprint());
    } else {
      FtpServerOptions o;
      o.delays = {{"SIZE", 30}, {"RNTO", 200}};
      ftp = std::make_unique<FtpServer>(o);
      ASSERT_TRUE(ftp->start()) << ftp->error().toStdString();
      supplier = QStringLiteral("OwnServerFtpHost=127.0.0.1:%1\r\nOwnServerAccount=%2\r\nOwnServerPassword=%3\r\n")
                     .arg(ftp->port())
                     .arg(ftp->user(), ftp->password());
    }
    layOut(root());
    writeFile(dir.filePath("Supplier.ini"), encode1251("[Supplier]\r\n" + supplier));
    writeFile(dir.filePath("profile/Lomerin/Config.ini"),
              overSftp() ? "[Connection]\r\nSFTP=1\r\n" : "[Connection]\r\nSFTP=0\r\n");
    env.insert("USERPROFILE", dir.filePath("profile"));
    env.insert("LOMERIN_SUPPLIER_INI", dir.filePath("Supplier.ini"));
    env.insert("LOMERIN_KEY_DIR", dir.filePath("keys"));
    QProcess p;
    startSend(p, {"--batch", "status"});
    ASSERT_TRUE(p.waitForFinished(60000));
    Database db;
    db.open(base(), false);
    setConfigValue(db, "RegistrationCode", "68501");
    addProducts(db, {{"100", "Аспирин"}, {"200", "Бинт"}, {"300", "Витамин С"}});
  }

  void startSend(QProcess& p, const QStringList& args = {"--batch", "send-order", "--yes"}) {
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LOMERIN_BINARY), args);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForStarted(30000));
  }
  QString sendToTheEnd() {
    QProcess p;
    startSend(p);
    EXPECT_TRUE(p.waitForFinished(60000));
    return QString::fromUtf8(p.readAllStandardOutput());
  }
  void addLines() {
    Database db;
    db.open(base(), false);
    addOrderLine(db, "100", 2, 21.0);
    addOrderLine(db, "200", 1, 10.5);
    addOrderLine(db, "300", 4, 42.0);
  }
  // A rename the killed client asked for is carried out before anyone
  // looks (the FTP server serves one command at a time anyway).
  void waitForTheServer() {
    if (!overSftp()) return;
    for (int i = 0; i < 100; ++i) {
      const QStringList e = sftp->events();
      if (e.filter("rename begun").size() == e.filter("rename done").size()) return;
      QThread::msleep(50);
    }
    ADD_FAILURE() << "the server's rename did not end";
  }
  bool journalHasRename() const {
    return overSftp() ? !sftp->events().filter("rename begun").isEmpty() : !ftp->commands().filter("RNTO ").isEmpty();
  }

  // Each order once on the server, as the history has it, and nothing
  // left half-made.
  void checkExactlyOnce(const QString& round) {
    SCOPED_TRACE(round.toStdString());
    EXPECT_TRUE(QDir(root()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
    QHash<QString, int> onServer;  // guid -> files
    QHash<QString, int> linesOf;   // guid -> lines in its file
    for (const QString& name : QDir(root()).entryList({"*.zak"}, QDir::Files)) {
      const QStringList lines = splitLines(decode1251(readFile(root() + "/" + name)));
      ASSERT_FALSE(lines.isEmpty()) << name.toStdString();
      const QString guid = lines[0].section(';', 8, 8);
      ++onServer[guid];
      linesOf[guid] = int(lines.size());
    }
    Database db;
    db.open(base(), false);
    QHash<QString, int> inHistory;
    Statement st = db.prepare("SELECT guid, (SELECT count(*) FROM orders o WHERE o.id = l.id) FROM orderlist l");
    while (st.next()) {
      ++inHistory[st.text(0)];
      EXPECT_EQ(linesOf.value(st.text(0)), st.integer(1)) << st.text(0).toStdString();
    }
    for (auto it = onServer.cbegin(); it != onServer.cend(); ++it) {
      EXPECT_EQ(it.value(), 1) << it.key().toStdString() << " on the server more than once";
      EXPECT_EQ(inHistory.value(it.key()), 1) << it.key().toStdString() << " not once in the history";
    }
    EXPECT_EQ(inHistory.size(), onServer.size());
    EXPECT_EQ(count(db, "SELECT count(*) FROM ordernow WHERE quantity > 0"), 0);
  }
};

class KilledAtTheRename : public KilledSend, public ::testing::WithParamInterface<bool> {
 protected:
  bool overSftp() const override { return GetParam(); }
};

class KilledAtRandom : public KilledSend, public ::testing::WithParamInterface<std::tuple<bool, int>> {
 protected:
  bool overSftp() const override { return std::get<0>(GetParam()); }
};

std::string transportName(bool sftp) { return sftp ? "Sftp" : "Ftp"; }

}  // namespace

// The kill that matters most: the server renames after the client died,
// before the history was written. The next send finds the order there,
// records it and sends nothing again.
TEST_P(KilledAtTheRename, NextSendRecordsTheOrderAndSendsNothing) {
  addLines();
  {
    QProcess p;
    startSend(p);
    for (int i = 0; i < 600 && !journalHasRename() && p.state() == QProcess::Running; ++i) p.waitForFinished(20);
    ASSERT_TRUE(journalHasRename()) << QString::fromUtf8(p.readAllStandardOutput()).toStdString();
    p.kill();
    p.waitForFinished(30000);
  }
  waitForTheServer();
  const QString next = sendToTheEnd();
  EXPECT_TRUE(next.contains("дошел до сервера")) << next.toStdString();
  EXPECT_TRUE(next.contains("Других позиций для отправки нет.")) << next.toStdString();
  EXPECT_FALSE(next.contains("Заказ не отправлен")) << next.toStdString();
  checkExactlyOnce("killed at the rename");
  EXPECT_EQ(QDir(root()).entryList({"*.zak"}, QDir::Files).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Transports, KilledAtTheRename, ::testing::Bool(),
                         [](const auto& info) { return transportName(info.param); });

// Kills at random moments over the whole send, timed by one send run to its
// end, each followed by a send that runs to its end.
TEST_P(KilledAtRandom, SupplierHoldsEachOrderOnce) {
  addLines();
  QElapsedTimer clock;
  clock.start();
  sendToTheEnd();
  const qint64 whole = std::max<qint64>(clock.elapsed(), 200);
  checkExactlyOnce("sent whole");
  const quint32 seed = QRandomGenerator::global()->generate();
  QRandomGenerator random(seed);
  for (int round = 1; round <= kRandomRounds && !HasFailure(); ++round) {
    addLines();
    const int after = int(random.bounded(quint32(whole + whole / 5)));
    QProcess p;
    startSend(p);
    p.waitForFinished(after);
    p.kill();
    p.waitForFinished(30000);
    waitForTheServer();
    sendToTheEnd();
    checkExactlyOnce(
        QStringLiteral("seed %1, round %2, killed after %3 of %4 ms").arg(seed).arg(round).arg(after).arg(whole));
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, KilledAtRandom, ::testing::Combine(::testing::Bool(), ::testing::Values(1, 2)),
                         [](const auto& info) {
                           return transportName(std::get<0>(info.param)) + std::to_string(std::get<1>(info.param));
                         });

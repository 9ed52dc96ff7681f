// The program killed while it sends an order, and the next "send-order"
// going to the same server or to another one (the hosting server over FTP,
// the own server over FTP or SFTP, as the connection settings choose),
// against servers slow to answer (a command asked for is carried out even
// when the client is gone by then): once the next send has run, the
// supplier holds each order exactly once, over all its servers, no
// temporary file is left, and the history lists exactly the orders on the
// servers.
//
// LOMERIN_KILL_ROUNDS sets the random kills of each pair of servers (4 by
// default); the figures of each pair are printed at its end.
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>

#include "OrdersFixture.h"
#include "core/Text.h"
#include "support/Supplier.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

enum class Srv { HostingFtp, OwnFtp, OwnSftp };

const char* srvName(Srv s) {
  switch (s) {
    case Srv::HostingFtp: return "HostingFtp";
    case Srv::OwnFtp: return "OwnFtp";
    case Srv::OwnSftp: return "OwnSftp";
  }
  return "";
}

struct SendRun {
  int code = -1;
  QString out;
};

// How the orders of a round ended up.
struct Tally {
  int twice = 0;        // an order on the servers more than once, or on a server and not in the history
  int lost = 0;         // in the history but on no server, or lines that left the current order unsent
  int temporary = 0;    // temporary files left on a server
  int records = 0;      // uploads not settled
  int delivered = 0;    // the next send found the killed order delivered and recorded it
};

class KilledSend : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::unique_ptr<FtpServer> hosting, ownFtp;
  std::unique_ptr<SftpServer> ownSftp;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

  QString base() const { return dir.filePath("profile/Lomerin/base.abs"); }
  QString root(Srv s) const {
    return s == Srv::HostingFtp ? hosting->root() : s == Srv::OwnFtp ? ownFtp->root() : ownSftp->root();
  }
  std::vector<Srv> all() const { return {Srv::HostingFtp, Srv::OwnFtp, Srv::OwnSftp}; }

  void SetUp() override {
    // The own server has one account for FTP and SFTP.
    FtpServerOptions h;
    h.user = "hosting";
    h.password = "Hosting-Secret-1";
    h.delays = {{"SIZE", 60}, {"STOR", 100}, {"RNFR", 250}, {"RNTO", 200}};
    FtpServerOptions o = h;
    o.user = "apteka";
    o.password = "Own-Secret-2";
    SftpServerOptions so;
    so.user = o.user;
    so.password = o.password;
    so.delays = {{"stat", 30}, {"rename", 200}};
    hosting = std::make_unique<FtpServer>(h);
    ownFtp = std::make_unique<FtpServer>(o);
    ownSftp = std::make_unique<SftpServer>(so);
    ASSERT_TRUE(hosting->start()) << hosting->error().toStdString();
    ASSERT_TRUE(ownFtp->start()) << ownFtp->error().toStdString();
    ASSERT_TRUE(ownSftp->start()) << ownSftp->error().toStdString();
    for (Srv s : all()) layOut(root(s));
    writeSupplier(hosting->password());
    env.insert("USERPROFILE", dir.filePath("profile"));
    env.insert("LOMERIN_SUPPLIER_INI", dir.filePath("Supplier.ini"));
    env.insert("LOMERIN_KEY_DIR", dir.filePath("keys"));
    useServer(Srv::HostingFtp);
    ASSERT_EQ(run({"--batch", "status"}).code, 0);
    Database db;
    db.open(base(), false);
    setConfigValue(db, "RegistrationCode", "68501");
    addProducts(db, {{"100", "Аспирин"}, {"200", "Бинт"}, {"300", "Витамин С"}});
  }

  void writeSupplier(const QString& hostingPassword) {
    writeFile(dir.filePath("Supplier.ini"),
              encode1251(QStringLiteral("[Supplier]\r\nHostingFtpHost=127.0.0.1:%1\r\nHostingFtpAccount=%2\r\n"
                                        "HostingFtpPassword=%3\r\nOwnServerFtpHost=127.0.0.1:%4\r\n"
                                        "OwnServerSftpAddress=127.0.0.1:%5\r\nOwnServerAccount=%6\r\n"
                                        "OwnServerPassword=%7\r\nOwnServerHostKey=%8\r\n")
                             .arg(hosting->port())
                             .arg(hosting->user(), hostingPassword)
                             .arg(ownFtp->port())
                             .arg(ownSftp->port())
                             .arg(ownSftp->user(), ownSftp->password(), ownSftp->fingerprint())));
  }
  // The connection settings that take the next run to a server.
  void useServer(Srv s) {
    const bool sftp = s == Srv::OwnSftp;
    const bool direct = s != Srv::HostingFtp;
    writeFile(dir.filePath("profile/Lomerin/Config.ini"),
              QStringLiteral("[Connection]\r\nSFTP=%1\r\nDirectConnection=%2\r\n").arg(int(sftp)).arg(int(direct)).toLatin1());
  }

  void start(QProcess& p, const QStringList& args = {"--batch", "send-order", "--yes"}) {
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LOMERIN_BINARY), args);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForStarted(30000));
  }
  SendRun run(const QStringList& args = {"--batch", "send-order", "--yes"}) {
    QProcess p;
    start(p, args);
    EXPECT_TRUE(p.waitForFinished(90000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
  }
  void addLines() {
    Database db;
    db.open(base(), false);
    addOrderLine(db, "100", 2, 21.0);
    addOrderLine(db, "200", 1, 10.5);
    addOrderLine(db, "300", 4, 42.0);
  }
  int unsentLines() {
    Database db;
    db.open(base(), false);
    return count(db, "SELECT count(*) FROM ordernow WHERE quantity > 0");
  }

  QStringList journal(Srv s) const {
    return s == Srv::HostingFtp ? hosting->commands() : s == Srv::OwnFtp ? ownFtp->commands() : ownSftp->events();
  }
  // A send killed at the moment the server's journal shows `mark`; false
  // when the run ended before it.
  bool sendKilledAt(Srv s, const QString& mark) {
    const qsizetype before = journal(s).filter(mark).size();
    QProcess p;
    start(p);
    bool seen = false;
    for (int i = 0; i < 3000 && p.state() == QProcess::Running; ++i) {
      if (journal(s).filter(mark).size() > before) {
        seen = true;
        break;
      }
      p.waitForFinished(5);
    }
    p.kill();
    p.waitForFinished(30000);
    return seen;
  }
  // A send killed after `ms` milliseconds; false when it had ended by then.
  bool sendKilledAfter(int ms) {
    QProcess p;
    start(p);
    const bool ended = p.waitForFinished(ms);
    p.kill();
    p.waitForFinished(30000);
    return !ended;
  }
  // A rename the killed client asked for is carried out before anyone
  // looks (the test FTP servers serve one command at a time anyway).
  void waitForTheServers() {
    for (int i = 0; i < 100; ++i) {
      const QStringList e = ownSftp->events();
      if (e.filter("rename begun").size() == e.filter("rename done").size()) return;
      QThread::msleep(50);
    }
    ADD_FAILURE() << "the server's rename did not end";
  }
  QStringList zak(Srv s) const { return QDir(root(s)).entryList({"*.zak"}, QDir::Files); }

  // Each order once on the servers, as the history has it, nothing left
  // half-made, and no line left unsent.
  Tally tally() {
    Tally t;
    QHash<QString, int> onServer;  // guid -> files
    QHash<QString, int> linesOf;   // guid -> lines in its file
    for (Srv s : all()) {
      t.temporary += int(QDir(root(s)).entryList({"*.part"}, QDir::Files | QDir::Hidden).size());
      for (const QString& name : zak(s)) {
        const QStringList lines = splitLines(decode1251(readFile(root(s) + "/" + name)));
        const QString guid = lines.value(0).section(';', 8, 8);
        ++onServer[guid];
        linesOf[guid] = int(lines.size());
      }
    }
    Database db;
    db.open(base(), false);
    QHash<QString, int> inHistory;
    Statement st = db.prepare("SELECT guid, (SELECT count(*) FROM orders o WHERE o.id = l.id) FROM orderlist l");
    while (st.next()) {
      ++inHistory[st.text(0)];
      if (!onServer.contains(st.text(0)) || linesOf.value(st.text(0)) != st.integer(1)) ++t.lost;
    }
    for (auto it = onServer.cbegin(); it != onServer.cend(); ++it)
      if (it.value() > 1 || inHistory.value(it.key()) != 1) ++t.twice;
    if (count(db, "SELECT count(*) FROM ordernow WHERE quantity > 0") > 0) ++t.lost;
    t.records = count(db, "SELECT count(*) FROM orderupload");
    return t;
  }
  void expectExactlyOnce(const Tally& t, const std::string& round) {
    EXPECT_EQ(t.twice, 0) << round;
    EXPECT_EQ(t.lost, 0) << round;
    EXPECT_EQ(t.temporary, 0) << round;
    EXPECT_EQ(t.records, 0) << round;
  }
};

// The kill points: the server's journal shows the command the client
// waits for when it is killed.
struct KillPoint {
  const char* what;
  Srv first, next;
  const char* mark;
  bool delivered;  // the file got its final name on the first server
  bool moreLines = false;  // a line is added to the current order before the next send
};

const KillPoint kKillPoints[] = {
    {"ftp, at the rename (made after the kill); again to the same server", Srv::HostingFtp, Srv::HostingFtp, "RNTO ",
     true},
    {"sftp, at the rename; again to the same server", Srv::OwnSftp, Srv::OwnSftp, "rename begun", true},
    {"ftp, at the rename; next to the own FTP server", Srv::HostingFtp, Srv::OwnFtp, "RNTO ", true},
    {"ftp, at the rename; next to the own SFTP server", Srv::HostingFtp, Srv::OwnSftp, "RNTO ", true},
    {"ftp, at the rename; a line added; next to the own SFTP server", Srv::HostingFtp, Srv::OwnSftp, "RNTO ", true,
     true},
    {"sftp, at the rename; next to the hosting FTP server", Srv::OwnSftp, Srv::HostingFtp, "rename begun", true},
    {"ftp, whole on the server, before the rename; next to the own FTP server", Srv::HostingFtp, Srv::OwnFtp, "RNFR ",
     false},
    {"ftp, at the size check; next to the own SFTP server", Srv::HostingFtp, Srv::OwnSftp, "SIZE /.", false},
    {"ftp, during the upload; next to the own FTP server", Srv::HostingFtp, Srv::OwnFtp, "STOR .", false},
};

}  // namespace

// Killed at each step; the next send settles the killed one on the server
// it went to, whichever server it goes to itself: an order that reached
// the supplier is recorded and not sent again (and the run says so and
// ends well), one that did not is sent now.
TEST_F(KilledSend, EachStepThenTheSameOrAnotherServer) {
  for (const KillPoint& k : kKillPoints) {
    SCOPED_TRACE(k.what);
    addLines();
    useServer(k.first);
    ASSERT_TRUE(sendKilledAt(k.first, QString::fromLatin1(k.mark))) << "the send ended before " << k.mark;
    waitForTheServers();
    if (k.moreLines) {
      Database db;
      db.open(base(), false);
      addOrderLine(db, "200", 5, 52.5);
    }
    useServer(k.next);
    const SendRun next = run();
    EXPECT_EQ(next.code, 0) << next.out.toStdString();
    EXPECT_FALSE(next.out.contains("Заказ не отправлен")) << next.out.toStdString();
    if (k.delivered && k.moreLines) {
      // The settled order is told first, then the line added is sent.
      const qsizetype settled = next.out.indexOf("дошел до сервера");
      EXPECT_GE(settled, 0) << next.out.toStdString();
      EXPECT_GT(next.out.indexOf(" отправлен ("), settled) << next.out.toStdString();
      EXPECT_EQ(zak(k.next).size(), 1) << next.out.toStdString();
    } else if (k.delivered) {
      EXPECT_TRUE(next.out.contains("дошел до сервера")) << next.out.toStdString();
      EXPECT_TRUE(next.out.contains("Других позиций для отправки нет.")) << next.out.toStdString();
      if (k.first != k.next) EXPECT_TRUE(zak(k.next).isEmpty()) << next.out.toStdString();
    } else {
      EXPECT_FALSE(next.out.contains("дошел до сервера")) << next.out.toStdString();
      EXPECT_TRUE(next.out.contains(" отправлен (")) << next.out.toStdString();
    }
    expectExactlyOnce(tally(), k.what);
    // Nothing on the servers between the kill points.
    for (Srv s : all())
      for (const QString& name : zak(s)) QFile::remove(root(s) + "/" + name);
    Database db;
    db.open(base(), false);
    db.exec("DELETE FROM orderlist; DELETE FROM orders");
  }
}

// The server the killed send went to refuses the next run's login: the
// current order is held (the supplier may have it already) and the
// pharmacist is told why; once that server answers again, the next send
// finds the order there and sends nothing twice.
TEST_F(KilledSend, HeldWhileTheFirstServerCannotBeReached) {
  addLines();
  useServer(Srv::HostingFtp);
  ASSERT_TRUE(sendKilledAt(Srv::HostingFtp, "RNTO "));
  writeSupplier("wrong password");
  useServer(Srv::OwnFtp);
  const SendRun held = run();
  EXPECT_EQ(held.code, 1) << held.out.toStdString();
  EXPECT_TRUE(held.out.contains("Заказ не отправлен: отправка заказа")) << held.out.toStdString();
  EXPECT_TRUE(held.out.contains(QStringLiteral("FTP-сервер 127.0.0.1:%1").arg(hosting->port())))
      << held.out.toStdString();
  EXPECT_TRUE(zak(Srv::OwnFtp).isEmpty());
  EXPECT_EQ(unsentLines(), 3);

  writeSupplier(hosting->password());
  const SendRun next = run();
  EXPECT_EQ(next.code, 0) << next.out.toStdString();
  EXPECT_TRUE(next.out.contains("дошел до сервера")) << next.out.toStdString();
  EXPECT_TRUE(zak(Srv::OwnFtp).isEmpty());
  expectExactlyOnce(tally(), "after the hold");
}

// Kills at random moments over the whole send, each followed by a send to
// the other server of a pair, the two changing places every round.
class KilledAtRandom : public KilledSend, public ::testing::WithParamInterface<std::pair<Srv, Srv>> {};

TEST_P(KilledAtRandom, SupplierHoldsEachOrderOnce) {
  const int rounds = qEnvironmentVariableIsSet("LOMERIN_KILL_ROUNDS") ? qEnvironmentVariableIntValue("LOMERIN_KILL_ROUNDS")
                                                                       : 4;
  auto [first, next] = GetParam();
  addLines();
  useServer(first);
  QElapsedTimer clock;
  clock.start();
  ASSERT_EQ(run().code, 0);
  const qint64 whole = std::max<qint64>(clock.elapsed(), 200);
  expectExactlyOnce(tally(), "sent whole");
  const quint32 seed = QRandomGenerator::global()->generate();
  QRandomGenerator random(seed);
  Tally sum;
  int kills = 0;
  clock.restart();
  // Until `rounds` sends were killed mid-way (a kill timed after the send's
  // end kills nothing), in three times as many rounds at most.
  int round = 1;
  for (; kills < rounds && round <= 3 * rounds && !HasFailure(); ++round) {
    addLines();
    const int after = int(random.bounded(quint32(whole)));
    useServer(first);
    if (sendKilledAfter(after)) ++kills;
    waitForTheServers();
    useServer(next);
    // The killed run may have recorded its order before it was killed.
    const bool pending = unsentLines() > 0;
    const SendRun r = run();
    if (pending)
      EXPECT_EQ(r.code, 0) << r.out.toStdString();
    else
      EXPECT_TRUE(r.out.contains("Нет позиций для отправки!!!")) << r.out.toStdString();
    if (r.out.contains("дошел до сервера")) ++sum.delivered;
    const Tally t = tally();
    sum.twice = t.twice;
    sum.lost = t.lost;
    sum.temporary = t.temporary;
    sum.records = t.records;
    expectExactlyOnce(t, QStringLiteral("seed %1, round %2, killed after %3 of %4 ms, %5 -> %6")
                             .arg(seed)
                             .arg(round)
                             .arg(after)
                             .arg(whole)
                             .arg(srvName(first), srvName(next))
                             .toStdString());
    std::swap(first, next);
  }
  std::printf("%s <-> %s: %d rounds, %d of them killed mid-send, in %.1f s (seed %u): found delivered by the next "
              "send %d, orders twice %d, lost %d, temporary files left %d, uploads unsettled %d\n",
              srvName(std::get<0>(GetParam())), srvName(std::get<1>(GetParam())), round - 1, kills,
              double(clock.elapsed()) / 1000, seed, sum.delivered, sum.twice, sum.lost, sum.temporary, sum.records);
}

INSTANTIATE_TEST_SUITE_P(Pairs, KilledAtRandom,
                         ::testing::Values(std::pair{Srv::HostingFtp, Srv::HostingFtp},
                                           std::pair{Srv::OwnSftp, Srv::OwnSftp},
                                           std::pair{Srv::HostingFtp, Srv::OwnFtp},
                                           std::pair{Srv::HostingFtp, Srv::OwnSftp}),
                         [](const auto& info) {
                           return std::string(srvName(info.param.first)) + "To" + srvName(info.param.second);
                         });

// The status pass against real FTP and SFTP servers: acceptance of sent
// orders, the version notice, the rejection files; and the thread that runs
// it beside the window.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rejections/RejectionServer.h"
#include "status/StatusPass.h"
#include "status/StatusThread.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

void addOrder(Database& db, int id, const QString& status, const QString& guid) {
  Statement s = db.prepare("INSERT INTO orderlist (id, OrderDate, status, guid) VALUES (?1, '2026-12-21', ?2, ?3)");
  s.bindInt(1, id).bindText(2, status).bindText(3, guid);
  s.run();
}

QString orderStatus(Database& db, int id) {
  Statement s = db.prepare("SELECT status FROM orderlist WHERE id = ?1");
  s.bindInt(1, id);
  return s.next() ? s.text(0) : QString();
}

// Hooks that run where the pass runs and record what they were asked.
struct Recorder {
  QStringList versions;
  int rejectionNotices = 0;
  StatusPassHooks hooks() {
    StatusPassHooks h;
    h.showUpdateNotice = [this](const QString& v) { versions << v; };
    h.showRejectionNotice = [this] { ++rejectionNotices; };
    return h;
  }
};

class StatusPassOver : public ::testing::TestWithParam<bool> {
 protected:
  SupplierSide s{GetParam()};
  Recorder rec;
  StatusPassReport pass() { return RunStatusPass(takeStatusSnapshot(s.c.ctx), rec.hooks()); }
};

std::string transport(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Sftp" : "Ftp"; }

const QString kCyr = QStringLiteral("\u041E\u0442");  // "От"

}  // namespace

TEST(StatusPassNames, CyrillicMaskAndTitle) {
  EXPECT_EQ(statusRejectionLetters(), "От");
  EXPECT_EQ(statusRejectionLetters().at(0).unicode(), 0x041E);
  EXPECT_EQ(statusRejectionLetters().at(1).unicode(), 0x0442);
  const QString t = titleWithUpdateNotice("Lomerin-Клиент: 1.9.94", "2.0.1");
  EXPECT_EQ(t, "Lomerin-Клиент: 1.9.94 возможно обновление до 2.0.1");
  EXPECT_EQ(titleWithUpdateNotice(t, "2.0.1"), t);
  EXPECT_EQ(titleWithUpdateNotice(t, "2.0.2"), t + " возможно обновление до 2.0.2");
}

TEST_P(StatusPassOver, AcceptsSentOrdersOnly) {
  s.start("12");
  Database& db = s.c.ctx.db;
  addOrder(db, 1, "Отправлено!", "g-sent");
  addOrder(db, 2, "Принят!", "g-accepted");
  addOrder(db, 3, "Отправлено!", "g-waiting");
  addOrder(db, 4, "Отправлено!", "../escape");
  writeFile(s.server("g-sent.otk"), "");
  writeFile(s.server("g-accepted.otk"), "");
  const StatusPassReport r = pass();
  EXPECT_TRUE(r.connected);
  EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join('\n').toStdString();
  EXPECT_EQ(r.acceptedGuids, QStringList{"g-sent"});
  EXPECT_EQ(orderStatus(db, 1), "Принят!");
  EXPECT_EQ(orderStatus(db, 2), "Принят!");
  EXPECT_EQ(orderStatus(db, 3), "Отправлено!");
  EXPECT_EQ(orderStatus(db, 4), "Отправлено!");
  EXPECT_FALSE(QFile::exists(s.server("g-sent.otk")));
  EXPECT_TRUE(QFile::exists(s.server("g-accepted.otk")));  // not looked at
  if (!GetParam()) {
    EXPECT_FALSE(s.ftp.commands().contains("SIZE /g-accepted.otk"));
    EXPECT_TRUE(s.ftp.commands().contains("SIZE /g-waiting.otk"));
  }
  EXPECT_TRUE(rec.versions.isEmpty());
  EXPECT_EQ(rec.rejectionNotices, 0);
  EXPECT_TRUE(s.c.port.events.isEmpty()) << s.c.port.events.join('\n').toStdString();
}

// Many orders waiting: one listing of "*.otk" answers for all of them
// instead of a look-up each (the login folder is every pharmacy's, so a
// few are looked up by name); what is accepted is the same.
TEST_P(StatusPassOver, ManyWaitingOrdersCostOneListing) {
  s.start("12");
  Database& db = s.c.ctx.db;
  for (int i = 1; i <= 12; ++i) addOrder(db, i, "Отправлено!", QStringLiteral("g-%1").arg(i));
  for (int i : {3, 7}) writeFile(s.server(QStringLiteral("g-%1.otk").arg(i)), "");
  writeFile(s.server("other-pharmacy.otk"), "");
  const StatusPassReport r = pass();
  EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join('\n').toStdString();
  EXPECT_EQ(r.acceptedGuids, QStringList({"g-3", "g-7"}));
  EXPECT_FALSE(QFile::exists(s.server("g-3.otk")));
  EXPECT_TRUE(QFile::exists(s.server("other-pharmacy.otk")));
  if (!GetParam()) {
    const QStringList all = s.ftp.commands();
    const QStringList before = all.mid(0, all.indexOf("CWD /rejections"));
    EXPECT_TRUE(before.filter(QRegularExpression("^SIZE g-")).isEmpty()) << all.join('\n').toStdString();
    EXPECT_EQ(before.filter(QRegularExpression("^NLST")).size(), 1) << all.join('\n').toStdString();
  }
}

TEST_P(StatusPassOver, VersionNotice) {
  s.start("12");
  writeFile(s.server("version"), "1.9.94\r\n");
  StatusPassReport r = pass();
  EXPECT_TRUE(rec.versions.isEmpty());
  EXPECT_TRUE(r.offeredVersion.isNull());
  // An empty file, or the running version with white space, offers nothing.
  for (const QByteArray& text : {QByteArray(), QByteArray("\r\n"), QByteArray(" 1.9.94\t \r\n"), QByteArray("   ")}) {
    writeFile(s.server("version"), text);
    r = pass();
    EXPECT_TRUE(rec.versions.isEmpty()) << text.toStdString();
    EXPECT_TRUE(r.offeredVersion.isNull()) << text.toStdString();
  }
  writeFile(s.server("version"), "2.0.1\r\nлюбой текст\r\n");
  r = pass();
  EXPECT_EQ(rec.versions, QStringList{"2.0.1"});
  EXPECT_EQ(r.offeredVersion, "2.0.1");
  EXPECT_TRUE(QFile::exists(s.server("version")));
  EXPECT_FALSE(QFile::exists(s.c.work("version.status")));
}

TEST_P(StatusPassOver, SeveralRejectionFilesInOnePass) {
  s.start("12");
  // The head pharmacy that takes its branches' files too.
  s.c.ctx.billDeleteChecked = true;
  const QStringList ours{kCyr + "1.12", kCyr + "2.12_3"};
  // Client 123's file: its name matches the mask "От*.12*", but it is not ours.
  writeFile(s.rejections(kCyr + "3.123"), rejectionFile({rejectionLine("x", "Чужой")}));
  for (const QString& n : ours) writeFile(s.rejections(n), rejectionFile({rejectionLine(n, "Аспирин")}));
  writeFile(s.rejections(kCyr + "4.45"), rejectionFile({rejectionLine("x", "Бинт")}));
  writeFile(s.rejections("OT5.12"), rejectionFile({rejectionLine("x", "Бинт")}));  // Latin: the button's
  writeFile(s.rejections(kCyr + "6.12"), rejectionFile({rejectionLine("bad", "Бинт", "x")}));
  const StatusPassReport r = pass();
  EXPECT_EQ(rec.rejectionNotices, 1);
  QStringList imported = r.importedFiles;
  imported.sort();
  EXPECT_EQ(imported, ours);
  EXPECT_EQ(r.keptFiles, QStringList{kCyr + "6.12"});
  EXPECT_EQ(s.rows(), 2);
  EXPECT_EQ(s.rows("name = 'Чужой'"), 0);
  EXPECT_EQ(s.serverRejections(), (QStringList{"OT5.12", kCyr + "3.123", kCyr + "4.45", kCyr + "6.12"}));
  for (const QString& n : ours) EXPECT_FALSE(QFile::exists(s.c.work(n))) << n.toStdString();
  EXPECT_TRUE(s.c.port.messages.isEmpty());
}

TEST_P(StatusPassOver, BranchFilterAndNoClientCode) {
  s.start("12", "3");
  for (const QString& n : {kCyr + "1.12", kCyr + "2.12_3"}) writeFile(s.rejections(n), rejectionFile({rejectionLine(n, "Аспирин")}));
  StatusPassReport r = pass();
  EXPECT_EQ(r.importedFiles, QStringList{kCyr + "2.12_3"});

  // Without a client code: acceptance and version, no rejections.
  s.c.ctx.db.exec("UPDATE config SET RegistrationCode = NULL, CodFilial = NULL");
  addOrder(s.c.ctx.db, 1, "Отправлено!", "g1");
  writeFile(s.server("g1.otk"), "");
  writeFile(s.server("version"), "2.0.1\r\n");
  rec.rejectionNotices = 0;
  r = pass();
  EXPECT_EQ(r.acceptedGuids, QStringList{"g1"});
  EXPECT_EQ(r.offeredVersion, "2.0.1");
  EXPECT_EQ(rec.rejectionNotices, 0);
  EXPECT_EQ(s.serverRejections(), QStringList{kCyr + "1.12"});
}

TEST_P(StatusPassOver, NoServerEndsSilently) {
  s.start("12");
  s.ftp.stop();
  s.sftp.stop();
  addOrder(s.c.ctx.db, 1, "Отправлено!", "g1");
  const StatusPassReport r = pass();
  EXPECT_FALSE(r.connected);
  EXPECT_FALSE(r.errors.isEmpty());
  EXPECT_EQ(orderStatus(s.c.ctx.db, 1), "Отправлено!");
  EXPECT_TRUE(s.c.port.events.isEmpty());
}

// A download cut half-way: nothing is imported and the file stays on the
// server for the next pass.
TEST(StatusPassBroken, CutDownloadKeepsTheFile) {
  for (bool overSftp : {false, true}) {
    FtpServerOptions fo;
    fo.dropRetrAfter = 4096;
    SftpServerOptions so;
    so.dropReadAfter = 4096;
    SupplierSide s(overSftp, fo, so);
    s.start("12");
    QStringList lines;
    for (int i = 0; i < 200; ++i) lines << rejectionLine(QString::number(i), "Аспирин");
    writeFile(s.rejections(kCyr + "1.12"), rejectionFile(lines));
    Recorder rec;
    const StatusPassReport r = RunStatusPass(takeStatusSnapshot(s.c.ctx), rec.hooks());
    EXPECT_TRUE(r.importedFiles.isEmpty()) << overSftp;
    EXPECT_FALSE(s.c.ctx.db.tableExists("Rejection") && s.rows() > 0) << overSftp;
    EXPECT_FALSE(r.errors.isEmpty()) << overSftp;
    EXPECT_EQ(s.serverRejections(), QStringList{kCyr + "1.12"}) << overSftp;
    EXPECT_FALSE(QFile::exists(s.c.work(kCyr + "1.12"))) << overSftp;
  }
}

// The thread: started by the runner, at most one at a time, its changes
// reach the window through the window's hooks on the window's thread.
TEST_P(StatusPassOver, ThreadChangesTheWindowThroughItsHooks) {
  s.start("12");
  Database& db = s.c.ctx.db;
  addOrder(db, 1, "Отправлено!", "g1");
  writeFile(s.server("g1.otk"), "");
  writeFile(s.server("version"), "2.0.1\r\n");
  writeFile(s.rejections(kCyr + "1.12"), rejectionFile({rejectionLine("1", "Аспирин"), rejectionLine("1", "Бинт")}));
  s.c.port.setWindowTitle("Lomerin-Клиент: 1.9.94");
  s.c.port.events.clear();

  StatusRunner runner(s.c.ctx);
  const Qt::HANDLE window = QThread::currentThreadId();
  QList<Qt::HANDLE> hookThreads;
  int orderViews = 0;
  runner.rejectionHooks.refreshOrderView = [&] {
    ++orderViews;
    hookThreads << QThread::currentThreadId();
  };
  QEventLoop loop;
  QObject::connect(&runner, &StatusRunner::passFinished, &loop, &QEventLoop::quit);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  ASSERT_TRUE(runner.start());
  EXPECT_TRUE(runner.running());
  EXPECT_FALSE(runner.start());  // one at a time
  loop.exec();
  ASSERT_FALSE(runner.running());
  const StatusPassReport& r = runner.lastReport;
  EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join('\n').toStdString();
  EXPECT_EQ(orderStatus(db, 1), "Принят!");
  EXPECT_EQ(s.c.port.windowTitle(), "Lomerin-Клиент: 1.9.94 возможно обновление до 2.0.1");
  EXPECT_EQ(runner.newVersion, "2.0.1");
  EXPECT_EQ(s.c.port.texts.value("Label12"), "У Вас есть отказы по заказам!");
  EXPECT_EQ(s.rows(), 2);
  EXPECT_EQ(orderViews, 1);
  EXPECT_EQ(hookThreads, QList<Qt::HANDLE>{window});
  EXPECT_TRUE(s.c.port.messages.isEmpty());

  // The next pass: the title already carries the notice.
  ASSERT_TRUE(runner.start());
  loop.exec();
  EXPECT_EQ(s.c.port.windowTitle(), "Lomerin-Клиент: 1.9.94 возможно обновление до 2.0.1");
}

// The import runs on the pass's own connection: a window that writes in a
// transaction when the import comes is waited for, and what the window
// rolls back takes nothing of the import with it.
TEST_P(StatusPassOver, ImportWaitsForTheWindowsTransaction) {
  s.start("12");
  writeFile(s.rejections(kCyr + "1.12"), rejectionFile({rejectionLine("1", "Аспирин")}));
  StatusRunner runner(s.c.ctx);
  QEventLoop loop;
  QObject::connect(&runner, &StatusRunner::passFinished, &loop, &QEventLoop::quit);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  Database& db = s.c.ctx.db;
  db.begin();
  db.exec("INSERT INTO orderlist (id, status) VALUES (7, 'Отправлено!')");
  QTimer::singleShot(500, [&] { db.rollback(); });
  ASSERT_TRUE(runner.start());
  loop.exec();
  EXPECT_FALSE(db.inTransaction());
  EXPECT_EQ(runner.lastReport.importedFiles, QStringList{kCyr + "1.12"});
  EXPECT_EQ(s.rows(), 1);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM orderlist WHERE id = 7").toInt(), 0);
  EXPECT_TRUE(s.serverRejections().isEmpty());
}

// Closing the window while a pass waits for a hook: the pass ends, nothing
// runs on the window any more.
TEST_P(StatusPassOver, RunnerGoneWhileThePassWaits) {
  s.start("12");
  writeFile(s.rejections(kCyr + "1.12"), rejectionFile({rejectionLine("1", "Аспирин")}));
  {
    StatusRunner runner(s.c.ctx);
    ASSERT_TRUE(runner.start());
    // No event loop runs: the pass waits for its first hook until the
    // runner goes.
    QThread::msleep(200);
  }
  EXPECT_TRUE(s.c.port.texts.isEmpty());
  EXPECT_EQ(s.serverRejections(), QStringList{kCyr + "1.12"});
}

// A rejection file imported by an earlier pass whose deletion on the server
// failed (or that was killed between the import and the deletion) is not
// imported a second time: it is deleted again and its rows stay once.
TEST_P(StatusPassOver, FileImportedBeforeIsDeletedNotStoredAgain) {
  s.start("12");
  const QByteArray file = rejectionFile({rejectionLine("1", "Аспирин"), rejectionLine("1", "Бинт")});
  writeFile(s.c.work(kCyr + "1.12"), file);
  ASSERT_EQ(importRejectionFile(s.c.ctx.db, s.c.work(kCyr + "1.12")).rows, 2);
  QFile::remove(s.c.work(kCyr + "1.12"));
  writeFile(s.rejections(kCyr + "1.12"), file);
  // Another file of the same name and new content is new rejections.
  writeFile(s.rejections(kCyr + "2.12"), rejectionFile({rejectionLine("2", "Вата")}));
  const StatusPassReport r = pass();
  EXPECT_EQ(r.repeatedFiles, QStringList{kCyr + "1.12"});
  EXPECT_EQ(r.importedFiles, QStringList{kCyr + "2.12"});
  EXPECT_EQ(s.rows(), 3);
  EXPECT_TRUE(s.serverRejections().isEmpty());
}

// A blank line anywhere in a rejection file (a trailing one most of all) is
// skipped: the file is imported at the first pass, not retried for ever.
TEST_P(StatusPassOver, BlankLinesInARejectionFile) {
  s.start("12");
  writeFile(s.rejections(kCyr + "1.12"),
            encode1251(rejectionLine("1", "Аспирин") + "\r\n\r\n   \r\n" + rejectionLine("1", "Бинт") + "\r\n\r\n"));
  const StatusPassReport r = pass();
  EXPECT_EQ(r.importedFiles, QStringList{kCyr + "1.12"});
  EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join('\n').toStdString();
  EXPECT_EQ(s.rows(), 2);
  EXPECT_TRUE(s.serverRejections().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Both, StatusPassOver, ::testing::Values(false, true), transport);

// A server that does not expand masks in NLST: the rejections are still found.
TEST(StatusPassNoMaskServer, RejectionsAreListedFromTheWholeFolder) {
  FtpServerOptions o;
  o.patterns = false;
  SupplierSide s(false, o);
  s.start("12");
  writeFile(s.rejections(kCyr + "1.12"), rejectionFile({rejectionLine("1", "Аспирин")}));
  writeFile(s.rejections(kCyr + "2.123"), rejectionFile({rejectionLine("2", "Бинт")}));
  writeFile(s.rejections("OT3.12"), rejectionFile({rejectionLine("3", "Вата")}));
  Recorder rec;
  const StatusPassReport r = RunStatusPass(takeStatusSnapshot(s.c.ctx), rec.hooks());
  EXPECT_EQ(r.importedFiles, QStringList{kCyr + "1.12"});
  EXPECT_EQ(rec.rejectionNotices, 1);
  EXPECT_EQ(s.serverRejections(), (QStringList{"OT3.12", kCyr + "2.123"}));
}

// Closing the window (the runner goes) while the pass waits on a server
// that says nothing or trickles: the pass ends at once, not after the
// server's time-outs (33 s for a silent server, minutes for a trickle).
// Over SFTP or FTP (first), a silent server or a trickling one (second).
class StatusPassCancel : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(StatusPassCancel, ClosingEndsThePassWithinASecond) {
  const auto [overSftp, trickle] = GetParam();
  // Accepts connections (the kernel does) and never says a word.
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(silent, 8), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const QString silentHost = QStringLiteral("127.0.0.1:%1").arg(ntohs(addr.sin_port));

  FtpServerOptions fo;
  fo.dripRate = 300;
  SftpServerOptions so;
  so.replyDelayMs = 1000;
  so.readChunk = 300;
  SupplierSide s(overSftp, fo, so);
  s.start("12");
  QStringList lines;
  for (int i = 0; i < 500; ++i) lines << rejectionLine(QString::number(i), "Аспирин");
  writeFile(s.rejections(kCyr + "1.12"), rejectionFile(lines));
  if (!trickle) {
    s.c.ctx.supplier.ownServerFtpHost = silentHost;
    s.c.ctx.supplier.hostingFtpHost = silentHost;
    s.c.ctx.supplier.ownServerSftpAddress = silentHost;
  }
  auto* runner = new StatusRunner(s.c.ctx);
  ASSERT_TRUE(runner->start());
  // The pass is well into the connection (silent) or the file (trickling).
  QEventLoop loop;
  QTimer::singleShot(800, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_TRUE(runner->running());
  QElapsedTimer clock;
  clock.start();
  delete runner;
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_FALSE(s.c.ctx.db.tableExists("Rejection") && s.rows() > 0);
  EXPECT_EQ(s.serverRejections(), QStringList{kCyr + "1.12"});
  ::close(silent);
}

INSTANTIATE_TEST_SUITE_P(Servers, StatusPassCancel, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Sftp" : "Ftp") +
                                  (std::get<1>(info.param) ? "Trickling" : "Silent");
                         });

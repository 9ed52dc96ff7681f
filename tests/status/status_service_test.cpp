// The database service and the status pass exclude each other: a restore
// that begins while a pass is importing rejections stops the pass first,
// and the pass's callbacks that come during the restore apply nothing.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include "database/DbService.h"
#include "rejections/RejectionServer.h"
#include "status/StatusThread.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

const QString kCyr = QStringLiteral("\u041E\u0442");  // "От"

class StatusBesideService : public ::testing::TestWithParam<bool> {};

std::string transport(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Sftp" : "Ftp"; }

int rejectionRows(Database& db) {
  return db.tableExists("Rejection") ? db.scalar("SELECT count(*) FROM Rejection").toInt() : 0;
}

}  // namespace

TEST_P(StatusBesideService, RestoreWhileThePassImportsRejections) {
  constexpr int kFiles = 12;
  SupplierSide s(GetParam());
  s.start("12");
  Database& db = s.c.ctx.db;
  db.exec("INSERT INTO orderlist (id, status, guid) VALUES (1, 'Отправлено!', 'g1'), (2, 'Принят!', 'g2')");
  const QString kept = s.c.root() + "/kept";
  ASSERT_TRUE(BackupDatabase(s.c.ctx));
  ASSERT_TRUE(QFile::copy(s.c.work(backupFileName(QDate::currentDate())), kept));
  db.exec("DELETE FROM orderlist");
  for (int i = 1; i <= kFiles; ++i)
    writeFile(s.rejections(kCyr + QStringLiteral("%1.12").arg(i)),
              rejectionFile({rejectionLine(QString::number(i), "Аспирин")}));

  StatusRunner runner(s.c.ctx);
  ASSERT_TRUE(runner.start());
  // The restore begins once the pass has imported its first file and is
  // fetching the next ones.
  QElapsedTimer clock;
  clock.start();
  while (rejectionRows(db) == 0 && runner.running() && clock.elapsed() < 30000) {
    QCoreApplication::processEvents();
    QThread::msleep(1);
  }
  ASSERT_GT(rejectionRows(db), 0);

  // The window's progress lets events run between the steps of the copy:
  // whatever the pass has queued would run here.
  const StatusPassHooks window = runner.windowHooks();
  const QString stray = s.c.work(kCyr + "99.12");
  writeFile(stray, rejectionFile({rejectionLine("99", "Бинт")}));
  int steps = 0;
  QStringList during;
  ServiceProgress progress;
  progress.set = [&](int) {
    ++steps;
    if (!s.c.ctx.service.held()) during << "service not held";
    if (runner.running()) during << "a pass runs";
    if (runner.start()) during << "a pass started";
    if (window.importAllowed && window.importAllowed()) during << "a rejection import was allowed";
    window.showRejectionNotice();
    QCoreApplication::processEvents();
  };
  s.c.port.texts.clear();
  ASSERT_TRUE(RestoreDatabase(s.c.ctx, kept, progress)) << s.c.port.messages.join('\n').toStdString();
  EXPECT_GT(steps, 0);
  EXPECT_TRUE(during.isEmpty()) << during.join('\n').toStdString();
  EXPECT_TRUE(s.c.port.texts.isEmpty()) << "the rejection notice was shown during the restore";
  EXPECT_FALSE(s.c.ctx.service.held());
  // The database is the copy, whole, with none of the pass's rows.
  EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), "ok");
  EXPECT_EQ(db.scalar("SELECT group_concat(guid) FROM (SELECT guid FROM orderlist ORDER BY id)").toString(), "g1,g2");
  EXPECT_EQ(rejectionRows(db), 0);
  // The pass was stopped, not finished: the files it had not imported
  // wait on the server (the one whose rows the restore took back too, when
  // it was stopped before removing it), and the next pass takes them into
  // the restored database.
  const int waiting = int(s.serverRejections().size());
  EXPECT_GT(waiting, 0);
  EXPECT_LE(waiting, kFiles);
  ASSERT_TRUE(runner.start());
  clock.restart();
  while (runner.running() && clock.elapsed() < 30000) {
    QCoreApplication::processEvents();
    QThread::msleep(1);
  }
  ASSERT_FALSE(runner.running());
  EXPECT_TRUE(s.serverRejections().isEmpty());
  EXPECT_EQ(rejectionRows(db), waiting);
}

// Every service operation waits for a running pass and applies nothing of
// it; the pass's acceptances land before or after, never lost.
TEST_P(StatusBesideService, EveryOperationStopsAndKeepsOutThePass) {
  SupplierSide s(GetParam());
  s.start("12");
  Database& db = s.c.ctx.db;
  StatusRunner runner(s.c.ctx);
  struct Op {
    const char* name;
    std::function<bool(const ServiceProgress&)> run;
  };
  const Op ops[] = {
      {"backup", [&](const ServiceProgress& p) { return BackupDatabase(s.c.ctx, p); }},
      {"repair", [&](const ServiceProgress& p) { return RepairDatabase(s.c.ctx, p); }},
      {"compact", [&](const ServiceProgress& p) { return CompactDatabase(s.c.ctx, p); }},
  };
  int order = 0;
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    ++order;
    const QString guid = QStringLiteral("g%1").arg(order);
    Statement add = db.prepare("INSERT INTO orderlist (id, status, guid) VALUES (?1, 'Отправлено!', ?2)");
    add.bindInt(1, order).bindText(2, guid);
    add.run();
    writeFile(s.server(guid + ".otk"), "");
    ASSERT_TRUE(runner.start());
    bool passDuring = false;
    ServiceProgress progress;
    progress.set = [&](int) { passDuring = passDuring || runner.running() || runner.start(); };
    progress.step = [&] { passDuring = passDuring || runner.running() || runner.start(); };
    ASSERT_TRUE(op.run(progress)) << s.c.port.messages.join('\n').toStdString();
    EXPECT_FALSE(passDuring);
    EXPECT_FALSE(runner.running());
    // Accepted by the stopped pass, or left for the next one.
    if (QFile::exists(s.server(guid + ".otk"))) {
      ASSERT_TRUE(runner.start());
      while (runner.running()) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
      }
    }
    EXPECT_FALSE(QFile::exists(s.server(guid + ".otk")));
    Statement st = db.prepare("SELECT status FROM orderlist WHERE guid = ?1");
    st.bindText(1, guid);
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.text(0), "Принят!");
  }
}

INSTANTIATE_TEST_SUITE_P(Both, StatusBesideService, ::testing::Values(false, true), transport);

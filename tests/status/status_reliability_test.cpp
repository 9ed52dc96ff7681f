// The status thread and the window write base.abs at the same time: a
// thousand orders accepted by the thread while the window keeps writing
// the same table, and neither side ever sees "database is locked".
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include "rejections/RejectionServer.h"
#include "status/StatusThread.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

class StatusBesideWindow : public ::testing::TestWithParam<bool> {};

std::string transport(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Sftp" : "Ftp"; }

}  // namespace

TEST_P(StatusBesideWindow, ThousandAcceptancesWhileTheWindowWrites) {
  constexpr int kOrders = 1000;
  SupplierSide s(GetParam());
  s.start("12");
  Database& db = s.c.ctx.db;
  {
    Transaction tx(db);
    Statement ins = db.prepare("INSERT INTO orderlist (id, OrderDate, status, message, guid) "
                               "VALUES (?1, '2026-12-21', 'Отправлено!', '', ?2)");
    for (int i = 1; i <= kOrders; ++i) {
      ins.reset();
      ins.bindInt(1, i).bindText(2, QStringLiteral("g%1").arg(i));
      ins.run();
    }
    tx.commit();
  }
  for (int i = 1; i <= kOrders; ++i) writeFile(s.server(QStringLiteral("g%1.otk").arg(i)), "");

  StatusRunner runner(s.c.ctx);
  ASSERT_TRUE(runner.start());
  // The window's side: short write transactions on the same rows and on
  // orders, each with a read first, until the pass is over and at least as
  // many writes were made.
  Statement touch = db.prepare("UPDATE orderlist SET message = ?1 WHERE id = ?2");
  Statement count = db.prepare("SELECT count(*) FROM orderlist WHERE status = 'Принят!'");
  Statement line = db.prepare("INSERT INTO orders (id, Code, quantity) VALUES (?1, ?2, 1)");
  QStringList failures;
  int writes = 0;
  int acceptedSeen = 0;
  QElapsedTimer clock;
  clock.start();
  while ((runner.running() || writes < kOrders) && clock.elapsed() < 240000) {
    try {
      Transaction tx(db);
      count.reset();
      count.next();
      acceptedSeen = std::max<int>(acceptedSeen, int(count.integer(0)));
      count.reset();
      touch.reset();
      touch.bindText(1, QStringLiteral("правка %1").arg(writes)).bindInt(2, writes % kOrders + 1);
      touch.run();
      line.reset();
      line.bindInt(1, writes).bindText(2, QString::number(writes));
      line.run();
      tx.commit();
      ++writes;
    } catch (const DbError& e) {
      failures << e.text();
    }
    QCoreApplication::processEvents();
    // A window writes between events, never back to back without a pause:
    // a loop that held the write lock all the time would starve the pass.
    QThread::msleep(1);
  }
  ASSERT_FALSE(runner.running()) << "the pass did not end";
  EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
  EXPECT_TRUE(runner.lastReport.errors.isEmpty()) << runner.lastReport.errors.join('\n').toStdString();
  EXPECT_EQ(runner.lastReport.acceptedGuids.size(), kOrders);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM orderlist WHERE status = 'Принят!'").toInt(), kOrders);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM orders").toInt(), writes);
  // The window's edits of the same rows are all there.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM orderlist WHERE message LIKE 'правка %'").toInt(),
            std::min(writes, kOrders));
  EXPECT_GE(writes, kOrders);
  EXPECT_GT(acceptedSeen, 0);
  EXPECT_TRUE(QDir(s.root()).entryList({"*.otk"}, QDir::Files).isEmpty());
}

// The database side is the same for both transports; FTP is the quicker
// test server.
INSTANTIATE_TEST_SUITE_P(Ftp, StatusBesideWindow, ::testing::Values(false), transport);

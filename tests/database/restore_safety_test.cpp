// Restores as a pharmacy makes them: several in a row keep the newest
// states, a folder or a pipe chosen by mistake is told as what it is, a
// copy that would take back the supplier's acceptances asks first, what a
// killed operation left is gone at the next start, and the batch names the
// restored pharmacy.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "core/Database.h"
#include "database/ConfigRow.h"
#include "database/DbService.h"
#include "database/ServiceFiles.h"
#include "support/TestClient.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// The state a database is in: one mark row, the number of the state.
void markState(Database& db, int state) {
  db.exec("DELETE FROM announcement");
  Statement st = db.prepare("INSERT INTO announcement (id, Message, Status) VALUES (?1, 'состояние', 1)");
  st.bindInt(1, state);
  st.run();
}

int stateOf(const QString& path) {
  Database db;
  db.open(path, false);
  return db.scalar("SELECT id FROM announcement").toInt();
}

QStringList safetyCopies(const QString& folder) {
  return QDir(folder).entryList({QString::fromLatin1(kSafetyCopyPrefix) + "*"}, QDir::Files, QDir::Name);
}

// Waits for the start of a second, so that what follows fits in it.
void atStartOfSecond() {
  while (QTime::currentTime().msec() > 100) QThread::msleep(5);
}

}  // namespace

// Five restores, each of a database in its own state, the last two within
// one second: the safety copies are the states before the last three.
TEST(RestoreSafety, FiveRestoresKeepTheThreeNewestStates) {
  TestClient c;
  markState(c.ctx.db, 0);
  ASSERT_TRUE(BackupDatabase(c.ctx));
  const QString backup = c.root() + "/copy";
  ASSERT_TRUE(QFile::rename(c.work(backupFileName(QDate::currentDate())), backup));
  QDateTime fourth, fifth;
  for (int state = 1; state <= 5; ++state) {
    SCOPED_TRACE(state);
    markState(c.ctx.db, state);
    // The first three a little apart, the last two in one second.
    if (state <= 3) QThread::msleep(20);
    if (state == 4) atStartOfSecond();
    if (state == 4) fourth = QDateTime::currentDateTime();
    ASSERT_TRUE(RestoreDatabase(c.ctx, backup)) << c.port.messages.join('\n').toStdString();
    if (state == 5) fifth = QDateTime::currentDateTime();
    EXPECT_EQ(c.ctx.db.scalar("SELECT id FROM announcement").toInt(), 0);
  }
  const QStringList copies = safetyCopies(c.ctx.workingFolder);
  ASSERT_EQ(copies.size(), kSafetyCopiesKept) << copies.join(' ').toStdString();
  QList<int> states;
  for (const QString& f : copies) states << stateOf(c.work(f));
  std::sort(states.begin(), states.end());
  EXPECT_EQ(states, (QList<int>{3, 4, 5}));
  // The two of one second: one name with a number after the second (on a
  // machine too slow to fit both in it, the names differ anyway).
  if (fourth.toSecsSinceEpoch() == fifth.toSecsSinceEpoch())
    EXPECT_EQ(copies.filter(QRegularExpression("_\\d\\d\\.\\d\\d\\.\\d\\d_2$")).size(), 1) << copies.join(' ').toStdString();
}

// What is chosen by mistake is named: a folder, a pipe (which a reader
// would wait on for ever), a file that is not there.
TEST(RestoreSafety, AFolderOrAPipeIsToldAsWhatItIs) {
  TestClient c;
  markState(c.ctx.db, 7);
  const QString fifo = c.root() + "/pipe";
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  QDir().mkpath(c.root() + "/folder");
  struct Case {
    QString path;
    const char* said;
  };
  const Case cases[] = {
      {c.root() + "/folder", "это папка"},
      {fifo, "именованный канал"},
      {c.root() + "/nothing", "файл не найден"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.said);
    c.port.messages.clear();
    EXPECT_FALSE(RestoreDatabase(c.ctx, k.path));
    ASSERT_EQ(c.port.messages.size(), 1);
    EXPECT_TRUE(c.port.messages[0].contains(QString::fromUtf8(k.said))) << c.port.messages[0].toStdString();
    EXPECT_TRUE(c.port.messages[0].contains("оставлена без изменений")) << c.port.messages[0].toStdString();
    EXPECT_EQ(c.ctx.db.scalar("SELECT id FROM announcement").toInt(), 7);
  }
  EXPECT_TRUE(safetyCopies(c.ctx.workingFolder).isEmpty());
}

// Orders the supplier accepted after the copy was made: their acceptance
// files were taken from the server, so the copy would leave them "sent"
// for good. The restore says how many and goes on only on Yes.
TEST(RestoreSafety, LostAcceptancesAreNamedBeforeTheRestore) {
  TestClient c;
  Database& db = c.ctx.db;
  db.exec("INSERT INTO orderlist (id, status, guid) VALUES (1, 'Принят!', 'g1'), (2, 'Отправлено!', 'g2'), "
          "(3, 'Отправлено!', 'g3'), (4, 'Отправлено!', 'g4')");
  ASSERT_TRUE(BackupDatabase(c.ctx));
  const QString backup = c.root() + "/copy";
  ASSERT_TRUE(QFile::rename(c.work(backupFileName(QDate::currentDate())), backup));
  // Since the copy: two more accepted, one new order accepted too.
  db.exec("UPDATE orderlist SET status = 'Принят!' WHERE guid IN ('g2', 'g3');"
          "INSERT INTO orderlist (id, status, guid) VALUES (5, 'Принят!', 'g5')");
  c.port.messages.clear();
  c.port.answers = {false};
  EXPECT_FALSE(RestoreDatabase(c.ctx, backup));
  ASSERT_EQ(c.port.questions.size(), 1);
  EXPECT_TRUE(c.port.questions[0].contains(" 2 ")) << c.port.questions[0].toStdString();
  EXPECT_TRUE(c.port.questions[0].contains("«Принят!»")) << c.port.questions[0].toStdString();
  EXPECT_EQ(c.port.messages, QStringList{"Восстановление отменено. База данных оставлена без изменений."});
  EXPECT_EQ(db.scalar("SELECT count(*) FROM orderlist WHERE status = 'Принят!'").toInt(), 4);
  EXPECT_TRUE(safetyCopies(c.ctx.workingFolder).isEmpty());

  c.port.answers = {true};
  EXPECT_TRUE(RestoreDatabase(c.ctx, backup));
  EXPECT_EQ(db.scalar("SELECT count(*) FROM orderlist WHERE status = 'Принят!'").toInt(), 1);
  // A copy that takes nothing back asks nothing.
  c.port.questions.clear();
  EXPECT_TRUE(RestoreDatabase(c.ctx, backup));
  EXPECT_TRUE(c.port.questions.isEmpty());
}

// Files a killed backup, restore or repair left, each as large as the
// database, are gone at the next start; other files stay.
TEST(RestoreSafety, LeftoversOfAKilledOperationAreRemovedAtStart) {
  TestClient c;
  const QString day = backupFileName(QDate::currentDate());
  const QStringList leftovers = {"base_restore.partial", "base_restore.partial-wal", "base_restore.partial-shm",
                                 "base_rebuild.partial", "base_rebuild.partial-journal", day + ".partial",
                                 "base_before_restore_04.01.2027_10.00.00.partial"};
  const QStringList kept = {day, "base_before_restore_04.01.2027_10.00.00", "zakaz.partial", "b.vt"};
  c.ctx.db.close();
  for (const QString& f : leftovers + kept) writeFile(c.work(f), QByteArray(4096, 'x'));
  c.open();
  ASSERT_TRUE(c.ctx.db.isOpen());
  for (const QString& f : leftovers) EXPECT_FALSE(QFile::exists(c.work(f))) << f.toStdString();
  for (const QString& f : kept) EXPECT_TRUE(QFile::exists(c.work(f))) << f.toStdString();
}

// The batch prints, after a restore, the title of the pharmacy restored.
TEST(RestoreSafety, BatchPrintsTheRestoredPharmacysTitle) {
  TestClient c;
  Database& db = c.ctx.db;
  setConfigValue(db, "RegistrationCode", "555");
  setConfigValue(db, "name", "Аптека на Садовой");
  setConfigValue(db, "Region", "Тверь");
  ASSERT_TRUE(BackupDatabase(c.ctx));
  const QString backup = c.root() + "/copy";
  ASSERT_TRUE(QFile::rename(c.work(backupFileName(QDate::currentDate())), backup));
  setConfigValue(db, "name", "Аптека на Лесной");
  db.close();
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("USERPROFILE", c.root() + "/profile");
  env.insert("LOMERIN_SUPPLIER_INI", c.root() + "/none.ini");
  p.setProcessEnvironment(env);
  p.start(LOMERIN_BINARY, {"--batch", "restore", backup, "--yes"});
  ASSERT_TRUE(p.waitForFinished(60000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
  const QStringList lines = out.trimmed().split('\n');
  EXPECT_TRUE(lines.last().contains("Аптека на Садовой")) << out.toStdString();
  EXPECT_FALSE(out.contains("Аптека на Лесной")) << out.toStdString();
}

// The database file cannot be opened (overwritten, not a database): the
// opening sends the user to the copy, and the copy restores; the file that
// was there is kept as it was.
TEST(RestoreSafety, ACopyRestoresADatabaseThatCannotBeOpened) {
  TestClient c;
  markState(c.ctx.db, 5);
  ASSERT_TRUE(BackupDatabase(c.ctx));
  const QString backup = c.root() + "/copy";
  ASSERT_TRUE(QFile::rename(c.work(backupFileName(QDate::currentDate())), backup));
  c.ctx.db.close();
  const QByteArray garbage(64 * 1024, 'z');
  writeFile(c.work("base.abs"), garbage);
  QFile::remove(c.work("base.abs-wal"));
  c.port.messages.clear();
  c.open();
  ASSERT_FALSE(c.ctx.db.isOpen());
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].contains("резервной копии")) << c.port.messages[0].toStdString();
  EXPECT_TRUE(c.port.messages[0].contains("Для службы поддержки: file is not a database"))
      << c.port.messages[0].toStdString();

  c.port.messages.clear();
  ASSERT_TRUE(RestoreDatabase(c.ctx, backup)) << c.port.messages.join('\n').toStdString();
  ASSERT_TRUE(c.ctx.db.isOpen());
  EXPECT_EQ(c.ctx.db.scalar("SELECT id FROM announcement").toInt(), 5);
  const QStringList copies = safetyCopies(c.ctx.workingFolder);
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(readFile(c.work(copies[0])), garbage);
  // And it opens at the next start.
  c.ctx.db.close();
  c.port.messages.clear();
  c.open();
  EXPECT_TRUE(c.port.messages.isEmpty()) << c.port.messages.join('\n').toStdString();
  EXPECT_EQ(c.ctx.db.scalar("SELECT id FROM announcement").toInt(), 5);
}

// kill -9 of a batch restore at random moments: the database is the old
// one or the restored one, whole, and the next start leaves no half-made
// file beside it.
TEST(RestoreSafety, KilledRestoreLeavesOneWholeDatabaseAndNoLeftovers) {
  TestClient c;
  {
    Transaction tr(c.ctx.db);
    Statement st = c.ctx.db.prepare("INSERT INTO orderlist (id, message) VALUES (?1, ?2)");
    for (int i = 1; i <= 40000; ++i) {
      st.bindInt(1, i).bindText(2, QString(300, QChar(u'а' + i % 30)));
      st.run();
    }
    tr.commit();
  }
  ASSERT_TRUE(BackupDatabase(c.ctx));
  const QString copy = c.root() + "/copy";
  ASSERT_TRUE(QFile::rename(c.work(backupFileName(QDate::currentDate())), copy));
  c.ctx.db.exec("DELETE FROM orderlist WHERE id > 20000");
  c.ctx.db.close();
  auto sumOfIds = [&] {
    Database db;
    db.open(c.work("base.abs"), false);
    EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), "ok");
    return db.scalar("SELECT sum(id) FROM orderlist").toLongLong();
  };
  const qint64 before = sumOfIds(), restored = qint64(40000) * 40001 / 2;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("USERPROFILE", c.root() + "/profile");
  env.insert("LOMERIN_SUPPLIER_INI", c.root() + "/none.ini");
  auto run = [&](QProcess& p, const QStringList& args) {
    p.setProcessEnvironment(env);
    p.start(LOMERIN_BINARY, QStringList{"--batch"} + args);
    return p.waitForStarted(10000);
  };
  QElapsedTimer timer;
  timer.start();
  const QString saved = c.root() + "/saved";
  ASSERT_TRUE(QFile::copy(c.work("base.abs"), saved));
  {
    QProcess p;
    ASSERT_TRUE(run(p, {"restore", copy, "--yes"}));
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
  }
  const qint64 runMs = std::max<qint64>(timer.elapsed(), 20);
  for (int i = 0; i < 5; ++i) {
    for (const QString& f : QDir(c.ctx.workingFolder).entryList({"base*"}, QDir::Files)) QFile::remove(c.work(f));
    ASSERT_TRUE(QFile::copy(saved, c.work("base.abs")));
    const qint64 delay = QRandomGenerator::global()->bounded(runMs + 1);
    SCOPED_TRACE(QStringLiteral("kill %1 after %2 ms").arg(i).arg(delay).toStdString());
    {
      QProcess p;
      ASSERT_TRUE(run(p, {"restore", copy, "--yes"}));
      p.waitForFinished(int(delay));
      if (p.state() != QProcess::NotRunning) ::kill(pid_t(p.processId()), SIGKILL);
      p.waitForFinished(10000);
    }
    const qint64 sum = sumOfIds();
    EXPECT_TRUE(sum == before || sum == restored) << sum;
    QProcess next;
    ASSERT_TRUE(run(next, {"status"}));
    ASSERT_TRUE(next.waitForFinished(60000));
    EXPECT_TRUE(QDir(c.ctx.workingFolder).entryList({"*.partial*"}, QDir::Files).isEmpty())
        << QDir(c.ctx.workingFolder).entryList(QDir::Files).join(' ').toStdString();
  }
}

// The database service: backup and restore, the refusal of files that are
// no copy of the client's database, repair, compaction, and kills during a
// backup.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <signal.h>

#include "core/Database.h"
#include "core/Formats.h"
#include "database/DbService.h"
#include "support/TestClient.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

void addOrders(Database& db, int from, int count, int textLength = 20) {
  Transaction tr(db);
  Statement st = db.prepare("INSERT INTO orderlist (id, status, message) VALUES (?1, ?2, ?3)");
  for (int i = from; i < from + count; ++i) {
    st.bindInt(1, i).bindText(2, "Отправлено!").bindText(3, QString(textLength, QChar(u'а' + i % 30)));
    st.run();
  }
  tr.commit();
}

QString orderIds(Database& db) {
  QStringList ids;
  Statement st = db.prepare("SELECT id FROM orderlist ORDER BY id");
  while (st.next()) ids << st.text(0);
  return ids.join(',');
}

QStringList backupsIn(const QString& folder) {
  return QDir(folder).entryList({"base_*"}, QDir::Files, QDir::Name);
}

}  // namespace

TEST(DbService, BackupThenRestoreGivesTheBackupsData) {
  TestClient c;
  addOrders(c.ctx.db, 1, 3);
  QList<int> percents;
  ServiceProgress progress;
  progress.set = [&](int p) { percents << p; };
  ASSERT_TRUE(BackupDatabase(c.ctx, progress));
  const QString name = backupFileName(QDate::currentDate());
  EXPECT_EQ(name, "base_" + QDate::currentDate().toString("dd.MM.yyyy"));
  EXPECT_EQ(c.port.messages, QStringList{"Создана копиия от " + QDate::currentDate().toString("dd.MM.yyyy")});
  ASSERT_TRUE(QFile::exists(c.work(name)));
  ASSERT_FALSE(percents.isEmpty());
  EXPECT_EQ(percents.last(), 100);
  // The copy stands alone: no journal or WAL file beside it.
  EXPECT_EQ(backupsIn(c.ctx.workingFolder), QStringList{name});

  c.ctx.db.exec("DELETE FROM orderlist WHERE id = 2");
  addOrders(c.ctx.db, 10, 2);
  // A second backup of the day replaces the first; restore the first one
  // from a copy kept aside.
  ASSERT_TRUE(QFile::copy(c.work(name), c.root() + "/kept"));
  ASSERT_TRUE(BackupDatabase(c.ctx));
  EXPECT_EQ(backupsIn(c.ctx.workingFolder), QStringList{name});

  c.port.messages.clear();
  ASSERT_TRUE(RestoreDatabase(c.ctx, c.root() + "/kept"));
  EXPECT_EQ(orderIds(c.ctx.db), "1,2,3");
  EXPECT_EQ(c.port.messages, QStringList{"Восстановлена копиия из " + QFileInfo(c.root() + "/kept").absoluteFilePath()});
  // The database before the restore was kept.
  const QStringList safety = QDir(c.ctx.workingFolder).entryList({"base_before_restore_*"}, QDir::Files);
  ASSERT_EQ(safety.size(), 1);
  Database before;
  before.open(c.work(safety[0]), false);
  EXPECT_EQ(orderIds(before), "1,3,10,11");
  // The database is open and usable after the restore, also after a restart.
  addOrders(c.ctx.db, 20, 1);
  c.ctx.db.close();
  c.ctx.db.open(c.work("base.abs"), false);
  EXPECT_EQ(orderIds(c.ctx.db), "1,2,3,20");
}

TEST(DbService, RestoreRefusesWhatIsNoCopyOfTheDatabase) {
  TestClient c;
  addOrders(c.ctx.db, 1, 50);
  ASSERT_TRUE(BackupDatabase(c.ctx));
  const QByteArray backup = readFile(c.work(backupFileName(QDate::currentDate())));
  {
    Database other;
    other.open(c.root() + "/other.db");
    other.exec("CREATE TABLE t (a)");
  }
  struct Case {
    const char* what;
    QString path;
  };
  writeFile(c.root() + "/text.txt", "это не база данных\r\n");
  writeFile(c.root() + "/empty", "");
  writeFile(c.root() + "/half", backup.left(backup.size() / 2));
  QByteArray damaged = backup;
  // Every page after the first loses its header.
  for (qsizetype page = 4096; page + 8 < damaged.size(); page += 4096)
    for (int i = 0; i < 8; ++i) damaged[page + i] = char(0x5a);
  writeFile(c.root() + "/damaged", damaged);
  const Case cases[] = {
      {"text file", c.root() + "/text.txt"},
      {"empty file", c.root() + "/empty"},
      {"database of another program", c.root() + "/other.db"},
      {"backup cut in half", c.root() + "/half"},
      {"damaged backup", c.root() + "/damaged"},
      {"no file", c.root() + "/nothing"},
  };
  c.ctx.db.exec("DELETE FROM orderlist WHERE id > 3");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c.port.messages.clear();
    EXPECT_FALSE(restoreRefusal(k.path).isEmpty());
    EXPECT_FALSE(RestoreDatabase(c.ctx, k.path));
    ASSERT_EQ(c.port.messages.size(), 1);
    EXPECT_TRUE(c.port.messages[0].contains("не является копией базы данных")) << c.port.messages[0].toStdString();
    EXPECT_EQ(orderIds(c.ctx.db), "1,2,3");
  }
  EXPECT_TRUE(QDir(c.ctx.workingFolder).entryList({"base_before_restore_*"}, QDir::Files).isEmpty());
}

TEST(DbService, CompactionShrinksAFileWithDeletedRows) {
  TestClient c;
  addOrders(c.ctx.db, 1, 4000, 200);
  c.ctx.db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  c.ctx.db.exec("DELETE FROM orderlist WHERE id > 10");
  c.ctx.db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  const qint64 before = QFileInfo(c.work("base.abs")).size();
  int steps = 0;
  ServiceProgress progress;
  progress.step = [&] { ++steps; };
  ASSERT_TRUE(CompactDatabase(c.ctx, progress));
  const qint64 after = QFileInfo(c.work("base.abs")).size();
  EXPECT_LT(after * 4, before) << before << " -> " << after;
  EXPECT_GT(steps, 0);
  EXPECT_EQ(orderIds(c.ctx.db), "1,2,3,4,5,6,7,8,9,10");
  // Said when done, with the sizes.
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_EQ(c.port.messages[0], QStringLiteral("Сжатие базы данных выполнено: файл был %1 КБ, стал %2 КБ")
                                    .arg((before + 1023) / 1024)
                                    .arg((after + 1023) / 1024));
}

TEST(DbService, RepairRebuildsAndKeepsTheData) {
  TestClient c;
  addOrders(c.ctx.db, 1, 500);
  // An index the engine can no longer trust: its entries no longer match
  // the table (written with the schema checks off).
  c.ctx.db.exec("CREATE INDEX orderlist_id ON orderlist(id)");
  c.ctx.db.exec("PRAGMA writable_schema=ON");
  c.ctx.db.exec("UPDATE sqlite_master SET sql='CREATE INDEX orderlist_id ON orderlist(status)' WHERE name='orderlist_id'");
  c.ctx.db.exec("PRAGMA writable_schema=OFF");
  c.ctx.db.close();
  c.ctx.db.open(c.work("base.abs"), false);
  ASSERT_NE(c.ctx.db.scalar("PRAGMA integrity_check").toString(), "ok");
  QList<int> set;
  ServiceProgress progress;
  progress.set = [&](int p) { set << p; };
  ASSERT_TRUE(RepairDatabase(c.ctx, progress)) << c.port.messages.join("\n").toStdString();
  EXPECT_EQ(c.ctx.db.scalar("PRAGMA integrity_check").toString(), "ok");
  EXPECT_EQ(c.ctx.db.scalar("SELECT count(*) FROM orderlist").toInt(), 500);
  EXPECT_EQ(set.value(set.size() - 1, -1), 0);
  EXPECT_EQ(c.port.messages, QStringList{"Структура базы данных восстановлена, данные проверены"});
  EXPECT_EQ(backupsIn(c.ctx.workingFolder), QStringList{});
}

// kill -9 of a batch backup at random moments: the database stays whole,
// and every file a restore would accept is a whole copy.
TEST(DbService, KilledBackupLeavesNoHalfCopyARestoreAccepts) {
  TestClient c;
  addOrders(c.ctx.db, 1, 60000, 300);
  const QString ids = QString::number(c.ctx.db.scalar("SELECT sum(id) FROM orderlist").toLongLong());
  c.ctx.db.close();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("USERPROFILE", c.root() + "/profile");
  env.insert("LOMERIN_SUPPLIER_INI", c.root() + "/none.ini");
  auto start = [&](QProcess& p) {
    p.setProcessEnvironment(env);
    p.start(LOMERIN_BINARY, {"--batch", "backup"});
    return p.waitForStarted(10000);
  };
  QElapsedTimer timer;
  timer.start();
  {
    QProcess p;
    ASSERT_TRUE(start(p));
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
  }
  const qint64 runMs = std::max<qint64>(timer.elapsed(), 20);
  for (int i = 0; i < 6; ++i) {
    for (const QString& f : backupsIn(c.ctx.workingFolder)) QFile::remove(c.work(f));
    QProcess p;
    ASSERT_TRUE(start(p));
    const qint64 delay = QRandomGenerator::global()->bounded(runMs + 1);
    p.waitForFinished(int(delay));
    if (p.state() != QProcess::NotRunning) ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished(10000);
    SCOPED_TRACE(QStringLiteral("kill %1 after %2 ms").arg(i).arg(delay).toStdString());
    Database db;
    db.open(c.work("base.abs"), false);
    EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), "ok");
    EXPECT_EQ(QString::number(db.scalar("SELECT sum(id) FROM orderlist").toLongLong()), ids);
    db.close();
    for (const QString& f : QDir(c.ctx.workingFolder).entryList(QDir::Files)) {
      if (f.startsWith("base.abs")) continue;
      if (!restoreRefusal(c.work(f)).isEmpty()) continue;
      Database copy;
      copy.open(c.work(f), false);
      EXPECT_EQ(QString::number(copy.scalar("SELECT sum(id) FROM orderlist").toLongLong()), ids) << f.toStdString();
    }
  }
}

// The service's batch operations, as a pharmacy would schedule them.
TEST(DbServiceBatch, BackupRestoreRepairCompact) {
  TestClient c;
  addOrders(c.ctx.db, 1, 3);
  c.ctx.db.close();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("USERPROFILE", c.root() + "/profile");
  env.insert("LOMERIN_SUPPLIER_INI", c.root() + "/none.ini");
  auto run = [&](const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(LOMERIN_BINARY, QStringList{"--batch"} + args);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitCode();
  };
  QString out;
  ASSERT_EQ(run({"backup"}, &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("Создана копиия от "));
  const QString backup = c.work(backupFileName(QDate::currentDate()));
  ASSERT_TRUE(QFile::exists(backup));

  c.ctx.db.open(c.work("base.abs"), false);
  c.ctx.db.exec("DELETE FROM orderlist");
  c.ctx.db.close();
  // Without --yes the database is not replaced.
  EXPECT_EQ(run({"restore", backup}, &out), 1);
  c.ctx.db.open(c.work("base.abs"), false);
  EXPECT_EQ(orderIds(c.ctx.db), "");
  c.ctx.db.close();
  ASSERT_EQ(run({"restore", backup, "--yes"}, &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("Восстановлена копиия из "));
  EXPECT_EQ(run({"restore", c.root() + "/none.ini", "--yes"}, &out), 1);
  EXPECT_EQ(run({"repair"}, &out), 0) << out.toStdString();
  EXPECT_EQ(run({"compact"}, &out), 0) << out.toStdString();
  c.ctx.db.open(c.work("base.abs"), false);
  EXPECT_EQ(orderIds(c.ctx.db), "1,2,3");
  c.ctx.db.close();
  // No server: the update module is not started and the batch says so.
  EXPECT_EQ(run({"update"}, &out), 1);
}

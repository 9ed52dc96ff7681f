// The database service: backup and restore, the refusal of files that are
// no copy of the client's database, repair, compaction, and kills during a
// backup.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <signal.h>

#include "core/Database.h"
#include "core/Formats.h"
#include "database/ConfigRow.h"
#include "database/DbService.h"
#include "database/Schema.h"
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
  // A second backup of the day keeps the morning's under its name, and
  // takes the time into its own; the first one is restored, from a copy
  // kept aside.
  ASSERT_TRUE(QFile::copy(c.work(name), c.root() + "/kept"));
  c.port.messages.clear();
  ASSERT_TRUE(BackupDatabase(c.ctx));
  const QStringList both = backupsIn(c.ctx.workingFolder);
  ASSERT_EQ(both.size(), 2) << both.join(' ').toStdString();
  EXPECT_EQ(both[0], name);
  EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(name) + "_\\d\\d\\.\\d\\d\\.\\d\\d$")
                  .match(both[1])
                  .hasMatch())
      << both[1].toStdString();
  EXPECT_EQ(readFile(c.work(name)), readFile(c.root() + "/kept"));
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].startsWith("Создана копиия от " + QDate::currentDate().toString("dd.MM.yyyy") + " "))
      << c.port.messages[0].toStdString();
  {
    Database second;
    second.open(c.work(both[1]), false);
    EXPECT_EQ(orderIds(second), "1,3,10,11");
  }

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

namespace {

// Every column the program uses can be read from every table it keeps.
QStringList unreadableColumns(Database& db) {
  QStringList out;
  for (const TableLayout& t : programLayout()) {
    if (t.scratch || (!t.always && !db.tableExists(t.name))) continue;
    QStringList cols;
    for (const QString& c : t.columns) cols << '"' + c + '"';
    try {
      db.scalar(QStringLiteral("SELECT %1 FROM \"%2\" LIMIT 1").arg(cols.join(','), t.name));
    } catch (const DbError& e) {
      out << t.name + ": " + e.text();
    }
  }
  return out;
}

}  // namespace

// A copy of another layout: an older one of the client is brought to the
// current layout by the upgrade steps; one that still lacks columns is
// refused with what it lacks, and the database stays as it was.
TEST(DbService, RestoreChecksEveryTablesColumns) {
  TestClient c;
  addOrders(c.ctx.db, 1, 3);
  c.ctx.db.exec("INSERT INTO Bills (doc, code, quantity, cennik_counts, country) VALUES ('N1', '7', 2, 3, 'РФ')");
  ASSERT_TRUE(BackupDatabase(c.ctx));
  const QString backup = c.work(backupFileName(QDate::currentDate()));
  // An older layout of the client: Bills before its tag counts and
  // country, config before the pharmacy margin, price before deficit.
  const QString older = c.root() + "/older";
  ASSERT_TRUE(QFile::copy(backup, older));
  {
    Database db;
    db.open(older, false);
    db.exec("ALTER TABLE Bills DROP COLUMN cennik_counts; ALTER TABLE Bills DROP COLUMN country; "
            "ALTER TABLE config DROP COLUMN Pharmacy_margin; ALTER TABLE Price DROP COLUMN deficit; "
            "UPDATE config SET version = '1.9.20', dbversion = '1.9'");
  }
  // The sixteen names, other columns.
  const QString foreign = c.root() + "/foreign";
  {
    Database db;
    db.open(foreign);
    for (const QString& t : baseTableNames()) db.exec(QStringLiteral("CREATE TABLE \"%1\" (a, b)").arg(t));
  }
  // The client's layout but one column gone that no upgrade step brings.
  const QString lacking = c.root() + "/lacking";
  ASSERT_TRUE(QFile::copy(backup, lacking));
  {
    Database db;
    db.open(lacking, false);
    db.exec("ALTER TABLE announcement DROP COLUMN Status; ALTER TABLE orderlist DROP COLUMN guid");
  }
  c.ctx.db.exec("DELETE FROM orderlist WHERE id = 3");
  struct Refused {
    const char* what;
    QString path;
    QStringList named;
  };
  const Refused refused[] = {
      {"other columns", foreign, {"orderlist: id, OrderDate", "announcement: id", "Bills: producer", "config: RegistrationCode"}},
      {"columns no upgrade brings", lacking, {"orderlist: guid", "announcement: Status"}},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    c.port.messages.clear();
    EXPECT_FALSE(RestoreDatabase(c.ctx, r.path));
    ASSERT_EQ(c.port.messages.size(), 1);
    const QString& text = c.port.messages[0];
    EXPECT_TRUE(text.contains("не является копией базы данных")) << text.toStdString();
    EXPECT_TRUE(text.contains("оставлена без изменений")) << text.toStdString();
    for (const QString& n : r.named) EXPECT_TRUE(text.contains(n)) << n.toStdString() << " in " << text.toStdString();
    EXPECT_EQ(orderIds(c.ctx.db), "1,2");
    EXPECT_TRUE(unreadableColumns(c.ctx.db).isEmpty());
  }
  EXPECT_TRUE(QDir(c.ctx.workingFolder).entryList({"base_before_restore_*", "*.partial"}, QDir::Files).isEmpty());

  c.port.messages.clear();
  ASSERT_TRUE(RestoreDatabase(c.ctx, older)) << c.port.messages.join('\n').toStdString();
  EXPECT_EQ(orderIds(c.ctx.db), "1,2,3");
  EXPECT_TRUE(unreadableColumns(c.ctx.db).isEmpty()) << unreadableColumns(c.ctx.db).join('\n').toStdString();
  // The upgrade steps' own values: tags counted once, no pharmacy margin.
  EXPECT_EQ(c.ctx.db.scalar("SELECT cennik_counts FROM Bills WHERE doc = 'N1'").toInt(), 1);
  EXPECT_EQ(c.ctx.db.scalar("SELECT Pharmacy_margin FROM config").toDouble(), -1.0);
  EXPECT_EQ(c.ctx.db.scalar("SELECT dbversion FROM config").toString(), "1.9.78");
  // An invoice line as the import writes it.
  c.ctx.db.exec("INSERT INTO Bills (doc, code, country, cennik_counts) VALUES ('N2', '8', 'РФ', 1)");
  // The file chosen is left as it was.
  Database chosen;
  chosen.open(older, false);
  EXPECT_FALSE(chosen.hasColumn("Bills", "country"));
}

// The safety copies a restore makes are kept to the newest three.
TEST(DbService, RestoreKeepsTheLastThreeSafetyCopies) {
  TestClient c;
  addOrders(c.ctx.db, 1, 2);
  ASSERT_TRUE(BackupDatabase(c.ctx));
  const QString backup = c.work(backupFileName(QDate::currentDate()));
  // Five copies of earlier restores, an hour apart; their names do not
  // sort by time.
  const QDateTime now = QDateTime::currentDateTime();
  const QStringList earlier = {"base_before_restore_01.01.2027_10.00.00", "base_before_restore_31.12.2026_09.00.00",
                               "base_before_restore_15.06.2026_08.00.00", "base_before_restore_02.01.2026_07.00.00",
                               "base_before_restore_28.02.2026_06.00.00"};
  for (int i = 0; i < earlier.size(); ++i) {
    ASSERT_TRUE(QFile::copy(backup, c.work(earlier[i])));
    QFile f(c.work(earlier[i]));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(now.addSecs(-3600 * (i + 1)), QFileDevice::FileModificationTime));
  }
  ASSERT_TRUE(RestoreDatabase(c.ctx, backup));
  QStringList left = QDir(c.ctx.workingFolder).entryList({"base_before_restore_*"}, QDir::Files);
  ASSERT_EQ(left.size(), 3) << left.join(' ').toStdString();
  EXPECT_TRUE(left.contains(earlier[0]));
  EXPECT_TRUE(left.contains(earlier[1]));
  left.removeAll(earlier[0]);
  left.removeAll(earlier[1]);
  // The third is the copy just made.
  EXPECT_TRUE(left[0].startsWith("base_before_restore_" + QDate::currentDate().toString("dd.MM.yyyy")))
      << left[0].toStdString();
}

// A page of a table or of an index overwritten on the disk: the rebuild
// cannot read it, so a new file is built from every row that can still be
// read; the user is told what was recovered, and the damaged file stays.
TEST(DbService, RepairRecoversAroundADamagedPage) {
  constexpr int kOrders = 3000;
  struct Case {
    const char* what;
    const char* damagedObject;
    bool rowsLost;
  };
  const Case cases[] = {
      {"table page", "orderlist", true},
      {"index page", "Bills_code", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TestClient c;
    Database& db = c.ctx.db;
    addOrders(db, 1, kOrders, 60);
    db.exec("INSERT INTO Bills (doc, code, name) SELECT 'N' || (id % 7), 'C' || id, message FROM orderlist");
    db.exec("CREATE INDEX IF NOT EXISTS Bills_code ON Bills (code)");
    db.exec("INSERT INTO contractors (id, sname) VALUES (1, 'Поставщик')");
    setConfigValue(db, "RegistrationCode", "555");
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    Statement pages = db.prepare("SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf' ORDER BY pageno");
    pages.bindText(1, QString::fromLatin1(k.damagedObject));
    QList<qint64> leaves;
    while (pages.next()) leaves << pages.integer(0);
    ASSERT_GT(leaves.size(), 4);
    const qint64 page = leaves[leaves.size() / 2];
    const int pageSize = db.scalar("PRAGMA page_size").toInt();
    db.close();
    {
      QFile f(c.work("base.abs"));
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.seek((page - 1) * pageSize));
      f.write(QByteArray(pageSize, char(0xA5)));
    }
    const QByteArray damagedBytes = readFile(c.work("base.abs"));
    db.open(c.work("base.abs"), false);
    ASSERT_NE(db.scalar("PRAGMA integrity_check").toString(), "ok");

    c.port.messages.clear();
    int steps = 0;
    ServiceProgress progress;
    progress.step = [&] { ++steps; };
    ASSERT_TRUE(RepairDatabase(c.ctx, progress)) << c.port.messages.join('\n').toStdString();
    EXPECT_GT(steps, 0);
    EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), "ok");
    EXPECT_TRUE(unreadableColumns(db).isEmpty()) << unreadableColumns(db).join('\n').toStdString();
    const int orders = db.scalar("SELECT count(*) FROM orderlist").toInt();
    const int bills = db.scalar("SELECT count(*) FROM Bills").toInt();
    if (k.rowsLost) {
      // One leaf's rows are gone, every other row is there.
      EXPECT_LT(orders, kOrders);
      EXPECT_GT(orders, kOrders - 200);
      EXPECT_EQ(db.scalar("SELECT count(*) FROM orderlist WHERE id = 1 OR id = " + QString::number(kOrders)).toInt(), 2);
    } else {
      EXPECT_EQ(orders, kOrders);
    }
    EXPECT_EQ(bills, kOrders);
    EXPECT_EQ(db.scalar("SELECT count(DISTINCT code) FROM Bills").toInt(), kOrders);
    EXPECT_EQ(configText(db, "RegistrationCode"), "555");
    EXPECT_EQ(db.scalar("SELECT sname FROM contractors").toString(), "Поставщик");
    ASSERT_EQ(c.port.messages.size(), 1);
    const QString& text = c.port.messages[0];
    EXPECT_TRUE(text.contains(QStringLiteral("orderlist — %1").arg(orders))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Bills — %1").arg(bills))) << text.toStdString();
    EXPECT_TRUE(text.contains("contractors — 1")) << text.toStdString();
    EXPECT_EQ(text.contains("потеряны"), k.rowsLost) << text.toStdString();
    // The damaged file is kept as it was, named in the message.
    const QStringList kept = QDir(c.ctx.workingFolder).entryList({"base_damaged_*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(text.contains(c.work(kept[0]))) << text.toStdString();
    EXPECT_EQ(readFile(c.work(kept[0])), damagedBytes);
    EXPECT_TRUE(QDir(c.ctx.workingFolder).entryList({"*.partial*"}, QDir::Files).isEmpty());
    // The repaired database works on, also after a restart.
    db.exec("CREATE INDEX IF NOT EXISTS Bills_code ON Bills (code)");
    addOrders(db, kOrders + 1, 1);
    db.close();
    db.open(c.work("base.abs"), false);
    EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), "ok");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM orderlist").toInt(), orders + 1);
  }
}

// The database service and the opening on the media a pharmacy has: a copy
// in WAL mode on a write-protected stick (a read-only mount), a disk that
// is full (a small tmpfs) and a working folder that cannot be written (a
// read-only mount). Each run of the program is made in a mount namespace
// of its own (unshare), so nothing of it is seen outside; where no such
// namespace can be made (not root) the tests are skipped.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/Database.h"
#include "database/DbService.h"
#include "support/TestClient.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

bool namespacesWork() {
  if (::geteuid() != 0 || !QFile::exists("/usr/bin/unshare")) return false;
  QProcess p;
  p.start("/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c",
                               "mount -t tmpfs -o size=64k tmpfs /mnt && umount /mnt"});
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs a shell script in a mount namespace of its own, the program at
// $LOMERIN and the test's profile as USERPROFILE. Returns its output.
QString inNamespace(const TestClient& c, const QString& script) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("USERPROFILE", c.root() + "/profile");
  env.insert("LOMERIN_SUPPLIER_INI", c.root() + "/none.ini");
  env.insert("LOMERIN", LOMERIN_BINARY);
  env.insert("WORK", c.ctx.workingFolder);
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c", "set -u\n" + script});
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished(5000);
  }
  return QString::fromUtf8(p.readAll());
}

// The engine's English texts reach the user only on the support line,
// under a Russian sentence.
const char* const kEngineTexts[] = {"database or disk is full", "disk I/O error", "unable to open database file",
                                    "file is not a database", "malformed", "readonly database"};

void expectRussianFirst(const QString& out) {
  const QStringList lines = out.split('\n');
  for (const QString& line : lines)
    for (const char* t : kEngineTexts)
      if (line.contains(QLatin1String(t)))
        EXPECT_TRUE(line.startsWith("Для службы поддержки:")) << "engine text as the main text: " << line.toStdString()
                                                                << "\nin:\n" << out.toStdString();
  EXPECT_FALSE(out.contains("Нет кода клиента")) << out.toStdString();
  EXPECT_FALSE(out.contains("база данных не открыта", Qt::CaseInsensitive)) << out.toStdString();
}

void addOrders(Database& db, int count) {
  Transaction tr(db);
  Statement st = db.prepare("INSERT INTO orderlist (id, status, message) VALUES (?1, 'Отправлено!', ?2)");
  for (int i = 1; i <= count; ++i) {
    st.bindInt(1, i).bindText(2, QString(200, QChar(u'а' + i % 30)));
    st.run();
  }
  tr.commit();
}

int orderCount(const QString& path) {
  Database db;
  db.open(path, false);
  return db.scalar("SELECT count(*) FROM orderlist").toInt();
}

}  // namespace

// A valid copy in WAL mode on read-only media, with its log still beside
// it or folded in: restored, and nothing is written beside it.
TEST(ServiceMedia, WalCopyOnAReadOnlyMountRestores) {
  if (!namespacesWork()) GTEST_SKIP() << "no mount namespace (needs root and unshare)";
  struct Case {
    const char* what;
    bool withLog;
  };
  for (const Case k : {Case{"log folded in", false}, Case{"log beside the copy", true}}) {
    SCOPED_TRACE(k.what);
    TestClient c;
    addOrders(c.ctx.db, 300);
    ASSERT_TRUE(BackupDatabase(c.ctx));
    const QString media = c.root() + "/media";
    QDir().mkpath(media);
    const QString copy = media + "/base_copy";
    {
      // The backup opened in WAL mode, the last orders only in its log.
      const QString made = c.root() + "/made";
      ASSERT_TRUE(QFile::copy(c.work(backupFileName(QDate::currentDate())), made));
      Database db;
      db.open(made, false);
      db.exec("PRAGMA wal_autocheckpoint=0");
      db.exec("INSERT INTO orderlist (id, status) VALUES (1001, 'в журнале')");
      if (!k.withLog) db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
      ASSERT_TRUE(QFile::copy(made, copy));
      if (k.withLog) ASSERT_TRUE(QFile::copy(made + "-wal", copy + "-wal"));
    }
    {
      QFile f(copy);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      const QByteArray header = f.read(20);
      ASSERT_EQ(header[18], 2) << "the copy is in WAL mode";
    }
    const QStringList before = QDir(media).entryList(QDir::Files);
    c.ctx.db.exec("DELETE FROM orderlist");
    c.ctx.db.close();
    const QString out = inNamespace(c, QStringLiteral("M='%1'\nmount --bind \"$M\" \"$M\" && mount -o remount,bind,ro \"$M\" || exit 9\n"
                                                      "touch \"$M/probe\" 2>/dev/null && echo WRITABLE\n"
                                                      "\"$LOMERIN\" --batch restore \"$M/base_copy\" --yes; echo rc=$?\n")
                                          .arg(media));
    EXPECT_FALSE(out.contains("WRITABLE")) << out.toStdString();
    EXPECT_TRUE(out.contains("rc=0")) << out.toStdString();
    EXPECT_TRUE(out.contains("Восстановлена копиия из " + copy)) << out.toStdString();
    expectRussianFirst(out);
    EXPECT_EQ(orderCount(c.work("base.abs")), 301);
    EXPECT_EQ(QDir(media).entryList(QDir::Files), before);
  }
}

// A disk with no room: the opening that creates the database, a backup and
// a restore each say in Russian that there is not enough space, and how
// much is needed; the database stays as it was.
TEST(ServiceMedia, FullDiskIsToldInRussian) {
  if (!namespacesWork()) GTEST_SKIP() << "no mount namespace (needs root and unshare)";
  TestClient c;
  addOrders(c.ctx.db, 3000);
  ASSERT_TRUE(BackupDatabase(c.ctx));
  const QString copy = c.root() + "/copy";
  ASSERT_TRUE(QFile::rename(c.work(backupFileName(QDate::currentDate())), copy));
  c.ctx.db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  c.ctx.db.close();
  const qint64 size = QFileInfo(c.work("base.abs")).size();
  ASSERT_GT(size, 512 * 1024);
  const QString saved = c.root() + "/saved";
  QDir().mkpath(saved);
  for (const QString& f : QDir(c.ctx.workingFolder).entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(c.work(f), saved + "/" + f));
  // Room for the database and a little more.
  const qint64 room = (size + 256 * 1024) / 1024;
  const QString out = inNamespace(
      c, QStringLiteral("mount -t tmpfs -o size=%1k tmpfs \"$WORK\" || exit 9\n"
                        "cp '%2'/* \"$WORK\"/\n"
                        "echo '== backup'; \"$LOMERIN\" --batch backup; echo rc=$?\n"
                        "echo '== restore'; \"$LOMERIN\" --batch restore '%3' --yes; echo rc=$?\n"
                        "echo '== compact'; \"$LOMERIN\" --batch compact; echo rc=$?\n"
                        "echo '== count'; ls \"$WORK\"\n"
                        "umount \"$WORK\"\n"
                        "mount -t tmpfs -o size=40k tmpfs \"$WORK\" || exit 9\n"
                        "echo '== new'; \"$LOMERIN\" --batch status; echo rc=$?\n")
             .arg(room)
             .arg(saved, copy));
  const auto section = [&](const QString& name) {
    const qsizetype at = out.indexOf("== " + name);
    const qsizetype end = out.indexOf("\n== ", at + 3);
    return at < 0 ? QString() : out.mid(at, end < 0 ? -1 : end - at);
  };
  for (const char* op : {"backup", "restore", "compact"}) {
    SCOPED_TRACE(op);
    const QString part = section(QString::fromLatin1(op));
    EXPECT_TRUE(part.contains("rc=1")) << out.toStdString();
    EXPECT_TRUE(part.contains(QRegularExpression("недостаточно места \\(нужно [0-9,]+ [КМ]Б, свободно [0-9,]+ [КМ]Б\\)")))
        << part.toStdString();
  }
  // Nothing half-made was left on the full disk.
  EXPECT_FALSE(section("count").contains("partial")) << out.toStdString();
  EXPECT_FALSE(section("count").contains("base_")) << out.toStdString();
  // A new database on a disk without room: why it cannot be made.
  const QString created = section("new");
  EXPECT_TRUE(created.contains("rc=1")) << out.toStdString();
  EXPECT_TRUE(created.contains("На диске недостаточно места для работы с базой данных"))
      << created.toStdString();
  expectRussianFirst(out);
  // The database outside the namespace was never touched.
  EXPECT_EQ(orderCount(c.work("base.abs")), 3000);
}

// A working folder that cannot be written: the opening says why, and the
// service and the exchange say the same instead of "no client code".
TEST(ServiceMedia, ReadOnlyWorkingFolderIsToldInRussian) {
  if (!namespacesWork()) GTEST_SKIP() << "no mount namespace (needs root and unshare)";
  TestClient c;
  addOrders(c.ctx.db, 10);
  c.ctx.db.close();
  const QString out = inNamespace(c, QStringLiteral("mount --bind \"$WORK\" \"$WORK\" && "
                                                    "mount -o remount,bind,ro \"$WORK\" || exit 9\n"
                                                    "echo '== status'; \"$LOMERIN\" --batch status; echo rc=$?\n"
                                                    "echo '== backup'; \"$LOMERIN\" --batch backup; echo rc=$?\n"
                                                    "echo '== prices'; \"$LOMERIN\" --batch update-prices; echo rc=$?\n"));
  EXPECT_FALSE(out.contains("rc=0")) << out.toStdString();
  EXPECT_TRUE(out.contains("только для чтения") || out.contains("Не удается открыть файл базы данных"))
      << out.toStdString();
  expectRussianFirst(out);
  EXPECT_EQ(orderCount(c.work("base.abs")), 10);
}

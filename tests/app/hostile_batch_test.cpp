// The batch mode against a server that misbehaves and on a profile that
// is damaged or foreign: what the pharmacy's scheduler sees (output, exit
// code) and what stays in the profile.
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/Supplier.h"
#include "price/PriceGenerator.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

struct BatchRun {
  int code = -1;
  QString out;
};

class HostileBatch : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::unique_ptr<FtpServer> ftp;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

  void start(FtpServerOptions options = {}) {
    ftp = std::make_unique<FtpServer>(options);
    ASSERT_TRUE(ftp->start()) << ftp->error().toStdString();
    layOut(ftp->root());
    writeFile(ftp->path("PriceOb.abf"), CompressPriceText(GeneratePriceText(50)));
    writeFile(dir.filePath("Supplier.ini"),
              encode1251(QStringLiteral("[Supplier]\r\nOwnServerFtpHost=127.0.0.1:%1\r\nOwnServerAccount=%2\r\n"
                                        "OwnServerPassword=%3\r\n")
                             .arg(ftp->port())
                             .arg(ftp->user(), ftp->password())));
    writeFile(work("Config.ini"), "[Connection]\r\nSFTP=0\r\n");
    env.insert("USERPROFILE", dir.filePath("profile"));
    env.insert("LOMERIN_SUPPLIER_INI", dir.filePath("Supplier.ini"));
    env.insert("LOMERIN_KEY_DIR", dir.filePath("keys"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
  }
  QString work(const QString& name) const { return dir.filePath("profile/Lomerin/" + name); }
  BatchRun run(const QStringList& args, const QProcessEnvironment* other = nullptr) {
    QProcess p;
    p.setProcessEnvironment(other ? *other : env);
    p.start(QStringLiteral(LOMERIN_BINARY), args);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
  }
};

// A refusal that carries a screen-clearing escape, a title-changing
// sequence and BEL reaches the output as visible text.
TEST_F(HostileBatch, ServerTextsArePrintedAsPlainText) {
  FtpServerOptions o;
  o.retrRefusal = QStringLiteral("550 \\x1b[2J\\x1b]0;owned\\x07\\x9b31m gone");
  start(o);
  QFile::remove(ftp->path("Contractors.abf"));
  const BatchRun r = run({"--batch", "register", "68501"});
  EXPECT_TRUE(r.out.contains("\\x1B[2J\\x1B]0;owned\\x07")) << r.out.toStdString();
  for (QChar c : r.out) {
    const char16_t u = c.unicode();
    EXPECT_FALSE((u < 0x20 && u != u'\n' && u != u'\t') || u == 0x7F || (u >= 0x80 && u <= 0x9F))
        << "control character " << int(u) << " in " << r.out.toStdString();
  }
}

// The settings import failing makes the refresh fail, although the FTP
// opening goes on without it.
TEST_F(HostileBatch, RefreshExitsWithOneWhenTheSettingsImportFails) {
  start();
  ASSERT_EQ(run({"--batch", "register", "68501"}).code, 0);
  struct Case {
    const char* variant;
    bool accepted;
  };
  const Case cases[] = {{"2147483647", false}, {"-2147483648", false}, {"100", false}, {"x", false}, {"12", true}};
  for (const Case& c : cases) {
    QString line = kSettingsLine;
    line.replace(QStringLiteral("68501;0;"), QStringLiteral("68501;%1;").arg(QLatin1String(c.variant)));
    writeFile(ftp->path("68501.ini"), encode1251(line + QStringLiteral("\r\n")));
    const BatchRun r = run({"--batch", "refresh"});
    EXPECT_EQ(r.code, c.accepted ? 0 : 1) << c.variant << ": " << r.out.toStdString();
    if (!c.accepted) EXPECT_TRUE(r.out.contains("вариант прайса")) << r.out.toStdString();
  }
}

// The price file's ceiling comes from Config.ini; the update stops before
// the file is taken, tells why, and the earlier list stays.
TEST_F(HostileBatch, PriceCeilingFromTheSettings) {
  start();
  ASSERT_EQ(run({"--batch", "register", "68501"}).code, 0);
  writeFile(ftp->path("PriceOb.abf"), QByteArray(3 << 20, 'x'));
  IniFile s(work("Config.ini"));
  s.writeInteger("Transfer", "PriceMaxMB", 1);
  const BatchRun r = run({"--batch", "update-prices"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.contains("допускается не больше 1048576 байт")) << r.out.toStdString();
  EXPECT_FALSE(QFile::exists(work("Price.abs")));
  EXPECT_FALSE(QFile::exists(work("Price.abs.part")));
}

// What the program creates is readable by its owner only; a proxy password
// left in clear by an earlier version is sealed by a batch run.
TEST_F(HostileBatch, ProfileFilesArePrivateAndTheProxyPasswordIsSealed) {
  start();
  writeFile(work("Config.ini"), "[Connection]\r\nSFTP=0\r\n[Proxy]\r\npassword=Clear-Proxy-Pw\r\n");
  const BatchRun r = run({"--batch", "register", "68501"});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  for (const char* name : {"base.abs", "Log.txt", "lomerin.lock"}) {
    struct stat st {};
    if (::stat(QFile::encodeName(work(QString::fromLatin1(name))).constData(), &st) != 0) continue;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(work("base.abs")).constData(), &st), 0);
  const QByteArray ini = readFile(work("Config.ini"));
  EXPECT_FALSE(ini.contains("Clear-Proxy-Pw")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("password=sealed:")) << ini.toStdString();
}

// A killed run's partial download and inflated price text are gone after
// the next start; an empty base.abs becomes a new database.
TEST_F(HostileBatch, LeftoversOfAKilledRunAndAnEmptyDatabase) {
  start();
  writeFile(work("Price.abs.part"), QByteArray(1000, 'z'));
  writeFile(work("Price.txt"), "half a list");
  writeFile(work("base.abs"), "");
  const BatchRun r = run({"--batch", "register", "68501"});
  EXPECT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_FALSE(r.out.contains("no such table")) << r.out.toStdString();
  EXPECT_FALSE(QFile::exists(work("Price.abs.part")));
  EXPECT_FALSE(QFile::exists(work("Price.txt")));
  EXPECT_GT(QFileInfo(work("base.abs")).size(), 0);
}

// One copy per working folder, whatever runtime folder each was started
// with; another profile (-account) is another lock.
TEST_F(HostileBatch, OneCopyPerWorkingFolder) {
  start();
  QProcessEnvironment desktop = env;
  desktop.insert("XDG_RUNTIME_DIR", dir.filePath("run-desktop"));
  QDir().mkpath(dir.filePath("run-desktop"));
  QProcess window;
  window.setProcessEnvironment(desktop);
  window.start(QStringLiteral(LOMERIN_BINARY), {});
  ASSERT_TRUE(window.waitForStarted());
  // The window holds the lock once its database exists.
  for (int i = 0; i < 400 && !QFile::exists(work("base.abs")); ++i) QThread::msleep(50);
  ASSERT_TRUE(QFile::exists(work("base.abs")));

  QProcessEnvironment scheduled = env;
  scheduled.insert("XDG_RUNTIME_DIR", dir.filePath("run-scheduler"));
  QDir().mkpath(dir.filePath("run-scheduler"));
  BatchRun r = run({"--batch", "status"}, &scheduled);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.contains("Программа уже запущена")) << r.out.toStdString();
  r = run({"-account", "second", "--batch", "status"}, &scheduled);
  EXPECT_EQ(r.code, 0) << r.out.toStdString();

  window.kill();
  window.waitForFinished(10000);
  r = run({"--batch", "status"}, &scheduled);
  EXPECT_EQ(r.code, 0) << "the lock of a killed copy is taken over: " << r.out.toStdString();
}

}  // namespace

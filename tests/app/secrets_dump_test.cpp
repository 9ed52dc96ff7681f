// The servers' passwords never reach a core dump: the process that has
// read them is non-dumpable, in this process and in the program itself.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "core/SecretsGuard.h"
#include "core/SupplierSettings.h"
#include "support/TestClient.h"
#include "transport/ExchangeTestKit.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Core files the kernel wrote into a folder ("core" or "core.PID").
QStringList coresIn(const QString& folder) { return QDir(folder).entryList({"core", "core.*"}, QDir::Files); }

// Starts program in folder with core files allowed, lets it run for a
// while, ends it with SIGQUIT (whose default is a core dump) and returns
// whether it ended by that signal.
bool quitWithCore(const QString& program, const QStringList& args, const QString& folder,
                  const QProcessEnvironment& env, int runMs) {
  QProcess p;
  p.setProgram(program);
  p.setArguments(args);
  p.setWorkingDirectory(folder);
  p.setProcessEnvironment(env);
  p.setChildProcessModifier([] {
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &unlimited);
  });
  p.start();
  if (!p.waitForStarted(10000)) return false;
  QThread::msleep(runMs);
  ::kill(pid_t(p.processId()), SIGQUIT);
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished();
    return false;
  }
  return p.exitStatus() == QProcess::CrashExit;
}

}  // namespace

TEST(SecretsOutOfDumps, ReadingAPasswordMakesTheProcessNonDumpable) {
  QTemporaryDir dir;
  // Settings without any password leave the process as it was.
  writeFile(dir.filePath("plain.ini"), "[Supplier]\r\nOwnServerFtpHost=127.0.0.1\r\nSupplierOkpo=123\r\n");
  ASSERT_TRUE(processDumpable()) << "the test process must start dumpable";
  SupplierSettings::loadFile(dir.filePath("plain.ini"));
  EXPECT_TRUE(processDumpable());
  // A password: from then on no core dump, no ptrace by the user's other
  // processes.
  writeFile(dir.filePath("Supplier.ini"), "[Supplier]\r\nOwnServerAccount=apteka\r\nOwnServerPassword=Ftp-Secret-7391\r\n");
  const SupplierSettings s = SupplierSettings::loadFile(dir.filePath("Supplier.ini"));
  EXPECT_EQ(s.ownServerPassword, "Ftp-Secret-7391");
  EXPECT_FALSE(processDumpable());
}

TEST(SecretsOutOfDumps, TheProgramHoldingThePasswordLeavesNoCoreFile) {
  QTemporaryDir dir;
  const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
  // This machine writes core files into the folder of the process, as the
  // same end of an ordinary program shows; otherwise there is nothing to see.
  QDir().mkpath(dir.filePath("control"));
  ASSERT_TRUE(quitWithCore("/bin/sleep", {"30"}, dir.filePath("control"), system, 200));
  if (coresIn(dir.filePath("control")).isEmpty()) GTEST_SKIP() << "no core files are written here (core_pattern)";

  // The batch run waits on a server that never answers, with the FTP
  // password read and in its memory.
  SilentListener silent;
  QDir().mkpath(dir.filePath("profile/Lomerin"));
  QDir().mkpath(dir.filePath("run"));
  writeFile(dir.filePath("Supplier.ini"),
            QStringLiteral("[Supplier]\r\nOwnServerFtpHost=127.0.0.1:%1\r\nHostingFtpHost=127.0.0.1:%1\r\n"
                           "OwnServerAccount=apteka\r\nOwnServerPassword=Ftp-Secret-7391\r\n")
                .arg(silent.port())
                .toLatin1());
  writeFile(dir.filePath("profile/Lomerin/Config.ini"), "[Connection]\r\nSFTP=0\r\n[Version]\r\nConfigVesion=1\r\n");
  QProcessEnvironment env = system;
  env.insert("USERPROFILE", dir.filePath("profile"));
  env.insert("LOMERIN_SUPPLIER_INI", dir.filePath("Supplier.ini"));
  env.insert("LOMERIN_KEY_DIR", dir.filePath("keys"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  EXPECT_TRUE(quitWithCore(QStringLiteral(LOMERIN_BINARY), {"--batch", "register", "68501"}, dir.filePath("run"), env,
                           1500));
  EXPECT_EQ(coresIn(dir.filePath("run")), QStringList());
}

// The program as a process: one running copy, and the batch mode.
#include <QDir>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>

#include "support/TestClient.h"

namespace {

// Points the program's profile, supplier settings and keys into a scratch folder. The tests
// declare it before their processes, so it is destroyed last and the folder outlives them.
struct Env {
  QTemporaryDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  Env() {
    QDir().mkpath(dir.filePath("profile"));
    env.insert("USERPROFILE", dir.filePath("profile"));
    env.insert("LOMERIN_SUPPLIER_INI", dir.filePath("Supplier.ini"));
    env.insert("LOMERIN_KEY_DIR", dir.filePath("keys"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
  }
  // The caller owns the returned process. Deleting a QProcess that still runs kills it, so a test
  // that stops early leaves no copy behind.
  QProcess* start(const QStringList& args) {
    auto* p = new QProcess;
    p->setProcessEnvironment(env);
    p->setProgram(QStringLiteral(LOMERIN_BINARY));
    p->setArguments(args);
    p->start();
    p->waitForStarted();
    return p;
  }
  // Runs to the end; returns stdout.
  QString run(const QStringList& args, int* code) {
    std::unique_ptr<QProcess> p(start(args));
    p->waitForFinished(30000);
    *code = p->exitCode();
    return QString::fromUtf8(p->readAllStandardOutput());
  }
};

// Looks every 50 ms: 20000 gives 400 tries. A limit below 50 gives none and returns false at once.
bool waitForFile(const QString& path, int ms) {
  for (int i = 0; i < ms / 50; ++i) {
    if (QFile::exists(path)) return true;
    QThread::msleep(50);
  }
  return false;
}

}  // namespace

TEST(SingleInstance, SecondCopyEndsAndLockGoesWithTheProcess) {
  Env e;
  std::unique_ptr<QProcess> first(e.start({}));
  // The first copy has written its settings once it runs.
  ASSERT_TRUE(waitForFile(e.dir.filePath("profile/Lomerin/base.abs"), 20000));
  // A second window gives way quietly with code 0, while a batch run against the same profile says
  // why and ends with 1.
  std::unique_ptr<QProcess> second(e.start({}));
  ASSERT_TRUE(second->waitForFinished(20000));
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_EQ(first->state(), QProcess::Running);
  int code = -1;
  const QString out = e.run({"--batch", "status"}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(out.contains("Программа уже запущена"));
  ::kill(pid_t(first->processId()), SIGKILL);  // killed, not closed
  first->waitForFinished(10000);
  // SIGKILL leaves the first copy no chance to clean up, so a 0 here shows that a dead process's
  // lock does not block the next run.
  e.run({"--batch", "status"}, &code);
  EXPECT_EQ(code, 0);
}

// Code 0 is for an operation that ran, 2 for an unknown or missing one; the refusal of an unknown
// name also mentions "status".
TEST(BatchMode, StatusAndUnknownOperation) {
  Env e;
  int code = -1;
  QString out = e.run({"--batch", "status"}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(out.contains("Lomerin-Клиент: 1.9.94")) << out.toStdString();
  EXPECT_TRUE(out.contains("Ваш прайс не обновлялся!!!!"));
  out = e.run({"--batch", "no-such-thing"}, &code);
  EXPECT_EQ(code, 2);
  EXPECT_TRUE(out.contains("status"));
  e.run({"--batch"}, &code);
  EXPECT_EQ(code, 2);
  // The account name becomes part of the profile folder: "second" gives Lomerin-second.
  out = e.run({"-account", "second", "--batch", "status"}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(QFile::exists(e.dir.filePath("profile/Lomerin-second/Config.ini")));
}

// The morning schedule: the units "schedule install" writes (checked by
// systemd's own reader), the crontab line run as cron runs it, the wait for
// a window that holds the working folder, and what a run records. The real
// user's systemd and crontab are never touched: the units folder and the
// runtime folder are scratch folders of the test.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

#include "app/SingleInstance.h"
#include "core/IniFile.h"
#include "core/Text.h"
#include "price/PriceGenerator.h"
#include "support/BatchFixture.h"
#include "support/Supplier.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

class ScheduleTest : public BatchFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    layOut(ftp.root());
    writeFile(ftp.path("PriceOb.abf"), CompressPriceText(GeneratePriceText(20)));
    pointAtFtp();
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
    QDir().mkpath(dir.filePath("runtime"));
  }
  QString units() const { return dir.filePath("config/systemd/user"); }
  QString unitText(const QString& name) const { return QString::fromUtf8(readFile(units() + "/" + name)); }
  IniFile settings() const { return IniFile(work("Config.ini")); }
  // systemd's own reading of unit files, without any running manager.
  BatchRun systemdVerify(const QStringList& files) const {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("systemd-analyze", QStringList{"verify", "--user"} + files);
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
  }
  // A window on the profile's working folder, holding its lock.
  std::unique_ptr<QProcess> startWindow() {
    auto w = std::make_unique<QProcess>();
    QProcessEnvironment e = env;
    e.insert("QT_QPA_PLATFORM", "offscreen");
    w->setProcessEnvironment(e);
    w->start(QStringLiteral(LOMERIN_BINARY), {});
    w->waitForStarted();
    // The window holds the lock once it has opened the database.
    for (int i = 0; i < 400 && !lockHeld(); ++i) QThread::msleep(50);
    return w;
  }
  bool lockHeld() const {
    const QString pid = lockHolder();
    return !pid.isEmpty() && QDir("/proc/" + pid).exists();
  }
  QString lockHolder() const {
    return QString::fromLatin1(readFileOrEmpty(work("lomerin.lock"))).split('\n').value(0).trimmed();
  }
  static QByteArray readFileOrEmpty(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

// The profile's path has a space, an apostrophe, a percent sign and a
// dollar: every one of them means something to systemd, to cron or to sh.
TEST_F(ScheduleTest, UnitsCrontabLineAndRemoval) {
  const QString profile = dir.filePath("O'Brien 100% $HOME");
  ASSERT_TRUE(QDir().rename(dir.filePath("profile"), profile));
  env.insert("USERPROFILE", profile);
  auto inProfile = [&](const QString& name) { return profile + "/Lomerin-Север 1/" + name; };
  ASSERT_TRUE(QDir().mkpath(inProfile("")));
  QFile::copy(profile + "/Lomerin/Config.ini", inProfile("Config.ini"));
  IniFile(inProfile("Config.ini")).writeInteger("Schedule", "Retries", 0);

  BatchRun r = run({"-account", "Север 1", "--batch", "schedule", "install", "07:30", "update-prices", "get-invoices",
                    "status-pass", "--spread", "0"});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  const QString unit = "lomerin-\\xd0\\xa1\\xd0\\xb5\\xd0\\xb2\\xd0\\xb5\\xd1\\x80\\x201";
  const QString service = unitText(unit + ".service"), timer = unitText(unit + ".timer");
  const QString binary = QStringLiteral(LOMERIN_BINARY);
  EXPECT_TRUE(service.contains("\nType=oneshot\n"));
  EXPECT_TRUE(service.contains("\nExecStart=\"" + binary +
                               "\" \"-account\" \"Север 1\" \"--batch\" \"schedule\" \"run\" \"update-prices\" "
                               "\"get-invoices\" \"status-pass\"\n"))
      << service.toStdString();
  EXPECT_TRUE(service.contains("\nEnvironment=\"USERPROFILE=" + dir.filePath("O'Brien 100%% $HOME") + "\"\n"))
      << service.toStdString();
  EXPECT_TRUE(service.contains("\nEnvironment=\"LOMERIN_SUPPLIER_INI=" + dir.filePath("Supplier.ini") + "\"\n"));
  EXPECT_TRUE(service.contains("\nSyslogIdentifier=lomerin\n"));
  // A run refused by the window (75) is tried again, a bounded number of
  // times; a failed one has been retried by the run itself; a program that
  // is gone (the package removed) is neither started nor restarted.
  EXPECT_TRUE(service.contains("\nRestart=on-failure\nRestartPreventExitStatus=1 2 203\nRestartSec=10min\n"))
      << service.toStdString();
  EXPECT_TRUE(service.contains("\nConditionPathExists=" + binary + "\n")) << service.toStdString();
  EXPECT_TRUE(service.contains("\nStartLimitIntervalSec=12h\nStartLimitBurst=30\n")) << service.toStdString();
  EXPECT_FALSE(timer.contains("RandomizedDelaySec"));  // --spread 0
  EXPECT_TRUE(timer.contains("\nOnCalendar=*-*-* 07:30:00\n"));
  EXPECT_TRUE(timer.contains("\nPersistent=true\n"));  // catch-up after a late start
  EXPECT_TRUE(timer.contains("\nUnit=" + unit + ".service\n"));
  EXPECT_TRUE(timer.contains("\nWantedBy=timers.target\n"));
  const BatchRun verified = systemdVerify({units() + "/" + unit + ".timer", units() + "/" + unit + ".service"});
  EXPECT_EQ(verified.code, 0) << verified.out.toStdString();

  // No user instance here: said, with the crontab line that does the same.
  EXPECT_TRUE(r.out.contains("Служба systemd этого пользователя не запущена")) << r.out.toStdString();
  const QString cron = r.lines().filter(QRegularExpression("^30 7 \\* \\* \\* ")).value(0);
  ASSERT_FALSE(cron.isEmpty()) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("нужна")) << r.out.toStdString();  // cron itself must be there
  // Run as cron runs it ("\%" made "%", the rest by sh), where no syslog
  // socket listens: the line needs none, what the run did goes to the
  // working folder's log and settings. The account has no client code, so
  // the run fails.
  EXPECT_FALSE(cron.contains("logger")) << cron.toStdString();
  EXPECT_TRUE(cron.endsWith(" >/dev/null 2>&1")) << cron.toStdString();
  QString command = cron.mid(QStringLiteral("30 7 * * * ").size());
  command.replace("\\%", "%");
  QProcess sh;
  QProcessEnvironment shEnv;
  shEnv.insert("PATH", dir.filePath("bin") + ":/usr/bin:/bin");
  shEnv.insert("LOGGED", dir.filePath("logged.txt"));
  shEnv.insert("HOME", dir.path());
  for (const char* sanitizer : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
    if (env.contains(sanitizer)) shEnv.insert(sanitizer, env.value(sanitizer));
  sh.setProcessEnvironment(shEnv);
  sh.start("/bin/sh", {"-c", command});
  ASSERT_TRUE(sh.waitForFinished(60000));
  EXPECT_EQ(sh.exitCode(), 1);
  const QStringList logged = splitLines(decodeText(readFile(inProfile("Log.txt"))));
  ASSERT_FALSE(logged.isEmpty());
  EXPECT_TRUE(logged.last().contains(";Расписание;Не выполнено: обновление прайса — ")) << logged.last().toStdString();
  EXPECT_TRUE(IniFile(inProfile("Config.ini")).readString("Schedule", "LastResult").startsWith("не выполнено: "));

  r = run({"-account", "Север 1", "--batch", "schedule", "list"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.contains("Расписание: каждый день в 07:30: update-prices get-invoices status-pass"));
  EXPECT_TRUE(r.out.contains(QRegularExpression("Последний запуск: \\d\\d\\.\\d\\d\\.\\d{4} [0-9:]{8} — не выполнено: "
                                                "обновление прайса, получение накладных — Нет кода клиента")))
      << r.out.toStdString();
  // The next run as systemd computes it from the timer.
  QProcess calendar;
  calendar.start("systemd-analyze", {"calendar", "*-*-* 07:30:00"});
  calendar.waitForFinished(30000);
  const auto next = QRegularExpression("Next elapse: \\w+ (\\d{4})-(\\d\\d)-(\\d\\d) 07:30")
                        .match(QString::fromUtf8(calendar.readAllStandardOutput()));
  ASSERT_TRUE(next.hasMatch());
  EXPECT_TRUE(r.out.contains(QStringLiteral("Следующий запуск: %1.%2.%3 07:30")
                                 .arg(next.captured(3), next.captured(2), next.captured(1))))
      << r.out.toStdString();
  // The default working folder has a schedule of its own.
  EXPECT_TRUE(run({"--batch", "schedule", "list"}).out.contains("Расписание не установлено"));

  r = run({"-account", "Север 1", "--batch", "schedule", "remove"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.contains("Расписание удалено"));
  EXPECT_TRUE(QDir(units()).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(run({"-account", "Север 1", "--batch", "schedule", "list"}).out.contains("Расписание не установлено"));
}

TEST_F(ScheduleTest, WrongSchedulesAreRefusedAndWriteNothing) {
  const std::pair<QStringList, const char*> cases[] = {
      {{"install", "07:30", "update-prices", "--spread", "121"}, "Неверный разброс \"121\""},
      {{"install", "07:30", "update-prices", "--spread"}, "Неверный разброс \"\""},
      {{"install", "07:30", "--spread", "5"}, "Укажите время запуска и операции"},
      {{"install"}, "Укажите время запуска и операции"},
      {{"install", "07:30"}, "Укажите время запуска и операции"},
      {{"install", "24:00", "update-prices"}, "Неверное время \"24:00\""},
      {{"install", "7:3", "update-prices"}, "Неверное время \"7:3\""},
      {{"install", "07:30", "update-prices", "send-order"}, "Операция \"send-order\" не выполняется по расписанию"},
      {{"install", "07:30", "print"}, "Операция \"print\" не выполняется по расписанию"},
      {{"run", "restore"}, "Операция \"restore\" не выполняется по расписанию"},
      {{"enable"}, "Укажите: schedule install"},
  };
  for (const auto& [args, said] : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const BatchRun r = run(QStringList{"--batch", "schedule"} + args);
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.out.contains(QString::fromUtf8(said))) << r.out.toStdString();
  }
  EXPECT_FALSE(QDir(units()).exists());
}

// Where a systemd user instance runs, install enables the timer and remove
// disables it; here systemctl is a stand-in that writes down its calls.
TEST_F(ScheduleTest, TimerEnabledWhereAUserInstanceRuns) {
  writeFile(dir.filePath("runtime/systemd/private"), "");
  writeFile(dir.filePath("bin/systemctl"), "#!/bin/sh\necho \"$@\" >> \"$CALLS\"\n");
  QFile::setPermissions(dir.filePath("bin/systemctl"), QFile::ReadOwner | QFile::ExeOwner);
  env.insert("PATH", dir.filePath("bin") + ":" + env.value("PATH"));
  env.insert("CALLS", dir.filePath("calls.txt"));
  BatchRun r = run({"--batch", "schedule", "install", "06:05", "update-prices"});
  EXPECT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Таймер lomerin.timer включён")) << r.out.toStdString();
  EXPECT_FALSE(r.out.contains("crontab"));
  EXPECT_TRUE(unitText("lomerin.timer").contains("\nOnCalendar=*-*-* 06:05:00\n"));
  // The pharmacies' mornings spread over ten minutes unless told otherwise.
  EXPECT_TRUE(unitText("lomerin.timer").contains("\nRandomizedDelaySec=10min\n"));
  r = run({"--batch", "schedule", "list"});
  EXPECT_TRUE(r.out.contains("Таймер lomerin.timer включён")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("(в течение 10 мин после этого времени")) << r.out.toStdString();
  r = run({"--batch", "schedule", "remove"});
  EXPECT_TRUE(r.out.contains("Расписание удалено"));
  EXPECT_EQ(serverLines(dir.filePath("calls.txt")),
            QStringList({"--user daemon-reload", "--user enable --now lomerin.timer", "--user is-enabled lomerin.timer",
                         "--user disable --now lomerin.timer", "--user daemon-reload"}));
  // An account is shown as typed; the unit's name is escaped for systemd.
  r = run({"-account", "Фарма", "--batch", "schedule", "install", "06:05", "status", "--spread", "3"});
  EXPECT_TRUE(r.out.contains("Таймер lomerin-Фарма.timer включён")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("(в течение 3 мин после этого времени")) << r.out.toStdString();
  EXPECT_TRUE(unitText("lomerin-\\xd0\\xa4\\xd0\\xb0\\xd1\\x80\\xd0\\xbc\\xd0\\xb0.timer")
                  .contains("\nRandomizedDelaySec=3min\n"));
  run({"-account", "Фарма", "--batch", "schedule", "remove"});
}

// A scheduled run meets a window on the same working folder: it waits for
// it (at most LockWaitSeconds), ends with 75 when the window stays, and the
// retry after the window has closed does the work.
TEST_F(ScheduleTest, RunRefusedByAWindowIsRetried) {
  ASSERT_EQ(run({"--batch", "register", "68501"}).code, 0);
  IniFile s(work("Config.ini"));
  s.writeInteger("Schedule", "LockWaitSeconds", 1);
  std::unique_ptr<QProcess> window = startWindow();
  ASSERT_TRUE(lockHeld());

  BatchRun r = run({"--batch", "schedule", "run", "update-prices"});
  EXPECT_EQ(r.code, 75) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("запуск по расписанию ждёт её закрытия"));
  EXPECT_TRUE(r.out.contains("запуск по расписанию будет повторён позже"));
  EXPECT_FALSE(ftp.commands().contains("RETR PriceOb.abf"));

  // The retry waits long enough this time: the window closes meanwhile.
  s.writeInteger("Schedule", "LockWaitSeconds", 60);
  QProcess retry;
  retry.setProcessEnvironment(env);
  retry.start(QStringLiteral(LOMERIN_BINARY), {"--batch", "schedule", "run", "update-prices", "status-pass"});
  QString out;
  while (!out.contains("ждёт её закрытия") && retry.waitForReadyRead(20000)) out += QString::fromUtf8(retry.readAll());
  ASSERT_TRUE(out.contains("ждёт её закрытия")) << out.toStdString();
  ::kill(pid_t(window->processId()), SIGTERM);
  window->waitForFinished(20000);
  ASSERT_TRUE(retry.waitForFinished(60000));
  out += QString::fromUtf8(retry.readAll());
  EXPECT_EQ(retry.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("Выполнено: обновление прайса, проверка статусов заказов")) << out.toStdString();
  EXPECT_TRUE(ftp.commands().contains("RETR PriceOb.abf"));
  const IniFile after(work("Config.ini"));
  EXPECT_EQ(after.readString("Schedule", "LastResult"), "выполнено");
  EXPECT_FALSE(after.hasKey("Schedule", "Notice"));
  const QStringList log = splitLines(decodeText(readFile(work("Log.txt"))));
  EXPECT_TRUE(log.last().endsWith(";Расписание;Выполнено: обновление прайса, проверка статусов заказов;"))
      << log.join('\n').toStdString();
}

// The window started while a scheduled run has the working folder neither
// ends silently (as a second window does) nor runs beside it: it waits for
// the run and opens after it.
TEST_F(ScheduleTest, WindowStartedDuringAScheduledRunOpensAfterIt) {
  auto run = std::make_unique<SingleInstance>(work(""));
  ASSERT_TRUE(run->acquire(kScheduledRunRole));
  std::unique_ptr<QProcess> window = startWindow();
  QThread::msleep(1500);
  EXPECT_EQ(window->state(), QProcess::Running);
  EXPECT_EQ(lockHolder(), QString::number(QCoreApplication::applicationPid()));
  run.reset();  // the run ends
  for (int i = 0; i < 200 && lockHolder() != QString::number(window->processId()); ++i) QThread::msleep(50);
  EXPECT_EQ(lockHolder(), QString::number(window->processId()));
  ::kill(pid_t(window->processId()), SIGTERM);
  window->waitForFinished(20000);
}

// The crontab line where no systemd runs: cron retries nothing, so the run
// itself waits for the window, tries again after the pause and does the
// work once the window has closed.
TEST_F(ScheduleTest, CrontabLineRetriesPastAnOpenWindow) {
  ASSERT_EQ(run({"--batch", "register", "68501"}).code, 0);
  IniFile s(work("Config.ini"));
  s.writeInteger("Version", "ConfigVesion", 1);  // the window keeps FTP
  s.writeInteger("Schedule", "LockWaitSeconds", 1);
  s.writeInteger("Schedule", "RetryPauseSeconds", 1);
  const BatchRun installed = run({"--batch", "schedule", "install", "07:30", "update-prices", "--spread", "0"});
  const QString cron = installed.lines().filter(QRegularExpression("^30 7 \\* \\* \\* ")).value(0);
  ASSERT_FALSE(cron.isEmpty()) << installed.out.toStdString();
  // Today's catch-up counted as started: only the line's own run is watched.
  s.writeString("Schedule", "CatchUp", QDate::currentDate().toString("dd.MM.yyyy"));
  std::unique_ptr<QProcess> window = startWindow();
  ASSERT_TRUE(lockHeld());

  QProcess sh;
  QProcessEnvironment shEnv;
  shEnv.insert("PATH", "/usr/bin:/bin");
  shEnv.insert("HOME", dir.path());
  for (const char* sanitizer : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
    if (env.contains(sanitizer)) shEnv.insert(sanitizer, env.value(sanitizer));
  sh.setProcessEnvironment(shEnv);
  // The line's output dropped as cron would mail it: the lines of the run
  // are read from the log afterwards.
  sh.start("/bin/sh", {"-c", cron.mid(QStringLiteral("30 7 * * * ").size())});
  ASSERT_TRUE(sh.waitForStarted());
  QThread::msleep(3500);  // the first wait and a retry or two while the window stays
  EXPECT_EQ(sh.state(), QProcess::Running) << sh.readAll().toStdString() << readFile(work("Log.txt")).toStdString();
  EXPECT_EQ(window->state(), QProcess::Running) << window->readAll().toStdString();
  EXPECT_FALSE(ftp.commands().contains("RETR PriceOb.abf"));
  ::kill(pid_t(window->processId()), SIGTERM);
  window->waitForFinished(20000);
  ASSERT_TRUE(sh.waitForFinished(60000));
  EXPECT_EQ(sh.exitCode(), 0);
  EXPECT_TRUE(ftp.commands().contains("RETR PriceOb.abf"));
  EXPECT_EQ(IniFile(work("Config.ini")).readString("Schedule", "LastResult"), "выполнено");
  const QStringList log = splitLines(decodeText(readFile(work("Log.txt"))));
  EXPECT_TRUE(log.last().endsWith(";Расписание;Выполнено: обновление прайса;")) << log.join('\n').toStdString();
}

// The crontab line's morning missed (the computer was off at the time): the
// next start of the program runs it, once a day, beside itself.
TEST_F(ScheduleTest, MissedCrontabRunCatchesUpAtTheNextStart) {
  ASSERT_EQ(run({"--batch", "register", "68501"}).code, 0);
  const BatchRun installed = run({"--batch", "schedule", "install", "00:00", "update-prices", "--spread", "0"});
  ASSERT_TRUE(installed.out.contains("crontab")) << installed.out.toStdString();
  EXPECT_FALSE(ftp.commands().contains("RETR PriceOb.abf"));
  ASSERT_EQ(run({"--batch", "status"}).code, 0);
  for (int i = 0; i < 400 && IniFile(work("Config.ini")).readString("Schedule", "LastResult").isEmpty(); ++i)
    QThread::msleep(50);
  EXPECT_EQ(IniFile(work("Config.ini")).readString("Schedule", "LastResult"), "выполнено");
  EXPECT_TRUE(ftp.commands().contains("RETR PriceOb.abf"));
  // Done for the day: another start runs nothing more.
  const qsizetype fetched = ftp.commands().count("RETR PriceOb.abf");
  ASSERT_EQ(run({"--batch", "status"}).code, 0);
  QThread::msleep(1500);
  EXPECT_EQ(ftp.commands().count("RETR PriceOb.abf"), fetched);
  // Removed, it is no longer caught up.
  run({"--batch", "schedule", "remove"});
  EXPECT_FALSE(IniFile(work("Config.ini")).hasKey("Schedule", "CronTime"));
}

}  // namespace

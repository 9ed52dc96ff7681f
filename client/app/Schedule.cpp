/*
 * Installs, lists and removes a daily run of batch operations, kept as a pair of systemd user
 * units, with a crontab line offered to the user where systemctl cannot be used.
 * runScheduleCommand picks the action; install parses the arguments into a Schedule and writes it
 * as unit text, and installedSchedule reads that text back, so the writing and the reading side
 * must keep one format. A ScheduleHost brings the program, folders, environment and current time
 * to all of them. The [Schedule] section of the settings holds the rest: what a crontab catch-up
 * needs, the last run's result and a pending failure notice.
 */
#include "app/Schedule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

#include "core/IniFile.h"
#include "core/Text.h"

namespace lomerin {
namespace {

// The one section for both directions: CronTime, CronOperations, LastRun, LastResult and Notice
// are written here, while LockWaitSeconds, Retries and RetryPauseSeconds are only read, with
// defaults when absent.
const QString kSection = QStringLiteral("Schedule");
// The variables a run needs to find the same working folder, supplier and
// key as the command that installed it.
const char* const kCarriedVariables[] = {"USERPROFILE", "LOMERIN_SUPPLIER_INI", "LOMERIN_KEY_DIR"};

// Unit files and crontabs are read line by line, and neither quoting function below escapes a line
// break. install therefore refuses such values before it writes anything.
bool hasControlCharacter(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
  return false;
}

// An argument of ExecStart= or a value of Environment=, quoted: systemd
// would otherwise split it at spaces and expand "%" sequences (and "$"
// variables in a command line).
QString systemdQuoted(const QString& text, bool commandLine) {
  // Example: a$b 50% becomes "a$$b 50%%" in a command line and "a$b 50%%" in Environment=, where a
  // doubled "$" would stay doubled.
  QString out = QStringLiteral("\"");
  for (const QChar c : text) {
    // Each branch adds only the extra character; the character itself follows below, so "%" and
    // "$" come out doubled and a quote or backslash comes out escaped.
    if (c == u'\\' || c == u'"')
      out += u'\\';
    else if (c == u'%')
      out += u'%';
    else if (c == u'$' && commandLine)
      out += u'$';
    out += c;
  }
  return out + u'"';
}

// The words of a line written by systemdQuoted.
QStringList systemdUnquoted(const QString& line) {
  // Undoes "$$" as well, so it fits ExecStart= lines and not Environment= values, where
  // systemdQuoted leaves "$" single.
  QStringList words;
  // A backslash takes the character after it along, so an escaped quote inside a word does not end
  // the word.
  static const QRegularExpression word(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
  for (auto it = word.globalMatch(line); it.hasNext();) {
    QString w = it.next().captured(1);
    w.replace(QRegularExpression(QStringLiteral("\\\\(.)")), QStringLiteral("\\1"));
    w.replace(QStringLiteral("%%"), QStringLiteral("%"));
    w.replace(QStringLiteral("$$"), QStringLiteral("$"));
    words << w;
  }
  return words;
}

// A word for /bin/sh in a crontab line; cron itself reads "%" as a line end.
QString shellQuoted(const QString& text) {
  QString q = text;
  // A single quote cannot be escaped inside single quotes: the word is closed, an escaped quote
  // added and the word opened again, so it's becomes 'it'\''s'.
  q.replace(u'\'', QStringLiteral("'\\''"));
  q.replace(u'%', QStringLiteral("\\%"));
  return u'\'' + q + u'\'';
}

// The run's command line. cron neither retries nor spreads: the run does
// both itself there.
QStringList runArguments(const ScheduleHost& host, const Schedule& schedule, bool underCron = false) {
  // Gives for example: PROGRAM -account NAME --batch schedule run update-prices get-invoices. The
  // operations come last because installedSchedule takes everything after "run" in the service
  // file as operations; an option added there for systemd would be read back as one.
  QStringList args{host.program};
  if (!host.account.isEmpty()) args << QStringLiteral("-account") << host.account;
  args << QStringLiteral("--batch") << QStringLiteral("schedule") << QStringLiteral("run");
  // Under systemd the same two jobs are done by Restart= in the service and RandomizedDelaySec= in
  // the timer, so these options go into the crontab form alone.
  if (underCron) {
    args << QStringLiteral("--retry-busy");
    if (schedule.spreadMinutes > 0) args << QStringLiteral("--spread") << QString::number(schedule.spreadMinutes);
  }
  return args << schedule.operations;
}

// The timer as the user knows it: the account as typed (the unit's file
// name escapes it as systemd needs).
QString shownTimerName(const QString& account) {
  return account.isEmpty() ? QStringLiteral("lomerin.timer")
                           : QStringLiteral("lomerin-%1.timer").arg(plainText(account));
}

// Two digits for the hour as well, 7:30 giving 07:30: installedSchedule matches exactly two digits
// when it reads OnCalendar= back.
QString timeText(const QTime& t) { return t.toString(QStringLiteral("HH:mm")); }

// A path as the value of a Condition: no quotes, "%" doubled.
QString systemdPathValue(const QString& path) {
  QString v = path;
  v.replace(u'%', QStringLiteral("%%"));
  return v;
}

// The schedule kept for the crontab line's catch-up; null clears it.
void rememberCronSchedule(IniFile& settings, const Schedule* schedule) {
  // Time and operations are set or deleted together, so a reader of the section does not find a
  // time without its operations. Joining with a space can be split again because the schedulable
  // names contain none.
  settings.beginUpdate();
  if (schedule) {
    settings.writeString(kSection, QStringLiteral("CronTime"), timeText(schedule->time));
    settings.writeString(kSection, QStringLiteral("CronOperations"), schedule->operations.join(u' '));
  } else {
    settings.deleteKey(kSection, QStringLiteral("CronTime"));
    settings.deleteKey(kSection, QStringLiteral("CronOperations"));
  }
  settings.endUpdate();
}

// The service and the timer share one base name, differing by account, so schedules of several
// accounts can stand side by side in one unit folder. Install, list and remove all find the files
// through these two functions.
QString servicePath(const ScheduleHost& host) {
  return host.unitFolder + u'/' + scheduleUnitName(host.account) + QStringLiteral(".service");
}
QString timerPath(const ScheduleHost& host) {
  return host.unitFolder + u'/' + scheduleUnitName(host.account) + QStringLiteral(".timer");
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves
// the earlier unit as it was. The error text is set only on failure.
bool writeUnit(const QString& path, const QString& text, QString* error) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit()) {
    *error = QStringLiteral("Не удается записать \"%1\": %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

// systemctl --user with the arguments; false with its own words.
bool systemctl(const ScheduleHost& host, const QStringList& args, QString* output) {
  // Blocks the caller for up to 10 seconds for the start and 30 for the end. Both output channels
  // are merged, so the text given back holds systemctl's error message as well as its normal
  // answer.
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(host.systemctl, QStringList{QStringLiteral("--user")} + args);
  const bool finished = p.waitForStarted(10000) && p.waitForFinished(30000);
  // A process still running after the wait is ended here, and the call counts as failed whatever
  // it had printed by then.
  if (!finished) p.kill();
  *output = plainText(QString::fromLocal8Bit(p.readAll().left(4096)).trimmed());
  // A timeout or a failed start may leave no output at all; the callers put this text after a
  // colon, so it must not be empty.
  if (!finished && output->isEmpty()) *output = QStringLiteral("systemctl не ответил");
  return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// LastRun is written by recordScheduledRun together with LastResult, so an empty LastRun means
// that no run has been recorded yet.
QString lastRunText(const IniFile& settings) {
  const QString when = settings.readString(kSection, QStringLiteral("LastRun"));
  if (when.isEmpty()) return QStringLiteral("Последний запуск: ещё не было");
  return QStringLiteral("Последний запуск: %1 — %2")
      .arg(when, settings.readString(kSection, QStringLiteral("LastResult")));
}

// The schedule and its next run, as install and list print them.
void describe(const ScheduleHost& host, const Schedule& schedule, const std::function<void(const QString&)>& out) {
  // The next run is worked out from the time and host.now, not asked of systemd, so the same lines
  // can be printed for a crontab schedule. With a spread the shown time is the earliest one.
  out(QStringLiteral("Расписание: каждый день в %1: %2").arg(timeText(schedule.time), schedule.operations.join(u' ')));
  const QString next = nextScheduledRun(schedule.time, host.now).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
  if (schedule.spreadMinutes > 0)
    out(QStringLiteral("Следующий запуск: %1 (в течение %2 мин после этого времени: запуски аптек разнесены, "
                       "чтобы сервер поставщика не получал их все в одну минуту)")
            .arg(next)
            .arg(schedule.spreadMinutes));
  else
    out(QStringLiteral("Следующий запуск: ") + next);
}

// Printed when host.systemctl is empty, by install after the units are written and by list.
// Whether crontab is found on the PATH decides between advice to install cron and advice to have
// it running; the line to add comes last, on a line of its own.
QString noUserInstanceText(const ScheduleHost& host, const Schedule& schedule) {
  const QString cron = QStandardPaths::findExecutable(QStringLiteral("crontab")).isEmpty()
                           ? QStringLiteral("Для неё нужна служба cron, а она не установлена: установите пакет cron "
                                            "(sudo apt install cron). ")
                           : QStringLiteral("Для неё нужна запущенная служба cron. ");
  return QStringLiteral("Служба systemd этого пользователя не запущена: таймер записан, но не включён. "
                        "То же самое делает строка для crontab (добавьте её командой crontab -e). ") +
         cron +
         QStringLiteral("Что сделал запуск, записывается в журнал операций Log.txt рабочей папки и показывается "
                        "командой schedule list; пропущенный запуск выполняется при следующем запуске программы.\n") +
         crontabLine(host, schedule);
}

// Returns 0 or 1. The arguments are those after the word "install". Parsing and the character
// check come before the first change on disk, so a refused schedule leaves an installed one
// untouched.
int install(const QStringList& args, const ScheduleHost& host, IniFile& settings,
            const std::function<void(const QString&)>& out) {
  Schedule schedule;
  QString error;
  if (!parseSchedule(args, &schedule, &error)) {
    out(error);
    return 1;
  }
  // All the text that comes from outside and ends up in the units, the crontab line or the printed
  // paths: the command line, the carried variables and the unit folder.
  QStringList values = runArguments(host, schedule) + host.environment;
  values << host.unitFolder;
  for (const QString& v : values) {
    if (hasControlCharacter(v)) {
      out(QStringLiteral("Расписание не установлено: \"%1\" содержит управляющие символы").arg(plainText(v)));
      return 1;
    }
  }
  if (!QDir().mkpath(host.unitFolder)) {
    out(QStringLiteral("Не удается создать папку \"%1\"").arg(host.unitFolder));
    return 1;
  }
  // The service goes first because the timer names it in Unit=; if it cannot be written, the timer
  // is not touched.
  if (!writeUnit(servicePath(host), serviceUnitText(host, schedule), &error) ||
      !writeUnit(timerPath(host), timerUnitText(host, schedule), &error)) {
    out(error);
    return 1;
  }
  out(QStringLiteral("Записаны \"%1\" и \"%2\"").arg(servicePath(host), timerPath(host)));
  describe(host, schedule, out);
  // No user instance to enable the timer: the units stay on disk, where list and remove find them,
  // and the user gets a crontab line. This counts as success.
  if (host.systemctl.isEmpty()) {
    // The crontab line starts no missed run: the program's next start
    // does, from what is kept here.
    rememberCronSchedule(settings, &schedule);
    out(noUserInstanceText(host, schedule));
    return 0;
  }
  // The timer has Persistent=true and makes up missed runs itself. Keys left from an earlier
  // crontab schedule would make the program's next start catch up a second time.
  rememberCronSchedule(settings, nullptr);
  QString said;
  const QString timer = scheduleUnitName(host.account) + QStringLiteral(".timer");
  // systemd has to reread the unit files before enable, or it would go on with the earlier text of
  // a replaced timer. --now also starts the timer, so the schedule holds without a new login.
  if (!systemctl(host, {QStringLiteral("daemon-reload")}, &said) ||
      !systemctl(host, {QStringLiteral("enable"), QStringLiteral("--now"), timer}, &said)) {
    out(QStringLiteral("Не удалось включить таймер %1: %2").arg(shownTimerName(host.account), said));
    return 1;
  }
  out(QStringLiteral("Таймер %1 включён").arg(shownTimerName(host.account)));
  return 0;
}

// Shows what the unit files say, not what was last typed. A schedule that is absent or not enabled
// is an answer and not a failure, so the result is 0 on each path.
int list(const ScheduleHost& host, const IniFile& settings, const std::function<void(const QString&)>& out) {
  Schedule schedule;
  if (!installedSchedule(host, &schedule)) {
    out(QStringLiteral("Расписание не установлено"));
    return 0;
  }
  describe(host, schedule, out);
  out(lastRunText(settings));
  if (host.systemctl.isEmpty()) {
    out(noUserInstanceText(host, schedule));
    return 0;
  }
  QString said;
  const QString timer = scheduleUnitName(host.account) + QStringLiteral(".timer");
  // is-enabled ends with a non-zero code for a disabled timer and prints its state, which then
  // appears in the brackets of the message.
  const bool enabled = systemctl(host, {QStringLiteral("is-enabled"), timer}, &said);
  out(enabled ? QStringLiteral("Таймер %1 включён").arg(shownTimerName(host.account))
              : QStringLiteral("Таймер %1 не включён (%2)").arg(shownTimerName(host.account), said));
  return 0;
}

// Can be called with nothing installed: it then clears the crontab keys, says that there was no
// schedule and returns 0.
int remove(const ScheduleHost& host, IniFile& settings, const std::function<void(const QString&)>& out) {
  const QString timer = scheduleUnitName(host.account) + QStringLiteral(".timer");
  // Taken before the files are deleted, because the reload and the closing message below still
  // depend on it. One of the two files is enough, so a half-written schedule can be removed too.
  const bool present = QFileInfo::exists(servicePath(host)) || QFileInfo::exists(timerPath(host));
  QString said;
  // The timer is stopped and disabled while its unit file still exists. A failure is told, but the
  // files are deleted all the same.
  if (!host.systemctl.isEmpty() && present &&
      !systemctl(host, {QStringLiteral("disable"), QStringLiteral("--now"), timer}, &said))
    out(QStringLiteral("Таймер %1 не выключен: %2").arg(shownTimerName(host.account), said));
  for (const QString& path : {servicePath(host), timerPath(host)}) {
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
      out(QStringLiteral("Не удается удалить \"%1\"").arg(path));
      return 1;
    }
  }
  // Makes systemd drop the units whose files have just gone. Its result does not change the
  // outcome.
  if (!host.systemctl.isEmpty() && present) systemctl(host, {QStringLiteral("daemon-reload")}, &said);
  rememberCronSchedule(settings, nullptr);
  out(present ? QStringLiteral("Расписание удалено") : QStringLiteral("Расписание не было установлено"));
  if (host.systemctl.isEmpty())
    out(QStringLiteral("Если строка расписания была добавлена в crontab, удалите её там же (crontab -e)"));
  return 0;
}

}  // namespace

namespace {
// The schedulable operations and their Russian names, in the list's order.
const std::pair<const char*, const char*> kSchedulable[] = {
    {"update-prices", "обновление прайса"},         {"get-invoices", "получение накладных"},
    {"get-rejections", "получение отказов"},        {"status-pass", "проверка статусов заказов"},
    {"refresh", "получение настроек клиента"},      {"status", "состояние"},
    {"backup", "резервная копия базы"},             {"compact", "сжатие базы"},
};
}  // namespace

// Built once from kSchedulable, which is the list of what may be scheduled: parseSchedule refuses
// any other name, send-order for example. A scheduled operation is given by name alone, so one
// that needs arguments does not fit here.
const QStringList& schedulableOperations() {
  static const QStringList ops = [] {
    QStringList l;
    for (const auto& [name, title] : kSchedulable) l << QString::fromLatin1(name);
    return l;
  }();
  return ops;
}

// A name outside the table comes back unchanged.
QString scheduledOperationTitle(const QString& operation) {
  for (const auto& [name, title] : kSchedulable)
    if (operation == QLatin1String(name)) return QString::fromUtf8(title);
  return operation;
}

// Expects the time first, then operations with --spread N anywhere among them. On false the error
// is set and the schedule may be partly overwritten, so the caller must not use it.
bool parseSchedule(const QStringList& args, Schedule* schedule, QString* error) {
  if (args.size() < 2) {
    *error = QStringLiteral("Укажите время запуска и операции, например: "
                            "schedule install 07:30 update-prices get-invoices status-pass");
    return false;
  }
  // The hour may have one digit: 7:30 and 07:30 are both taken, 24:00 and 7:5 are not.
  static const QRegularExpression hhmm(QStringLiteral("^([01]?[0-9]|2[0-3]):([0-5][0-9])$"));
  const auto m = hhmm.match(args[0]);
  if (!m.hasMatch()) {
    *error = QStringLiteral("Неверное время \"%1\": укажите часы и минуты, например 07:30").arg(plainText(args[0]));
    return false;
  }
  schedule->time = QTime(m.captured(1).toInt(), m.captured(2).toInt());
  schedule->operations.clear();
  schedule->spreadMinutes = kDefaultScheduleSpread;
  QStringList ops = args.mid(1);
  // Each --spread is taken out with its number until none is left, so with several the last one
  // counts. From "update-prices --spread 10 status-pass" the two operations remain and the spread
  // is 10. When --spread is the last word, value() gives an empty string, which is not a number
  // and is refused.
  for (qsizetype at; (at = ops.indexOf(QStringLiteral("--spread"))) >= 0;) {
    bool number = false;
    const int minutes = ops.value(at + 1).toInt(&number);
    if (!number || minutes < 0 || minutes > kMaxScheduleSpread) {
      *error = QStringLiteral("Неверный разброс \"%1\": укажите число минут от 0 до %2, например --spread 10")
                   .arg(plainText(ops.value(at + 1)))
                   .arg(kMaxScheduleSpread);
      return false;
    }
    schedule->spreadMinutes = minutes;
    ops.remove(at, 2);
  }
  // The size check at the top does not cover this: "07:30 --spread 10" has enough words but no
  // operation.
  if (ops.isEmpty()) {
    *error = QStringLiteral("Укажите время запуска и операции, например: "
                            "schedule install 07:30 update-prices get-invoices status-pass");
    return false;
  }
  // Order and repetitions are kept as typed.
  for (const QString& op : ops) {
    if (!schedulableOperations().contains(op)) {
      *error = QStringLiteral("Операция \"%1\" не выполняется по расписанию; можно: %2")
                   .arg(plainText(op), schedulableOperations().join(QStringLiteral(", ")));
      return false;
    }
    schedule->operations << op;
  }
  return true;
}

// Gathers what depends on the machine and the session in one place; the functions that build texts
// and paths take it as a parameter and do not look at the environment themselves.
ScheduleHost currentScheduleHost(const QString& program, const QString& account) {
  ScheduleHost host;
  host.program = program;
  host.account = account;
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and ~/.config is used as when it
  // is unset.
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
  host.unitFolder = config + QStringLiteral("/systemd/user");
  // Values are made absolute against the current folder, because the scheduled run starts from
  // another one and a relative path would lead elsewhere. Unset or empty variables are left out.
  for (const char* name : kCarriedVariables) {
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty())
      host.environment << QString::fromLatin1(name) + u'=' + QFileInfo(value).absoluteFilePath();
  }
  // The program systemctl can be installed where no systemd instance runs for the user, so the
  // instance's socket is looked for first. An empty host.systemctl is the sign for the crontab way
  // in install, list and remove.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/systemd/private")))
    host.systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
  host.now = QDateTime::currentDateTime();
  return host;
}

// Works on UTF-8 bytes, so a letter outside ASCII gives several escapes. A hyphen is escaped too,
// since systemd reads "-" in a unit name as a path separator: account a-b gives lomerin-a\x2db. A
// dot in first place becomes \x2e.
QString scheduleUnitName(const QString& account) {
  if (account.isEmpty()) return QStringLiteral("lomerin");
  // As systemd-escape does: letters, digits, "_" and "." (not first) stay,
  // every other byte becomes \xNN.
  QString name = QStringLiteral("lomerin-");
  const QByteArray bytes = account.toUtf8();
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       (c == '.' && i > 0);
    // The step through uchar matters: a byte above 0x7f in a signed char would otherwise widen to
    // a large number and print more than two digits.
    if (plain)
      name += QLatin1Char(c);
    else
      name += QStringLiteral("\\x%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
  }
  return name;
}

// Environment= lines come out one for each carried variable, or none at all. The command line must
// keep its quoted form on a single ExecStart= line, as installedSchedule depends on it.
QString serviceUnitText(const ScheduleHost& host, const Schedule& schedule) {
  QStringList exec;
  for (const QString& a : runArguments(host, schedule)) exec << systemdQuoted(a, true);
  QString env;
  for (const QString& e : host.environment) env += QStringLiteral("Environment=") + systemdQuoted(e, false) + u'\n';
  const QString folder = host.account.isEmpty() ? QStringLiteral("Lomerin") : QStringLiteral("Lomerin-") + host.account;
  // The values go in through one arg() call, which replaces all the markers in a single pass. With
  // chained calls a "%1" inside a path or an account name would be taken for a marker.
  return QStringLiteral(
             "# Written by \"lomerin --batch schedule install\"; \"schedule remove\" removes it.\n"
             "[Unit]\n"
             "Description=Lomerin: операции по расписанию (%1)\n"
             "# The program removed (the package uninstalled): the run is skipped,\n"
             "# not failed and restarted.\n"
             "ConditionPathExists=%6\n"
             "# A run refused while the window is open is tried again, a bounded\n"
             "# number of times a day.\n"
             "StartLimitIntervalSec=12h\n"
             "StartLimitBurst=%7\n"
             "\n"
             "[Service]\n"
             "Type=oneshot\n"
             "%2"
             "ExecStart=%3\n"
             "SyslogIdentifier=lomerin\n"
             "# The run waits for a window on the same working folder; when it is\n"
             "# still open the run ends with %4 and is tried again after a pause. A\n"
             "# failed run (1) has been retried by the run itself and told the window;\n"
             "# a wrong command line (2) or a program that cannot be started (203)\n"
             "# is not tried again.\n"
             "Restart=on-failure\n"
             "RestartPreventExitStatus=1 2 203\n"
             "RestartSec=%5\n")
      .arg(plainText(folder), env, exec.join(u' '), QString::number(kScheduleBusyExit),
           QString::fromLatin1(kScheduleRetryPause), systemdPathValue(host.program),
           QString::number(kScheduleBusyRetries));
}

// installedSchedule finds the time and the spread in this text by whole-line patterns, so a change
// to the OnCalendar= or RandomizedDelaySec= line has to be made there as well. The spread brings
// its own line ends and leaves no gap when it is 0.
QString timerUnitText(const ScheduleHost& host, const Schedule& schedule) {
  return QStringLiteral(
             "# Written by \"lomerin --batch schedule install\"; \"schedule remove\" removes it.\n"
             "[Unit]\n"
             "Description=Lomerin: каждый день в %1\n"
             "\n"
             "[Timer]\n"
             "OnCalendar=*-*-* %1:00\n"
             "# A computer switched on after the time runs the missed run at once.\n"
             "Persistent=true\n"
             "%3"
             "Unit=%2.service\n"
             "\n"
             "[Install]\n"
             "WantedBy=timers.target\n")
      .arg(timeText(schedule.time), scheduleUnitName(host.account),
           schedule.spreadMinutes > 0
               ? QStringLiteral("# The pharmacies' runs spread over some minutes for the supplier's server.\n"
                                "RandomizedDelaySec=%1min\n")
                     .arg(schedule.spreadMinutes)
               : QString());
}

// Gives minute and hour first: 07:30 becomes "30 7 * * *", followed by the variables, the command
// and the redirection.
QString crontabLine(const ScheduleHost& host, const Schedule& schedule) {
  QStringList words;
  for (const QString& e : host.environment) {
    // Only the value is quoted, since the shell would take a fully quoted NAME=value for a command
    // name. The split is at the first "=", so the value may contain more of them.
    const qsizetype eq = e.indexOf(u'=');
    words << e.left(eq) + u'=' + shellQuoted(e.mid(eq + 1));
  }
  for (const QString& a : runArguments(host, schedule, true)) words << shellQuoted(a);
  // What the run did goes to the operation log and [Schedule] of the
  // working folder; its printed lines are dropped (a pipe into logger would
  // kill the run where no syslog socket listens).
  return QStringLiteral("%1 %2 * * * %3 >/dev/null 2>&1")
      .arg(schedule.time.minute())
      .arg(schedule.time.hour())
      .arg(words.join(u' '));
}

// The unit files are the only full record of a schedule, so it is read back from them. False when
// either file is missing or no valid time or operation is found; the schedule may then be partly
// filled.
bool installedSchedule(const ScheduleHost& host, Schedule* schedule) {
  QFile timer(timerPath(host)), service(servicePath(host));
  if (!timer.open(QIODevice::ReadOnly) || !service.open(QIODevice::ReadOnly)) return false;
  static const QRegularExpression calendar(QStringLiteral("^OnCalendar=\\*-\\*-\\* ([0-9]{2}):([0-9]{2}):00$"),
                                           QRegularExpression::MultilineOption);
  const QString timerText = QString::fromUtf8(timer.read(64 * 1024));
  const auto m = calendar.match(timerText);
  if (!m.hasMatch()) return false;
  schedule->time = QTime(m.captured(1).toInt(), m.captured(2).toInt());
  static const QRegularExpression spread(QStringLiteral("^RandomizedDelaySec=([0-9]+)min$"),
                                         QRegularExpression::MultilineOption);
  const auto d = spread.match(timerText);
  // timerUnitText leaves the line out for a spread of 0, so its absence means 0 and not the
  // default. A number edited by hand is held to the permitted range.
  schedule->spreadMinutes = d.hasMatch() ? qBound(0, d.captured(1).toInt(), kMaxScheduleSpread) : 0;
  schedule->operations.clear();
  for (const QString& line : splitLines(QString::fromUtf8(service.read(64 * 1024)))) {
    if (!line.startsWith(QStringLiteral("ExecStart="))) continue;
    // Only quoted words are picked up, so the bare ExecStart= in front of them does not count as
    // one.
    const QStringList words = systemdUnquoted(line);
    const qsizetype run = words.indexOf(QStringLiteral("run"));
    if (run > 0) schedule->operations = words.mid(run + 1);
  }
  // The pattern accepts any two digits, so a hand-edited 99:99 gets this far and is refused as an
  // invalid QTime.
  return schedule->time.isValid() && !schedule->operations.isEmpty();
}

// A time equal to now counts as past: at 07:30:00 the next 07:30 run is tomorrow's, at 07:29:59 it
// is today's.
QDateTime nextScheduledRun(const QTime& time, const QDateTime& now) {
  QDateTime next(now.date(), time);
  if (next <= now) next = QDateTime(now.date().addDays(1), time);
  return next;
}

// Handles install, list and remove; "run" is taken out by runBatch before this call and would get
// the usage text and code 2 here.
int runScheduleCommand(const QStringList& args, const ScheduleHost& host, IniFile& settings,
                       const std::function<void(const QString&)>& out) {
  const QString command = args.value(0);
  if (command == u"install") return install(args.mid(1), host, settings, out);
  if (command == u"list") return list(host, settings, out);
  if (command == u"remove") return remove(host, settings, out);
  out(QStringLiteral("Укажите: schedule install ЧЧ:ММ ОПЕРАЦИЯ... | schedule list | schedule remove"));
  return 2;
}

// How long a run waits for the working folder's lock, from 0 (no waiting) to a day. Values outside
// are moved to the nearer limit.
int scheduleLockWaitSeconds(const IniFile& settings) {
  return qBound(0, settings.readInteger(kSection, QStringLiteral("LockWaitSeconds"), kDefaultScheduleLockWait), 86400);
}

// Keeps the last outcome only. The failure text is used when ok is false and goes both into
// LastResult, for schedule list, and into Notice, which waits for takeScheduledRunNotice.
void recordScheduledRun(IniFile& settings, const QDateTime& when, bool ok, const QString& failure) {
  const QString whenText = when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
  settings.beginUpdate();
  settings.writeString(kSection, QStringLiteral("LastRun"), whenText);
  settings.writeString(kSection, QStringLiteral("LastResult"),
                       ok ? QStringLiteral("выполнено") : QStringLiteral("не выполнено: ") + failure);
  // A later success withdraws the notice of an earlier failure that has not been shown yet.
  if (ok)
    settings.deleteKey(kSection, QStringLiteral("Notice"));
  else
    settings.writeString(kSection, QStringLiteral("Notice"), whenText + QStringLiteral(", ") + failure);
  settings.endUpdate();
}

// Reading removes the notice, so a failure is told once: the caller has to show the returned text,
// as a second call gives an empty one.
QString takeScheduledRunNotice(IniFile& settings) {
  const QString notice = settings.readString(kSection, QStringLiteral("Notice"));
  if (notice.isEmpty()) return {};
  settings.deleteKey(kSection, QStringLiteral("Notice"));
  QString text = QStringLiteral("Ночное обновление прайса не выполнено: ") + notice;
  if (!text.endsWith(u'.')) text += u'.';
  return text;
}

}  // namespace lomerin

namespace lomerin {

// At most 10 repeats; a negative setting means none.
int scheduleRetries(const IniFile& settings) {
  return qBound(0, settings.readInteger(kSection, QStringLiteral("Retries"), kDefaultScheduleRetries), 10);
}

// Held between one second and one hour, so a zero or negative setting cannot make the repeats
// follow each other without a pause.
int scheduleRetryPauseSeconds(const IniFile& settings) {
  return qBound(1, settings.readInteger(kSection, QStringLiteral("RetryPauseSeconds"), kDefaultScheduleRetryPause),
                3600);
}

// Takes the first message that still has text after trimming. Only its first line counts, cut at
// the first full stop followed by a space: "Нет связи. Проверьте сеть." gives "Нет связи". Final
// stops go because failureSentence puts the cause in the middle of a sentence.
QString failureCause(const QStringList& messages) {
  for (const QString& m : messages) {
    QString cause = m.section(u'\n', 0, 0).simplified();
    // The cause without the advice after it ("Проверьте ..."): the window
    // tells what to do when the pharmacist tries again.
    if (const qsizetype end = cause.indexOf(QStringLiteral(". ")); end > 0) cause.truncate(end);
    while (cause.endsWith(u'.')) cause.chop(1);
    // A message that was empty or consisted of stops alone is passed over for the next one.
    if (!cause.isEmpty()) return cause;
  }
  return QStringLiteral("операция завершилась с ошибкой");
}

// Names a shared cause once. Failures A and B with cause X and C with cause Y give "A, B — X; C —
// Y", and an empty list gives an empty string.
QString failureSentence(const QList<OperationFailure>& failures) {
  // A list and not a map, so that causes keep the order in which they first occurred.
  QList<QPair<QString, QStringList>> byCause;
  for (const OperationFailure& f : failures) {
    auto it = std::find_if(byCause.begin(), byCause.end(), [&](const auto& c) { return c.first == f.cause; });
    if (it == byCause.end())
      byCause.append({f.cause, {f.title}});
    else
      it->second << f.title;
  }
  QStringList parts;
  for (const auto& [cause, titles] : byCause) parts << titles.join(QStringLiteral(", ")) + QStringLiteral(" — ") + cause;
  return parts.join(QStringLiteral("; "));
}

}  // namespace lomerin

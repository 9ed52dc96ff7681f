/*
 * Carries out the operations of a scheduled run, and starts a late one when the crontab line's
 * time passed without a run. A run parses its arguments, may sleep a random delay, then loops over
 * tries: each takes the working folder's lock, builds a fresh context and port, and runs the
 * operations in order. The result of a try decides between an exit code and a pause before the
 * next. The late start depends on the [Schedule] keys of Config.ini: one function reads them to
 * judge the day, another launches a detached process and marks the day as caught up.
 */
#include "app/ScheduledRun.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include "app/Batch.h"
#include "app/Schedule.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "core/AppFolders.h"
#include "core/ClientContext.h"
#include "core/Errors.h"
#include "core/HeadlessPort.h"
#include "core/IniFile.h"
#include "core/LibraryErrors.h"
#include "exchange/Sessions.h"
#include "transport/OperationLog.h"

namespace lomerin {
namespace {

using Out = std::function<void(const QString&)>;

// Null for an unknown name; runOnce counts that as a failed operation instead of calling it.
const BatchOperation* operationNamed(const QString& name) {
  for (const BatchOperation& o : batchOperations())
    if (o.name == name) return &o;
  return nullptr;
}

// Sleeps in slices of at most a second until the deadline. The lower bound of 1 ms covers a
// deadline that passes between the two checks; 0 seconds returns at once.
void sleepSeconds(qint64 seconds) {
  const QDeadlineTimer deadline(seconds * 1000);
  while (!deadline.hasExpired()) QThread::msleep(ulong(qBound(qint64(1), deadline.remainingTime(), qint64(1000))));
}

// Minutes are rounded up: 600 gives 10, 61 gives 2, while 45 stays in seconds.
QString minutesText(int seconds) {
  return seconds >= 60 ? QStringLiteral("%1 мин").arg((seconds + 59) / 60) : QStringLiteral("%1 с").arg(seconds);
}

// Waits for the copy that holds the working folder (the window) to end, at
// most `seconds`. False when it still runs.
bool waitForWorkingFolder(SingleInstance& lock, int seconds, const Out& out) {
  const QByteArray role(kScheduledRunRole);
  out(QStringLiteral("Программа открыта на этой рабочей папке: запуск по расписанию ждёт её закрытия "
                     "(не дольше %1 мин)")
          .arg((seconds + 59) / 60));
  const QDeadlineTimer deadline(qint64(seconds) * 1000);
  // The lock is tried before the deadline is looked at, so a limit of 0 still gets one try, and a
  // window closed during the last sleep is still noticed.
  while (!lock.acquire(role)) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(ulong(qBound(qint64(1), deadline.remainingTime(), qint64(500))));
  }
  return true;
}

// The result of one pass over the operations. `failed` and `details` grow together, one entry each
// per failed operation: the short cause for the notice, the full text for the log.
struct Attempt {
  bool ok = false;
  QStringList done;
  QList<OperationFailure> failed;
  QStringList details;  // each failed operation with all it said, for the log
};

// The operations once, in order, each as its own batch operation.
Attempt runOnce(ClientContext& ctx, HeadlessPort& port, const QStringList& operations) {
  Attempt a;
  // One login and one settings refresh for the operations of the run.
  SessionHold hold(ctx);
  for (const QString& name : operations) {
    const BatchOperation* op = operationNamed(name);
    const QString title = scheduledOperationTitle(name);
    port.echo(QStringLiteral("Запуск по расписанию: ") + title);
    // The port collects the messages of the whole pass; this mark lets a failure quote only what
    // its own operation said.
    const qsizetype before = port.messages.size();
    bool ok = false;
    // An exception becomes a message and `ok` stays false, so the operations after this one still
    // run.
    try {
      ok = op && op->run(ctx, {});
    } catch (const OperationError& e) {
      port.showMessage(e.text());
    } catch (const std::exception& e) {
      port.showMessage(runtimeErrorText(e));
    }
    if (ok) {
      a.done << title;
      continue;
    }
    const QStringList said = port.messages.mid(before);
    a.failed.append({title, failureCause(said)});
    a.details << title + QStringLiteral(" — ") + said.join(QStringLiteral("; ")).simplified().left(2000);
  }
  a.ok = a.failed.isEmpty();
  return a;
}

}  // namespace

// Returns 0 when all operations succeeded, 1 when the run was given up or the working folder could
// not be opened, 2 for bad arguments and kScheduleBusyExit when the window kept the folder.
int runScheduledOperations(const QStringList& args, const QStringList& opArgs, const QString& programFolder,
                           const Out& out) {
  QStringList rest = opArgs.mid(1);
  const bool retryBusy = rest.removeAll(QStringLiteral("--retry-busy")) > 0;
  // The flag itself is checked because `spreadMinutes` has a default: without this, a run with no
  // --spread would be delayed too.
  const bool spread = rest.contains(QStringLiteral("--spread"));
  Schedule schedule;
  QString error;
  // parseSchedule wants a time first; 00:00 only fills that place and is not used here.
  if (!parseSchedule(QStringList{QStringLiteral("00:00")} + rest, &schedule, &error)) {
    out(error);
    return 2;
  }
  if (spread && schedule.spreadMinutes > 0) {
    // The upper bound is exclusive, hence the + 1: a spread of 10 minutes gives 0 to 600 seconds.
    const qint64 delay = QRandomGenerator::global()->bounded(qint64(schedule.spreadMinutes) * 60 + 1);
    out(QStringLiteral("Запуск по расписанию начнётся через %1 (запуски аптек разнесены во времени)")
            .arg(minutesText(int(delay))));
    sleepSeconds(delay);
  }

  const QString workingFolder = workingFolderFor(args, userProfileFolder());
  ensureWorkingFolder(workingFolder);
  // Taken after the spread delay but before waits and retries, so a run begun at 07:04 that
  // succeeds at 07:24 is recorded as 07:04.
  const QDateTime started = QDateTime::currentDateTime();
  const IniFile firstSettings(workingFolder + QStringLiteral("/Config.ini"));
  const int retries = scheduleRetries(firstSettings);
  const int pause = scheduleRetryPauseSeconds(firstSettings);
  // Counted apart: `attempt` grows only when the folder was obtained, `busy` only when it was
  // refused, so waiting for the window uses up no retries.
  int attempt = 0, busy = 0;
  enum class Step { Done, Failed, Busy, Retry, Stop };
  // One try with the working folder held; the lock goes with the scope,
  // before any pause, so a window opened meanwhile opens at once.
  auto tryOnce = [&]() -> Step {
    SingleInstance lock(workingFolder);
    if (!lock.acquire(kScheduledRunRole) &&
        !waitForWorkingFolder(lock, scheduleLockWaitSeconds(IniFile(workingFolder + QStringLiteral("/Config.ini"))),
                              out))
      return Step::Busy;
    ++attempt;
    HeadlessPort port;
    port.echo = out;
    port.echoTitles = false;
    ClientContext ctx;
    ctx.port = &port;
    if (!OpenWorkingFolder(ctx, args, programFolder)) {
      out(QStringLiteral("Не удается создать рабочую папку \"%1\"").arg(ctx.workingFolder));
      return Step::Stop;
    }
    LoadConnectionChoices(ctx);
    // A retry repeats the whole list, including operations that succeeded in the try before.
    const Attempt a = runOnce(ctx, port, schedule.operations);
    if (a.ok) {
      const QString summary = QStringLiteral("Выполнено: ") + a.done.join(QStringLiteral(", "));
      out(QStringLiteral("Запуск по расписанию завершён. ") + summary);
      recordScheduledRun(ctx.settings, started, true, {});
      WriteLocalOperationLog(ctx, QStringLiteral("Расписание"), summary);
      return Step::Done;
    }
    const QString sentence = failureSentence(a.failed);
    WriteLocalOperationLog(ctx, QStringLiteral("Расписание"),
                           QStringLiteral("Не выполнено: ") + a.details.join(QStringLiteral("; ")));
    // `attempt` already counts this try: with 3 retries, tries 1 to 3 end here and the fourth is
    // final.
    if (attempt <= retries) {
      // Told once, when given up: the journal and the log have the tries.
      out(QStringLiteral("Не выполнено: %1. Повтор через %2 (попытка %3 из %4)")
              .arg(sentence, minutesText(pause))
              .arg(attempt + 1)
              .arg(retries + 1));
      return Step::Retry;
    }
    out(QStringLiteral("Запуск по расписанию завершён. Не выполнено: ") + sentence);
    recordScheduledRun(ctx.settings, started, false, sentence);
    return Step::Failed;
  };
  for (;;) {
    switch (tryOnce()) {
      case Step::Done: return 0;
      case Step::Failed:
      case Step::Stop: return 1;
      case Step::Busy:
        // Without --retry-busy the exit code leaves the repeat to the service. With it, 30
        // refusals are each followed by a pause and the 31st ends the run.
        if (!retryBusy || busy >= kScheduleBusyRetries) {
          out(QStringLiteral("Программа всё ещё открыта: запуск по расписанию будет повторён позже"));
          return kScheduleBusyExit;
        }
        ++busy;
        out(QStringLiteral("Программа всё ещё открыта: запуск по расписанию повторится через %1")
                .arg(minutesText(pause)));
        break;
      case Step::Retry: break;
    }
    sleepSeconds(pause);
  }
}

// With CronTime 07:00 and now 09:00, a LastRun of yesterday 07:03 means missed, today 07:03 does
// not. A missing or unreadable CronTime, or no operations, means nothing to catch up.
bool cronRunMissed(const IniFile& settings, const QDateTime& now) {
  const QTime time = QTime::fromString(settings.readString(QStringLiteral("Schedule"), QStringLiteral("CronTime")),
                                       QStringLiteral("HH:mm"));
  const QString ops = settings.readString(QStringLiteral("Schedule"), QStringLiteral("CronOperations"));
  if (!time.isValid() || ops.trimmed().isEmpty() || now.time() < time) return false;
  const QDateTime last = QDateTime::fromString(settings.readString(QStringLiteral("Schedule"), QStringLiteral("LastRun")),
                                               QStringLiteral("dd.MM.yyyy HH:mm:ss"));
  // A run started at the time (or within its spread) counts for the day;
  // so does a catch-up already started today.
  if (settings.readString(QStringLiteral("Schedule"), QStringLiteral("CatchUp")) ==
      now.date().toString(QStringLiteral("dd.MM.yyyy")))
    return false;
  // A LastRun that is absent or unreadable counts as no run.
  return !last.isValid() || last < QDateTime(now.date(), time);
}

bool startMissedCronRun(IniFile& settings, const QString& program, const QString& account) {
  Schedule schedule;
  QString error;
  const QStringList ops =
      settings.readString(QStringLiteral("Schedule"), QStringLiteral("CronOperations")).split(u' ', Qt::SkipEmptyParts);
  if (!parseSchedule(QStringList{QStringLiteral("00:00")} + ops, &schedule, &error)) return false;
  QStringList args;
  if (!account.isEmpty()) args << QStringLiteral("-account") << account;
  // No --spread is passed, so the late run starts without the random delay.
  args << QStringLiteral("--batch") << QStringLiteral("schedule") << QStringLiteral("run")
       << QStringLiteral("--retry-busy") << schedule.operations;
  QProcess p;
  p.setProgram(program);
  p.setArguments(args);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.setStandardInputFile(QProcess::nullDevice());
  // The day is marked only after a successful start; a failed one leaves CatchUp alone and can be
  // tried again the same day.
  if (!p.startDetached()) return false;
  settings.writeString(QStringLiteral("Schedule"), QStringLiteral("CatchUp"),
                       QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
  return true;
}

void catchUpMissedCronRun(const QString& workingFolder, const QString& program, const QString& account) {
  IniFile settings(workingFolder + QStringLiteral("/Config.ini"));
  if (cronRunMissed(settings, QDateTime::currentDateTime())) startMissedCronRun(settings, program, account);
}

}  // namespace lomerin

#pragma once
// The morning schedule: batch operations run by themselves at a time of
// day, before the pharmacy opens.
//
//   Lomerin [-account NAME] --batch schedule install HH:MM OPERATION...
//   Lomerin [-account NAME] --batch schedule list
//   Lomerin [-account NAME] --batch schedule remove
//
// install writes two systemd user units for the account: a service that
// runs "--batch schedule run OPERATION..." and a daily timer with
// Persistent=true, so a computer switched on after the time catches up at
// once. The units are written in any case; they are enabled when a systemd
// user instance runs, and where none runs the command says so and prints
// the crontab line that does the same. A scheduled run waits for a window
// on the same working folder to end (at most [Schedule] LockWaitSeconds of
// Config.ini), and when it is still open ends with kScheduleBusyExit, on
// which the service tries again later. What a run did goes to its standard
// output (the journal), to Log.txt and to [Schedule] of Config.ini; a
// failed run is told once at the next start of the window.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>

namespace lomerin {

class IniFile;

// The exit code of a scheduled run that could not wait for the window.
inline constexpr int kScheduleBusyExit = 75;
// The pause before the service tries a busy run again.
inline constexpr const char* kScheduleRetryPause = "10min";
// The default wait for the window's copy to end, in seconds.
inline constexpr int kDefaultScheduleLockWait = 1800;
// A failed run (no network yet at login) is tried again this many times,
// this long apart ([Schedule] Retries and RetryPauseSeconds of Config.ini),
// before it is given up and told.
inline constexpr int kDefaultScheduleRetries = 3;
inline constexpr int kDefaultScheduleRetryPause = 600;
// A run refused by the window, tried again by the run itself (the crontab
// line), at most this many times: as many as the service's start limit.
inline constexpr int kScheduleBusyRetries = 30;
// The runs of thousands of pharmacies spread over this many minutes after
// the time (install's --spread); the supplier's server never gets them all
// in one minute.
inline constexpr int kDefaultScheduleSpread = 10;
inline constexpr int kMaxScheduleSpread = 120;

// The operations a schedule may name: those that need no arguments and ask
// nothing that must be answered Yes.
const QStringList& schedulableOperations();
// The Russian name of an operation, for the messages of a run.
QString scheduledOperationTitle(const QString& operation);

struct Schedule {
  QTime time;
  QStringList operations;
  int spreadMinutes = kDefaultScheduleSpread;
};

// "HH:MM" followed by the operations, and "--spread MINUTES" anywhere after
// the time. False with a Russian text that says what to write instead.
bool parseSchedule(const QStringList& args, Schedule* schedule, QString* error);

// Where the units go and what they must carry.
struct ScheduleHost {
  QString program;          // absolute path of the program the units start
  QString account;          // "-account" name; empty for the default working folder
  QString unitFolder;       // the systemd user units folder
  QStringList environment;  // NAME=value for the run (profile, supplier settings, key folder)
  QString systemctl;        // systemctl when a systemd user instance runs; empty when none
  QDateTime now;
};

// From the running program's environment: $XDG_CONFIG_HOME/systemd/user
// (~/.config/systemd/user), a user instance when $XDG_RUNTIME_DIR/systemd/private
// exists and systemctl is found.
ScheduleHost currentScheduleHost(const QString& program, const QString& account);

// "lomerin" for the default working folder, "lomerin-" + the account
// escaped as systemd escapes unit names.
QString scheduleUnitName(const QString& account);
QString serviceUnitText(const ScheduleHost& host, const Schedule& schedule);
QString timerUnitText(const ScheduleHost& host, const Schedule& schedule);
QString crontabLine(const ScheduleHost& host, const Schedule& schedule);

// The schedule the installed units hold; false when none is installed.
bool installedSchedule(const ScheduleHost& host, Schedule* schedule);

// The next moment of a daily time after `now`.
QDateTime nextScheduledRun(const QTime& time, const QDateTime& now);

// install, list and remove; returns the exit code. `settings`: the working
// folder's Config.ini (read for the last result; where the crontab line
// stands in for the timer, the schedule is kept there for the catch-up).
int runScheduleCommand(const QStringList& args, const ScheduleHost& host, IniFile& settings,
                       const std::function<void(const QString&)>& out);

// The wait for the window, from [Schedule] LockWaitSeconds.
int scheduleLockWaitSeconds(const IniFile& settings);
// The retries of a failed run and the pause between them, from [Schedule].
int scheduleRetries(const IniFile& settings);
int scheduleRetryPauseSeconds(const IniFile& settings);

// The cause of a failed operation as the notice tells it: the first line of
// its first message (the Russian sentence; the library's own text for
// support stays in the log), without white space runs.
QString failureCause(const QStringList& messages);

// The failures of a run's operations joined into one sentence: operations
// that failed for the same cause are named together, the cause once.
struct OperationFailure {
  QString title;
  QString cause;
};
QString failureSentence(const QList<OperationFailure>& failures);

// A finished scheduled run: its time and result into [Schedule]; a failure
// (its text) becomes the notice of the next window start, a success clears
// an older one.
void recordScheduledRun(IniFile& settings, const QDateTime& when, bool ok, const QString& failure);

// The notice of a failed scheduled run ("Ночное обновление прайса не
// выполнено: ..."), once: it is cleared when taken. Empty when none.
QString takeScheduledRunNotice(IniFile& settings);

}  // namespace lomerin

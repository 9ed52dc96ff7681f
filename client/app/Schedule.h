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

// The operations a schedule may name: those that need no arguments and ask
// nothing that must be answered Yes.
const QStringList& schedulableOperations();
// The Russian name of an operation, for the messages of a run.
QString scheduledOperationTitle(const QString& operation);

struct Schedule {
  QTime time;
  QStringList operations;
};

// "HH:MM" followed by the operations. False with a Russian text that says
// what to write instead.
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
// folder's Config.ini (read for the last result).
int runScheduleCommand(const QStringList& args, const ScheduleHost& host, const IniFile& settings,
                       const std::function<void(const QString&)>& out);

// The wait for the window, from [Schedule] LockWaitSeconds.
int scheduleLockWaitSeconds(const IniFile& settings);

// A finished scheduled run: its time and result into [Schedule]; a failure
// (its text) becomes the notice of the next window start, a success clears
// an older one.
void recordScheduledRun(IniFile& settings, const QDateTime& when, bool ok, const QString& failure);

// The notice of a failed scheduled run ("Ночное обновление прайса не
// выполнено: ..."), once: it is cleared when taken. Empty when none.
QString takeScheduledRunNotice(IniFile& settings);

}  // namespace lomerin

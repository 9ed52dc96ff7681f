#pragma once
// One scheduled run: "--batch schedule run [--retry-busy] [--spread MINUTES]
// OPERATION...", started by the user's timer or by the crontab line.
//
// The run takes the working folder as the window does, waiting for a window
// that holds it (at most [Schedule] LockWaitSeconds). A window still open
// ends the run with kScheduleBusyExit, on which the timer's service tries
// again; with --retry-busy (the crontab line: cron retries nothing) the run
// waits and tries again itself. A run that failed (no network yet at
// login) is tried again [Schedule] Retries times, RetryPauseSeconds apart,
// with the working folder free meanwhile; only the last failure is kept
// and told once at the next start of the window. --spread: the run starts
// at a random moment within that many minutes (what the timer's
// RandomizedDelaySec does).
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace lomerin {

class IniFile;

// args: the program's arguments; opArgs: those after "schedule". Returns
// the exit code: 0 done, 1 failed after its retries, 2 a wrong command
// line, kScheduleBusyExit when the window stayed open.
int runScheduledOperations(const QStringList& args, const QStringList& opArgs, const QString& programFolder,
                           const std::function<void(const QString&)>& out);

// The crontab line's missed run: true when a schedule kept for the crontab
// line ([Schedule] CronTime, CronOperations) has not run today although its
// time has passed. The caller starts it (startMissedCronRun).
bool cronRunMissed(const IniFile& settings, const QDateTime& now);
// Starts the missed run as a process of its own, detached: it waits for the
// working folder like any scheduled run. False when it could not start.
// The day's catch-up is noted in [Schedule] CatchUp, so that it starts once.
bool startMissedCronRun(IniFile& settings, const QString& program, const QString& account);

// Both, for a start of the program (the window or a batch run) on the
// working folder; a scheduled run itself starts none.
void catchUpMissedCronRun(const QString& workingFolder, const QString& program, const QString& account);

}  // namespace lomerin

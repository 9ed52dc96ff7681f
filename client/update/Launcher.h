#pragma once
// Starting an outside program: the update module, the remote-help programs.
// Arguments travel as a list, never through a shell.
#include <QString>
#include <QStringList>
#include <functional>

namespace lomerin {

// Starts `program` with `args` in `folder`, detached; false when it could
// not be started.
using ProgramLauncher = std::function<bool(const QString& program, const QStringList& args, const QString& folder)>;

// The system's way: QProcess::startDetached.
ProgramLauncher systemLauncher();

// True on Windows, where the supplier's Windows programs can run.
bool windowsProgramsRun();

}  // namespace lomerin

#include "update/Launcher.h"

#include <QFileInfo>
#include <QProcess>

namespace lomerin {

ProgramLauncher systemLauncher() {
  return [](const QString& program, const QStringList& args, const QString& folder) {
    if (program.contains(u'/') && !QFileInfo(program).isExecutable()) return false;
    // Detached from this run's input and output as well: a script that
    // reads the batch mode's output does not wait for the started program.
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setWorkingDirectory(folder);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    return p.startDetached();
  };
}

bool windowsProgramsRun() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

}  // namespace lomerin

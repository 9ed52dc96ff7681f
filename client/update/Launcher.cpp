#include "update/Launcher.h"

#include <QFileInfo>
#include <QProcess>

namespace lomerin {

ProgramLauncher systemLauncher() {
  return [](const QString& program, const QStringList& args, const QString& folder) {
    if (program.contains(u'/') && !QFileInfo(program).isExecutable()) return false;
    return QProcess::startDetached(program, args, folder);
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

#include "core/DesktopOpen.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/UserPort.h"

extern char** environ;

namespace lomerin {
namespace {

// Long enough for the opener to find there is no program, short enough not
// to keep the window waiting.
constexpr int kOpenerAnswerMs = 800;

}  // namespace

bool OpenWithDesktop(UserPort& port, const QString& path) {
  const QString shown = QDir::toNativeSeparators(path);
  if (!QFileInfo(path).isFile()) {
    port.showMessage(QStringLiteral("Не найден файл «%1». Попросите его у поставщика и положите в папку программы.")
                         .arg(shown));
    return false;
  }
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    port.showMessage(QStringLiteral("На этом компьютере нет программы, которая открывает документы (xdg-open из "
                                    "пакета xdg-utils). Откройте файл «%1» сами.")
                         .arg(shown));
    return false;
  }
  // The opener ends at once when the desktop has no program for the file
  // (xdg-open's code 3) or cannot start it; otherwise it hands the file on
  // and ends, or stays while the program it started runs. Waited for a
  // moment only, so that a failure is told instead of nothing happening.
  // It is started as a process of its own, not a QProcess: one still
  // running when the program ends must not end with it (the pharmacist's
  // document would close), and nothing of it is kept but the reaping.
  const QByteArray program = QFile::encodeName(opener), file = QFile::encodeName(path);
  char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(file.constData()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    port.showMessage(QStringLiteral("Не удалось запустить «%1» для файла «%2». Откройте файл сами.").arg(opener, shown));
    return false;
  }
  QElapsedTimer waited;
  waited.start();
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && waited.elapsed() < kOpenerAnswerMs) ::usleep(10000);
  if (ended == 0) {
    // Still running: reaped whenever it ends, while the program runs.
    if (QCoreApplication* app = QCoreApplication::instance()) {
      auto* reaper = new QTimer(app);
      QObject::connect(reaper, &QTimer::timeout, reaper, [reaper, pid] {
        int s = 0;
        if (::waitpid(pid, &s, WNOHANG) != 0) reaper->deleteLater();
      });
      reaper->start(1000);
    }
    return true;
  }
  const int code = ended == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code != 0) {
    port.showMessage(
        QStringLiteral("На этом компьютере нет программы, которая открывает файл «%1» (%2). Установите программу "
                       "для таких документов (например, текстовый редактор LibreOffice Writer) или откройте файл "
                       "сами.")
            .arg(shown, QFileInfo(path).suffix().isEmpty() ? QStringLiteral("без расширения")
                                                           : QStringLiteral(".") + QFileInfo(path).suffix()));
    return false;
  }
  return true;
}

}  // namespace lomerin

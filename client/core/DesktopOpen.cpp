#include "core/DesktopOpen.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "core/UserPort.h"

namespace lomerin {
namespace {

constexpr int kOpenerStartMs = 3000;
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
  auto* process = new QProcess;
  QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
  process->start(opener, {path});
  if (!process->waitForStarted(kOpenerStartMs)) {
    process->deleteLater();
    port.showMessage(QStringLiteral("Не удалось запустить «%1» для файла «%2». Откройте файл сами.").arg(opener, shown));
    return false;
  }
  if (process->waitForFinished(kOpenerAnswerMs)) {
    const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    if (code != 0) {
      port.showMessage(
          QStringLiteral("На этом компьютере нет программы, которая открывает файл «%1» (%2). Установите программу "
                         "для таких документов (например, текстовый редактор LibreOffice Writer) или откройте файл "
                         "сами.")
              .arg(shown, QFileInfo(path).suffix().isEmpty() ? QStringLiteral("без расширения")
                                                             : QStringLiteral(".") + QFileInfo(path).suffix()));
      return false;
    }
  }
  return true;
}

}  // namespace lomerin

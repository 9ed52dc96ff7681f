/*
 * Checks for the file, then for the opener, and tells the user through the port what stopped it
 * before returning false.
 */
#include "core/DesktopOpen.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "core/UserPort.h"

namespace lomerin {

bool OpenWithDesktop(UserPort& port, const QString& path) {
  const QString shown = QDir::toNativeSeparators(path);
  // A folder is not a file here, so it gets the same message as a missing path.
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
  // The path goes as one list element, so blanks in it need no quoting. Starting is all that is
  // checked.
  if (!QProcess::startDetached(opener, {path})) {
    port.showMessage(QStringLiteral("Не удалось запустить «%1» для файла «%2». Откройте файл сами.").arg(opener, shown));
    return false;
  }
  return true;
}

}  // namespace lomerin

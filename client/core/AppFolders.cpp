/*
 * Works out the per-user working folder and tells a packaged install from a copy in its own
 * folder. The folder path is first built as text from the arguments and the profile; only
 * ensureWorkingFolder touches the disk to create it. No state is kept between calls.
 */
#include "core/AppFolders.h"

#include <QDir>
#include <QFileInfo>

namespace lomerin {

QString accountFromArguments(const QStringList& args) {
  QString account;
  // The value is not skipped over, so "-account -account x" first yields "-account" and then "x".
  for (qsizetype i = 0; i < args.size(); ++i)
    if (args[i] == u"-account" && i + 1 < args.size()) account = args[i + 1];
  return account;
}

QString userProfileFolder() {
  const QString profile = qEnvironmentVariable("USERPROFILE");
  if (!profile.isEmpty()) return QDir::fromNativeSeparators(profile);
  return QDir::homePath();
}

QString workingFolderFor(const QStringList& args, const QString& profile) {
  const QString account = accountFromArguments(args);
  if (args.size() >= 2 && !account.isEmpty()) return profile + QStringLiteral("/Lomerin-") + account;
  return profile + QStringLiteral("/Lomerin");
}

bool ensureWorkingFolder(const QString& folder) {
  QFileInfo fi(folder);
  if (fi.isDir()) return true;
  // A plain file of that name blocks the folder, so mkdir is not tried.
  if (fi.exists()) return false;
  const QString parent = fi.absolutePath();
  if (!QFileInfo(parent).isDir()) return false;
  return QDir(parent).mkdir(fi.fileName());
}

bool installedByPackage(const QString& programFolder) {
  // The ".." is collapsed as text: "/usr/bin" leads to "/usr/share/lomerin/package". An empty
  // folder would otherwise be looked up from the root.
  return !programFolder.isEmpty() &&
         QFileInfo(QDir::cleanPath(programFolder + QStringLiteral("/../share/lomerin/package"))).isFile();
}

QString packageUpdateText(const QString& offeredVersion, const QString& runningVersion) {
  QString text = QStringLiteral(
      "Программа установлена из пакета системы: её новые версии приходят вместе с обновлениями системы "
      "(программа обновления системы или команда \"apt upgrade\"), сама программа себя не заменяет.\n");
  if (offeredVersion.isEmpty() || offeredVersion == runningVersion)
    return text + QStringLiteral("Установлена версия %1; другой версии поставщик сейчас не предлагает.").arg(runningVersion);
  return text + QStringLiteral("Поставщик предлагает версию %1, установлена версия %2.").arg(offeredVersion, runningVersion);
}

}  // namespace lomerin

#include "core/AppFolders.h"

#include <QDir>
#include <QFileInfo>

namespace lomerin {

QString accountFromArguments(const QStringList& args) {
  QString account;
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
  if (fi.exists()) return false;
  const QString parent = fi.absolutePath();
  if (!QFileInfo(parent).isDir()) return false;
  return QDir(parent).mkdir(fi.fileName());
}

}  // namespace lomerin

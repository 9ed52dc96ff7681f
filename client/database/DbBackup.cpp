// The backup: a copy of the open database taken with the engine's online
// backup, under a temporary name until it is whole.
#include "database/DbService.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

#include "core/ClientContext.h"
#include "core/DatabaseErrors.h"
#include "core/FileSync.h"
#include "core/Formats.h"
#include "database/DbServiceParts.h"
#include "database/ServiceFiles.h"

namespace lomerin {

using namespace dbservice;

QString backupFileName(const QDate& date) { return QStringLiteral("base_") + displayDate(date); }

void copyDatabaseTo(ClientContext& ctx, const QString& target, const ServiceProgress& progress) {
  if (!ctx.db.isOpen()) throw DbError(ctx.db.errorText());
  const QString tmp = target + QStringLiteral(".partial");
  removeWithCompanions(tmp);
  try {
    Handle dest;
    const QByteArray p = QFile::encodeName(tmp);
    const int rc = sqlite3_open_v2(p.constData(), &dest.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) throw DbError(engineText(dest.db, rc));
    runBackup(dest.db, ctx.db.handle(), progress);
    // The copy is a file of its own: no journal beside it.
    sqlite3_exec(dest.db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
  } catch (...) {
    removeWithCompanions(tmp);
    throw;
  }
  syncPath(tmp);
  QString error;
  for (const char* suffix : {"-journal", "-wal", "-shm"}) QFile::remove(target + QString::fromLatin1(suffix));
  if (!renameOver(tmp, target, &error)) {
    removeWithCompanions(tmp);
    throw DbError(QStringLiteral("Не удается записать \"%1\": %2").arg(target, error));
  }
  syncPath(QFileInfo(target).absolutePath());
}

bool BackupDatabase(ClientContext& ctx, const ServiceProgress& progress) {
  if (!ctx.db.isOpen()) {
    ctx.port->showMessage(ctx.db.errorText());
    return false;
  }
  const ServiceScope scope(ctx.service);
  if (!serviceStarts(ctx, scope)) return false;
  const QDateTime now = QDateTime::currentDateTime();
  const QString target = nextBackupPath(ctx.workingFolder, now);
  // The copy is written whole beside the database before it takes its name.
  const QString shortfall = spaceShortfall(ctx.workingFolder, databaseBytes(ctx.db.path()) + kSpaceReserve);
  if (!shortfall.isEmpty()) {
    ctx.port->showMessage(QStringLiteral("Копия не создана: на диске недостаточно места (%1). Освободите место "
                                         "на диске (удалите ненужные файлы, старые копии базы) и повторите.")
                              .arg(shortfall));
    return false;
  }
  try {
    copyDatabaseTo(ctx, target, progress);
  } catch (const OperationError& e) {
    ctx.port->showMessage(QStringLiteral("Копия не создана. ") + databaseErrorText(e, ctx.db.path()));
    return false;
  }
  // A second copy of the day says its time: the morning's is still there.
  const bool first = QFileInfo(target).fileName() == backupFileName(now.date());
  ctx.port->showMessage(QStringLiteral("Создана копиия от ") + displayDate(now.date()) +
                        (first ? QString() : now.toString(QStringLiteral(" hh:mm:ss"))));
  return true;
}

}  // namespace lomerin

// The compaction: VACUUM, the file giving back its free pages.
#include "database/DbService.h"

#include <QFileInfo>

#include "core/ClientContext.h"
#include "core/DatabaseErrors.h"
#include "database/DbServiceParts.h"
#include "database/ServiceFiles.h"

namespace lomerin {

using namespace dbservice;

// Rebuilds the open database in place and tells the user its size before and after. A closed
// database, a running status pass or too little disk space ends it early with a message and false;
// an engine error is likewise reported, not thrown.
bool CompactDatabase(ClientContext& ctx, const ServiceProgress& progress) {
  UserPort& port = *ctx.port;
  if (!ctx.db.isOpen()) {
    port.showMessage(ctx.db.errorText());
    return false;
  }
  const ServiceScope scope(ctx.service);
  if (!serviceStarts(ctx, scope)) return false;
  bool ok = true;
  // The file with its write-ahead log, as the disk holds them.
  auto onDisk = [&] { return QFileInfo(ctx.db.path()).size() + QFileInfo(ctx.db.path() + QStringLiteral("-wal")).size(); };
  // Measured before VACUUM because the closing message compares it with a second call; a missing
  // log counts as 0.
  const qint64 before = onDisk();
  // The file is written anew through the log: room for it twice.
  const QString shortfall = spaceShortfall(ctx.workingFolder, 2 * before + kSpaceReserve);
  if (!shortfall.isEmpty()) {
    port.showMessage(QStringLiteral("Сжатие базы данных не выполнено: на диске недостаточно места (%1). "
                                    "Освободите место на диске и повторите.")
                         .arg(shortfall));
    return false;
  }
  try {
    // Keeps progress.step called while a long statement runs; leaving the try block removes the
    // handler, also on an error.
    ProgressReports reports(ctx.db.handle(), progress);
    if (progress.step) progress.step();
    ctx.db.exec(QStringLiteral("VACUUM"));
    if (progress.step) progress.step();
    // Must follow VACUUM: in WAL mode the rebuilt pages sit in the log, and the main file shrinks
    // only when they are checkpointed.
    ctx.db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (progress.step) progress.step();
  } catch (const OperationError& e) {
    port.showMessage(QStringLiteral("Сжатие базы данных не выполнено. ") + databaseErrorText(e, ctx.db.path()));
    ok = false;
  }
  if (progress.set) progress.set(0);
  if (ok) {
    auto size = [](qint64 bytes) {
      // Megabytes round down, kilobytes up: 10485760 bytes give 10 МБ, 1025 give 2 КБ.
      return bytes >= 10 * 1024 * 1024 ? QStringLiteral("%1 МБ").arg(bytes / (1024 * 1024))
                                       : QStringLiteral("%1 КБ").arg((bytes + 1023) / 1024);
    };
    port.showMessage(QStringLiteral("Сжатие базы данных выполнено: файл был %1, стал %2")
                         .arg(size(before), size(onDisk())));
  }
  return ok;
}

}  // namespace lomerin

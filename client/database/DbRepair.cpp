// The repair: the whole file rebuilt by the engine, or, when pages cannot
// be read, a new file built from the rows its pages still hold, with the
// damaged file kept beside it.
#include "database/DbService.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "core/ClientContext.h"
#include "core/DatabaseErrors.h"
#include "core/FileSync.h"
#include "database/DbServiceParts.h"
#include "database/PageRecovery.h"
#include "database/RestoreChecks.h"

namespace lomerin {

using namespace dbservice;

namespace {

QString stamp() { return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy_hh.mm.ss")); }

// The rebuild that works while every page reads: the indexes built again
// from their tables, the whole file written anew into `rebuilt`.
void rebuildInto(ClientContext& ctx, const QString& rebuilt, const ServiceProgress& progress) {
  ProgressReports reports(ctx.db.handle(), progress);
  if (progress.step) progress.step();
  ctx.db.exec(QStringLiteral("REINDEX"));
  if (progress.step) progress.step();
  Statement st = ctx.db.prepare(QStringLiteral("VACUUM INTO ?1"));
  st.bindText(1, rebuilt);
  st.run();
}

// A new file replaces the open database's contents once it checks whole
// and has the program's layout.
void checkRebuilt(const QString& path) {
  const QString why = restoreRefusal(path);
  if (!why.isEmpty()) throw DbError(why);
  Database db;
  db.open(path, false);
  const QString check = db.scalar(QStringLiteral("PRAGMA integrity_check")).toString();
  if (check != u"ok") throw DbError(check);
  const QString lacking = layoutShortfallText(db);
  if (!lacking.isEmpty()) throw DbError(lacking);
}

// The database file as it lies on the disk, kept under `target` (with its
// write-ahead log when that cannot be folded in).
void keepRawCopy(ClientContext& ctx, const QString& target) {
  try {
    ctx.db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
  } catch (const OperationError&) {
  }
  removeWithCompanions(target);
  const QString path = ctx.db.path();
  if (!QFile::copy(path, target)) throw DbError(QStringLiteral("Не удается записать \"%1\"").arg(target));
  const QString wal = path + QStringLiteral("-wal");
  if (QFileInfo(wal).size() > 0 && !QFile::copy(wal, target + QStringLiteral("-wal")))
    throw DbError(QStringLiteral("Не удается записать \"%1\"").arg(target + QStringLiteral("-wal")));
  syncPath(target);
}

// `path`, or with "_2", "_3", ... when a file of that name is there: a
// kept damaged file is never replaced by a later one.
QString unusedName(const QString& path) {
  QString name = path;
  for (int i = 2; QFileInfo::exists(name) || QFileInfo::exists(name + QStringLiteral("-wal")); ++i)
    name = path + QStringLiteral("_%1").arg(i);
  return name;
}

// What a repair from the pages tells: the rows per table, what was lost,
// where the damaged file is kept.
QString recoveredText(const RecoveryResult& result, const QString& damaged) {
  QStringList parts;
  bool lost = false;
  for (const RecoveredTable& t : result.tables) {
    lost = lost || t.lost > 0 || t.lastRowsLost;
    if (t.rows == 0 && !t.damaged && t.lost == 0) continue;
    QString part = QStringLiteral("%1 — %2").arg(t.name).arg(t.rows);
    if (t.lost > 0 && t.lastRowsLost)
      part += QStringLiteral(" (потеряно около %1 и последние строки)").arg(t.lost);
    else if (t.lost > 0)
      part += QStringLiteral(" (потеряно около %1)").arg(t.lost);
    else if (t.lastRowsLost)
      part += QStringLiteral(" (потеряны последние строки, сколько их было, не определить)");
    parts << part;
  }
  QString text = QStringLiteral("Структура базы данных восстановлена. Прочитаны строки таблиц: %1.")
                     .arg(parts.isEmpty() ? QStringLiteral("нет строк") : parts.join(QStringLiteral(", ")));
  if (lost || result.unplaced > 0)
    text += QStringLiteral(" Повреждённые страницы прочитать не удалось, их строки потеряны.");
  if (result.unplaced > 0)
    text += QStringLiteral(" Строк, которые не удалось отнести ни к одной таблице: %1.").arg(result.unplaced);
  if (result.layoutFromProgram)
    text += QStringLiteral(" Список таблиц в файле повреждён: строки отнесены к таблицам по их столбцам.");
  return text + QStringLiteral("\nПовреждённый файл сохранён: ") + damaged;
}

// The files of one repair in the working folder: the new file, built under
// a work name that is gone however the repair ends, and the unused name the
// damaged file is kept under.
struct RepairFiles {
  explicit RepairFiles(ClientContext& ctx)
      : rebuilt(ctx.workPath(QStringLiteral("base_rebuild.partial"))),
        damaged(unusedName(ctx.workPath(QStringLiteral("base_damaged_") + stamp()))) {}
  const QString rebuilt;
  const RemovedAtEnd cleanup{rebuilt};
  const QString damaged;
};

// A repair that started ends with its progress back at 0.
bool finished(const ServiceProgress& progress, bool ok) {
  if (progress.set) progress.set(0);
  return ok;
}

// Every row the damaged file's pages still hold, in a new file at
// `rebuilt` that checks whole and has the program's layout.
RecoveryResult recoverChecked(const QString& damaged, const QString& rebuilt, const ServiceProgress& progress) {
  removeWithCompanions(rebuilt);
  RecoveryResult result = recoverDatabaseFile(damaged, rebuilt, progress.step);
  checkRebuilt(rebuilt);
  return result;
}

// The repair of a database that does not open: its pages are read into a
// new file, which takes the place of base.abs once it checks whole; the
// damaged file (with its log) is copied aside first and stays.
bool repairUnopened(ClientContext& ctx, const ServiceProgress& progress) {
  UserPort& port = *ctx.port;
  const QString path = ctx.workPath(QStringLiteral("base.abs"));
  if (!QFileInfo(path).isFile()) {
    port.showMessage(QStringLiteral("Файл базы данных \"%1\" не найден: восстанавливать нечего.").arg(path));
    return false;
  }
  const ServiceScope scope(ctx.service);
  if (!serviceStarts(ctx, scope)) return false;
  const RepairFiles files(ctx);
  const QString& rebuilt = files.rebuilt;
  const QString& damaged = files.damaged;
  auto fail = [&](const QString& why) {
    port.showMessage(QStringLiteral("Не удается восстановить базу данных: %1. Файл базы данных оставлен как был.")
                         .arg(why));
    return finished(progress, false);
  };
  removeWithCompanions(damaged);
  for (const char* suffix : {"", "-wal"}) {
    const QString from = path + QString::fromLatin1(suffix);
    if (QFileInfo::exists(from) && !QFile::copy(from, damaged + QString::fromLatin1(suffix))) {
      removeWithCompanions(damaged);
      return fail(QStringLiteral("не удается записать копию \"%1\"").arg(damaged + QString::fromLatin1(suffix)));
    }
  }
  syncPath(damaged);
  RecoveryResult result;
  try {
    result = recoverChecked(damaged, rebuilt, progress);
  } catch (const OperationError& e) {
    removeWithCompanions(damaged);
    return fail(databaseErrorText(e, path));
  }
  syncPath(rebuilt);
  // The damaged file's log must not be applied to the new file.
  QFile::remove(path + QStringLiteral("-wal"));
  QFile::remove(path + QStringLiteral("-shm"));
  QString error;
  if (!renameOver(rebuilt, path, &error))
    return fail(QStringLiteral("не удается заменить \"%1\": %2").arg(path, error));
  syncPath(QFileInfo(path).absolutePath());
  try {
    ctx.db.open(path, false);
  } catch (const OperationError& e) {
    return fail(databaseErrorText(e, path));
  }
  port.showMessage(recoveredText(result, damaged));
  return finished(progress, true);
}

}  // namespace

bool RepairDatabase(ClientContext& ctx, const ServiceProgress& progress) {
  UserPort& port = *ctx.port;
  if (!ctx.db.isOpen()) return repairUnopened(ctx, progress);
  const ServiceScope scope(ctx.service);
  if (!serviceStarts(ctx, scope)) return false;
  // The file as it is now is kept under `damaged` when the rebuild below
  // cannot read it.
  const RepairFiles files(ctx);
  const QString& rebuilt = files.rebuilt;
  const QString& damaged = files.damaged;
  try {
    keepRawCopy(ctx, damaged);
  } catch (const OperationError& e) {
    port.showMessage(QStringLiteral("Не удается восстановить структуру базы данных. ") + databaseErrorText(e, ctx.db.path()));
    return finished(progress, false);
  }
  QString quickError;
  try {
    rebuildInto(ctx, rebuilt, progress);
    checkRebuilt(rebuilt);
    loadInto(ctx, rebuilt, {});
    const QString check = ctx.db.scalar(QStringLiteral("PRAGMA integrity_check")).toString();
    if (check != u"ok") throw DbError(check);
    removeWithCompanions(damaged);
    port.showMessage(QStringLiteral("Структура базы данных восстановлена, данные проверены"));
    return finished(progress, true);
  } catch (const OperationError& e) {
    quickError = e.text();
  }
  // Pages the rebuild cannot read: a new file is built from every row that
  // can still be read from the kept copy's pages, checked, and put in
  // place; the damaged file is kept beside it.
  RecoveryResult result;
  try {
    result = recoverChecked(damaged, rebuilt, progress);
    // One transaction of the engine: the database is replaced whole or
    // stays as it was.
    loadInto(ctx, rebuilt, {});
  } catch (const OperationError& e) {
    removeWithCompanions(damaged);
    port.showMessage(QStringLiteral("Не удается восстановить структуру базы данных: прочитать данные заново не удалось. "
                                    "База данных оставлена без изменений. %1\nОшибка перестроения: %2")
                         .arg(databaseErrorText(e, ctx.db.path()), quickError));
    return finished(progress, false);
  }
  port.showMessage(recoveredText(result, damaged));
  return finished(progress, true);
}

}  // namespace lomerin

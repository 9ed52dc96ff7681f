// The restore: the chosen copy taken into the working folder byte for
// byte, checked and brought to the program's layout there, a safety copy of
// the database kept, and the database replaced by the copy.
#include "database/DbService.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <sqlite3.h>

#include "core/ClientContext.h"
#include "core/DatabaseErrors.h"
#include "core/FileSync.h"
#include "database/DbServiceParts.h"
#include "database/RestoreChecks.h"
#include "database/Schema.h"
#include "database/ServiceFiles.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace lomerin {

using namespace dbservice;

namespace {

// The largest copy taken in: far above any pharmacy's database.
constexpr qint64 kLargestCopy = qint64(64) * 1024 * 1024 * 1024;

// The database file that could not be opened is kept as a safety copy as
// it lies (with its log), the checked copy takes its name, and the
// database is opened.
bool replaceClosedDatabase(ClientContext& ctx, const QString& staged, const QString& current, const QString& safety,
                           const QString& chosen) {
  UserPort& port = *ctx.port;
  QString error;
  const bool hadFile = QFileInfo::exists(current);
  // Kept under a second name first (a hard link), so that base.abs is
  // never missing: the copy then takes its name in one rename.
  bool linked = false;
#ifndef _WIN32
  linked = hadFile &&
           ::link(QFile::encodeName(current).constData(), QFile::encodeName(safety).constData()) == 0;
#endif
  if (hadFile && !linked && !renameOver(current, safety, &error)) {
    port.showMessage(QStringLiteral("Не удается сохранить текущий файл базы данных, восстановление отменено: ") +
                     error);
    return false;
  }
  for (const char* suffix : {"-wal", "-journal"}) {
    const QString companion = current + QString::fromLatin1(suffix);
    if (QFileInfo::exists(companion)) renameOver(companion, safety + QString::fromLatin1(suffix), nullptr);
  }
  QFile::remove(current + QStringLiteral("-shm"));
  if (!renameOver(staged, current, &error)) {
    // The file the user had goes back.
    if (hadFile && !linked) renameOver(safety, current, nullptr);
    port.showMessage(QStringLiteral("Восстановление не выполнено, база данных оставлена без изменений: ") + error);
    return false;
  }
  syncPath(QFileInfo(current).absolutePath());
  removeOldSafetyCopies(ctx.workingFolder);
  try {
    ctx.db.open(current, false);
  } catch (const OperationError& e) {
    port.showMessage(databaseErrorText(e, current));
    return false;
  }
  port.showMessage(QStringLiteral("Восстановлена копиия из ") + chosen);
  return true;
}

}  // namespace

QString restoreRefusal(const QString& path) {
  const QString problem = chosenFileProblem(path);
  if (!problem.isEmpty()) return problem;
  Handle h;
  const QByteArray p = QFile::encodeName(path);
  int rc = sqlite3_open_v2(p.constData(), &h.db, SQLITE_OPEN_READONLY, nullptr);
  // A copy in WAL mode on read-only media: the engine cannot make its
  // shared-memory file beside it. Without a log to take in, the file is
  // read as it lies.
  if (rc == SQLITE_OK && sqlite3_exec(h.db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) ==
                             SQLITE_CANTOPEN &&
      QFileInfo(path + QStringLiteral("-wal")).size() == 0) {
    sqlite3_close_v2(h.db);
    h.db = nullptr;
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() + "?immutable=1";
    rc = sqlite3_open_v2(uri.constData(), &h.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  }
  if (rc != SQLITE_OK) return engineText(h.db, rc);
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(h.db, "PRAGMA quick_check", -1, &st, nullptr);
  if (rc != SQLITE_OK) return engineText(h.db, rc);
  rc = sqlite3_step(st);
  QString check = rc == SQLITE_ROW ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))
                                   : engineText(h.db, rc);
  sqlite3_finalize(st);
  if (check != u"ok") return check;
  QStringList missing;
  for (const QString& table : baseTableNames()) {
    rc = sqlite3_prepare_v2(h.db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name = ?1 COLLATE NOCASE", -1,
                            &st, nullptr);
    if (rc != SQLITE_OK) return engineText(h.db, rc);
    const QByteArray t = table.toUtf8();
    sqlite3_bind_text(st, 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    if (!found) missing << table;
  }
  if (!missing.isEmpty()) return QStringLiteral("нет таблиц ") + missing.join(QStringLiteral(", "));
  return {};
}

bool RestoreDatabase(ClientContext& ctx, const QString& path, const ServiceProgress& progress) {
  UserPort& port = *ctx.port;
  const QString full = QFileInfo(path).absoluteFilePath();
  // A database that could not be opened (damaged, not a database) is
  // replaced as a file: the copy is what the user needs then.
  const bool closed = !ctx.db.isOpen();
  const QString current = closed ? ctx.workPath(QStringLiteral("base.abs")) : ctx.db.path();
  if (QFileInfo(full) == QFileInfo(current)) {
    port.showMessage(QStringLiteral("Выбран файл текущей базы данных"));
    return false;
  }
  auto refuse = [&](const QString& why) {
    port.showMessage(refusalText(full, why));
    return false;
  };
  // A folder, a pipe or a device is told as what it is, before anything
  // reads from it (a pipe would hold the program).
  const QString problem = chosenFileProblem(full);
  if (!problem.isEmpty()) return refuse(problem);
  const ServiceScope scope(ctx.service);
  if (!serviceStarts(ctx, scope)) return false;
  // The copy is taken into the working folder, checked there, a safety
  // copy of the database made, and the database replaced through its log:
  // room for all of it is needed before anything starts.
  const qint64 copyBytes = databaseBytes(full);
  const qint64 currentBytes = closed ? 0 : databaseBytes(current);
  const qint64 needed = 2 * copyBytes + currentBytes + std::max<qint64>(0, copyBytes - currentBytes) + kSpaceReserve;
  const QString shortfall = spaceShortfall(ctx.workingFolder, needed);
  if (!shortfall.isEmpty()) {
    port.showMessage(QStringLiteral("Для восстановления из копии \"%1\" на диске недостаточно места (%2): копия "
                                    "переносится в рабочую папку и проверяется, а текущая база сохраняется. "
                                    "Освободите место на диске и повторите. База данных оставлена без изменений.")
                         .arg(full, shortfall));
    return false;
  }
  // The copy is brought to the current layout apart from the database: an
  // older layout of the client gets its columns from the upgrade steps, a
  // file that still lacks some afterwards is not the client's. The chosen
  // file is only read, byte for byte: it may lie on read-only media, and
  // nothing is written beside it.
  const QString staged = ctx.workPath(QStringLiteral("base_restore.partial"));
  const RemovedAtEnd cleanup{staged};
  int acceptancesLost = 0;
  try {
    copyDatabaseFileRaw(full, staged, kLargestCopy);
  } catch (const OperationError& e) {
    port.showMessage(QStringLiteral("Не удается взять копию \"%1\" в рабочую папку, база данных оставлена без "
                                    "изменений. %2")
                         .arg(full, databaseErrorText(e, ctx.db.path())));
    return false;
  }
  // The copy lies in the working folder now: what keeps it from being read
  // there is the disk's trouble, not the copy's.
  auto diskTrouble = [&](int code, const QString& text) {
    switch (dbFaultOf(code, text)) {
      case DbFault::DiskFull:
      case DbFault::IoError:
      case DbFault::CannotOpen:
      case DbFault::ReadOnly:
      case DbFault::Busy:
      case DbFault::OutOfMemory:
        port.showMessage(QStringLiteral("Не удается проверить копию \"%1\" в рабочей папке, база данных оставлена "
                                        "без изменений. %2")
                             .arg(full, databaseErrorText(code, text, ctx.db.path())));
        return true;
      default:
        return false;
    }
  };
  const QString why = restoreRefusal(staged);
  if (!why.isEmpty()) {
    if (diskTrouble(0, why)) return false;
    return refuse(why);
  }
  try {
    Database db;
    db.open(staged, false);
    // An upgrade step that fails on a foreign layout says less than what
    // the file lacks.
    QString upgradeError;
    try {
      ApplyLayoutUpgrades(db, true);
    } catch (const OperationError& e) {
      upgradeError = e.text();
    }
    const QString lacking = layoutShortfallText(db);
    if (!lacking.isEmpty()) return refuse(lacking);
    if (!upgradeError.isEmpty()) return refuse(upgradeError);
    if (!closed) acceptancesLost = acceptancesLostBy(ctx.db, db);
    db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (closed) db.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
  } catch (const OperationError& e) {
    const auto* db = dynamic_cast<const DbError*>(&e);
    if (diskTrouble(db ? db->code() : 0, e.text())) return false;
    return refuse(e.text());
  }
  // The supplier's acceptance files of these orders were taken from the
  // server when they were accepted: nothing would accept them again.
  if (acceptancesLost > 0 &&
      !port.askYesNo(QStringLiteral("В копии \"%1\" %2 из отправленных заказов, уже принятых поставщиком "
                                    "(«Принят!»), ещё числятся «Отправлено!». После восстановления они потеряют "
                                    "отметку о принятии, и принять их снова будет нельзя: подтверждений на сервере "
                                    "уже нет. Восстановить базу данных из этой копии?")
                         .arg(full)
                         .arg(acceptancesLost))) {
    port.showMessage(QStringLiteral("Восстановление отменено. База данных оставлена без изменений."));
    return false;
  }
  const QString safety = uniqueStampedPath(ctx.workingFolder, QString::fromLatin1(kSafetyCopyPrefix),
                                           QDateTime::currentDateTime());
  if (closed) return replaceClosedDatabase(ctx, staged, current, safety, full);
  try {
    copyDatabaseTo(ctx, safety);
  } catch (const OperationError& e) {
    port.showMessage(QStringLiteral("Не удается сохранить текущую базу данных, восстановление отменено. ") +
                     databaseErrorText(e, ctx.db.path()));
    return false;
  }
  removeOldSafetyCopies(ctx.workingFolder);
  try {
    loadInto(ctx, staged, progress);
  } catch (const OperationError& e) {
    port.showMessage(QStringLiteral("Восстановление не выполнено, база данных оставлена без изменений (её копия: "
                                    "%1). %2")
                         .arg(safety, databaseErrorText(e, ctx.db.path())));
    return false;
  }
  port.showMessage(QStringLiteral("Восстановлена копиия из ") + full);
  return true;
}

}  // namespace lomerin

#include "database/DbService.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <sqlite3.h>
#include <system_error>

#include "core/DatabaseErrors.h"
#include "core/FileSync.h"
#include "core/LibraryErrors.h"
#include "core/ClientContext.h"
#include "core/Formats.h"
#include "database/PageRecovery.h"
#include "database/RestoreChecks.h"
#include "database/Schema.h"
#include "database/ServiceFiles.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace lomerin {
namespace {

constexpr int kPagesPerStep = 64;
constexpr int kInstructionsPerStep = 5000;

struct Handle {
  sqlite3* db = nullptr;
  ~Handle() {
    if (db) sqlite3_close_v2(db);
  }
};

QString engineText(sqlite3* db, int rc) {
  return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
}

void removeWithCompanions(const QString& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + QString::fromLatin1(suffix));
}

// Runs a backup from one connection to another, step by step.
void runBackup(sqlite3* dest, sqlite3* src, const ServiceProgress& progress) {
  sqlite3_backup* b = sqlite3_backup_init(dest, "main", src, "main");
  if (!b) throw DbError(engineText(dest, SQLITE_ERROR));
  int rc = SQLITE_OK;
  while (true) {
    rc = sqlite3_backup_step(b, kPagesPerStep);
    if (progress.set) {
      const int total = sqlite3_backup_pagecount(b);
      const int left = sqlite3_backup_remaining(b);
      progress.set(total > 0 ? int(qint64(total - left) * 100 / total) : 100);
    }
    if (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      if (rc != SQLITE_OK) sqlite3_sleep(20);
      continue;
    }
    break;
  }
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) throw DbError(engineText(dest, rc));
}

int progressStep(void* user) {
  const auto* p = static_cast<const ServiceProgress*>(user);
  if (p && p->step) p->step();
  return 0;
}

class ProgressReports {
 public:
  ProgressReports(sqlite3* db, const ServiceProgress& p) : db_(db) {
    sqlite3_progress_handler(db_, kInstructionsPerStep, progressStep, const_cast<ServiceProgress*>(&p));
  }
  ~ProgressReports() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }

 private:
  sqlite3* db_;
};

bool renameOver(const QString& from, const QString& to, QString* error) {
  std::error_code ec;
  std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                          ec);
  if (ec && error) *error = QString::fromLocal8Bit(ec.message().c_str());
  return !ec;
}

// Replaces the open database's contents by those of `path`, in one
// transaction of the engine.
void loadInto(ClientContext& ctx, const QString& path, const ServiceProgress& progress) {
  Handle src;
  const QByteArray p = QFile::encodeName(path);
  const int rc = sqlite3_open_v2(p.constData(), &src.db, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) throw DbError(engineText(src.db, rc));
  runBackup(ctx.db.handle(), src.db, progress);
}

// A work file of an operation, gone with its companions however the
// operation ends.
struct RemovedAtEnd {
  QString path;
  ~RemovedAtEnd() { removeWithCompanions(path); }
};

QString stamp() { return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy_hh.mm.ss")); }

QString quotedName(const QString& name) { return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

// A table of the file by its name in the file.
QString fileTableName(Database& db, const QString& name) {
  Statement st = db.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name = ?1 COLLATE NOCASE"));
  st.bindText(1, name);
  return st.next() ? st.text(0) : QString();
}

// What the database lacks of the program's layout: "Bills.country", a
// table name; empty when it has everything the program uses.
QStringList layoutShortfall(Database& db) {
  QStringList missing;
  for (const TableLayout& t : programLayout()) {
    const QString name = fileTableName(db, t.name);
    if (name.isEmpty()) {
      if (t.always) missing << t.name;
      continue;
    }
    if (t.scratch) continue;
    const QStringList have = db.columns(name);
    for (const QString& col : t.columns)
      if (!have.contains(col, Qt::CaseInsensitive)) missing << t.name + u'.' + col;
  }
  return missing;
}

// "таблицы LoadOrder; столбцов orderlist: guid; announcement: Status", at
// most a few columns of a table named.
QString shortfallText(const QStringList& missing) {
  constexpr int kNamedPerTable = 6;
  QStringList tables, order;
  QHash<QString, QStringList> columns;
  for (const QString& m : missing) {
    const qsizetype dot = m.indexOf(u'.');
    if (dot < 0) {
      tables << m;
      continue;
    }
    const QString t = m.left(dot);
    if (!columns.contains(t)) order << t;
    columns[t] << m.mid(dot + 1);
  }
  QStringList parts;
  if (!tables.isEmpty()) parts << QStringLiteral("таблиц ") + tables.join(QStringLiteral(", "));
  QStringList cols;
  for (const QString& t : order) {
    const QStringList& c = columns[t];
    QString text = t + QStringLiteral(": ") + c.mid(0, kNamedPerTable).join(QStringLiteral(", "));
    if (c.size() > kNamedPerTable) text += QStringLiteral(" и ещё %1").arg(c.size() - kNamedPerTable);
    cols << text;
  }
  if (!cols.isEmpty()) parts << QStringLiteral("столбцов ") + cols.join(QStringLiteral("; "));
  return parts.join(QStringLiteral("; "));
}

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
  const QStringList missing = layoutShortfall(db);
  if (!missing.isEmpty()) throw DbError(QStringLiteral("нет ") + shortfallText(missing));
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

// The service operations wait for the status pass and keep it out.
bool serviceStarts(ClientContext& ctx, const ServiceScope& scope) {
  if (scope.acquired()) {
    // The file is copied or rebuilt whole: the work beside the window on
    // it (a new list's indexes) ends first.
    ctx.db.waitBeside();
    return true;
  }
  ctx.port->showMessage(QStringLiteral("Идёт проверка статусов заказов. Повторите через минуту."));
  return false;
}

// Room kept free beyond what a copy itself takes (the engine's journals,
// the settings file).
constexpr qint64 kSpaceReserve = 4 * 1024 * 1024;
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
    const QStringList missing = layoutShortfall(db);
    if (!missing.isEmpty()) return refuse(QStringLiteral("нет ") + shortfallText(missing));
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

namespace {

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
  const QString rebuilt = ctx.workPath(QStringLiteral("base_rebuild.partial"));
  const RemovedAtEnd cleanup{rebuilt};
  auto finish = [&](bool ok) {
    if (progress.set) progress.set(0);
    return ok;
  };
  const QString damaged = unusedName(ctx.workPath(QStringLiteral("base_damaged_") + stamp()));
  auto fail = [&](const QString& why) {
    port.showMessage(QStringLiteral("Не удается восстановить базу данных: %1. Файл базы данных оставлен как был.")
                         .arg(why));
    return finish(false);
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
    removeWithCompanions(rebuilt);
    result = recoverDatabaseFile(damaged, rebuilt, progress.step);
    checkRebuilt(rebuilt);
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
  return finish(true);
}

}  // namespace

bool RepairDatabase(ClientContext& ctx, const ServiceProgress& progress) {
  UserPort& port = *ctx.port;
  if (!ctx.db.isOpen()) return repairUnopened(ctx, progress);
  const ServiceScope scope(ctx.service);
  if (!serviceStarts(ctx, scope)) return false;
  const QString rebuilt = ctx.workPath(QStringLiteral("base_rebuild.partial"));
  const RemovedAtEnd cleanup{rebuilt};
  auto finish = [&](bool ok) {
    if (progress.set) progress.set(0);
    return ok;
  };
  // The file as it is now, kept when the rebuild below cannot read it.
  const QString damaged = unusedName(ctx.workPath(QStringLiteral("base_damaged_") + stamp()));
  try {
    keepRawCopy(ctx, damaged);
  } catch (const OperationError& e) {
    port.showMessage(QStringLiteral("Не удается восстановить структуру базы данных. ") + databaseErrorText(e, ctx.db.path()));
    return finish(false);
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
    return finish(true);
  } catch (const OperationError& e) {
    quickError = e.text();
  }
  // Pages the rebuild cannot read: a new file is built from every row that
  // can still be read from the kept copy's pages, checked, and put in
  // place; the damaged file is kept beside it.
  RecoveryResult result;
  try {
    removeWithCompanions(rebuilt);
    result = recoverDatabaseFile(damaged, rebuilt, progress.step);
    checkRebuilt(rebuilt);
    // One transaction of the engine: the database is replaced whole or
    // stays as it was.
    loadInto(ctx, rebuilt, {});
  } catch (const OperationError& e) {
    removeWithCompanions(damaged);
    port.showMessage(QStringLiteral("Не удается восстановить структуру базы данных: прочитать данные заново не удалось. "
                                    "База данных оставлена без изменений. %1\nОшибка перестроения: %2")
                         .arg(databaseErrorText(e, ctx.db.path()), quickError));
    return finish(false);
  }
  port.showMessage(recoveredText(result, damaged));
  return finish(true);
}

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
    ProgressReports reports(ctx.db.handle(), progress);
    if (progress.step) progress.step();
    ctx.db.exec(QStringLiteral("VACUUM"));
    if (progress.step) progress.step();
    ctx.db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (progress.step) progress.step();
  } catch (const OperationError& e) {
    port.showMessage(QStringLiteral("Сжатие базы данных не выполнено. ") + databaseErrorText(e, ctx.db.path()));
    ok = false;
  }
  if (progress.set) progress.set(0);
  if (ok) {
    auto size = [](qint64 bytes) {
      return bytes >= 10 * 1024 * 1024 ? QStringLiteral("%1 МБ").arg(bytes / (1024 * 1024))
                                       : QStringLiteral("%1 КБ").arg((bytes + 1023) / 1024);
    };
    port.showMessage(QStringLiteral("Сжатие базы данных выполнено: файл был %1, стал %2")
                         .arg(size(before), size(onDisk())));
  }
  return ok;
}

}  // namespace lomerin

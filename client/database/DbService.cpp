#include "database/DbService.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <memory>
#include <sqlite3.h>
#include <system_error>

#include "core/FileSync.h"
#include "core/ClientContext.h"
#include "core/Formats.h"
#include "database/Schema.h"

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
  if (!QFileInfo(path).isFile()) return QStringLiteral("файл не найден");
  Handle h;
  const QByteArray p = QFile::encodeName(path);
  int rc = sqlite3_open_v2(p.constData(), &h.db, SQLITE_OPEN_READONLY, nullptr);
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
  // The file is copied or rebuilt whole: nothing may write beside it.
  ctx.db.waitBeside();
  const QDate today = QDate::currentDate();
  try {
    copyDatabaseTo(ctx, ctx.workPath(backupFileName(today)), progress);
  } catch (const OperationError& e) {
    ctx.port->showMessage(QStringLiteral("Копия не создана: ") + e.text());
    return false;
  }
  ctx.port->showMessage(QStringLiteral("Создана копиия от ") + displayDate(today));
  return true;
}

bool RestoreDatabase(ClientContext& ctx, const QString& path, const ServiceProgress& progress) {
  // The file is copied or rebuilt whole: nothing may write beside it.
  ctx.db.waitBeside();
  UserPort& port = *ctx.port;
  const QString full = QFileInfo(path).absoluteFilePath();
  if (!ctx.db.isOpen()) {
    port.showMessage(ctx.db.errorText());
    return false;
  }
  if (QFileInfo(full) == QFileInfo(ctx.db.path())) {
    port.showMessage(QStringLiteral("Выбран файл текущей базы данных"));
    return false;
  }
  const QString why = restoreRefusal(full);
  if (!why.isEmpty()) {
    port.showMessage(QStringLiteral("Файл \"%1\" не является копией базы данных (%2). "
                                    "База данных оставлена без изменений.")
                         .arg(full, why));
    return false;
  }
  const QString safety = ctx.workPath(QStringLiteral("base_before_restore_") +
                                      QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy_hh.mm.ss")));
  try {
    copyDatabaseTo(ctx, safety);
  } catch (const OperationError& e) {
    port.showMessage(QStringLiteral("Не удается сохранить текущую базу данных, восстановление отменено: ") + e.text());
    return false;
  }
  try {
    loadInto(ctx, full, progress);
  } catch (const OperationError& e) {
    port.showMessage(QStringLiteral("Ошибка восстановления: %1. Копия прежней базы данных: %2").arg(e.text(), safety));
    return false;
  }
  port.showMessage(QStringLiteral("Восстановлена копиия из ") + full);
  return true;
}

bool RepairDatabase(ClientContext& ctx, const ServiceProgress& progress) {
  // The file is copied or rebuilt whole: nothing may write beside it.
  ctx.db.waitBeside();
  UserPort& port = *ctx.port;
  if (!ctx.db.isOpen()) {
    port.showMessage(ctx.db.errorText());
    return false;
  }
  const QString rebuilt = ctx.workPath(QStringLiteral("base_rebuild.partial"));
  removeWithCompanions(rebuilt);
  bool ok = true;
  try {
    ProgressReports reports(ctx.db.handle(), progress);
    if (progress.step) progress.step();
    // Every index is built again from its table, then the whole file is
    // written anew; the copy is checked before it takes the place of the
    // database.
    ctx.db.exec(QStringLiteral("REINDEX"));
    if (progress.step) progress.step();
    Statement st = ctx.db.prepare(QStringLiteral("VACUUM INTO ?1"));
    st.bindText(1, rebuilt);
    st.run();
    const QString why = restoreRefusal(rebuilt);
    if (!why.isEmpty()) throw DbError(why);
    loadInto(ctx, rebuilt, {});
    const QString check = ctx.db.scalar(QStringLiteral("PRAGMA integrity_check")).toString();
    if (check != u"ok") throw DbError(check);
  } catch (const OperationError& e) {
    port.showMessage(QStringLiteral("Не удается восстановить структуру базы данных: ") + e.text());
    ok = false;
  }
  removeWithCompanions(rebuilt);
  if (progress.set) progress.set(0);
  return ok;
}

bool CompactDatabase(ClientContext& ctx, const ServiceProgress& progress) {
  // The file is copied or rebuilt whole: nothing may write beside it.
  ctx.db.waitBeside();
  UserPort& port = *ctx.port;
  if (!ctx.db.isOpen()) {
    port.showMessage(ctx.db.errorText());
    return false;
  }
  bool ok = true;
  try {
    ProgressReports reports(ctx.db.handle(), progress);
    if (progress.step) progress.step();
    ctx.db.exec(QStringLiteral("VACUUM"));
    if (progress.step) progress.step();
    ctx.db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (progress.step) progress.step();
  } catch (const OperationError& e) {
    port.showMessage(e.text());
    ok = false;
  }
  if (progress.set) progress.set(0);
  return ok;
}

}  // namespace lomerin

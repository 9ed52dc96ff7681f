/*
 * Shared steps for the database service: copying pages between two SQLite connections, replacing
 * files, reporting progress and gating the start of an operation. Both loading a file into the
 * open connection and any other copy go through runBackup, which throws DbError on failure, while
 * the file helpers report by return value or not at all.
 */
#include "database/DbServiceParts.h"

#include <QFile>
#include <filesystem>
#include <sqlite3.h>
#include <system_error>

#include "core/ClientContext.h"
#include "core/DatabaseErrors.h"

namespace lomerin::dbservice {
namespace {

constexpr int kPagesPerStep = 64;
constexpr int kInstructionsPerStep = 5000;

int progressStep(void* user) {
  const auto* p = static_cast<const ServiceProgress*>(user);
  if (p && p->step) p->step();
  // Zero lets the statement go on; any other value would make SQLite interrupt it.
  return 0;
}

}  // namespace

Handle::~Handle() {
  if (db) sqlite3_close_v2(db);
}

QString engineText(sqlite3* db, int rc) {
  return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
}

// The empty suffix removes the database itself. A journal left behind could be replayed into a new
// file of the same name.
void removeWithCompanions(const QString& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + QString::fromLatin1(suffix));
}

bool renameOver(const QString& from, const QString& to, QString* error) {
  std::error_code ec;
  std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                          ec);
  if (ec && error) *error = QString::fromLocal8Bit(ec.message().c_str());
  return !ec;
}

void runBackup(sqlite3* dest, sqlite3* src, const ServiceProgress& progress) {
  sqlite3_backup* b = sqlite3_backup_init(dest, "main", src, "main");
  if (!b) throw DbError(engineText(dest, SQLITE_ERROR));
  int rc = SQLITE_OK;
  while (true) {
    rc = sqlite3_backup_step(b, kPagesPerStep);
    if (progress.set) {
      const int total = sqlite3_backup_pagecount(b);
      const int left = sqlite3_backup_remaining(b);
      // With 200 pages, the first step leaves 136, so (200 - 136) * 100 / 200 reports 32. An empty
      // source reports 100 instead of dividing by zero.
      progress.set(total > 0 ? int(qint64(total - left) * 100 / total) : 100);
    }
    if (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      // Another connection holds a lock: the same step is tried again after 20 ms, without a limit
      // on attempts.
      if (rc != SQLITE_OK) sqlite3_sleep(20);
      continue;
    }
    break;
  }
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) throw DbError(engineText(dest, rc));
}

void loadInto(ClientContext& ctx, const QString& path, const ServiceProgress& progress) {
  Handle src;
  const QByteArray p = QFile::encodeName(path);
  // SQLite usually hands out a connection even when opening fails; src owns it already, so the
  // throw below still closes it.
  const int rc = sqlite3_open_v2(p.constData(), &src.db, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) throw DbError(engineText(src.db, rc));
  runBackup(ctx.db.handle(), src.db, progress);
}

ProgressReports::ProgressReports(sqlite3* db, const ServiceProgress& p) : db_(db) {
  // SQLite keeps this pointer, so p must outlive the object.
  sqlite3_progress_handler(db_, kInstructionsPerStep, progressStep, const_cast<ServiceProgress*>(&p));
}

ProgressReports::~ProgressReports() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }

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

}  // namespace lomerin::dbservice

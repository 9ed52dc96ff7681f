#pragma once
// The parts the database service's operations share (the backup, the
// restore, the repair and the compaction, each in a file of its own): the
// engine's online backup step by step, its progress reports, the work
// files an operation leaves, and the start every operation makes.
#include <QString>

#include "database/DbService.h"

struct sqlite3;

namespace lomerin {

struct ClientContext;
class ServiceScope;

namespace dbservice {

// Room kept free beyond what a copy itself takes (the engine's journals,
// the settings file).
inline constexpr qint64 kSpaceReserve = 4 * 1024 * 1024;

// A connection of the engine's own, beside the context's; closed at the end.
struct Handle {
  sqlite3* db = nullptr;
  ~Handle();
};

// The engine's text of what went wrong: the connection's, else the code's.
QString engineText(sqlite3* db, int rc);

// Removes a database file with its journals.
void removeWithCompanions(const QString& path);

// Renames `from` to `to`, replacing `to`; the system's text in `error`
// when it fails.
bool renameOver(const QString& from, const QString& to, QString* error);

// A work file of an operation, gone with its companions however the
// operation ends.
struct RemovedAtEnd {
  QString path;
  ~RemovedAtEnd() { removeWithCompanions(path); }
};

// Runs a backup from one connection to another, step by step. Throws
// DbError.
void runBackup(sqlite3* dest, sqlite3* src, const ServiceProgress& progress);

// Replaces the open database's contents by those of `path`, in one
// transaction of the engine.
void loadInto(ClientContext& ctx, const QString& path, const ServiceProgress& progress);

// The engine's reports of a long statement (a rebuild, VACUUM) go to
// `step` of the progress while this lives.
class ProgressReports {
 public:
  ProgressReports(sqlite3* db, const ServiceProgress& p);
  ~ProgressReports();

 private:
  sqlite3* db_;
};

// The service operations wait for the status pass and keep it out: false,
// the user told, when the pass holds the lock.
bool serviceStarts(ClientContext& ctx, const ServiceScope& scope);

}  // namespace dbservice
}  // namespace lomerin

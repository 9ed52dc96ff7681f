#pragma once
// The database service: backup copies of base.abs, restore from a copy,
// repair and compaction. Every operation works on the open connection of
// the context, so the file is never copied while it is being written.
#include <QDate>
#include <QString>
#include <functional>

namespace lomerin {

struct ClientContext;

struct ServiceProgress {
  // The copies: percent done (0 to 100).
  std::function<void(int percent)> set;
  // Repair and compaction: one step per report of the engine.
  std::function<void()> step;
};

// "base_" followed by the date as dd.MM.yyyy.
QString backupFileName(const QDate& date);

// Copies the open database into `target` with the engine's online backup:
// written under a temporary name and renamed when whole, so a broken copy
// never carries a backup's name. Throws DbError.
void copyDatabaseTo(ClientContext& ctx, const QString& target, const ServiceProgress& progress = {});

// Why the file cannot be restored from (it does not open as a database, is
// damaged, or lacks tables of the client); empty when it can.
QString restoreRefusal(const QString& path);

// Every operation holds the context's service lock while it runs: a
// status pass that is running is stopped first, and none starts or applies
// anything until the operation ends.

// "Резервное Копирование": base_<date> in the working folder; a later copy
// of the same day base_<date>_<time>, so the day's first stays.
bool BackupDatabase(ClientContext& ctx, const ServiceProgress& progress = {});
// "Восстановление из копии": checks the file, copies it aside and brings an
// older layout of the client to the current one with the upgrade steps;
// refuses a file that still lacks a table or column of the program's
// layout, naming what is missing. Then keeps a safety copy of the current
// database (base_before_restore_<date>_<time>, the newest three are kept)
// and replaces the database by the checked copy in one transaction.
// The chosen file is only read (it may lie on read-only media); a folder,
// a pipe or a device is refused as what it is; the room needed is checked
// first; orders that would lose their acceptance are named and the user
// asked. A database that could not be opened is replaced as a file, the
// file kept as the safety copy, and opened.
bool RestoreDatabase(ClientContext& ctx, const QString& path, const ServiceProgress& progress = {});
// "Востановление структуры БД": a rebuild of the whole file; when pages
// cannot be read, a new file with the program's layout built from every
// row the file's pages still hold (database/PageRecovery.h), checked and
// put in place, the user told the rows recovered and lost per table, and
// the damaged file kept beside it (base_damaged_<date>_<time>). Also for a
// database that does not open (the context's connection closed): the file
// is read from its pages and the connection opened on the new one.
bool RepairDatabase(ClientContext& ctx, const ServiceProgress& progress = {});
// "Сжатие базы данных": VACUUM; the file gives back the free pages.
bool CompactDatabase(ClientContext& ctx, const ServiceProgress& progress = {});

}  // namespace lomerin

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

// "Резервное Копирование": base_<date> in the working folder.
bool BackupDatabase(ClientContext& ctx, const ServiceProgress& progress = {});
// "Восстановление из копии": checks the file, keeps a safety copy of the
// current database (base_before_restore_<date>_<time>), then replaces the
// database by the file's contents in one transaction.
bool RestoreDatabase(ClientContext& ctx, const QString& path, const ServiceProgress& progress = {});
// "Востановление структуры БД": integrity check, then a rebuild of the
// whole file.
bool RepairDatabase(ClientContext& ctx, const ServiceProgress& progress = {});
// "Сжатие базы данных": VACUUM; the file gives back the free pages.
bool CompactDatabase(ClientContext& ctx, const ServiceProgress& progress = {});

}  // namespace lomerin

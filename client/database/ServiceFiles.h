#pragma once
// The files of the database service in the working folder: the names of
// backup and safety copies, the keeping of the newest safety copies, the
// leftovers of an operation that was killed, the free space an operation
// needs, and what a chosen copy is before anything opens it.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace lomerin {

// The safety copies a restore makes; the newest few are kept.
inline constexpr int kSafetyCopiesKept = 3;
inline constexpr const char* kSafetyCopyPrefix = "base_before_restore_";

// A name in `folder` that no file (nor a journal of one) has yet: `stem`
// followed by the time to the second, and "_2", "_3"... when a copy of the
// same second is there.
QString uniqueStampedPath(const QString& folder, const QString& stem, const QDateTime& at);

// The backup of the moment: the day's first keeps the name callers know
// (base_DD.MM.YYYY), a later one of the same day gets the time as well
// (base_DD.MM.YYYY_hh.mm.ss), so the morning's copy is not replaced.
QString nextBackupPath(const QString& folder, const QDateTime& at);

// Keeps the newest kSafetyCopiesKept safety copies of `folder`: newest by
// the time of the file, then by the time and number in the name.
void removeOldSafetyCopies(const QString& folder);

// Removes what a killed backup, restore or repair left in the working
// folder (base_restore.partial*, base_rebuild.partial*,
// base_DD.MM.YYYY.partial*...): each as large as the database. Only while
// no other copy of the program uses the folder.
void RemoveServiceLeftovers(const QString& folder);

// Why the chosen path cannot be a copy before it is opened: it does not
// exist, is a folder, a named pipe, a device or a socket, or cannot be
// read; empty for a readable regular file.
QString chosenFileProblem(const QString& path);

// The bytes a database file takes with its journals beside it.
qint64 databaseBytes(const QString& path);

// Free space in `folder`; empty when there is enough for `needed` bytes,
// else what the user reads ("нужно 120 МБ, свободно 40 МБ").
QString spaceShortfall(const QString& folder, qint64 needed);
// "120 МБ", "850 КБ".
QString sizeText(qint64 bytes);

// Copies the database file `source` with its journals (-wal, -journal)
// byte for byte into `target` (its journals beside it), without opening it
// as a database: nothing is written beside the source, which may lie on
// read-only media. Throws DbError (the engine's code for a full disk).
void copyDatabaseFileRaw(const QString& source, const QString& target, qint64 limitBytes);

}  // namespace lomerin

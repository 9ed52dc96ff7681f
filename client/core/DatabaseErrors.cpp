/*
 * Sorts database trouble into a few kinds and words each as advice in Russian. A result code
 * decides first and the engine's English text second; the kind then selects a sentence, to which
 * the engine's text is joined. System errors enter the same path by being mapped to engine codes.
 * Text that fits no kind passes through unchanged, so callers can hand over whatever error they
 * caught.
 */
#include "core/DatabaseErrors.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <cerrno>
#include <sqlite3.h>

#include "core/Database.h"
#include "core/LibraryErrors.h"

namespace lomerin {

DbFault dbFaultOf(int code, const QString& text) {
  // The low byte of an extended code is its primary code: 4874 (SQLITE_IOERR_SHMSIZE) is 19 * 256
  // + 10, and 10 is SQLITE_IOERR. Other codes, 0 among them, go on to the text.
  switch (code & 0xff) {
    case SQLITE_FULL:
      return DbFault::DiskFull;
    case SQLITE_IOERR:
      return DbFault::IoError;
    case SQLITE_CANTOPEN:
      return DbFault::CannotOpen;
    case SQLITE_READONLY:
      return DbFault::ReadOnly;
    case SQLITE_NOTADB:
      return DbFault::NotDatabase;
    case SQLITE_CORRUPT:
      return DbFault::Damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return DbFault::Busy;
    case SQLITE_NOMEM:
      return DbFault::OutOfMemory;
    default:
      break;
  }
  // The engine's texts, as they reach us through a statement's message or
  // an integrity check's report.
  struct Pattern {
    const char* text;
    DbFault fault;
  };
  // Tried in order, the first match wins. The fragments are kept specific so that a refused row is
  // not taken for damage: "CHECK constraint failed: qty" does not contain "CHECK constraint failed
  // in" and stays None.
  static const Pattern patterns[] = {
      {"database or disk is full", DbFault::DiskFull},
      {"disk I/O error", DbFault::IoError},
      {"unable to open database", DbFault::CannotOpen},
      {"readonly database", DbFault::ReadOnly},
      {"read-only", DbFault::ReadOnly},
      {"file is not a database", DbFault::NotDatabase},
      {"malformed", DbFault::Damaged},
      {"corrupt", DbFault::Damaged},
      {"database is locked", DbFault::Busy},
      {"database table is locked", DbFault::Busy},
      {"out of memory", DbFault::OutOfMemory},
      // Lines of PRAGMA integrity_check / quick_check.
      {"*** in database", DbFault::Damaged},
      {"missing from index", DbFault::Damaged},
      {"wrong # of entries in index", DbFault::Damaged},
      {"never used", DbFault::Damaged},
      {"Freelist:", DbFault::Damaged},
      {"Multiple uses for byte", DbFault::Damaged},
      {"btreeInitPage", DbFault::Damaged},
      {"invalid page number", DbFault::Damaged},
      {"Fragmentation of", DbFault::Damaged},
      {"Rowid ", DbFault::Damaged},
      {"Child page depth", DbFault::Damaged},
      {"2nd reference to page", DbFault::Damaged},
      {"Bad ptr map entry", DbFault::Damaged},
      {"free space corruption", DbFault::Damaged},
      {"NULL value in", DbFault::Damaged},
      {"non-unique entry in index", DbFault::Damaged},
      {"CHECK constraint failed in", DbFault::Damaged},
  };
  // Matches anywhere in the text and in either case, as the engine's words may stand inside a
  // longer message.
  for (const Pattern& p : patterns)
    if (text.contains(QLatin1String(p.text), Qt::CaseInsensitive)) return p.fault;
  // "Page 17: ..." and "On tree page 5 cell 2: ..." of the integrity check.
  if (text.startsWith(QLatin1String("Page ")) || text.startsWith(QLatin1String("On tree page ")) ||
      text.startsWith(QLatin1String("On page ")) || text.startsWith(QLatin1String("Tree ")))
    return DbFault::Damaged;
  return DbFault::None;
}

// Call this only after a failure: 0, like any other unlisted value, comes out as SQLITE_CANTOPEN.
int engineCodeOfSystemError(int error) {
  switch (error) {
    case ENOSPC:
    // An exhausted quota stops writing just as a full disk does, even if the disk has room for
    // others.
    case EDQUOT:
      return SQLITE_FULL;
    case EIO:
      return SQLITE_IOERR;
    case EROFS:
    case EACCES:
    case EPERM:
      return SQLITE_READONLY;
    default:
      return SQLITE_CANTOPEN;
  }
}

QString dbFaultSentence(DbFault fault, const QString& file) {
  // The leading space belongs to the name, so each template puts %1 directly after a word. With
  // "base.db" the text reads 'данных "base.db"'; without a file it closes up with no double space.
  const QString named = file.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(file);
  switch (fault) {
    case DbFault::DiskFull:
      return QStringLiteral("На диске недостаточно места для работы с базой данных%1. Освободите место на диске "
                            "(удалите ненужные файлы, старые копии базы) и повторите.")
          .arg(named);
    case DbFault::IoError:
      return QStringLiteral("Не удалось прочитать или записать файл базы данных%1: диск отключён или неисправен. "
                            "Проверьте диск и повторите; если ошибка повторяется, восстановите базу из "
                            "резервной копии.")
          .arg(named);
    case DbFault::CannotOpen:
      return QStringLiteral("Не удается открыть файл базы данных%1: папка недоступна или в ней нельзя создавать "
                            "файлы. Проверьте, что папка есть, доступна для записи и диск не защищён от записи, "
                            "и повторите.")
          .arg(named);
    case DbFault::ReadOnly:
      return QStringLiteral("Файл базы данных%1 или его папка доступны только для чтения. Проверьте права на "
                            "рабочую папку и что диск не защищён от записи, и повторите.")
          .arg(named);
    case DbFault::NotDatabase:
      return QStringLiteral("Файл%1 не является базой данных программы: он повреждён или это другой файл. "
                            "Восстановите базу из резервной копии или выполните «Востановление структуры БД» "
                            "в сервисе базы данных.")
          .arg(named);
    case DbFault::Damaged:
      return QStringLiteral("Файл базы данных%1 повреждён. Выполните «Востановление структуры БД» в сервисе базы "
                            "данных или восстановите базу из резервной копии.")
          .arg(named);
    case DbFault::Busy:
      return QStringLiteral("База данных%1 занята другой программой или другим окном программы. Повторите через "
                            "минуту.")
          .arg(named);
    case DbFault::OutOfMemory:
      return QStringLiteral("Не хватило памяти для работы с базой данных. Закройте другие программы и повторите.");
    case DbFault::None:
      break;
  }
  // None has no sentence; databaseErrorText returns before asking for one.
  return {};
}

QString databaseErrorText(int code, const QString& engineText, const QString& file) {
  // The code may be 0, in which case the engine's text alone decides.
  DbFault fault = dbFaultOf(code, engineText);
  // The engine reports a full disk as an I/O error where its shared-memory
  // file cannot grow: the free space tells which it is.
  constexpr qint64 kNearlyFull = 1024 * 1024;
  // Needs a file name, since the free space is that of the volume holding its folder. With 300 KB
  // left an I/O error is retold as a full disk; with 5 GB left it stays an I/O error.
  if (fault == DbFault::IoError && !file.isEmpty()) {
    QStorageInfo storage(QFileInfo(file).absolutePath());
    // A negative count means the size is not known, so it must not pass for a full disk.
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < kNearlyFull)
      fault = DbFault::DiskFull;
  }
  // Errors outside these kinds, such as a fault in the SQL, keep the engine's wording, because no
  // advice about the file would fit them.
  if (fault == DbFault::None) return engineText;
  return withLibraryText(dbFaultSentence(fault, file), engineText);
}

// May be applied again to an error already worded here: the support line marks it, and without
// that test the sentence would be wrapped twice.
QString databaseErrorText(const OperationError& e, const QString& file) {
  // Already the program's own sentence with the engine's text below it.
  if (e.text().contains(QLatin1String("Для службы поддержки:"))) return e.text();
  // Only a DbError carries an engine code. Other operation errors pass 0 and are judged by their
  // text, so one that quotes "database is locked" still gets the advice for a busy database.
  const auto* db = dynamic_cast<const DbError*>(&e);
  return databaseErrorText(db ? db->code() : 0, e.text(), file);
}

}  // namespace lomerin

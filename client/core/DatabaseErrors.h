#pragma once
// What the database engine reports, said to the pharmacist in Russian: what
// happened to the database file and what to do, with the engine's own text
// after it on the "Для службы поддержки:" line. The opening of the
// database, the database service and the repair make their texts here.
#include <QString>

namespace lomerin {

class OperationError;

// The kinds of trouble with the file that the user can do something about.
enum class DbFault {
  None,          // not one of these (a fault of the program, a refused row)
  DiskFull,      // SQLITE_FULL: "database or disk is full"
  IoError,       // SQLITE_IOERR: "disk I/O error"
  CannotOpen,    // SQLITE_CANTOPEN: "unable to open database file"
  ReadOnly,      // SQLITE_READONLY: "attempt to write a readonly database"
  NotDatabase,   // SQLITE_NOTADB: "file is not a database"
  Damaged,       // SQLITE_CORRUPT, and the lines of an integrity check
  Busy,          // SQLITE_BUSY / SQLITE_LOCKED: another program holds it
  OutOfMemory,   // SQLITE_NOMEM
};

// The fault from the engine's result code (primary or extended; 0 when
// unknown), else from its text.
DbFault dbFaultOf(int code, const QString& engineText);

// The engine's result code that stands for what the system said about a
// file (errno): ENOSPC a full disk, EROFS or EACCES a file that cannot be
// written... so that the user reads the same sentence as from the engine.
int engineCodeOfSystemError(int error);

// The Russian sentence for a fault; `file` (may be empty) is named in it.
QString dbFaultSentence(DbFault fault, const QString& file = QString());

// The sentence, then the engine's text for support; the engine's text
// alone (unchanged) when it is none of the faults above.
QString databaseErrorText(int code, const QString& engineText, const QString& file = QString());
// The same for an error caught from an operation: a DbError gives its
// result code; a text that is already the program's own is kept.
QString databaseErrorText(const OperationError& e, const QString& file = QString());

}  // namespace lomerin

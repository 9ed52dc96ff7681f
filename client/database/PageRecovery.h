#pragma once
// Rows brought back from a database file the engine cannot read whole.
// The file is read page by page (database/PageFile.h), never written:
// every table leaf's cells are taken, each table from its own b-tree
// (the roots from the file's table list while that can be read), and the
// leaves no readable tree reaches (under a damaged root or interior page,
// or every leaf when the table list is gone) given to the table whose
// columns their rows fit (the program's own CREATE statements). A new
// file with the program's whole layout is built from them.
#include <QString>
#include <functional>
#include <vector>

namespace lomerin {

struct RecoveredTable {
  QString name;
  qint64 rows = 0;  // rows written to the new file
  // Rows known lost: cells of readable pages that do not parse, and the
  // rows of unreadable pages as the row ids around them tell.
  qint64 lost = 0;
  // Rows after the last one read may be lost too: an unreadable page lay
  // past it, and nothing tells how many rows it held.
  bool lastRowsLost = false;
  // Some of the table's pages could not be read.
  bool damaged = false;
};

struct RecoveryResult {
  std::vector<RecoveredTable> tables;  // the file's tables, in the program's order
  quint32 pages = 0;
  // The file's own table list could not be read: the rows were given to
  // tables by their columns alone.
  bool layoutFromProgram = false;
  // The first page (its header, the table list's root) could not be read.
  bool firstPageDamaged = false;
  // Rows of leaves whose rows fit no table of the program.
  qint64 unplaced = 0;
};

// Reads `source` and builds a new database at `target` (which must not
// exist) in one transaction: the program's tables, the file's tables the
// program does not know, every row that can be read under its row id, and
// the file's indexes made again. `step` is called now and then. Throws
// DbError when nothing can be read or the new file cannot be written.
RecoveryResult recoverDatabaseFile(const QString& source, const QString& target,
                                   const std::function<void()>& step = {});

}  // namespace lomerin

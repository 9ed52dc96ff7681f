#pragma once
// How the rows of a table lie in its records, and whether a record read
// from a damaged file can be one of them: the engine stores each value by
// its column's affinity (a number in a text column becomes a text, a text
// that reads as a number in a numeric column becomes the number), so a
// record's value types rule tables out.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "database/PageFile.h"

namespace lomerin {

struct RowShape {
  QStringList columns;   // of a record, in order
  QByteArray affinity;   // per column: T text, I integer, R real, N numeric, B none
  int rowidAlias = -1;   // an INTEGER PRIMARY KEY column: the row id itself
};

// The columns of a CREATE TABLE statement, read by the engine from the
// statement run on an empty database in memory. False when it is no plain
// table statement (one that fills the table from a query is not run).
bool readRowShape(const QString& sql, RowShape* shape);

// How a record fits a table: 0 it cannot be one of its rows, 1 it can
// (fewer values: a row written before columns were added), 2 it can with
// every column given.
int rowFits(const std::vector<RecordValue>& values, const RowShape& shape);

// A row of the file's table list: type, name, table, root page, statement.
bool isSchemaRecord(const std::vector<RecordValue>& values);

// A text value in the file's text encoding (1 UTF-8, 2 UTF-16le, 3 UTF-16be).
QString recordText(const RecordValue& v, int encoding);

}  // namespace lomerin

#pragma once
// The single row of table config: the client's configuration.
#include <QString>
#include <QVariant>

namespace lomerin {

class Database;

// True when config holds a row.
bool hasConfigRow(Database& db);
// A column of the row; null when there is no row, the column is null, or
// the table (of an older layout) has no such column.
QVariant configValue(Database& db, const QString& column);
// The value as text, trailing spaces dropped; empty for null.
QString configText(Database& db, const QString& column);
// Sets a column of the row, inserting the row when there is none.
void setConfigValue(Database& db, const QString& column, const QVariant& value);

// The branch code counts as set when it is not null and its text is not "0".
bool branchCodeSet(const QVariant& codFilial);
// The branch code as its files name it ("3" also for a stored 3.0); empty
// when it is not set.
QString branchCodeText(const QVariant& codFilial);
// Client code, then "_" and the branch code when it is set.
QString clientFilePrefix(Database& db);
// The client code is set when not null, not empty and not "0".
bool clientCodeSet(Database& db);

}  // namespace lomerin

#pragma once
// Reads an exported file back with the independent Python readers (dbfread
// for DBF, xlrd for XLS) through read_export.py and returns what they saw.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace lomerin::test {

// The reader's JSON; an empty object (and a test failure) when it failed.
QJsonObject readExport(const QString& path);

// Field names of a DBF reading.
QStringList dbfFieldNames(const QJsonObject& dbf);
// The rows of the first sheet of an XLS reading.
QJsonArray xlsRows(const QJsonObject& xls);
// The texts of a JSON array of strings.
QStringList texts(const QJsonArray& a);

}  // namespace lomerin::test

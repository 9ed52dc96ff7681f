/*
 * Reads and writes single values of the config table by column name, and derives from them the
 * client code, the branch code and the client's file prefix. Each access first looks the column up
 * in the table itself: a missing column reads as null, but writing to it throws. The text helpers
 * bring numbers and padded strings to one form, so that codes compare and join alike however they
 * are stored.
 */
#include "database/ConfigRow.h"

#include "core/Database.h"

namespace lomerin {
namespace {
// Column names come from the program, never from outside; still, only the
// table's own columns are put into a statement.
// The names are the program's own (ASCII), so the engine's comparison
// without regard to case finds the same column as Qt's.
QString findColumn(Database& db, const QString& column) {
  // A column name cannot be a bound parameter in SQL, so the callers splice in the result. It is
  // the table's own spelling in double quotes, or empty when there is no such column.
  Statement st = db.prepare(
      QStringLiteral("SELECT name FROM pragma_table_info('config') WHERE name = ?1 COLLATE NOCASE LIMIT 1"));
  st.bindText(1, column);
  if (!st.next()) return {};
  return u'"' + st.text(0) + u'"';
}

QString checkedColumn(Database& db, const QString& column) {
  const QString c = findColumn(db, column);
  if (c.isEmpty()) throw DbError(QStringLiteral("Поле %1 не найдено в таблице config").arg(column));
  return c;
}

// Removes trailing spaces only; leading ones stay, which is why the code helpers below also call
// trimmed().
QString trimRight(QString s) {
  qsizetype n = s.size();
  while (n > 0 && s.at(n - 1) == u' ') --n;
  s.truncate(n);
  return s;
}
}  // namespace

bool hasConfigRow(Database& db) {
  return db.scalar(QStringLiteral("SELECT count(*) FROM config")).toLongLong() > 0;
}

QVariant configValue(Database& db, const QString& column) {
  // A column an older layout lacks reads as null.
  const QString col = findColumn(db, column);
  if (col.isEmpty()) return {};
  Statement st = db.prepare(QStringLiteral("SELECT %1 FROM config LIMIT 1").arg(col));
  if (!st.next()) return {};
  return st.value(0);
}

QString configText(Database& db, const QString& column) {
  const QVariant v = configValue(db, column);
  if (v.isNull()) return {};
  if (v.typeId() == QMetaType::Double) {
    const double d = v.toDouble();
    // A whole number held as a double is written without a fraction: 1024.0 gives "1024". Others,
    // such as 7.5, take the general conversion below.
    if (d == qint64(d)) return QString::number(qint64(d));
  }
  return trimRight(v.toString());
}

void setConfigValue(Database& db, const QString& column, const QVariant& value) {
  const QString col = checkedColumn(db, column);
  // An UPDATE on an empty table would change nothing, so the first write inserts the row with just
  // this column given. Later writes go to the row with the lowest rowid.
  if (!hasConfigRow(db)) {
    Statement ins = db.prepare(QStringLiteral("INSERT INTO config (%1) VALUES (?1)").arg(col));
    ins.bind(1, value);
    ins.run();
    return;
  }
  Statement st = db.prepare(QStringLiteral("UPDATE config SET %1 = ?1 WHERE rowid = (SELECT min(rowid) FROM config)").arg(col));
  st.bind(1, value);
  st.run();
}

// Null, blank text and zero all mean that no branch is set: 0.0 becomes "0" and is refused, while
// 7.0 becomes "7" and counts.
bool branchCodeSet(const QVariant& codFilial) {
  if (codFilial.isNull() || !codFilial.isValid()) return false;
  QString t = codFilial.toString().trimmed();
  if (codFilial.typeId() == QMetaType::Double && codFilial.toDouble() == qint64(codFilial.toDouble()))
    t = QString::number(qint64(codFilial.toDouble()));
  return !t.isEmpty() && t != u"0";
}

QString branchCodeText(const QVariant& codFilial) {
  if (!branchCodeSet(codFilial)) return {};
  if (codFilial.typeId() == QMetaType::Double) return QString::number(qint64(codFilial.toDouble()));
  return codFilial.toString().trimmed();
}

// With registration code 1024 and branch 7 the result is "1024_7"; with an unset branch it is just
// "1024".
QString clientFilePrefix(Database& db) {
  QString prefix = configText(db, QStringLiteral("RegistrationCode")).trimmed();
  const QVariant branch = configValue(db, QStringLiteral("CodFilial"));
  if (branchCodeSet(branch)) prefix += u'_' + configText(db, QStringLiteral("CodFilial")).trimmed();
  return prefix;
}

bool clientCodeSet(Database& db) {
  const QString code = configText(db, QStringLiteral("RegistrationCode")).trimmed();
  return !code.isEmpty() && code != u"0";
}

}  // namespace lomerin

#include "database/RestoreChecks.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include "core/Database.h"
#include "core/DatabaseErrors.h"
#include "core/LibraryErrors.h"
#include "database/Schema.h"

namespace lomerin {
namespace {

// A table of the file by its name in the file.
QString fileTableName(Database& db, const QString& name) {
  Statement st = db.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name = ?1 COLLATE NOCASE"));
  st.bindText(1, name);
  return st.next() ? st.text(0) : QString();
}

// What the database lacks of the program's layout: "Bills.country", a
// table name; empty when it has everything the program uses.
QStringList layoutShortfall(Database& db) {
  QStringList missing;
  for (const TableLayout& t : programLayout()) {
    const QString name = fileTableName(db, t.name);
    if (name.isEmpty()) {
      if (t.always) missing << t.name;
      continue;
    }
    if (t.scratch) continue;
    const QStringList have = db.columns(name);
    for (const QString& col : t.columns)
      if (!have.contains(col, Qt::CaseInsensitive)) missing << t.name + u'.' + col;
  }
  return missing;
}

// "таблицы LoadOrder; столбцов orderlist: guid; announcement: Status", at
// most a few columns of a table named.
QString shortfallText(const QStringList& missing) {
  constexpr int kNamedPerTable = 6;
  QStringList tables, order;
  QHash<QString, QStringList> columns;
  for (const QString& m : missing) {
    const qsizetype dot = m.indexOf(u'.');
    if (dot < 0) {
      tables << m;
      continue;
    }
    const QString t = m.left(dot);
    if (!columns.contains(t)) order << t;
    columns[t] << m.mid(dot + 1);
  }
  QStringList parts;
  if (!tables.isEmpty()) parts << QStringLiteral("таблиц ") + tables.join(QStringLiteral(", "));
  QStringList cols;
  for (const QString& t : order) {
    const QStringList& c = columns[t];
    QString text = t + QStringLiteral(": ") + c.mid(0, kNamedPerTable).join(QStringLiteral(", "));
    if (c.size() > kNamedPerTable) text += QStringLiteral(" и ещё %1").arg(c.size() - kNamedPerTable);
    cols << text;
  }
  if (!cols.isEmpty()) parts << QStringLiteral("столбцов ") + cols.join(QStringLiteral("; "));
  return parts.join(QStringLiteral("; "));
}

}  // namespace

// "Файл … не является копией базы данных: <why>"; an engine's text goes on
// the support line under a sentence of what it means.
QString refusalText(const QString& file, const QString& why) {
  QString reason = why;
  QString detail;
  switch (dbFaultOf(0, why)) {
    case DbFault::NotDatabase:
      reason = QStringLiteral("это не файл базы данных");
      detail = why;
      break;
    case DbFault::Damaged:
      reason = QStringLiteral("копия повреждена");
      detail = why;
      break;
    case DbFault::CannotOpen:
    case DbFault::IoError:
    case DbFault::ReadOnly:
      reason = QStringLiteral("файл не удается прочитать");
      detail = why;
      break;
    default:
      break;
  }
  return withLibraryText(QStringLiteral("Файл \"%1\" не является копией базы данных (%2). "
                                        "База данных оставлена без изменений.")
                             .arg(file, reason),
                         detail);
}

// The orders accepted in `current` ("Принят!") that `copy` holds as not yet
// accepted.
int acceptancesLostBy(Database& current, Database& copy) {
  const QString accepted = QStringLiteral("Принят!");
  QSet<QString> guids;
  Statement st = current.prepare(
      QStringLiteral("SELECT DISTINCT trim(guid) FROM orderlist WHERE status = ?1 AND trim(coalesce(guid, '')) <> ''"));
  st.bindText(1, accepted);
  while (st.next()) guids.insert(st.text(0));
  if (guids.isEmpty()) return 0;
  QSet<QString> lost;
  Statement other = copy.prepare(QStringLiteral(
      "SELECT trim(guid) FROM orderlist WHERE coalesce(status, '') <> ?1 AND trim(coalesce(guid, '')) <> ''"));
  other.bindText(1, accepted);
  while (other.next())
    if (guids.contains(other.text(0))) lost.insert(other.text(0));
  return int(lost.size());
}

QString layoutShortfallText(Database& db) {
  const QStringList missing = layoutShortfall(db);
  return missing.isEmpty() ? QString() : QStringLiteral("нет ") + shortfallText(missing);
}

}  // namespace lomerin

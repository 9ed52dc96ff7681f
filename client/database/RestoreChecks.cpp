#include "database/RestoreChecks.h"

#include <QSet>

#include "core/Database.h"
#include "core/DatabaseErrors.h"
#include "core/LibraryErrors.h"

namespace lomerin {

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

}  // namespace lomerin

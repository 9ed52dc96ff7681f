#pragma once
// What a restore tells before it replaces the database: why a chosen file
// is no copy of it, and which of the supplier's acceptances the copy would
// take back.
#include <QString>

namespace lomerin {

class Database;

// "Файл … не является копией базы данных (<why>). База данных оставлена
// без изменений."; an engine's text goes on the support line under what
// it means.
QString refusalText(const QString& file, const QString& why);

// The orders accepted in `current` ("Принят!") that `copy` holds as not yet
// accepted: the acceptance files were taken from the server when they were
// accepted, so nothing would accept them again.
int acceptancesLostBy(Database& current, Database& copy);

}  // namespace lomerin

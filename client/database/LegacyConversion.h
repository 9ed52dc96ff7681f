#pragma once
// The database of the earlier client, b.vt in the working folder (an SQLite
// file like base.abs), converted into the new tables.
#include <QString>
#include <QStringList>

namespace lomerin {

struct ClientContext;

// The legacy database of the earlier client, in the working folder.
inline constexpr const char* kLegacyDatabaseFile = "b.vt";
// [DataBase] LegacyConversionPending: 1 while a b.vt found at start still
// waits for its conversion (set when base.abs is created beside it and when
// a conversion fails, cleared when one succeeds).
inline constexpr const char* kLegacyConversionPendingKey = "LegacyConversionPending";

// The old tables in the order they are converted.
const QStringList& legacyTables();

// True when b.vt lies in the working folder and its conversion is recorded
// as pending.
bool legacyConversionPending(ClientContext& ctx);

// Copies every old table into its new table in one transaction. On success
// b.vt is deleted and the pending mark cleared. On failure nothing of the
// old data stays in the new tables, b.vt is kept, the user is told, and the
// conversion is marked pending for the next start. True on success.
bool ConvertLegacyDatabase(ClientContext& ctx);

}  // namespace lomerin

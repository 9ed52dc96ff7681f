#pragma once
// The database of the earlier client, b.vt in the working folder (an SQLite
// file like base.abs), converted into the new tables.
#include <QString>
#include <QStringList>

namespace lomerin {

struct ClientContext;
class Database;

// The legacy database of the earlier client, in the working folder.
inline constexpr const char* kLegacyDatabaseFile = "b.vt";
// [DataBase] LegacyConversionPending: 1 while a b.vt found at start still
// waits for its conversion (set when base.abs is created beside it and when
// a conversion fails, cleared when one succeeds).
inline constexpr const char* kLegacyConversionPendingKey = "LegacyConversionPending";

// The old tables in the order they are converted.
const QStringList& legacyTables();

// True when b.vt lies in the working folder and its conversion is recorded
// as pending, or the open database was never used and records no
// conversion.
bool legacyConversionPending(ClientContext& ctx);

// True when the database holds work of the pharmacy's own: a client code,
// or a row of orders, invoices, counterparties, announcements, rejections
// or the price list.
bool databaseHoldsWork(Database& db);

// True when the database records a finished conversion (table
// LegacyConversion, written in the transaction that stores the rows).
bool legacyConversionDone(Database& db);

// Copies every old table into its new table in one transaction that also
// records the conversion as done; b.vt is deleted afterwards and the
// pending mark cleared. A database that records the conversion only loses
// b.vt. A database that already holds the pharmacy's own work (a client
// code, orders, invoices, a price list...) gets nothing: b.vt is kept, the
// mark cleared and the user told once. On failure nothing of the old data
// stays in the new tables, b.vt is kept, the user is told what to do, and
// the conversion is marked pending for the next start. True when b.vt is
// converted.
bool ConvertLegacyDatabase(ClientContext& ctx);

// A b.vt that no conversion is waiting for, beside a database that holds
// work or was converted before: the user is told once per file (its path,
// size and time) that it is kept and not converted.
void TellLegacyFileBesideWork(ClientContext& ctx);

}  // namespace lomerin

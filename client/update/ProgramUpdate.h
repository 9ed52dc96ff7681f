#pragma once
// "Обновление": the client's half of the program update. Fetches the
// database flags the new version needs, offers a new update module when the
// server has one, starts the update module and lets the client end.
#include <QString>

#include "update/Launcher.h"

namespace lomerin {

struct ClientContext;

// The update module of the program folder: "update.exe" on Windows,
// "Update" elsewhere.
QString updateModuleFileName();

// A line of "DbModify.abf" that may become a key of [DataBase]: a plain key
// name (a letter, then letters, digits or "_", at most 64).
bool plainKeyName(const QString& line);

// Writes 1 under each plain key name of the file's lines into [DataBase];
// other lines are left out. The names written.
QStringList applyDatabaseFlags(ClientContext& ctx, const QString& path);

enum class ProgramUpdateResult {
  NoSession,   // the session did not open (its message is shown); the client stays
  NotStarted,  // the update module could not be started (told to the user); the client stays
  Started,     // the update module runs: the client ends now
  PackageInstall,  // installed from a package: told where updates come from; the client stays
};

ProgramUpdateResult ProgrammUpdate(ClientContext& ctx, const ProgramLauncher& launch = systemLauncher());

}  // namespace lomerin

#pragma once
// Start-up steps that need no window: the settings file, the database, the
// settings migration and the price date text.
#include <QRect>
#include <QString>
#include <QStringList>

namespace lomerin {

struct ClientContext;
class IniFile;

// The main window's design geometry, written into a new settings file.
struct WindowGeometry {
  int left = 0, top = 0, width = 1044, height = 581;
};

// Writes the default settings file.
void WriteDefaultSettings(IniFile& settings, const WindowGeometry& design);

// Opens Config.ini of the working folder; a missing file is copied from
// the program folder or written with defaults.
void OpenSettings(ClientContext& ctx, const WindowGeometry& design);

// Values of the pricing controls as the config row gives them.
struct PricingControls {
  int priceTypeForJV = 0;   // jvtype, 0 when null
  int roundType = 0;        // rounding, 0 when null
  int priceType = 3;        // rprice, 3 when null
  int marginPercent = 20;   // percent, 20 when null
};

// Opens (or creates, or copies from the program folder) base.abs. An
// engine error is shown through the port with the engine's text and the
// database stays closed. Returns false then. A file that is damaged or no
// database is offered for repair (a question; unless `repairOffered`),
// and opened once repaired.
bool OpenDatabase(ClientContext& ctx, PricingControls* controls = nullptr, bool repairOffered = false);

// Working folder, settings and database for a context. False when the
// working folder neither exists nor can be created.
bool OpenWorkingFolder(ClientContext& ctx, const QStringList& args, const QString& programFolder,
                       const WindowGeometry& design = {});

// The window title of the database now open (after a restore or a repair
// replaced it): the pharmacy's names from its config row, or the program's
// own title when it has none, with the unread announcements.
void ShowDatabaseTitle(ClientContext& ctx);

// The connection choices of the Connection section (the service tab's
// check boxes) into the context, with their read defaults.
void LoadConnectionChoices(ClientContext& ctx);

// The settings migration of version 1: SFTP and the direct server once.
void MigrateSettings(IniFile& settings);


}  // namespace lomerin

#pragma once
namespace lomerin {
struct ClientContext;

// The legacy database of the earlier client, in the working folder.
inline constexpr const char* kLegacyDatabaseFile = "b.vt";
// Config.ini [DataBase]: 1 while a b.vt found at the creation of base.abs
// has not been converted; the conversion clears it when it has run.
inline constexpr const char* kLegacyConversionPendingKey = "LegacyConversionPending";

// Converts the legacy database b.vt of the working folder into the new
// tables once, then deletes it.
void ConvertLegacyDatabase(ClientContext& ctx);
}  // namespace lomerin

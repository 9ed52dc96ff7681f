#pragma once
namespace lomerin {
struct ClientContext;
// Converts the legacy database b.vt of the working folder into the new
// tables once, then deletes it.
void ConvertLegacyDatabase(ClientContext& ctx);
}  // namespace lomerin

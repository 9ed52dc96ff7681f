#pragma once
// Qt's own windows (the file, print and message dialogs, the calendar of a
// date picker, the standard buttons) speak Russian: the qtbase catalogue of
// the installed Qt (Debian package qt6-translations-l10n) and the Russian
// locale for what they format.
namespace lomerin {

// Installs the catalogue once the application object exists; later calls
// do nothing. False when the catalogue is not installed (the dialogs then
// stay in English; nothing else changes).
bool InstallQtTranslations();

}  // namespace lomerin

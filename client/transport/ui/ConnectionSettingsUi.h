#pragma once
namespace lomerin {
class TMainForm;
// Fills the four proxy fields from the settings file (the password shown
// in clear in its masked edit), leaving them as they are enabled.
void fillProxyFieldsFromSettings(TMainForm& form);
}  // namespace lomerin

#pragma once
// Opening a document (the instruction) with the desktop's own opener,
// xdg-open, as a double click in the file manager would. What goes wrong
// is told: a missing file, a desktop without an opener.
#include <QString>

namespace lomerin {

class UserPort;

// True when the opener was started for the file.
bool OpenWithDesktop(UserPort& port, const QString& path);

}  // namespace lomerin

#pragma once
// Flushes a file or a folder to the disk: after a copy or a rename that must
// survive a power cut (a backup, the replaced client program).
#include <QString>

namespace lomerin {

// Does nothing where the path cannot be opened or on systems without fsync.
void syncPath(const QString& path);

}  // namespace lomerin

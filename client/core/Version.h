#pragma once
// The program version text of this release: shown in the title and the
// About window, compared with the server's "version" file, and the lowest
// version a signed program must carry to be taken (the update module is
// built from the same release).
#include <QString>

namespace lomerin {

inline constexpr const char* kProgramVersion = "1.9.94";
inline QString programVersion() { return QString::fromLatin1(kProgramVersion); }

}  // namespace lomerin

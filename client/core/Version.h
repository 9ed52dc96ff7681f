#pragma once
// The program version text of this release: shown in the title and the
// About window, compared with the server's "version" file, and the lowest
// version a signed program must carry to be taken (the update module is
// built from the same release).
#include <QString>

#include "core/ProgramVersion.h"  // generated from the build's LOMERIN_VERSION

namespace lomerin {

inline constexpr const char* kProgramVersion = LOMERIN_PROGRAM_VERSION;
// The version this program carries: kProgramVersion, unless the build gave
// one program another (the demo's offered client; see Version.cpp).
QString programVersion();

// Whether the first line of the server's "version" offers a version other
// than the running one: an empty line, or one that differs from it only in
// white space (a file saved by an editor), offers none.
inline bool versionOffered(const QString& line, const QString& running) {
  auto bare = [](const QString& t) {
    QString b;
    for (QChar c : t)
      if (!c.isSpace()) b += c;
    return b;
  };
  const QString offered = bare(line);
  return !offered.isEmpty() && offered != bare(running);
}

}  // namespace lomerin

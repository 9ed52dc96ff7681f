#include "core/Version.h"

// Alone in its file: a program built with LOMERIN_PROGRAM_VERSION defined
// compiles this file again with it and links it before the libraries, so
// that one program carries another version without the rest being built
// twice.
#ifndef LOMERIN_PROGRAM_VERSION
#define LOMERIN_PROGRAM_VERSION kProgramVersion
#endif

namespace lomerin {

QString programVersion() { return QString::fromLatin1(LOMERIN_PROGRAM_VERSION); }

}  // namespace lomerin

#pragma once
// The windows are drawn in "Tahoma" 8 pt; where it is missing, its
// stand-ins (core/FontFamilies.h) take its place.
#include "core/FontFamilies.h"

namespace lomerin {

// Registers the stand-ins with Qt's font matching; a Tahoma that is
// installed is still used itself. Call once the application object exists.
void InstallWindowFontSubstitutes();

}  // namespace lomerin

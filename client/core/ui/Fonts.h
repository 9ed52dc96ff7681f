#pragma once
// The windows are drawn in "Tahoma" 8 pt, a Windows font. Where Tahoma is
// not installed, the desktop's own fallback (on Debian DejaVu Sans) is some
// 15 % wider, and the narrow columns of the grids cut almost every value.
// The families below take its place instead, the first one installed
// winning. PT Sans (Debian package fonts-paratype) is drawn for Russian
// texts; at the same size its digits are as wide as Tahoma's, its comma and
// point narrower, its Latin and Cyrillic letters 3 to 5 % narrower, so that
// what Tahoma fits it fits too.
#include <QStringList>

namespace lomerin {

inline constexpr const char* kWindowFontFamily = "Tahoma";

// The stand-ins for Tahoma, in order of preference.
QStringList windowFontSubstitutes();

// Registers the stand-ins with Qt's font matching; a Tahoma that is
// installed is still used itself. Call once the application object exists.
void InstallWindowFontSubstitutes();

}  // namespace lomerin

#pragma once
// The font of the windows and of the printed documents: "Tahoma", a Windows
// font. Where Tahoma is not installed, the desktop's own fallback (on
// Debian DejaVu Sans) is some 15 % wider, and narrow columns cut their
// values. The families below take its place instead, the first one
// installed winning. PT Sans (Debian package fonts-paratype) is drawn for
// Russian texts; at the same size its digits are as wide as Tahoma's, its
// comma and point narrower, its Latin and Cyrillic letters 3 to 5 %
// narrower, so that what Tahoma fits it fits too.
#include <QString>
#include <QStringList>

namespace lomerin {

inline constexpr const char* kWindowFontFamily = "Tahoma";

// The stand-ins for Tahoma, in order of preference.
QStringList windowFontSubstitutes();

// The family the documents are set in: Tahoma where it is installed, else
// the first stand-in that is. Needs the application object (fonts).
QString documentFontFamily();

}  // namespace lomerin

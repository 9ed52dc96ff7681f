#include "core/ui/Fonts.h"

#include <QFont>

namespace lomerin {

QStringList windowFontSubstitutes() {
  // Liberation Sans (Arial's widths) is as close on digits but wider on
  // text; DejaVu Sans Condensed still some 4 % wider than Tahoma.
  return {QStringLiteral("PT Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans Condensed")};
}

void InstallWindowFontSubstitutes() {
  QFont::insertSubstitutions(QString::fromLatin1(kWindowFontFamily), windowFontSubstitutes());
}

}  // namespace lomerin

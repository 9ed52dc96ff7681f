#include "core/FontFamilies.h"

#include <QFontDatabase>

namespace lomerin {

QStringList windowFontSubstitutes() {
  // Liberation Sans (Arial's widths) is as close on digits but wider on
  // text; DejaVu Sans Condensed still some 4 % wider than Tahoma.
  return {QStringLiteral("PT Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans Condensed")};
}

QString documentFontFamily() {
  const QString tahoma = QString::fromLatin1(kWindowFontFamily);
  if (QFontDatabase::hasFamily(tahoma)) return tahoma;
  for (const QString& family : windowFontSubstitutes())
    if (QFontDatabase::hasFamily(family)) return family;
  return tahoma;  // Qt's own fallback
}

}  // namespace lomerin

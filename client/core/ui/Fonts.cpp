/*
 * Gives Qt the families to try where the window font is missing.
 */
#include "core/ui/Fonts.h"

#include <QFont>

namespace lomerin {

void InstallWindowFontSubstitutes() {
  QFont::insertSubstitutions(QString::fromLatin1(kWindowFontFamily), windowFontSubstitutes());
}

}  // namespace lomerin

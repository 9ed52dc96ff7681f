#pragma once
// The program's icon, drawn here (the same picture as the menu's
// lomerin.svg: the pharmacy's cross on a shelf of packs, with the arrow of
// the exchange), so the window has it without an SVG image plugin.
#include <QIcon>

namespace lomerin {

QIcon programIcon();

}  // namespace lomerin

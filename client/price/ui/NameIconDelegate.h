#pragma once
// The name cell of the price grid (and of the current order grid): up to two
// small pictures at the cell's left edge - the "special position" mark when
// the product is in deficit, the "marked goods" mark for goods under
// mandatory marking - and the name after them.
#include <QPixmap>
#include <QRect>


#include "price/PriceModel.h"
#include "price/ui/PriceCellDelegate.h"

namespace lomerin {

// The image list of the main window, 42 x 18 each: image 0 is the marked
// goods mark, image 1 the special position mark. Drawn once, on first use.
inline constexpr int kNameIconWidth = 42;
inline constexpr int kNameIconHeight = 18;
const QPixmap& nameIconPicture(int image);

// Where the pictures and the text of a name cell go: the icons' rectangles
// (null when not drawn) and the rectangle the text starts in.
struct NameCellGeometry {
  QRect deficitIcon;
  QRect markIcon;
  QRect text;
};
NameCellGeometry nameCellGeometry(const QRect& cell, NameIcons icons);

// Reads the icons of a cell from PriceModel::NameIconsRole (a NameIcons
// value); cells without icons are drawn as usual.
class NameIconDelegate : public PriceCellDelegate {
  Q_OBJECT
 public:
  using PriceCellDelegate::PriceCellDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The lines a name is drawn in, in a cell tall enough for `lines` of
  // them: broken after the last word that fits (or inside a word longer
  // than the line), the last line cut with an ellipsis. One line when the
  // name fits it.
  static QStringList nameLines(const QString& text, const QFontMetrics& fm, int width, int lines);
};

}  // namespace lomerin

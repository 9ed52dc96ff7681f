#include "price/ui/NameIconDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <algorithm>

namespace lomerin {
namespace {

// A coloured rounded plate with a short white caption, on a transparent
// 42 x 18 picture. The special position plate stays narrower than the 32
// pixels its text indent leaves, so a marked goods plate drawn 34 pixels to
// the right never overlaps it.
QPixmap plate(int width, const QColor& color, const QString& caption) {
  QPixmap pm(kNameIconWidth, kNameIconHeight);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(1.5, 1.5, width - 3, kNameIconHeight - 3);
  QPainterPath path;
  path.addRoundedRect(r, 4, 4);
  p.fillPath(path, color);
  p.setPen(QPen(color.darker(140), 1));
  p.drawPath(path);
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(11);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(r, Qt::AlignCenter, caption);
  return pm;
}

}  // namespace

const QPixmap& nameIconPicture(int image) {
  static const QPixmap mark = plate(kNameIconWidth, QColor(0, 128, 96), QStringLiteral("DM"));
  static const QPixmap deficit = plate(30, QColor(214, 40, 40), QStringLiteral("!"));
  return image == 1 ? deficit : mark;
}

NameCellGeometry nameCellGeometry(const QRect& cell, NameIcons icons) {
  const NameCellLayout l = nameCellLayout(icons);
  NameCellGeometry g;
  const int top = cell.top() + (cell.height() - kNameIconHeight) / 2;
  if (l.deficitIconX >= 0) g.deficitIcon = QRect(cell.left() + l.deficitIconX, top, kNameIconWidth, kNameIconHeight);
  if (l.markIconX >= 0) g.markIcon = QRect(cell.left() + l.markIconX, top, kNameIconWidth, kNameIconHeight);
  g.text = cell.adjusted(std::min(l.textX, cell.width()), 0, 0, 0);
  return g;
}

void NameIconDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto icons = NameIcons(index.data(PriceModel::NameIconsRole).toInt() & 3);
  if (icons == NameIcons::None) {
    PriceCellDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QString text = opt.text;
  opt.text.clear();
  opt.features &= ~QStyleOptionViewItem::HasDecoration;
  opt.icon = QIcon();
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  // Background, selection and focus as any other cell, then the pictures
  // and the text in their places.
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

  const NameCellGeometry g = nameCellGeometry(opt.rect, icons);
  painter->save();
  painter->setClipRect(opt.rect);
  if (!g.deficitIcon.isNull()) painter->drawPixmap(g.deficitIcon.topLeft(), nameIconPicture(1));
  if (!g.markIcon.isNull()) painter->drawPixmap(g.markIcon.topLeft(), nameIconPicture(0));
  painter->restore();
  opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  drawText(painter, opt, g.text, text, textColor(opt), 0);
}

}  // namespace lomerin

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

QStringList NameIconDelegate::nameLines(const QString& text, const QFontMetrics& fm, int width, int lines) {
  if (width <= 0) return {};
  QStringList out;
  QString rest = text;
  while (!rest.isEmpty()) {
    if (int(out.size()) == lines - 1 || fm.horizontalAdvance(rest) <= width) {
      out << fm.elidedText(rest, Qt::ElideRight, width);
      break;
    }
    // The longest start that fits, broken after a word where there is one.
    qsizetype fit = 0;
    while (fit < rest.size() && fm.horizontalAdvance(rest.left(fit + 1)) <= width) ++fit;
    qsizetype cut = rest.lastIndexOf(u' ', fit);
    if (cut <= 0) cut = std::max<qsizetype>(fit, 1);
    out << rest.left(cut).trimmed();
    rest = rest.mid(cut).trimmed();
  }
  return out;
}

void NameIconDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto icons = NameIcons(index.data(PriceModel::NameIconsRole).toInt() & 3);
  // A row as tall as two lines (the larger fonts) takes a long name on two.
  const int lineHeight = option.fontMetrics.height();
  const bool twoLines = option.rect.height() >= 2 * lineHeight;
  if (icons == NameIcons::None && !twoLines) {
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
  const int margin = icons == NameIcons::None ? style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1 : 0;
  const QRect room = g.text.adjusted(margin, 0, -margin, 0);
  const QStringList lines = twoLines ? nameLines(text, opt.fontMetrics, room.width(), 2) : QStringList{text};
  if (lines.size() < 2) {
    drawText(painter, opt, g.text, text, textColor(opt), margin);
    return;
  }
  // The two lines around the middle of the cell.
  const int top = room.top() + (room.height() - 2 * lineHeight) / 2;
  for (int i = 0; i < 2; ++i)
    drawText(painter, opt, QRect(g.text.left(), top + i * lineHeight, g.text.width(), lineHeight), lines[i],
             textColor(opt), margin);
}

}  // namespace lomerin

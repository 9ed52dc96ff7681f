/*
 * Paints the program's icon in code, so it needs no image file. Each size is drawn afresh from one
 * set of 64-unit coordinates rather than scaled from a finished bitmap. Pixmaps need the GUI
 * application object, so it must exist before the call.
 */
#include "app/ui/ProgramIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace lomerin {
namespace {

// The cross of lomerin.svg, in its 64-unit square.
QPainterPath cross(double x, double y, double arm, double width) {
  QPainterPath p;
  p.setFillRule(Qt::WindingFill);  // the bars' crossing is filled, not cut out
  p.addRect(x, y, width, arm);
  // Half the difference centres the bar on the upright: cross(25, 10, 40, 14) shifts by 13, giving
  // x 12 to 52 and y 23 to 37.
  p.addRect(x - (arm - width) / 2, y + (arm - width) / 2, arm, width);
  return p.simplified();
}

QPixmap drawn(int size) {
  QPixmap pm(size, size);
  // A new pixmap's pixels are uninitialised; the corners outside the rounded square stay as filled
  // here.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);
  QLinearGradient face(0, 3, 0, 61);
  face.setColorAt(0, QColor(0x2f, 0x9e, 0x6b));
  face.setColorAt(1, QColor(0x1d, 0x6f, 0x4b));
  p.setPen(QPen(QColor(0x14, 0x53, 0x3a), 2));
  p.setBrush(face);
  p.drawRoundedRect(QRectF(3, 3, 58, 58), 11, 11);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPath(cross(25, 10, 40, 14));
  p.setBrush(QColor(0xe8, 0xf6, 0xef));
  p.drawPath(cross(27, 12, 36, 10));
  p.setBrush(QColor(0x0f, 0x3f, 0x2c));
  p.drawRoundedRect(QRectF(9, 50, 46, 3), 1.5, 1.5);
  p.setBrush(QColor(0xf2, 0xc1, 0x4e));
  p.drawRoundedRect(QRectF(11, 42, 7, 8), 1, 1);
  p.setBrush(QColor(0xe7, 0x6f, 0x51));
  p.drawRoundedRect(QRectF(46, 40, 8, 10), 1, 1);
  QPen arrow(QColor(0xf2, 0xc1, 0x4e), 3);
  arrow.setCapStyle(Qt::RoundCap);
  p.setPen(arrow);
  p.setBrush(Qt::NoBrush);
  // Angles are in sixteenths of a degree, negative being clockwise: from twelve o'clock to three,
  // ending near (55, 20.5) under the arrowhead.
  p.drawArc(QRectF(32, 9, 24 * 0.96, 24 * 0.96), 90 * 16, -90 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xf2, 0xc1, 0x4e));
  p.drawPolygon(QPolygonF({QPointF(51, 19), QPointF(55, 22), QPointF(57, 17)}));
  return pm;
}

}  // namespace

QIcon programIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(drawn(size));
  return icon;
}

}  // namespace lomerin

#include "documents/Report.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

namespace lomerin::report {

TextBox& Page::text(const QRectF& rect, const QString& value, double points, Align align, bool bold,
                    int frameWidth) {
  TextBox& t = texts.emplace_back();
  t.rect = rect;
  t.text = value;
  t.points = points;
  t.align = align;
  t.bold = bold;
  t.frameWidth = frameWidth;
  return t;
}

void Page::rule(double x1, double y1, double x2, double y2, double width) {
  rules.append(Rule{QPointF(x1, y1), QPointF(x2, y2), width});
}

void Page::frame(const QRectF& rect, int width) { frames.append(Frame{rect, width}); }

void Page::picture(const QRectF& rect, const QImage& image) { pictures.append(Picture{rect, image}); }

QString Page::allText() const {
  QStringList parts;
  parts.reserve(texts.size());
  for (const TextBox& t : texts) parts << t.text;
  return parts.join(u'\n');
}

QPointF Page::extent() const {
  double right = 0, bottom = 0;
  auto take = [&](const QRectF& r) {
    right = std::max(right, r.right());
    bottom = std::max(bottom, r.bottom());
  };
  for (const Frame& f : frames) take(f.rect);
  for (const TextBox& t : texts) take(t.rect);
  for (const Picture& p : pictures) take(p.rect);
  for (const Rule& r : rules) take(QRectF(r.from, r.to).normalized());
  return {right, bottom};
}

QRectF printableArea(Orientation orientation) {
  const double shortSide = 210 * kMillimetre, longSide = 297 * kMillimetre;
  const double w = orientation == Orientation::Landscape ? longSide : shortSide;
  const double h = orientation == Orientation::Landscape ? shortSide : longSide;
  return QRectF(0, 0, w - 2 * kPageMargin, h - 2 * kPageMargin);
}

double fitScale(const Document& doc) {
  const QRectF area = printableArea(doc.orientation);
  double right = 0, bottom = 0;
  for (const Page& p : doc.pages) {
    const QPointF e = p.extent();
    right = std::max(right, e.x());
    bottom = std::max(bottom, e.y());
  }
  double scale = 1;
  if (right > area.width()) scale = std::min(scale, area.width() / right);
  if (bottom > area.height()) scale = std::min(scale, area.height() / bottom);
  return scale;
}

namespace {

int alignmentFlags(Align a) {
  switch (a) {
    case Align::Center:
      return Qt::AlignHCenter;
    case Align::Right:
      return Qt::AlignRight;
    case Align::Left:
      break;
  }
  return Qt::AlignLeft;
}

// Fonts by size and weight, in the point size that comes out at the design
// size on a device of this resolution under the painter's scaling.
class FontCache {
 public:
  explicit FontCache(double deviceDpi) : dpi_(deviceDpi) {
    base_.setFamily(QStringLiteral("DejaVu Sans"));
    base_.setStyleHint(QFont::SansSerif);
  }
  QFont get(double points, bool bold) {
    for (const Entry& e : entries_)
      if (e.points == points && e.bold == bold) return e.font;
    QFont f = base_;
    f.setPointSizeF(points * kUnitsPerInch / dpi_);
    f.setBold(bold);
    entries_.append(Entry{points, bold, f});
    return entries_.last().font;
  }

 private:
  struct Entry {
    double points;
    bool bold;
    QFont font;
  };
  double dpi_;
  QFont base_;
  QList<Entry> entries_;
};

QPen linePen(double width) {
  QPen pen(Qt::black);
  pen.setWidthF(std::max(0.5, width * 0.75));
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

}  // namespace

void paintPage(QPainter& painter, const Page& page, double scale) {
  QPaintDevice* device = painter.device();
  const double dpi = device ? device->logicalDpiY() : kUnitsPerInch;
  const double dpiX = device ? device->logicalDpiX() : kUnitsPerInch;
  painter.save();
  painter.scale(dpiX / kUnitsPerInch * scale, dpi / kUnitsPerInch * scale);
  painter.setBrush(Qt::NoBrush);

  for (const Picture& p : page.pictures) {
    if (p.image.isNull()) continue;
    QSizeF size = p.image.size();
    size.scale(p.rect.size(), Qt::KeepAspectRatio);
    const QRectF target(p.rect.topLeft(), size);
    painter.drawImage(target, p.image);
  }
  for (const Frame& f : page.frames) {
    painter.setPen(linePen(f.width));
    painter.drawRect(f.rect);
  }
  for (const Rule& r : page.rules) {
    painter.setPen(linePen(r.width));
    painter.drawLine(r.from, r.to);
  }
  FontCache fonts(dpi);
  const QPen textPen(Qt::black);
  for (const TextBox& t : page.texts) {
    if (t.frameWidth > 0) {
      painter.setPen(linePen(t.frameWidth));
      painter.drawRect(t.rect);
    }
    if (t.text.isEmpty()) continue;
    painter.setPen(textPen);
    const QRectF inner = t.rect.adjusted(2, 0, -2, 0);
    const QFont font = fonts.get(t.points, t.bold);
    painter.setFont(font);
    // A single word (a date, a number, a code) that is wider than its box
    // cannot wrap: it is set smaller, down to two thirds of its size,
    // rather than cut.
    if (t.text.size() <= 24 && !t.text.contains(u' ') && !t.text.contains(u'\n')) {
      const double width = QFontMetricsF(font, device).horizontalAdvance(t.text);
      if (width > inner.width() && width > 0) {
        const double points = std::max(t.points * 2 / 3, t.points * inner.width() / width * 0.98);
        painter.setFont(fonts.get(points, t.bold));
      }
    }
    painter.setClipRect(t.rect);
    painter.drawText(inner, alignmentFlags(t.align) | Qt::AlignVCenter | Qt::TextWordWrap, t.text);
    painter.setClipping(false);
  }
  painter.restore();
}

void setPageLayout(QPagedPaintDevice& device, Orientation orientation) {
  const QPageLayout layout(QPageSize(QPageSize::A4),
                           orientation == Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                           QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
  device.setPageLayout(layout);
}

void paintDocument(QPainter& painter, QPagedPaintDevice& device, const Document& doc) {
  const double scale = fitScale(doc);
  for (int i = 0; i < doc.pageCount(); ++i) {
    if (i > 0) device.newPage();
    paintPage(painter, doc.pages[i], scale);
  }
}

bool writePdf(const Document& doc, const QString& path, QString* error) {
  QPdfWriter writer(path);
  writer.setResolution(300);
  writer.setCreator(QStringLiteral("Lomerin"));
  writer.setTitle(doc.title);
  setPageLayout(writer, doc.orientation);
  QPainter painter;
  if (!painter.begin(&writer)) {
    if (error) *error = QStringLiteral("Не удается записать файл \"%1\"").arg(path);
    return false;
  }
  paintDocument(painter, writer, doc);
  painter.end();
  if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0) {
    if (error) *error = QStringLiteral("Не удается записать файл \"%1\"").arg(path);
    return false;
  }
  return true;
}

}  // namespace lomerin::report

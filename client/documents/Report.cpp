/*
 * Stores positioned texts, lines and pictures on pages, works out the size and scale they are set
 * in, and paints them on any painter or into a PDF. Text is measured on a small 96-dpi image
 * rather than on the target device, so a size found once serves screen, printer and PDF alike.
 * writePdf hands documents of pictures alone to writePicturePdf; others go through paintDocument,
 * which asks pageScale for each page and paints it with paintPage. Font metrics and decoded
 * pictures are cached per thread, and paintDocument drops the pictures when it is done.
 */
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
#include <cmath>

#include "core/FontFamilies.h"
#include "documents/PicturePdf.h"

namespace lomerin::report {

// The returned reference lets the caller adjust the box, but only until the next text is added to
// the page, which may move the list's elements.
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

void Page::picture(const QRectF& rect, const QImage& image) {
  pictures.append(Picture{rect, image, {}, image.size()});
}

// Nothing is decoded here, so the caller has to supply the size in pixels; PictureCache decodes
// the bytes when the page is painted.
void Page::picture(const QRectF& rect, const QByteArray& encoded, const QSize& pixels) {
  pictures.append(Picture{rect, QImage(), encoded, pixels});
}

QString Page::allText() const {
  QStringList parts;
  parts.reserve(texts.size());
  for (const TextBox& t : texts) parts << t.text;
  return parts.join(u'\n');
}

// Measured from the page's origin, so an empty page gives (0, 0). Line widths are not counted.
QPointF Page::extent() const {
  double right = 0, bottom = 0;
  auto take = [&](const QRectF& r) {
    right = std::max(right, r.right());
    bottom = std::max(bottom, r.bottom());
  };
  for (const Frame& f : frames) take(f.rect);
  for (const TextBox& t : texts) take(t.rect);
  for (const Picture& p : pictures) take(p.rect);
  // A rule may run leftwards or upwards; normalizing puts its larger coordinates at right and
  // bottom, where take reads them.
  for (const Rule& r : rules) take(QRectF(r.from, r.to).normalized());
  return {right, bottom};
}

// A4 less 10 mm on each side: landscape is 277 by 190 mm, about 1046.9 by 718.1 units.
QRectF printableArea(Orientation orientation) {
  const double shortSide = 210 * kMillimetre, longSide = 297 * kMillimetre;
  const double w = orientation == Orientation::Landscape ? longSide : shortSide;
  const double h = orientation == Orientation::Landscape ? shortSide : longSide;
  return QRectF(0, 0, w - 2 * kPageMargin, h - 2 * kPageMargin);
}

namespace {
// Never enlarges: an extent inside the area keeps scale 1. One 1060 wide on 1046.9 gives about
// 0.988, and the tighter of the two directions wins.
double fitting(double right, double bottom, const QRectF& area) {
  double scale = 1;
  if (right > area.width()) scale = std::min(scale, area.width() / right);
  if (bottom > area.height()) scale = std::min(scale, area.height() / bottom);
  return scale;
}
}  // namespace

// A document that leaves designExtent unset gets scale 1, as a default QSizeF is negative both
// ways.
double designScale(const Document& doc) {
  return fitting(doc.designExtent.width(), doc.designExtent.height(), printableArea(doc.orientation));
}

// A page number outside the document gets the design scale instead of reading past the list.
double pageScale(const Document& doc, int page) {
  const double design = designScale(doc);
  if (page < 0 || page >= doc.pageCount()) return design;
  const QPointF e = doc.pages[page].extent();
  return std::min(design, fitting(e.x(), e.y(), printableArea(doc.orientation)));
}

double fitScale(const Document& doc) {
  double scale = designScale(doc);
  for (int i = 0; i < doc.pageCount(); ++i) scale = std::min(scale, pageScale(doc, i));
  return scale;
}

// Dividing by the scale turns the paper's height into the larger height that shrinks onto it: at
// 0.988, 718.1 units become about 727. Set orientation and designExtent before calling this.
double pageRoom(const Document& doc) { return printableArea(doc.orientation).height() / designScale(doc); }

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

// Texts are laid out at kFontScale times their design size and drawn
// scaled down by as much: glyph advances at that size are exact enough
// that a text measured once fits wherever it is painted.
constexpr double kFontScale = 8;
// What a fitted text may take of its box's width: room for the rounding
// of one device against another.
constexpr double kWidthSlack = 0.985;
// The floor at which fittedPoints stops shrinking.
constexpr double kSmallestPoints = 2.5;

const QString& family() {
  static const QString f = documentFontFamily();
  return f;
}

// A font whose logical size on a device of `dpi` is kFontScale times the
// design size of `points`.
QFont makeFont(double points, bool bold, double dpi) {
  QFont f(family());
  f.setStyleHint(QFont::SansSerif);
  f.setHintingPreference(QFont::PreferNoHinting);
  // The dpi cancels out when the device turns points into pixels. At 300 dpi, 8 points become 8 *
  // 8 * 96 / 300 = 20.48, which is 85.3 pixels, the same as 64 points at 96 dpi.
  f.setPointSizeF(points * kFontScale * kUnitsPerInch / dpi);
  f.setBold(bold);
  return f;
}

// Fonts by size and weight for one device resolution.
class FontCache {
 public:
  explicit FontCache(double dpi) : dpi_(dpi) {}
  // The reference holds until the next call, since adding a font may move the entries; paintPage
  // hands it to setFont at once.
  const QFont& get(double points, bool bold) {
    for (const Entry& e : entries_)
      if (e.points == points && e.bold == bold) return e.font;
    entries_.append(Entry{points, bold, makeFont(points, bold, dpi_)});
    return entries_.last().font;
  }

 private:
  struct Entry {
    double points;
    bool bold;
    QFont font;
  };
  double dpi_;
  QList<Entry> entries_;
};

// The measuring side: metrics on a 96-dpi image, so that one unit of the
// metrics is kFontScale^-1 design units.
class Measures {
 public:
  Measures() : device_(1, 1, QImage::Format_RGB32) {
    const int dpm = int(kUnitsPerInch / 0.0254 + 0.5);
    device_.setDotsPerMeterX(dpm);
    device_.setDotsPerMeterY(dpm);
  }
  const QFontMetricsF& get(double points, bool bold) {
    for (const Entry& e : entries_)
      if (e.points == points && e.bold == bold) return e.metrics;
    // Fitting tries many odd sizes, so the cache is emptied now and then to stay small. A
    // reference from an earlier call is dead after that.
    if (entries_.size() > 64) entries_.clear();
    entries_.append(Entry{points, bold, QFontMetricsF(makeFont(points, bold, kUnitsPerInch), &device_)});
    return entries_.last().metrics;
  }

 private:
  struct Entry {
    double points;
    bool bold;
    QFontMetricsF metrics;
  };
  QImage device_;
  QList<Entry> entries_;
};

Measures& measures() {
  // One instance per thread, so measuring needs no lock.
  thread_local Measures m;
  return m;
}

// Widths 1, 2 and 3 are drawn 0.75, 1.5 and 2.25 units thick, and nothing goes below 0.5. The
// miter join keeps frame corners square.
QPen linePen(double width) {
  QPen pen(Qt::black);
  pen.setWidthF(std::max(0.5, width * 0.75));
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

// Decoded pictures of the pages painted last: a preview that shows two
// pages at once does not decode them again for every paint.
class PictureCache {
 public:
  // A file is recognized by the address of its bytes, not by comparing them; copies of a
  // QByteArray share that address until one is changed. Bytes that cannot be decoded give a null
  // image, which is kept too and not tried again while its entry lasts.
  QImage get(const Picture& p) {
    if (!p.image.isNull() || p.encoded.isEmpty()) return p.image;
    for (const Entry& e : entries_)
      if (e.encoded.constData() == p.encoded.constData()) return e.image;
    // The entry decoded first goes, however recently it was used.
    if (entries_.size() >= 2) entries_.removeFirst();
    entries_.append(Entry{p.encoded, QImage::fromData(p.encoded)});
    return entries_.last().image;
  }
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    QByteArray encoded;  // held, so that its address stays its own
    QImage image;
  };
  QList<Entry> entries_;
};

PictureCache& pictureCache() {
  thread_local PictureCache c;
  return c;
}

}  // namespace

QSizeF textSize(const QString& text, double points, bool bold, double width) {
  if (text.isEmpty()) return {0, 0};
  const QFontMetricsF& fm = measures().get(points, bold);
  const double k = kFontScale;
  // Text without line breaks that fits on one line needs only its advance; anything else goes
  // through the slower wrapping below.
  if (!text.contains(u'\n')) {
    const double advance = fm.horizontalAdvance(text);
    if (advance <= width * k) return {advance / k, fm.height() / k};
  }
  // The height of 1e9 leaves the wrapped text unbounded downwards, so its full height comes back.
  const QRectF r = fm.boundingRect(QRectF(0, 0, width * k, 1e9), Qt::TextWordWrap | Qt::AlignLeft, text);
  return {r.width() / k, r.height() / k};
}

namespace {
// The height the lines of a text need: their line spacing, less the
// leading and the room for accents above the first line, which may stand
// outside the box.
double inkHeight(const QSizeF& size, double points, bool bold) {
  if (size.height() <= 0) return 0;
  const QFontMetricsF& fm = measures().get(points, bold);
  // Font height is ascent plus descent, so the spare part is a fifth of the ascent: with ascent 80
  // and descent 16 it is 96 - 64 - 16 = 16, or 2 design units.
  const double spare = std::max(0.0, (fm.height() - fm.ascent() * 0.8 - fm.descent()) / kFontScale);
  return size.height() - spare;
}
}  // namespace

// Takes off the same padding and slack as fittedPoints, so a box made this high keeps its text at
// full size unless a word is too wide. The floor of 1 keeps the width positive in a very narrow
// box.
double textBoxHeight(const QString& text, double points, bool bold, double boxWidth) {
  const QSizeF s = textSize(text, points, bold, std::max(1.0, boxWidth - 2 * kTextPadding) * kWidthSlack);
  return inkHeight(s, points, bold);
}

double fittedPoints(const TextBox& t) {
  // The result is kept in the box and not worked out again, so rect, text, points and bold must be
  // final before the first call.
  if (t.fitted > 0) return t.fitted;
  const double width = (t.rect.width() - 2 * kTextPadding) * kWidthSlack;
  const double height = t.rect.height();
  double p = t.points;
  if (!t.text.isEmpty() && width > 0 && height > 0) {
    const bool oneWord = !t.text.contains(u' ') && !t.text.contains(u'\n');
    for (int round = 0; round < 40; ++round) {
      const QSizeF s = textSize(t.text, p, t.bold, width);
      const double ink = inkHeight(s, p, t.bold);
      if (s.width() <= width && ink <= height) break;
      // The direction that overflows more sets the ratio. A single word 120 wide in 90 gives 0.75,
      // so 8 points become 6; wrapped text needing twice the height gives a root of 0.71, raised
      // to 0.8, so 8 become 6.4. Both branches shrink by at least a little each round.
      const double r = std::min(s.width() > width ? width / s.width() : 1.0, ink > height ? height / ink : 1.0);
      // One line shrinks in proportion; wrapped lines by steps, since a
      // smaller size may need fewer lines.
      p *= oneWord ? std::min(r, 0.99) : std::clamp(std::sqrt(r), 0.8, 0.97);
      if (p <= kSmallestPoints) {
        p = kSmallestPoints;
        break;
      }
    }
  }
  t.fitted = p;
  return p;
}

void paintPage(QPainter& painter, const Page& page, double scale) {
  QPaintDevice* device = painter.device();
  const double dpi = device ? device->logicalDpiY() : kUnitsPerInch;
  const double dpiX = device ? device->logicalDpiX() : kUnitsPerInch;
  painter.save();
  // From here on one painter unit is one design unit times scale, whatever the device's
  // resolution.
  painter.scale(dpiX / kUnitsPerInch * scale, dpi / kUnitsPerInch * scale);
  painter.setBrush(Qt::NoBrush);

  // Pictures come first, so that frames, rules and texts lie on top of them.
  for (const Picture& p : page.pictures) {
    const QImage image = pictureCache().get(p);
    if (image.isNull()) continue;
    QSizeF size = image.size();
    // A picture of 1000 by 2000 in a box of 700 by 1000 becomes 500 by 1000 and starts 100 units
    // in from the left, at the box's top.
    size.scale(p.rect.size(), Qt::KeepAspectRatio);
    const QRectF target(p.rect.left() + (p.rect.width() - size.width()) / 2, p.rect.top(), size.width(),
                        size.height());
    painter.drawImage(target, image);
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
    const double k = kFontScale;
    const QRectF inner = t.rect.adjusted(kTextPadding, 0, -kTextPadding, 0);
    painter.setFont(fonts.get(fittedPoints(t), t.bold));
    // The inner save keeps the reduction by kFontScale to this one text; the rectangle is enlarged
    // by as much, so it lands where the box is.
    painter.save();
    painter.scale(1 / k, 1 / k);
    painter.drawText(QRectF(inner.topLeft() * k, inner.size() * k),
                     alignmentFlags(t.align) | Qt::AlignVCenter | Qt::TextWordWrap, t.text);
    painter.restore();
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
  for (int i = 0; i < doc.pageCount(); ++i) {
    // The device opens with its first page ready, so a new page is asked for only between pages.
    if (i > 0) device.newPage();
    paintPage(painter, doc.pages[i], pageScale(doc, i));
  }
  releaseDecodedPictures();
}

void releaseDecodedPictures() { pictureCache().clear(); }

bool writePdf(const Document& doc, const QString& path, QString* error) {
  // Scans go into the file as they came.
  if (picturesOnly(doc)) return writePicturePdf(doc, path, error);
  QPdfWriter writer(path);
  writer.setResolution(300);
  writer.setCreator(QStringLiteral("Lomerin"));
  writer.setTitle(doc.title);
  // The layout must be set before the painter begins, or the first page would not have it.
  setPageLayout(writer, doc.orientation);
  QPainter painter;
  if (!painter.begin(&writer)) {
    if (error) *error = QStringLiteral("Не удается записать файл \"%1\"").arg(path);
    return false;
  }
  paintDocument(painter, writer, doc);
  // Ending the painter completes the PDF, so the file can be checked only after this.
  painter.end();
  if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0) {
    if (error) *error = QStringLiteral("Не удается записать файл \"%1\"").arg(path);
    return false;
  }
  return true;
}

}  // namespace lomerin::report

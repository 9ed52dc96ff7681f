#pragma once
// The printed documents' model: pages of positioned objects in design units
// of 1/96 inch, measured from the top left corner of the printable area.
// Documents are laid out once into this model; the renderer paints any page
// of it on demand (preview, printer, PDF). Page-break decisions are made by
// the documents while they build the model; the renderer only paints.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;
class QPagedPaintDevice;

namespace lomerin::report {

enum class Align { Left, Center, Right };

// A text box: the text is wrapped at word boundaries inside its rectangle,
// vertically centred; a text that does not fit (a number wider than its
// cell, more lines than the box holds) is set smaller until it does, so
// nothing is ever cut. frameWidth 0 draws no frame.
struct TextBox {
  QRectF rect;
  QString text;
  double points = 8;
  bool bold = false;
  Align align = Align::Left;
  int frameWidth = 0;
  // The size the text is set in (fittedPoints), once it was worked out.
  mutable double fitted = 0;
};

// A straight rule.
struct Rule {
  QPointF from, to;
  double width = 1;
};

// A rectangle (frame width 1, 2 or 3).
struct Frame {
  QRectF rect;
  int width = 1;
};

// A picture, as large as its rectangle allows keeping its proportions,
// centred across it. It is held decoded (`image`) or as its file
// (`encoded`, e.g. a JPEG scan), which is decoded only while its page is
// painted, so that a long run of scans does not sit in memory decoded.
struct Picture {
  QRectF rect;
  QImage image;
  QByteArray encoded;
  QSize pixels;  // the picture's size
};

enum class Orientation { Portrait, Landscape };

struct Page {
  QList<Frame> frames;
  QList<Rule> rules;
  QList<Picture> pictures;
  QList<TextBox> texts;
  // What the document placed here, for the page-break rules: the numbers
  // of the table rows (from 1) and whether the totals stand on this page.
  QList<int> rows;
  bool totals = false;

  TextBox& text(const QRectF& rect, const QString& text, double points = 8, Align align = Align::Left,
                bool bold = false, int frameWidth = 0);
  void rule(double x1, double y1, double x2, double y2, double width = 1);
  void frame(const QRectF& rect, int width = 1);
  void picture(const QRectF& rect, const QImage& image);
  void picture(const QRectF& rect, const QByteArray& encoded, const QSize& pixels);
  // Every text of the page joined by line breaks (for tests and search).
  QString allText() const;
  // The lowest and rightmost point any object reaches.
  QPointF extent() const;
};

struct Document {
  QString title;
  Orientation orientation = Orientation::Portrait;
  QList<Page> pages;
  // How far the fullest pages of this kind of document reach with ordinary
  // content (the page rules' longest tables, the footer under them). Every
  // page is printed at the scale that fits this (its design scale), so that
  // the size does not change with the number of rows; a page whose own
  // content reaches further (a header of long requisites) is set smaller,
  // that page alone. The documents break their tables so that their pages
  // fit at the design scale.
  QSizeF designExtent;

  Page& addPage() { return pages.emplace_back(); }
  Page& lastPage() { return pages.last(); }
  int pageCount() const { return int(pages.size()); }
};

// Page-size facts shared by the renderer and the documents: A4 with 10 mm
// margins, in design units.
inline constexpr double kUnitsPerInch = 96.0;
inline constexpr double kMillimetre = kUnitsPerInch / 25.4;
inline constexpr double kPageMargin = 10 * kMillimetre;
// The printable area of an A4 page.
QRectF printableArea(Orientation orientation);

// Texts as the renderer sets them, in design units: the document's font
// (Tahoma, or its stand-in) at `points`, without hinting, so that the same
// text takes the same room on the screen, in a PDF and on a printer.
inline constexpr double kTextPadding = 2;  // left and right inside a box
// The room a text takes wrapped at word boundaries in `width`; a word
// wider than `width` makes the result wider.
QSizeF textSize(const QString& text, double points, bool bold, double width);
// The height a text box needs for `text` wrapped in a box `boxWidth` wide
// (the padding taken off), the line's leading above the first line not
// counted.
double textBoxHeight(const QString& text, double points, bool bold, double boxWidth);
// The size the box's text is set in: its own when it fits, else smaller
// until it fits across and down.
double fittedPoints(const TextBox& box);

// The scale of the document's ordinary pages: the one that fits its
// designExtent into the printable area (at most 1: a document that fits
// is printed at its design size).
double designScale(const Document& doc);
// The scale page `page` is printed at: the design scale, or less where
// the page's own content needs it.
double pageScale(const Document& doc, int page);
// The smallest scale of any page (the design scale for a document whose
// pages all fit at it).
double fitScale(const Document& doc);
// The height a page has at the design scale, in design units.
double pageRoom(const Document& doc);

// Paints one page with the painter's origin at the top left corner of the
// printable area; `scale` shrinks the design (pageScale), the device's
// resolution is taken from the painter's device.
void paintPage(QPainter& painter, const Page& page, double scale);

// Paints every page on a paged device (QPdfWriter, QPrinter) whose page
// layout is already set: A4, the document's orientation, 10 mm margins.
void paintDocument(QPainter& painter, QPagedPaintDevice& device, const Document& doc);

// Drops the decoded pictures kept for the pages painted last (a preview
// that closes, a document written).
void releaseDecodedPictures();

// Sets A4, orientation and margins on a paged device.
void setPageLayout(QPagedPaintDevice& device, Orientation orientation);

// Writes the document as PDF. False with the error text when it cannot be
// written.
bool writePdf(const Document& doc, const QString& path, QString* error = nullptr);

}  // namespace lomerin::report

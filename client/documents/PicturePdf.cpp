/*
 * Writes a document made of pictures straight into a PDF file, without painting its pages. JPEG
 * data the PDF can carry goes in unchanged after its headers are checked; other pictures are
 * decoded and deflated. writePicturePdf numbers the objects first, then writes them through
 * PdfFile, which notes where each begins for the table at the file's end. The file takes its final
 * place only when that table is written and committed.
 */
#include "documents/PicturePdf.h"

#include <QByteArrayView>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QStringList>

namespace lomerin::report {

// Walks the segments from the start mark to the first frame header, which holds the size and the
// component count. Nothing is returned for data that is cut short, malformed or coded in an
// unsupported way, and the caller then decodes the picture instead.
std::optional<JpegFacts> readJpegFacts(const QByteArray& bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype size = bytes.size();
  if (size < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  bool adobe = false;
  qsizetype pos = 2;
  while (pos + 4 <= size) {
    if (b[pos] != 0xFF) return std::nullopt;
    const unsigned char marker = b[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
      pos += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // image data before any frame header
    // The length is big-endian and counts its own two bytes but not the marker: 00 11 means 17, so
    // the next marker stands at pos + 19. A length below 2 would be impossible, and one past the
    // end means cut data.
    const qsizetype length = (qsizetype(b[pos + 2]) << 8) | b[pos + 3];
    if (length < 2 || pos + 2 + length > size) return std::nullopt;
    const unsigned char* segment = b + pos + 4;
    if (marker == 0xEE && length >= 7 && QByteArrayView(reinterpret_cast<const char*>(segment), 5) == "Adobe")
      adobe = true;
    // Baseline, extended sequential and progressive frames, Huffman coded:
    // what a PDF reader's DCT decoder takes. Lossless and arithmetic coded
    // frames are not.
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      // The length's two bytes and the six read below make 8; a shorter segment would be read past
      // its end.
      if (length < 8) return std::nullopt;
      const int precision = segment[0];
      const int height = (segment[1] << 8) | segment[2];
      const int width = (segment[3] << 8) | segment[4];
      const int components = segment[5];
      if (precision != 8 || width <= 0 || height <= 0 || (components != 1 && components != 3 && components != 4))
        return std::nullopt;
      return JpegFacts{QSize(width, height), components, adobe && components == 4};
    }
    // C4, C8 and CC lie in the range of frame markers but start no frame (C4 holds the Huffman
    // tables), so they are skipped like other segments.
    if (marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return std::nullopt;
    pos += 2 + length;
  }
  return std::nullopt;
}

// A document with no picture at all gives false, as does one with a single text, rule or frame.
bool picturesOnly(const Document& doc) {
  bool any = false;
  for (const Page& p : doc.pages) {
    if (!p.texts.isEmpty() || !p.rules.isEmpty() || !p.frames.isEmpty()) return false;
    any = any || !p.pictures.isEmpty();
  }
  return any;
}

namespace {

// A picture as the PDF holds it: its stream's dictionary entries and data.
struct ImageStream {
  QSize pixels;
  QByteArray dictionary;  // "/ColorSpace ... /Filter ..."
  QByteArray data;
};

std::optional<ImageStream> jpegStream(const QByteArray& encoded) {
  const std::optional<JpegFacts> facts = readJpegFacts(encoded);
  if (!facts) return std::nullopt;
  ImageStream s;
  s.pixels = facts->pixels;
  const char* space = facts->components == 1 ? "/DeviceGray" : facts->components == 3 ? "/DeviceRGB" : "/DeviceCMYK";
  s.dictionary = QByteArray("/ColorSpace ") + space + " /BitsPerComponent 8 /Filter /DCTDecode";
  // Adobe's four-component JPEGs hold their inks inverted; this array makes the reader turn each
  // channel back.
  if (facts->adobeInverted) s.dictionary += " /Decode [1 0 1 0 1 0 1 0]";
  s.data = encoded;  // shares the bytes: nothing is copied
  return s;
}

// Any other picture, decoded once and kept losslessly: grey or RGB bytes,
// deflated; transparency over white paper.
std::optional<ImageStream> flateStream(const Picture& p) {
  QImage image = p.image.isNull() ? QImage::fromData(p.encoded) : p.image;
  if (image.isNull()) return std::nullopt;
  // Taken before the conversion, and false for grey pictures with transparency: those are
  // flattened to RGB, so they need three channels.
  const bool grey = image.isGrayscale() && !image.hasAlphaChannel();
  if (image.hasAlphaChannel()) {
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    image = std::move(flat);
  } else {
    image = image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  }
  const int channels = grey ? 1 : 3;
  ImageStream s;
  s.pixels = image.size();
  const qsizetype rowBytes = qsizetype(image.width()) * channels;
  QByteArray raw;
  raw.reserve(rowBytes * image.height());
  for (int y = 0; y < image.height(); ++y)
    raw.append(reinterpret_cast<const char*>(image.constScanLine(y)), rowBytes);
  // Lets the pixels go before compressing, so that a large picture is not held in decoded form
  // twice.
  image = QImage();
  QByteArray z = qCompress(raw, 6);
  raw = QByteArray();
  z.remove(0, 4);  // qCompress's length in front of the zlib stream
  s.dictionary = QByteArray("/ColorSpace ") + (grey ? "/DeviceGray" : "/DeviceRGB") +
                 " /BitsPerComponent 8 /Filter /FlateDecode";
  s.data = std::move(z);
  return s;
}

// Fixed notation, as PDF has no exponent form for numbers.
QByteArray number(double v) { return QByteArray::number(v, 'f', 3); }

// A text string of the document's information, as UTF-16 with its mark.
QByteArray textString(const QString& text) {
  QByteArray hex = "<FEFF";
  // Four hex digits per UTF-16 unit: "Я" becomes 042F. Brackets and backslashes in a title
  // therefore need no escaping.
  for (QChar c : text) hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
  return hex + '>';
}

// Writes the objects and keeps their offsets. Each object goes through begin, its content and end,
// in any order of numbers, and finish comes last. QSaveFile writes to a temporary file, so without
// a successful commit an existing file at the path stays as it was.
class PdfFile {
 public:
  explicit PdfFile(const QString& path) : file_(path) {}
  bool open() { return file_.open(QIODevice::WriteOnly); }
  void begin(int object) {
    if (offsets_.size() <= object) offsets_.resize(object + 1, -1);
    offsets_[object] = file_.pos();
    write(QByteArray::number(object) + " 0 obj\n");
  }
  void end() { write("endobj\n"); }
  void stream(const QByteArray& dictionary, const QByteArray& data) {
    write("<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n");
    write(data);
    write("\nendstream\n");
  }
  // After the first failed write nothing more is written; the failure is kept and reported by
  // finish, so callers need not check each call.
  void write(const QByteArray& bytes) {
    if (ok_ && file_.write(bytes) != bytes.size()) ok_ = false;
  }
  bool finish(int infoObject) {
    const qint64 xref = file_.pos();
    write("xref\n0 " + QByteArray::number(offsets_.size()) + "\n0000000000 65535 f \n");
    // Readers find an entry by its number, so each must take exactly 20 bytes: ten digits and the
    // ten characters after them. Entry 0 is the fixed free entry written above.
    for (qsizetype i = 1; i < offsets_.size(); ++i)
      write(QByteArray::number(offsets_[i]).rightJustified(10, '0') + " 00000 n \n");
    write("trailer\n<< /Size " + QByteArray::number(offsets_.size()) + " /Root 1 0 R /Info " +
          QByteArray::number(infoObject) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    return ok_ && file_.commit();
  }
  QString errorString() const { return file_.errorString(); }

 private:
  QSaveFile file_;
  // Starts with the place of object 0, which is never written as an object.
  QList<qint64> offsets_{-1};
  bool ok_ = true;
};

}  // namespace

// Only pictures are written, so picturesOnly should hold for the document. On failure it returns
// false and, when error is given, puts there the path and the reason if one is known.
bool writePicturePdf(const Document& doc, const QString& path, QString* error) {
  auto failed = [&](const QString& why) {
    if (error) {
      *error = QStringLiteral("Не удается записать файл \"%1\"").arg(path);
      if (!why.isEmpty()) *error += QStringLiteral(": ") + why;
    }
    return false;
  };
  const bool landscape = doc.orientation == Orientation::Landscape;
  constexpr double kPoint = 72.0 / kUnitsPerInch;
  const double pageWidth = (landscape ? 297 : 210) * kMillimetre * kPoint;
  const double pageHeight = (landscape ? 210 : 297) * kMillimetre * kPoint;

  // Object numbers: the catalogue, the page tree, the information, then
  // each page, its contents and its pictures.
  const int catalogue = 1, tree = 2, info = 3;
  // Numbers are fixed before writing because the page tree names its pages ahead of them. A first
  // page with two pictures takes 4 for itself, 5 for its contents, 6 and 7 for the pictures; the
  // next page is 8.
  QList<int> pageObjects;
  int next = 4;
  for (const Page& p : doc.pages) {
    pageObjects << next;
    next += 2 + int(p.pictures.size());
  }

  PdfFile pdf(path);
  if (!pdf.open()) return failed(pdf.errorString());
  // The bytes above 127 in the second line tell transfer programs that the file is binary.
  pdf.write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  pdf.begin(catalogue);
  pdf.write("<< /Type /Catalog /Pages 2 0 R >>\n");
  pdf.end();
  QByteArray kids;
  for (int k : pageObjects) kids += QByteArray::number(k) + " 0 R ";
  pdf.begin(tree);
  pdf.write("<< /Type /Pages /Kids [ " + kids + "] /Count " + QByteArray::number(pageObjects.size()) + " >>\n");
  pdf.end();
  pdf.begin(info);
  pdf.write("<< /Title " + textString(doc.title) + " /Creator (Lomerin) /Producer (Lomerin) >>\n");
  pdf.end();

  for (int i = 0; i < doc.pageCount(); ++i) {
    const Page& page = doc.pages[i];
    const double scale = pageScale(doc, i);
    const int pageObject = pageObjects[i], contents = pageObject + 1;
    QByteArray resources, drawing;
    for (qsizetype k = 0; k < page.pictures.size(); ++k) {
      const Picture& p = page.pictures[k];
      std::optional<ImageStream> image;
      // Encoded data is tried as a JPEG first; an already decoded picture, or data jpegStream
      // refuses, goes through flateStream.
      if (p.image.isNull()) image = jpegStream(p.encoded);
      if (!image) image = flateStream(p);
      if (!image) return failed(QStringLiteral("изображение на странице %1 не читается").arg(i + 1));
      // As paintPage places it: as large as the rectangle allows, keeping
      // its proportions, centred across, at the rectangle's top.
      QSizeF size = image->pixels;
      size.scale(p.rect.size(), Qt::KeepAspectRatio);
      const double left = (kPageMargin + (p.rect.left() + (p.rect.width() - size.width()) / 2) * scale) * kPoint;
      const double top = (kPageMargin + p.rect.top() * scale) * kPoint;
      const double w = size.width() * scale * kPoint, h = size.height() * scale * kPoint;
      const int object = contents + 1 + int(k);
      const QByteArray name = "/Im" + QByteArray::number(k);
      resources += name + ' ' + QByteArray::number(object) + " 0 R ";
      // A PDF picture is a unit square, stretched to w by h and moved by its lower left corner.
      // Heights count up from the page's foot: on a page 842 high, a picture 200 high with its top
      // at 50 is placed at 592. q and Q keep the matrix from reaching the next picture.
      drawing += "q " + number(w) + " 0 0 " + number(h) + ' ' + number(left) + ' ' + number(pageHeight - top - h) +
                 " cm " + name + " Do Q\n";
      pdf.begin(object);
      pdf.stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(image->pixels.width()) + " /Height " +
                     QByteArray::number(image->pixels.height()) + ' ' + image->dictionary,
                 image->data);
      pdf.end();
    }
    // The page and its contents follow the pictures, as resources and drawing are complete only
    // after the loop.
    pdf.begin(pageObject);
    pdf.write("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(pageWidth) + ' ' + number(pageHeight) +
              "] /Resources << /XObject << " + resources + ">> >> /Contents " + QByteArray::number(contents) +
              " 0 R >>\n");
    pdf.end();
    pdf.begin(contents);
    pdf.stream({}, drawing);
    pdf.end();
  }
  if (!pdf.finish(info)) return failed(pdf.errorString());
  return true;
}

}  // namespace lomerin::report

#pragma once
// A PDF of pages that hold pictures only (the quality certificates' scans),
// written without decoding a JPEG scan: its file goes into the PDF as it
// came (DCTDecode), so that sixty scans make a PDF of their own size and
// lose nothing. Other pictures (a PNG, a decoded image) are stored
// losslessly (FlateDecode). The file is written aside and put in place
// only once it is whole.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <optional>

#include "documents/Report.h"

namespace lomerin::report {

// What the PDF needs to know of a JPEG file to embed it as it is: its size
// in pixels and its colour components (1 grey, 3 RGB, 4 CMYK, the latter
// written inverted by Adobe's encoder). None for a file that is no
// baseline or progressive 8-bit JPEG.
struct JpegFacts {
  QSize pixels;
  int components = 0;
  bool adobeInverted = false;
};
std::optional<JpegFacts> readJpegFacts(const QByteArray& bytes);

// Whether every page holds pictures and nothing else.
bool picturesOnly(const Document& doc);

// Writes a document of picture pages as PDF (A4, the document's
// orientation, 10 mm margins, each picture as paintPage places it). False
// with the error text when it cannot be written; no file is left then.
bool writePicturePdf(const Document& doc, const QString& path, QString* error = nullptr);

}  // namespace lomerin::report

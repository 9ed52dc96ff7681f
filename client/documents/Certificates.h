#pragma once
// Quality certificates: the supplier's certificate service gives, for a
// goods code, the links of the scanned certificate images; every image is
// downloaded (GIF converted to JPEG) and put on a page of its own.
#include <QByteArray>
#include <QList>
#include <QSize>
#include <QUrl>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "documents/Report.h"

namespace lomerin {
class Database;
struct ClientContext;
struct SupplierSettings;
}

namespace lomerin::documents {

// The progress window's side of a run.
struct CertificateProgress {
  std::function<void(int total)> begin;                              // window shown, total images
  std::function<void(qint64 received, qint64 expected)> file;       // current image
  std::function<void(int done)> image;                              // images done
  std::function<void()> end;                                        // window closed
  // The pharmacist stopped the run in the progress window ("Прервать",
  // Esc, closing it); asked every wait of a transfer (50 ms).
  std::function<bool()> stopped;
  // Lets the progress window answer while a transfer waits.
  std::function<void()> serve;
};

struct CertificateLimits {
  qint64 maxAnswerBytes = 1 << 20;        // a service answer
  qint64 maxImageBytes = 32ll << 20;      // one image
  int maxImagesPerCode = 200;
  // A transfer that brings nothing for this long is given up; one that
  // keeps bringing data, however slowly, is waited for until the deadline.
  int silenceSeconds = 30;
  int deadlineSeconds = 600;
};

// The service address: "https://HOST/sert_json.php" for the setting
// CertificateServiceHost; a value beginning with "http://" (or "https://")
// names the scheme itself. Empty when the setting is empty.
QString CertificateServiceUrl(const SupplierSettings& supplier);

// The codes of an invoice's priced lines, in name order, each once.
QStringList CertificateCodesOfInvoice(Database& db, const QString& doc);

// The choice of the certificate button: the current line's code when the
// lines of an invoice are shown (`currentLineCode` not empty), otherwise,
// after the question, every code of the invoice. None when the user said
// No or there is nothing to print.
std::optional<QStringList> ChooseCertificateCodes(ClientContext& ctx, const QString& doc,
                                                  const QString& currentLineCode);

// The service's answer for one code: the links of its images in order.
// An answer that is no JSON object means no certificates (no links, no
// error); a count out of range, or fewer links than it, is an error.
struct CertificateAnswer {
  QStringList links;
  QString error;  // empty when the answer is usable
};
CertificateAnswer ParseCertificateAnswer(const QByteArray& body, int maxImagesPerCode);
// A link of the answer as the address fetched: http or https with a host;
// empty otherwise.
QUrl CertificateImageUrl(const QString& link);
// A downloaded image as a page keeps it (a GIF converted to JPEG) and its
// size in pixels; false with the reason for the user otherwise.
bool CertificatePicture(QByteArray body, QByteArray* encoded, QSize* pixels, QString* why);

// Asks the service for each code, downloads the images and builds the
// document (A4 portrait, one image a page, as large as the printable area
// allows). An image or a code that fails does not cost the others: they
// print, and the user is told which goods failed and why. Nothing is
// returned when nothing could be fetched, or when the service cannot be
// reached at all. A run stopped (the progress window's stop, or the
// port's) ends within a wait and keeps the images that came, telling how
// many; a stop by the port before any image came tells nothing.
std::optional<report::Document> LoadCertificates(ClientContext& ctx, const QStringList& codes,
                                                 const CertificateProgress& progress = {},
                                                 const CertificateLimits& limits = {});

}  // namespace lomerin::documents

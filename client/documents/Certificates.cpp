/*
 * Turns goods codes into a printable document of certificate scans. The codes come from the
 * current line or from a whole invoice; LoadCertificates first posts every code to the service to
 * gather image links, then downloads the images one by one and gives each usable one a page.
 * Failures are collected as texts and shown together at the end, so that one bad code or image
 * does not stop the rest. Both phases share the stop and waiting callbacks, and the progress
 * window is opened for the second phase alone.
 */
#include "documents/Certificates.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <cmath>

#include "core/ClientContext.h"
#include "core/Database.h"
#include "core/UserPort.h"
#include "documents/HttpFetch.h"

namespace lomerin::documents {

// The scheme test ignores case, and trailing slashes are cut so that the joined path has a single
// one.
QString CertificateServiceUrl(const SupplierSettings& supplier) {
  QString host = supplier.certificateServiceHost.trimmed();
  if (host.isEmpty()) return {};
  if (!host.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) &&
      !host.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive))
    host = QStringLiteral("https://") + host;
  while (host.endsWith(u'/')) host.chop(1);
  return host + QStringLiteral("/sert_json.php");
}

QStringList CertificateCodesOfInvoice(Database& db, const QString& doc) {
  // The inner join drops lines without a margin row. RU is not a collation built into SQLite, so
  // the connection must have it registered.
  Statement s = db.prepare(QStringLiteral(
      "SELECT s.code FROM Bills s INNER JOIN margin a ON a.doc = s.doc AND a.line = s.line "
      "WHERE s.doc = ?1 ORDER BY s.name COLLATE RU ASC, s.line"));
  s.bindText(1, doc);
  QStringList codes;
  while (s.next()) {
    const QString code = s.text(0).trimmed();
    // Compared after trimming, so "1001 " and "1001" count as one code, placed where it first
    // occurs in name order.
    if (!codes.contains(code)) codes << code;
  }
  return codes;
}

std::optional<QStringList> ChooseCertificateCodes(ClientContext& ctx, const QString& doc,
                                                  const QString& currentLineCode) {
  if (!currentLineCode.trimmed().isEmpty()) return QStringList{currentLineCode.trimmed()};
  if (doc.isEmpty()) return std::nullopt;
  const QString question =
      QStringLiteral("Распечатать сертификаты на все позиции в накладной?") + QStringLiteral("\n\r") +
      QStringLiteral(" Для этой операции может потребоваться большое количество времени.") + QStringLiteral("\n\r") +
      QStringLiteral(" Имеется возможность печати на отдельные позиции, для этого войдите в накладную.");
  if (!ctx.port->askYesNo(question)) return std::nullopt;
  // After a Yes the result holds a value even if the list is empty; LoadCertificates then answers
  // that there are no certificates.
  return CertificateCodesOfInvoice(ctx.db, doc);
}

namespace {

// Reports the end on whichever return leaves the run. It keeps a reference, so the progress object
// must outlive it.
class RunEnd {
 public:
  explicit RunEnd(const CertificateProgress& p) : p_(p) {}
  ~RunEnd() {
    if (p_.end) p_.end();
  }

 private:
  const CertificateProgress& p_;
};

// "col" as a number or a numeric text.
std::optional<qint64> countOf(const QJsonValue& v) {
  if (v.isDouble()) {
    // Only a whole number within range converts (1e300 does not).
    const double d = v.toDouble();
    if (!(d >= -9.0e15 && d <= 9.0e15) || d != std::trunc(d)) return std::nullopt;
    return qint64(d);
  }
  if (v.isString()) {
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (ok) return n;
  }
  return std::nullopt;
}

// "Для товара «Аспирин» (код 1001) сертификатов нет", a line per code.
QString noCertificatesText(Database& db, const QStringList& codes) {
  constexpr qsizetype kListed = 30;
  // A code may stand in many invoices under different names; the row with the highest rowid
  // supplies the one shown.
  Statement s = db.prepare(QStringLiteral("SELECT name FROM Bills WHERE code = ?1 ORDER BY rowid DESC LIMIT 1"));
  QStringList lines;
  for (qsizetype i = 0; i < codes.size() && i < kListed; ++i) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    s.reset();
    s.bindText(1, codes[i]);
    const QString name = s.next() ? s.text(0).trimmed() : QString();
    lines << (name.isEmpty() ? QStringLiteral("Для товара с кодом %1 сертификатов нет").arg(codes[i])
                             : QStringLiteral("Для товара «%1» (код %2) сертификатов нет").arg(name, codes[i]));
  }
  // With 42 codes, 30 are listed and this line speaks of the other 12.
  if (codes.size() > kListed) lines << QStringLiteral("… и ещё для %1 товаров").arg(codes.size() - kListed);
  if (lines.isEmpty()) lines << QStringLiteral("Сертификатов нет");
  return lines.join(u'\n');
}

}  // namespace

CertificateAnswer ParseCertificateAnswer(const QByteArray& body, int maxImagesPerCode) {
  CertificateAnswer a;
  const QJsonDocument json = QJsonDocument::fromJson(body);
  if (!json.isObject()) return a;  // no certificates for this code
  const QJsonObject o = json.object();
  const std::optional<qint64> col = countOf(o.value(QStringLiteral("col")));
  if (!col || *col < 0 || *col > maxImagesPerCode) {
    a.error = QStringLiteral("неверное число сертификатов");
    return a;
  }
  // A missing or non-array value becomes an empty array, which the size test rejects unless the
  // count is 0.
  const QJsonArray array = o.value(QStringLiteral("link_array")).toArray();
  if (array.size() < *col) {
    a.error = QStringLiteral("получено ссылок меньше, чем сертификатов");
    return a;
  }
  // Links beyond the count are ignored: a count of 2 with three links gives the first two. An
  // entry that is not a string becomes an empty link, which CertificateImageUrl turns down later.
  for (qint64 i = 0; i < *col; ++i) a.links << array.at(i).toString();
  return a;
}

QUrl CertificateImageUrl(const QString& link) {
  const QUrl url(link.trimmed(), QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return {};
  return url;
}

bool CertificatePicture(QByteArray body, QByteArray* encoded, QSize* pixels, QString* why) {
  encoded->clear();
  *pixels = QSize();
  // The format is told by the leading bytes of the data, not by the link.
  if (body.startsWith("GIF")) {
    const QImage gif = QImage::fromData(body, "GIF");
    if (!gif.isNull()) {
      QBuffer buffer(encoded);
      buffer.open(QIODevice::WriteOnly);
      // JPEG has no transparency, hence the conversion to RGB32. The size is read back from the
      // written JPEG, which also proves that it decodes; a failure at either point leaves `pixels`
      // empty.
      if (gif.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG", 100))
        *pixels = QImage::fromData(*encoded, "JPG").size();
    }
    if (pixels->isEmpty()) {
      *why = QStringLiteral("Не удалось преобразовать GIF в JPEG");
      return false;
    }
    return true;
  }
  // Read once to know it is a picture; the decoded image goes at once.
  *pixels = QImage::fromData(body).size();
  if (pixels->isEmpty()) {
    *why = QStringLiteral("Не удалось загрузить изображение сертификата");
    return false;
  }
  *encoded = std::move(body);
  return true;
}

std::optional<report::Document> LoadCertificates(ClientContext& ctx, const QStringList& codes,
                                                 const CertificateProgress& progress,
                                                 const CertificateLimits& limits) {
  const QString service = CertificateServiceUrl(ctx.supplier);
  if (service.isEmpty()) {
    ctx.port->showMessage(QStringLiteral("Не задан адрес службы сертификатов"));
    return std::nullopt;
  }
  const QString fetchFailed = QStringLiteral("Не удалось загрузить сертификаты: ");
  // The pharmacist's stop ends the fetching at once; what came is kept.
  bool stoppedHere = false;
  auto listenForStop = [&](HttpRequest& req) {
    UserPort* port = ctx.port;
    // `stoppedHere` stays set once the pharmacist has stopped, and tells that stop from one by the
    // port, which may end without a message. The lambdas refer to locals of this run, so a request
    // must not outlive it.
    req.cancelled = [port, &progress, &stoppedHere] {
      if (progress.stopped && progress.stopped()) stoppedHere = true;
      return stoppedHere || (port && port->cancelRequested());
    };
    req.whileWaiting = [port, &progress] {
      if (port) port->processEvents();
      if (progress.serve) progress.serve();
    };
  };
  auto stopText = [](int loaded, qsizetype total) {
    return loaded > 0 ? QStringLiteral("Загрузка сертификатов прервана: загружено %1 из %2.").arg(loaded).arg(total)
                      : QStringLiteral("Загрузка сертификатов прервана: ни один сертификат не загружен.");
  };
  QStringList failures;
  auto failed = [&](const QString& code, const QString& text) {
    failures << text + QStringLiteral(" — код товара ") + code;
  };

  // 1. The links of every code, in request order.
  struct Link {
    QString code, url;
  };
  QList<Link> links;
  QStringList none;  // codes the service has no certificate for
  for (const QString& code : codes) {
    HttpRequest req;
    req.url = service;
    req.post = true;
    // Percent-encoding keeps characters such as "&" or "+" in a code from being read as form
    // syntax.
    req.body = "code=" + QUrl::toPercentEncoding(code);
    req.maxBytes = limits.maxAnswerBytes;
    req.silenceSeconds = limits.silenceSeconds;
    req.deadlineSeconds = limits.deadlineSeconds;
    listenForStop(req);
    const HttpResult r = HttpFetch(req);
    // Tested before `ok`, so a stop is not listed as a failure. Links gathered so far are dropped,
    // as no image has been fetched yet.
    if (r.cancelled) {
      if (stoppedHere) ctx.port->showMessage(stopText(0, 0));
      return std::nullopt;
    }
    if (!r.ok && r.status == 0) {
      // The service gave no answer at all (no connection, silence, the
      // deadline): every other code would wait as long.
      ctx.port->showMessage(fetchFailed + r.error);
      return std::nullopt;
    }
    if (!r.ok) {
      failed(code, fetchFailed + r.error);
      continue;
    }
    const CertificateAnswer answer = ParseCertificateAnswer(r.body, limits.maxImagesPerCode);
    if (!answer.error.isEmpty()) {
      failed(code, fetchFailed + answer.error);
      continue;
    }
    if (answer.links.isEmpty()) none << code;  // no certificates for this code
    for (const QString& link : answer.links) links.append(Link{code, link});
  }
  // A failure counts as one missing item, even a whole code whose number of images is unknown: 5
  // pages and 2 failures read "5 из 7". With nothing printed, the reasons stand alone.
  auto tell = [&](int printed) {
    if (failures.isEmpty()) return;
    QString text = failures.join(u'\n');
    if (printed > 0)
      text.prepend(QStringLiteral("Загружены не все сертификаты: загружено %1 из %2.\n").arg(printed).arg(
          printed + failures.size()));
    ctx.port->showMessage(text);
  };
  // Failures take precedence here: codes without certificates are named just when no code failed.
  if (links.isEmpty()) {
    // Nothing to print: no empty sheet is shown or written.
    if (!failures.isEmpty())
      tell(0);
    else
      ctx.port->showMessage(noCertificatesText(ctx.db, none));
    return std::nullopt;
  }

  // 2. Every image on a page of its own, kept as its file: a page is
  // decoded only while it is painted.
  RunEnd runEnd(progress);
  if (progress.begin) progress.begin(int(links.size()));
  report::Document d;
  d.title = QStringLiteral("Сертификаты");
  d.orientation = report::Orientation::Portrait;
  const QRectF area = report::printableArea(d.orientation);
  for (qsizetype i = 0; i < links.size(); ++i) {
    const QString& code = links[i].code;
    const QUrl url = CertificateImageUrl(links[i].url);
    if (url.isEmpty()) {
      failed(code, fetchFailed + QStringLiteral("недопустимая ссылка на сертификат"));
      continue;
    }
    HttpRequest req;
    // The encoded form is plain ASCII, so the Latin-1 conversion loses nothing.
    req.url = QString::fromLatin1(url.toEncoded());
    req.maxBytes = limits.maxImageBytes;
    req.silenceSeconds = limits.silenceSeconds;
    req.deadlineSeconds = limits.deadlineSeconds;
    req.progress = progress.file;
    listenForStop(req);
    // A stop heard between two images ends the run before the next.
    const bool stopNow = progress.stopped && progress.stopped();
    if (stopNow) stoppedHere = true;
    // A stop seen here makes an empty result marked as cancelled, so it takes the same path as one
    // during a transfer, without a new request.
    HttpResult r = stopNow ? HttpResult{} : HttpFetch(req);
    if (stopNow) r.cancelled = true;
    if (r.cancelled) {
      // The pages that came print; the pharmacist is told how many.
      if (d.pageCount() == 0 && !stoppedHere) return std::nullopt;
      QString text = stopText(d.pageCount(), links.size());
      if (!failures.isEmpty()) text += u'\n' + failures.join(u'\n');
      ctx.port->showMessage(text);
      if (d.pageCount() == 0) return std::nullopt;
      return d;
    }
    // Clears the figures of the finished transfer, whether it succeeded or failed.
    if (progress.file) progress.file(0, 0);
    if (!r.ok) {
      failed(code, fetchFailed + r.error);
      continue;
    }
    QByteArray encoded;
    QSize pixels;
    QString why;
    if (!CertificatePicture(std::move(r.body), &encoded, &pixels, &why)) {
      failed(code, why);
      continue;
    }
    d.addPage().picture(area, encoded, pixels);
    // Reports the position in the list, not the pages made: if the second of three images fails,
    // the calls are 1 and 3.
    if (progress.image) progress.image(int(i + 1));
  }
  // Runs while `runEnd` is still alive, so this message comes before `end` is called.
  tell(d.pageCount());
  if (d.pageCount() == 0) return std::nullopt;
  return d;
}

}  // namespace lomerin::documents

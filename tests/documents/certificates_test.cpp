// Quality certificates against a real HTTP server on 127.0.0.1: the
// service's JSON answers, GIF, PNG and JPEG images, redirections, limits
// and every way a run can fail.
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "core/Formats.h"
#include "core/HeadlessPort.h"
#include "documents/Certificates.h"
#include "documents/DocumentsFixture.h"
#include "documents/PicturePdf.h"
#include "documents/ui/TProgressSertForm.h"
#include "support/ServerFixture.h"

using namespace lomerin;
using namespace lomerin::documents;
using namespace lomerin::test;

namespace {

// A 1x1 GIF.
const QByteArray kGif = QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer b(&bytes);
  b.open(QIODevice::WriteOnly);
  image.save(&b, format);
  return bytes;
}

class Certificates : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    client.ctx.supplier.certificateServiceHost = server.base();
    QImage png(40, 30, QImage::Format_RGB32);
    png.fill(Qt::red);
    server.file(QStringLiteral("img/a.png"), encoded(png, "PNG"));
    QImage jpg(20, 50, QImage::Format_RGB32);
    jpg.fill(Qt::blue);
    server.file(QStringLiteral("img/b.jpg"), encoded(jpg, "JPG"));
    server.file(QStringLiteral("img/c.gif"), kGif);
    server.file(QStringLiteral("img/сертификат 1.png"), encoded(png, "PNG"));
    progress.begin = [&](int total) { events << QStringLiteral("begin %1").arg(total); };
    progress.image = [&](int done) { events << QStringLiteral("image %1").arg(done); };
    progress.end = [&] { events << QStringLiteral("end"); };
  }
  QByteArray links(int col, const QStringList& paths) {
    QStringList quoted;
    for (const QString& p : paths) quoted << u'"' + (p.contains(u':') ? p : server.base() + p) + u'"';
    return QStringLiteral("{\"col\": %1, \"link_array\": [%2]}").arg(col).arg(quoted.join(u',')).toUtf8();
  }
  QStringList posts() const {
    QStringList p;
    for (const QString& l : server.journal())
      if (l.startsWith(u"POST")) p << l.section(u' ', 1, 1);
    return p;
  }

  CertificateServer server;
  TestClient client;
  CertificateProgress progress;
  QStringList events;
};

TEST_F(Certificates, ImagesOfEveryCodeOnPagesOfTheirOwn) {
  server.answer(QStringLiteral("A"), links(2, {"/img/c.gif", "/img/a.png"}));
  server.answer(QStringLiteral("B"), QStringLiteral("{\"col\": \"2\", \"link_array\": [\"%1/redirect/4?to=/img/b.jpg\", "
                                                    "\"%1/img/сертификат 1.png\"]}")
                                         .arg(server.base())
                                         .toUtf8());
  server.answer(QStringLiteral("C"), links(0, {}));
  server.answer(QStringLiteral("E"), "<html>no certificates</html>");
  // D has no answer file: the service says null.
  const std::optional<report::Document> d =
      LoadCertificates(client.ctx, {"A", "B", "C", "D", "E"}, progress);
  ASSERT_TRUE(d) << client.port.messages.join(u'|').toStdString();
  EXPECT_TRUE(client.port.messages.isEmpty());
  ASSERT_EQ(d->pageCount(), 4);
  const QList<QSize> sizes = {QSize(1, 1), QSize(40, 30), QSize(20, 50), QSize(40, 30)};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(d->pages[i].pictures.size(), 1);
    const report::Picture& p = d->pages[i].pictures[0];
    EXPECT_EQ(p.rect, report::printableArea(report::Orientation::Portrait));
    EXPECT_EQ(p.pixels, sizes[i]) << i;
  }
  // The GIF was turned into a JPEG: a true-colour image, no palette.
  EXPECT_TRUE(d->pages[0].pictures[0].encoded.startsWith("\xff\xd8"));
  EXPECT_TRUE(QImage::fromData(d->pages[0].pictures[0].encoded).colorTable().isEmpty());
  EXPECT_EQ(events, (QStringList{"begin 4", "image 1", "image 2", "image 3", "image 4", "end"}));
  EXPECT_EQ(posts(), (QStringList{"code=A", "code=B", "code=C", "code=D", "code=E"}));
  const QStringList journal = server.journal();
  EXPECT_TRUE(journal.first().contains(u"agent=Mozilla/4.0 (compatible; ICS)"));
  EXPECT_TRUE(journal.first().contains(u"type=application/x-www-form-urlencoded"));
  // The Cyrillic name and the space went percent-encoded.
  EXPECT_TRUE(journal.contains(QStringLiteral("GET /img/%D1%81%D0%B5%D1%80%D1%82%D0%B8%D1%84%D0%B8%D0%BA%D0%B0%D1%82%201.png")))
      << journal.join(u'\n').toStdString();

  // A PDF of the certificates reads back with one page per image.
  QTemporaryDir out;
  ASSERT_TRUE(report::writePdf(*d, out.filePath("c.pdf")));
  EXPECT_EQ(pdfPages(out.filePath("c.pdf")).size(), 4);
}

// Goods without certificates ("col" 0, or an answer that is no object,
// as `null`): the user is told, and there is no empty document.
TEST_F(Certificates, NoImagesIsToldAndGivesNoDocument) {
  QList<TestBillLine> lines = {generatedLine(1)};
  lines[0].code = QStringLiteral("Z");
  lines[0].name = QStringLiteral("Бинт стерильный");
  addInvoice(client.ctx.db, QStringLiteral("Z1"), lines);
  server.answer(QStringLiteral("Z"), links(0, {}));
  server.answer(QStringLiteral("N"), "null");
  EXPECT_FALSE(LoadCertificates(client.ctx, {"Z"}, progress));
  EXPECT_FALSE(LoadCertificates(client.ctx, {"N"}, progress));
  EXPECT_TRUE(events.isEmpty()) << events.join(u' ').toStdString();
  EXPECT_EQ(client.port.messages, (QStringList{QStringLiteral("Для товара «Бинт стерильный» (код Z) сертификатов нет"),
                                               QStringLiteral("Для товара с кодом N сертификатов нет")}));
}

TEST_F(Certificates, EveryFailureEndsTheRunAndTellsTheUser) {
  const QString fetchFailed = QStringLiteral("Не удалось загрузить сертификаты: ");
  const struct {
    const char* name;
    QByteArray answer;
    QString message;  // the message, or its beginning
    bool progressShown;
  } cases[] = {
      {"redirect loop", links(1, {"/loop"}), fetchFailed, true},
      {"six redirections", links(1, {"/redirect/5"}), fetchFailed, true},
      {"missing image", links(1, {"/status/404"}), fetchFailed + QStringLiteral("сервер ответил кодом 404"), true},
      {"server error", links(1, {"/status/500"}), fetchFailed + QStringLiteral("сервер ответил кодом 500"), true},
      {"endless image", links(1, {"/big"}), fetchFailed + QStringLiteral("ответ больше"), true},
      {"ftp link", links(1, {"ftp://127.0.0.1/x.png"}), fetchFailed + QStringLiteral("недопустимая ссылка"), true},
      {"file link", links(1, {"file:///etc/passwd"}), fetchFailed + QStringLiteral("недопустимая ссылка"), true},
      {"not an image", links(1, {"/codes/E"}), QStringLiteral("Не удалось загрузить изображение сертификата"), true},
      {"broken gif", links(1, {"/img/broken.gif"}), QStringLiteral("Не удалось преобразовать GIF в JPEG"), true},
      {"fewer links than col", links(2, {"/img/a.png"}), fetchFailed, false},
      {"col not a number", "{\"col\": \"два\", \"link_array\": []}", fetchFailed, false},
      {"negative col", "{\"col\": -1, \"link_array\": []}", fetchFailed, false},
  };
  server.file(QStringLiteral("codes/E"), "plain text, no picture");
  server.file(QStringLiteral("img/broken.gif"), "GIF89a\x01\x00garbage");
  CertificateLimits limits;
  limits.maxImageBytes = 1 << 20;
  for (const auto& c : cases) {
    events.clear();
    client.port.messages.clear();
    server.answer(QStringLiteral("X"), c.answer);
    const std::optional<report::Document> d = LoadCertificates(client.ctx, {"X"}, progress, limits);
    EXPECT_FALSE(d) << c.name;
    ASSERT_EQ(client.port.messages.size(), 1) << c.name;
    EXPECT_TRUE(client.port.messages[0].startsWith(c.message)) << c.name << ": " << client.port.messages[0].toStdString();
    EXPECT_EQ(events, c.progressShown ? (QStringList{"begin 1", "end"}) : QStringList()) << c.name;
  }
}

TEST_F(Certificates, FiveRedirectionsAreFollowed) {
  server.answer(QStringLiteral("R"), links(1, {"/redirect/4"}));
  const std::optional<report::Document> d = LoadCertificates(client.ctx, {"R"}, progress);
  ASSERT_TRUE(d) << client.port.messages.join(u'|').toStdString();
  EXPECT_EQ(d->pageCount(), 1);
}

TEST_F(Certificates, UnreachableServiceAndNoSetting) {
  client.ctx.supplier.certificateServiceHost = QStringLiteral("http://127.0.0.1:1");
  EXPECT_FALSE(LoadCertificates(client.ctx, {"A"}, progress));
  ASSERT_EQ(client.port.messages.size(), 1);
  EXPECT_TRUE(client.port.messages[0].startsWith(QStringLiteral("Не удалось загрузить сертификаты: ")));
  client.ctx.supplier.certificateServiceHost.clear();
  EXPECT_FALSE(LoadCertificates(client.ctx, {"A"}, progress));
  EXPECT_EQ(client.port.messages.last(), QStringLiteral("Не задан адрес службы сертификатов"));
}

TEST_F(Certificates, ProgressWindowDuringARunAndAfterAFailure) {
  TProgressSertForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Прогресс загрузки сертификатов"));
  EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
  CertificateProgress p = form.progress();
  QStringList seen;
  const auto image = p.image;
  p.image = [&](int done) {
    image(done);
    seen << QStringLiteral("%1 %2/%3 %4").arg(form.isVisible()).arg(form.AllProgressBar->value()).arg(
        form.AllProgressBar->maximum()).arg(form.LoadFileProgressBar->value());
  };
  server.answer(QStringLiteral("A"), links(2, {"/img/a.png", "/img/b.jpg"}));
  ASSERT_TRUE(LoadCertificates(client.ctx, {"A"}, p));
  EXPECT_EQ(seen, (QStringList{"1 1/2 0", "1 2/2 0"}));
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.AllProgressBar->value(), 0);
  // A failure closes the window as well, and the user is told.
  server.answer(QStringLiteral("B"), links(1, {"/status/404"}));
  EXPECT_FALSE(LoadCertificates(client.ctx, {"B"}, form.progress()));
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(client.port.messages.size(), 1);
}

TEST(CertificateService, AddressAndScheme) {
  SupplierSettings s;
  EXPECT_EQ(CertificateServiceUrl(s), QString());
  s.certificateServiceHost = QStringLiteral("sert.example.ru");
  EXPECT_EQ(CertificateServiceUrl(s), QStringLiteral("https://sert.example.ru/sert_json.php"));
  s.certificateServiceHost = QStringLiteral("http://sert.example.ru:8080/");
  EXPECT_EQ(CertificateServiceUrl(s), QStringLiteral("http://sert.example.ru:8080/sert_json.php"));
}

TEST_F(Certificates, ChoiceOfCodesAndOneRequestPerLineInNameOrder) {
  QList<TestBillLine> lines = {generatedLine(3), generatedLine(1), generatedLine(2)};
  addInvoice(client.ctx.db, QStringLiteral("S1"), lines);
  // The lines view: the current line only, without a question.
  std::optional<QStringList> codes = ChooseCertificateCodes(client.ctx, QStringLiteral("S1"), QStringLiteral("C0002"));
  ASSERT_TRUE(codes);
  EXPECT_EQ(*codes, QStringList{"C0002"});
  EXPECT_TRUE(client.port.questions.isEmpty());
  // The list view: the question; No stops.
  client.port.answers = {false, true};
  EXPECT_FALSE(ChooseCertificateCodes(client.ctx, QStringLiteral("S1"), QString()));
  ASSERT_EQ(client.port.questions.size(), 1);
  EXPECT_EQ(client.port.questions[0],
            QStringLiteral("Распечатать сертификаты на все позиции в накладной?\n\r Для этой операции может "
                           "потребоваться большое количество времени.\n\r Имеется возможность печати на отдельные "
                           "позиции, для этого войдите в накладную."));
  codes = ChooseCertificateCodes(client.ctx, QStringLiteral("S1"), QString());
  ASSERT_TRUE(codes);
  EXPECT_EQ(*codes, (QStringList{"C0001", "C0002", "C0003"}));
  EXPECT_FALSE(LoadCertificates(client.ctx, *codes, progress));  // the service has none of them
  EXPECT_EQ(posts(), (QStringList{"code=C0001", "code=C0002", "code=C0003"}));
}

}  // namespace

namespace {

// A scan of `width` x `height` pixels, as JPEG; `noise` makes it as
// large as a real scan of its size.
QByteArray scan(int width, int height, bool noise = false) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random(42);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x)
      line[x] = noise ? QRgb(random.generate()) : qRgb((x * 7) % 256, (y * 5) % 256, (x ^ y) % 256);
  }
  return encoded(image, "JPG");
}

}  // namespace

// The limit is on silence: a line that keeps sending slowly is waited for,
// one that stops sending is given up, and a deadline ends a transfer that
// takes too long altogether. The images fetched print either way.
TEST_F(Certificates, SlowLinesAreWaitedForSilentOnesAreNot) {
  const QByteArray bytes = scan(200, 150, true);
  ASSERT_GT(bytes.size(), 12000);
  server.file(QStringLiteral("img/scan.jpg"), bytes);
  // 64 kbit/s would bring it in bytes / 8192 seconds; the line sends it
  // in 1,5 s, longer than the limit on silence.
  server.answer(QStringLiteral("SLOW"), links(1, {QStringLiteral("/slow/%1/img/scan.jpg").arg(bytes.size() * 2 / 3)}));
  server.answer(QStringLiteral("STALL"), links(1, {"/stall/4000/4/img/scan.jpg"}));  // then 4 s of silence
  CertificateLimits limits;
  limits.silenceSeconds = 1;
  limits.deadlineSeconds = 10;
  std::optional<report::Document> d = LoadCertificates(client.ctx, {"SLOW", "STALL"}, progress, limits);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->pageCount(), 1);
  ASSERT_EQ(client.port.messages.size(), 1);
  EXPECT_EQ(client.port.messages[0],
            QStringLiteral("Загружены не все сертификаты: загружено 1 из 2.\nНе удалось загрузить сертификаты: "
                           "сервер не передавал данных 1 с — код товара STALL"));
  // The whole transfer's deadline.
  client.port.messages.clear();
  limits.deadlineSeconds = 1;
  d = LoadCertificates(client.ctx, {"SLOW"}, progress, limits);
  EXPECT_FALSE(d);
  ASSERT_EQ(client.port.messages.size(), 1);
  EXPECT_EQ(client.port.messages[0],
            QStringLiteral("Не удалось загрузить сертификаты: загрузка не уложилась в 1 с — код товара SLOW"));
}

// The pharmacist's stop while the service is silent (its answer, or an
// image) ends the fetching within a wait, long before the limit on
// silence, and nothing is printed; the window is served meanwhile.
TEST_F(Certificates, AStopEndsTheFetchingAtOnce) {
  struct StopAfter : HeadlessPort {
    QElapsedTimer since;
    qint64 afterMs = 300;
    mutable qint64 askedAt = -1;
    int served = 0;
    bool cancelRequested() const override {
      const bool stop = since.elapsed() >= afterMs;
      if (stop && askedAt < 0) askedAt = since.elapsed();
      return stop;
    }
    void processEvents() override { ++served; }
  };
  server.file(QStringLiteral("img/scan.jpg"), scan(200, 150, true));
  server.answer(QStringLiteral("IMAGE"), links(1, {"/stall/4000/4/img/scan.jpg"}));  // the image stalls
  CertificateLimits limits;
  limits.silenceSeconds = 30;
  const struct {
    const char* what;
    QString code;
  } cases[] = {{"the image stalls", QStringLiteral("IMAGE")}, {"the answer never comes", QStringLiteral("NEVER")}};
  server.answer(QStringLiteral("NEVER"), QByteArray("SILENT 10"));
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    StopAfter port;
    UserPort* was = client.ctx.port;
    client.ctx.port = &port;
    port.since.start();
    const std::optional<report::Document> d = LoadCertificates(client.ctx, {k.code}, progress, limits);
    const qint64 ended = port.since.elapsed();
    client.ctx.port = was;
    EXPECT_FALSE(d);
    ASSERT_GE(port.askedAt, 0);
    EXPECT_LT(ended - port.afterMs, 1000) << "ended " << ended << " ms after the start";
    EXPECT_GT(port.served, 0);
    EXPECT_TRUE(port.messages.isEmpty()) << port.messages.join('|').toStdString();
  }
}

// A stop of the exchange (the main window's "Прервать") once an image has
// come keeps that image and says how many came.
TEST_F(Certificates, AStopAfterAnImageKeepsIt) {
  struct StopWhenAsked : HeadlessPort {
    bool stop = false;
    bool cancelRequested() const override { return stop; }
  } port;
  server.file(QStringLiteral("img/scan.jpg"), scan(200, 150, true));
  server.answer(QStringLiteral("A"), links(2, {"/img/a.png", "/stall/4000/10/img/scan.jpg"}));
  progress.image = [&](int) { port.stop = true; };
  UserPort* was = client.ctx.port;
  client.ctx.port = &port;
  QElapsedTimer t;
  t.start();
  const std::optional<report::Document> d = LoadCertificates(client.ctx, {"A"}, progress);
  client.ctx.port = was;
  EXPECT_LT(t.elapsed(), 2000);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->pageCount(), 1);
  EXPECT_EQ(port.messages, QStringList{"Загрузка сертификатов прервана: загружено 1 из 2."});
}

// One image or one code that fails costs only its own pages; the user is
// told in Russian which goods failed.
TEST_F(Certificates, AFailedImageKeepsTheOthers) {
  server.answer(QStringLiteral("A"), links(2, {"/img/a.png", "/img/b.jpg"}));
  server.answer(QStringLiteral("B"), links(1, {"/status/404"}));
  server.answer(QStringLiteral("C"), "{\"col\": 3, \"link_array\": []}");
  server.answer(QStringLiteral("D"), links(1, {"/img/c.gif"}));
  const std::optional<report::Document> d = LoadCertificates(client.ctx, {"A", "B", "C", "D"}, progress);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->pageCount(), 3);
  EXPECT_EQ(events, (QStringList{"begin 4", "image 1", "image 2", "image 4", "end"}));
  ASSERT_EQ(client.port.messages.size(), 1);
  EXPECT_EQ(client.port.messages[0],
            QStringLiteral("Загружены не все сертификаты: загружено 3 из 5.\n"
                           "Не удалось загрузить сертификаты: получено ссылок меньше, чем сертификатов — код товара C\n"
                           "Не удалось загрузить сертификаты: сервер ответил кодом 404 — код товара B"));
}

// A scan prints as large as the printable area allows, in its own
// proportions, as poppler reads the image's place off the PDF.
TEST_F(Certificates, ScansFillThePrintableArea) {
  // Large enough that the resolution poppler gives in whole pixels per
  // inch tells the printed size to half a millimetre.
  server.file(QStringLiteral("img/portrait.jpg"), scan(1050, 1485));
  server.file(QStringLiteral("img/landscape.jpg"), scan(1485, 1050));
  server.file(QStringLiteral("img/strip.jpg"), scan(300, 2000));
  server.answer(QStringLiteral("S"), links(3, {"/img/portrait.jpg", "/img/landscape.jpg", "/img/strip.jpg"}));
  const std::optional<report::Document> d = LoadCertificates(client.ctx, {"S"}, progress);
  ASSERT_TRUE(d);
  QTemporaryDir out;
  ASSERT_TRUE(report::writePdf(*d, out.filePath("s.pdf")));
  QProcess p;
  p.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), out.filePath("s.pdf")});
  ASSERT_TRUE(p.waitForFinished(30000));
  // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
  QList<QSizeF> printed;  // millimetres
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
    const QStringList f = line.simplified().split(u' ');
    if (f.size() < 14 || f[2] != u"image") continue;
    printed << QSizeF(f[3].toDouble() / f[12].toDouble() * 25.4, f[4].toDouble() / f[13].toDouble() * 25.4);
  }
  ASSERT_EQ(printed.size(), 3);
  // The printable area is 190 x 277 mm: the first two fill its width, the
  // narrow strip its height.
  EXPECT_NEAR(printed[0].width(), 190, 1);
  EXPECT_NEAR(printed[0].height(), 190 * 1485.0 / 1050, 1);
  EXPECT_NEAR(printed[1].width(), 190, 1);
  EXPECT_NEAR(printed[1].height(), 190 * 1050.0 / 1485, 1);
  EXPECT_NEAR(printed[2].height(), 277, 1);
  EXPECT_NEAR(printed[2].width(), 277 * 300.0 / 2000, 1);
}

namespace {

QStringList run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(120000) || p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// The colour at the middle of page `page` (from 1) as poppler paints it.
QColor paintedMiddle(const QString& pdf, int page, const QString& folder) {
  const QString prefix = folder + QStringLiteral("/page%1").arg(page);
  run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-f"), QString::number(page),
                                   QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"),
                                   QStringLiteral("-png"), pdf, prefix});
  const QImage image(prefix + QStringLiteral(".png"));
  if (image.isNull()) return {};
  // The scans fill the width from the top: their middle is above the page's.
  return image.pixelColor(image.width() / 2, image.height() / 4);
}

bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
}

}  // namespace

// Sixty JPEG scans go into the PDF as they came: the file is hardly larger
// than the scans, every scan reads back byte for byte, and an independent
// reader paints them. Grey, progressive, GIF and PNG pictures print too.
TEST_F(Certificates, ScansGoIntoThePdfAsTheyCame) {
  QStringList paths;
  QList<QByteArray> scans;
  qint64 scanBytes = 0;
  for (int k = 0; k < 60; ++k) {
    QByteArray bytes = scan(400 + k, 560, true);
    if (k == 0) {  // a flat colour, to see it painted
      QImage flat(400, 560, QImage::Format_RGB32);
      flat.fill(QColor(200, 30, 40));
      bytes = encoded(flat, "JPG");
    }
    if (k == 1) {  // grey, one component
      QImage grey(400, 560, QImage::Format_Grayscale8);
      grey.fill(90);
      bytes = encoded(grey, "JPG");
    }
    if (k == 2) {  // progressive
      QBuffer b(&bytes);
      bytes.clear();
      b.open(QIODevice::WriteOnly);
      QImageWriter w(&b, "jpeg");
      w.setProgressiveScanWrite(true);
      QImage flat(300, 420, QImage::Format_RGB32);
      flat.fill(QColor(20, 160, 60));
      ASSERT_TRUE(w.write(flat));
    }
    const QString path = QStringLiteral("img/scan%1.jpg").arg(k);
    server.file(path, bytes);
    paths << u'/' + path;
    scans << bytes;
    scanBytes += bytes.size();
  }
  server.answer(QStringLiteral("S60"), links(60, paths));
  const std::optional<report::Document> d = LoadCertificates(client.ctx, {"S60"}, progress);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->pageCount(), 60);
  QTemporaryDir out;
  const QString pdf = out.filePath("s60.pdf");
  ASSERT_TRUE(report::writePdf(*d, pdf));
  const qint64 pdfBytes = QFileInfo(pdf).size();
  EXPECT_LE(double(pdfBytes), 1.1 * double(scanBytes)) << pdfBytes << " bytes of PDF for " << scanBytes << " of scans";

  // page num type width height color comp bpc enc ...
  int listed = 0;
  for (const QString& line : run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})) {
    const QStringList f = line.simplified().split(u' ');
    if (f.size() < 9 || f[2] != u"image") continue;
    const int k = f[0].toInt() - 1;
    ASSERT_TRUE(k >= 0 && k < 60) << line.toStdString();
    const QSize pixels = QImage::fromData(scans[k]).size();
    EXPECT_EQ(f[3].toInt(), pixels.width()) << line.toStdString();
    EXPECT_EQ(f[4].toInt(), pixels.height()) << line.toStdString();
    EXPECT_EQ(f[8], u"jpeg") << line.toStdString();
    EXPECT_EQ(f[6].toInt(), k == 1 ? 1 : 3) << line.toStdString();
    ++listed;
  }
  EXPECT_EQ(listed, 60);
  run(QStringLiteral("pdfimages"), {QStringLiteral("-j"), pdf, out.filePath("x")});
  for (int k = 0; k < 60; ++k)
    EXPECT_EQ(readFile(out.filePath(QStringLiteral("x-%1.jpg").arg(k, 3, 10, QLatin1Char('0')))), scans[k]) << k;
  EXPECT_TRUE(near(paintedMiddle(pdf, 1, out.path()), QColor(200, 30, 40)));
  EXPECT_TRUE(near(paintedMiddle(pdf, 2, out.path()), QColor(90, 90, 90)));
  EXPECT_TRUE(near(paintedMiddle(pdf, 3, out.path()), QColor(20, 160, 60)));

  // A GIF (made a JPEG) and a PNG (kept losslessly) beside a JPEG.
  QImage blue(80, 100, QImage::Format_ARGB32);
  blue.fill(QColor(30, 60, 220));
  server.file(QStringLiteral("img/blue.png"), encoded(blue, "PNG"));
  server.answer(QStringLiteral("MIX"), links(3, {"/img/blue.png", "/img/c.gif", "/img/scan0.jpg"}));
  const std::optional<report::Document> mix = LoadCertificates(client.ctx, {"MIX"}, progress);
  ASSERT_TRUE(mix);
  ASSERT_EQ(mix->pageCount(), 3);
  const QString mixed = out.filePath("mix.pdf");
  ASSERT_TRUE(report::writePdf(*mix, mixed));
  QStringList encodings;
  for (const QString& line : run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), mixed})) {
    const QStringList f = line.simplified().split(u' ');
    if (f.size() >= 9 && f[2] == u"image") encodings << f[8];
  }
  EXPECT_EQ(encodings, (QStringList{"image", "jpeg", "jpeg"}));
  EXPECT_TRUE(near(paintedMiddle(mixed, 1, out.path()), QColor(30, 60, 220)));
  EXPECT_TRUE(near(paintedMiddle(mixed, 3, out.path()), QColor(200, 30, 40)));
}

// The JPEG's own header tells its size and colours; anything else is not
// taken for a JPEG.
TEST(PicturePdf, JpegFactsFromTheFileHeader) {
  QImage rgb(33, 17, QImage::Format_RGB32);
  rgb.fill(Qt::gray);
  std::optional<report::JpegFacts> f = report::readJpegFacts(encoded(rgb, "JPG"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->pixels, QSize(33, 17));
  EXPECT_EQ(f->components, 3);
  EXPECT_FALSE(f->adobeInverted);
  QByteArray cut = encoded(rgb, "JPG");
  for (const QByteArray& bad : {QByteArray(), QByteArray("\xFF\xD8"), cut.left(20), encoded(rgb, "PNG"), kGif,
                                QByteArray("\xFF\xD8\xFF\xE0\xFF\xFF", 6)})
    EXPECT_FALSE(report::readJpegFacts(bad)) << bad.toHex().left(40).toStdString();
  // Damaged headers are read within their bytes (the sanitizer build
  // watches): cut anywhere, bytes changed anywhere.
  const QByteArray good = scan(64, 48, true);
  QRandomGenerator random(7);
  for (int round = 0; round < 3000; ++round) {
    QByteArray b = good.left(random.bounded(int(std::min<qsizetype>(good.size(), 700))));
    for (int k = 0; k < 3 && !b.isEmpty(); ++k) b[random.bounded(int(b.size()))] = char(random.bounded(256));
    const std::optional<report::JpegFacts> facts = report::readJpegFacts(b);
    if (facts) EXPECT_TRUE(facts->pixels.width() > 0 && facts->pixels.height() > 0);
  }
}

// Consignment note of a large invoice: laying it out, writing it as PDF,
// and the preview's first paint; then a run of quality certificates (A4
// scans from the loopback certificate service) written as PDF, in a child
// process of its own so that its peak memory is its own. Prints the
// figures beside their goals.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "core/ClientContext.h"
#include "core/HeadlessPort.h"
#include "database/Schema.h"
#include "documents/Certificates.h"
#include "documents/InvoiceDocuments.h"
#include "documents/ui/DocumentPreview.h"

using namespace lomerin;

namespace {

// Each line k becomes one Bills row and one margin row with the same doc, code and line number,
// which is what ties the two together. Both statements are prepared once and reset before being
// bound again, and the single transaction spares a commit per row.
void fillInvoice(Database& db, int lines) {
  Transaction tr(db);
  db.exec(QStringLiteral(
      "INSERT INTO BillList VALUES ('ФармаСнаб', 'B1', '2026-12-18', 0, 0, 'Д-1', '01.01.2026', '19.12.2026', "
      "'30 дней', '')"));
  // The fixed sums agree with each other: 3 packs at 105 before tax make 315, 10% tax adds 31.5,
  // and 346.5 is also 3 x 115.5.
  Statement bill = db.prepare(QStringLiteral(
      "INSERT INTO Bills (producer, doc, data, code, name, manufacturer, price, quantity, summ, ExpirationDate, "
      "serial, jnvl, PriceProducer, nds, nds10, SumWithNDS10, nds18, SumWithNDS18, cennik_counts, country, line) "
      "VALUES ('ФармаСнаб', 'B1', '2026-12-18', ?1, ?2, 'Фармстандарт-Лексредства [Россия]', 115.5, 3, 346.5, "
      "'01.01.2029', ?3, 0, 105, 10, 31.5, 315, 0, 0, 1, 'Россия', ?4)"));
  // The margin figures follow from the price in Bills: 115.5 plus 25% is 144.4 after rounding, a
  // profit of 28.9 a pack, and 3 packs bring 433.2.
  Statement margin = db.prepare(QStringLiteral(
      "INSERT INTO margin (doc, code, margin, percent, price, profit, income, line) "
      "VALUES ('B1', ?1, 0, 25, 144.4, 28.9, 433.2, ?2)"));
  for (int k = 1; k <= lines; ++k) {
    // Codes are padded to five digits, so k = 42 gives C00042. From 100,000 on they simply grow
    // longer and stay distinct.
    const QString code = QStringLiteral("C%1").arg(k, 5, 10, QLatin1Char('0'));
    bill.reset();
    bill.bindText(1, code);
    bill.bindText(2, QStringLiteral("Парацетамол таблетки 500 мг №%1 упаковка контурная ячейковая").arg(k));
    bill.bindText(3, QStringLiteral("S%1-2026").arg(k));
    bill.bindInt(4, k);
    bill.run();
    margin.reset();
    margin.bindText(1, code);
    margin.bindInt(2, k);
    margin.run();
  }
  // The header was inserted before its lines, so its quantity is filled in now. There is no WHERE:
  // the statement counts all of Bills and writes to every BillList row, which fits only while the
  // database holds this one invoice.
  db.exec(QStringLiteral("UPDATE BillList SET quantity = (SELECT count(*) FROM Bills)"));
  tr.commit();
}

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// An A4 page scanned at 300 dpi: white paper, lines of print, a stamp.
QByteArray scannedPage() {
  // The size is A4 in pixels at that resolution: 210 mm / 25.4 x 300 is 2480 and 297 mm / 25.4 x
  // 300 is 3508.
  QImage page(2480, 3508, QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter p(&page);
  // The seed is fixed, so repeated runs draw the same numbers and the scan's size in bytes stays
  // comparable between them.
  QRandomGenerator random(7);
  QFont font(QStringLiteral("PT Sans"));
  font.setPixelSize(38);
  p.setFont(font);
  // Steps of 60 pixels from 300 up to 3300 give 50 lines of print.
  for (int y = 300; y < 3300; y += 60)
    p.drawText(200, y, QStringLiteral("Сертификат соответствия № %1 ").arg(random.bounded(1000000)).repeated(3));
  p.setPen(QPen(QColor(30, 60, 160), 12));
  p.drawEllipse(1500, 2700, 600, 600);
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  page.save(&buffer, "JPG", 85);
  return bytes;
}

// The child's side: fetches `pages` scans and writes them as PDF.
int certificateRun(const QString& root, int pages) {
  // Standard output carries the figures line and nothing else, because the parent parses it.
  // Failures go to stderr or just return 1, which the parent reports as a failed round.
  QProcess server;
  server.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(LOMERIN_SOURCE_DIR "/tests/servers/cert_server.py"), QStringLiteral("--root"), root,
                QStringLiteral("--limit"), QStringLiteral("600")});
  if (!server.waitForReadyRead(10000)) {
    std::fprintf(stderr, "the certificate service did not start\n");
    return 1;
  }
  const QByteArray first = server.readLine().trimmed();
  // The service announces itself with a line such as "PORT 40123"; mid(5) below drops the word and
  // its space and leaves the digits.
  if (!first.startsWith("PORT ")) return 1;
  HeadlessPort port;
  ClientContext ctx;
  ctx.port = &port;
  ctx.supplier.certificateServiceHost = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(first.mid(5));
  QStringList codes;
  for (int i = 1; i <= pages; ++i) {
    codes << QStringLiteral("S%1").arg(i);
    // The service's answers link the images on its own port.
    QFile f(root + QStringLiteral("/codes/S%1").arg(i));
    // The port is known only once the service runs, so the answers are patched here. The file is
    // cut to nothing before writing because the port and the word it replaces can differ in
    // length. Leaving the loop body closes the file, so the answers are on disk before the fetch
    // starts.
    f.open(QIODevice::ReadWrite);
    QByteArray answer = f.readAll().replace("PORT", first.mid(5));
    f.resize(0);
    f.write(answer);
  }
  QElapsedTimer t;
  t.start();
  std::optional<report::Document> d = documents::LoadCertificates(ctx, codes);
  const double fetched = ms(t);
  t.restart();
  // An empty result from the fetch leaves `written` false without touching `d`, so the figures
  // further down are printed only for an existing document.
  const bool written = d && report::writePdf(*d, root + QStringLiteral("/certificates.pdf"));
  const double pdf = ms(t);
  // The service is stopped before the outcome is looked at, so the failing path ends it too.
  server.kill();
  server.waitForFinished();
  if (!written) {
    std::fprintf(stderr, "certificates not written: %s\n", qPrintable(port.messages.join(u'|')));
    return 1;
  }
  // Four fields separated by spaces: pages, fetch ms, PDF ms, PDF size in KiB. The parent splits
  // on the space and indexes them, so order and number must match measureCertificates.
  std::printf("%d %.1f %.1f %lld\n", d->pageCount(), fetched, pdf,
              QFileInfo(root + QStringLiteral("/certificates.pdf")).size() / 1024);
  return 0;
}

// Runs the certificate run in a child and prints its figures and peak
// memory (the child's maximum resident set).
void measureCertificates(const char* self, int pages) {
  QTemporaryDir root;
  QDir().mkpath(root.filePath("codes"));
  QDir().mkpath(root.filePath("img"));
  const QByteArray scan = scannedPage();
  for (int i = 1; i <= pages; ++i) {
    QFile f(root.filePath(QStringLiteral("img/scan%1.jpg").arg(i)));
    f.open(QIODevice::WriteOnly);
    f.write(scan);
  }
  for (int round = 1; round <= 3; ++round) {
    // The answers, with the port the child's service will have.
    for (int i = 1; i <= pages; ++i) {
      // The previous round's child has replaced PORT in these files with its own port. Without
      // writing them anew, the next child would find no PORT to replace and would fetch from a
      // service that is gone.
      QFile code(root.filePath(QStringLiteral("codes/S%1").arg(i)));
      code.open(QIODevice::WriteOnly);
      code.write(QStringLiteral("{\"col\": 1, \"link_array\": [\"http://127.0.0.1:PORT/img/scan%1.jpg\"]}")
                     .arg(i)
                     .toUtf8());
    }
    int out[2];
    if (pipe(out) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
      // Open descriptors survive exec, so putting the pipe on descriptor 1 first makes the new
      // program's printf arrive at the parent.
      dup2(out[1], 1);
      close(out[0]);
      execl(self, self, "--certificate-run", qPrintable(root.path()), qPrintable(QString::number(pages)), nullptr);
      // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied from
      // the parent, and the status 127 makes the round count as failed.
      _exit(127);
    }
    // The parent has to give up its own write end, or the read loop below would never see the end
    // of the pipe, even after the child has exited.
    close(out[1]);
    QByteArray line;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) line.append(buf, n);
    close(out[0]);
    int status = 0;
    // wait4 is used because it hands back resource usage along with the exit status. Linux gives
    // ru_maxrss in KiB, hence the division by 1024 for MB.
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    const QList<QByteArray> f = line.trimmed().split(' ');
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || f.size() < 4) {
      std::printf("certificates round %d: failed\n", round);
      continue;
    }
    // Total size of the scans in KiB, the unit of the child's fourth field. With 60 scans of 1,000
    // KiB, a PDF of 63,000 KiB comes out as 1.05 x the scans.
    const double scans = double(scan.size()) * pages / 1024;
    std::printf("certificates round %d: %s pages of A4 scans (%lld KiB each): fetched %s ms, PDF %s ms (%s KiB, "
                "%.2f x the scans, goal <= 1.10), peak memory %.0f MB (goal <= 300 MB)\n",
                round, f[0].constData(), qint64(scan.size() / 1024), f[1].constData(), f[2].constData(),
                f[3].constData(), f[3].toDouble() / scans, usage.ru_maxrss / 1024.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The child's branch comes before the QApplication below, since a process may hold only one
  // application object. Checking argc > 3 covers both arguments read here.
  if (argc > 3 && QByteArray(argv[1]) == "--certificate-run") {
    QGuiApplication app(argc, argv);
    return certificateRun(QString::fromLocal8Bit(argv[2]), atoi(argv[3]));
  }
  QApplication app(argc, argv);
  // Without an argument the invoice has 1,000 lines; text that is not a number reads as 0 and is
  // raised to 1.
  const int lines = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
  QTemporaryDir dir;
  HeadlessPort port;
  ClientContext ctx;
  ctx.port = &port;
  ctx.workingFolder = dir.path();
  ctx.settings.open(dir.filePath("Config.ini"));
  ctx.db.open(dir.filePath("base.abs"));
  for (const QString& sql : baseTableStatements()) ctx.db.exec(sql);
  fillInvoice(ctx.db, lines);

  for (int round = 1; round <= 3; ++round) {
    QElapsedTimer t;
    t.start();
    report::Document doc = documents::BuildConsignmentNote(ctx, QStringLiteral("B1"));
    const double built = ms(t);
    t.restart();
    const QString pdf = dir.filePath("note.pdf");
    if (!report::writePdf(doc, pdf)) {
      std::fprintf(stderr, "PDF not written\n");
      return 1;
    }
    const double written = ms(t);
    // The first page painted on its own (what a preview page costs).
    t.restart();
    // A4 on its side at 96 dpi: 297 mm is 1123 pixels and 210 mm is 794.
    QImage page(1123, 794, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
      QPainter p(&page);
      report::paintPage(p, doc.pages[0], report::pageScale(doc, 0));
    }
    const double onePage = ms(t);
    // The preview window until its first paint is done (Qt's preview
    // records every page when it opens).
    t.restart();
    int painted = 0;
    {
      // The inner block destroys the preview before the clock is read, so its teardown is part of
      // the figure. The paint count must be copied out while the window still exists.
      DocumentPreview preview(ctx, doc);
      preview.show();
      QCoreApplication::processEvents();
      if (preview.Pages->paintedPages == 0) preview.grab();  // a platform that paints only on request
      painted = preview.Pages->paintedPages;
    }
    const double preview = ms(t);
    std::printf("round %d: %d lines, %d pages: built %.1f ms, PDF %.1f ms (%lld KiB), built+PDF %.1f ms, "
                "one page %.1f ms, preview shown %.1f ms (%d pages painted); goal built+PDF <= 1000 ms\n",
                round, lines, doc.pageCount(), built, written, QFileInfo(pdf).size() / 1024, built + written,
                onePage, preview, painted);
  }
  measureCertificates(argv[0], 60);
  return 0;
}

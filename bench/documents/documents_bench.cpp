// Consignment note of a large invoice: laying it out, writing it as PDF,
// and the preview's first paint. Prints the figures.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>

#include "core/ClientContext.h"
#include "core/HeadlessPort.h"
#include "database/Schema.h"
#include "documents/InvoiceDocuments.h"
#include "documents/ui/DocumentPreview.h"

using namespace lomerin;

namespace {

void fillInvoice(Database& db, int lines) {
  Transaction tr(db);
  db.exec(QStringLiteral(
      "INSERT INTO BillList VALUES ('ФармаСнаб', 'B1', '2026-12-18', 0, 0, 'Д-1', '01.01.2026', '19.12.2026', "
      "'30 дней', '')"));
  Statement bill = db.prepare(QStringLiteral(
      "INSERT INTO Bills (producer, doc, data, code, name, manufacturer, price, quantity, summ, ExpirationDate, "
      "serial, jnvl, PriceProducer, nds, nds10, SumWithNDS10, nds18, SumWithNDS18, cennik_counts, country, line) "
      "VALUES ('ФармаСнаб', 'B1', '2026-12-18', ?1, ?2, 'Фармстандарт-Лексредства [Россия]', 115.5, 3, 346.5, "
      "'01.01.2029', ?3, 0, 105, 10, 31.5, 315, 0, 0, 1, 'Россия', ?4)"));
  Statement margin = db.prepare(QStringLiteral(
      "INSERT INTO margin (doc, code, margin, percent, price, profit, income, line) "
      "VALUES ('B1', ?1, 0, 25, 144.4, 28.9, 433.2, ?2)"));
  for (int k = 1; k <= lines; ++k) {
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
  db.exec(QStringLiteral("UPDATE BillList SET quantity = (SELECT count(*) FROM Bills)"));
  tr.commit();
}

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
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
    QImage page(1123, 794, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
      QPainter p(&page);
      report::paintPage(p, doc.pages[0], report::fitScale(doc));
    }
    const double onePage = ms(t);
    // The preview window until its first paint is done (Qt's preview
    // records every page when it opens).
    t.restart();
    int painted = 0;
    {
      DocumentPreview preview(ctx, doc);
      preview.show();
      QCoreApplication::processEvents();
      if (preview.Pages->paintedPages == 0) preview.grab();  // a platform that paints only on request
      painted = preview.Pages->paintedPages;
    }
    const double preview = ms(t);
    std::printf("round %d: %d lines, %d pages: built %.1f ms, PDF %.1f ms (%lld KiB), built+PDF %.1f ms, "
                "one page %.1f ms, preview shown %.1f ms (%d pages painted)\n",
                round, lines, doc.pageCount(), built, written, QFileInfo(pdf).size() / 1024, built + written,
                onePage, preview, painted);
  }
  return 0;
}

// Invoice figures: the import of an invoice file, the same file fetched
// again (compared with the stored invoice, nothing written), one
// "Расценить" of the whole invoice and the loading of the lines view's
// rows, for invoices of 1,000 and 10,000 lines, in a database that already
// holds other invoices. Goals for 1,000 lines: import and pricing within
// 100 ms each.
//
//   invoice_bench [runs]     default 5; medians in milliseconds
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchKit.h"
#include "app/Startup.h"
#include "core/ClientContext.h"
#include "core/HeadlessPort.h"
#include "core/Text.h"
#include "invoices/InvoiceImport.h"
#include "invoices/InvoiceViews.h"
#include "pricing/RetailPricing.h"

using namespace lomerin;
using lomerin::bench::invoiceText;
using lomerin::bench::median;

namespace {

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // At least one run, so that the medians below always have a value to take.
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  QTemporaryDir dir;
  HeadlessPort port;
  ClientContext ctx;
  ctx.port = &port;
  ctx.workingFolder = dir.path() + QStringLiteral("/work");
  ctx.programFolder = dir.path() + QStringLiteral("/program");
  QDir().mkpath(ctx.workingFolder);
  QDir().mkpath(ctx.programFolder);
  OpenSettings(ctx, WindowGeometry{});
  if (!OpenDatabase(ctx)) return 1;

  PricingSettings s;
  s.rounding = 0;
  s.priceType = 3;
  s.percent = 20;
  s.regional50 = 25;
  s.regional500 = 20;
  s.regionalOver500 = 15;

  // Other invoices already stored, as after some months of work.
  for (int k = 0; k < 20; ++k) {
    // One file name serves all twenty invoices, as each is imported before the next overwrites it.
    // Their numbers OLD-0 to OLD-19 differ, so they add up to 20,000 stored lines.
    const QString path = ctx.workPath(QStringLiteral("old.500"));
    writeText1251(path, splitLines(decode1251(invoiceText(QStringLiteral("OLD-%1").arg(k), 1000))));
    if (!ImportBillFile(ctx, path).ok) return 1;
    PriceInvoice(ctx, QStringLiteral("OLD-%1").arg(k), s);
  }

  std::printf("invoice lines | import ms | same file again ms | price ms (first) | price ms (again) | lines view ms | "
              "rows\n");
  double import1000 = 0, price1000 = 0;
  for (int lines : {1000, 10000}) {
    const QString doc = QStringLiteral("BENCH-%1").arg(lines);
    const QString path = ctx.workPath(QStringLiteral("bench.500"));
    {
      QFile f(path);
      f.open(QIODevice::WriteOnly);
      f.write(invoiceText(doc, lines));
    }
    std::vector<double> imp, same, first, again, view;
    int rows = 0;
    for (int r = 0; r < runs; ++r) {
      // The invoice and its storage rows are removed before every run. Otherwise the second run
      // would find the invoice already stored, and the import figure would measure the comparison
      // instead of a first import.
      DeleteInvoice(ctx.db, doc);
      ctx.db.exec(QStringLiteral("DELETE FROM storage WHERE doc = '%1'").arg(doc));
      QElapsedTimer t;
      t.start();
      const BillImportResult ir = ImportBillFile(ctx, path);
      imp.push_back(ms(t));
      if (!ir.ok) {
        std::printf("import failed: %s\n", qPrintable(ir.error));
        return 1;
      }
      t.restart();
      const BillImportResult again1 = ImportBillFile(ctx, path);
      same.push_back(ms(t));
      // An entry in `replaced` means the stored invoice was written again, so the time just taken
      // would not be that of a mere comparison. The bench stops rather than print it.
      if (!again1.ok || !again1.replaced.isEmpty()) {
        std::printf("the same file again was not left as it was\n");
        return 1;
      }
      t.restart();
      // The first pricing meets lines that have just been imported, the second the same lines
      // already priced. The result is examined only after both have been timed.
      const InvoicePricingResult pr = PriceInvoice(ctx, doc, s);
      first.push_back(ms(t));
      t.restart();
      PriceInvoice(ctx, doc, s);
      again.push_back(ms(t));
      if (!pr.done) {
        std::printf("pricing failed: %s\n", qPrintable(port.messages.join(u'\n')));
        return 1;
      }
      InvoiceTable table;
      t.restart();
      loadInvoiceLines(table, ctx.db, doc);
      for (int row = 0; row < table.rowCount(); row += std::max(1, table.rowCount() / 50))
        (void)table.text(row, table.column(QStringLiteral("Розница")));
      view.push_back(ms(t));
      rows = table.rowCount();
    }
    std::printf("%13d | %9.1f | %18.1f | %16.1f | %16.1f | %13.1f | %d\n", lines, median(imp), median(same),
                median(first), median(again), median(view), rows);
    // Only the 1,000-line medians are kept, since the goals in the closing summary are set for
    // that size. A missed goal is printed but does not change the exit code.
    if (lines == 1000) {
      import1000 = median(imp);
      price1000 = median(first);
    }
  }
  std::printf("1,000 lines: import %.1f ms (goal <= 100 ms, %s), pricing %.1f ms (goal <= 100 ms, %s)\n", import1000,
              import1000 <= 100 ? "met" : "MISSED", price1000, price1000 <= 100 ? "met" : "MISSED");
  return 0;
}

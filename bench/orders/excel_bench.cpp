// Figures of the Excel order import, against a price list of 100,000 rows
// (--prices N):
//  - a full-height order of 65,536 rows (code, name, quantity);
//  - the largest sheet of an order: 65,535 rows of 20 columns, every cell a
//    text of its own (about 52 MB);
// for each: reading the sheet (in its reading process), the whole import in
// the window's process, and `--batch import-order` as a whole process;
// beside them the peer, python3 with xlrd reading the same sheet, checked to
// see the same rows and the same sum of quantities.
//   excel_bench [--rounds N] [--prices N]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchClient.h"
#include "app/Startup.h"
#include "core/ClientContext.h"
#include "core/Errors.h"
#include "core/HeadlessPort.h"
#include "database/ConfigRow.h"
#include "orders/OrderImport.h"
#include "orders/XlsSheet.h"
#include "price/XlsWriter.h"

using namespace lomerin;

namespace {

using Client = BenchClient;

int priceRows = 100000;  // --prices

void fillPrices(Database& db) {
  Transaction tr(db);
  Statement st = db.prepare(QStringLiteral(
      "INSERT INTO price (code, name, producer, price, ExpirationDate, balance, prepacking, \"limit\", gr, jv, pricebs, "
      "dag, EAN, Cold, mark, deficit) VALUES (?, ?, 'Производитель', '12,30', '01.01.2028', '10', '1', 0, 1, 0, 11.2, "
      "?, '', ' ', 0, 0)"));
  for (int i = 0; i < priceRows; ++i) {
    st.reset();
    st.bindText(1, QStringLiteral("C%1").arg(i)).bindText(2, QStringLiteral("Товар номер %1").arg(i));
    st.bindText(3, QStringLiteral("D%1").arg(i));
    st.run();
  }
  tr.commit();
}

struct Book {
  QString path;
  int items = 0;        // rows after the header
  qint64 known = 0;     // rows naming a product of the list
  qint64 quantity = 0;  // their quantities together
};

// Every other row names a product of the list; quantities 1 to 7.
Book writeBook(const QString& path, int rows, int columns) {
  XlsWriter w(QStringLiteral("Заказ"));
  QList<XlsCell> cells;
  for (int c = 0; c < columns; ++c) cells << XlsCell::ofText(QStringLiteral("Столбец %1").arg(c + 1));
  w.addRow(cells);
  Book b{path, rows - 1, 0, 0};
  for (int r = 1; r < rows; ++r) {
    const bool known = r % 2;
    const int q = r % 7 + 1;
    for (int c = 0; c < columns; ++c)
      cells[c] = c == 0   ? XlsCell::ofText(known ? QStringLiteral("D%1").arg(r * 7919 % priceRows)
                                                  : QStringLiteral("нет-%1").arg(r))
                 : c == 2 ? XlsCell::ofNumber(q)
                 : c == 1 ? XlsCell::ofText(QStringLiteral("Препарат %1").arg(r))
                          : XlsCell::ofText(QStringLiteral("r%1c%2-pharmacy-order-line").arg(r).arg(c));
    w.addRow(cells);
    if (known) {
      ++b.known;
      b.quantity += q;
    }
  }
  if (!w.save(path)) std::printf("cannot write %s: %s\n", qPrintable(path), qPrintable(w.error()));
  return b;
}

double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The peer: xlrd reads the sheet; prints its rows and the sum of column C.
const char* kPeer =
    "import sys, xlrd\n"
    "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
    "print(s.nrows, int(sum(s.cell_value(r, 2) for r in range(1, s.nrows))))\n";

double peer(const QString& path, QString* answer) {
  QProcess p;
  QElapsedTimer t;
  t.start();
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kPeer), path});
  if (!p.waitForFinished(300000) || p.exitCode() != 0) return -1;
  const double took = ms(t);
  *answer = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  return took;
}

// `Lomerin --batch import-order FILE` as a whole process; -1 when it failed.
// With `peakKb`, run under /usr/bin/time for the largest resident size of
// the run and its reading process.
double batchImport(const Client& c, const QString& file, long* peakKb = nullptr) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("USERPROFILE"), c.profile());
  env.insert(QStringLiteral("LOMERIN_SUPPLIER_INI"), c.dir.path() + QStringLiteral("/Supplier.ini"));
  env.insert(QStringLiteral("LOMERIN_KEY_DIR"), c.dir.path() + QStringLiteral("/keys"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.setStandardOutputFile(QProcess::nullDevice());
  const QStringList args{QStringLiteral("--batch"), QStringLiteral("import-order"), file};
  const QString peakFile = c.dir.path() + QStringLiteral("/peak.txt");
  QElapsedTimer t;
  t.start();
  if (peakKb) {
    p.start(QStringLiteral("/usr/bin/time"),
            QStringList{QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), peakFile,
                        QStringLiteral(LOMERIN_BINARY)} + args);
  } else {
    p.start(QStringLiteral(LOMERIN_BINARY), args);
  }
  if (!p.waitForFinished(300000) || p.exitCode() != 0) return -1;
  const double took = ms(t);
  if (peakKb) {
    QFile f(peakFile);
    *peakKb = f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed().toLong() : -1;
  }
  return took;
}

void clearOrder(Client& c) { c.ctx.db.exec(QStringLiteral("DELETE FROM ordernow")); }

void bench(Client& c, const char* title, const Book& b, int rounds, double readGoal, double importGoal) {
  std::vector<double> read, import, batch;
  qint64 rows = 0, sum = 0;
  for (int r = 0; r < rounds; ++r) {
    QElapsedTimer t;
    t.start();
    XlsSheet sheet;
    try {
      sheet = readXlsSheet(b.path);
    } catch (const OperationError& e) {
      std::printf("%s: not read: %s\n", title, qPrintable(e.text()));
      return;
    }
    read.push_back(ms(t));
    rows = qint64(sheet.rows.size());
    sum = 0;
    for (size_t i = 1; i < sheet.rows.size(); ++i) sum += sheet.rows[i].value(2).toLongLong();

    clearOrder(c);
    t.restart();
    const OrderImportResult result = ImportOrderFile(c.ctx, OrderImportFormat::Excel, b.path);
    import.push_back(ms(t));
    if (!result.imported || result.added != b.known) {
      std::printf("  import failed: %s\n", qPrintable(c.port.messages.join(QStringLiteral(" | "))));
      return;
    }
  }
  Statement st = c.ctx.db.prepare(QStringLiteral("SELECT count(*), sum(quantity) FROM ordernow"));
  st.next();
  const bool same = st.integer(0) == b.known && st.integer(1) == b.quantity;
  st.reset();
  c.ctx.db.close();
  for (int r = 0; r < rounds; ++r) batch.push_back(batchImport(c, b.path));
  long peakKb = -1;
  batchImport(c, b.path, &peakKb);
  OpenDatabase(c.ctx);
  clearOrder(c);
  QString peerAnswer;
  const double peerMs = peer(b.path, &peerAnswer);
  const QString ours = QStringLiteral("%1 %2").arg(rows).arg(sum);

  std::printf("%s (%.1f MB, %d rows after the header, %lld ordered):\n", title,
              QFileInfo(b.path).size() / 1048576.0, b.items, b.known);
  std::printf("  sheet read (reading process)   %8.1f ms   (goal <= %.0f ms)\n", median(read), readGoal);
  std::printf("  whole import, in the window    %8.1f ms   (goal <= %.0f ms)   lines and quantities %s\n",
              median(import), importGoal, same ? "as written" : "DIFFER");
  std::printf("  --batch import-order, process  %8.1f ms   largest resident size %ld MB\n", median(batch),
              peakKb / 1024);
  std::printf("  peer: python3 xlrd reads it    %8.1f ms   rows and sum of quantities %s (ours %s, xlrd %s)\n",
              peerMs, peerAnswer == ours ? "the same" : "DIFFER", qPrintable(ours), qPrintable(peerAnswer));
  std::printf("  medians of %d rounds\n", rounds);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int rounds = 5;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == u"--rounds") rounds = std::max(1, args[i + 1].toInt());
    if (args[i] == u"--prices") priceRows = std::max(1, args[i + 1].toInt());
  }
  Client c;
  QFile ini(c.dir.path() + QStringLiteral("/Supplier.ini"));
  ini.open(QIODevice::WriteOnly);
  ini.write("[Supplier]\r\n");
  ini.close();
  fillPrices(c.ctx.db);
  // The largest sheet is larger than the order files' default ceiling.
  c.ctx.settings.writeString(QStringLiteral("Transfer"), QStringLiteral("OrderMaxMB"), QStringLiteral("64"));

  const Book tall = writeBook(c.ctx.workPath(QStringLiteral("tall.xls")), 65536, 3);
  bench(c, "65,536 rows x 3 columns", tall, rounds, 100, 160);
  const Book large = writeBook(c.ctx.workPath(QStringLiteral("large.xls")), 65535, 20);
  bench(c, "65,535 rows x 20 columns", large, rounds, 1500, 2000);
  return 0;
}

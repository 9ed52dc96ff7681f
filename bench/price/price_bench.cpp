// Price list figures: unpacking and importing a supplier's price file beside
// the sqlite3 shell's .import of the same fields, and the price grid's
// engine at work (name filter, sort, type-ahead) with the process's peak memory.
//
//   price_bench [lines] [--simple]
//     lines: 1000 to 1000000, default 100000; the realistic list unless
//     --simple asks for the small sample list of the tests
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "RealisticPrice.h"
#include "price/PriceGenerator.h"
#include "price/PriceImport.h"
#include "price/PriceModel.h"
#include "price/grid/PriceGrid.h"
#include "core/ClientContext.h"
#include "core/HeadlessPort.h"
#include "app/Startup.h"
#include "core/Text.h"

using namespace lomerin;

namespace {

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

long peakMemoryKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

// The 20 fields of the price text with the price table's column types.
const char* kShellTable =
    "CREATE TABLE price (name char(250), code char(20), pack char(5), ExpirationDate char(15), "
    "producer char(250), balance char(5), price char(20), prepacking char(20), prn char(5), jv boolean, "
    "\"limit\" integer, gr char(5), dag char(50), dopinfo char(255), stock CHAR(200), EAN CHAR(13), "
    "Cold CHAR(255), mnn char(250), mark integer, deficit integer);\n";

// The sqlite3 shell on a database file of its own; a script's run time in
// milliseconds, -1 when the shell fails or is missing.
double runShell(const QString& db, const QString& script) {
  QProcess p;
  p.setProgram(QStringLiteral("sqlite3"));
  p.setArguments({QStringLiteral("-batch"), db});
  QElapsedTimer t;
  t.start();
  p.start();
  if (!p.waitForStarted(10000)) return -1;
  p.write(script.toUtf8());
  p.closeWriteChannel();
  if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "sqlite3 failed: %s\n", p.readAllStandardError().constData());
    return -1;
  }
  return ms(t);
}

const QString kShellHead =
    QStringLiteral("PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n.mode csv\n.separator \";\"\n");

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int lines = 100000;
  bool simple = false;
  for (int i = 1; i < argc; ++i) {
    const QString a = QString::fromLocal8Bit(argv[i]);
    if (a == QStringLiteral("--simple")) simple = true;
    else lines = a.toInt();
  }
  if (lines < 1000 || lines > 1000000) {
    std::fprintf(stderr, "usage: price_bench [lines 1000..1000000] [--simple]\n");
    return 2;
  }
  QTemporaryDir dir;
  ClientContext ctx;
  HeadlessPort port;
  ctx.port = &port;
  ctx.workingFolder = dir.path() + QStringLiteral("/work");
  ctx.programFolder = dir.path() + QStringLiteral("/program");
  QDir().mkpath(ctx.workingFolder);
  QDir().mkpath(ctx.programFolder);
  OpenSettings(ctx, WindowGeometry{});
  if (!OpenDatabase(ctx)) return 1;

  const QByteArray text = simple ? GeneratePriceText(lines) : bench::GenerateRealisticPriceText(lines);
  const bool big = lines > 300000;
  const QByteArray packed = CompressPriceText(text);
  std::printf("price list: %d lines (%s), %.1f MB of text, %.1f MB compressed\n", lines, simple ? "sample" : "realistic", text.size() / 1e6,
              packed.size() / 1e6);

  // The shell gets the same text in UTF-8, the form both leave in the table.
  const QString csv = dir.path() + QStringLiteral("/price.csv");
  const QString shellDb = dir.path() + QStringLiteral("/shell.db");
  {
    QFile f(csv);
    f.open(QIODevice::WriteOnly);
    f.write(decodeText(text).toUtf8());
  }
  const QString importScript = QStringLiteral(".import '%1' price\n").arg(csv);
  // Both replace a list of the same size, as every price update does: ours
  // drops and fills table price in one transaction, the shell likewise.
  const QString replaceScript = kShellHead + QStringLiteral("BEGIN;\nDROP TABLE price;\n") +
                                QString::fromLatin1(kShellTable) + importScript + QStringLiteral("COMMIT;\n");
  auto ourRun = [&](double* unpackMs) {
    QFile f(ctx.workPath(QStringLiteral("Price.abs")));
    f.open(QIODevice::WriteOnly);
    f.write(packed);
    f.close();
    QElapsedTimer t;
    t.start();
    UnpackPriceFile(ctx.workPath(QStringLiteral("Price.abs")), ctx.workPath(QStringLiteral("Price.txt")), &port);
    if (unpackMs) *unpackMs = ms(t);
    if (!ImportPriceFile(ctx)) {
      std::fprintf(stderr, "import failed: %s\n", qPrintable(port.messages.value(0)));
      std::exit(1);
    }
    return ms(t);
  };
  ourRun(nullptr);
  bool shellOk = runShell(shellDb, kShellHead + QString::fromLatin1(kShellTable) + importScript) >= 0;

  // Rounds of ours, the shell's import and the shell's start alone, side
  // by side, so that both meet the same load of the machine.
  std::vector<double> unpack, total, shellFull, shellStart;
  for (int round = 0; round < 5; ++round) {
    double u = 0;
    total.push_back(ourRun(&u));
    unpack.push_back(u);
    if (shellOk) {
      shellFull.push_back(runShell(shellDb, replaceScript));
      shellStart.push_back(runShell(shellDb, kShellHead));
      shellOk = shellFull.back() >= 0 && shellStart.back() >= 0;
    }
  }
  const double ours = median(total);
  std::printf("unpack + import: %.1f ms (unpack %.1f, import %.1f), median of 5\n", ours, median(unpack),
              ours - median(unpack));
  if (shellOk) {
    const double shell = median(shellFull) - median(shellStart);
    std::printf("sqlite3 shell .import of the same 20 fields: %.1f ms (its start of %.1f ms taken off)\n", shell,
                median(shellStart));
    std::printf("ratio: %.2f x\n", ours / shell);
  } else {
    std::printf("sqlite3 shell .import: not measured\n");
  }

  // The grid's engine on the list just loaded, as the price tab drives it.
  const bool pharmacy = ReadPriceRules(ctx).margin.has_value();
  const std::vector<PriceField> shown = PriceModel::shownFields(pharmacy);
  grid::PriceGrid grid;
  auto reload = [&] {
    grid.load(ctx.db, pharmacy, QString());
    grid.setOrder(-1, false);
    grid.forgetViews();
    grid.rebuildView();
    grid.prepareSearch();
    grid.prepareOrders(shown);
  };
  // A title click: the rows in the column's order, the grid back on the
  // product it was on.
  auto sortBy = [&](PriceField f, bool descending) {
    const QString code = grid.shownCount() ? grid.column(PriceField::Code).string(grid.sourceRow(0)) : QString();
    grid.setOrder(int(f), descending);
    grid.rebuildView();
    return grid.locateCode(code);
  };
  // A filter key: the view built a moment ago for the same text, or built
  // (narrowed when the text was typed on).
  auto filterBy = [&](const QString& text) { grid.showView(grid.setNameFilter(text)); };
  QElapsedTimer t;
  std::vector<double> loads;
  for (int round = 0; round < 3; ++round) {
    t.restart();
    reload();
    loads.push_back(ms(t));
  }
  std::printf("grid load, %d rows: median %.0f ms   (goal at 1M: <= 1000 ms)\n", grid.shownCount(), median(loads));

  // Name filter: words typed letter by letter, then erased letter by letter.
  const QStringList words = {QStringLiteral("кар"), QStringLiteral("таблетки покрытые"), QStringLiteral("раствор для"),
                             QStringLiteral("мг №3"), QStringLiteral("ёлочный"), QStringLiteral("%мазь%туба"),
                             QStringLiteral("аспирин"), QStringLiteral("крем")};
  std::vector<double> typing, erasing;
  int shownRows = 0;
  for (const QString& w : words) {
    for (int n = 1; n <= w.size(); ++n) {
      t.restart();
      filterBy(w.left(n));
      typing.push_back(ms(t));
      shownRows += grid.shownCount();
    }
    for (int n = int(w.size()) - 1; n >= 0; --n) {
      t.restart();
      filterBy(w.left(n));
      erasing.push_back(ms(t));
    }
  }
  const int frame = big ? 33 : 16;
  std::printf("name filter in the engine: typed p90 %.2f ms (median %.2f), erased p90 %.2f ms (median %.2f)   "
              "(goal for the whole window, painting included: <= %d ms p90)\n",
              percentile(typing, 0.9), median(typing), percentile(erasing, 0.9), median(erasing), frame);

  // Title clicks: the first sort of every shown column right after a load,
  // then the ones already sorted once.
  std::vector<double> firstSort, cachedSort;
  int slowest = -1;
  for (PriceField f : shown) {
    reload();
    t.restart();
    sortBy(f, false);
    firstSort.push_back(ms(t));
    if (firstSort.back() >= *std::max_element(firstSort.begin(), firstSort.end())) slowest = int(f);
  }
  for (int round = 0; round < 2; ++round)
    for (PriceField f : shown) {
      t.restart();
      sortBy(f, round == 1);
      cachedSort.push_back(ms(t));
    }
  std::printf("first sort of a column after a load: median %.1f ms, slowest %.1f ms (field %d)   (goal at 1M: <= 150 ms)\n",
              median(firstSort), *std::max_element(firstSort.begin(), firstSort.end()), slowest);
  std::printf("  sorting again by a column sorted before: median %.2f ms\n", median(cachedSort));
  // Once a list has been loaded a moment, its orders are prepared behind it.
  std::vector<double> laterSort, prepared;
  for (PriceField f : shown) {
    reload();
    t.restart();
    while (!grid.ordersPrepared() && t.elapsed() < 30000) QThread::msleep(5);
    prepared.push_back(ms(t));
    t.restart();
    sortBy(f, false);
    laterSort.push_back(ms(t));
  }
  std::printf("first sort of a column once its orders are prepared (%.0f ms after the load): median %.1f ms, slowest %.1f ms   "
              "(goal at 1M: <= 150 ms)\n",
              median(prepared), median(laterSort), *std::max_element(laterSort.begin(), laterSort.end()));

  // Type-ahead: the beginnings of names from all over the list.
  sortBy(PriceField::Code, false);
  std::vector<double> jumps;
  int found = 0;
  for (int i = 0; i < 200; ++i) {
    const QString name = grid.column(PriceField::Name).string(grid.sourceRow((i * 7919) % grid.shownCount()));
    for (int n = 1; n <= 6 && n <= name.size(); ++n) {
      t.restart();
      found += grid.locateName(name.left(n).toUpper()) >= 0;
      jumps.push_back(ms(t));
    }
  }
  std::vector<double> misses;
  for (const QString& miss : {QStringLiteral("нет такого товара"), QStringLiteral("я"), QStringLiteral("zz")}) {
    t.restart();
    grid.locateName(miss);
    misses.push_back(ms(t));
  }
  std::printf("type-ahead: jump median %.3f ms, slowest %.3f ms; no match slowest %.3f ms   (goal at 1M: <= 5 ms)\n",
              median(jumps), *std::max_element(jumps.begin(), jumps.end()),
              *std::max_element(misses.begin(), misses.end()));
  if (shownRows == 0 || found == 0) std::printf("(unexpected: nothing matched)\n");

  std::printf("peak memory of this benchmark (import and grid engine): %.1f MB\n", peakMemoryKb() / 1024.0);
  return 0;
}

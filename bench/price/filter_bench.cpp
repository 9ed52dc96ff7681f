// The price grid's name filter alone, key by key, on the realistic list:
// what each key costs the engine (the view built, no window), in loaded
// order and in the order of the names, with the rows each key leaves.
// Made to be looked at closely: with --db the list is imported once into
// that file and read from it on later runs, and --keys types one text
// alone (each of its beginnings in turn), so that a run under
// `valgrind --tool=callgrind --toggle-collect='lomerin::grid::PriceGrid::showView*'`
// counts the instructions of those keys only.
//
//   filter_bench [lines] [--db FILE] [--keys TEXT] [--by-name]
//     lines 1000..1000000, default 1000000
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "RealisticPrice.h"
#include "app/Startup.h"
#include "core/ClientContext.h"
#include "core/HeadlessPort.h"
#include "price/PriceGenerator.h"
#include "price/PriceImport.h"
#include "price/grid/PriceGrid.h"

using namespace lomerin;

namespace {

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int lines = 1000000;
  QString dbFile, keys;
  bool byName = false;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == u"--db" && i + 1 < args.size()) dbFile = args[++i];
    else if (args[i] == u"--keys" && i + 1 < args.size()) keys = args[++i];
    else if (args[i] == u"--by-name") byName = true;
    else lines = args[i].toInt();
  }
  if (lines < 1000 || lines > 1000000) {
    std::fprintf(stderr, "usage: filter_bench [lines 1000..1000000] [--db FILE] [--keys TEXT] [--by-name]\n");
    return 2;
  }
  QTemporaryDir dir;
  ClientContext ctx;
  HeadlessPort port;
  ctx.port = &port;
  // The working folder holds the database: a kept one when asked for.
  ctx.workingFolder = dbFile.isEmpty() ? dir.path() + QStringLiteral("/work") : QFileInfo(dbFile).absoluteFilePath();
  ctx.programFolder = dir.path() + QStringLiteral("/program");
  QDir().mkpath(ctx.workingFolder);
  QDir().mkpath(ctx.programFolder);
  OpenSettings(ctx, WindowGeometry{});
  if (!OpenDatabase(ctx)) return 1;
  const QString mark = ctx.workPath(QStringLiteral("filter_bench.lines"));
  QFile marked(mark);
  const bool imported = marked.open(QIODevice::ReadOnly) && marked.readAll().toInt() == lines;
  marked.close();
  if (!imported) {
    QFile f(ctx.workPath(QStringLiteral("Price.abs")));
    if (!f.open(QIODevice::WriteOnly)) return 1;
    f.write(CompressPriceText(bench::GenerateRealisticPriceText(lines)));
    f.close();
    UnpackPriceFile(ctx.workPath(QStringLiteral("Price.abs")), ctx.workPath(QStringLiteral("Price.txt")), &port);
    if (!ImportPriceFile(ctx)) {
      std::fprintf(stderr, "import failed: %s\n", qPrintable(port.messages.value(0)));
      return 1;
    }
    if (!marked.open(QIODevice::WriteOnly)) return 1;
    marked.write(QByteArray::number(lines));
    marked.close();
  }

  grid::PriceGrid grid;
  grid.load(ctx.db, ReadPriceRules(ctx).margin.has_value(), QString());
  grid.setOrder(byName ? int(PriceField::Name) : -1, false);
  if (byName) grid.ascending(PriceField::Name);  // sorted before, as a title click leaves it
  grid.rebuildView();
  std::printf("price list: %d lines (realistic), %s\n", grid.loadedRows(), byName ? "by name" : "in loaded order");

  const QStringList words = keys.isEmpty() ? QStringList{QStringLiteral("кар"), QStringLiteral("таблетки покрытые"),
                                                         QStringLiteral("раствор для"), QStringLiteral("мг №3"),
                                                         QStringLiteral("ёлочный"), QStringLiteral("крем")}
                                           : QStringList{keys};
  std::vector<double> typed, erased;
  QElapsedTimer t;
  auto key = [&](const QString& text, std::vector<double>& into, const char* what) {
    t.restart();
    grid.showView(grid.setNameFilter(text));
    into.push_back(double(t.nsecsElapsed()) / 1e6);
    std::printf("  %s %-20s %8.2f ms  %7d rows\n", what, qPrintable(text), into.back(), grid.shownCount());
  };
  for (const QString& w : words) {
    for (qsizetype n = 1; n <= w.size(); ++n) key(w.left(n), typed, "typed ");
    if (keys.isEmpty())
      for (qsizetype n = w.size() - 1; n >= 0; --n) key(w.left(n), erased, "erased");
  }
  const bool big = lines > 300000;
  std::printf("filter key typed, the view built: p90 %.2f ms, median %.2f ms   (goal for the key until painted: <= %d "
              "ms p90)\n",
              percentile(typed, 0.9), percentile(typed, 0.5), big ? 8 : 5);
  if (!erased.empty())
    std::printf("filter key erased, the view built: p90 %.2f ms, median %.2f ms\n", percentile(erased, 0.9),
                percentile(erased, 0.5));
  return 0;
}

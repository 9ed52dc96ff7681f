// The price grid as the pharmacist meets it: the real main window on the
// offscreen platform, driven by key and mouse events, each step timed until
// the grid has painted again.
//
//   window_bench [lines] [--rounds N] [--detail]    lines 1000..1000000, default 100000;
//                                    --detail prints every step on standard error
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <vector>

#include "RealisticPrice.h"
#include "app/ui/TMainForm.h"
#include "core/HeadlessPort.h"
#include "core/ui/WindowPort.h"
#include "price/PriceImport.h"
#include "price/PriceModel.h"
#include "price/ui/PriceGridController.h"
#include "price/ui/PriceGridHeader.h"
#include "price/ui/PriceTab.h"

using namespace lomerin;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

// Notes every paint of a widget, and when the first one since `painted`
// was cleared began.
class PaintWatch : public QObject {
 public:
  bool painted = false;
  QElapsedTimer sincePaintBegan;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && !painted) {
      painted = true;
      sincePaintBegan.start();
    }
    return false;
  }
};

// A key that types one letter, as the keyboard sends it.
void typeKey(QWidget* w, QChar c) {
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
  QApplication::sendEvent(w, &release);
}

// The process's memory: the resident size now and the most it reached
// since the last reset, in MB. A reset (5 to clear_refs) starts the
// high-water mark again from the resident size now, so each phase gets a
// mark of its own.
struct Memory {
  double residentMb = 0, peakMb = 0;
};
Memory readMemory(bool reset) {
  Memory m;
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly))
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("VmRSS:")) m.residentMb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
      if (line.startsWith("VmHWM:")) m.peakMb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
  if (reset) {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
  }
  return m;
}

}  // namespace

// The window started in a process of its own, as the pharmacist starts the
// program: prints a line once the grid has painted rows, then ends.
int startChild(const QString& programFolder) {
  HeadlessPort answers;
  MainFormOptions options;
  options.programFolder = programFolder;
  TMainForm form(options);
  form.port()->script = &answers;
  form.resize(1280, 800);
  struct FirstRows : QObject {
    PriceTab* tab = nullptr;
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint && !painted && tab->priceGrid->model()->rowCount() > 0) {
        painted = true;
        std::printf("painted\n");
        std::fflush(stdout);
      }
      return false;
    }
  } watch;
  watch.tab = form.priceTab;
  form.priceTab->PriceTableEh->viewport()->installEventFilter(&watch);
  form.show();
  QElapsedTimer t;
  t.start();
  while (!watch.painted && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  if (!watch.painted) return 1;
  // Then the window's memory once the whole list is in and its orders are
  // prepared: the resident size, and the most it reached.
  PriceModel& model = *form.priceTab->priceGrid->model();
  while ((model.loadingRest() || !model.sortsPrepared()) && t.elapsed() < 120000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  const Memory started = readMemory(true);
  std::printf("memory %.1f %.1f\n", started.residentMb, started.peakMb);
  // Then reloads, as each price update brings one, each waited for to its
  // end and to its orders prepared: the most they reached.
  for (int i = 0; i < 3; ++i) {
    form.priceTab->RefreshPriceGrid();
    while ((model.loadingRest() || !model.sortsPrepared()) && t.elapsed() < 240000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  const Memory reloaded = readMemory(false);
  std::printf("reloaded %.1f %.1f\n", reloaded.residentMb, reloaded.peakMb);
  return 0;
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (app.arguments().size() == 3 && app.arguments()[1] == QStringLiteral("--start-child"))
    return startChild(app.arguments()[2]);
  // Whatever the window would ask or tell is answered and noted here.
  HeadlessPort answers;
  int lines = 100000, rounds = 3;
  bool detail = false;  // every step's figure as well, on standard error
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == QStringLiteral("--rounds") && i + 1 < args.size()) rounds = args[++i].toInt();
    else if (args[i] == QStringLiteral("--detail")) detail = true;
    else lines = args[i].toInt();
  }
  if (lines < 1000 || lines > 1000000 || rounds < 1) {
    std::fprintf(stderr, "usage: window_bench [lines 1000..1000000] [--rounds N] [--detail]\n");
    return 2;
  }
  const bool big = lines > 300000;
  QTemporaryDir dir;
  qputenv("USERPROFILE", dir.filePath(QStringLiteral("profile")).toUtf8());
  qputenv("LOMERIN_SUPPLIER_INI", dir.filePath(QStringLiteral("Supplier.ini")).toUtf8());
  qputenv("LOMERIN_KEY_DIR", dir.filePath(QStringLiteral("keys")).toUtf8());
  QDir().mkpath(dir.filePath(QStringLiteral("profile")));
  MainFormOptions options;
  options.programFolder = dir.filePath(QStringLiteral("program"));
  QDir().mkpath(options.programFolder);

  // The list, loaded once through the import.
  {
    TMainForm form(options);
    form.port()->script = &answers;
    QFile f(form.ctx.workPath(QStringLiteral("Price.txt")));
    f.open(QIODevice::WriteOnly);
    f.write(bench::GenerateRealisticPriceText(lines));
    f.close();
    HeadlessPort quiet;
    UserPort* port = form.ctx.port;
    form.ctx.port = &quiet;
    if (!ImportPriceFile(form.ctx)) {
      std::fprintf(stderr, "import failed\n");
      return 1;
    }
    form.ctx.port = port;
  }
  std::printf("price list: %d lines (realistic)\n", lines);
  // The import's room back to the system before the window's phases are
  // measured in this process.
  malloc_trim(0);

  PaintWatch watch;
  // The time the last step's paint took (from its start to the step's end).
  double paintMs = 0;
  auto untilPainted = [&](QElapsedTimer& t) {
    while (!watch.painted && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    paintMs = watch.painted ? double(watch.sincePaintBegan.nsecsElapsed()) / 1e6 : 0;
    return double(t.nsecsElapsed()) / 1e6;
  };

  // The whole program's start: from the process started until the first
  // rows are painted.
  std::vector<double> processStarts, residentMb, peakMb, reloadResidentMb, reloadPeakMb;
  for (int r = 0; r < rounds; ++r) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start-child"), options.programFolder});
    double painted = -1;
    QByteArray out;
    while (painted < 0 && child.waitForReadyRead(60000)) {
      out += child.readAll();
      if (out.contains("painted")) painted = double(t.nsecsElapsed()) / 1e6;
    }
    child.waitForFinished(120000);
    out += child.readAll();
    const QList<QByteArray> memory = out.mid(out.indexOf("memory ")).split('\n').value(0).trimmed().split(' ');
    if (memory.size() == 3) {
      residentMb.push_back(memory[1].toDouble());
      peakMb.push_back(memory[2].toDouble());
    }
    const QList<QByteArray> reloaded = out.mid(out.indexOf("reloaded ")).split('\n').value(0).trimmed().split(' ');
    if (reloaded.size() == 3) {
      reloadResidentMb.push_back(reloaded[1].toDouble());
      reloadPeakMb.push_back(reloaded[2].toDouble());
    }
    if (painted < 0) {
      std::fprintf(stderr, "the window did not start in a process of its own\n");
      return 1;
    }
    processStarts.push_back(painted);
  }
  std::printf("program start, from the process started until the first rows painted: median %.0f ms   (goal: <= %d ms)\n",
              median(processStarts), big ? 600 : 300);
  std::printf("the window's memory with the whole list and its orders prepared: resident %.0f MB, at most %.0f MB"
              "   (goal at 1M: <= 300 MB)\n",
              median(residentMb), median(peakMb));
  std::printf("the same process through three reloads, each to its orders prepared: at most %.0f MB, resident %.0f MB after"
              "   (goal at 1M: <= 300 MB)\n",
              median(reloadPeakMb), median(reloadResidentMb));

  // Window start: created, shown, the grid painted.
  std::vector<double> starts;
  std::unique_ptr<TMainForm> form;
  for (int r = 0; r < rounds; ++r) {
    form.reset();
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    form = std::make_unique<TMainForm>(options);
    form->port()->script = &answers;
    form->resize(1280, 800);
    form->priceTab->PriceTableEh->viewport()->installEventFilter(&watch);
    watch.painted = false;
    form->show();
    starts.push_back(untilPainted(t));
  }
  PriceTab& tab = *form->priceTab;
  QTableView* grid = tab.PriceTableEh;
  PriceModel& model = *tab.priceGrid->model();
  std::printf("window start with the list in a running process, until the grid painted: median %.0f ms\n",
              median(starts));
  // The rest of the list read behind the first rows, before the keys.
  QElapsedTimer rest;
  rest.start();
  while (model.loadingRest() && rest.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // The high-water mark of each phase from here on, beside the resident
  // size at its end.
  std::vector<std::pair<const char*, Memory>> phases;
  readMemory(true);
  auto phaseDone = [&](const char* name) { phases.emplace_back(name, readMemory(true)); };
  {
    QElapsedTimer wait;
    wait.start();
    while (!model.sortsPrepared() && wait.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  phaseDone("the list shown, its orders prepared");

  // The last step's time until its action had returned (the key or click
  // handled), before the events that paint the grid ran.
  double handledMs = 0;
  auto step = [&](const std::function<void()>& action) {
    QCoreApplication::processEvents();
    watch.painted = false;
    QElapsedTimer t;
    t.start();
    action();
    handledMs = double(t.nsecsElapsed()) / 1e6;
    return untilPainted(t);
  };

  // The name filter: words typed key by key into FiltrEdit, then erased.
  const QStringList words = {QStringLiteral("кар"), QStringLiteral("таблетки покрытые"), QStringLiteral("раствор для"),
                             QStringLiteral("мг №3"), QStringLiteral("ёлочный"), QStringLiteral("крем")};
  std::vector<double> typed, erased;
  tab.FiltrEdit->setFocus();
  for (int r = 0; r < rounds; ++r)
    for (const QString& w : words) {
      for (QChar c : w) {
        typed.push_back(step([&] { typeKey(tab.FiltrEdit, c); }));
        if (detail)
          std::fprintf(stderr, "typed %s: %.1f ms (handled in %.1f ms, painted in %.1f ms)\n",
                       qPrintable(tab.FiltrEdit->text()), typed.back(), handledMs, paintMs);
      }
      for (qsizetype k = 0; k < w.size(); ++k) {
        erased.push_back(step([&] { QTest::keyClick(tab.FiltrEdit, Qt::Key_Backspace); }));
        if (detail)
          std::fprintf(stderr, "erased %s: %.1f ms (handled in %.1f ms, painted in %.1f ms)\n",
                       qPrintable(tab.FiltrEdit->text()), erased.back(), handledMs, paintMs);
      }
    }
  phaseDone("six filter words typed and erased");
  const int frame = big ? 33 : 16;
  std::printf("filter key typed, until painted: median %.1f ms, p90 %.1f ms   (goal: <= %d ms p90)\n", median(typed),
              percentile(typed, 0.9), frame);
  std::printf("filter key erased, until painted: median %.1f ms, p90 %.1f ms   (goal: <= %d ms p90)\n", median(erased),
              percentile(erased, 0.9), frame);

  // Reloads in a row, each waited for to its end: what a reload leaves
  // behind adds up here.
  for (int i = 0; i < 5; ++i) {
    step([&] { tab.RefreshPriceGrid(); });
    QElapsedTimer wait;
    wait.start();
    while (model.loadingRest() && wait.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (detail) {
      const Memory m = readMemory(false);
      std::fprintf(stderr, "reload %d: resident %.0f MB, at most %.0f MB\n", i + 1, m.residentMb, m.peakMb);
    }
  }
  phaseDone("five reloads in a row");
  // The first sort of every shown column after a reload, by a click on its title.
  tab.FiltrEdit->clear();
  std::vector<double> reloads, sorts;
  QHeaderView* header = grid->horizontalHeader();
  for (int c = 0; c < model.columnCount(); ++c) {
    if (model.isColumnHidden(c)) continue;
    reloads.push_back(step([&] { tab.RefreshPriceGrid(); }));
    const QPoint at(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, 5);
    sorts.push_back(step([&] { QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at); }));
    if (detail) {
      const Memory m = readMemory(false);
      std::fprintf(stderr, "first sort of %s: %.1f ms (resident %.0f MB, at most %.0f MB)\n", qPrintable(model.title(c)),
                   sorts.back(), m.residentMb, m.peakMb);
    }
  }
  phaseDone("a reload and a first sort of every column");
  // The same once the list has been on screen long enough for its orders
  // to be prepared behind it.
  std::vector<double> laterSorts, prepared;
  for (int c = 0; c < model.columnCount(); ++c) {
    if (model.isColumnHidden(c)) continue;
    step([&] { tab.RefreshPriceGrid(); });
    QElapsedTimer wait;
    wait.start();
    while (!model.sortsPrepared() && wait.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    prepared.push_back(double(wait.elapsed()));
    const QPoint at(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, 5);
    laterSorts.push_back(step([&] { QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at); }));
    if (detail) {
      const Memory m = readMemory(false);
      std::fprintf(stderr, "prepared sort of %s: %.1f ms (resident %.0f MB, at most %.0f MB)\n", qPrintable(model.title(c)),
                   laterSorts.back(), m.residentMb, m.peakMb);
    }
  }
  phaseDone("reloads with the orders prepared, a sort of every column");
  std::printf("reload of the grid, until painted: median %.0f ms   (goal at 1M: <= 1000 ms)\n", median(reloads));
  std::printf("first sort of a column by its title at once after a reload, until painted: median %.0f ms, slowest %.0f ms   (goal at 1M: <= 150 ms)\n",
              median(sorts), *std::max_element(sorts.begin(), sorts.end()));
  std::printf("first sort of a column once the list has been shown %.1f s (its orders prepared), until painted: median %.0f ms, slowest %.0f ms   (goal at 1M: <= 150 ms)\n",
              median(prepared) / 1000.0, median(laterSorts), *std::max_element(laterSorts.begin(), laterSorts.end()));

  // Type-ahead in the grid with no matching name: the key handled, the box shown.
  grid->setFocus();
  std::vector<double> misses;
  for (int r = 0; r < rounds; ++r) {
    for (const char* keys : {"zq", "xw"}) {
      for (const char* k = keys; *k; ++k) {
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        typeKey(grid, QChar(*k));
        misses.push_back(double(t.nsecsElapsed()) / 1e6);
      }
      tab.Timer3Timer();
    }
  }
  std::printf("type-ahead with no match, key handled: median %.2f ms, slowest %.2f ms   (goal at 1M: <= 5 ms)\n",
              median(misses), *std::max_element(misses.begin(), misses.end()));
  phaseDone("type-ahead");
  // One round of filtering once more, now that every column has been sorted.
  tab.FiltrEdit->setFocus();
  for (const QString& w : words) {
    for (QChar c : w) step([&] { typeKey(tab.FiltrEdit, c); });
    for (qsizetype k = 0; k < w.size(); ++k) step([&] { QTest::keyClick(tab.FiltrEdit, Qt::Key_Backspace); });
  }
  phaseDone("the filter words again, every column sorted before");
  std::printf("the window's memory, phase by phase in this process (the list loaded here once before):\n");
  double highest = 0;
  for (const auto& [name, m] : phases) {
    std::printf("  %-56s at most %4.0f MB, %4.0f MB at its end\n", name, m.peakMb, m.residentMb);
    highest = std::max(highest, m.peakMb);
  }
  std::printf("  highest of every phase: %.0f MB   (goal at 1M: <= 300 MB at every moment)\n", highest);
  form.reset();
  return 0;
}

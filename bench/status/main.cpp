// A status pass beside the real main window (offscreen), as the pharmacist
// has it: a realistic price list of 100,000 lines in the grid, the window's
// own status runner with its hooks wired (the notices, the refresh of the
// current order after imported rejections), sent orders whose acceptance
// files wait on the server and rejection files to import, over FTP and over
// SFTP. The window's thread runs its event loop with a timer ticking every
// 5 ms; the figure is the longest gap between two ticks from the start of
// the pass until the window has refreshed after it (the window is
// "blocked" for that long). Goal: 50 ms.
//
//   status_bench [--orders N] [--files N] [--lines N] [--prices N] [--runs N] [--ftp-only | --sftp-only] [--detail]
//   (the case the goal is set for: --files 2 --lines 100000)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "RealisticPrice.h"
#include "app/ui/TMainForm.h"
#include "core/HeadlessPort.h"
#include "core/Text.h"
#include "core/ui/WindowPort.h"
#include "database/ConfigRow.h"
#include "price/PriceImport.h"
#include "status/StatusThread.h"
#include "support/ServerFixture.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

constexpr double kGoalMs = 50;

struct Options {
  int orders = 200;
  int files = 2;
  int lines = 100000;
  int prices = 100000;
  int runs = 3;
  bool ftp = true, sftp = true;
  bool detail = false;  // gaps over 20 ms, the end of the pass, the refresh, on standard error
};

bool put(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

struct Figures {
  double passMs = 0;
  double longestGapMs = 0;
  int ticks = 0;
  int accepted = 0, imported = 0;
  QString failure;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Lays out the server for one run (documents named by the run, so that no
// file is taken for one imported before) and runs the window's own pass.
Figures runOnce(TMainForm& form, bool overSftp, int run, const Options& o, FtpServer& ftp, SftpServer& sftp) {
  if (overSftp) run += 1000;
  Figures fig;
  ClientContext& ctx = form.ctx;
  const QString root = overSftp ? sftp.root() : ftp.root();
  QDir(root).removeRecursively();
  QDir().mkpath(root + "/rejections");
  SupplierSettings& s = ctx.supplier;
  if (overSftp) {
    s.ownServerSftpAddress = QStringLiteral("127.0.0.1:%1").arg(sftp.port());
    s.ownServerAccount = sftp.user();
    s.ownServerPassword = sftp.password();
    s.ownServerHostKey = sftp.fingerprint();
  } else {
    s.ownServerFtpHost = QStringLiteral("127.0.0.1:%1").arg(ftp.port());
    s.ownServerAccount = ftp.user();
    s.ownServerPassword = ftp.password();
  }
  ctx.sftpChecked = overSftp;
  ctx.directServerChecked = true;
  {
    Transaction tx(ctx.db);
    ctx.db.exec("DELETE FROM orderlist");
    Statement ins = ctx.db.prepare("INSERT INTO orderlist (id, OrderDate, status, guid) VALUES (?1, '2026-12-21', ?2, ?3)");
    for (int i = 1; i <= o.orders; ++i) {
      ins.reset();
      ins.bindInt(1, i).bindText(2, QStringLiteral("Отправлено!")).bindText(3, QStringLiteral("guid-%1").arg(i));
      ins.run();
      put(root + QStringLiteral("/guid-%1.otk").arg(i), {});
    }
    tx.commit();
  }
  put(root + "/version", "2.0.1\r\n");
  for (int f = 0; f < o.files; ++f) {
    QByteArray text;
    text.reserve(qsizetype(o.lines) * 64);
    for (int l = 0; l < o.lines; ++l)
      text += encode1251(QStringList{QStringLiteral("Р%1-%2").arg(run).arg(f), QString::number(1000 + l % 5000),
                                     "21.12.2026", QStringLiteral("Товар %1").arg(l), QStringLiteral("Завод"), "S1",
                                     "12.50", "2", "10"}
                             .join('\t') +
                         "\r\n");
    put(root + QStringLiteral("/rejections/\u041E\u0442%1-%2.12").arg(run).arg(f), text);
  }

  StatusRunner& runner = *form.statusRunner;
  if (o.detail && runner.rejectionHooks.refreshOrderView) {
    static std::function<void()> refresh = runner.rejectionHooks.refreshOrderView;
    runner.rejectionHooks.refreshOrderView = [] {
      QElapsedTimer t;
      t.start();
      refresh();
      std::fprintf(stderr, "order view refreshed in %.1f ms\n", t.nsecsElapsed() / 1e6);
    };
  }
  QEventLoop loop;
  QElapsedTimer clock;
  // The pass ends when the window has refreshed after it: the refresh is
  // queued behind the finished signal, so the loop quits after it.
  QObject::connect(&runner, &StatusRunner::passFinished, &loop, [&] {
    if (o.detail) std::fprintf(stderr, "finished at %.1f ms\n", clock.nsecsElapsed() / 1e6);
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
  });
  qint64 lastTick = 0;
  qint64 longest = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (o.detail && now - lastTick > 20000000)
      std::fprintf(stderr, "gap %.1f ms ending at %.1f ms\n", (now - lastTick) / 1e6, now / 1e6);
    longest = std::max(longest, now - lastTick);
    lastTick = now;
    ++fig.ticks;
  });
  QTimer::singleShot(300000, &loop, &QEventLoop::quit);
  clock.start();
  tick.start();
  form.Timer2Timer();  // what the five-minute timer does
  loop.exec();
  const qint64 end = clock.nsecsElapsed();
  longest = std::max(longest, end - lastTick);
  tick.stop();
  fig.passMs = double(end) / 1e6;
  fig.longestGapMs = double(longest) / 1e6;
  fig.accepted = int(runner.lastReport.acceptedGuids.size());
  fig.imported = int(runner.lastReport.importedFiles.size());
  if (!runner.lastReport.errors.isEmpty()) fig.failure = runner.lastReport.errors.join("; ");
  if (runner.running()) fig.failure = "the pass did not end";
  if (fig.failure.isEmpty() && fig.imported != o.files) fig.failure = QStringLiteral("%1 of %2 files imported").arg(fig.imported).arg(o.files);
  return fig;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options o;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    auto value = [&] { return i + 1 < args.size() ? args[++i].toInt() : 0; };
    if (args[i] == "--orders") o.orders = value();
    else if (args[i] == "--files") o.files = value();
    else if (args[i] == "--lines") o.lines = value();
    else if (args[i] == "--prices") o.prices = value();
    else if (args[i] == "--runs") o.runs = value();
    else if (args[i] == "--ftp-only") o.sftp = false;
    else if (args[i] == "--sftp-only") o.ftp = false;
    else if (args[i] == "--detail") o.detail = true;
  }
  FtpServer ftp;
  SftpServer sftp;
  if (o.ftp && !ftp.start()) {
    std::printf("FTP server: %s\n", qPrintable(ftp.error()));
    return 1;
  }
  if (o.sftp && !sftp.start()) {
    std::printf("SFTP server: %s\n", qPrintable(sftp.error()));
    return 1;
  }

  QTemporaryDir dir;
  qputenv("USERPROFILE", dir.filePath(QStringLiteral("profile")).toUtf8());
  qputenv("LOMERIN_SUPPLIER_INI", dir.filePath(QStringLiteral("Supplier.ini")).toUtf8());
  qputenv("LOMERIN_KEY_DIR", dir.filePath(QStringLiteral("keys")).toUtf8());
  QDir().mkpath(dir.filePath(QStringLiteral("profile")));
  MainFormOptions options;
  options.programFolder = dir.filePath(QStringLiteral("program"));
  QDir().mkpath(options.programFolder);
  HeadlessPort answers;  // whatever the window would ask or tell
  // The price list, loaded once through the import.
  {
    TMainForm form(options);
    form.port()->script = &answers;
    put(form.ctx.workPath(QStringLiteral("Price.txt")), bench::GenerateRealisticPriceText(o.prices));
    HeadlessPort quiet;
    UserPort* port = form.ctx.port;
    form.ctx.port = &quiet;
    const bool imported = ImportPriceFile(form.ctx);
    form.ctx.port = port;
    if (!imported) {
      std::printf("price import failed\n");
      return 1;
    }
  }
  TMainForm form(options);
  form.port()->script = &answers;
  form.resize(1280, 800);
  form.show();
  QCoreApplication::processEvents();
  setConfigValue(form.ctx.db, "RegistrationCode", "12");
  // The window as it stands once in use: its current order view has been
  // filled before (the first fill of a run costs some 70 ms wherever it
  // comes, pass or not).
  if (form.statusRunner->rejectionHooks.refreshOrderView) form.statusRunner->rejectionHooks.refreshOrderView();

  std::printf("status pass beside the main window: %d price lines, %d sent orders, %d rejection files of %d lines, "
              "window timer every 5 ms\n",
              o.prices, o.orders, o.files, o.lines);
  std::printf("%-5s %4s %10s %16s %7s %9s %9s\n", "over", "run", "pass, ms", "longest gap, ms", "ticks", "accepted",
              "imported");
  bool within = true;
  for (bool overSftp : {false, true}) {
    if ((overSftp && !o.sftp) || (!overSftp && !o.ftp)) continue;
    std::vector<double> gaps;
    for (int r = 1; r <= o.runs; ++r) {
      const Figures f = runOnce(form, overSftp, r, o, ftp, sftp);
      std::printf("%-5s %4d %10.1f %16.2f %7d %9d %9d%s%s\n", overSftp ? "SFTP" : "FTP", r, f.passMs, f.longestGapMs,
                  f.ticks, f.accepted, f.imported, f.failure.isEmpty() ? "" : "  failed: ", qPrintable(f.failure));
      gaps.push_back(f.longestGapMs);
      if (!f.failure.isEmpty()) within = false;
    }
    const double m = median(gaps);
    std::printf("%-5s longest event-loop gap, median of %d: %.1f ms   (goal: <= %.0f ms)\n", overSftp ? "SFTP" : "FTP",
                o.runs, m, kGoalMs);
    if (m > kGoalMs) within = false;
  }
  std::printf("%s\n", within ? "within the goal" : "OVER THE GOAL or failed");
  return within ? 0 : 1;
}

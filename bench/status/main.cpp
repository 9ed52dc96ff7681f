// A status pass beside a window: 200 sent orders whose acceptance files
// wait on the server and 20 rejection files of 50 lines, over FTP and over
// SFTP. The window's thread runs its event loop with a timer ticking every
// 5 ms; the figure is the longest gap between two ticks while the pass runs
// (the window is "blocked" for that long). The pass's hooks (notices, the
// rejection imports) run on the window's thread and count in the gaps.
//
//   status_bench [--orders N] [--files N] [--lines N] [--runs N] [--ftp-only | --sftp-only]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/Startup.h"
#include "core/ClientContext.h"
#include "core/HeadlessPort.h"
#include "core/Text.h"
#include "database/ConfigRow.h"
#include "status/StatusThread.h"
#include "support/ServerFixture.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

struct Options {
  int orders = 200;
  int files = 20;
  int lines = 50;
  int runs = 3;
  bool ftp = true, sftp = true;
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

// One pass with a fresh client and server layout.
Figures runOnce(bool overSftp, const Options& o, FtpServer& ftp, SftpServer& sftp) {
  Figures fig;
  QTemporaryDir dir;
  HeadlessPort port;
  ClientContext ctx;
  ctx.port = &port;
  ctx.workingFolder = dir.filePath("work");
  ctx.programFolder = dir.filePath("program");
  QDir().mkpath(ctx.workingFolder);
  QDir().mkpath(ctx.programFolder);
  OpenSettings(ctx, WindowGeometry{});
  if (!OpenDatabase(ctx)) {
    fig.failure = port.messages.join("; ");
    return fig;
  }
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
  setConfigValue(ctx.db, "RegistrationCode", "12");
  {
    Transaction tx(ctx.db);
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
    QStringList lines;
    for (int l = 0; l < o.lines; ++l)
      lines << QStringList{QString::number(f), QString::number(1000 + l), "21.12.2026", QStringLiteral("Товар %1").arg(l),
                           QStringLiteral("Завод"), "S1", "12.50", "2", "10"}
                   .join('\t');
    put(root + QStringLiteral("/rejections/\u041E\u0442%1.12").arg(f), encode1251(lines.join("\r\n") + "\r\n"));
  }

  StatusRunner runner(ctx);
  QEventLoop loop;
  QObject::connect(&runner, &StatusRunner::passFinished, &loop, &QEventLoop::quit);
  QElapsedTimer clock;
  qint64 lastTick = 0;
  qint64 longest = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - lastTick);
    lastTick = now;
    ++fig.ticks;
  });
  QTimer::singleShot(300000, &loop, &QEventLoop::quit);
  clock.start();
  tick.start();
  runner.start();
  loop.exec();
  tick.stop();
  fig.passMs = clock.nsecsElapsed() / 1e6;
  fig.longestGapMs = longest / 1e6;
  fig.accepted = int(runner.lastReport.acceptedGuids.size());
  fig.imported = int(runner.lastReport.importedFiles.size());
  if (!runner.lastReport.errors.isEmpty()) fig.failure = runner.lastReport.errors.join("; ");
  if (runner.running()) fig.failure = "the pass did not end";
  ctx.db.close();
  return fig;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Options o;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    auto value = [&] { return i + 1 < args.size() ? args[++i].toInt() : 0; };
    if (args[i] == "--orders") o.orders = value();
    else if (args[i] == "--files") o.files = value();
    else if (args[i] == "--lines") o.lines = value();
    else if (args[i] == "--runs") o.runs = value();
    else if (args[i] == "--ftp-only") o.sftp = false;
    else if (args[i] == "--sftp-only") o.ftp = false;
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
  std::printf("status pass: %d sent orders, %d rejection files of %d lines, window timer every 5 ms\n", o.orders,
              o.files, o.lines);
  std::printf("%-5s %4s %10s %16s %7s %9s %9s\n", "over", "run", "pass, ms", "longest gap, ms", "ticks", "accepted",
              "imported");
  bool within = true;
  for (bool overSftp : {false, true}) {
    if ((overSftp && !o.sftp) || (!overSftp && !o.ftp)) continue;
    for (int r = 1; r <= o.runs; ++r) {
      const Figures f = runOnce(overSftp, o, ftp, sftp);
      std::printf("%-5s %4d %10.1f %16.2f %7d %9d %9d%s%s\n", overSftp ? "SFTP" : "FTP", r, f.passMs, f.longestGapMs,
                  f.ticks, f.accepted, f.imported, f.failure.isEmpty() ? "" : "  failed: ",
                  qPrintable(f.failure));
      if (f.longestGapMs > 50 || !f.failure.isEmpty()) within = false;
    }
  }
  std::printf("%s\n", within ? "the window was never blocked longer than 50 ms" : "LONGER THAN 50 ms or failed");
  return within ? 0 : 1;
}

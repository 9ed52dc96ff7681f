// What one pharmacy costs its supplier's server: the batch status pass with
// nothing new (what every open window does every five minutes), the pass
// with an acceptance and a rejection file, and the morning's scheduled run
// (price list, invoices, status pass), each as a process of the real
// program against our FTP server, Debian's vsftpd and our SFTP server. The
// figures are the server's own record: commands (FTP) or file requests
// (SFTP), listings among them, and, in a network namespace of the bench's
// own (as root), the bytes both ways on the wire. Beside them the same
// work done by curl, the strongest plain peer (one process, one
// connection reused), checked to fetch the same version file.
// Goal: an idle pass costs at most one listing per folder it checks (the
// login folder only with many orders waiting, the rejections' folder).
//
//   status_cost_bench [--orders N] [--prices N] [--runs N] [--show]
#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "ServerCost.h"
#include "core/Text.h"
#include "core/Version.h"
#include "price/PriceGenerator.h"

using namespace lomerin;
using namespace lomerin::bench;

namespace {

struct Cost {
  int commands = 0, listings = 0;
  qint64 bytes = -1;
  double ms = 0;
  int code = -1;
  QStringList lines;
  QString out;
};

Cost measure(const Server& s, const std::function<Run()>& run) {
  const int before = int(s.log().size());
  const qint64 bytes = loopbackBytes();
  const Run r = run();
  Cost c;
  c.code = r.code;
  c.ms = r.ms;
  c.out = r.out;
  const QStringList all = s.log();
  for (const QString& line : all.mid(before)) c.lines << Server::text(line);
  c.commands = int(c.lines.size());
  c.listings = int(std::count_if(c.lines.begin(), c.lines.end(), [](const QString& l) { return Server::isListing(l); }));
  if (bytes >= 0) c.bytes = loopbackBytes() - bytes;
  return c;
}

QString bytesText(qint64 b) { return b < 0 ? QStringLiteral("-") : QString::number(b); }

void row(const QString& server, const QString& what, const Cost& c) {
  std::printf("%-13s %-34s %9d %9d %12s %9.0f %5d\n", qPrintable(server), qPrintable(what), c.commands, c.listings,
              qPrintable(bytesText(c.bytes)), c.ms, c.code);
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = reexecInNetworkNamespace(argc, argv); code >= 0) return code;
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int orders = 2, prices = 20000, runs = 3;
  bool show = false;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    auto value = [&] { return i + 1 < args.size() ? args[++i].toInt() : 0; };
    if (args[i] == "--orders") orders = value();
    else if (args[i] == "--prices") prices = value();
    else if (args[i] == "--runs") runs = std::max(1, value());
    else if (args[i] == "--show") show = true;
  }
  std::printf("what one pharmacy costs the supplier's server: %d orders waiting, a price list of %d lines%s\n", orders,
              prices, inNetworkNamespace() ? ", bytes on the wire both ways" : " (bytes only as root, in a namespace)");
  Servers servers;
  QTemporaryDir dir;
  bool within = true;
  std::printf("%-13s %-34s %9s %9s %12s %9s %5s\n", "server", "run", "commands", "listings", "bytes", "ms", "exit");
  for (const Server& s : servers.list()) {
    layOutSupplier(s.root);
    const QString profile = dir.filePath(QString(s.name).remove(QRegularExpression("[^A-Za-z]")));
    QString error;
    const QProcessEnvironment env = registeredProfile(s, profile, dir.filePath("keys"), &error);
    if (error.isEmpty()) addWaitingOrders(profile, orders, &error);
    if (!error.isEmpty()) {
      std::printf("%-13s %s\n", qPrintable(s.name), qPrintable(error));
      within = false;
      continue;
    }
    const QStringList pass{"--batch", "status-pass"};
    // What the loopback carries without a client (the servers' own life).
    const Cost quiet = measure(s, [] {
      Run r;
      QThread::msleep(200);
      r.code = 0;
      r.ms = 200;
      return r;
    });
    if (quiet.bytes > 0) row(s.name, QStringLiteral("no client, 200 ms"), quiet);
    Cost idle;
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
      idle = measure(s, [&] { return runProgram(pass, env); });
      times.push_back(idle.ms);
    }
    std::sort(times.begin(), times.end());
    idle.ms = times[times.size() / 2];
    row(s.name, QStringLiteral("idle status pass (median ms)"), idle);
    // The folders an idle pass checks: the rejections', and the login
    // folder when it lists the acceptances (4 orders waiting or more). Our
    // FTP test server expands no masks: after its refusal the folder is
    // listed whole, a second listing that vsftpd never needs.
    const int folders = (orders >= 4 ? 2 : 1) * (s.name == u"FTP (own)" ? 2 : 1);
    if (idle.code != 0 || idle.listings > folders) within = false;
    if (show) std::printf("    %s\n", qPrintable(idle.lines.join(QStringLiteral(" | "))));
    if (idle.code != 0) std::printf("    %s\n", qPrintable(idle.out.simplified().left(400)));

    // Something new: an acceptance and a rejection file.
    putFile(s.root + QStringLiteral("/waiting-1.otk"), {});
    putFile(s.root + QStringLiteral("/rejections/") + QStringLiteral("\u041E\u0442") + QStringLiteral("1-1.68501"),
            encode1251(QStringLiteral("Р1\t1000\t04.01.2027\tТовар\tЗавод\tS1\t12.50\t2\t10\r\n")));
    const Cost news = measure(s, [&] { return runProgram(pass, env); });
    row(s.name, QStringLiteral("pass with an acceptance, a rejection"), news);

    // The morning: the schedule's three operations.
    putFile(s.root + QStringLiteral("/PriceOb.abf"), CompressPriceText(GeneratePriceText(prices)));
    const Cost morning = measure(s, [&] {
      return runProgram({"--batch", "schedule", "run", "update-prices", "get-invoices", "status-pass"}, env);
    });
    row(s.name, QStringLiteral("morning run (prices, invoices, pass)"), morning);
    if (morning.code != 0) std::printf("    %s\n", qPrintable(morning.out.simplified().left(400)));
    if (show) std::printf("    %s\n", qPrintable(morning.lines.join(QStringLiteral(" | "))));

    // The peer: curl fetches the version file and lists the rejections'
    // folder on one connection.
    const QString url = s.sftp ? QStringLiteral("sftp://127.0.0.1%1/").arg(s.supplierIni.section("127.0.0.1", 1).section('\r', 0, 0))
                               : QStringLiteral("ftp://127.0.0.1%1/").arg(s.supplierIni.section("127.0.0.1", 1).section('\r', 0, 0));
    const QString user = s.supplierIni.section("OwnServerAccount=", 1).section('\r', 0, 0);
    const QString password = s.supplierIni.section("OwnServerPassword=", 1).section('\r', 0, 0);
    const Cost peer = measure(s, [&] {
      QProcess p;
      p.setProcessChannelMode(QProcess::SeparateChannels);
      QElapsedTimer t;
      t.start();
      p.start("curl", {"-s", "-k", "-u", user + ":" + password, url + "version", "-o", "-",
                       url + "rejections/", "-o", "/dev/null"});
      p.waitForFinished(60000);
      Run r;
      r.ms = double(t.nsecsElapsed()) / 1e6;
      r.code = p.exitCode();
      r.out = QString::fromLatin1(p.readAllStandardOutput());
      if (r.out.trimmed() != programVersion()) r.code = 100;  // not the same version file
      return r;
    });
    row(s.name, QStringLiteral("peer: curl, version + listing"), peer);
  }
  std::printf("goal: an idle pass lists each folder it checks at most once -> %s\n",
              within ? "within the goal" : "OVER THE GOAL or failed");
  return within ? 0 : 1;
}

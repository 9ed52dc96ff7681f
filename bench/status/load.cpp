// A supplier's morning at many pharmacies, on 127.0.0.1: N simulated
// pharmacies, each a registered working folder of its own, run the batch
// status pass (what a window does every five minutes, and what ends the
// morning run) as processes of the real program against vsftpd and our
// SFTP server, once all at the same moment (every timer at 07:30 without a
// spread; at most --parallel processes at once) and once spread at random
// over --spread seconds (the timer's RandomizedDelaySec). The server's own
// log gives its commands (FTP) or file requests (SFTP) per second; the
// processes give the passes' times and failures. Bounded: at most N
// processes, --parallel at once, each killed after 120 s, the whole bench
// ended after --max-seconds.
//
//   status_load_bench [--pharmacies 500] [--parallel 100] [--spread 60] [--max-seconds 600] [--orders 2]
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "ServerCost.h"

using namespace lomerin;
using namespace lomerin::bench;

namespace {

struct Options {
  int pharmacies = 500;
  int parallel = 100;
  int spreadSeconds = 60;
  int maxSeconds = 600;
  int orders = 2;
};

struct Outcome {
  int ok = 0, failed = 0, killed = 0;
  std::vector<double> ms;
  double wallSeconds = 0;
  QString firstFailure;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Copies of one registered working folder, one per pharmacy.
bool copyFolder(const QString& from, const QString& to) {
  QDir().mkpath(to);
  for (const QString& name : QDir(from).entryList(QDir::Files)) {
    if (name == u"lomerin.lock") continue;
    if (!QFile::copy(from + u'/' + name, to + u'/' + name)) return false;
  }
  return true;
}

Outcome runPharmacies(const std::vector<QProcessEnvironment>& envs, const std::vector<double>& startAt,
                      const Options& o, const QDeadlineTimer& benchEnd) {
  Outcome out;
  struct Running {
    std::unique_ptr<QProcess> p;
    QElapsedTimer t;
  };
  std::vector<Running> running;
  size_t next = 0;
  QElapsedTimer clock;
  clock.start();
  const QString program = programPath();
  while (next < envs.size() || !running.empty()) {
    if (benchEnd.hasExpired()) {
      for (Running& r : running) r.p->kill(), r.p->waitForFinished(2000), ++out.killed;
      running.clear();
      break;
    }
    while (next < envs.size() && int(running.size()) < o.parallel && clock.elapsed() >= qint64(startAt[next] * 1000)) {
      Running r;
      r.p = std::make_unique<QProcess>();
      r.p->setProcessEnvironment(envs[next]);
      r.p->setProcessChannelMode(QProcess::MergedChannels);
      r.t.start();
      r.p->start(program, {QStringLiteral("--batch"), QStringLiteral("status-pass")});
      r.p->closeWriteChannel();
      running.push_back(std::move(r));
      ++next;
    }
    QThread::msleep(2);
    for (auto it = running.begin(); it != running.end();) {
      QProcess& p = *it->p;
      p.waitForFinished(0);
      if (p.state() == QProcess::NotRunning) {
        out.ms.push_back(double(it->t.nsecsElapsed()) / 1e6);
        if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
          ++out.ok;
        } else {
          ++out.failed;
          if (out.firstFailure.isEmpty()) out.firstFailure = QString::fromUtf8(p.readAll()).simplified().left(300);
        }
        it = running.erase(it);
      } else if (it->t.elapsed() > 120000) {
        p.kill();
        p.waitForFinished(2000);
        ++out.killed;
        it = running.erase(it);
      } else {
        ++it;
      }
    }
  }
  out.wallSeconds = double(clock.nsecsElapsed()) / 1e9;
  return out;
}

struct Rate {
  int total = 0;
  double peakPerSecond = 0, meanPerSecond = 0;
  int logins = 0;
};

// The server's lines after `from`, bucketed by their whole second.
Rate serverRate(const QStringList& lines, bool sftp) {
  Rate r;
  QMap<qint64, int> perSecond;
  for (const QString& line : lines) {
    const qsizetype space = line.indexOf(u' ');
    const qint64 second = qint64(line.left(space).toDouble());
    ++perSecond[second];
    ++r.total;
    const QString what = line.mid(space + 1);
    if (sftp ? what.startsWith(QStringLiteral("stat ./version")) : what.startsWith(QStringLiteral("USER "))) ++r.logins;
  }
  for (int n : perSecond) r.peakPerSecond = std::max(r.peakPerSecond, double(n));
  if (!perSecond.isEmpty()) {
    const double span = double(perSecond.lastKey() - perSecond.firstKey() + 1);
    r.meanPerSecond = r.total / span;
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options o;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    auto value = [&] { return i + 1 < args.size() ? args[++i].toInt() : 0; };
    if (args[i] == "--pharmacies") o.pharmacies = std::clamp(value(), 1, 2000);
    else if (args[i] == "--parallel") o.parallel = std::clamp(value(), 1, 500);
    else if (args[i] == "--spread") o.spreadSeconds = std::clamp(value(), 0, 3600);
    else if (args[i] == "--max-seconds") o.maxSeconds = std::clamp(value(), 10, 3600);
    else if (args[i] == "--orders") o.orders = std::clamp(value(), 0, 100);
  }
  const QDeadlineTimer benchEnd(qint64(o.maxSeconds) * 1000);
  std::printf("%d simulated pharmacies, the batch status pass each (%d orders waiting), at most %d processes at once, "
              "servers on 127.0.0.1\n",
              o.pharmacies, o.orders, o.parallel);
  Servers servers(o.pharmacies + 16);
  QTemporaryDir dir;
  std::printf("%-13s %-22s %5s %6s %6s %8s %8s %8s %8s %10s %10s %9s\n", "server", "start", "ok", "failed", "killed",
              "p50 ms", "p95 ms", "max ms", "wall s", "commands", "peak /s", "mean /s");
  bool allOk = true;
  for (const Server& s : servers.list()) {
    if (s.name == u"FTP (own)") continue;  // the servers suppliers run: vsftpd, and our SFTP server
    layOutSupplier(s.root);
    const QString seed = dir.filePath(QString(s.name).remove(QRegularExpression("[^A-Za-z]")) + "-seed");
    QString error;
    registeredProfile(s, seed, dir.filePath("keys"), &error);
    if (error.isEmpty()) addWaitingOrders(seed, o.orders, &error);
    if (!error.isEmpty()) {
      std::printf("%-13s %s\n", qPrintable(s.name), qPrintable(error));
      allOk = false;
      continue;
    }
    std::vector<QProcessEnvironment> envs;
    for (int i = 0; i < o.pharmacies; ++i) {
      const QString profile = dir.filePath(QStringLiteral("%1-%2").arg(QString(s.name).remove(QRegularExpression("[^A-Za-z]"))).arg(i));
      if (!copyFolder(seed + "/Lomerin", profile + "/Lomerin")) {
        std::printf("cannot copy the working folder\n");
        return 1;
      }
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("USERPROFILE", profile);
      env.insert("LOMERIN_SUPPLIER_INI", seed + "/Supplier.ini");
      env.insert("LOMERIN_KEY_DIR", dir.filePath("keys"));
      env.remove("DISPLAY");
      envs.push_back(env);
    }
    for (bool spread : {false, true}) {
      std::vector<double> startAt(size_t(o.pharmacies), 0.0);
      if (spread) {
        for (double& t : startAt) t = QRandomGenerator::global()->bounded(double(o.spreadSeconds));
        std::sort(startAt.begin(), startAt.end());
      }
      const qsizetype before = s.log().size();
      const Outcome r = runPharmacies(envs, startAt, o, benchEnd);
      QStringList lines = s.log().mid(before);
      const Rate rate = serverRate(lines, s.sftp);
      const QString start = spread ? QStringLiteral("spread over %1 s").arg(o.spreadSeconds) : QStringLiteral("all at once");
      std::printf("%-13s %-22s %5d %6d %6d %8.0f %8.0f %8.0f %8.1f %10d %10.0f %9.1f\n", qPrintable(s.name),
                  qPrintable(start), r.ok, r.failed, r.killed, percentile(r.ms, 0.5), percentile(r.ms, 0.95),
                  percentile(r.ms, 1.0), r.wallSeconds, rate.total, rate.peakPerSecond, rate.meanPerSecond);
      if (!r.firstFailure.isEmpty()) std::printf("    first failure: %s\n", qPrintable(r.firstFailure));
      if (r.failed || r.killed) allOk = false;
    }
  }
  std::printf("%s\n", allOk ? "every pass completed" : "SOME PASSES FAILED (see above)");
  return allOk ? 0 : 1;
}

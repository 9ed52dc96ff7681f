// Downloads one file (50 MB unless --size says otherwise, fetched as a price
// list, the largest kind a pharmacy downloads) from the local FTP
// (pyftpdlib) and SFTP (paramiko) test servers, with our connection objects
// and with the curl command line tool in alternating rounds, and prints the
// medians side by side. Every run includes connecting and logging in, as an
// exchange does; curl's own process start (the median of `curl --version`)
// is taken off its times. The processor time each side spent shows who set
// the pace: a side that was busy for only part of the transfer waited on the
// server, and then the loopback server, not the client, is the limit.
//
//   transfer_bench [--size MB] [--runs N] [--ftp-only | --sftp-only]
//                  [--sftp-depth N] [--sftp-block BYTES]
// The last two change our SFTP pipeline (requests in flight, read size) to
// show what the pipelining brings.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

#include "transport/FtpSession.h"
#include "transport/SftpSession.h"
#include "support/ServerFixture.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// The limits of a price list: its ceiling (256 MB) is above the default
// size, which the other kinds' 16 MB is not.
const TransferLimits kLimits = TransferLimits::defaults(TransferKind::Price);

struct Figures {
  std::vector<double> seconds;  // per run, curl's process start taken off
  std::vector<double> busy;     // processor time / wall time, per run
  QString failure;
  static double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  double medianMBps(qint64 size) const { return seconds.empty() ? 0 : size / 1e6 / median(seconds); }
  double medianBusy() const { return median(busy); }
};

// Processor seconds of this process (who = RUSAGE_SELF, every thread) or of
// its finished children (RUSAGE_CHILDREN).
double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool writeRandom(const QString& path, qint64 size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QByteArray block(1 << 20, Qt::Uninitialized);
  QRandomGenerator gen(20240307);
  for (qint64 done = 0; done < size;) {
    gen.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    const qint64 n = qMin<qint64>(block.size(), size - done);
    if (f.write(block.constData(), n) != n) return false;
    done += n;
  }
  return true;
}

// One run of a download; the job returns an error text or empty. `who`
// names whose processor time counts; `startup` is taken off the time.
bool measureOnce(Figures& f, qint64 size, const QString& out, int who, double startup,
                 const std::function<QString()>& job) {
  if (!f.failure.isEmpty()) return false;
  QFile::remove(out);
  const double cpu0 = cpuSeconds(who);
  QElapsedTimer t;
  t.start();
  const QString error = job();
  const double wall = t.nsecsElapsed() / 1e9;
  const double cpu = cpuSeconds(who) - cpu0;
  if (!error.isEmpty()) {
    f.failure = error;
    return false;
  }
  if (QFile(out).size() != size) {
    f.failure = QStringLiteral("downloaded %1 of %2 bytes").arg(QFile(out).size()).arg(size);
    return false;
  }
  f.seconds.push_back(std::max(wall - startup, 1e-6));
  f.busy.push_back(cpu / wall);
  return true;
}

// The median wall time of starting curl and letting it end (`curl --version`).
double curlStartup() {
  std::vector<double> v;
  for (int i = 0; i < 7; ++i) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("curl"), {QStringLiteral("--version")});
    p.waitForFinished(30000);
    v.push_back(t.nsecsElapsed() / 1e9);
  }
  return Figures::median(v);
}

QString runCurl(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("curl"), args);
  if (!p.waitForFinished(600000)) return QStringLiteral("curl did not finish");
  if (p.exitCode() != 0)
    return QStringLiteral("curl failed (%1): %2").arg(p.exitCode()).arg(QString::fromUtf8(p.readAllStandardError()).trimmed());
  return {};
}

void report(const char* transport, qint64 size, const Figures& ours, const Figures& curl) {
  auto line = [&](const char* who, const Figures& f) {
    if (!f.failure.isEmpty()) {
      std::printf("%-5s %-8s failed: %s\n", transport, who, qPrintable(f.failure));
      return;
    }
    std::printf("%-5s %-8s median %8.1f MB/s   busy %3.0f %% of the time   runs (s)", transport, who,
                f.medianMBps(size), 100.0 * f.medianBusy());
    for (double v : f.seconds) std::printf(" %.3f", v);
    std::printf("\n");
  };
  line("Lomerin", ours);
  line("curl", curl);
  if (ours.failure.isEmpty() && curl.failure.isEmpty() && curl.medianMBps(size) > 0) {
    std::printf("%-5s Lomerin reaches %.0f %% of curl (median against median; goal at least 70 %%)\n", transport,
                100.0 * ours.medianMBps(size) / curl.medianMBps(size));
    // A client busy for less than half the transfer waited on the server.
    if (ours.medianBusy() < 0.5 && curl.medianBusy() < 0.5)
      std::printf("%-5s both clients waited on the server most of the time: the loopback server, not the client, "
                  "is the limit here\n",
                  transport);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  qint64 megabytes = 50;
  int runs = 5;
  bool ftp = true, sftp = true;
  int depth = SftpConfig{}.requestsInFlight;
  int block = SftpConfig{}.readBlock;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--size" && i + 1 < args.size()) megabytes = args[++i].toLongLong();
    else if (args[i] == "--runs" && i + 1 < args.size()) runs = qMax(1, args[++i].toInt());
    else if (args[i] == "--ftp-only") sftp = false;
    else if (args[i] == "--sftp-only") ftp = false;
    else if (args[i] == "--sftp-depth" && i + 1 < args.size()) depth = args[++i].toInt();
    else if (args[i] == "--sftp-block" && i + 1 < args.size()) block = args[++i].toInt();
    else {
      std::fprintf(stderr,
                   "usage: transfer_bench [--size MB] [--runs N] [--ftp-only | --sftp-only]"
                   " [--sftp-depth N] [--sftp-block BYTES]\n");
      return 2;
    }
  }
  const qint64 size = megabytes * 1000 * 1000;
  const bool haveCurl = !QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty();
  QTemporaryDir work;
  const QString out = work.filePath("download.bin");
  std::printf("Download of a %lld MB file from the local test servers, %d runs each, connect and login included\n",
              static_cast<long long>(megabytes), runs);
  if (!haveCurl) std::printf("curl is not installed: only our figures are shown\n");
  const double startup = haveCurl ? curlStartup() : 0;
  if (haveCurl) std::printf("curl's process start: %.1f ms, taken off its times\n", startup * 1000);

  if (ftp) {
    FtpServer server;
    if (!server.start()) {
      std::fprintf(stderr, "FTP server: %s\n", qPrintable(server.error()));
      return 1;
    }
    if (!writeRandom(server.path("big.bin"), size)) return 1;
    FtpConfig cfg;
    cfg.host = server.host();
    cfg.port = server.port();
    cfg.user = server.user();
    cfg.password = server.password();
    cfg.workingFolder = work.path();
    Figures ours, curl;
    if (!haveCurl) curl.failure = QStringLiteral("not installed");
    for (int i = 0; i < runs; ++i) {
      measureOnce(ours, size, out, RUSAGE_SELF, 0, [&]() -> QString {
        FtpSession s(cfg);
        if (!s.connect() || !s.fetch(QStringLiteral("big.bin"), out, kLimits)) return s.errorText();
        s.close();
        return {};
      });
      if (haveCurl)
        measureOnce(curl, size, out, RUSAGE_CHILDREN, startup, [&] {
          return runCurl({"-s", "-S", "-o", out, "--user", server.user() + ":" + server.password(),
                          QStringLiteral("ftp://%1:%2/big.bin").arg(server.host()).arg(server.port())});
        });
    }
    report("FTP", size, ours, curl);
  }

  if (sftp) {
    SftpServer server;
    if (!server.start()) {
      std::fprintf(stderr, "SFTP server: %s\n", qPrintable(server.error()));
      return 1;
    }
    if (!writeRandom(server.path("big.bin"), size)) return 1;
    SftpConfig cfg;
    cfg.host = server.host();
    cfg.port = server.port();
    cfg.user = server.user();
    cfg.password = server.password();
    cfg.hostKeyFingerprint = server.fingerprint();
    cfg.requestsInFlight = depth;
    cfg.readBlock = block;
    std::printf("SFTP pipeline: %d requests of %d bytes in flight\n", depth, block);
    Figures ours, curl;
    if (!haveCurl) curl.failure = QStringLiteral("not installed");
    for (int i = 0; i < runs; ++i) {
      measureOnce(ours, size, out, RUSAGE_SELF, 0, [&]() -> QString {
        SftpSession s(cfg);
        if (!s.open() || !s.fetch(QStringLiteral("big.bin"), out, kLimits)) return s.errorText();
        s.close();
        return {};
      });
      if (haveCurl)
        measureOnce(curl, size, out, RUSAGE_CHILDREN, startup, [&] {
          return runCurl({"-s", "-S", "-o", out, "--user", server.user() + ":" + server.password(),
                          "--hostpubsha256", server.fingerprint().mid(7),
                          QStringLiteral("sftp://%1:%2/big.bin").arg(server.host()).arg(server.port())});
        });
    }
    report("SFTP", size, ours, curl);
  }
  return 0;
}

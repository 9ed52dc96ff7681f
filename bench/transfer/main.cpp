// Downloads one file (50 MB unless --size says otherwise) from the local FTP
// (pyftpdlib) and SFTP (paramiko) test servers, with our connection objects
// and with the curl command line tool, a few times each, and prints the
// throughput of both side by side. Every run includes connecting and logging
// in, as an exchange does.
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
#include <vector>

#include "transport/FtpSession.h"
#include "transport/SftpSession.h"
#include "support/ServerFixture.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

struct Figures {
  std::vector<double> mbPerSecond;
  QString failure;
  double best() const { return mbPerSecond.empty() ? 0 : *std::max_element(mbPerSecond.begin(), mbPerSecond.end()); }
  double median() const {
    if (mbPerSecond.empty()) return 0;
    std::vector<double> v = mbPerSecond;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
};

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

// Runs one download `runs` times; the job returns an error text or empty.
Figures measure(int runs, qint64 size, const QString& out, const std::function<QString()>& job) {
  Figures f;
  for (int i = 0; i < runs; ++i) {
    QFile::remove(out);
    QElapsedTimer t;
    t.start();
    const QString error = job();
    const double seconds = t.nsecsElapsed() / 1e9;
    if (!error.isEmpty()) {
      f.failure = error;
      return f;
    }
    if (QFile(out).size() != size) {
      f.failure = QStringLiteral("downloaded %1 of %2 bytes").arg(QFile(out).size()).arg(size);
      return f;
    }
    f.mbPerSecond.push_back(size / 1e6 / seconds);
  }
  return f;
}

QString runCurl(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("curl"), args);
  if (!p.waitForFinished(600000)) return QStringLiteral("curl did not finish");
  if (p.exitCode() != 0)
    return QStringLiteral("curl failed (%1): %2").arg(p.exitCode()).arg(QString::fromUtf8(p.readAllStandardError()).trimmed());
  return {};
}

void report(const char* transport, const Figures& ours, const Figures& curl) {
  auto line = [&](const char* who, const Figures& f) {
    if (!f.failure.isEmpty()) {
      std::printf("%-5s %-8s failed: %s\n", transport, who, qPrintable(f.failure));
      return;
    }
    std::printf("%-5s %-8s best %8.1f MB/s   median %8.1f MB/s   runs", transport, who, f.best(), f.median());
    for (double v : f.mbPerSecond) std::printf(" %.1f", v);
    std::printf("\n");
  };
  line("Lomerin", ours);
  line("curl", curl);
  if (ours.failure.isEmpty() && curl.failure.isEmpty() && curl.best() > 0)
    std::printf("%-5s Lomerin reaches %.0f %% of curl (best against best; target at least 70 %%)\n", transport,
                100.0 * ours.best() / curl.best());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  qint64 megabytes = 50;
  int runs = 3;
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
    const Figures ours = measure(runs, size, out, [&]() -> QString {
      FtpSession s(cfg);
      if (!s.connect() || !s.fetch(QStringLiteral("big.bin"), out)) return s.errorText();
      s.close();
      return {};
    });
    Figures curl;
    if (haveCurl)
      curl = measure(runs, size, out, [&] {
        return runCurl({"-s", "-S", "-o", out, "--user", server.user() + ":" + server.password(),
                        QStringLiteral("ftp://%1:%2/big.bin").arg(server.host()).arg(server.port())});
      });
    else
      curl.failure = QStringLiteral("not installed");
    report("FTP", ours, curl);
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
    const Figures ours = measure(runs, size, out, [&]() -> QString {
      SftpSession s(cfg);
      if (!s.open() || !s.fetch(QStringLiteral("big.bin"), out)) return s.errorText();
      s.close();
      return {};
    });
    Figures curl;
    if (haveCurl)
      curl = measure(runs, size, out, [&] {
        return runCurl({"-s", "-S", "-o", out, "--user", server.user() + ":" + server.password(), "--hostpubsha256",
                        server.fingerprint().mid(7),
                        QStringLiteral("sftp://%1:%2/big.bin").arg(server.host()).arg(server.port())});
      });
    else
      curl.failure = QStringLiteral("not installed");
    report("SFTP", ours, curl);
  }
  return 0;
}

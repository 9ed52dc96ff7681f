#pragma once
// Helpers of the transport tests: session settings for the test servers
// and small file checks.
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "transport/FtpSession.h"
#include "transport/SftpSession.h"
#include "support/ServerFixture.h"
#include "support/TestClient.h"

namespace lomerin::test {

inline FtpConfig ftpConfigFor(const FtpServer& server, const QTemporaryDir& work) {
  FtpConfig c;
  c.host = server.host();
  c.port = server.port();
  c.user = server.user();
  c.password = server.password();
  c.workingFolder = work.path();
  c.logPath = work.filePath("ftp.log");
  c.timeoutSeconds = 20;
  return c;
}

inline SftpConfig sftpConfigFor(const SftpServer& server, const QTemporaryDir& work) {
  SftpConfig c;
  c.host = server.host();
  c.port = server.port();
  c.user = server.user();
  c.password = server.password();
  c.hostKeyFingerprint = server.fingerprint();
  c.logPath = work.filePath("ftp.log");
  c.timeoutMs = 20000;
  return c;
}

inline QByteArray randomBytes(qsizetype size) {
  QByteArray b(size, Qt::Uninitialized);
  QRandomGenerator gen(static_cast<quint32>(size));
  for (qsizetype i = 0; i < size; ++i) b[i] = char(gen.generate() & 0xFF);
  return b;
}

// Serves as a connection's processEvents: counts the calls and, at the
// first one during a transfer, tries another operation on the same
// connection (a click handled mid-transfer), which must be turned away.
struct WindowProbe {
  ExchangeSession* session = nullptr;
  int pumped = 0;
  bool nestedRefused = false;
  std::function<void()> pump() {
    return [this] {
      if (pumped++ == 0 && session) nestedRefused = !session->exists(QStringLiteral("big.bin"));
    };
  }
};

// A 4 MiB download and upload on an open session: progress runs in order
// to the full size, the window is served, a nested call is refused, and the
// destination keeps its old content until the file is complete.
inline void checkTransferServesTheWindow(ExchangeSession& s, WindowProbe& probe, const QString& serverRoot,
                                         const QString& workFolder) {
  const QByteArray data = randomBytes(4 << 20);
  writeFile(serverRoot + QStringLiteral("/big.bin"), data);
  writeFile(workFolder + QStringLiteral("/up.bin"), data);
  const QString local = workFolder + QStringLiteral("/big.bin");
  writeFile(local, "old");
  qint64 lastDone = -1, lastTotal = -1;
  bool ordered = true, oldKept = true;
  s.onProgress = [&](qint64 done, qint64 total) {
    ordered = ordered && done >= lastDone;
    lastDone = done;
    lastTotal = total;
    if (done < total) oldKept = oldKept && readFile(local) == "old";
  };
  probe.session = &s;
  probe.pumped = 0;
  ASSERT_TRUE(s.fetch(QStringLiteral("big.bin"), local)) << s.errorText().toStdString();
  EXPECT_EQ(readFile(local), data);
  EXPECT_TRUE(oldKept) << "the destination changes only when the file is complete";
  EXPECT_TRUE(ordered);
  EXPECT_EQ(lastDone, data.size());
  EXPECT_EQ(lastTotal, data.size());
  EXPECT_GT(probe.pumped, 0);
  EXPECT_TRUE(probe.nestedRefused);
  lastDone = -1;
  ASSERT_TRUE(s.put(workFolder + QStringLiteral("/up.bin"), QStringLiteral("up.bin")));
  EXPECT_EQ(lastDone, data.size());
  EXPECT_EQ(lastTotal, data.size());
  EXPECT_EQ(readFile(serverRoot + QStringLiteral("/up.bin")), data);
  s.onProgress = nullptr;
}

// Files of a folder, for "nothing was left behind" checks.
inline QStringList filesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Open file descriptors of this process: sessions opened and closed again
// must give back every socket.
inline qsizetype openDescriptors() {
  return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size();
}

// A port on 127.0.0.1 that accepts connections (the kernel completes them)
// but never says a word: a server that hangs.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

inline void setModified(const QString& path, const QDateTime& when) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

}  // namespace lomerin::test

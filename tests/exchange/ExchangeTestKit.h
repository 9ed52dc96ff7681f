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
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "exchange/FtpSession.h"
#include "exchange/SftpSession.h"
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

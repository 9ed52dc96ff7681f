#pragma once
// Helpers of the transport tests: session settings for the test servers
// and small file checks.
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

inline void setModified(const QString& path, const QDateTime& when) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

}  // namespace lomerin::test

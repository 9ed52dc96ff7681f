#pragma once
// A supplier's server for the refresh and announcement tests: a real FTP
// (pyftpdlib) or SFTP (paramiko) server on 127.0.0.1 and an open session to
// it, with the SFTP base folder in front of the server's files.
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

#include "transport/ExchangeSession.h"
#include "transport/FtpSession.h"
#include "transport/SftpSession.h"
#include "core/Text.h"
#include "support/ServerFixture.h"
#include "support/TestClient.h"

namespace lomerin::test {

struct Transport {
  ExchangeSession::Kind kind;
  const char* baseFolder;  // SFTP only: "" on the own server, "ftp/prog/" on the hosting one
  const char* name;
};

inline void PrintTo(const Transport& t, std::ostream* os) { *os << t.name; }

inline const Transport kTransports[] = {
    {ExchangeSession::Kind::Ftp, "", "Ftp"},
    {ExchangeSession::Kind::Sftp, "", "SftpOwnServer"},
    {ExchangeSession::Kind::Sftp, "ftp/prog/", "SftpHosting"},
};

class SupplierServer {
 public:
  explicit SupplierServer(const Transport& t, FtpServerOptions ftpOptions = {}, SftpServerOptions sftpOptions = {})
      : transport_(t) {
    if (sftp())
      sftpServer_ = std::make_unique<SftpServer>(sftpOptions);
    else
      ftpServer_ = std::make_unique<FtpServer>(ftpOptions);
  }

  bool sftp() const { return transport_.kind == ExchangeSession::Kind::Sftp; }
  QString base() const { return QString::fromLatin1(transport_.baseFolder); }

  // Starts the server; the error text when it could not.
  QString start() {
    if (sftp()) return sftpServer_->start() ? QString() : sftpServer_->error();
    return ftpServer_->start() ? QString() : ftpServer_->error();
  }

  // A file of the server's root, as the client's layout names it
  // ("Contractors.abf", "announcement/1234").
  QString file(const QString& relative) const {
    return (sftp() ? sftpServer_->root() + u'/' + base() : ftpServer_->root() + u'/') + relative;
  }
  void put(const QString& relative, const QString& text) const { writeFile(file(relative), encode1251(text)); }
  bool has(const QString& relative) const { return QFileInfo::exists(file(relative)); }

  // A new session, logged in; null (with a test failure) when it could not open.
  std::unique_ptr<ExchangeSession> open(const QString& workingFolder) const {
    if (sftp()) {
      SftpConfig c;
      c.host = sftpServer_->host();
      c.port = sftpServer_->port();
      c.user = sftpServer_->user();
      c.password = sftpServer_->password();
      c.hostKeyFingerprint = sftpServer_->fingerprint();
      c.timeoutMs = 20000;
      auto s = std::make_unique<SftpSession>(c);
      if (!s->open()) {
        ADD_FAILURE() << "SFTP open: " << s->errorText().toStdString();
        return nullptr;
      }
      return s;
    }
    FtpConfig c;
    c.host = ftpServer_->host();
    c.port = ftpServer_->port();
    c.user = ftpServer_->user();
    c.password = ftpServer_->password();
    c.workingFolder = workingFolder;
    c.timeoutSeconds = 20;
    auto s = std::make_unique<FtpSession>(c);
    if (!s->connect()) {
      ADD_FAILURE() << "FTP connect: " << s->errorText().toStdString();
      return nullptr;
    }
    return s;
  }

  // FTP: the commands the server received ("RETR 1234.ini", ...).
  QStringList ftpCommands() const { return ftpServer_ ? ftpServer_->commands() : QStringList{}; }

 private:
  Transport transport_;
  std::unique_ptr<FtpServer> ftpServer_;
  std::unique_ptr<SftpServer> sftpServer_;
};

}  // namespace lomerin::test

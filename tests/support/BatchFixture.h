#pragma once
// Runs of the program itself in its batch mode against a real FTP server:
// a temporary profile (USERPROFILE, the lock and key folders), supplier
// settings naming the server's account, and a Config.ini that chooses FTP.
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/ServerFixture.h"

namespace lomerin::test {

struct BatchRun {
  int code = -1;
  QString out;
  QStringList lines() const { return out.split(u'\n', Qt::SkipEmptyParts); }
};

class BatchFixture : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  FtpServer ftp;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

  // Writes the supplier settings for `ftp` and the profile's Config.ini.
  void pointAtFtp();
  // The same for an SFTP server as the own server, and a Config.ini that
  // chooses SFTP.
  void pointAtSftp(const SftpServer& sftp);
  // Runs the program with these arguments and waits (60 s at most).
  BatchRun run(const QStringList& args) const;
  // A file of the profile's working folder.
  QString work(const QString& name) const { return dir.filePath("profile/Lomerin/" + name); }
};

}  // namespace lomerin::test

/*
 * Runs the program as a child process against a local test server. One of the pointAt methods must
 * come before run: it writes the ini files and fills env, which run hands to the child.
 */
#include "support/BatchFixture.h"

#include "core/Text.h"
#include "support/TestClient.h"

namespace lomerin::test {

void BatchFixture::pointAtFtp() {
  // The port fills %1 first; the two-argument arg then fills %2 and %3 in one pass, so a percent
  // sign in the account name is not expanded again.
  writeFile(dir.filePath("Supplier.ini"),
            encode1251(QStringLiteral("[Supplier]\r\nOwnServerFtpHost=127.0.0.1:%1\r\nOwnServerAccount=%2\r\n"
                                      "OwnServerPassword=%3\r\n")
                           .arg(ftp.port())
                           .arg(ftp.user(), ftp.password())));
  writeFile(work("Config.ini"), "[Connection]\r\nSFTP=0\r\n");
  env.insert("USERPROFILE", dir.filePath("profile"));
  env.insert("LOMERIN_SUPPLIER_INI", dir.filePath("Supplier.ini"));
  env.insert("LOMERIN_KEY_DIR", dir.filePath("keys"));
}

void BatchFixture::pointAtSftp(const SftpServer& sftp) {
  writeFile(dir.filePath("Supplier.ini"),
            encode1251(QStringLiteral("[Supplier]\r\nOwnServerSftpAddress=127.0.0.1:%1\r\nOwnServerAccount=%2\r\n"
                                      "OwnServerPassword=%3\r\nOwnServerHostKey=%4\r\n")
                           .arg(sftp.port())
                           .arg(sftp.user(), sftp.password(), sftp.fingerprint())));
  // SFTP=1 goes with the SFTP address and host key written above, as SFTP=0 does with the FTP
  // host.
  writeFile(work("Config.ini"), "[Connection]\r\nSFTP=1\r\n");
  env.insert("USERPROFILE", dir.filePath("profile"));
  env.insert("LOMERIN_SUPPLIER_INI", dir.filePath("Supplier.ini"));
  env.insert("LOMERIN_KEY_DIR", dir.filePath("keys"));
}

BatchRun BatchFixture::run(const QStringList& args) const {
  QProcess p;
  // The child sees only the variables in env, not later changes to this process's environment.
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(LOMERIN_BINARY), args);
  // Closing its input gives a child that reads stdin end of file instead of a wait.
  p.closeWriteChannel();
  p.waitForFinished(60000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

}  // namespace lomerin::test

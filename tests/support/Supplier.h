#pragma once
// The supplier's side for the opener and price update tests: real FTP and
// SFTP servers on 127.0.0.1 sharing one folder layout, and a client whose
// supplier settings point at them.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "database/ConfigRow.h"
#include "core/Text.h"
#include "support/ServerFixture.h"
#include "support/TestClient.h"

namespace lomerin::test {

// Points the client's supplier settings at the test servers: the FTP
// server for both FTP hosts, the SFTP server as the own server.
inline void pointAt(ClientContext& ctx, const FtpServer* ftp, const SftpServer* sftp) {
  SupplierSettings& s = ctx.supplier;
  if (ftp) {
    const QString host = QStringLiteral("127.0.0.1:%1").arg(ftp->port());
    s.ownServerFtpHost = host;
    s.hostingFtpHost = host;
    s.ownServerAccount = ftp->user();
    s.ownServerPassword = ftp->password();
    s.hostingFtpAccount = ftp->user();
    s.hostingFtpPassword = ftp->password();
  }
  if (sftp) {
    s.ownServerSftpAddress = QStringLiteral("127.0.0.1:%1").arg(sftp->port());
    s.ownServerAccount = sftp->user();
    s.ownServerPassword = sftp->password();
    s.ownServerHostKey = sftp->fingerprint();
  }
}

inline const QString kSettingsLine = QStringLiteral(
    "68501;0;Московская область;25;20;15;Аптека Здоровье;0; ;0;ООО Аптека;;;;;;25;25");

// The server files every opening reads: the counterparties and the settings
// file of client 68501 (or of `prefix`).
inline void layOut(const QString& root, const QString& prefix = QStringLiteral("68501")) {
  for (const char* sub : {"announcement", "log", "ClientUpdates", "rejections"}) QDir(root).mkpath(QString::fromLatin1(sub));
  writeFile(root + QStringLiteral("/Contractors.abf"),
            encode1251(QStringLiteral("ФармОпт\tООО ФармОпт\tМосква\t1\tБанк\t2\t3\tИванов\tПетрова\tСидоров\r\n")));
  writeFile(root + u'/' + prefix + QStringLiteral(".ini"), encode1251(kSettingsLine + QStringLiteral("\r\n")));
}

inline QStringList serverLines(const QString& path) {
  return splitLines(decodeText(readFile(path)));
}

}  // namespace lomerin::test

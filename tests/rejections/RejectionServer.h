#pragma once
// The supplier's side for the rejection and status tests: a real FTP or
// SFTP server on 127.0.0.1 laid out for one client, and a client pointed
// at it.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "database/ConfigRow.h"
#include "support/Supplier.h"

namespace lomerin::test {

// One line of a rejection file.
inline QString rejectionLine(const QString& doc, const QString& name, const QString& price = "12.50",
                             const QString& rejected = "2", const QString& ordered = "10",
                             const QString& date = "21.12.2026", const QString& manufacturer = "Озон") {
  return QStringList{doc, "1001", date, name, manufacturer, "S1", price, rejected, ordered}.join('\t');
}

inline QByteArray rejectionFile(const QStringList& lines) { return encode1251(lines.join("\r\n") + "\r\n"); }

// The client settings line of the server for a client and branch.
inline QString settingsLine(const QString& code, const QString& branch = {}) {
  QStringList f = SplitText(kSettingsLine, ";");
  f[0] = code;
  f[7] = branch.isEmpty() ? QStringLiteral("0") : branch;
  return f.join(';');
}

struct SupplierSide {
  FtpServer ftp;
  SftpServer sftp;
  TestClient c;
  bool overSftp;
  explicit SupplierSide(bool sftpTransport, FtpServerOptions ftpOptions = {}, SftpServerOptions sftpOptions = {})
      : ftp(std::move(ftpOptions)), sftp(std::move(sftpOptions)), overSftp(sftpTransport) {}

  QString root() const { return overSftp ? sftp.root() : ftp.root(); }
  QString server(const QString& name) const { return root() + u'/' + name; }
  QString rejections(const QString& name) const { return root() + QStringLiteral("/rejections/") + name; }

  // Starts the server for client `code` (branch when not empty).
  void start(const QString& code = "12", const QString& branch = {}) {
    if (overSftp) {
      ASSERT_TRUE(sftp.start()) << sftp.error().toStdString();
      pointAt(c.ctx, nullptr, &sftp);
    } else {
      ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
      pointAt(c.ctx, &ftp, nullptr);
    }
    c.ctx.sftpChecked = overSftp;
    const QString prefix = branch.isEmpty() ? code : code + u'_' + branch;
    layOut(root(), prefix);
    writeFile(server(prefix + ".ini"), encode1251(settingsLine(code, branch) + "\r\n"));
    if (!code.isEmpty()) setConfigValue(c.ctx.db, "RegistrationCode", code);
    if (!branch.isEmpty()) setConfigValue(c.ctx.db, "CodFilial", branch);
  }
  QStringList serverRejections() const {
    return QDir(root() + "/rejections").entryList(QDir::Files, QDir::Name);
  }
  int rows(const QString& where = "1") {
    return c.ctx.db.scalar("SELECT count(*) FROM Rejection WHERE " + where).toInt();
  }
};

}  // namespace lomerin::test

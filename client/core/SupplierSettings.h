#pragma once
// The supplier's endpoints, accounts, host keys and texts: the file
// Supplier.ini beside the program (section [Supplier]); the environment
// variable LOMERIN_SUPPLIER_INI names another file. Nothing of it is
// built into the program.
#include <QString>

namespace lomerin {

struct HostPort {
  QString host;
  int port = 0;
};

// "host" or "host:port" (IPv6 in brackets); the default port when none.
HostPort splitHostPort(const QString& text, int defaultPort);

struct SupplierSettings {
  QString ownServerFtpHost;
  QString ownServerSftpAddress;
  QString ownServerAccount;
  QString ownServerPassword;
  QString ownServerHostKey;
  QString hostingFtpHost;
  QString hostingFtpAccount;
  QString hostingFtpPassword;
  QString hostingSftpHost;
  QString hostingSftpHostKey;
  QString hostingSftpAccount;
  QString hostingSftpPassword;
  QString supplierSiteUrl;
  QString certificateServiceHost;
  QString helpRelayAddress;
  QString supportContact;
  QString supplierOkpo;
  QString supplierFooterLine;
  QString updateSigningKey;
  QString sourcePath;  // the file they were read from; empty when none

  // Reads Supplier.ini from LOMERIN_SUPPLIER_INI or the program folder.
  static SupplierSettings load(const QString& programFolder);
  static SupplierSettings loadFile(const QString& path);
};

}  // namespace lomerin

#pragma once
// The supplier's endpoints, accounts, host keys and texts: the file
// Supplier.ini (section [Supplier]). Nothing of it is built into the
// program. The file is the one named by the environment variable
// LOMERIN_SUPPLIER_INI, else the one beside the program (a copy in a folder
// of its own), else the system's /etc/lomerin/Supplier.ini (the program
// installed from a package, where /usr/bin holds no settings).
#include <QString>
#include <QStringList>

namespace lomerin {

struct HostPort {
  QString host;
  int port = 0;
};

// "host" or "host:port" (IPv6 in brackets); the default port when none.
HostPort splitHostPort(const QString& text, int defaultPort);

inline const QString kSystemSupplierFile = QStringLiteral("/etc/lomerin/Supplier.ini");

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
  // A client code the first-entry window offers (a demonstration supplier
  // names its demo pharmacy); empty for a real supplier.
  QString demoClientCode;
  QString sourcePath;  // the file they were read from; empty when none
  QStringList lookedFor;  // where load() looked for the file, in order

  // When no settings file was found and no server is known: what the
  // pharmacist is told instead of a server without a name (where the file
  // was looked for and what to do). Empty otherwise.
  QString missingFileText() const;

  // The file to read, in the order above (it need not exist).
  static QString findFile(const QString& programFolder, const QString& systemFile = kSystemSupplierFile);
  static SupplierSettings load(const QString& programFolder, const QString& systemFile = kSystemSupplierFile);
  static SupplierSettings loadFile(const QString& path);
};

}  // namespace lomerin

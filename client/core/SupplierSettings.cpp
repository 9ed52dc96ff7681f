/*
 * Chooses the supplier's settings file, reads its one section into a SupplierSettings and words
 * the message for a pharmacist who has no such file. load gets the path from findFile, passes it
 * to loadFile and then notes in lookedFor the places that were candidates, which missingFileText
 * quotes later. An absent file is not reported as an error: the fields and sourcePath simply stay
 * empty, and that is what missingFileText tests. splitHostPort stands apart from this and turns an
 * address text into host and port.
 */
#include "core/SupplierSettings.h"

#include <QFileInfo>

#include "core/IniFile.h"
#include "core/SecretsGuard.h"

namespace lomerin {

// The port starts as the default and is replaced only by a number from 1 to 65535: "[::1]:2222"
// gives host "::1" and port 2222, "[::1]" keeps the default port.
HostPort splitHostPort(const QString& text, int defaultPort) {
  HostPort hp;
  QString t = text.trimmed();
  hp.port = defaultPort;
  if (t.startsWith(u'[')) {
    const qsizetype close = t.indexOf(u']');
    if (close > 0) {
      hp.host = t.mid(1, close - 1);
      const QString rest = t.mid(close + 1);
      if (rest.startsWith(u':')) {
        bool ok = false;
        const int p = rest.mid(1).toInt(&ok);
        if (ok && p > 0 && p < 65536) hp.port = p;
      }
      return hp;
    }
  }
  // A colon marks a port only when it is the sole one and not the first character. "host:2222" is
  // split, while a bare IPv6 address such as "fe80::1" has several colons and stays whole as the
  // host, with the default port.
  const qsizetype colon = t.lastIndexOf(u':');
  if (colon > 0 && t.indexOf(u':') == colon) {
    bool ok = false;
    const int p = t.mid(colon + 1).toInt(&ok);
    if (ok && p > 0 && p < 65536) {
      hp.host = t.left(colon);
      hp.port = p;
      return hp;
    }
  }
  hp.host = t;
  return hp;
}

QString SupplierSettings::findFile(const QString& programFolder, const QString& systemFile) {
  // A file named for this run is meant for it, and must be there: a path
  // that names nothing is not replaced by another supplier's settings.
  const QString named = qEnvironmentVariable("LOMERIN_SUPPLIER_INI");
  if (!named.isEmpty()) return named;
  const QString beside = programFolder + QStringLiteral("/Supplier.ini");
  if (QFileInfo::exists(beside)) return beside;
  return systemFile;
}

// lookedFor must follow the same choice as findFile: with a named file it is the only place,
// otherwise both places in their order. It is filled after loadFile, which returns a new object
// with an empty list.
SupplierSettings SupplierSettings::load(const QString& programFolder, const QString& systemFile) {
  SupplierSettings s = loadFile(findFile(programFolder, systemFile));
  const QString named = qEnvironmentVariable("LOMERIN_SUPPLIER_INI");
  if (!named.isEmpty())
    s.lookedFor = QStringList{named};
  else
    s.lookedFor = QStringList{programFolder + QStringLiteral("/Supplier.ini"), systemFile};
  return s;
}

QString SupplierSettings::missingFileText() const {
  // A source file or a single known server address is enough to make the answer empty.
  if (!sourcePath.isEmpty() || !ownServerFtpHost.isEmpty() || !ownServerSftpAddress.isEmpty() ||
      !hostingFtpHost.isEmpty() || !hostingSftpHost.isEmpty())
    return {};
  QStringList where;
  for (const QString& p : lookedFor) where << QStringLiteral("«%1»").arg(p);
  // Both texts go into one arg call, so a path that itself contains "%2" is not taken for a
  // placeholder. The place advised is the single one looked in, otherwise the system file, also
  // when lookedFor is empty because loadFile was called directly.
  return QStringLiteral("Не найден файл настроек поставщика Supplier.ini%1: без него программа не знает сервера "
                        "поставщика. Получите файл у поставщика и положите его в %2.")
      .arg(where.isEmpty() ? QString() : QStringLiteral(" (искали: ") + where.join(QStringLiteral(", ")) + u')',
           lookedFor.size() == 1 ? QStringLiteral("«%1»").arg(lookedFor[0]) : QStringLiteral("«%1»").arg(kSystemSupplierFile));
}

SupplierSettings SupplierSettings::loadFile(const QString& path) {
  SupplierSettings s;
  // sourcePath is set only past this test, so an empty sourcePath means that nothing existed at
  // the path.
  if (!QFileInfo::exists(path)) return s;
  s.sourcePath = path;
  // Written by the supplier with whatever editor: UTF-8 or Windows-1251.
  IniFile ini(path, IniFile::Encoding::Utf8WhenValid);
  const QString sec = QStringLiteral("Supplier");
  auto r = [&](const char* key) { return ini.readString(sec, QString::fromLatin1(key)); };
  s.ownServerFtpHost = r("OwnServerFtpHost");
  s.ownServerSftpAddress = r("OwnServerSftpAddress");
  s.ownServerAccount = r("OwnServerAccount");
  s.ownServerPassword = r("OwnServerPassword");
  s.ownServerHostKey = r("OwnServerHostKey");
  s.hostingFtpHost = r("HostingFtpHost");
  s.hostingFtpAccount = r("HostingFtpAccount");
  s.hostingFtpPassword = r("HostingFtpPassword");
  s.hostingSftpHost = r("HostingSftpHost");
  s.hostingSftpHostKey = r("HostingSftpHostKey");
  s.hostingSftpAccount = r("HostingSftpAccount");
  s.hostingSftpPassword = r("HostingSftpPassword");
  s.supplierSiteUrl = r("SupplierSiteUrl");
  s.certificateServiceHost = r("CertificateServiceHost");
  s.helpRelayAddress = r("HelpRelayAddress");
  s.supportContact = r("SupportContact");
  s.supplierOkpo = r("SupplierOkpo");
  s.supplierFooterLine = r("SupplierFooterLine");
  s.updateSigningKey = r("UpdateSigningKey");
  // From here on the process holds the servers' passwords.
  if (!s.ownServerPassword.isEmpty() || !s.hostingFtpPassword.isEmpty() || !s.hostingSftpPassword.isEmpty())
    keepSecretsOutOfDumps();
  s.demoClientCode = r("DemoClientCode");
  return s;
}

}  // namespace lomerin

#include "transport/ConnectionSettings.h"

#include "transport/ProxySecret.h"
#include "core/IniFile.h"

#include <QCryptographicHash>
#include <QStringList>

namespace lomerin {

ProxyFieldRule proxyFieldRule(int kind) {
  ProxyFieldRule r;
  switch (kind) {
    case kProxyFtp:
      r.server = r.port = r.login = true;
      r.fillServerPort = true;
      break;
    case kProxySocks4:
    case kProxySocks4A:
      r.server = r.port = r.login = true;
      r.fillServerPort = r.fillLogin = true;
      break;
    case kProxySocks5:
      r.server = r.port = r.login = r.password = true;
      r.fillServerPort = r.fillLogin = r.fillPassword = true;
      break;
    case kProxyHttp:
      r.server = r.port = r.login = r.password = r.auth = true;
      r.fillServerPort = r.fillLogin = r.fillPassword = r.fillAuth = true;
      break;
    default:
      break;
  }
  return r;
}

ProxySettings readProxySettings(const IniFile& s) {
  const QString px = QStringLiteral("Proxy");
  ProxySettings p;
  p.enable = s.readBool(px, QStringLiteral("enable"), false);
  p.type = s.readInteger(px, QStringLiteral("Type"), 0);
  p.server = s.readString(px, QStringLiteral("server"));
  p.port = s.readString(px, QStringLiteral("port"));
  p.login = s.readString(px, QStringLiteral("login"));
  const QString stored = s.readString(px, QStringLiteral("password"));
  p.password = unprotectSecret(stored);
  p.passwordUnreadable = isProtectedSecret(stored) && p.password.isEmpty();
  p.auth = s.readInteger(px, QStringLiteral("auth"), 1);
  return p;
}

QString proxyNote(int kind, bool sftp, bool passwordUnreadable) {
  QStringList lines;
  if (sftp && kind >= kProxyFtp && kind <= kProxyHttp) {
    const QString refusal = sftpProxyRefusal(kind);
    if (!refusal.isEmpty()) lines << refusal;
  }
  const ProxyFieldRule r = proxyFieldRule(kind);
  if (passwordUnreadable && r.password)
    lines << QStringLiteral("Сохранённый пароль прокси-сервера не удаётся прочитать: введите его заново.");
  return lines.join(QLatin1Char('\n'));
}

ProxyRoute proxyRoute(const ProxySettings& p) {
  ProxyRoute r;
  r.kind = p.effectiveType();
  if (r.kind == kProxyDirect) return r;
  r.host = p.server.trimmed();
  r.portText = p.port.trimmed();
  bool ok = false;
  const int port = r.portText.toInt(&ok);
  r.port = ok && port > 0 && port <= 65535 ? port : 0;
  r.login = p.login;
  r.password = p.password;
  r.auth = p.auth;
  r.passwordUnreadable = p.passwordUnreadable;
  return r;
}

bool saveProxySettings(IniFile& s, int type, int auth, const QString& server, const QString& port,
                       const QString& login, const QString& password) {
  const QString px = QStringLiteral("Proxy");
  s.beginUpdate();
  s.writeString(px, QStringLiteral("server"), server);
  s.writeString(px, QStringLiteral("port"), port);
  s.writeString(px, QStringLiteral("login"), login);
  // Keep the stored value when it already seals the same password, so that
  // every save does not rewrite it.
  const QString stored = s.readString(px, QStringLiteral("password"));
  bool sealed = true;
  const bool unreadable = isProtectedSecret(stored) && unprotectSecret(stored).isEmpty();
  if (password.isEmpty()) {
    // A sealed password this user cannot read stays until another is
    // typed: the window and the sessions keep telling it must be.
    if (!unreadable) s.writeString(px, QStringLiteral("password"), QString());
  } else if (!(isProtectedSecret(stored) && unprotectSecret(stored) == password)) {
    // Never in clear: when the user's key cannot be made, nothing is kept.
    const QString protectedValue = protectSecret(password);
    sealed = !protectedValue.isEmpty();
    s.writeString(px, QStringLiteral("password"), protectedValue);
  }
  s.writeBool(px, QStringLiteral("enable"), type >= kProxyFtp && type <= kProxyHttp);
  s.writeInteger(px, QStringLiteral("Type"), type);
  if (auth >= 0) s.writeInteger(px, QStringLiteral("auth"), auth);
  s.endUpdate();
  return sealed;
}

QString clearProxyPasswordNotice(IniFile& s) {
  const QString px = QStringLiteral("Proxy");
  const QString stored = s.readString(px, QStringLiteral("password"));
  if (stored.isEmpty() || isProtectedSecret(stored)) return {};
  // The mark names the password without holding it (and the file holds it
  // in clear beside the mark anyway): a new password is told again.
  const QString mark = QString::fromLatin1(
      QCryptographicHash::hash(QByteArrayLiteral("lomerin-proxy-notice:") + stored.toUtf8(), QCryptographicHash::Sha256)
          .toHex()
          .left(16));
  if (s.readString(px, QStringLiteral("clearNoticeShown")) == mark) return {};
  s.writeString(px, QStringLiteral("clearNoticeShown"), mark);
  return QStringLiteral(
             "Пароль прокси-сервера хранится в файле Config.ini открытым текстом: не удаётся создать ключ для его "
             "защиты в папке «%1». Разрешите запись в эту папку (или укажите другую в переменной LOMERIN_KEY_DIR) "
             "и перезапустите программу: пароль будет защищён.")
      .arg(proxyKeyFolder());
}

bool sealClearProxyPassword(IniFile& s) {
  const QString px = QStringLiteral("Proxy");
  const QString stored = s.readString(px, QStringLiteral("password"));
  if (stored.isEmpty() || isProtectedSecret(stored)) return true;
  const QString sealed = protectSecret(stored);
  // No key for this user: the value stays as it is, for the window's save
  // to deal with; the password itself must not be lost by a start.
  if (sealed.isEmpty()) return false;
  return s.writeString(px, QStringLiteral("password"), sealed);
}

}  // namespace lomerin

#pragma once
// How the client reaches the supplier's server: the proxy kinds and their
// fields, and the Proxy section of Config.ini.
#include <QString>

#include "transport/ProxyTunnel.h"

namespace lomerin {

class IniFile;

// Entries of the connection kind list, in order.
enum ProxyKind { kProxyDirect = 0, kProxyFtp = 1, kProxySocks4 = 2, kProxySocks4A = 3, kProxySocks5 = 4,
                 kProxyHttp = 5, kProxyOwnServer = 6 };
// Entries of the HTTP tunnel authorisation list, in order.
enum ProxyAuth { kAuthDetect = 0, kAuthNone = 1, kAuthBasic = 2, kAuthDigest = 3, kAuthNtlm = 4 };

// Which proxy fields a connection kind enables and which it fills from
// the settings file when chosen. "Прямое" and "Свой Сервер" (taken as a
// direct connection) enable and fill none.
struct ProxyFieldRule {
  bool server = false, port = false, login = false, password = false, auth = false;
  bool fillServerPort = false, fillLogin = false, fillPassword = false, fillAuth = false;
};
ProxyFieldRule proxyFieldRule(int kind);

// The Proxy section as a session uses it; the password in clear.
struct ProxySettings {
  bool enable = false;
  int type = 0;
  QString server, port, login, password;
  int auth = 1;
  // A password is stored, sealed with a key this user no longer has: it
  // reads as empty and must be typed again.
  bool passwordUnreadable = false;
  // The kind the FTP layer is given: "Свой Сервер" and anything unknown
  // connect directly.
  int effectiveType() const { return enable && type >= kProxyFtp && type <= kProxyHttp ? type : kProxyDirect; }
};
ProxySettings readProxySettings(const IniFile& settings);
// The way through the proxy for a session; a port field that is not a
// number gives a port of 0, refused by the session with the field's text.
ProxyRoute proxyRoute(const ProxySettings& settings);

// What the connection panel tells under the proxy fields: that the chosen
// kind cannot carry SFTP while SFTP is on, that the stored password cannot
// be read and must be typed again. Empty when there is nothing to tell.
QString proxyNote(int kind, bool sftp, bool passwordUnreadable);

// Saves the proxy fields as the window leaves them: enable is true for the
// kinds 1 to 5 ("Свой Сервер" connects directly); the password is stored
// protected for the current user.
// False when the password could not be sealed (no key can be made for the
// user): it is then not kept at all.
bool saveProxySettings(IniFile& settings, int type, int auth, const QString& server, const QString& port,
                       const QString& login, const QString& password);

// Seals a proxy password stored in clear by an earlier version. False when
// it stays in clear (no key can be made, or the file cannot be written).
bool sealClearProxyPassword(IniFile& settings);
// For a password that stays in clear: the notice that says so, once per
// password (a mark in the Proxy section remembers it was told); empty when
// there is nothing to tell or it was told before.
QString clearProxyPasswordNotice(IniFile& settings);

}  // namespace lomerin

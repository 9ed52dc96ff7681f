#pragma once
// A TCP connection to a server through the workstation's proxy: a SOCKS
// proxy (4, 4A, 5) or an HTTP tunnel (CONNECT). The SFTP sessions run
// their SSH connection over it. The handshakes are libcurl's (the same
// code that carries the FTP sessions through the proxy): it is asked to
// connect only, and the tunnelled socket is taken over once the proxy has
// said yes. Everything is bounded by the time-out and stops on request.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <curl/curl.h>

namespace lomerin {

class TransportLog;

// The way to a server: directly or through a proxy of the settings.
struct ProxyRoute {
  // A ProxyKind index; anything but SOCKS 4, 4A, 5 and the HTTP tunnel
  // connects directly (or, for the FTP proxy, cannot carry the connection).
  int kind = 0;
  QString host;
  int port = 0;  // <= 0 or > 65535: the port field was not a number
  QString portText;
  QString login, password;
  int auth = 1;  // ProxyAuth, for the HTTP tunnel
  // The stored password is sealed with a key this user no longer has.
  bool passwordUnreadable = false;

  bool direct() const;
  // The kinds that can carry any TCP connection (SOCKS, HTTP tunnel).
  bool tunnels() const;
  // Whether the proxy is sent a password, given the kind and the login.
  bool sendsPassword() const;
  // "host:port", as the messages name the proxy.
  QString name() const;
  // "SOCKS5", "HTTP (CONNECT)"..., for the log.
  QString kindName() const;
};

// libcurl's options for going through the route on a handle (a direct
// route, or the FTP proxy kind, sets "no proxy": the environment's does not
// apply). The texts handed to libcurl are kept in `hold`, which must live
// as long as the transfer.
struct CurlProxyHold {
  QByteArray host, login, password;
};
void setCurlProxy(CURL* curl, const ProxyRoute& route, CurlProxyHold* hold);
// Whether the route offers the proxy a login.
bool offersProxyLogin(const ProxyRoute& route);
// After a failed libcurl transfer through the route on that handle: what
// failed at the proxy or on the way through it, naming the proxy and its
// answer (the HTTP status line, when known); empty when the proxy had no part.
QString curlProxyFailure(CURL* curl, CURLcode code, const ProxyRoute& route, const QString& server,
                         const QString& proxyAnswer, bool serverAnswered, const QString& libraryText);

// Why a proxy of this kind cannot carry an SFTP session; empty when it can
// (or there is no proxy).
QString sftpProxyRefusal(int kind);

// Opens the connection to host:port through the proxy (route.tunnels()
// must be true). Returns a connected, blocking socket that the caller
// owns, or -1 with *error telling what failed in the pharmacist's words,
// naming the proxy. The course of it goes to the log (the password never).
// *answer, when given, is the HTTP proxy's status line. between, when
// given, is called about every 50 ms while the proxy is waited for (it may
// set stop).
int openProxyTunnel(const ProxyRoute& route, const QString& host, int port, int timeoutMs,
                    const std::atomic<bool>& stop, TransportLog* log, QString* error, QString* answer = nullptr,
                    const std::function<void()>& between = {});

}  // namespace lomerin

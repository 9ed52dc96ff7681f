#pragma once
// A TCP connection to a server through the workstation's proxy: a SOCKS
// proxy (4, 4A, 5) or an HTTP tunnel (CONNECT). The SFTP sessions run
// their SSH connection over it. The handshakes are libcurl's (the same
// code that carries the FTP sessions through the proxy): it is asked to
// connect only, and the tunnelled socket is taken over once the proxy has
// said yes. Everything is bounded by the time-out and stops on request.
#include <QString>
#include <atomic>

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

// Why a proxy of this kind cannot carry an SFTP session; empty when it can
// (or there is no proxy).
QString sftpProxyRefusal(int kind);

// Opens the connection to host:port through the proxy (route.tunnels()
// must be true). Returns a connected, blocking socket that the caller
// owns, or -1 with *error telling what failed in the pharmacist's words,
// naming the proxy. The course of it goes to the log (the password never).
// *answer, when given, is the HTTP proxy's status line.
int openProxyTunnel(const ProxyRoute& route, const QString& host, int port, int timeoutMs,
                    const std::atomic<bool>& stop, TransportLog* log, QString* error, QString* answer = nullptr);

}  // namespace lomerin

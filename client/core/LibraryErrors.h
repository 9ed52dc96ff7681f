#pragma once
// The one table of what the libraries report, said to the pharmacist in
// Russian: what failed and what to do, with the library's own text after
// it for the supplier's support. The FTP sessions and the certificate
// service (libcurl), the SFTP sessions (libssh) and every handler that
// catches a C++ runtime error make their texts here.
#include <QString>
#include <exception>

namespace lomerin {

// The sentence, then the library's text on a line of its own for support.
QString withLibraryText(const QString& sentence, const QString& libraryText);

// Why a connection failed, from the system's error number (ECONNREFUSED:
// "соединение отклонено"); empty for a number the table lacks.
QString connectionReason(int osError);
// The same from a library's text that carries the system's message
// ("Connection refused", in English or in the desktop's language).
QString connectionReason(const QString& libraryText);

// libcurl: the code of the failed transfer (a CURLcode), the system's error
// number of a failed connection (CURLINFO_OS_ERRNO, 0 when none), the
// server ("host:port") and the library's text.
QString curlErrorText(int code, int osError, const QString& server, const QString& libraryText);

// A connection to the server that could not be made (the system's error
// number), or a server name that is not known.
QString connectErrorText(const QString& server, int osError, const QString& libraryText);
QString resolveErrorText(const QString& server, const QString& libraryText);

// A connection through a proxy (a SOCKS proxy or an HTTP tunnel) that
// failed, as far as the proxy's part in it is known.
struct ProxyFailure {
  QString proxy;   // "host:port" of the proxy
  QString server;  // "host:port" of the supplier's server
  bool httpTunnel = false;
  bool credentials = false;  // a login was offered to the proxy
  int curlCode = 0;          // the failed transfer's CURLcode
  int osError = 0;
  int proxyCode = 0;         // CURLINFO_PROXY_ERROR (a CURLproxycode)
  long connectCode = 0;      // the tunnel's answer to CONNECT; 0: none read
  QString proxyAnswer;       // its status line as it came
  // A connection to the proxy was made during the failed operation, and
  // the server said nothing through it yet.
  bool newConnection = false;
  bool serverAnswered = false;
  QString libraryText;
};
// What failed at the proxy or on the way through it, naming the proxy and
// its answer; empty when the proxy had no part in the failure.
QString proxyErrorText(const ProxyFailure& failure);

// A proxy password sealed with a key that is gone: it cannot be sent.
QString unreadableProxyPasswordText();

// libssh: the step of the session that failed.
enum class SshStep {
  Handshake,  // the secure connection after the TCP one
  Login,      // the account was refused
  Channel,    // the SFTP channel did not open
  Silence,    // the server stopped answering
};
QString sshErrorText(SshStep step, const QString& server, const QString& libraryText);

// An SFTP request refused: the server's status (SSH_FX_...; 0 when the
// connection failed instead), what was asked ("Не удалось получить файл
// «X» с сервера") and the library's text.
QString sftpErrorText(int status, const QString& what, const QString& libraryText);

// A C++ runtime error that escaped an operation (out of memory, a file
// system error, a fault of the program).
QString runtimeErrorText(const std::exception& e);

}  // namespace lomerin

/*
 * Connects to a server through a SOCKS or HTTP proxy with libcurl and hands the raw socket to the
 * caller. ProxyRoute's predicates decide what a proxy kind can carry and which credentials go to
 * it; setCurlProxy turns them into options, and curlProxyFailure turns a failed handle into a
 * message. openProxyTunnel checks the route, lets a multi handle run the handshake in short turns,
 * then duplicates the socket before libcurl's handles go. The debug callback gathers the proxy's
 * status line on the way, for the caller and for the error text.
 */
#include "transport/ProxyTunnel.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QUrl>
#include <memory>
#include <mutex>

#include "core/LibraryErrors.h"
#include "transport/ConnectionSettings.h"
#include "transport/OperationTurn.h"
#include "transport/TransportLog.h"

namespace lomerin {

// Kinds outside the range from kProxyFtp to kProxyHttp count as no proxy, so an unknown number
// means a direct connection.
bool ProxyRoute::direct() const { return kind < kProxyFtp || kind > kProxyHttp; }

// kProxyFtp is neither direct nor a tunnel, so callers have to treat it as a third case.
bool ProxyRoute::tunnels() const {
  return kind == kProxySocks4 || kind == kProxySocks4A || kind == kProxySocks5 || kind == kProxyHttp;
}

// Differs from offersProxyLogin for SOCKS4 and SOCKS4A: there a login is offered but no password.
bool ProxyRoute::sendsPassword() const {
  if (login.isEmpty()) return false;
  if (kind == kProxySocks5) return true;
  return kind == kProxyHttp && auth != kAuthNone;
}

QString ProxyRoute::name() const { return QStringLiteral("%1:%2").arg(host.trimmed(), portText.trimmed()); }

QString ProxyRoute::kindName() const {
  switch (kind) {
    case kProxySocks4: return QStringLiteral("SOCKS4");
    case kProxySocks4A: return QStringLiteral("SOCKS4A");
    case kProxySocks5: return QStringLiteral("SOCKS5");
    case kProxyHttp: return QStringLiteral("HTTP CONNECT");
    case kProxyFtp: return QStringLiteral("FTP proxy");
    default: return QStringLiteral("direct");
  }
}

QString sftpProxyRefusal(int kind) {
  if (kind != kProxyFtp) return {};
  return QStringLiteral(
      "Прокси-сервер вида «Proxy» передаёт только FTP: соединение по SFTP через него невозможно. "
      "Выберите на вкладке «Сервис» вид «Socks5» или «HttpProxy», если прокси-сервер их поддерживает, "
      "или снимите флажок «SFTP».");
}

namespace {

struct Easy {
  CURL* e = curl_easy_init();
  ~Easy() {
    if (e) curl_easy_cleanup(e);
  }
};
struct Multi {
  CURLM* m = curl_multi_init();
  ~Multi() {
    if (m) curl_multi_cleanup(m);
  }
};

// The course of the handshake: libcurl's notes and the proxy's answer
// (sent headers are left out; the log masks their authorisation anyway).
struct Course {
  TransportLog* log = nullptr;
  QString statusLine;
  QByteArray partial;
};

// Sent headers and data are dropped here, before any logging. A later status line overwrites an
// earlier one: after a 407 followed by a 200, the 200 stays. libcurl requires this callback to
// return 0.
int courseCallback(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* c = static_cast<Course*>(user);
  if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN) return 0;
  const QByteArray bytes = QByteArray(data, qsizetype(std::min<size_t>(size, 4096)));
  for (QByteArray line : bytes.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) continue;
    const QString text = QString::fromUtf8(line);
    if (type == CURLINFO_HEADER_IN && text.startsWith(QLatin1String("HTTP/"))) c->statusLine = text;
    if (c->log) c->log->write((type == CURLINFO_TEXT ? QStringLiteral("* ") : QStringLiteral("< ")) + text);
  }
  return 0;
}

// The name goes in its ASCII form, or as it stands when toAce gives nothing. A colon marks an IPv6
// address, which a URL needs in brackets: ::1 becomes [::1].
QByteArray hostForUrl(const QString& host) {
  const QByteArray ace = QUrl::toAce(host);
  const QByteArray h = ace.isEmpty() ? host.toUtf8() : ace;
  return h.contains(':') ? "[" + h + "]" : h;
}

}  // namespace

bool offersProxyLogin(const ProxyRoute& route) {
  return !route.login.isEmpty() && !(route.kind == kProxyHttp && route.auth == kAuthNone);
}

// `hold` is written only for a route that tunnels. Otherwise the empty string turns proxies off,
// including one libcurl would take from environment variables.
void setCurlProxy(CURL* e, const ProxyRoute& route, CurlProxyHold* hold) {
  if (!route.tunnels()) {
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    return;
  }
  hold->host = route.host.trimmed().toUtf8();
  hold->login = route.login.toUtf8();
  hold->password = route.password.toUtf8();
  curl_easy_setopt(e, CURLOPT_PROXY, hold->host.constData());
  curl_easy_setopt(e, CURLOPT_PROXYPORT, long(route.port));
  long type = CURLPROXY_HTTP;
  if (route.kind == kProxySocks4) type = CURLPROXY_SOCKS4;
  if (route.kind == kProxySocks4A) type = CURLPROXY_SOCKS4A;
  // The _HOSTNAME type leaves the server's name for the proxy to resolve, as SOCKS4A does too;
  // with plain SOCKS4 it is resolved on this machine.
  if (route.kind == kProxySocks5) type = CURLPROXY_SOCKS5_HOSTNAME;
  curl_easy_setopt(e, CURLOPT_PROXYTYPE, type);
  const bool credentials = offersProxyLogin(route);
  if (credentials) {
    curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, hold->login.constData());
    // SOCKS4 knows no password: the login goes as its user ID.
    if (route.sendsPassword()) curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, hold->password.constData());
  }
  if (route.kind == kProxyHttp) {
    // CONNECT, whatever is carried (FTP, SSH, plain HTTP).
    curl_easy_setopt(e, CURLOPT_HTTPPROXYTUNNEL, 1L);
    // With CURLAUTH_ANY libcurl picks from what the proxy offers, which can cost an extra round; a
    // named scheme narrows it to that one.
    unsigned long scheme = CURLAUTH_ANY;
    if (route.auth == kAuthBasic) scheme = CURLAUTH_BASIC;
    if (route.auth == kAuthDigest) scheme = CURLAUTH_DIGEST;
    if (route.auth == kAuthNtlm) scheme = CURLAUTH_NTLM;
    if (credentials) curl_easy_setopt(e, CURLOPT_PROXYAUTH, scheme);
  }
}

// Must run while `e` still holds the failed transfer, since the causes are read from it.
// openProxyTunnel allows for an empty result and then builds a general text of its own.
QString curlProxyFailure(CURL* e, CURLcode code, const ProxyRoute& route, const QString& server,
                         const QString& proxyAnswer, bool serverAnswered, const QString& libraryText) {
  ProxyFailure f;
  f.proxy = route.name();
  f.server = server;
  f.httpTunnel = route.kind == kProxyHttp;
  f.credentials = offersProxyLogin(route);
  f.curlCode = int(code);
  long osError = 0, proxyCode = 0, connectCode = 0, connects = 0;
  curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &osError);
  curl_easy_getinfo(e, CURLINFO_PROXY_ERROR, &proxyCode);
  curl_easy_getinfo(e, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connects);
  f.osError = int(osError);
  f.proxyCode = int(proxyCode);
  f.connectCode = connectCode;
  f.proxyAnswer = proxyAnswer;
  f.newConnection = connects > 0;
  f.serverAnswered = serverAnswered;
  f.libraryText = libraryText;
  return proxyErrorText(f);
}

// Returns a descriptor the caller owns and must close, or -1 with `*error` set. `*answer` is
// written only once the handshake was attempted, so after an early refusal it keeps its old value.
// `between` runs on the calling thread, once in each waiting turn.
int openProxyTunnel(const ProxyRoute& route, const QString& host, int port, int timeoutMs,
                    const std::atomic<bool>& stop, TransportLog* log, QString* error, QString* answer,
                    const std::function<void()>& between) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const QString server = QStringLiteral("%1:%2").arg(host).arg(port);
  const QString advice = QStringLiteral("Проверьте настройки прокси-сервера на вкладке «Сервис».");
  if (route.host.trimmed().isEmpty()) {
    *error = QStringLiteral("Не указан прокси-сервер. Укажите его на вкладке «Сервис» или выберите прямое соединение.");
    return -1;
  }
  if (route.port <= 0 || route.port > 65535) {
    *error = QStringLiteral("«%1» не является правильным номером порта прокси-сервера. ").arg(route.portText) + advice;
    return -1;
  }
  // An unreadable password matters only if it would be sent: SOCKS4 and kAuthNone routes go on
  // without it.
  if (route.passwordUnreadable && route.sendsPassword()) {
    *error = unreadableProxyPasswordText();
    return -1;
  }
  Easy easy;
  Multi multi;
  if (!easy.e || !multi.m) {
    *error = QStringLiteral("Не удалось начать соединение через прокси-сервер: не хватает ресурсов системы");
    return -1;
  }
  CURL* e = easy.e;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Course course;
  course.log = log;
  // The scheme only tells libcurl how to reach the server; nothing of it
  // is spoken, the connection is taken over after the proxy's yes.
  const QByteArray url = "http://" + hostForUrl(host) + ':' + QByteArray::number(port) + '/';
  // Whole seconds, at least one: 2500 ms gives 2 s here and 2500 ms for connecting, 300 ms gives 1
  // s for both.
  const long seconds = std::max(1, timeoutMs / 1000);
  curl_easy_setopt(e, CURLOPT_URL, url.constData());
  // libcurl stops once the connection and the proxy's handshake are done, sends no request and
  // leaves the socket to be asked for with CURLINFO_ACTIVESOCKET.
  curl_easy_setopt(e, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1000, timeoutMs)));
  curl_easy_setopt(e, CURLOPT_TIMEOUT, seconds);
  // Without this libcurl does not call the debug function, and the status line would stay empty;
  // so it is on even when there is no log.
  curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &courseCallback);
  curl_easy_setopt(e, CURLOPT_DEBUGDATA, &course);
  CurlProxyHold hold;
  setCurlProxy(e, route, &hold);
  if (log)
    log->write(QStringLiteral("* Connecting to %1 through the %2 proxy %3").arg(server, route.kindName(), route.name()));

  // Driven in short steps, so that a stop ends it at once.
  curl_multi_add_handle(multi.m, e);
  CURLcode code = CURLE_OK;
  bool finished = false;
  bool stopped = false;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.m, &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.m, &queued))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
        code = msg->data.result;
        finished = true;
      }
    // Completion is tested before `stop`, so a finished handshake is kept even if a stop came
    // meanwhile.
    if (finished || running == 0) break;
    // Comes before the test of `stop`, so a stop set inside it takes effect in this same turn.
    if (between) between();
    if (stop) {
      stopped = true;
      break;
    }
    curl_multi_poll(multi.m, nullptr, 0, 50, nullptr);
  }
  curl_socket_t socket = CURL_SOCKET_BAD;
  curl_easy_getinfo(e, CURLINFO_ACTIVESOCKET, &socket);
  if (answer) *answer = course.statusLine;
  if (stopped) {
    curl_multi_remove_handle(multi.m, e);
    *error = operationStoppedText();
    return -1;
  }
  if (code != CURLE_OK || socket == CURL_SOCKET_BAD) {
    const QString detail =
        errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(code));
    // The details are read before the handle is detached; CURLE_OK without a socket is passed on
    // as CURLE_GOT_NOTHING.
    QString text = curlProxyFailure(e, code == CURLE_OK ? CURLE_GOT_NOTHING : code, route, server, course.statusLine,
                                    false, detail);
    curl_multi_remove_handle(multi.m, e);
    if (text.isEmpty())
      text = withLibraryText(QStringLiteral("Не удалось соединиться с сервером %1 через прокси-сервер %2. ")
                                     .arg(server, route.name()) +
                                 advice,
                             detail);
    *error = text;
    if (log) log->write(QStringLiteral("* Proxy failed: ") + text);
    return -1;
  }
  // The socket is libcurl's and closed with its handle: a copy of it is
  // kept, blocking again as the SSH layer expects.
  const int fd = ::fcntl(int(socket), F_DUPFD_CLOEXEC, 0);
  curl_multi_remove_handle(multi.m, e);
  if (fd < 0) {
    *error = QStringLiteral("Не удалось начать соединение через прокси-сервер: не хватает ресурсов системы");
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Small packets go out at once instead of waiting to be joined with later ones, which would slow
  // an interactive protocol.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (log) log->write(QStringLiteral("* Connected to %1 through the proxy %2").arg(server, route.name()));
  return fd;
}

}  // namespace lomerin

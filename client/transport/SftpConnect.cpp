// Opening an SFTP connection: the TCP connection (directly or through the
// proxy's tunnel), the SSH handshake, the host key checked against the
// expected fingerprint before anything of the account goes out, the login
// and the SFTP channel.
#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/LibraryErrors.h"
#include "transport/ConnectionSettings.h"
#include "transport/ProxyTunnel.h"
#include "transport/SftpLink.h"
#include "transport/TransportLog.h"

namespace lomerin {

namespace {

// Brings a fingerprint to one spelling, so that the setting and the server's key can be compared
// as plain strings. " sha256:AbC= " becomes "SHA256:AbC": spaces, the prefix's case and the base64
// padding do not matter, while the case of the digest does and is kept.
QString normalFingerprint(QString text) {
  text = text.trimmed();
  if (text.startsWith(QLatin1String("SHA256:"), Qt::CaseInsensitive)) text = text.mid(7);
  while (text.endsWith(QLatin1Char('='))) text.chop(1);
  return QStringLiteral("SHA256:") + text;
}

// Opens a TCP connection within the time-out, or until `stop` is set.
// Returns the socket or -1.
int connectSocket(const QString& host, int port, int timeoutMs, const std::atomic<bool>& stop, QString* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const QByteArray service = QByteArray::number(port);
  const int rc = ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found);
  if (rc != 0) {
    *error = resolveErrorText(QStringLiteral("%1:%2").arg(host).arg(port),
                              QStringLiteral("Cannot resolve %1: %2").arg(host, QString::fromLocal8Bit(gai_strerror(rc))));
    return -1;
  }
  // One deadline for all addresses together: each attempt has only what the earlier ones left
  // over.
  const qint64 deadline = nowMs() + timeoutMs;
  int fd = -1;
  QString last = QStringLiteral("no address");
  int lastError = 0;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (s < 0) continue;
    int r = ::connect(s, a->ai_addr, a->ai_addrlen);
    if (r < 0 && errno == EINPROGRESS) {
      pollfd p{s, POLLOUT, 0};
      // In short steps, so that a cancelled opening ends at once.
      for (;;) {
        const qint64 left = deadline - nowMs();
        // Yields 0 when the time is up or a stop is asked for, the same value as an idle slice;
        // the next line tells them apart and goes on only after an idle one.
        r = left > 0 && !stop ? ::poll(&p, 1, int(std::min<qint64>(left, 50))) : 0;
        if (r != 0 || left <= 0 || stop) break;
      }
      if (r == 1) {
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len);
        r = soError == 0 ? 0 : -1;
        // Puts the outcome where a direct failure of connect would have left it, so that the
        // branch below reads errno the same way in both cases.
        errno = soError;
      } else {
        r = -1;
        // A cancelled attempt ends here too and is reported as a time-out.
        errno = ETIMEDOUT;
      }
    }
    // The socket is made blocking again, as the one from openProxyTunnel is, so that connectJob
    // hands the SSH library the same kind of socket on either way.
    if (r == 0) {
      ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK);
      // Requests are small and answered at once; none waits for an ACK.
      const int one = 1;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd = s;
    } else {
      // Saved before the socket is closed, since close may change errno. A later address
      // overwrites it, so the message tells of the last failure.
      lastError = errno;
      last = QString::fromLocal8Bit(strerror(errno));
      ::close(s);
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0)
    *error = connectErrorText(QStringLiteral("%1:%2").arg(host).arg(port), lastError,
                              QStringLiteral("Cannot connect to %1:%2: %3").arg(host).arg(port).arg(last));
  return fd;
}

}  // namespace

// Works strictly in order: connection, SSH handshake, host key, login, SFTP channel. Each failing
// step reports through fail() and returns false, and open_ is set only after the last one. Keep
// the key check ahead of every ssh_userauth call: those send the account to the server.
bool SftpSession::connectJob() {
  // Cleared first, so that an attempt failing before the key is shown does not leave the
  // fingerprint of an earlier connection.
  serverFingerprint_.clear();
  const int timeoutMs = config_.timeoutMs > 0 ? config_.timeoutMs : 60000;
  QString error;
  const ProxyRoute& proxy = config_.proxy;
  // Noted only when the lost password would really have been sent: the route tunnels, its password
  // is unreadable and the proxy is offered one.
  proxyPasswordLost_ = proxy.tunnels() && proxy.passwordUnreadable && proxy.sendsPassword();
  const QString refusal = proxy.direct() ? QString() : sftpProxyRefusal(proxy.kind);
  if (!refusal.isEmpty()) {
    fail(refusal);
    return false;
  }
  int fd = -1;
  // Kept beyond the tunnel's opening, because a handshake that fails later may have to quote the
  // proxy's answer.
  QString proxyAnswer;
  if (proxy.tunnels()) {
    fd = openProxyTunnel(proxy, config_.host, config_.port, timeoutMs, cancelled_, log_.get(), &error, &proxyAnswer);
  } else {
    log_->write(QStringLiteral("* Connecting to %1:%2").arg(config_.host).arg(config_.port));
    fd = connectSocket(config_.host, config_.port, timeoutMs, cancelled_, &error);
  }
  if (fd < 0) {
    fail(error);
    return false;
  }
  // From here on the socket and the SSH session are held in link_; the failure paths below leave
  // them there and do not close them themselves.
  link_ = std::make_unique<Link>();
  link_->fd = fd;
  link_->ssh = ssh_new();
  if (!link_->ssh) {
    fail(QStringLiteral("Не удалось начать обмен по SFTP: не хватает ресурсов системы"));
    return false;
  }
  ssh_session s = link_->ssh;
  socket_ = fd;
  touch();
  const QByteArray host = config_.host.toUtf8();
  const QByteArray user = config_.user.toUtf8();
  unsigned int port = unsigned(config_.port);
  // The library takes the time-out in two parts: 2500 ms becomes 2 seconds and 500000
  // microseconds.
  long seconds = timeoutMs / 1000;
  long micro = (timeoutMs % 1000) * 1000L;
  bool no = false;
  int level = 6;
  socket_t sock = fd;
  // Keeps libssh from reading the user's and the system's SSH configuration files, which could
  // otherwise change the host, port or login methods set here.
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(s, SSH_OPTIONS_HOST, host.constData());
  ssh_options_set(s, SSH_OPTIONS_PORT, &port);
  ssh_options_set(s, SSH_OPTIONS_USER, user.constData());
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &seconds);
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT_USEC, &micro);
  // The expected fingerprint decides; no known_hosts file is read or written.
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  // "no" offers "none" first and zlib after it: compression only when the
  // server insists on it.
  ssh_options_set(s, SSH_OPTIONS_COMPRESSION, "no");
  ssh_options_set(s, SSH_OPTIONS_COMPRESSION_LEVEL, &level);
  // ssh_connect then speaks over this open socket and does not connect by itself; this is what
  // carries the session through a proxy's tunnel.
  ssh_options_set(s, SSH_OPTIONS_FD, &sock);

  if (ssh_connect(s) != SSH_OK) {
    const QString detail = QStringLiteral("SSH connection to %1:%2 failed: %3")
                               .arg(config_.host)
                               .arg(config_.port)
                               .arg(timedOut_ ? QStringLiteral("no answer") : QString::fromUtf8(ssh_get_error(s)));
    // Through a proxy that said yes, a server that sent not even its
    // greeting may well be the proxy's doing: it is named.
    if (proxy.tunnels() && !cancelled_ && !ssh_get_serverbanner(s)) {
      // The failure is told in the terms of a libcurl transfer, so that proxyErrorText can word it
      // like the other proxy failures. The 200 stands for the CONNECT that must have succeeded, as
      // openProxyTunnel returned a socket.
      ProxyFailure f;
      f.proxy = proxy.name();
      f.server = server();
      f.httpTunnel = proxy.kind == kProxyHttp;
      f.curlCode = timedOut_ ? CURLE_OPERATION_TIMEDOUT : CURLE_GOT_NOTHING;
      f.connectCode = f.httpTunnel ? 200 : 0;
      f.proxyAnswer = proxyAnswer;
      f.newConnection = true;
      f.libraryText = detail;
      fail(proxyErrorText(f));
      return false;
    }
    fail(sshErrorText(timedOut_ ? SshStep::Silence : SshStep::Handshake, server(), detail));
    return false;
  }
  touch();

  // The host key is checked before the account is named to the server.
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(s, &key) != SSH_OK) {
    fail(sshErrorText(SshStep::Handshake, server(), QStringLiteral("The server sent no host key")));
    return false;
  }
  unsigned char* hash = nullptr;
  size_t hashLength = 0;
  const int hrc = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength);
  // Freed before the result is looked at, so that both outcomes release the key.
  ssh_key_free(key);
  if (hrc != SSH_OK) {
    fail(sshErrorText(SshStep::Handshake, server(), QStringLiteral("Cannot compute the host key's fingerprint")));
    return false;
  }
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
  ssh_clean_pubkey_hash(&hash);
  // Normalised like the setting, and copied into the QString before the library's text is freed on
  // the next line.
  serverFingerprint_ = normalFingerprint(QString::fromLatin1(text ? text : ""));
  ssh_string_free_char(text);
  // Logged before the comparison, so that the log shows the server's key even when the connection
  // is then refused.
  log_->write(QStringLiteral("* Server host key %1").arg(serverFingerprint_));
  // A missing fingerprint refuses the server; the key is never accepted on first sight. The
  // message includes the key shown, so that it can be compared and entered in the settings.
  if (config_.hostKeyFingerprint.trimmed().isEmpty()) {
    fail(withLibraryText(QStringLiteral("Для сервера %1 в настройках поставщика не указан его ключ: обмен прерван. "
                                        "Сообщите об этом поставщику.")
                             .arg(server()),
                         QStringLiteral("The host key does not match: no fingerprint is set for this server (it shows %1)")
                             .arg(serverFingerprint_)));
    return false;
  }
  if (normalFingerprint(config_.hostKeyFingerprint) != serverFingerprint_) {
    fail(withLibraryText(QStringLiteral("Сервер %1 предъявил не тот ключ, что указан в настройках поставщика: "
                                        "соединение может быть перехвачено, обмен прерван. Сообщите об этом поставщику.")
                             .arg(server()),
                         QStringLiteral("The host key does not match: expected %1, the server shows %2")
                             .arg(normalFingerprint(config_.hostKeyFingerprint), serverFingerprint_)));
    return false;
  }

  // One attempt: the password, or the keyboard-interactive prompts
  // answered with it when the server offers nothing else.
  const QByteArray password = config_.password.toUtf8();
  // The "none" request is normally denied, but the denial brings the list of methods that
  // ssh_userauth_list reads below, so it has to come first. SSH_AUTH_ERROR means the exchange
  // itself broke down, not that the login was denied.
  int rc = ssh_userauth_none(s, nullptr);
  if (rc == SSH_AUTH_ERROR) {
    fail(sshErrorText(SshStep::Login, server(), QStringLiteral("Authentication failed: %1").arg(QString::fromUtf8(ssh_get_error(s)))));
    return false;
  }
  // A server that accepts "none" has already logged the user in, and no password is sent.
  if (rc != SSH_AUTH_SUCCESS) {
    const int methods = ssh_userauth_list(s, nullptr);
    // The password method wins when both are offered; the prompts are used only without it and
    // only if the settings allow them.
    if (methods & SSH_AUTH_METHOD_PASSWORD) {
      rc = ssh_userauth_password(s, nullptr, password.constData());
      if (rc == SSH_AUTH_SUCCESS) log_->write(QStringLiteral("* Logged in as %1 by password").arg(config_.user));
    } else if ((methods & SSH_AUTH_METHOD_INTERACTIVE) && config_.allowKeyboardInteractive) {
      rc = ssh_userauth_kbdint(s, nullptr, nullptr);
      // SSH_AUTH_INFO means that the server has sent prompts. Each round answers them and the next
      // call submits the answers; the limit of 8 stops a server that keeps asking, which then
      // counts as a denied login.
      for (int round = 0; rc == SSH_AUTH_INFO && round < 8; ++round) {
        const int prompts = ssh_userauth_kbdint_getnprompts(s);
        // Every prompt gets the password, whatever its text asks. A round without prompts sets
        // nothing and is still submitted.
        for (int i = 0; i < prompts; ++i) ssh_userauth_kbdint_setanswer(s, unsigned(i), password.constData());
        rc = ssh_userauth_kbdint(s, nullptr, nullptr);
        touch();
      }
      if (rc == SSH_AUTH_SUCCESS)
        log_->write(QStringLiteral("* Logged in as %1 by keyboard-interactive").arg(config_.user));
    } else {
      fail(sshErrorText(SshStep::Login, server(), QStringLiteral("Authentication failed: the server offers no password login")));
      return false;
    }
  }
  // Reached from all the login ways. A partial success also fails: the password was accepted, but
  // the server wants a further method and none is tried.
  if (rc != SSH_AUTH_SUCCESS) {
    const QString why = rc == SSH_AUTH_ERROR ? QString::fromUtf8(ssh_get_error(s))
                        : rc == SSH_AUTH_PARTIAL ? QStringLiteral("the server asks for more")
                                                 : QStringLiteral("access denied");
    fail(sshErrorText(SshStep::Login, server(), QStringLiteral("Authentication failed for %1: %2").arg(config_.user, why)));
    return false;
  }
  touch();

  // Two steps: sftp_new opens a channel in the logged-in session, then sftp_init starts the
  // protocol on it. Errors of the first are read from the SSH session, those of the second from
  // the SFTP status.
  link_->sftp = sftp_new(s);
  if (!link_->sftp) {
    fail(sshErrorText(SshStep::Channel, server(),
                      QStringLiteral("Cannot open the SFTP channel: %1").arg(QString::fromUtf8(ssh_get_error(s)))));
    return false;
  }
  if (sftp_init(link_->sftp) != SSH_OK) {
    fail(sshErrorText(SshStep::Channel, server(),
                      QStringLiteral("Cannot start SFTP: %1").arg(sftpStatusText(sftp_get_error(link_->sftp)))));
    return false;
  }
  open_ = true;
  return true;
}

}  // namespace lomerin

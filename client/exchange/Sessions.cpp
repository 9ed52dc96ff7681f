#include "exchange/Sessions.h"

#include "announcements/Announcements.h"
#include "exchange/ClientSettings.h"
#include "transport/ConnectionSettings.h"
#include "transport/FtpSession.h"
#include "transport/OperationTurn.h"
#include "transport/ProxyTunnel.h"
#include "transport/Reachability.h"
#include "transport/SftpSession.h"
#include "transport/TransportLog.h"
#include "core/ClientContext.h"
#include "core/Errors.h"
#include "core/SupplierSettings.h"
#include "database/ConfigRow.h"

namespace lomerin {

namespace {

constexpr int kFtpPort = 21;
constexpr int kOwnSftpPort = 2222;
constexpr int kHostingSftpPort = 22;

// Blanks around the number are ignored and 1 to 65535 is accepted: " 2222 " gives 2222, while "",
// "0", "22a" and "70000" throw with the text as it was typed.
int portNumber(const QString& text) {
  bool ok = false;
  const int p = text.trimmed().toInt(&ok);
  if (!ok || p <= 0 || p > 65535) throw OperationError(QStringLiteral("'%1' не является правильным номером порта").arg(text));
  return p;
}

FtpConfig ftpConfig(ClientContext& ctx, const QString& hostText, const QString& user, const QString& password) {
  FtpConnectionChoices choices;
  choices.activeMode = ctx.ftpActiveChecked;
  choices.proxy = readProxySettings(ctx.settings);
  choices.workingFolder = ctx.workingFolder;
  choices.logPath = protocolLogPath(ctx.programFolder, ctx.workingFolder);
  FtpConfig c = ftpConnectionConfig(choices, hostText, user, password);
  UserPort* port = ctx.port;
  c.processEvents = [port] {
    if (port) port->processEvents();
  };
  return c;
}

// The hosting server over SFTP: port 22, password or keyboard-interactive,
// the base folder "ftp/prog/".
SftpEndpoint hostingSftpEndpoint(const SupplierSettings& sup) {
  SftpEndpoint e;
  const HostPort hp = splitHostPort(sup.hostingSftpHost, kHostingSftpPort);
  e.host = hp.host;
  e.port = hp.port;
  e.user = sup.hostingSftpAccount;
  e.password = sup.hostingSftpPassword;
  e.hostKey = sup.hostingSftpHostKey;
  e.keyboardInteractive = true;
  e.baseFolder = QStringLiteral("ftp/prog/");
  return e;
}

// Creates the connection object on first use and gives the same one afterwards, so a connection
// still open is found by the next opening. The cast is unchecked: the slot must hold nothing but
// an FtpSession.
FtpSession* ftpObject(std::unique_ptr<ExchangeSession>& slot) {
  if (!slot) slot = std::make_unique<FtpSession>();
  return static_cast<FtpSession*>(slot.get());
}

// The kind of proxy as the list on the tab "Сервис" names it.
QString proxyKindTitle(int kind) {
  switch (kind) {
    case kProxyFtp: return QStringLiteral("Proxy");
    case kProxySocks4: return QStringLiteral("Socks4");
    case kProxySocks4A: return QStringLiteral("Socks4A");
    case kProxySocks5: return QStringLiteral("Socks5");
    case kProxyHttp: return QStringLiteral("HttpProxy");
    default: return QStringLiteral("Прямое");
  }
}

// The pharmacist's request to stop ends whatever the session waits for.
void stopOnRequest(ClientContext& ctx, ExchangeSession& session) {
  UserPort* port = ctx.port;
  session.cancelled = [port] { return port && port->cancelRequested(); };
}

}  // namespace


FtpConfig ftpConnectionConfig(const FtpConnectionChoices& choices, const QString& hostText, const QString& user,
                              const QString& password) {
  FtpConfig c;
  const HostPort hp = splitHostPort(hostText, kFtpPort);
  c.host = hp.host;
  c.port = hp.port;
  c.user = user;
  c.password = password;
  c.activeMode = choices.activeMode;
  c.workingFolder = choices.workingFolder;
  c.logPath = choices.logPath;
  c.timeoutSeconds = 45;
  const ProxySettings& p = choices.proxy;
  c.proxyKind = p.effectiveType();
  if (c.proxyKind == kProxyDirect) return c;
  c.proxyHost = p.server.trimmed();
  c.proxyPort = portNumber(p.port);
  c.proxyLogin = p.login;
  c.proxyPassword = p.password;
  c.proxyPasswordUnreadable = p.passwordUnreadable;
  c.proxyAuth = p.auth;
  return c;
}

// An address of blanks counts as empty and falls back to the setting. With defaultPort 2222,
// "host:2200" gives port 2200 and "host" gives 2222. The base folder stays empty, so rootName
// returns names unchanged for this server.
SftpEndpoint ownServerSftpEndpoint(const SupplierSettings& sup, const QString& addressEdit, int defaultPort) {
  SftpEndpoint e;
  const QString address = addressEdit.trimmed().isEmpty() ? sup.ownServerSftpAddress : addressEdit;
  const HostPort hp = splitHostPort(address, defaultPort);
  e.host = hp.host;
  e.port = hp.port;
  e.user = sup.ownServerAccount;
  e.password = sup.ownServerPassword;
  e.hostKey = sup.ownServerHostKey;
  e.keyboardInteractive = false;
  return e;
}

// The endpoint's base folder is not carried over, as it is no part of the connection;
// OpenSftpSession stores it in the exchange state.
SftpConfig sftpConnectionConfig(const SftpEndpoint& e, const QString& logPath) {
  SftpConfig c;
  c.host = e.host;
  c.port = e.port;
  c.user = e.user;
  c.password = e.password;
  c.hostKeyFingerprint = e.hostKey;
  c.allowKeyboardInteractive = e.keyboardInteractive;
  c.logPath = logPath;
  return c;
}

// With the test on, directServer plays no part: when both servers answer, the result is Hosting
// even if the direct server is chosen.
FtpServerChoice chooseFtpServer(bool directServer, bool testConnection, bool hostingAnswered, bool ownAnswered) {
  if (!testConnection) return directServer ? FtpServerChoice::Own : FtpServerChoice::Hosting;
  if (hostingAnswered) return FtpServerChoice::Hosting;
  if (ownAnswered) return FtpServerChoice::Own;
  return FtpServerChoice::None;
}

// No Supplier.ini: said so, where it was looked for, instead of a server
// without a name.
static bool supplierFileMissing(ClientContext& ctx) {
  const QString missing = ctx.supplier.missingFileText();
  if (missing.isEmpty()) return false;
  ctx.port->showMessage(missing);
  ctx.port->setStatusText(QStringLiteral("Нет связи с сервером"));
  return true;
}

SftpEndpoint sftpEndpoint(const ClientContext& ctx) {
  const SupplierSettings& sup = ctx.supplier;
  SftpEndpoint e;
  if (ctx.directServerChecked) {
    const int defaultPort = ctx.sftpPortEdit.trimmed().isEmpty() ? kOwnSftpPort : portNumber(ctx.sftpPortEdit);
    e = ownServerSftpEndpoint(sup, ctx.sftpAddressEdit, defaultPort);
  } else {
    e = hostingSftpEndpoint(sup);
  }
  return e;
}

bool OpenSftpSession(ClientContext& ctx) {
  ExchangeState& st = exchangeState(ctx);
  UserPort& port = *ctx.port;
  if (supplierFileMissing(ctx)) return false;
  if (st.holdSessions && st.sftp && st.sftp->isOpen() && st.refreshedConnection == st.sftp.get()) {
    // Opened and refreshed earlier in this run.
    st.current = st.sftp.get();
    st.lastRefreshOk = true;
    return true;
  }
  st.refreshedConnection = nullptr;
  if (st.sftp && st.sftp->isOpen()) st.sftp->close();
  SftpEndpoint e;
  try {
    e = sftpEndpoint(ctx);
  } catch (const OperationError& err) {
    port.showMessage(err.text());
    return false;
  }
  if (ctx.directServerChecked) port.setStatusText(QStringLiteral("Подключаемся к серверу"));
  st.baseFolder = e.baseFolder;
  SftpConfig c = sftpConnectionConfig(e, protocolLogPath(ctx.programFolder, ctx.workingFolder));
  c.proxy = proxyRoute(readProxySettings(ctx.settings));
  UserPort* p = ctx.port;
  c.processEvents = [p] { p->processEvents(); };
  auto session = std::make_unique<SftpSession>(c);
  stopOnRequest(ctx, *session);
  if (!session->open()) {
    // What failed and what to do, the library's text after it.
    port.showMessage(session->errorText());
    if (session->proxyPasswordLost()) port.showConnectionSettings();
    port.setStatusText(QStringLiteral("Нет связи с сервером"));
    session->close();
    st.sftp = std::move(session);
    port.enableExchangeButtons();
    return false;
  }
  st.sftp = std::move(session);
  st.current = st.sftp.get();
  const bool ok = RefreshClientSettings(ctx, *st.sftp, st.baseFolder);
  st.lastRefreshOk = ok;
  if (ok && st.holdSessions) st.refreshedConnection = st.sftp.get();
  port.setStatusText(QStringLiteral("Подключились..."));
  // The caller of a failed opening only stops: the connection is not left open.
  if (!ok) st.sftp->close();
  return ok;
}

bool OpenFtpSession(ClientContext& ctx, const QString& target) {
  ExchangeState& st = exchangeState(ctx);
  UserPort& port = *ctx.port;
  const SupplierSettings& sup = ctx.supplier;
  if (supplierFileMissing(ctx)) return false;
  try {
    if (target == u"home") {
      FtpSession* home = ftpObject(st.ftpHome);
      home->setConfig(ftpConfig(ctx, sup.ownServerFtpHost, sup.ownServerAccount, sup.ownServerPassword));
      stopOnRequest(ctx, *home);
      if (home->isOpen() || home->connect()) {
        st.current = home;
        return true;
      }
      port.showMessage(home->errorText());
      if (home->proxyPasswordLost()) port.showConnectionSettings();
      port.setStatusText(QStringLiteral("Нет связи с сервером"));
      port.enableExchangeButtons();
      return false;
    }

    bool hostingUp = false, ownUp = false;
    // The test goes the sessions' way: through the proxy when there is one.
    const ProxyRoute route = proxyRoute(readProxySettings(ctx.settings));
    QString proxyFailure;
    if (ctx.testConnectionChecked) {
      const HostPort hosting = splitHostPort(sup.hostingFtpHost, kFtpPort);
      const HostPort own = splitHostPort(sup.ownServerFtpHost, kFtpPort);
      UserPort* p = ctx.port;
      auto events = [p] { p->processEvents(); };
      auto cancelled = [p] { return p->cancelRequested(); };
      const Reach hostingReach = serverReachable(route, hosting.host, hosting.port, 2000, events, cancelled);
      Reach ownReach;
      if (!hostingReach.cancelled) ownReach = serverReachable(route, own.host, own.port, 2000, events, cancelled);
      if (hostingReach.cancelled || ownReach.cancelled) {
        port.setStatusText(operationStoppedText());
        port.enableExchangeButtons();
        return false;
      }
      hostingUp = hostingReach.reachable;
      ownUp = ownReach.reachable;
      proxyFailure = !ownReach.failure.isEmpty() ? ownReach.failure : hostingReach.failure;
    }
    port.setStatusText(QStringLiteral("Соединяемся с сервером...."));
    const FtpServerChoice choice =
        chooseFtpServer(ctx.directServerChecked, ctx.testConnectionChecked, hostingUp, ownUp);
    if (choice == FtpServerChoice::None) {
      QString text = QStringLiteral("Нет интернет соединения или не доступен сервер");
      if (!route.direct()) {
        text += QStringLiteral("\nСвязь проверялась через прокси-сервер %1 (вид «%2»).").arg(route.name(), proxyKindTitle(route.kind));
        if (!proxyFailure.isEmpty()) text += QLatin1Char('\n') + proxyFailure;
      }
      port.showMessage(text);
      port.setStatusText(QStringLiteral("Нет связи с сервером"));
      port.enableExchangeButtons();
      return false;
    }
    const bool useHosting = choice == FtpServerChoice::Hosting;
    FtpSession* www = ftpObject(st.ftpWww);
    stopOnRequest(ctx, *www);
    www->setConfig(useHosting ? ftpConfig(ctx, sup.hostingFtpHost, sup.hostingFtpAccount, sup.hostingFtpPassword)
                              : ftpConfig(ctx, sup.ownServerFtpHost, sup.ownServerAccount, sup.ownServerPassword));
    // The backup connection carries the same proxy.
    if (st.ftpHome) {
      FtpSession* home = ftpObject(st.ftpHome);
      home->setConfig(ftpConfig(ctx, sup.ownServerFtpHost, sup.ownServerAccount, sup.ownServerPassword));
      stopOnRequest(ctx, *home);
    }
    // Refreshed earlier in this run on this very login: the root folder is
    // made current again, as after a refresh. A line that dropped
    // meanwhile gets a login and a refresh of its own.
    if (st.holdSessions && www->isOpen() && st.refreshedConnection == www && www->changeFolder(QStringLiteral("/"))) {
      st.current = www;
      st.lastRefreshOk = true;
      return true;
    }
    if (!www->isOpen() && !www->connect()) {
      port.showMessage(www->errorText());
      if (www->proxyPasswordLost()) port.showConnectionSettings();
      port.setStatusText(QStringLiteral("Нет связи с сервером"));
      port.enableExchangeButtons();
      return false;
    }
    st.current = www;
    // The refresh reports its own failures; they do not change the result,
    // except a settings file that names another branch: until the
    // pharmacist agrees to it, the exchange stops, as over SFTP.
    bool branchRefused = false;
    st.lastRefreshOk = RefreshClientSettings(ctx, *www, {}, &branchRefused);
    st.refreshedConnection = st.lastRefreshOk && st.holdSessions ? www : nullptr;
    if (branchRefused) {
      www->close();
      return false;
    }
    return true;
  } catch (const OperationError& e) {
    port.showMessage(e.text());
    return false;
  }
}

// The pointer stays owned by the exchange state; null tells the caller to stop.
ExchangeSession* OpenExchangeSession(ClientContext& ctx) {
  ExchangeState& st = exchangeState(ctx);
  if (ctx.sftpChecked) return OpenSftpSession(ctx) ? st.sftp.get() : nullptr;
  return OpenFtpSession(ctx) ? st.ftpWww.get() : nullptr;
}

// A null session is treated like FTP. Over SFTP the folder is that of the latest SFTP opening.
QString rootName(ClientContext& ctx, ExchangeSession* session, const QString& name) {
  if (session && session->kind() == ExchangeSession::Kind::Sftp) return exchangeState(ctx).baseFolder + name;
  return name;
}

void CloseExchangeSession(ClientContext& ctx, ExchangeSession* session) {
  ExchangeState& st = exchangeState(ctx);
  // Held for the next operation of the run (SessionHold closes it).
  if (st.holdSessions && session && session->isOpen() && (session == st.ftpWww.get() || session == st.sftp.get()))
    return;
  if (session && session->isOpen()) session->close();
}

SessionHold::SessionHold(ClientContext& ctx) : ctx_(ctx) {
  ExchangeState& st = exchangeState(ctx_);
  outer_ = st.holdSessions;
  st.holdSessions = true;
}

SessionHold::~SessionHold() {
  if (outer_) return;
  ExchangeState& st = exchangeState(ctx_);
  st.holdSessions = false;
  st.refreshedConnection = nullptr;
  if (st.ftpWww && st.ftpWww->isOpen()) st.ftpWww->close();
  if (st.sftp && st.sftp->isOpen()) st.sftp->close();
}

std::vector<SupplierServer> supplierServers(ClientContext& ctx) {
  const SupplierSettings& sup = ctx.supplier;
  std::vector<SupplierServer> servers;
  auto addFtp = [&](const QString& host, const QString& user, const QString& password) {
    if (host.trimmed().isEmpty()) return;
    try {
      FtpConfig c = ftpConfig(ctx, host, user, password);
      SupplierServer s;
      s.title = QStringLiteral("FTP-сервер %1:%2").arg(c.host).arg(c.port);
      s.session = std::make_unique<FtpSession>(std::move(c));
      servers.push_back(std::move(s));
    } catch (const OperationError&) {
    }
  };
  auto addSftp = [&](const SftpEndpoint& e) {
    if (e.host.trimmed().isEmpty()) return;
    SftpConfig c = sftpConnectionConfig(e, ctx.programPath(QStringLiteral("ftp.log")));
    c.proxy = proxyRoute(readProxySettings(ctx.settings));
    UserPort* p = ctx.port;
    c.processEvents = [p] {
      if (p) p->processEvents();
    };
    SupplierServer s;
    s.title = QStringLiteral("SFTP-сервер %1:%2").arg(c.host).arg(c.port);
    s.baseFolder = e.baseFolder;
    s.session = std::make_unique<SftpSession>(std::move(c));
    servers.push_back(std::move(s));
  };
  addFtp(sup.ownServerFtpHost, sup.ownServerAccount, sup.ownServerPassword);
  addFtp(sup.hostingFtpHost, sup.hostingFtpAccount, sup.hostingFtpPassword);
  try {
    const int ownPort = ctx.sftpPortEdit.trimmed().isEmpty() ? kOwnSftpPort : portNumber(ctx.sftpPortEdit);
    addSftp(ownServerSftpEndpoint(sup, ctx.sftpAddressEdit, ownPort));
  } catch (const OperationError&) {
  }
  addSftp(hostingSftpEndpoint(sup));
  return servers;
}

}  // namespace lomerin

namespace lomerin {

bool ClientCodeReady(ClientContext& ctx) {
  if (!ctx.db.isOpen()) {
    // Why the database is closed, not a missing code.
    ctx.port->showMessage(ctx.db.errorText());
    return false;
  }
  if (clientCodeSet(ctx.db)) return true;
  if (ctx.enterClientIdentity) return ctx.enterClientIdentity() && clientCodeSet(ctx.db);
  ctx.port->showMessage(QStringLiteral("Нет кода клиента"));
  return false;
}

bool RegisterFromServer(ClientContext& ctx, const QString& clientCode, const QString& branchCode) {
  // Codes that cannot be the supplier's are refused before any connection.
  if (!CheckTypedCodes(*ctx.port, clientCode, branchCode)) {
    ctx.port->setStatusText(QStringLiteral("Регистрация не выполнена"));
    return false;
  }
  ExchangeSession* session = nullptr;
  {
    struct Registering {
      ClientContext& c;
      explicit Registering(ClientContext& ctx) : c(ctx) { c.registeringCodes = true; }
      ~Registering() { c.registeringCodes = false; }
    } registering(ctx);
    session = OpenExchangeSession(ctx);
  }
  if (!session) return false;
  const QString base = session->kind() == ExchangeSession::Kind::Sftp ? exchangeState(ctx).baseFolder : QString();
  const bool ok = RegisterClient(ctx, *session, clientCode, branchCode, base);
  if (ok) {
    // What the refresh does once the client code is known; failures of the
    // announcements are shown by them and do not undo the entry.
    ctx.port->setControlEnabled(QStringLiteral("PriceExportButton"), true);
    FetchAnnouncements(ctx, *session, base);
    if (session->kind() == ExchangeSession::Kind::Ftp) session->changeFolder(QStringLiteral("/"));
  }
  CloseExchangeSession(ctx, session);
  // The status bar ends the exchange it said was connecting.
  ctx.port->setStatusText(ok ? QStringLiteral("Клиент %1 зарегистрирован").arg(clientCode.trimmed())
                             : QStringLiteral("Регистрация не выполнена"));
  return ok;
}

}  // namespace lomerin

// Sessions through the workstation's proxy: SFTP carried through SOCKS
// (dante, and our proxy with an account) and the HTTP tunnel (tinyproxy
// with Basic) to our SFTP server and to OpenSSH sshd; the host key check
// through the proxy; and what the pharmacist is told when the proxy fails,
// for FTP and SFTP alike: the proxy is named with its answer, never told
// as the supplier's server failing, and its password never reaches the log.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "core/IniFile.h"
#include "core/LibraryErrors.h"
#include "transport/ConnectionSettings.h"
#include "support/ProxyRoutes.h"
#include "transport/ExchangeTestKit.h"
#include "transport/FtpSession.h"
#include "transport/ProxySecret.h"
#include "transport/SftpSession.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// FtpConfig keeps the proxy as separate fields, while SftpConfig takes the whole route in its
// proxy member. A route property that matters to FTP has to be copied here as well, or the FTP
// half of a test runs without it and the SFTP half with it.
void applyToFtp(const ProxyRoute& r, FtpConfig* c) {
  c->proxyKind = r.kind;
  c->proxyHost = r.host;
  c->proxyPort = r.port;
  c->proxyLogin = r.login;
  c->proxyPassword = r.password;
  c->proxyAuth = r.auth;
  c->proxyPasswordUnreadable = r.passwordUnreadable;
}

// The tests delete ftp.log before a session whose log they read, so the text returned belongs to
// that one session.
QString readLog(const QTemporaryDir& work) { return QString::fromUtf8(readFile(work.filePath("ftp.log"))); }

// Neither the password nor its Basic token is in the log.
void expectNoSecret(const QString& log, const ProxyRoute& r) {
  // QString::contains finds an empty string in any text, so a route without a password would fail
  // the check below for no reason.
  if (r.password.isEmpty()) return;
  EXPECT_FALSE(log.contains(r.password)) << log.toStdString();
  // Basic sends base64 of "login:password". A logged header would give the password away without
  // containing it in plain, so the encoded form is searched for separately.
  const QByteArray token = (r.login + ":" + r.password).toUtf8().toBase64();
  EXPECT_FALSE(log.contains(QString::fromLatin1(token))) << log.toStdString();
}

// The account proxy is always started, dante and tinyproxy only where their programs are found.
// start() must come before working(), which reads the two flags and the addresses of the running
// proxies.
struct Proxies {
  SocksProxy dante;
  SocksAccountProxy account{"proxyuser", "Socks-Secret-11"};
  HttpProxy tiny{"tunneluser", "Tunnel-Secret-22"};
  bool haveDante = false, haveTiny = false;
  void start() {
    // A failed ASSERT returns from start() only, not from the test, so the caller wraps the call
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(account.start()) << account.error().toStdString();
    haveDante = !SocksProxy::program().isEmpty();
    haveTiny = !HttpProxy::program().isEmpty();
    if (haveDante) ASSERT_TRUE(dante.start()) << dante.error().toStdString();
    if (haveTiny) ASSERT_TRUE(tiny.start()) << tiny.error().toStdString();
  }
  // The working ways through a proxy, each with what it needs.
  std::vector<std::pair<const char*, ProxyRoute>> working() const {
    // The list holds two ways with neither program installed, three with dante, four with
    // tinyproxy and five with both, so the test still checks something on a bare machine.
    std::vector<std::pair<const char*, ProxyRoute>> out;
    if (haveDante) out.push_back({"dante SOCKS5, no login", proxyRouteTo(kProxySocks5, dante.host(), dante.port())});
    out.push_back({"SOCKS5 with login",
                   proxyRouteTo(kProxySocks5, account.host(), account.port(), account.login(), account.password())});
    // SOCKS4A has a user id but no password field, so only the login is given.
    out.push_back({"SOCKS4A", proxyRouteTo(kProxySocks4A, account.host(), account.port(), account.login())});
    if (haveTiny) {
      out.push_back({"HTTP CONNECT, Basic",
                     proxyRouteTo(kProxyHttp, tiny.host(), tiny.port(), tiny.login(), tiny.password(), kAuthBasic)});
      // Same proxy and account as the way above; only the choice of the authentication scheme is
      // left to the session.
      out.push_back({"HTTP CONNECT, scheme detected",
                     proxyRouteTo(kProxyHttp, tiny.host(), tiny.port(), tiny.login(), tiny.password(), kAuthDetect)});
    }
    return out;
  }
};

// GoogleTest builds a new fixture for each test, so the folder with the log and the fetched files
// is not shared between tests and goes away with the fixture.
class ProxyRouteTest : public ::testing::Test {
 protected:
  QTemporaryDir work;
};

// An SFTP server as the test reaches it: ours or OpenSSH's.
struct SftpTarget {
  const char* name;
  QString host;
  int port;
  QString user, password, fingerprint;
  // The test file is written here directly on disk, past the server, and must then show up in the
  // listing made through the proxy.
  QString root;  // where its login folder is on disk
};

// Runs one full session (open, list, fetch, close) for each way against the same target, then
// judges it by its log and by the events of the account proxy. A failed ASSERT leaves the
// function, so the ways after it are not tried.
void checkSftpThrough(const SftpTarget& target, const std::vector<std::pair<const char*, ProxyRoute>>& ways,
                      const QTemporaryDir& work, const SocksAccountProxy& account) {
  writeFile(target.root + "/PriceOb.abf", "через прокси");
  for (const auto& [name, way] : ways) {
    SCOPED_TRACE(std::string(target.name) + " through " + name);
    // With an old log left in place, the "through the" check below could be satisfied by the
    // previous way's session.
    QFile::remove(work.filePath("ftp.log"));
    // The account proxy serves several ways and both targets, and its events pile up. With 5
    // events already there, mid(5) below leaves only those this way adds.
    const qsizetype seen = account.events().size();
    SftpConfig c;
    c.host = target.host;
    c.port = target.port;
    c.user = target.user;
    c.password = target.password;
    c.hostKeyFingerprint = target.fingerprint;
    c.logPath = work.filePath("ftp.log");
    c.timeoutMs = 20000;
    c.proxy = way;
    SftpSession s(c);
    ASSERT_TRUE(s.open()) << s.errorText().toStdString();
    QStringList names;
    EXPECT_TRUE(s.list("*.abf", &names)) << s.errorText().toStdString();
    EXPECT_EQ(names, QStringList{"PriceOb.abf"});
    ASSERT_TRUE(s.fetch("PriceOb.abf", work.filePath("got.abf"))) << s.errorText().toStdString();
    EXPECT_EQ(QString::fromUtf8(readFile(work.filePath("got.abf"))), QStringLiteral("через прокси"));
    // The session is closed before its log is read, so whatever closing writes is searched for
    // passwords too.
    s.close();
    const QString log = readLog(work);
    // For the dante and tinyproxy ways this line is the only sign here that the proxy was used;
    // the account proxy is also asked for its events below.
    EXPECT_TRUE(log.contains("through the")) << log.toStdString();
    expectNoSecret(log, way);
    EXPECT_FALSE(log.contains(target.password));
    // The way really went through the proxy with the account.
    if (way.host == account.host() && way.port == account.port()) {
      const QStringList events = account.events().mid(seen);
      EXPECT_FALSE(events.isEmpty());
      for (const QString& e : events) EXPECT_FALSE(e.contains("failed")) << e.toStdString();
    }
  }
}

TEST_F(ProxyRouteTest, SftpGoesThroughEveryProxyKindThatCanCarryIt) {
  Proxies proxies;
  ASSERT_NO_FATAL_FAILURE(proxies.start());
  SftpServer ours;
  ASSERT_TRUE(ours.start()) << ours.error().toStdString();
  checkSftpThrough({"our SFTP server", ours.host(), ours.port(), ours.user(), ours.password(), ours.fingerprint(),
                    ours.root()},
                   proxies.working(), work, proxies.account);
  // The skip ends the test here, so it has to stay after the run against our own server. Failures
  // recorded in that run still count, as GoogleTest reports a failed test as failed even when it
  // is skipped later.
  if (Sshd::program().isEmpty() || ::geteuid() != 0) GTEST_SKIP() << "OpenSSH sshd cannot run here";
  Sshd sshd;
  ASSERT_TRUE(sshd.start()) << sshd.error().toStdString();
  checkSftpThrough({"OpenSSH sshd", sshd.host(), sshd.port(), sshd.user(), sshd.password(), sshd.fingerprint(),
                    sshd.path("")},
                   proxies.working(), work, proxies.account);
}

TEST_F(ProxyRouteTest, HostKeyIsCheckedThroughTheProxyAndTheFtpProxyKindIsRefused) {
  SocksAccountProxy account("proxyuser", "Socks-Secret-11");
  ASSERT_TRUE(account.start()) << account.error().toStdString();
  SftpServer server;
  ASSERT_TRUE(server.start()) << server.error().toStdString();
  // The config starts out valid for this server. Only the proxy and then the fingerprint are
  // replaced, so a refusal to open points to the key.
  SftpConfig c = sftpConfigFor(server, work);
  c.proxy = proxyRouteTo(kProxySocks5, account.host(), account.port(), account.login(), account.password());
  c.hostKeyFingerprint = QStringLiteral("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  SftpSession wrongKey(c);
  EXPECT_FALSE(wrongKey.open());
  EXPECT_TRUE(wrongKey.errorText().contains("предъявил не тот ключ")) << wrongKey.errorText().toStdString();
  // The order matters: the key must be compared before the login, or the account would reach a
  // server that is not the expected one. No "auth " event on the server shows that no login was
  // tried.
  EXPECT_TRUE(server.events().filter("auth ").isEmpty()) << "the account went out before the key was checked";

  // The FTP proxy speaks FTP only: refused with the reason, nothing sent.
  c = sftpConfigFor(server, work);
  // The config was built afresh, so the right fingerprint is back and the proxy kind is the only
  // reason to refuse. The route points at a running proxy, where a connection could be noticed.
  c.proxy = proxyRouteTo(kProxyFtp, account.host(), account.port(), account.login());
  // The first half of the test has already left events in this proxy, so the count is compared
  // instead of expecting none.
  const qsizetype before = account.events().size();
  SftpSession viaFtpProxy(c);
  EXPECT_FALSE(viaFtpProxy.open());
  EXPECT_EQ(viaFtpProxy.errorText(), sftpProxyRefusal(kProxyFtp));
  EXPECT_TRUE(viaFtpProxy.errorText().contains("только FTP"));
  EXPECT_EQ(account.events().size(), before);
  // An empty refusal text means that SFTP can use this kind of proxy.
  EXPECT_TRUE(sftpProxyRefusal(kProxySocks5).isEmpty());
  EXPECT_TRUE(sftpProxyRefusal(kProxyHttp).isEmpty());
}

// Every way a proxy fails, for FTP and SFTP: the message names the proxy
// ("127.0.0.1:port") and says what it did, and does not blame the
// supplier's server or the internet line.
TEST_F(ProxyRouteTest, ProxyFailuresNameTheProxy) {
  const bool tiny = !HttpProxy::program().isEmpty();
  HttpProxy http("tunneluser", "Tunnel-Secret-22");
  if (tiny) ASSERT_TRUE(http.start()) << http.error().toStdString();
  SocksAccountProxy account("proxyuser", "Socks-Secret-11");
  ASSERT_TRUE(account.start()) << account.error().toStdString();
  BadHttpProxy garbage(BadHttpProxy::Mode::Garbage), closing(BadHttpProxy::Mode::CloseAfterYes);
  ASSERT_TRUE(garbage.start()) << garbage.error().toStdString();
  ASSERT_TRUE(closing.start()) << closing.error().toStdString();
  // Nothing is meant to listen on this port, so connecting to it is refused. The three "refused"
  // cases share it.
  const int refusedPort = freeLoopbackPort();
  // Both target servers really run with valid accounts, so a session that fails here fails because
  // of the proxy, and a message blaming the server would be untrue.
  FtpServer ftp;
  ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
  SftpServer sftp;
  ASSERT_TRUE(sftp.start()) << sftp.error().toStdString();

  struct Case {
    const char* name;
    ProxyRoute way;
    const char* said;    // what the message must say
    const char* answer;  // the proxy's answer shown, or empty
    // Being last and defaulted, it can be left out of a case; only the FTP proxy case sets it.
    bool ftpOnly = false;
  };
  std::vector<Case> cases = {
      {"SOCKS5 wrong password", proxyRouteTo(kProxySocks5, account.host(), account.port(), "proxyuser", "Wrong-Secret-44"),
       "не принял логин или пароль", ""},
      {"SOCKS5 no credentials", proxyRouteTo(kProxySocks5, account.host(), account.port()), "требует логин и пароль", ""},
      {"HTTP garbage reply", proxyRouteTo(kProxyHttp, garbage.host(), garbage.port(), {}, {}, kAuthNone),
       "ответил не по правилам протокола HTTP", ""},
      {"HTTP 200 then close", proxyRouteTo(kProxyHttp, closing.host(), closing.port(), {}, {}, kAuthNone),
       "но оно сразу прервалось", "200 Connection established"},
      {"refused proxy port", proxyRouteTo(kProxySocks5, "127.0.0.1", refusedPort), "Не удалось подключиться к прокси-серверу",
       ""},
      {"refused HTTP proxy port", proxyRouteTo(kProxyHttp, "127.0.0.1", refusedPort, {}, {}, kAuthNone),
       "Не удалось подключиться к прокси-серверу", ""},
      // SFTP refuses this kind with its own reason (checked above).
      {"refused FTP proxy port", proxyRouteTo(kProxyFtp, "127.0.0.1", refusedPort), "Не удалось подключиться к прокси-серверу",
       "", true},
  };
  if (tiny) {
    // These two cases need a running tinyproxy, so they are added at run time. The expected
    // answers differ: 401 for a wrong password, 407 when no credentials are sent.
    cases.push_back({"HTTP wrong Basic password",
                     proxyRouteTo(kProxyHttp, http.host(), http.port(), http.login(), "Wrong-Secret-33", kAuthBasic),
                     "не принял логин или пароль", "401"});
    cases.push_back({"HTTP no credentials", proxyRouteTo(kProxyHttp, http.host(), http.port(), http.login(), {}, kAuthNone),
                     "требует логин и пароль", "407"});
  }
  for (const Case& c : cases) {
    const QString proxyName = QStringLiteral("прокси-сервер");
    const QString where = QStringLiteral("127.0.0.1:%1").arg(c.way.port);
    // Shared by both protocols, so FTP and SFTP must explain the same proxy failure equally well.
    // It also reads the log, so it must run before the next session's log replaces it.
    auto check = [&](const QString& text) {
      EXPECT_TRUE(text.contains(QString::fromUtf8(c.said))) << text.toStdString();
      EXPECT_TRUE(text.contains(where)) << text.toStdString();
      // Case is ignored because the word may open a sentence with a capital letter.
      EXPECT_TRUE(text.contains(proxyName, Qt::CaseInsensitive)) << text.toStdString();
      // The first character is read to tell whether there is an answer to look for, so answer may
      // be empty but not null.
      if (*c.answer) EXPECT_TRUE(text.contains(QString::fromUtf8(c.answer))) << text.toStdString();
      EXPECT_FALSE(text.startsWith(QStringLiteral("Соединение с сервером"))) << text.toStdString();
      EXPECT_FALSE(text.contains(QStringLiteral("Проверьте подключение к интернету"))) << text.toStdString();
      const QString log = readLog(work);
      expectNoSecret(log, c.way);
    };
    {
      // The trace lasts to the end of its block; the separate blocks keep the FTP label off the
      // SFTP failures.
      SCOPED_TRACE(std::string("FTP, ") + c.name);
      QFile::remove(work.filePath("ftp.log"));
      FtpConfig cfg = ftpConfigFor(ftp, work);
      applyToFtp(c.way, &cfg);
      FtpSession s(cfg);
      EXPECT_FALSE(s.connect());
      check(s.errorText());
    }
    if (!c.ftpOnly) {
      SCOPED_TRACE(std::string("SFTP, ") + c.name);
      QFile::remove(work.filePath("ftp.log"));
      SftpConfig cfg = sftpConfigFor(sftp, work);
      cfg.proxy = c.way;
      SftpSession s(cfg);
      EXPECT_FALSE(s.open());
      check(s.errorText());
    }
  }
}

// A password sealed with a key that is gone reads as unreadable, and no
// session offers the proxy an empty one in its place.
TEST_F(ProxyRouteTest, UnreadableStoredPasswordIsToldAndNotSent) {
  QTemporaryDir keys;
  // Set before the settings are saved, so the key lands in the temporary folder and can be deleted
  // below without touching a real one.
  qputenv("LOMERIN_KEY_DIR", keys.path().toUtf8());
  IniFile ini(work.filePath("Config.ini"));
  // Port "1" only fills the setting; the route gets the port of the running proxy further down.
  ASSERT_TRUE(saveProxySettings(ini, kProxySocks5, 1, "127.0.0.1", "1", "proxyuser", "Socks-Secret-11"));
  // Reading once with the key in place shows that the flag below comes from the loss of the key
  // and not from the saving.
  EXPECT_FALSE(readProxySettings(ini).passwordUnreadable);
  ASSERT_TRUE(QFile::remove(keys.filePath("proxy.key")));
  const ProxySettings lost = readProxySettings(ini);
  // The variable belongs to the whole process, so it is cleared once both reads are done, or later
  // tests would see it.
  qunsetenv("LOMERIN_KEY_DIR");
  EXPECT_TRUE(lost.passwordUnreadable);
  // An empty password alone looks the same as none having been set; only the flag tells the two
  // apart.
  EXPECT_TRUE(lost.password.isEmpty());

  SocksAccountProxy account("proxyuser", "Socks-Secret-11");
  ASSERT_TRUE(account.start()) << account.error().toStdString();
  ProxyRoute way = proxyRoute(lost);
  // The route holds the port both as a number and as text, so both are changed together.
  way.port = account.port();
  way.portText = QString::number(account.port());
  EXPECT_TRUE(way.passwordUnreadable);

  FtpServer ftp;
  ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
  FtpConfig fc = ftpConfigFor(ftp, work);
  // This copies the unreadable flag too; without it the FTP session would see just a login with an
  // empty password.
  applyToFtp(way, &fc);
  FtpSession f(fc);
  EXPECT_FALSE(f.connect());
  EXPECT_EQ(f.errorText(), unreadableProxyPasswordText());

  SftpServer sftp;
  ASSERT_TRUE(sftp.start()) << sftp.error().toStdString();
  SftpConfig sc = sftpConfigFor(sftp, work);
  sc.proxy = way;
  SftpSession s(sc);
  EXPECT_FALSE(s.open());
  EXPECT_EQ(s.errorText(), unreadableProxyPasswordText());
  // The proxy was started for this test and used by these two sessions only, so an empty list
  // shows that both gave up before it recorded anything from them.
  EXPECT_TRUE(account.events().isEmpty()) << account.events().join(", ").toStdString();
  EXPECT_TRUE(unreadableProxyPasswordText().contains("Введите пароль прокси-сервера заново"));

  // Without a login nothing is sent that needs the password: the way stays open.
  way.login.clear();
  // The unreadable flag is still set on this route, so the answer here depends on the login: with
  // no login there is no password to send.
  EXPECT_FALSE(way.sendsPassword());
}

}  // namespace

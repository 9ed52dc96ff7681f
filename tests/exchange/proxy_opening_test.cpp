// The openers carry the workstation's proxy to SFTP as to FTP, and a stored
// proxy password that cannot be read is told and brings the connection
// settings forward. Neither the protocol log (ftp.log), nor the operation
// log (Log.txt and the server's copy) ever holds the proxy's password.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/LibraryErrors.h"
#include "database/ConfigRow.h"
#include "exchange/Sessions.h"
#include "support/Supplier.h"
#include "transport/ConnectionSettings.h"
#include "transport/OperationLog.h"
#include "transport/ProxySecret.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

const QString kProxyPassword = QStringLiteral("Socks-Secret-11");

// Everything of the run that is written down: the protocol log, the
// operation log and the server's copy of it.
QString everythingWritten(const TestClient& c, const SftpServer& sftp) {
  QString all;
  for (const QString& path : {c.work("ftp.log"), c.program("ftp.log"), c.work("Log.txt"), c.work("logtmp"),
                              sftp.path("log/68501")})
    all += QString::fromUtf8(readFile(path));
  return all;
}

class ProxyOpeningTest : public ::testing::Test {
 protected:
  void SetUp() override { qputenv("LOMERIN_KEY_DIR", keys.path().toUtf8()); }
  void TearDown() override { qunsetenv("LOMERIN_KEY_DIR"); }
  QTemporaryDir keys;
};

TEST_F(ProxyOpeningTest, SftpSessionGoesThroughTheProxyOfTheSettings) {
  SocksAccountProxy socks("proxyuser", kProxyPassword);
  ASSERT_TRUE(socks.start()) << socks.error().toStdString();
  SftpServer sftp;
  ASSERT_TRUE(sftp.start()) << sftp.error().toStdString();
  layOut(sftp.root());
  TestClient c;
  pointAt(c.ctx, nullptr, &sftp);
  setConfigValue(c.ctx.db, "RegistrationCode", "68501");
  ASSERT_TRUE(saveProxySettings(c.ctx.settings, kProxySocks5, 1, socks.host(), QString::number(socks.port()),
                                socks.login(), kProxyPassword));
  ASSERT_TRUE(OpenSftpSession(c.ctx)) << c.port.messages.join('\n').toStdString();
  EXPECT_EQ(socks.events(), QStringList{"auth proxyuser ok"});
  WriteOperationLog(c.ctx, exchangeState(c.ctx).sftp.get(), "Отправка заказа", "отправлено успешно");
  CloseExchangeSession(c.ctx, exchangeState(c.ctx).sftp.get());
  EXPECT_EQ(serverLines(sftp.path("log/68501")).size(), 1);
  const QString written = everythingWritten(c, sftp);
  EXPECT_TRUE(written.contains("through the SOCKS5 proxy")) << written.toStdString();
  EXPECT_FALSE(written.contains(kProxyPassword)) << written.toStdString();
}

TEST_F(ProxyOpeningTest, UnreadablePasswordIsToldAndOpensTheSettings) {
  SocksAccountProxy socks("proxyuser", kProxyPassword);
  ASSERT_TRUE(socks.start()) << socks.error().toStdString();
  SftpServer sftp;
  ASSERT_TRUE(sftp.start()) << sftp.error().toStdString();
  FtpServer ftp;
  ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
  TestClient c;
  pointAt(c.ctx, &ftp, &sftp);
  ASSERT_TRUE(saveProxySettings(c.ctx.settings, kProxySocks5, 1, socks.host(), QString::number(socks.port()),
                                socks.login(), kProxyPassword));
  ASSERT_TRUE(QFile::remove(keys.filePath("proxy.key")));  // the key is gone

  EXPECT_FALSE(OpenSftpSession(c.ctx));
  EXPECT_FALSE(OpenFtpSession(c.ctx));
  EXPECT_EQ(c.port.messages, QStringList({unreadableProxyPasswordText(), unreadableProxyPasswordText()}));
  EXPECT_EQ(c.port.connectionSettingsShown, 2);
  EXPECT_TRUE(c.port.enabled.value("PriceUpdateButton"));
  // Nothing went to the proxy: an empty password would only be refused.
  EXPECT_TRUE(socks.events().isEmpty()) << socks.events().join(", ").toStdString();
  // The sealed value stays for the window to ask for a new one.
  EXPECT_TRUE(readProxySettings(c.ctx.settings).passwordUnreadable);
}

// "Проверка связи" goes through the proxy as the session does: a proxy
// that answers lets the FTP opening go on; one that is down makes the
// servers unreachable though they answer directly, and the message names
// the proxy. A stop during the test ends the opening without a message.
TEST_F(ProxyOpeningTest, ReachabilityTestGoesThroughTheProxy) {
  SocksAccountProxy socks("proxyuser", kProxyPassword);
  ASSERT_TRUE(socks.start()) << socks.error().toStdString();
  FtpServer ftp;
  ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
  layOut(ftp.root());
  {
    TestClient c;
    pointAt(c.ctx, &ftp, nullptr);
    setConfigValue(c.ctx.db, "RegistrationCode", "68501");
    c.ctx.sftpChecked = false;
    c.ctx.testConnectionChecked = true;
    ASSERT_TRUE(saveProxySettings(c.ctx.settings, kProxySocks5, 1, socks.host(), QString::number(socks.port()),
                                  socks.login(), kProxyPassword));
    ASSERT_TRUE(OpenFtpSession(c.ctx)) << c.port.messages.join('\n').toStdString();
    // Both servers were tested through the proxy, then the session went
    // (its control and data connections).
    EXPECT_GE(socks.events().count("auth proxyuser ok"), 4) << socks.events().join(", ").toStdString();
    CloseExchangeSession(c.ctx, exchangeState(c.ctx).ftpWww.get());
  }
  const int down = freeLoopbackPort();
  const QString downName = QStringLiteral("127.0.0.1:%1").arg(down);
  {
    TestClient c;
    pointAt(c.ctx, &ftp, nullptr);
    c.ctx.sftpChecked = false;
    c.ctx.testConnectionChecked = true;
    ASSERT_TRUE(saveProxySettings(c.ctx.settings, kProxyHttp, 1, "127.0.0.1", QString::number(down), {}, {}));
    EXPECT_FALSE(OpenFtpSession(c.ctx));
    ASSERT_EQ(c.port.messages.size(), 1) << c.port.messages.join('\n').toStdString();
    const QString m = c.port.messages[0];
    EXPECT_TRUE(m.startsWith("Нет интернет соединения или не доступен сервер\n"
                             "Связь проверялась через прокси-сервер " + downName + " (вид «HttpProxy»).\n"))
        << m.toStdString();
    EXPECT_GE(m.count(downName), 2) << "the failure names the proxy too: " << m.toStdString();
    EXPECT_TRUE(c.port.enabled.value("PriceUpdateButton"));
  }
  {
    struct Stopped : HeadlessPort {
      bool cancelRequested() const override { return true; }
    } port;
    TestClient c;
    c.ctx.port = &port;
    pointAt(c.ctx, &ftp, nullptr);
    c.ctx.sftpChecked = false;
    c.ctx.testConnectionChecked = true;
    ASSERT_TRUE(saveProxySettings(c.ctx.settings, kProxySocks5, 1, socks.host(), QString::number(socks.port()),
                                  socks.login(), kProxyPassword));
    const int before = socks.events().size();
    EXPECT_FALSE(OpenFtpSession(c.ctx));
    EXPECT_TRUE(port.messages.isEmpty()) << port.messages.join('\n').toStdString();
    EXPECT_LE(socks.events().size(), before + 1);  // the test of the second server never began
    c.ctx.port = &c.port;
  }
}

// Where no key can be made, the password stays in clear: told once per
// password, not at every start.
TEST_F(ProxyOpeningTest, ClearPasswordIsToldOncePerPassword) {
  TestClient c;
  c.ctx.settings.writeString("Proxy", "password", kProxyPassword);
  qputenv("LOMERIN_KEY_DIR", "/dev/null/keys");  // no folder can be made there
  EXPECT_FALSE(sealClearProxyPassword(c.ctx.settings));
  const QString first = clearProxyPasswordNotice(c.ctx.settings);
  EXPECT_TRUE(first.contains("открытым текстом")) << first.toStdString();
  EXPECT_TRUE(first.contains("/dev/null/keys"));
  EXPECT_TRUE(clearProxyPasswordNotice(c.ctx.settings).isEmpty());  // the next start
  c.ctx.settings.writeString("Proxy", "password", "Another-Secret-77");
  EXPECT_FALSE(clearProxyPasswordNotice(c.ctx.settings).isEmpty());
  EXPECT_TRUE(clearProxyPasswordNotice(c.ctx.settings).isEmpty());
  // The mark does not hold the password.
  EXPECT_FALSE(c.ctx.settings.readString("Proxy", "clearNoticeShown").contains("Another"));
  EXPECT_EQ(c.ctx.settings.readString("Proxy", "password"), "Another-Secret-77");  // nothing lost
  // Sealed once a key can be made: nothing more to tell.
  qputenv("LOMERIN_KEY_DIR", keys.path().toUtf8());
  EXPECT_TRUE(sealClearProxyPassword(c.ctx.settings));
  EXPECT_TRUE(clearProxyPasswordNotice(c.ctx.settings).isEmpty());
  EXPECT_EQ(unprotectSecret(c.ctx.settings.readString("Proxy", "password")), "Another-Secret-77");
}

}  // namespace

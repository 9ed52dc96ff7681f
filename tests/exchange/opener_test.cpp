/*
 * Opens FTP and SFTP sessions against test servers started inside the test process's own run, and
 * checks which endpoint is picked, what is fetched after login and what the user is told on
 * failure. A test lays out the server's files, points a TestClient at the server, sets the
 * registration code and calls the opener. The sessions live in the client's exchange state, with
 * separate slots for the main FTP, the home FTP and the SFTP connection. Evidence comes from two
 * sides: the server's record of commands or events, and the client port's messages, statuses and
 * button states.
 */
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/Supplier.h"
#include "database/ConfigRow.h"
#include "transport/ConnectionSettings.h"
#include "exchange/Sessions.h"
#include "transport/OperationLog.h"

using namespace lomerin;
using namespace lomerin::test;

TEST(FtpServerChoice, ReachabilityDecides) {
  using C = FtpServerChoice;
  struct Case { bool direct, test, hosting, own; C want; };
  // With test false the direct flag alone decides in these rows: true gives Own and false gives
  // Hosting, although neither server is marked as answering. With test true the answers decide:
  // {true, true, true, true} gives Hosting because it is tried before Own, and {true, true, false,
  // false} gives None in spite of the direct flag.
  const Case cases[] = {
      {true, false, false, false, C::Own},     {false, false, false, false, C::Hosting},
      {false, true, false, true, C::Own},      // only the own server answers: it is taken anyway
      {true, true, true, true, C::Hosting},    // the hosting server first, even with the direct one chosen
      {true, true, false, false, C::None},
  };
  for (const auto& c : cases) EXPECT_EQ(chooseFtpServer(c.direct, c.test, c.hosting, c.own), c.want);
}

TEST(SftpEndpointTest, PortFieldAndAddress) {
  TestClient c;
  c.ctx.supplier.ownServerSftpAddress = "sftp.own";
  c.ctx.supplier.hostingSftpHost = "sftp.hosting";
  // An empty field means the default port of the own server. The address field has not been filled
  // either, so the host comes from the supplier settings.
  c.ctx.sftpPortEdit = "";
  EXPECT_EQ(sftpEndpoint(c.ctx).port, 2222);  // empty port field
  EXPECT_EQ(sftpEndpoint(c.ctx).host, "sftp.own");
  EXPECT_FALSE(sftpEndpoint(c.ctx).keyboardInteractive);
  c.ctx.sftpPortEdit = "2200";
  c.ctx.sftpAddressEdit = "10.0.0.5";
  EXPECT_EQ(sftpEndpoint(c.ctx).host, "10.0.0.5");
  EXPECT_EQ(sftpEndpoint(c.ctx).port, 2200);
  // Text that is not a number raises an error instead of falling back to 2222, so a mistyped port
  // cannot quietly lead to another one.
  c.ctx.sftpPortEdit = "x22";
  EXPECT_THROW(sftpEndpoint(c.ctx), OperationError);
  c.ctx.directServerChecked = false;
  const SftpEndpoint h = sftpEndpoint(c.ctx);
  EXPECT_EQ(h.host, "sftp.hosting");
  EXPECT_EQ(h.port, 22);
  EXPECT_EQ(h.baseFolder, "ftp/prog/");
  EXPECT_TRUE(h.keyboardInteractive);
}

TEST(OpenFtpSessionTest, OpensRefreshesAndReusesTheLogin) {
  FtpServer ftp;
  ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
  layOut(ftp.root());
  TestClient c;
  pointAt(c.ctx, &ftp, nullptr);
  // The code names the settings file to fetch: 68501 leads to 68501.ini, whose contents supply the
  // name and region checked below.
  setConfigValue(c.ctx.db, "RegistrationCode", "68501");
  ASSERT_TRUE(OpenFtpSession(c.ctx));
  EXPECT_EQ(configText(c.ctx.db, "name"), "Аптека Здоровье");
  EXPECT_EQ(c.port.windowTitle(), "Lomerin-Клиент: 1.9.94 Клиент: Аптека Здоровье Регион: Московская область");
  EXPECT_TRUE(c.port.statuses.contains("Соединяемся с сервером...."));
  layOut(ftp.root());  // the settings file again for the second refresh
  ASSERT_TRUE(OpenFtpSession(c.ctx));
  const QStringList cmds = ftp.commands();
  // The server's command list covers both openings, so one USER beside two RETR lines shows that
  // the second opening reused the login but still refreshed.
  EXPECT_EQ(cmds.filter(QRegularExpression("^USER ")).size(), 1);  // no second login
  EXPECT_EQ(cmds.filter(QRegularExpression("^RETR .*68501\\.ini")).size(), 2);  // refreshed again
  EXPECT_TRUE(c.port.messages.isEmpty()) << c.port.messages.join('\n').toStdString();
  CloseExchangeSession(c.ctx, exchangeState(c.ctx).ftpWww.get());
}

// Within a hold (the operations of one scheduled run) the openings share
// one login and one settings refresh; closing waits for the hold's end. A
// connection that dropped meanwhile is opened and refreshed anew.
TEST(OpenFtpSessionTest, HoldSharesOneLoginAndOneRefresh) {
  FtpServer ftp;
  ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
  layOut(ftp.root());
  TestClient c;
  pointAt(c.ctx, &ftp, nullptr);
  setConfigValue(c.ctx.db, "RegistrationCode", "68501");
  ExchangeState& st = exchangeState(c.ctx);
  {
    // The hold ends with this block, and its end is what closes the session. The check for a
    // closed connection therefore has to stand after the brace.
    SessionHold hold(c.ctx);
    ASSERT_TRUE(OpenFtpSession(c.ctx));
    // This pointer is used until the end of the block, even after a reconnect, so the openings
    // must revive the same session object and not replace it.
    ExchangeSession* www = st.ftpWww.get();
    // Moves away from the root first; otherwise the later check for "/" would pass even if the
    // second opening did not reset the folder.
    ASSERT_TRUE(www->changeFolder("/log"));
    CloseExchangeSession(c.ctx, www);
    EXPECT_TRUE(www->isOpen()) << "kept for the next operation";
    ASSERT_TRUE(OpenFtpSession(c.ctx));
    EXPECT_TRUE(st.lastRefreshOk);
    EXPECT_EQ(static_cast<FtpSession*>(www)->currentFolder(), "/") << "the root folder, as after a refresh";
    CloseExchangeSession(c.ctx, www);
    QStringList cmds = ftp.commands();
    EXPECT_EQ(cmds.filter(QRegularExpression("^USER ")).size(), 1);
    EXPECT_EQ(cmds.filter(QRegularExpression("^RETR .*68501\\.ini")).size(), 1);

    // Closing the session directly bypasses the hold, unlike CloseExchangeSession, so the next
    // opening finds it closed.
    www->close();  // as a dropped line leaves it
    layOut(ftp.root());
    ASSERT_TRUE(OpenFtpSession(c.ctx));
    cmds = ftp.commands();
    // The counts are running totals: one login and one refresh from before the drop, plus one of
    // each after it.
    EXPECT_EQ(cmds.filter(QRegularExpression("^USER ")).size(), 2);
    EXPECT_EQ(cmds.filter(QRegularExpression("^RETR .*68501\\.ini")).size(), 2);
    CloseExchangeSession(c.ctx, www);
  }
  EXPECT_FALSE(st.ftpWww->isOpen()) << "closed at the end of the hold";
  EXPECT_TRUE(c.port.messages.isEmpty()) << c.port.messages.join('\n').toStdString();
}

// The proxy of Config.ini applies to both FTP connections and never to SFTP.
TEST(OpenFtpSessionTest, ProxyOfTheSettingsCarriesBothFtpConnections) {
  QTemporaryDir keys;
  qputenv("LOMERIN_KEY_DIR", keys.path().toUtf8());
  // Restores the environment even when an ASSERT leaves the test early. Being declared after the
  // folder, it is destroyed first, so the variable is gone before the folder is removed.
  struct KeysBack {
    ~KeysBack() { qunsetenv("LOMERIN_KEY_DIR"); }
  } keysBack;
  FtpServer ftp;
  SftpServer sftp;
  SocksAccountProxy socks("proxyuser", "Socks-Secret-11");
  ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
  ASSERT_TRUE(sftp.start()) << sftp.error().toStdString();
  ASSERT_TRUE(socks.start()) << socks.error().toStdString();
  layOut(ftp.root());
  layOut(sftp.root());
  TestClient c;
  setConfigValue(c.ctx.db, "RegistrationCode", "68501");
  saveProxySettings(c.ctx.settings, kProxySocks5, -1, socks.host(), QString::number(socks.port()), socks.login(),
                    socks.password());

  pointAt(c.ctx, &ftp, nullptr);
  ASSERT_TRUE(OpenFtpSession(c.ctx)) << c.port.messages.join('\n').toStdString();
  // Marks how far the proxy's record had got, so that growth after the next opening can be
  // credited to the home connection. FTP uses separate connections for data, hence the checks for
  // growth and not for an exact number.
  const qsizetype afterPrimary = socks.events().size();
  EXPECT_GT(afterPrimary, 0);
  ASSERT_TRUE(OpenFtpSession(c.ctx, "home")) << c.port.messages.join('\n').toStdString();
  EXPECT_GT(socks.events().size(), afterPrimary);
  for (const QString& e : socks.events()) EXPECT_EQ(e, "auth proxyuser ok");

  pointAt(c.ctx, nullptr, &sftp);
  // SFTP runs over a single connection, so exactly one new event is expected after this mark.
  const qsizetype beforeSftp = socks.events().size();
  ASSERT_TRUE(OpenSftpSession(c.ctx)) << c.port.messages.join('\n').toStdString();
  // SFTP goes through the same proxy, with its account.
  EXPECT_EQ(socks.events().mid(beforeSftp), QStringList{"auth proxyuser ok"});
  EXPECT_TRUE(c.port.messages.isEmpty()) << c.port.messages.join('\n').toStdString();
  CloseExchangeSession(c.ctx, exchangeState(c.ctx).sftp.get());
  CloseExchangeSession(c.ctx, exchangeState(c.ctx).ftpWww.get());
  CloseExchangeSession(c.ctx, exchangeState(c.ctx).ftpHome.get());
}

TEST(OpenFtpSessionTest, FailedLoginIsReportedAndButtonsEnabled) {
  FtpServer ftp;
  ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
  TestClient c;
  pointAt(c.ctx, &ftp, nullptr);
  // The server itself stays reachable, so the failure comes from its answer to the login and not
  // from the connection.
  c.ctx.supplier.ownServerPassword = "wrong";
  // Starts disabled so that the later check proves the failed opening switched it back on.
  c.port.enabled["GetBillButton"] = false;
  EXPECT_FALSE(OpenFtpSession(c.ctx));
  ASSERT_EQ(c.port.messages.size(), 1);
  // What failed and what to do, in Russian; the server's reply for support.
  EXPECT_TRUE(c.port.messages[0].startsWith(QStringLiteral("Сервер 127.0.0.1:%1 не принял имя пользователя или пароль. ")
                                                .arg(ftp.port())))
      << c.port.messages[0].toStdString();
  EXPECT_TRUE(c.port.messages[0].contains("\nДля службы поддержки: ")) << c.port.messages[0].toStdString();
  // 530 is the FTP reply for a refused login; it must reach the support part of the message.
  EXPECT_TRUE(c.port.messages[0].contains("530")) << c.port.messages[0].toStdString();
  EXPECT_TRUE(c.port.enabled.value("GetBillButton"));
  EXPECT_TRUE(c.port.enabled.value("PriceUpdateButton"));
}

TEST(OpenFtpSessionTest, HomeTargetLogsInWithoutRefresh) {
  FtpServer ftp;
  ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
  layOut(ftp.root());
  TestClient c;
  pointAt(c.ctx, &ftp, nullptr);
  setConfigValue(c.ctx.db, "RegistrationCode", "68501");
  ASSERT_TRUE(OpenFtpSession(c.ctx, "home"));
  EXPECT_TRUE(exchangeState(c.ctx).ftpHome->isOpen());
  // The home login leaves the main slot empty: no session object was created there, not merely a
  // closed one.
  EXPECT_FALSE(exchangeState(c.ctx).ftpWww);
  EXPECT_TRUE(ftp.commands().filter(QRegularExpression("^RETR")).isEmpty());
  // A log entry on the home connection goes up over that connection.
  c.ctx.sftpChecked = false;
  WriteOperationLog(c.ctx, exchangeState(c.ctx).ftpHome.get(), "Получение накладных", "Получено 0 накладных");
  WriteOperationLog(c.ctx, exchangeState(c.ctx).ftpHome.get(), "Получение накладных", "Получено 1 накладных");
  const QStringList lines = serverLines(ftp.path("log/68501"));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].endsWith(";Получение накладных;Получено 1 накладных;"));
  // Two entries leave two lines on the server but one in the local file, so the local file does
  // not accumulate entries while the server's log does.
  EXPECT_EQ(splitLines(decodeText(readFile(c.work("logtmp")))).size(), 1);
}

TEST(OpenSftpSessionTest, OpensOnTheOwnServerAndLogsToItsLogFolder) {
  SftpServer sftp;
  ASSERT_TRUE(sftp.start()) << sftp.error().toStdString();
  // With a branch number set, the server's names take the form code_branch: 68501 and 3 give
  // 68501_3 for both the settings file and the log.
  layOut(sftp.root(), "68501_3");
  TestClient c;
  pointAt(c.ctx, nullptr, &sftp);
  setConfigValue(c.ctx.db, "RegistrationCode", "68501");
  setConfigValue(c.ctx.db, "CodFilial", 3);
  // The settings file names the branch the pharmacy is.
  writeFile(sftp.path("68501_3.ini"),
            encode1251("68501;0;Регион;25;20;15;Аптека;3;Филиал на Ленина;0;ООО Аптека;;;;;;25;25\r\n"));
  ASSERT_TRUE(OpenSftpSession(c.ctx));
  EXPECT_EQ(c.port.statuses.first(), "Подключаемся к серверу");
  EXPECT_EQ(c.port.statuses.last(), "Подключились...");
  EXPECT_TRUE(c.port.windowTitle().contains(" Филиал: Филиал на Ленина"));
  WriteOperationLog(c.ctx, exchangeState(c.ctx).sftp.get(), "Отправка заказа", "отправлено успешно");
  WriteOperationLog(c.ctx, exchangeState(c.ctx).sftp.get(), "Отправка заказа", "отправлено успешно");
  EXPECT_EQ(serverLines(sftp.path("log/68501_3")).size(), 2);
  CloseExchangeSession(c.ctx, exchangeState(c.ctx).sftp.get());
}

TEST(OpenSftpSessionTest, FailedRefreshFailsTheOpeningAndClosesTheConnection) {
  SftpServer sftp;
  ASSERT_TRUE(sftp.start()) << sftp.error().toStdString();
  layOut(sftp.root());
  TestClient c;
  pointAt(c.ctx, nullptr, &sftp);
  setConfigValue(c.ctx.db, "RegistrationCode", "77777");  // no settings file on the server
  EXPECT_FALSE(OpenSftpSession(c.ctx));
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].startsWith("Ошибка полчучения файла настроек ")) << c.port.messages[0].toStdString();
  EXPECT_TRUE(c.port.enabled.value("PriceUpdateButton"));
  // The login had succeeded, so the opener has to close the connection itself when the refresh
  // fails. The session object stays in its slot.
  EXPECT_FALSE(exchangeState(c.ctx).sftp->isOpen());
}

TEST(OpenSftpSessionTest, WrongHostKeyIsRefusedBeforeThePassword) {
  SftpServer sftp;
  ASSERT_TRUE(sftp.start()) << sftp.error().toStdString();
  TestClient c;
  pointAt(c.ctx, nullptr, &sftp);
  // A fingerprint in the usual form that does not match the server's key, so the refusal comes
  // from the comparison.
  c.ctx.supplier.ownServerHostKey = "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  EXPECT_FALSE(OpenSftpSession(c.ctx));
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].startsWith(QStringLiteral("Сервер 127.0.0.1:%1 предъявил не тот ключ").arg(sftp.port())))
      << c.port.messages[0].toStdString();
  EXPECT_TRUE(c.port.messages[0].contains("host key does not match")) << c.port.messages[0].toStdString();
  EXPECT_TRUE(c.port.enabled.value("SendOrderButton"));
  // The server saw no password attempt, which proves the key is checked before the password is
  // sent.
  EXPECT_TRUE(sftp.events().filter("auth password").isEmpty());
}

TEST(RegisterFromServerTest, BrokenAnnouncementsDoNotUndoTheEntry) {
  FtpServer ftp;
  ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
  layOut(ftp.root());
  // February has no 31st day, so the announcement's date cannot be read, while the settings file
  // beside it is in order.
  writeFile(ftp.path("announcement/68501"), encode1251("Текст;31.02.2024;09:00;Тема;Менеджер;1\r\n"));
  TestClient c;
  pointAt(c.ctx, &ftp, nullptr);
  c.ctx.sftpChecked = false;
  // The code is passed as an argument here, not set in the configuration beforehand. Success
  // depends on the settings file; the bad announcement adds a message but does not change the
  // result.
  EXPECT_TRUE(RegisterFromServer(c.ctx, "68501", ""));
  EXPECT_EQ(configText(c.ctx.db, "name"), "Аптека Здоровье");
  EXPECT_TRUE(c.port.enabled.value("PriceExportButton"));
  ASSERT_EQ(c.port.messages.size(), 1);  // the announcement file's error
  EXPECT_TRUE(c.port.messages[0].contains("31.02.2024")) << c.port.messages[0].toStdString();
  // The unreadable announcement stays on the server, and the session is closed without the
  // caller's help.
  EXPECT_TRUE(QFile::exists(ftp.path("announcement/68501")));
  EXPECT_FALSE(exchangeState(c.ctx).ftpWww->isOpen());
}

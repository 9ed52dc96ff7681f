// Fetching the announcement file from real FTP and SFTP servers on loopback:
// the server's copy goes only after the import succeeded.
#include <QFileInfo>
#include <gtest/gtest.h>

#include "announcements/Announcements.h"
#include "database/ConfigRow.h"
#include "exchange/RefreshServers.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

const QString kBase = QStringLiteral("Lomerin-Клиент: 1.9.94 Клиент: Аптека Регион: Курская");
// Three lines but only two announcements: the greeting has no semicolon-separated fields, so the
// tests expect two rows, not three.
const QString kTwo = QStringLiteral(
    "Уважаемые коллеги!\r\nСклад закрыт 8 марта;05.03.2024;10:15;График;Иванова;1\r\n"
    "Новые цены;06.03.2024;11:00;Цены;Петров;1\r\n");

// The registration code is also the name of the pharmacy's file on the server, so 1234 must match
// the "announcement/1234" the tests put there. The caption is the base to which the unread count
// is appended.
void prepare(TestClient& c) {
  setConfigValue(c.ctx.db, QStringLiteral("RegistrationCode"), QStringLiteral("1234"));
  c.ctx.baseCaption = kBase;
}

qint64 rows(TestClient& c) { return c.ctx.db.scalar(QStringLiteral("SELECT count(*) FROM announcement")).toLongLong(); }

// Each TEST_P below runs once per transport, so both protocols must meet the same expectations.
class FetchTest : public ::testing::TestWithParam<Transport> {};

}  // namespace

TEST_P(FetchTest, ImportsThenRemovesTheServerFile) {
  SupplierServer server(GetParam());
  const QString error = server.start();
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  server.put(QStringLiteral("announcement/1234"), kTwo);
  TestClient c;
  prepare(c);
  auto session = server.open(c.ctx.workingFolder);
  ASSERT_TRUE(session);

  EXPECT_TRUE(FetchAnnouncements(c.ctx, *session, server.base()));
  EXPECT_EQ(c.port.messages, QStringList{});
  EXPECT_EQ(rows(c), 2);
  // The server's copy and the local working copy must both be gone once the rows are stored.
  EXPECT_FALSE(server.has(QStringLiteral("announcement/1234")));
  EXPECT_FALSE(QFileInfo::exists(c.work(QStringLiteral("announcement"))));
  EXPECT_EQ(c.port.windowTitle(), kBase + QStringLiteral(" У Вас не прочитано 2 сообщений"));
  EXPECT_EQ(c.port.texts.value(QStringLiteral("Label7")), "У Вас есть новое сообщение");

  // Nothing new on the server: nothing imported, the title still counts the unread ones.
  c.port.setWindowTitle(kBase);
  // The title was reset to the bare caption first, so the count seen below can only come from this
  // second call, not from the first.
  EXPECT_TRUE(FetchAnnouncements(c.ctx, *session, server.base()));
  EXPECT_EQ(rows(c), 2);
  EXPECT_EQ(c.port.messages, QStringList{});
  EXPECT_EQ(c.port.windowTitle(), kBase + QStringLiteral(" У Вас не прочитано 2 сообщений"));
}

TEST_P(FetchTest, BrokenDownloadKeepsTheServerFile) {
  FtpServerOptions ftpOptions;
  // kTwo is well over a hundred characters long, so a limit of 20 breaks the transfer inside the
  // file. Both option sets are filled because the test parameter decides which protocol is used.
  ftpOptions.dropRetrAfter = 20;
  SftpServerOptions sftpOptions;
  sftpOptions.dropReadAfter = 20;
  SupplierServer server(GetParam(), ftpOptions, sftpOptions);
  const QString error = server.start();
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  server.put(QStringLiteral("announcement/1234"), kTwo);
  TestClient c;
  prepare(c);
  auto session = server.open(c.ctx.workingFolder);
  ASSERT_TRUE(session);

  EXPECT_FALSE(FetchAnnouncements(c.ctx, *session, server.base()));
  // ASSERT rather than EXPECT, because the next lines read messages[0].
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].startsWith(QStringLiteral("Ошибка "))) << c.port.messages[0].toStdString();
  // "Ошибка " is 7 characters long, so a longer message proves that an error text follows the
  // prefix.
  EXPECT_GT(c.port.messages[0].size(), 7);
  EXPECT_EQ(rows(c), 0);
  EXPECT_TRUE(server.has(QStringLiteral("announcement/1234")));
  EXPECT_FALSE(QFileInfo::exists(c.work(QStringLiteral("announcement"))));
  EXPECT_EQ(c.port.windowTitle(), kBase);
}

// The transport's name becomes part of the test name, so it must be unique and hold only
// characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Transports, FetchTest, ::testing::ValuesIn(kTransports),
                         [](const ::testing::TestParamInfo<Transport>& i) { return std::string(i.param.name); });

// Without the announcement folder the pharmacy's name must not be looked up
// in the root, where it could be another file of the same name.
TEST(FetchOverFtp, NoAnnouncementFolderTakesNothing) {
  // The FTP command log is read below, so the first entry of kTransports has to be FTP.
  SupplierServer server(kTransports[0]);
  const QString error = server.start();
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  server.put(QStringLiteral("1234"), kTwo);
  TestClient c;
  prepare(c);
  auto session = server.open(c.ctx.workingFolder);
  ASSERT_TRUE(session);
  // A missing folder counts as nothing to fetch, not as a failure.
  EXPECT_TRUE(FetchAnnouncements(c.ctx, *session, {}));
  EXPECT_EQ(rows(c), 0);
  EXPECT_TRUE(server.has(QStringLiteral("1234")));
  // The command log also reveals a download or deletion that was tried but left no rows and no
  // change on the server.
  for (const QString& cmd : server.ftpCommands()) {
    EXPECT_FALSE(cmd.startsWith(QStringLiteral("RETR"))) << cmd.toStdString();
    EXPECT_FALSE(cmd.startsWith(QStringLiteral("DELE"))) << cmd.toStdString();
  }
}

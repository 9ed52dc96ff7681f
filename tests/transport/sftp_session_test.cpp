// The SFTP connection object against a real paramiko SFTP server on
// 127.0.0.1 with a fresh host key.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>

#include "transport/ExchangeTestKit.h"
#include "transport/SftpSession.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

using Auth = SftpServerOptions::Auth;

// A test calls startServer() first, because config() and authEvents() dereference server. The work
// folder holds the client's side: local files to send or receive, and ftp.log, which log() reads
// whole.
class SftpSessionTest : public ::testing::Test {
 protected:
  // Calling it again in the same test replaces the server, and config() then describes the new
  // one. A failed ASSERT ends this helper, not the test that called it.
  void startServer(SftpServerOptions options = {}) {
    server = std::make_unique<SftpServer>(std::move(options));
    ASSERT_TRUE(server->start()) << server->error().toStdString();
    ASSERT_TRUE(server->fingerprint().startsWith("SHA256:"));
  }
  SftpConfig config() const { return sftpConfigFor(*server, work); }
  QString log() const { return QString::fromUtf8(readFile(work.filePath("ftp.log"))); }
  // Keeps the login events the server recorded, for example "auth password apteka ok". Callers
  // filter further by how the text ends.
  QStringList authEvents() const { return server->events().filter("auth "); }

  std::unique_ptr<SftpServer> server;
  QTemporaryDir work;
};

TEST_F(SftpSessionTest, FileOperations) {
  startServer();
  const QByteArray price = randomBytes(1000003);  // not a whole number of blocks
  writeFile(server->path("ftp/prog/PriceOb.abf"), price);
  // A fixed UTC time makes the result independent of the machine's time zone. The same instant
  // must come back as info.modified and as the text modify=20240307091530.
  setModified(server->path("ftp/prog/PriceOb.abf"), QDateTime(QDate(2024, 3, 7), QTime(9, 15, 30), Qt::UTC));
  // Four entries test the mask OT*.1234: OT1 and OT2 match, OT3 fails on its ending, and
  // OTdir.1234 matches by name but is a folder.
  writeFile(server->path("ftp/prog/rejections/OT1.1234"), "first");
  writeFile(server->path("ftp/prog/rejections/OT2.1234"), "second");
  writeFile(server->path("ftp/prog/rejections/OT3.5678"), "other client");
  QDir().mkpath(server->path("ftp/prog/rejections/OTdir.1234"));
  writeFile(server->path("log/1234"), "line 1\r\n");
  writeFile(work.filePath("logtmp"), "line 2\r\n");
  writeFile(work.filePath("order.zak"), "order");

  SftpSession sftp(config());
  ASSERT_TRUE(sftp.open()) << sftp.errorText().toStdString();
  EXPECT_TRUE(sftp.isOpen());
  EXPECT_EQ(sftp.serverFingerprint(), server->fingerprint());
  // Nothing here creates this folder, yet the call succeeds, and the relative paths below still
  // start from the server's root.
  EXPECT_TRUE(sftp.changeFolder("/anything"));

  RemoteFileInfo info;
  ASSERT_TRUE(sftp.size("ftp/prog/PriceOb.abf", &info)) << sftp.errorText().toStdString();
  EXPECT_EQ(info.size, price.size());
  EXPECT_EQ(info.modified, QDateTime(QDate(2024, 3, 7), QTime(9, 15, 30), Qt::UTC));
  EXPECT_TRUE(info.accessed.isValid());
  EXPECT_TRUE(sftp.exists("ftp/prog/PriceOb.abf"));
  EXPECT_EQ(sftp.modificationText("ftp/prog/PriceOb.abf"), "modify=20240307091530");
  ASSERT_TRUE(sftp.fetch("ftp/prog/PriceOb.abf", work.filePath("PriceOb.abf"))) << sftp.errorText().toStdString();
  EXPECT_EQ(readFile(work.filePath("PriceOb.abf")), price);

  QStringList names;
  ASSERT_TRUE(sftp.list("ftp/prog/rejections/OT*.1234", &names)) << sftp.errorText().toStdString();
  // SFTP promises no order for a listing, so the names are sorted before they are compared.
  names.sort();
  EXPECT_EQ(names, (QStringList{"OT1.1234", "OT2.1234"})) << "no folder, no other client's file";
  // A mask that matches nothing is a success with an empty list. names still held two entries, so
  // this also shows that list() empties it first.
  ASSERT_TRUE(sftp.list("ftp/prog/rejections/ZZ*", &names));
  EXPECT_TRUE(names.isEmpty());
  ASSERT_TRUE(sftp.remove("ftp/prog/rejections/OT2.1234"));
  EXPECT_FALSE(QFile::exists(server->path("ftp/prog/rejections/OT2.1234")));

  ASSERT_TRUE(sftp.append(work.filePath("logtmp"), "./log/1234"));
  EXPECT_EQ(readFile(server->path("log/1234")), "line 1\r\nline 2\r\n");
  ASSERT_TRUE(sftp.append(work.filePath("logtmp"), "./log/5678")) << "a missing file is created";
  EXPECT_EQ(readFile(server->path("log/5678")), "line 2\r\n");

  // The old content is longer than "order", so a put that did not truncate the file would leave
  // "orderger old content".
  writeFile(server->path("a@5.zak"), "a longer old content");
  ASSERT_TRUE(sftp.put(work.filePath("order.zak"), "a@5.zak"));
  EXPECT_EQ(readFile(server->path("a@5.zak")), "order") << "put replaces the whole file";

  sftp.close();
  EXPECT_FALSE(sftp.isOpen());
  // A request after close() fails and does not log in again, which is why the whole test counts a
  // single successful login.
  EXPECT_FALSE(sftp.exists("ftp/prog/PriceOb.abf"));
  EXPECT_EQ(authEvents().filter(" ok").size(), 1);
  EXPECT_FALSE(log().contains(server->password()));
}

TEST_F(SftpSessionTest, FailuresReportWhy) {
  startServer();
  writeFile(server->path("present.txt"), "x");
  SftpSession sftp(config());
  ASSERT_TRUE(sftp.open());
  const QString local = work.filePath("got.txt");
  QStringList names;
  // reason is a part of the text expected in errorText(). The lambdas capture by reference, so the
  // session, local and names are declared before the table.
  struct Case {
    const char* what;
    std::function<bool()> op;
    const char* reason;
  };
  // All cases run over one session, so each failure must also leave it fit for the next. Remote
  // failures name the server's reason; the two local ones name the local side, reading for put and
  // writing for fetch. The put into a missing folder sends ftp.log because that file exists
  // locally, which leaves the remote folder as the only cause.
  const Case cases[] = {
      {"size of a missing file", [&] { return sftp.size("missing.txt", nullptr); }, "размер файла «missing.txt» на сервере: такого файла нет"},
      {"exists of a missing file", [&] { return sftp.exists("missing.txt"); }, "такого файла нет"},
      {"fetch of a missing file", [&] { return sftp.fetch("missing.txt", local); }, "такого файла нет. Повторите операцию немного позже.\nДля службы поддержки: Cannot fetch"},
      {"delete of a missing file", [&] { return sftp.remove("missing.txt"); }, "удалить файл «missing.txt» на сервере: такого файла нет"},
      {"put into a missing folder", [&] { return sftp.put(work.filePath("ftp.log"), "no/dir/x.txt"); }, "такого файла нет"},
      {"put of a missing local file", [&] { return sftp.put(work.filePath("none"), "x.txt"); }, "Не удалось прочитать файл"},
      {"list of a missing folder", [&] { return sftp.list("nowhere/*", &names); }, "такого файла нет"},
      {"fetch into a missing local folder", [&] { return sftp.fetch("present.txt", work.filePath("no/x")); }, "Не удалось записать файл"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.op()) << c.what;
    EXPECT_TRUE(sftp.errorText().contains(c.reason)) << c.what << ": " << sftp.errorText().toStdString();
  }
  // This method has no success flag: an empty text is its answer for a missing file.
  EXPECT_EQ(sftp.modificationText("missing.txt"), "");
  EXPECT_FALSE(QFile::exists(local));
  EXPECT_TRUE(sftp.isOpen()) << "refused requests leave the session open";
}

TEST_F(SftpSessionTest, HostKeyMustMatchBeforeLogin) {
  startServer();
  // A well-formed fingerprint that belongs to another key: 32 bytes of SHA-256 in Base64 without
  // padding, 43 characters after the mark.
  const QString other =
      "SHA256:" + QString::fromLatin1(
                      QCryptographicHash::hash("another key", QCryptographicHash::Sha256).toBase64(
                          QByteArray::OmitTrailingEquals));
  struct Case {
    QString fingerprint;
    bool opens;
  };
  // Differences in writing are forgiven: outer spaces, the "=" padding and a missing mark, which
  // mid(7) cuts off. An empty setting is refused like a wrong key, so leaving the fingerprint out
  // does not mean that any key will do.
  const Case cases[] = {
      {server->fingerprint(), true},
      {"  " + server->fingerprint() + "=", true},  // padded, as some tools print it
      {other, false},
      {"", false},
      {server->fingerprint().mid(7), true},  // without the "SHA256:" mark
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fingerprint.toStdString());
    // One server collects the events of all cases, so a refused case is judged by the count not
    // growing.
    const qsizetype before = authEvents().size();
    SftpConfig cfg = config();
    cfg.hostKeyFingerprint = c.fingerprint;
    SftpSession sftp(cfg);
    EXPECT_EQ(sftp.open(), c.opens) << sftp.errorText().toStdString();
    // The key the server showed stays readable after a refusal too, when the configured one did
    // not match it.
    EXPECT_EQ(sftp.serverFingerprint(), server->fingerprint());
    if (!c.opens) {
      EXPECT_TRUE(sftp.errorText().contains("host key does not match")) << sftp.errorText().toStdString();
      EXPECT_FALSE(sftp.isOpen());
      EXPECT_EQ(authEvents().size(), before) << "nothing of the account reached the server";
    }
  }
}

TEST_F(SftpSessionTest, PasswordOrKeyboardInteractiveLogin) {
  struct Case {
    Auth serverOffers;
    bool clientAllowsKeyboard;
    bool rightPassword;
    bool opens;
    const char* loginEvent;  // the successful or failed attempt the server saw
  };
  // With Both offered, the password method is used and the keyboard one is not tried. Where the
  // server offers only the keyboard method and the client does not allow it, no attempt is made at
  // all, hence the null loginEvent although the password is right.
  const Case cases[] = {
      {Auth::Password, true, true, true, "auth password apteka ok"},
      {Auth::Both, true, true, true, "auth password apteka ok"},
      {Auth::KeyboardInteractive, true, true, true, "auth keyboard-answer 1 ok"},
      {Auth::KeyboardInteractive, true, false, false, "auth keyboard-answer 1 failed"},
      {Auth::KeyboardInteractive, false, true, false, nullptr},
      {Auth::Password, true, false, false, "auth password apteka failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "server " << int(c.serverOffers) << " keyboard " << c.clientAllowsKeyboard
                                    << " right password " << c.rightPassword);
    SftpServerOptions options;
    options.auth = c.serverOffers;
    // A new server for each case starts with no events, so the expected list can be compared
    // whole.
    startServer(options);
    SftpConfig cfg = config();
    cfg.allowKeyboardInteractive = c.clientAllowsKeyboard;
    if (!c.rightPassword) cfg.password = "Wrong-Secret-99";
    SftpSession sftp(cfg);
    EXPECT_EQ(sftp.open(), c.opens) << sftp.errorText().toStdString();
    // Only finished attempts count: the pattern keeps events that end in ok or failed.
    const QStringList events = authEvents().filter(QRegularExpression("ok$|failed$"));
    if (c.loginEvent)
      EXPECT_EQ(events, QStringList{c.loginEvent}) << "one attempt only";
    else
      EXPECT_EQ(events, QStringList{});
    if (!c.opens) EXPECT_TRUE(sftp.errorText().contains("Authentication failed")) << sftp.errorText().toStdString();
    // This is the password of the current case, so a wrong one must stay out of the log as well.
    EXPECT_FALSE(log().contains(cfg.password));
  }
}

TEST_F(SftpSessionTest, BrokenDownloadLeavesNoFile) {
  SftpServerOptions options;
  // The file has 1048576 bytes, so the connection breaks well inside it, after part of the data
  // has arrived.
  options.dropReadAfter = 200000;
  startServer(options);
  writeFile(server->path("Bills.1234"), randomBytes(1 << 20));
  // A separate folder, because work also holds ftp.log and could not be expected to be empty.
  QTemporaryDir dest;
  const QString local = dest.filePath("Bills.1234");
  // The stale copy must go too: after a broken fetch a reader finds no file, not the data of an
  // earlier download.
  writeFile(local, "stale copy of an earlier download");
  SftpSession sftp(config());
  ASSERT_TRUE(sftp.open());
  EXPECT_FALSE(sftp.fetch("Bills.1234", local));
  EXPECT_FALSE(sftp.errorText().isEmpty());
  EXPECT_EQ(filesIn(dest.path()), QStringList{}) << "neither the file nor a temporary one is left";
  // A lost connection closes the session, unlike a refused request, which leaves it open.
  EXPECT_FALSE(sftp.isOpen());
}

TEST_F(SftpSessionTest, SilentServerIsCutAfterTheTimeOut) {
  SftpServerOptions options;
  // The stall concerns reads only, so the login succeeds and it is fetch() that has to give up.
  options.stallReadAfter = 0;
  startServer(options);
  writeFile(server->path("Bills.1234"), randomBytes(100000));
  SftpConfig cfg = config();
  // One second bounds the wait for an answer and keeps the test short.
  cfg.timeoutMs = 1000;
  SftpSession sftp(cfg);
  ASSERT_TRUE(sftp.open());
  const QString local = work.filePath("Bills.1234");
  EXPECT_FALSE(sftp.fetch("Bills.1234", local));
  EXPECT_TRUE(sftp.errorText().contains("no answer")) << sftp.errorText().toStdString();
  EXPECT_FALSE(QFile::exists(local));
  EXPECT_FALSE(sftp.isOpen());
}

TEST_F(SftpSessionTest, ListedNamesThatAreNotPlainAreSkipped) {
  SftpServerOptions options;
  options.extraListedNames = {"../evil.txt", "sub/evil.txt", "..\\evil.txt", "C:evil.txt"};
  startServer(options);
  writeFile(server->path("in/good.1234"), "good");
  SftpSession sftp(config());
  ASSERT_TRUE(sftp.open());
  QStringList names;
  ASSERT_TRUE(sftp.list("in/*", &names));
  EXPECT_EQ(names, QStringList{"good.1234"});
  const QString text = log();
  for (const QString& bad : options.extraListedNames)
    EXPECT_TRUE(text.contains("not a plain file name: \"" + bad + "\"")) << bad.toStdString();
  EXPECT_FALSE(text.contains("\".\"")) << "the folder's own entries are not reported";
}

TEST_F(SftpSessionTest, OverlongListingIsRefused) {
  // 60 names of 30 characters: about 1900 bytes of names, matching or not.
  SftpServerOptions options;
  // The number is padded to three digits, filler-000 to filler-059, so the names are equally long.
  for (int i = 0; i < 60; ++i)
    options.extraListedNames << QStringLiteral("filler-%1.1234567890abcdefghij").arg(i, 3, 10, QChar('0'));
  startServer(options);
  QDir().mkpath(server->path("in"));
  struct Case {
    qint64 limit;
    bool listed;
  };
  // The names' size lies between 1024 and 4096, so only the last limit refuses. OT* matches none
  // of them, which shows that the limit counts what the server sends and not what is kept.
  for (const Case c : {Case{16 << 20, true}, Case{4096, true}, Case{1024, false}}) {
    SCOPED_TRACE(c.limit);
    SftpConfig cfg = config();
    cfg.listLimitBytes = c.limit;
    SftpSession sftp(cfg);
    ASSERT_TRUE(sftp.open());
    // The old entry shows that the list is emptied in both outcomes, the refusal included.
    QStringList names = {"stale"};
    EXPECT_EQ(sftp.list("in/OT*", &names), c.listed) << sftp.errorText().toStdString();
    EXPECT_TRUE(names.isEmpty());
    if (!c.listed) EXPECT_TRUE(sftp.errorText().contains("длиннее 1024 байт")) << sftp.errorText().toStdString();
    EXPECT_TRUE(sftp.isOpen()) << "the session stays usable";
    // A further request proves that the session still works, which isOpen() alone would not.
    EXPECT_TRUE(sftp.exists("in"));
  }
}

TEST_F(SftpSessionTest, SessionsGiveBackTheirSockets) {
  startServer();
  SftpConfig wrongKey = config();
  // AAAA decodes to 3 bytes where SHA-256 has 32, so no key can match and open() ends at the host
  // key check.
  wrongKey.hostKeyFingerprint = "SHA256:AAAA";
  SftpSession(config()).open();  // libraries load their own files once
  const qsizetype before = openDescriptors();
  // One descriptor lost per round would leave the count 3 higher. Both ends of a session are
  // covered: one closed by hand after use, and one refused during open() and then simply
  // destroyed.
  for (int i = 0; i < 3; ++i) {
    SftpSession good(config());
    ASSERT_TRUE(good.open());
    EXPECT_TRUE(good.exists("."));
    good.close();
    SftpSession refused(wrongKey);
    EXPECT_FALSE(refused.open());
  }
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(SftpSessionTest, SilentServerTimesOut) {
  // There is no SFTP server here, so open() itself must time out. It gets no host key to compare
  // and sends no login, so the user and fingerprint below only fill the fields.
  SilentListener silent;
  SftpConfig cfg;
  cfg.host = "127.0.0.1";
  cfg.port = silent.port();
  cfg.user = "u";
  cfg.hostKeyFingerprint = "SHA256:x";
  cfg.timeoutMs = 1000;
  SftpSession sftp(cfg);
  EXPECT_FALSE(sftp.open());
  EXPECT_FALSE(sftp.isOpen());
  EXPECT_TRUE(sftp.errorText().contains(QRegularExpression("timeout|no answer", QRegularExpression::CaseInsensitiveOption)))
      << sftp.errorText().toStdString();
}

TEST_F(SftpSessionTest, TransferServesTheWindowAndKeepsTheOldFileUntilDone) {
  startServer();
  // Declared before the session, so it outlives the object that holds its pump. The pump is put
  // into cfg before the session is built from it.
  WindowProbe probe;
  SftpConfig cfg = config();
  cfg.processEvents = probe.pump();
  SftpSession sftp(cfg);
  ASSERT_TRUE(sftp.open());
  checkTransferServesTheWindow(sftp, probe, server->root(), work.path());
}

}  // namespace

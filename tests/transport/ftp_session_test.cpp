// The FTP connection object against a real pyftpdlib server on 127.0.0.1,
// directly and through SOCKS5 (dante), an HTTP tunnel (tinyproxy) and the
// "user@host" FTP proxy form.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>

#include "transport/FtpSession.h"
#include "transport/ExchangeTestKit.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Drives FtpSession through logins, transfers, listings, stops, failures and proxies, and judges
// it from outside: by the files on both ends, by the commands the server recorded and by the
// session's own log. A test first calls startServer, since config() and count() read the running
// server; it then builds a session from config(), adjusted where needed, and checks what came of
// it. The temporary folder serves as the session's working folder, as the place of ftp.log and
// mostly as the download target too. Tests that loop over server options start a new server in
// each round, and with it a new record of commands.
class FtpSessionTest : public ::testing::Test {
 protected:
  // Called again, it replaces the earlier server. The new one starts with an empty command record,
  // which is why tests that call this inside a loop can expect absolute counts per round.
  void startServer(FtpServerOptions options = {}) {
    server = std::make_unique<FtpServer>(std::move(options));
    ASSERT_TRUE(server->start()) << server->error().toStdString();
  }
  // Reads host, port and account from the server at the moment of the call, so it must come after
  // startServer. Tests without a server of their own fill an FtpConfig by hand instead.
  FtpConfig config() const { return ftpConfigFor(*server, work); }
  QString log() const { return QString::fromUtf8(readFile(work.filePath("ftp.log"))); }
  // Counts the recorded lines that contain the text anywhere, not whole commands. The trailing
  // space in calls such as count("USER ") ties the match to a command with an argument; QUIT, PASV
  // and EPSV are passed without it because they can stand alone.
  int count(const QString& command) const { return int(server->commands().filter(command).size()); }

  std::unique_ptr<FtpServer> server;
  QTemporaryDir work;
};

// One session does everything a client needs in a row, and the counts at the end show that the
// server saw a single login for it. Reconnecting quietly between operations would pass the file
// checks but not those counts.
TEST_F(FtpSessionTest, OperationsShareOneLogin) {
  startServer();
  // The bytes come from a generator seeded with the size, so the content is the same on each run
  // and a failure can be repeated.
  const QByteArray price = randomBytes(300000);
  writeFile(server->path("PriceOb.abf"), price);
  writeFile(server->path("rejections/OT1.1234"), "first");
  writeFile(server->path("rejections/OT2.1234"), "second");
  // Differs from the other two in its ending, so a listing that ignored the part of the mask after
  // the star would return three names instead of two.
  writeFile(server->path("rejections/OT3.5678"), "other client");
  writeFile(server->path("log/1234"), "line 1\r\n");
  writeFile(work.filePath("logtmp"), "line 2\r\n");
  writeFile(work.filePath("order.zak"), "order");

  FtpSession ftp(config());
  ASSERT_TRUE(ftp.connect()) << ftp.errorText().toStdString();
  EXPECT_TRUE(ftp.isOpen());
  EXPECT_TRUE(ftp.connect());  // already connected: no second login

  RemoteFileInfo info;
  ASSERT_TRUE(ftp.size("PriceOb.abf", &info)) << ftp.errorText().toStdString();
  EXPECT_EQ(info.size, price.size());
  EXPECT_TRUE(ftp.exists("PriceOb.abf"));
  ASSERT_TRUE(ftp.fetch("PriceOb.abf", work.filePath("PriceOb.abf"))) << ftp.errorText().toStdString();
  EXPECT_EQ(readFile(work.filePath("PriceOb.abf")), price);

  ASSERT_TRUE(ftp.changeFolder("/rejections"));
  EXPECT_EQ(ftp.currentFolder(), "/rejections");
  QStringList names;
  ASSERT_TRUE(ftp.list("OT*.1234", &names)) << ftp.errorText().toStdString();
  EXPECT_EQ(names, (QStringList{"OT1.1234", "OT2.1234"}));
  // The session's working folder is this one, so a listing file left there after the names were
  // read would be found here.
  EXPECT_FALSE(QFile::exists(work.filePath("filelist.tmp")));
  // The list still holds the two names of the call before. Finding it empty afterwards shows that
  // list() replaces the content and does not add to it.
  ASSERT_TRUE(ftp.list("ZZ*.1234", &names)) << "no match is an empty list";
  EXPECT_TRUE(names.isEmpty());
  ASSERT_TRUE(ftp.fetch("OT2.1234", work.filePath("OT2.1234")));
  EXPECT_EQ(readFile(work.filePath("OT2.1234")), "second");
  ASSERT_TRUE(ftp.remove("OT2.1234"));
  EXPECT_FALSE(QFile::exists(server->path("rejections/OT2.1234")));

  ASSERT_TRUE(ftp.changeFolder("/log"));
  ASSERT_TRUE(ftp.append(work.filePath("logtmp"), "1234"));
  EXPECT_EQ(readFile(server->path("log/1234")), "line 1\r\nline 2\r\n");
  ASSERT_TRUE(ftp.append(work.filePath("logtmp"), "5678")) << "APPE creates a missing file";
  EXPECT_EQ(readFile(server->path("log/5678")), "line 2\r\n");

  ASSERT_TRUE(ftp.changeFolder("/"));
  ASSERT_TRUE(ftp.put(work.filePath("order.zak"), "a@5.zak"));
  // Shorter than the "order" it replaces: overwriting without cutting the old file would leave
  // "newer" on the server, which the comparison below would catch.
  writeFile(work.filePath("order.zak"), "new");
  ASSERT_TRUE(ftp.put(work.filePath("order.zak"), "a@5.zak")) << "STOR replaces";
  EXPECT_EQ(readFile(server->path("a@5.zak")), "new");

  // Closing comes before the counts because the QUIT is sent here.
  ftp.close();
  EXPECT_FALSE(ftp.isOpen());
  EXPECT_EQ(count("USER "), 1);
  EXPECT_EQ(count("PASS "), 1);
  EXPECT_EQ(count("QUIT"), 1);
  // Two listings, a fetch and a deletion ran in that folder after one change into it, so the
  // folder is not entered anew for each operation.
  EXPECT_EQ(count("CWD /rejections"), 1);
  EXPECT_EQ(log().count("> USER "), 1);
  // The line appears in the log with stars in place of the password, while the server's record
  // above shows that a real PASS went out.
  EXPECT_EQ(log().count("> PASS ****"), 1);
}

// Goes through setConfig on an open session and checks three things in turn: whether the login
// survives, which server gets the next one, and whose file is then fetched.
TEST_F(FtpSessionTest, NewSettingsKeepOrReplaceTheConnection) {
  // The opener hands the connection object fresh settings at every opening:
  // the same ones keep the login, another server or account needs its own.
  startServer();
  // Both servers have a file of this name with different text, so the fetched content tells which
  // of them answered.
  writeFile(server->path("f.txt"), "first server");
  FtpServer other;
  ASSERT_TRUE(other.start()) << other.error().toStdString();
  writeFile(other.path("f.txt"), "other server");
  // loginsHere counts USER lines and so includes refused attempts: with another password the first
  // server sees the good login and the failed one, 2 in all. With another server it sees 1, as the
  // second login goes elsewhere.
  struct Case {
    const char* what;
    std::function<void(FtpConfig&)> change;
    bool keptOpen;
    int loginsHere;       // on the first server
    const char* fetched;  // nullptr: the new login fails
  };
  const Case cases[] = {
      {"the same settings", [](FtpConfig&) {}, true, 1, "first server"},
      {"another password", [](FtpConfig& c) { c.password = "Changed-Secret-1"; }, false, 2, nullptr},
      {"another server", [&](FtpConfig& c) { c.port = other.port(); }, false, 1, "other server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rounds share one server, whose record keeps growing, so the checks compare against the
    // counts at the start of the round.
    const int logins = count("USER "), quits = count("QUIT");
    FtpSession ftp(config());
    ASSERT_TRUE(ftp.connect());
    FtpConfig next = config();
    c.change(next);
    ftp.setConfig(next);
    // Checked before the next connect(): setConfig itself must have ended a login that no longer
    // fits, QUIT included, and not leave that to the following operation.
    EXPECT_EQ(ftp.isOpen(), c.keptOpen);
    EXPECT_EQ(count("QUIT") - quits, c.keptOpen ? 0 : 1) << "the old login is ended";
    EXPECT_EQ(ftp.connect(), c.fetched != nullptr) << ftp.errorText().toStdString();
    EXPECT_EQ(count("USER ") - logins, c.loginsHere);
    if (c.fetched) {
      ASSERT_TRUE(ftp.fetch("f.txt", work.filePath("f.txt"))) << ftp.errorText().toStdString();
      EXPECT_EQ(readFile(work.filePath("f.txt")), c.fetched);
    }
  }
  // Over the three rounds just one case leads here, so a second login would mean that a session
  // went to the wrong server.
  EXPECT_EQ(other.commands().filter("USER ").size(), 1);
}

// Runs each kind of refusal on one open session. An operation that fails must return false and
// leave an error text, and must not cost the login, which the count at the end confirms.
TEST_F(FtpSessionTest, FailuresCarryTheServerReply) {
  startServer();
  writeFile(server->path("present.txt"), "x");
  FtpSession ftp(config());
  ASSERT_TRUE(ftp.connect());
  const QString local = work.filePath("got.txt");
  struct Case {
    const char* what;
    std::function<bool()> op;
  };
  // Some cases fail at the server, others on the local side, such as the missing upload file and
  // the missing target folder. The put into "no/dir" sends ftp.log simply because that file
  // already exists here. The name with a line break would, sent as it stands, become two commands,
  // the second deleting present.txt; the check after the loop that this file still exists covers
  // that. The size call also shows that a null result pointer is accepted.
  const Case cases[] = {
      {"cwd to a missing folder", [&] { return ftp.changeFolder("/nowhere"); }},
      {"size of a missing file", [&] { return ftp.size("missing.txt", nullptr); }},
      {"exists of a missing file", [&] { return ftp.exists("missing.txt"); }},
      {"fetch of a missing file", [&] { return ftp.fetch("missing.txt", local); }},
      {"delete of a missing file", [&] { return ftp.remove("missing.txt"); }},
      {"put of a missing local file", [&] { return ftp.put(work.filePath("none"), "x.txt"); }},
      {"put into a missing folder", [&] { return ftp.put(work.filePath("ftp.log"), "no/dir/x.txt"); }},
      {"a name that would end the command", [&] { return ftp.remove("x\r\nDELE present.txt"); }},
      {"fetch into a missing local folder", [&] { return ftp.fetch("present.txt", work.filePath("no/x")); }},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.op()) << c.what;
    EXPECT_FALSE(ftp.errorText().isEmpty()) << c.what;
  }
  EXPECT_FALSE(QFile::exists(local));
  EXPECT_TRUE(QFile::exists(server->path("present.txt")));
  // No changeFolder has succeeded in this session, so the folder is still the empty text it
  // started with.
  EXPECT_EQ(ftp.currentFolder(), "") << "a failed CWD keeps the folder";
  // The server's own reply is part of the text.
  EXPECT_FALSE(ftp.fetch("missing.txt", local));
  EXPECT_TRUE(ftp.errorText().contains("550")) << ftp.errorText().toStdString();
  EXPECT_TRUE(ftp.isOpen()) << "a refused command leaves the connection open";
  EXPECT_EQ(count("USER "), 1);
}

// Deleting and renaming work on the names of the current folder, whether
// it was entered from the root or from the login folder, also after a new
// login; a refused RNFR sends no RNTO and leaves the connection open.
TEST_F(FtpSessionTest, DeleteAndRenameInTheCurrentFolder) {
  startServer();
  // The same name in both folders: a deletion aimed at the wrong one would remove this file and
  // leave the other, and both are checked.
  writeFile(server->path("a.txt"), "root a");
  writeFile(server->path("rejections/a.txt"), "rejection a");
  writeFile(server->path("rejections/b.txt"), "rejection b");
  FtpSession ftp(config());
  // There is no connect() in this test. The operation logs in by itself, here and again after
  // close(), which gives the 2 logins counted at the end.
  ASSERT_TRUE(ftp.changeFolder("rejections"));  // from the login folder
  ASSERT_TRUE(ftp.remove("a.txt")) << ftp.errorText().toStdString();
  EXPECT_FALSE(QFile::exists(server->path("rejections/a.txt")));
  EXPECT_TRUE(QFile::exists(server->path("a.txt")));
  ftp.close();  // a new login, back in the login folder
  ASSERT_TRUE(ftp.changeFolder("rejections"));
  ASSERT_TRUE(ftp.rename("b.txt", "c.txt")) << ftp.errorText().toStdString();
  EXPECT_EQ(readFile(server->path("rejections/c.txt")), "rejection b");
  ASSERT_TRUE(ftp.changeFolder("/"));
  ASSERT_TRUE(ftp.rename("a.txt", "d.txt")) << ftp.errorText().toStdString();
  EXPECT_EQ(readFile(server->path("d.txt")), "root a");

  // The two renames above have each sent their RNTO. If the refused one below sent another, the
  // count would move.
  const int renames = count("RNTO ");
  EXPECT_FALSE(ftp.rename("missing.txt", "e.txt"));
  EXPECT_TRUE(ftp.errorText().contains("550")) << ftp.errorText().toStdString();
  EXPECT_EQ(count("RNTO "), renames);
  EXPECT_FALSE(ftp.remove("missing.txt"));
  EXPECT_TRUE(ftp.errorText().contains("550")) << ftp.errorText().toStdString();
  EXPECT_TRUE(ftp.isOpen());
  EXPECT_EQ(count("USER "), 2);
}

// A server that keeps a DELE, RNFR, RNTO or SIZE (after a login: TYPE I
// first) waiting: a stop ends the operation within a wait, as it ends a
// transfer, and the file stays.
TEST_F(FtpSessionTest, AStopEndsAStalledFileCommand) {
  // command is the one the server holds back and op is the operation that sends it. RNTO needs a
  // rename whose RNFR was answered, and SIZE appears twice because fetch asks for the size as
  // well.
  struct Case {
    const char* command;
    std::function<bool(FtpSession&)> op;
  };
  const Case cases[] = {
      {"DELE", [](FtpSession& f) { return f.remove("a.txt"); }},
      {"RNFR", [](FtpSession& f) { return f.rename("a.txt", "b.txt"); }},
      {"RNTO", [](FtpSession& f) { return f.rename("a.txt", "b.txt"); }},
      {"SIZE", [](FtpSession& f) { return f.size("a.txt", nullptr); }},
      {"SIZE", [&](FtpSession& f) { return f.fetch("a.txt", work.filePath("a.txt")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    FtpServerOptions o;
    // Five seconds of silence, far longer than the stop and its allowance together (300 + 400 ms),
    // so an operation that merely waited for the reply would fail the time check.
    o.delays[QString::fromLatin1(c.command)] = 5000;
    startServer(o);
    writeFile(server->path("a.txt"), "a");
    FtpSession ftp(config());
    ASSERT_TRUE(ftp.connect()) << ftp.errorText().toStdString();
    // The pharmacist stops 300 ms in, the command long since waiting.
    constexpr qint64 kStopAt = 300;
    // Started after the login, so the 300 ms run from the operation itself and a slow connection
    // does not use them up.
    QElapsedTimer t;
    t.start();
    // The session asks this function while it waits; from 300 ms on it answers true, and goes on
    // doing so.
    ftp.cancelled = [&] { return t.elapsed() >= kStopAt; };
    EXPECT_FALSE(c.op(ftp));
    const qint64 ended = t.elapsed();
    // Shows that the command had reached the server when the stop came. Without this check an
    // operation that gave up before sending anything would pass too.
    EXPECT_EQ(count(QString::fromLatin1(c.command) + u' '), 1);
    EXPECT_LT(ended - kStopAt, 400) << "the stop took " << ended - kStopAt << " ms";
    EXPECT_EQ(ftp.errorText(), "Операция прервана");
    // Unlike a refusal, a stop costs the connection: a late reply to the abandoned command could
    // otherwise be taken for the answer to the next one.
    EXPECT_FALSE(ftp.isOpen());
    // The function refers to the timer, which is declared after the session and so destroyed
    // before it. Clearing it keeps the session's destructor from calling into a timer that is
    // gone.
    ftp.cancelled = nullptr;
    server.reset();
  }
}

// The failed login must leave the session closed, and the server's own code, 530 for a refused
// login, must show in the error text.
TEST_F(FtpSessionTest, WrongPasswordIsRefused) {
  startServer();
  FtpConfig cfg = config();
  cfg.password = "wrong-password";
  FtpSession ftp(cfg);
  EXPECT_FALSE(ftp.connect());
  EXPECT_FALSE(ftp.isOpen());
  EXPECT_TRUE(ftp.errorText().contains("530")) << ftp.errorText().toStdString();
}

// The settings are filled by hand because config() would read a server that this test does not
// start.
TEST_F(FtpSessionTest, UnreachableServerFails) {
  FtpConfig cfg;
  cfg.host = "127.0.0.1";
  cfg.port = freeLoopbackPort();
  cfg.user = "u";
  FtpSession ftp(cfg);
  EXPECT_FALSE(ftp.connect());
  EXPECT_FALSE(ftp.errorText().isEmpty());
}

TEST_F(FtpSessionTest, SessionsGiveBackTheirSockets) {
  startServer();
  writeFile(server->path("f.txt"), "x");
  FtpConfig wrong = config();
  wrong.password = "wrong";
  { FtpSession warm(config()); warm.connect(); }
  // Taken after one session has come and gone, so descriptors that are opened once on first use
  // and then kept are already in the number and do not look like a leak.
  const qsizetype before = openDescriptors();
  // A session closed by hand and one whose login was refused, three times over: even a single
  // socket lost on either path would add up to three more at the end.
  for (int i = 0; i < 3; ++i) {
    FtpSession good(config());
    ASSERT_TRUE(good.connect());
    EXPECT_TRUE(good.fetch("f.txt", work.filePath("f.txt")));
    good.close();
    FtpSession refused(wrong);
    EXPECT_FALSE(refused.connect());
  }
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(FtpSessionTest, SilentServerTimesOut) {
  SilentListener silent;
  FtpConfig cfg;
  cfg.host = "127.0.0.1";
  cfg.port = silent.port();
  cfg.user = "u";
  cfg.timeoutSeconds = 1;
  FtpSession ftp(cfg);
  // The server takes the connection and never greets. What counts is the
  // outcome: a failure within a bound set by the time-out, and a session
  // left closed. The error's wording is the transfer library's and changes
  // with the step at which the time-out strikes.
  QElapsedTimer waited;
  waited.start();
  EXPECT_FALSE(ftp.connect());
  // The bound is far above the 1 s time-out, so a slow machine passes, while a session that
  // ignored the setting for long would not.
  EXPECT_LT(waited.elapsed(), 30000) << "a 1 s time-out must not turn into a hang";
  EXPECT_FALSE(ftp.isOpen());
  EXPECT_FALSE(ftp.errorText().isEmpty());
}

TEST_F(FtpSessionTest, BrokenDownloadLeavesNoFile) {
  // The server sends 64 KiB of the file and then either cuts the session or
  // closes the data connection and claims success.
  for (bool claimsSuccess : {false, true}) {
    SCOPED_TRACE(claimsSuccess ? "short transfer reported complete" : "connection cut");
    FtpServerOptions options;
    // The cut comes after 64 KiB of a 1 MiB file, a sixteenth of it, so part of the data has
    // really arrived when the transfer ends.
    options.dropRetrAfter = 65536;
    // With the success reply there is no error to go by: the fetch can fail only by comparing the
    // bytes received with the size of the file.
    options.dropWithSuccess = claimsSuccess;
    startServer(options);
    writeFile(server->path("Bills.1234"), randomBytes(1 << 20));
    // A folder apart from the working folder, because ftp.log lies there and the check below
    // expects no file at all.
    QTemporaryDir dest;
    const QString local = dest.filePath("Bills.1234");
    writeFile(local, "stale copy of an earlier download");
    FtpSession ftp(config());
    ASSERT_TRUE(ftp.connect());
    EXPECT_FALSE(ftp.fetch("Bills.1234", local));
    EXPECT_FALSE(ftp.errorText().isEmpty());
    // The older copy must be gone as well. It stays in place while a transfer runs, but after a
    // failed one it could be mistaken for the new file.
    EXPECT_EQ(filesIn(dest.path()), QStringList{}) << "neither the file nor a temporary one is left";
  }
}

TEST_F(FtpSessionTest, ListedNamesThatAreNotPlainAreSkipped) {
  FtpServerOptions options;
  // Parent and subfolder paths with either slash, a drive prefix and a device name of Windows:
  // joined to a local folder, each could lead somewhere other than a plain file in it.
  options.extraListedNames = {"../evil.txt", "sub/evil.txt", "..\\evil.txt", "C:evil.txt", "CON"};
  startServer(options);
  writeFile(server->path("good.1234"), "good");
  // The working folder sits in a folder of its own, so "../evil.txt" from
  // it would land beside it.
  QTemporaryDir outer;
  const QString inner = outer.filePath("work");
  QDir().mkpath(inner);
  writeFile(outer.filePath("evil.txt"), "must stay");
  FtpConfig cfg = config();
  cfg.workingFolder = inner;
  FtpSession ftp(cfg);
  ASSERT_TRUE(ftp.connect());
  QStringList names;
  ASSERT_TRUE(ftp.list("", &names));
  EXPECT_EQ(names, QStringList{"good.1234"});
  // Fetches whatever the listing let through, as a caller would. A name such as "../evil.txt" that
  // slipped past would overwrite the file in the outer folder, which is read again below.
  for (const QString& name : names) EXPECT_TRUE(ftp.fetch(name, inner + "/" + name));
  EXPECT_EQ(readFile(outer.filePath("evil.txt")), "must stay");
  // ftp.log still goes to the fixture's folder, so one file is expected here; a leftover listing
  // file would show up as a second.
  EXPECT_EQ(filesIn(inner), QStringList{"good.1234"});
  const QString text = log();
  for (const QString& bad : options.extraListedNames)
    EXPECT_TRUE(text.contains("not a plain file name: \"" + bad + "\"")) << bad.toStdString();
}

TEST_F(FtpSessionTest, OverlongListingIsRefused) {
  // 60 names of 30 characters: about 1900 bytes of listing.
  FtpServerOptions options;
  // The number is padded to three digits, as in "filler-007.1234567890abcdefghij", so the names
  // are distinct and equally long and the listing's size does not depend on the index.
  for (int i = 0; i < 60; ++i)
    options.extraListedNames << QStringLiteral("filler-%1.1234567890abcdefghij").arg(i, 3, 10, QChar('0'));
  startServer(options);
  writeFile(server->path("good.txt"), "x");
  struct Case {
    qint64 limit;
    bool listed;
  };
  // The listing's size lies between the two smaller limits: 4096 lets it pass and 1024 does not,
  // while 16 MiB is far from being reached.
  for (const Case c : {Case{16 << 20, true}, Case{4096, true}, Case{1024, false}}) {
    SCOPED_TRACE(c.limit);
    FtpConfig cfg = config();
    cfg.listLimitBytes = c.limit;
    FtpSession ftp(cfg);
    ASSERT_TRUE(ftp.connect());
    QStringList names = {"stale"};
    EXPECT_EQ(ftp.list("", &names), c.listed) << ftp.errorText().toStdString();
    // When listed, the 60 fillers and good.txt make 61. When refused, the list is empty: neither
    // the "stale" entry nor the names received before the limit remain.
    EXPECT_EQ(names.size(), c.listed ? 61 : 0);
    if (!c.listed) EXPECT_TRUE(ftp.errorText().contains("длиннее 1024 байт")) << ftp.errorText().toStdString();
    EXPECT_FALSE(QFile::exists(work.filePath("filelist.tmp")));
    // Asked on the same session right after the refusal, so breaking off a listing must not leave
    // it unable to carry out the next operation.
    EXPECT_TRUE(ftp.exists("good.txt")) << "the connection object stays usable";
  }
}

TEST_F(FtpSessionTest, ModificationTextHasEveryReplyLine) {
  for (bool withModify : {true, false}) {
    SCOPED_TRACE(withModify ? "modify fact" : "no modify fact");
    FtpServerOptions options;
    options.modifyFact = withModify;
    startServer(options);
    writeFile(server->path("PriceOb.abf"), "x");
    // The time is set in UTC and comes back as year, month, day, hour, minute and second run
    // together: 20240307091530.
    setModified(server->path("PriceOb.abf"), QDateTime(QDate(2024, 3, 7), QTime(9, 15, 30), Qt::UTC));
    FtpSession ftp(config());
    ASSERT_TRUE(ftp.connect());
    const QString text = ftp.modificationText("PriceOb.abf");
    EXPECT_TRUE(text.contains(QRegularExpression("^211-", QRegularExpression::MultilineOption))) << "FEAT";
    EXPECT_TRUE(text.contains(" MLST ")) << "FEAT feature line kept as sent";
    EXPECT_TRUE(text.contains("250-Listing")) << text.toStdString();
    EXPECT_TRUE(text.contains("250 End")) << text.toStdString();
    // The semicolon belongs to the fact as MLST writes it. The pattern further down demands a line
    // that ends right after the digits, so the two forms cannot be taken for each other.
    EXPECT_EQ(text.contains("modify=20240307091530;"), withModify) << text.toStdString();
    // Without the fact, the time MDTM tells (UTC) stands on a line of its own.
    EXPECT_EQ(text.contains(QRegularExpression("^modify=20240307091530$", QRegularExpression::MultilineOption)),
              !withModify)
        << text.toStdString();
    // 230 is the reply to a successful login. The text is to begin with the replies to this
    // question, not with what the connection received earlier.
    EXPECT_FALSE(text.contains("230 ")) << "nothing from before FEAT";
  }
}

// The server drops the line between two questions about a file of the
// current folder: the library logs in anew, back in the login folder, and
// asks before it changes folder; the answer is still the current folder's
// file, not the one of that name in the login folder.
TEST_F(FtpSessionTest, QuestionsAfterANewLoginAreAboutTheCurrentFolder) {
  for (bool withModify : {true, false}) {
    SCOPED_TRACE(withModify ? "MLST" : "MLST without the fact, then MDTM");
    FtpServerOptions options;
    options.modifyFact = withModify;
    options.dropAfterFeat = 2;  // the first is the login's
    startServer(options);
    writeFile(server->path("a.txt"), "login folder's");
    writeFile(server->path("sub/a.txt"), "x");
    // The two files differ in date and in size (14 bytes and 1), so each answer shows which folder
    // it was about.
    setModified(server->path("a.txt"), QDateTime(QDate(2020, 1, 1), QTime(0, 0, 0), Qt::UTC));
    setModified(server->path("sub/a.txt"), QDateTime(QDate(2024, 3, 7), QTime(9, 15, 30), Qt::UTC));
    FtpSession ftp(config());
    ASSERT_TRUE(ftp.connect());
    ASSERT_TRUE(ftp.changeFolder("sub"));
    QString text = ftp.modificationText("a.txt");
    EXPECT_FALSE(text.contains("modify=20200101")) << text.toStdString();
    // Where the question went out before the drop was seen (a busy
    // machine), it finds the line lost and tells no time; asked again, it
    // is answered on a new login.
    if (!text.contains("modify=")) text = ftp.modificationText("a.txt");
    // One login from connect() and one after the drop. Without the second, the round would not
    // have tested a new login at all.
    EXPECT_EQ(count("USER "), 2) << "the line dropped after FEAT";
    EXPECT_TRUE(text.contains("modify=20240307091530")) << text.toStdString();
    EXPECT_FALSE(text.contains("modify=20200101")) << text.toStdString();
    RemoteFileInfo info;
    ASSERT_TRUE(ftp.size("a.txt", &info)) << ftp.errorText().toStdString();
    EXPECT_EQ(info.size, 1);
    // Ends this round's server before the next round starts one with other options.
    server.reset();
  }
}

// A missing file gives no date but still a text, and the caller finds the server's refusal in it.
TEST_F(FtpSessionTest, MissingFileModificationTextHasTheRefusal) {
  startServer();
  FtpSession ftp(config());
  ASSERT_TRUE(ftp.connect());
  const QString text = ftp.modificationText("missing.abf");
  EXPECT_FALSE(text.contains("modify="));
  EXPECT_TRUE(text.contains("550")) << text.toStdString();
}

TEST_F(FtpSessionTest, TransferServesTheWindowAndKeepsTheOldFileUntilDone) {
  startServer();
  // Declared before the session because the function from pump() points back to the probe, which
  // must therefore outlive the session that calls it.
  WindowProbe probe;
  FtpConfig cfg = config();
  cfg.processEvents = probe.pump();
  FtpSession ftp(cfg);
  ASSERT_TRUE(ftp.connect());
  checkTransferServesTheWindow(ftp, probe, server->root(), work.path());
}

TEST_F(FtpSessionTest, ActiveModeTransfers) {
  startServer();
  writeFile(server->path("f.txt"), "active");
  FtpConfig cfg = config();
  cfg.activeMode = true;
  FtpSession ftp(cfg);
  ASSERT_TRUE(ftp.connect());
  ASSERT_TRUE(ftp.fetch("f.txt", work.filePath("f.txt"))) << ftp.errorText().toStdString();
  EXPECT_EQ(readFile(work.filePath("f.txt")), "active");
  // In active mode the client names a port and the server connects to it, so PORT or EPRT must
  // appear and neither passive command may.
  EXPECT_EQ(count("PASV") + count("EPSV"), 0);
  EXPECT_GT(count("PORT ") + count("EPRT "), 0);
}

TEST_F(FtpSessionTest, NamesTravelInTheServersCodePage) {
  // UTF-8 when FEAT offers UTF8, else Windows-1251; the status thread lists
  // rejections with a Cyrillic mask ("От*.").
  for (bool windows1251 : {false, true}) {
    SCOPED_TRACE(windows1251 ? "Windows-1251 server" : "UTF-8 server");
    FtpServerOptions options;
    options.windows1251Names = windows1251;
    startServer(options);
    // Holds a space and a number sign besides the Cyrillic letters; all of them exist in
    // Windows-1251, so the name can be sent in either encoding.
    const QString name = QStringLiteral("От №1.1234");
    writeFile(server->path("Отказ.1234"), "на сервере");
    writeFile(work.filePath("local.txt"), "данные");
    FtpSession ftp(config());
    ASSERT_TRUE(ftp.connect());
    ASSERT_TRUE(ftp.put(work.filePath("local.txt"), name)) << ftp.errorText().toStdString();
    EXPECT_EQ(readFile(server->path(name)), "данные");
    QStringList names;
    ASSERT_TRUE(ftp.list(QStringLiteral("От*.1234"), &names)) << ftp.errorText().toStdString();
    // The order of a listing is the server's affair, so the names are sorted before the
    // comparison.
    names.sort();
    EXPECT_EQ(names, (QStringList{name, QStringLiteral("Отказ.1234")}));
    ASSERT_TRUE(ftp.fetch(QStringLiteral("Отказ.1234"), work.filePath("got.txt"))) << ftp.errorText().toStdString();
    EXPECT_EQ(readFile(work.filePath("got.txt")), "на сервере");
    EXPECT_TRUE(log().contains(QStringLiteral("> NLST От*.1234"))) << "the log shows the names as sent";
  }
}

TEST_F(FtpSessionTest, NoPasswordReachesTheLog) {
  startServer();
  FtpSession ftp(config());
  ASSERT_TRUE(ftp.connect());
  ftp.close();
  const QString text = log();
  EXPECT_TRUE(text.contains("> USER apteka"));
  EXPECT_TRUE(text.contains("> PASS ****"));
  EXPECT_FALSE(text.contains(server->password()));
  // Fixes the form of a log line: time down to the millisecond, then "<" for what was received, as
  // ">" marks what was sent. 220 is the server's greeting.
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d < 220 ", QRegularExpression::MultilineOption)
                  .match(text)
                  .hasMatch())
      << text.toStdString();
}

// ---------------------------------------------------------------- proxies

TEST_F(FtpSessionTest, SocksProxies) {
  if (SocksProxy::program().isEmpty()) GTEST_SKIP() << "dante (danted) is not installed";
  startServer();
  SocksProxy socks;
  ASSERT_TRUE(socks.start()) << socks.error().toStdString();
  writeFile(server->path("PriceOb.abf"), "through socks");
  struct Case {
    FtpProxyKind kind;
    const char* mark;  // how libcurl reports the proxy in the log
  };
  const Case cases[] = {
      {FtpProxyKind::Socks4, "SOCKS4 communication"},
      {FtpProxyKind::Socks5, "SOCKS5 connect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark);
    // Both rounds use the same log and target paths. Removing the files makes sure that the
    // proxy's mark and the downloaded content come from the current round.
    QFile::remove(work.filePath("ftp.log"));
    QFile::remove(work.filePath("PriceOb.abf"));
    FtpConfig cfg = config();
    cfg.proxyKind = int(c.kind);
    cfg.proxyHost = socks.host();
    cfg.proxyPort = socks.port();
    cfg.proxyLogin = "proxyuser";
    cfg.proxyPassword = "Socks-Secret-11";
    FtpSession ftp(cfg);
    ASSERT_TRUE(ftp.connect()) << ftp.errorText().toStdString();
    ASSERT_TRUE(ftp.fetch("PriceOb.abf", work.filePath("PriceOb.abf"))) << ftp.errorText().toStdString();
    EXPECT_EQ(readFile(work.filePath("PriceOb.abf")), "through socks");
    ftp.close();
    EXPECT_TRUE(log().contains(c.mark, Qt::CaseInsensitive)) << log().toStdString();
    EXPECT_FALSE(log().contains(cfg.proxyPassword));
  }
}

TEST_F(FtpSessionTest, SocksProxyAccount) {
  startServer();
  SocksAccountProxy socks("proxyuser", "Socks-Secret-11");
  ASSERT_TRUE(socks.start()) << socks.error().toStdString();
  writeFile(server->path("PriceOb.abf"), "through socks");
  struct Case {
    FtpProxyKind kind;
    const char* password;
    bool works;
    const char* event;  // what the proxy saw of the request
  };
  // event is the first thing the proxy noted in the round. With SOCKS5 that is the outcome of the
  // login; with SOCKS4 it is the user ID and the address asked for.
  const Case cases[] = {
      {FtpProxyKind::Socks5, "Socks-Secret-11", true, "auth proxyuser ok"},
      {FtpProxyKind::Socks5, "Wrong-Secret-44", false, "auth proxyuser failed"},
      // SOCKS4 knows no password: the login goes as the user ID, and the
      // server name is resolved here (4) or by the proxy (4A).
      {FtpProxyKind::Socks4, "Socks-Secret-11", true, "socks4 proxyuser 127.0.0.1"},
      {FtpProxyKind::Socks4A, "Socks-Secret-11", true, "socks4a proxyuser localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    QFile::remove(work.filePath("got.abf"));
    // The proxy serves the four rounds and keeps adding to its events, so the round's own are
    // those after this position.
    const qsizetype before = socks.events().size();
    FtpConfig cfg = config();
    cfg.host = "localhost";
    cfg.proxyKind = int(c.kind);
    cfg.proxyHost = socks.host();
    cfg.proxyPort = socks.port();
    cfg.proxyLogin = socks.login();
    cfg.proxyPassword = QString::fromUtf8(c.password);
    FtpSession ftp(cfg);
    // Success means login and fetch together. With a wrong proxy password connect() already fails
    // and the fetch is not tried.
    EXPECT_EQ(ftp.connect() && ftp.fetch("PriceOb.abf", work.filePath("got.abf")), c.works)
        << ftp.errorText().toStdString();
    if (c.works) EXPECT_EQ(readFile(work.filePath("got.abf")), "through socks");
    ftp.close();
    const QStringList events = socks.events().mid(before);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first(), c.event);
    EXPECT_FALSE(log().contains(cfg.proxyPassword));
  }
}

TEST_F(FtpSessionTest, HttpTunnel) {
  if (HttpProxy::program().isEmpty()) GTEST_SKIP() << "tinyproxy is not installed";
  startServer();
  HttpProxy http("tunneluser", "Tunnel-Secret-22");
  ASSERT_TRUE(http.start()) << http.error().toStdString();
  writeFile(server->path("PriceOb.abf"), "through the tunnel");
  struct Case {
    HttpProxyAuth auth;
    const char* password;
    bool works;
  };
  // The proxy demands a login. Detect and Basic get through with the right password; None must
  // fail although the password is right, because it is not sent.
  const Case cases[] = {
      {HttpProxyAuth::Detect, "Tunnel-Secret-22", true},
      {HttpProxyAuth::Basic, "Tunnel-Secret-22", true},
      {HttpProxyAuth::Basic, "Wrong-Secret-33", false},
      {HttpProxyAuth::None, "Tunnel-Secret-22", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "auth " << int(c.auth) << " password " << c.password);
    QFile::remove(work.filePath("ftp.log"));
    FtpConfig cfg = config();
    cfg.proxyKind = int(FtpProxyKind::HttpTunnel);
    cfg.proxyAuth = int(c.auth);
    cfg.proxyHost = http.host();
    cfg.proxyPort = http.port();
    cfg.proxyLogin = http.login();
    cfg.proxyPassword = QString::fromUtf8(c.password);
    FtpSession ftp(cfg);
    EXPECT_EQ(ftp.connect() && ftp.fetch("PriceOb.abf", work.filePath("got.abf")), c.works)
        << ftp.errorText().toStdString();
    if (c.works) EXPECT_EQ(readFile(work.filePath("got.abf")), "through the tunnel");
    ftp.close();
    const QString text = log();
    EXPECT_TRUE(text.contains("CONNECT 127.0.0.1:")) << text.toStdString();
    EXPECT_FALSE(text.contains(cfg.proxyPassword));
    // Basic authentication sends "login:password" in Base64, which anyone can turn back, so that
    // form must stay out of the log just like the plain password.
    const QByteArray token = (http.login() + ":" + cfg.proxyPassword).toUtf8().toBase64();
    EXPECT_FALSE(text.contains(QString::fromLatin1(token)));
    EXPECT_FALSE(text.contains(server->password()));
  }
}

TEST_F(FtpSessionTest, FtpProxyLogsInAsUserAtHost) {
  // The "proxy" here is the server itself, which knows the account
  // "anna@files.example"; the server name is never looked up.
  FtpServerOptions options;
  options.user = "anna@files.example";
  startServer(options);
  writeFile(server->path("f.txt"), "via proxy");
  FtpConfig cfg = config();
  cfg.host = "files.example";
  cfg.port = 21;
  cfg.user = "anna";
  cfg.proxyKind = int(FtpProxyKind::FtpProxy);
  cfg.proxyHost = server->host();
  cfg.proxyPort = server->port();
  FtpSession ftp(cfg);
  ASSERT_TRUE(ftp.connect()) << ftp.errorText().toStdString();
  ASSERT_TRUE(ftp.fetch("f.txt", work.filePath("f.txt")));
  EXPECT_EQ(readFile(work.filePath("f.txt")), "via proxy");
  EXPECT_EQ(count("USER anna@files.example"), 1);
  EXPECT_FALSE(log().contains(server->password()));
}

TEST_F(FtpSessionTest, ProxyKindWithoutServerFails) {
  startServer();
  // Goes through the five proxy kinds with no proxy server set, and expects the same message for
  // each.
  for (int kind : {1, 2, 3, 4, 5}) {
    FtpConfig cfg = config();
    cfg.proxyKind = kind;
    FtpSession ftp(cfg);
    EXPECT_FALSE(ftp.connect()) << kind;
    EXPECT_EQ(ftp.errorText(), "Не указан прокси-сервер. Укажите его на вкладке «Сервис» или выберите прямое соединение.")
        << kind;
  }
  // Not one command in five attempts: the session stops at the missing setting and does not fall
  // back to a direct connection, which would have worked here.
  EXPECT_TRUE(server->commands().isEmpty());
}

}  // namespace

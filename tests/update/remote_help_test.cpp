// "Помощь": the default path, the alternative path with the Windows
// programs fetched and checked, and with the system's x11vnc.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

#include "Signing.h"
#include "support/Supplier.h"
#include "update/RemoteHelp.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Runs the remote-help routine against a local FTP server with a recording launcher in place of
// real program starts. The supplier settings carry the public half of `key`, and the same key
// publishes winvnc.exe, so a test begins from a state in which the alternative path succeeds and
// then breaks one thing.
class RemoteHelpTest : public ::testing::Test {
 protected:
  FtpServer ftp;
  TestClient c;
  SigningKey key;
  struct Launch {
    QString program;
    QStringList args;
    QString folder;
  };
  // Filled by the launcher that options() installs. It keeps growing until a test clears it, so
  // clear it before counting the starts of a further call.
  QList<Launch> launches;
  // The launcher's answer. With false the attempt is still recorded, but RemoteHelp is told that
  // the program did not start.
  bool launchWorks = true;

  // The server has to be running before the settings are pointed at it.
  void SetUp() override {
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    pointAt(c.ctx, &ftp, nullptr);
    layOut(ftp.root());
    setConfigValue(c.ctx.db, "RegistrationCode", "68501");
    c.ctx.supplier.updateSigningKey = key.publicText();
    c.ctx.supplier.helpRelayAddress = "relay.example";
    key.publish(ftp.path("winvnc.exe"), "vnc server");
    writeFile(ftp.path("ultravnc.ini"), "[Permissions]\r\n");
  }
  // `windows` selects the platform branch by option, so both branches run on one machine. The
  // launcher captures `this`, so the options must not outlive the fixture.
  RemoteHelpOptions options(bool alternative, bool windows) {
    RemoteHelpOptions o;
    o.alternative = alternative;
    o.windowsPrograms = windows;
    o.launch = [this](const QString& p, const QStringList& a, const QString& f) {
      launches.push_back({p, a, f});
      return launchWorks;
    };
    return o;
  }
  // Counts the FTP logins so far; an unchanged number between two calls means that the second one
  // did not log in.
  int logins() const { return int(ftp.commands().filter("USER ").size()); }
};

}  // namespace

TEST(RemoteHelpArguments, RelayForms) {
  // The port is not part of the relay setting: "relay.example" becomes "relay.example:5500" in
  // both argument lists.
  EXPECT_EQ(winvncArguments("68501", "relay.example"),
            (QStringList{"-sc_prompt", "-sc_exit", "-id:68501", "-connect", "relay.example:5500", "-run"}));
  const QStringList x = x11vncArguments("68501", "relay.example");
  // An ASSERT, because the next checks index the list and would read past its end if it were
  // shorter.
  ASSERT_GE(x.size(), 2);
  EXPECT_EQ(x[0], "-connect_or_exit");
  EXPECT_EQ(x[1], "repeater=ID:68501+relay.example:5500");
  EXPECT_TRUE(x.join(' ').contains("-accept popup"));
}

TEST_F(RemoteHelpTest, DefaultPath) {
  // Windows: the shipped installer, no server contact.
  EXPECT_TRUE(RemoteHelp(c.ctx, options(false, true)));
  ASSERT_EQ(launches.size(), 1);
  EXPECT_EQ(launches[0].program, c.program("TeamViewer_Setup_ru.exe"));
  // Here: the user is told the installer is for Windows.
  launches.clear();
  EXPECT_FALSE(RemoteHelp(c.ctx, options(false, false)));
  EXPECT_TRUE(launches.isEmpty());
  // Messages are not cleared between the two calls, so exactly one also shows that the Windows
  // start reported nothing.
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].contains("только в Windows"));
  EXPECT_EQ(logins(), 0);
}

TEST_F(RemoteHelpTest, WindowsProgramsFetchedOnceAndChecked) {
  ASSERT_TRUE(RemoteHelp(c.ctx, options(true, true))) << c.port.events.join("\n").toStdString();
  ASSERT_EQ(launches.size(), 1);
  EXPECT_EQ(launches[0].program, c.work("winvnc.exe"));
  EXPECT_EQ(launches[0].args, winvncArguments("68501", "relay.example"));
  EXPECT_EQ(launches[0].folder, c.ctx.workingFolder);
  // The settings file is fetched along with the program although it is never launched itself.
  EXPECT_TRUE(QFile::exists(c.work("ultravnc.ini")));
  EXPECT_EQ(c.port.messages.last(), "Сообщите оператору код сеанса: id:68501");

  // Second use: nothing is fetched.
  const int before = logins();
  launches.clear();
  ASSERT_TRUE(RemoteHelp(c.ctx, options(true, true)));
  // Compared with the count taken after the first use, which had to log in to fetch the files.
  EXPECT_EQ(logins(), before);
  EXPECT_EQ(launches.size(), 1);

  // A file changed in the working folder is not started and goes away.
  writeFile(c.work("winvnc.exe"), "vnc server, changed");
  launches.clear();
  c.port.messages.clear();
  EXPECT_FALSE(RemoteHelp(c.ctx, options(true, true)));
  EXPECT_TRUE(launches.isEmpty());
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].contains("проверку подписи"));
  // With the rejected copy deleted, a later call cannot take it for a program fetched earlier.
  EXPECT_FALSE(QFile::exists(c.work("winvnc.exe")));
}

TEST_F(RemoteHelpTest, TamperedOnTheServerIsNeverStarted) {
  struct Case {
    const char* what;
    std::function<void()> publish;
    const char* message;
  };
  // Each case breaks a different check: the content against the signature, the role in the
  // statement, and the version.
  const Case cases[] = {
      {"changed after signing", [&] { writeFile(ftp.path("winvnc.exe"), "someone else's program"); }, "не тот"},
      {"a genuine module served as winvnc.exe",
       [&] { key.publish(ftp.path("winvnc.exe"), "update module", "Update.exe"); }, "подписан как Update.exe"},
      {"older than this release", [&] { key.publish(ftp.path("winvnc.exe"), "old vnc server", "winvnc.exe", "1.9.1"); },
       "старее"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Restores a correctly signed file before each case changes it. The first case then overwrites
    // only the program, so the signature of "vnc server" stays beside other bytes.
    key.publish(ftp.path("winvnc.exe"), "vnc server");
    k.publish();
    c.port.messages.clear();
    EXPECT_FALSE(RemoteHelp(c.ctx, options(true, true)));
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_FALSE(QFile::exists(c.work("winvnc.exe")));
    EXPECT_TRUE(c.port.messages.join("\n").contains(k.message)) << c.port.messages.join("\n").toStdString();
    // The session code must not be shown after a refusal, since the user would pass it to the
    // operator with no program running.
    EXPECT_FALSE(c.port.messages.join("\n").contains("код сеанса"));
  }
}

TEST_F(RemoteHelpTest, SystemVncHere) {
  const bool started = RemoteHelp(c.ctx, options(true, false));
  // Stands before the skip below, so it is checked whether or not x11vnc is installed.
  EXPECT_EQ(logins(), 0);
  if (!started) {
    // Without the package the user is told so.
    EXPECT_TRUE(c.port.messages.value(0).contains("x11vnc"));
    GTEST_SKIP() << "x11vnc is not installed";
  }
  ASSERT_EQ(launches.size(), 1);
  EXPECT_TRUE(launches[0].program.endsWith("/x11vnc"));
  EXPECT_EQ(launches[0].args, x11vncArguments("68501", "relay.example"));
  EXPECT_EQ(c.port.messages.last(), "Сообщите оператору код сеанса: id:68501");

  launchWorks = false;
  c.port.messages.clear();
  EXPECT_FALSE(RemoteHelp(c.ctx, options(true, false)));
  // A single message means that the launch failure is reported in place of the session code, not
  // in addition to it.
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].startsWith("Не удается запустить программу"));
}

TEST_F(RemoteHelpTest, RefusedWithoutACodeOrRelay) {
  struct Case {
    const char* what;
    QString code, relay;
    const char* message;
  };
  const Case cases[] = {
      {"no client code", "", "relay.example", "Нет кода клиента"},
      {"code that would change the relay", "1+evil.example:80", "relay.example", "Неверный код клиента"},
      {"no relay", "68501", "", "адрес сервера помощи не задан в настройках поставщика"},
      {"relay with options", "68501", "-exec x", "Неверный адрес сервера помощи"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    setConfigValue(c.ctx.db, "RegistrationCode", k.code);
    c.ctx.supplier.helpRelayAddress = k.relay;
    c.port.messages.clear();
    launches.clear();
    EXPECT_FALSE(RemoteHelp(c.ctx, options(true, false)));
    EXPECT_FALSE(RemoteHelp(c.ctx, options(true, true)));
    EXPECT_TRUE(launches.isEmpty());
    ASSERT_EQ(c.port.messages.size(), 2);
    EXPECT_TRUE(c.port.messages[0].contains(k.message)) << c.port.messages[0].toStdString();
  }
}

// The system's x11vnc with these arguments reaches a relay on this machine
// and presents the session code in the repeater form.
TEST_F(RemoteHelpTest, X11vncReachesTheRelayUnderTheCode) {
  const QString x11vnc = QStandardPaths::findExecutable("x11vnc");
  const QString xvfb = QStandardPaths::findExecutable("Xvfb");
  if (x11vnc.isEmpty() || xvfb.isEmpty()) GTEST_SKIP() << "x11vnc or Xvfb is not installed";
  // The relay: takes one connection on 127.0.0.1:5500, prints the 250
  // bytes of the repeater's greeting, ends by itself.
  QProcess relay;
  relay.start("/usr/bin/python3",
              {"-c",
               "import socket,sys\n"
               "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
               "try:\n s.bind(('127.0.0.1',5500))\nexcept OSError:\n print('BUSY', flush=True); sys.exit(0)\n"
               "s.listen(1); s.settimeout(30); print('READY', flush=True)\n"
               "c,_=s.accept(); c.settimeout(30); d=b''\n"
               "while len(d)<250:\n b=c.recv(250-len(d))\n if not b: break\n d+=b\n"
               "print('GOT', d.rstrip(b'\\0').decode(), flush=True)\n"});
  // The script prints its first line only after bind has succeeded or failed, so waiting for
  // output also waits until the relay listens.
  ASSERT_TRUE(relay.waitForReadyRead(10000));
  const QByteArray first = relay.readLine().trimmed();
  if (first == "BUSY") GTEST_SKIP() << "port 5500 is taken";
  ASSERT_EQ(first, "READY");

  // A display of its own.
  QProcess display;
  int number = 0;
  // Begins at a random number from 90 to 489 and moves up to the first display without a socket
  // file, which makes a clash between parallel runs unlikely.
  for (number = 90 + QRandomGenerator::global()->bounded(400); number < 1000; ++number)
    if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) break;
  display.start(xvfb, {QStringLiteral(":%1").arg(number), "-nolisten", "tcp", "-screen", "0", "320x240x24"});
  ASSERT_TRUE(display.waitForStarted(10000));
  QElapsedTimer wait;
  wait.start();
  // A started Xvfb is not yet ready for clients; its socket file shows when it is. After 10
  // seconds the loop gives up and leaves the failure to the later assertions.
  while (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) && wait.elapsed() < 10000)
    QThread::msleep(20);

  c.ctx.supplier.helpRelayAddress = "127.0.0.1";
  QProcess vnc;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", QStringLiteral(":%1").arg(number));
  vnc.setProcessEnvironment(env);
  RemoteHelpOptions o = options(true, false);
  // Replaces the recording launcher with one that really starts x11vnc on the private display.
  // `vnc` belongs to the test, so it can be stopped at the end.
  o.launch = [&](const QString& program, const QStringList& args, const QString& folder) {
    vnc.setWorkingDirectory(folder);
    vnc.start(program, args);
    return vnc.waitForStarted(10000);
  };
  ASSERT_TRUE(RemoteHelp(c.ctx, o)) << c.port.messages.join("\n").toStdString();
  EXPECT_EQ(c.port.messages.last(), "Сообщите оператору код сеанса: id:68501");
  // Longer than the relay's 30-second wait for a connection: if none comes, the script ends by
  // itself and the next check fails on empty output.
  ASSERT_TRUE(relay.waitForFinished(40000));
  // The script strips trailing zero bytes, so a greeting of the 8 characters "ID:68501" and 242
  // zeros comes out as the bare code.
  EXPECT_EQ(relay.readAll().trimmed(), "GOT ID:68501");
  vnc.kill();
  vnc.waitForFinished(5000);
  display.kill();
  display.waitForFinished(5000);
}

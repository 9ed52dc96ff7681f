// The update module: where it fetches from, the replacement of the client
// with the supplier's signed file, against real FTP and SFTP servers, and
// kills at random moments of a running update.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QCoreApplication>
#include <QLabel>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <atomic>
#include <signal.h>
#include <sys/resource.h>
#include <thread>
#include <sodium.h>

#include "UpdateModule.h"
#include "UpdateWindow.h"
#include "core/UpdateSignature.h"
#include "core/Version.h"
#include "support/ServerFixture.h"

using namespace lomerin;
using namespace lomerin::module;
using namespace lomerin::test;

namespace {

// A fresh libsodium signing pair for each instance, so two instances stand for two unrelated
// signers. The buffers get their full size first because crypto_sign_keypair writes straight into
// them.
struct KeyPair {
  QByteArray pk = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
  QByteArray sk = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');
  KeyPair() {
    // sodium_init returns 0 the first time, 1 when the library is already initialised and -1 on
    // failure, so a second KeyPair in the process passes too.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pk.data()), reinterpret_cast<unsigned char*>(sk.data()));
  }
  // Base64, the form that both the UpdateSigningKey setting and the tool's verify command take.
  QString publicText() const { return QString::fromLatin1(pk.toBase64()); }
};

// Creates missing parent folders and replaces earlier content. A failed ASSERT leaves only this
// helper; the calling test goes on.
void put(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

// A missing file gives a marker instead of empty bytes, so a comparison tells it apart from an
// empty file and the failure text shows which it was.
QByteArray get(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A client executable that says which one it is; `padding` makes it large.
QByteArray clientProgram(const char* which, int padding = 0) {
  // The script for "v1" is 25 bytes long. Padding of n adds n + 3 bytes as a comment after `exit
  // 0`, so it changes the size and not what the script does.
  QByteArray b = QByteArray("#!/bin/sh\necho ") + which + "\nexit 0\n";
  if (padding > 0) b += "# " + QByteArray(padding, 'x') + "\n";
  return b;
}

// Publishes a client on the server with its signed statement, made by the
// supplier's tool with the given secret key file: signed as `role`, of
// `version` (this release unless given).
void publish(const QString& root, const QByteArray& program, const KeyPair& key, const QString& keyDir,
             const QString& role = "Client.exe", QString version = {}) {
  put(root + "/Client.exe", program);
  const QString secret = keyDir + "/secret.key";
  // Written once per `keyDir`: a later call with another key but the same folder would still sign
  // with the first key. A second signer therefore needs a folder of its own.
  if (!QFile::exists(secret)) put(secret, key.sk.toBase64() + "\n");
  // The running release is the lowest version the module accepts, so the default gives a file that
  // passes the version check.
  if (version.isEmpty()) version = programVersion();
  QProcess sign;
  sign.start(LOMERIN_SIGN_BINARY, {"sign", secret, root + "/Client.exe", "--role", role, "--version", version});
  ASSERT_TRUE(sign.waitForFinished(30000));
  ASSERT_EQ(sign.exitCode(), 0) << sign.readAllStandardError().toStdString();
}

// Runs the update inside the test process against a local FTP server. The program folder is a
// subfolder of `dir`, while the secret key and Supplier.ini lie beside it, so listings of the
// program folder show only what the module left there.
class ModuleUpdate : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  FtpServer ftp;
  KeyPair key;
  SupplierSettings supplier;
  QStringList messages;
  QString folder() const { return dir.filePath("program"); }
  QString at(const QString& name) const { return folder() + "/" + name; }

  void SetUp() override {
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    QDir().mkpath(folder());
    // Only the hosting server's values are set here, which is enough for an update with default
    // fields; tests of the own server fill in its values themselves.
    supplier.hostingFtpHost = QStringLiteral("127.0.0.1:%1").arg(ftp.port());
    supplier.hostingFtpAccount = ftp.user();
    supplier.hostingFtpPassword = ftp.password();
    supplier.updateSigningKey = key.publicText();
  }
  // The environment of a module run as a program: supplier settings that
  // name the test server and the key.
  QProcessEnvironment moduleEnvironment() {
    // Takes the host from `supplier` at the time of the call, so changes made to the settings
    // afterwards do not reach a module started with this environment.
    put(dir.filePath("Supplier.ini"),
        QStringLiteral("[Supplier]\nHostingFtpHost=%1\nHostingFtpAccount=%2\nHostingFtpPassword=%3\nUpdateSigningKey=%4\n")
            .arg(supplier.hostingFtpHost, ftp.user(), ftp.password(), key.publicText())
            .toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LOMERIN_SUPPLIER_INI", dir.filePath("Supplier.ini"));
    return env;
  }
  // Messages are appended over successive calls; a test that counts them clears the list first.
  bool update(const ModuleFields& fields = {}) {
    ModuleCallbacks cb;
    cb.message = [this](const QString& t) { messages << t; };
    return runUpdate(folder(), fields, supplier, cb, false);
  }
};

}  // namespace

TEST(ModuleEndpoint, FieldsAndBuiltInValues) {
  SupplierSettings s;
  s.ownServerSftpAddress = "sftp.example";
  s.ownServerAccount = "own";
  s.ownServerPassword = "own-pw";
  s.ownServerHostKey = "SHA256:abc";
  s.hostingFtpHost = "ftp.example";
  s.hostingFtpAccount = "host";
  s.hostingFtpPassword = "host-pw";
  struct Case {
    ModuleFields f;
    bool sftp;
    const char* host;
    int port;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {{"", "", "", "", true}, true, "sftp.example", 2222, "own", "own-pw"},
      {{"", "21", "", "", true}, true, "sftp.example", 21, "own", "own-pw"},
      {{"10.1.1.1:2200", "21", "", "", true}, true, "10.1.1.1", 2200, "own", "own-pw"},
      // A password without a login: the built-in account and password.
      {{"", "", "", "typed", true}, true, "sftp.example", 2222, "own", "own-pw"},
      {{"", "", "anna", "typed", true}, true, "sftp.example", 2222, "anna", "typed"},
      // FTP ignores the port field.
      {{"", "2222", "", "typed", false}, false, "ftp.example", 21, "host", "host-pw"},
      {{"my.server", "", "anna", "pw", false}, false, "my.server", 21, "anna", "pw"},
  };
  for (const Case& c : cases) {
    const ModuleEndpoint ep = moduleEndpoint(c.f, s);
    SCOPED_TRACE(c.f.server.toStdString() + " port " + c.f.port.toStdString());
    EXPECT_EQ(ep.sftp, c.sftp);
    EXPECT_EQ(ep.host, c.host);
    EXPECT_EQ(ep.port, c.port);
    EXPECT_EQ(ep.user, c.user);
    EXPECT_EQ(ep.password, c.password);
    // The host key matters only to SFTP, so FTP cases do not look at it.
    if (c.sftp) EXPECT_EQ(ep.hostKey, "SHA256:abc");
  }
}

TEST_F(ModuleUpdate, ReplacesTheClientAndKeepsThePreviousOne) {
  put(at(clientFileName()), clientProgram("v1"));
  publish(ftp.root(), clientProgram("v2"), key, dir.path());
  ASSERT_TRUE(update()) << messages.join("\n").toStdString();
  EXPECT_EQ(get(at(clientFileName())), clientProgram("v2"));
  EXPECT_EQ(get(at(previousClientName())), clientProgram("v1"));
  // The fetched program and its signature are working copies under the server's names and must be
  // gone once the client is replaced.
  EXPECT_FALSE(QFile::exists(at("Client.exe")));
  EXPECT_FALSE(QFile::exists(at("Client.exe.sig")));
  // The published file is written without execute permission, so the module has to set it itself;
  // without it the new client could not start on this system.
  EXPECT_TRUE(QFileInfo(at(clientFileName())).isExecutable());

  // A second update: the older predecessor gives way to the current client.
  QFile::remove(ftp.path("Client.exe.sig"));
  publish(ftp.root(), clientProgram("v3"), key, dir.path());
  ASSERT_TRUE(update()) << messages.join("\n").toStdString();
  EXPECT_EQ(get(at(clientFileName())), clientProgram("v3"));
  // Only one predecessor is kept: after v1, v2 and v3 the previous client is v2, and v1 is gone.
  EXPECT_EQ(get(at(previousClientName())), clientProgram("v2"));
  // The list is not cleared between the two updates, so this covers both.
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

TEST_F(ModuleUpdate, FirstInstallationMakesNoPreviousClient) {
  publish(ftp.root(), clientProgram("v1"), key, dir.path());
  ASSERT_TRUE(update()) << messages.join("\n").toStdString();
  EXPECT_EQ(get(at(clientFileName())), clientProgram("v1"));
  // With no client in place there is nothing to set aside, and the module must not treat that as
  // an error.
  EXPECT_FALSE(QFile::exists(at(previousClientName())));
}

TEST_F(ModuleUpdate, RefusesAFileTheSupplierDidNotSign) {
  put(at(clientFileName()), clientProgram("v1"));
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* message;
  };
  KeyPair stranger;
  const Case cases[] = {
      {"tampered after signing", [&] { put(ftp.path("Client.exe"), clientProgram("evil")); }, "проверку подписи"},
      {"signed with another key",
       [&] {
         // The other signer needs its own folder, since publish() would reuse the secret key
         // already stored in `dir`. The folder may vanish with the lambda because signing has
         // finished by then.
         QTemporaryDir other;
         publish(ftp.root(), clientProgram("evil"), stranger, other.path());
       },
       "проверку подписи"},
      {"signature file of garbage", [&] { put(ftp.path("Client.exe.sig"), "not a signature"); }, "проверку подписи"},
      {"no signature published", [&] { QFile::remove(ftp.path("Client.exe.sig")); }, "Ошибка "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round rebuilds a correctly signed v2 before the case spoils it. The old signature goes
    // first, so the one on the server can only come from this publish().
    QFile::remove(ftp.path("Client.exe.sig"));
    publish(ftp.root(), clientProgram("v2"), key, dir.path());
    c.arrange();
    messages.clear();
    EXPECT_FALSE(update());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(c.message)) << messages[0].toStdString();
    EXPECT_EQ(get(at(clientFileName())), clientProgram("v1"));
    // No previous client means that the refusal came before the client in place was moved, not
    // that it was moved and put back.
    EXPECT_FALSE(QFile::exists(at(previousClientName())));
    EXPECT_FALSE(QFile::exists(at("Client.exe")));
  }
  // Without a key nothing at all is taken.
  supplier.updateSigningKey.clear();
  QFile::remove(ftp.path("Client.exe.sig"));
  // The file is signed correctly here, so the refusal rests on the missing key alone.
  publish(ftp.root(), clientProgram("v2"), key, dir.path());
  messages.clear();
  EXPECT_FALSE(update());
  EXPECT_TRUE(messages.value(0).contains("UpdateSigningKey"));
  EXPECT_EQ(get(at(clientFileName())), clientProgram("v1"));
}

// A genuine signature of another file, or of an older build, is no
// licence: the statement must name the client's role, and its version must
// not be older than this module's release nor than the client in place.
TEST_F(ModuleUpdate, TakesOnlyAClientOfItsRoleAndNoOlderVersion) {
  struct Case {
    const char* what;
    const char* role;
    const char* version;
    bool taken;
    const char* message;
  };
  // The order matters, because each accepted case raises the installed version for those after it:
  // 1.9.95 is refused only because 1.9.99 was taken before. Versions compare by number, so 1.9.100
  // is newer than 1.9.99 although it sorts lower as text. An equal version is accepted.
  const Case cases[] = {
      {"the remote-help program", "winvnc.exe", "1.9.99", false, "подписан как winvnc.exe"},
      {"the update module", "Update.exe", "1.9.99", false, "подписан как Update.exe"},
      {"older than this release", "Client.exe", "1.9.93", false, "старее"},
      {"the next version", "Client.exe", "1.9.99", true, ""},
      {"older than the client in place", "Client.exe", "1.9.95", false, "старее версии 1.9.99"},
      {"a rollback signed as a higher version", "Client.exe", "1.9.100", true, ""},
      {"the same version again", "Client.exe", "1.9.100", true, ""},
  };
  put(at(clientFileName()), clientProgram("v0"));
  QByteArray installed = clientProgram("v0");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A running number makes each program different, so the check of the installed bytes shows
    // which round they came from.
    const QByteArray program = clientProgram(QByteArray::number(++n).constData());
    QFile::remove(ftp.path("Client.exe.sig"));
    publish(ftp.root(), program, key, dir.path(), c.role, c.version);
    messages.clear();
    EXPECT_EQ(update(), c.taken) << messages.join('\n').toStdString();
    // Follows what should be in place: a refused round must leave the program of the last accepted
    // one.
    if (c.taken) installed = program;
    EXPECT_EQ(get(at(clientFileName())), installed);
    EXPECT_FALSE(QFile::exists(at("Client.exe")));
    if (!c.taken) {
      ASSERT_EQ(messages.size(), 1);
      EXPECT_TRUE(messages[0].contains(c.message)) << messages[0].toStdString();
    }
  }
  // A signature of the bytes alone, the earlier form, is refused and says so.
  QFile::remove(ftp.path("Client.exe.sig"));
  const QByteArray program = clientProgram("bytes only");
  put(ftp.path("Client.exe"), program);
  QByteArray sig(crypto_sign_BYTES, '\0');
  // Signs the bare program bytes with the genuine key, so the signature itself is valid and only
  // the statement with role and version is missing. The length pointer may be null because a
  // detached signature has a fixed length.
  crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(program.constData()),
                       static_cast<unsigned long long>(program.size()),
                       reinterpret_cast<const unsigned char*>(key.sk.constData()));
  put(ftp.path("Client.exe.sig"), sig.toBase64() + "\n");
  messages.clear();
  EXPECT_FALSE(update());
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains("прежнего образца")) << messages[0].toStdString();
  EXPECT_EQ(get(at(clientFileName())), installed);
}

// The supplier's tool as scripts call it: a statement needs a role and a
// version, and its check says what the file is or why it is refused.
TEST(SignTool, SignAndVerifyFromTheCommandLine) {
  QTemporaryDir dir;
  KeyPair key;
  const QString secret = dir.filePath("secret.key");
  const QString file = dir.filePath("Client.exe");
  put(secret, key.sk.toBase64() + "\n");
  put(file, "#!/bin/sh\nexit 0\n");
  // Joins both output streams, so a case can look for its text without knowing which stream the
  // tool wrote it to.
  auto tool = [](const QStringList& args, QString* said = nullptr) {
    QProcess p;
    p.start(LOMERIN_SIGN_BINARY, args);
    p.waitForFinished(30000);
    if (said) *said = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitCode();
  };
  struct Case {
    QStringList args;
    int code;
    const char* says;
  };
  const QString pub = key.publicText();
  // The cases run in order: the verify cases read the signature made by the fourth one. Exit code
  // 2 stands for wrong usage, 1 for a refusal and 0 for success. The minimum 1.10 refuses 1.9.95
  // because 10 is greater than 9 in the second part.
  const Case cases[] = {
      {{"sign", secret, file}, 2, "usage"},
      {{"sign", secret, file, "--role", "Client.exe"}, 2, "usage"},
      {{"sign", secret, file, "--role", "Client.exe", "--version", "1.9.x"}, 1, "1.9.x"},
      {{"sign", secret, file, "--role", "Client.exe", "--version", "1.9.95"}, 0, ""},
      {{"verify", pub, file, "--role", "Client.exe"}, 0, "OK Client.exe 1.9.95"},
      {{"verify", pub, file, "--role", "Client.exe", "--min-version", "1.9.95"}, 0, "OK Client.exe 1.9.95"},
      {{"verify", pub, file, "--role", "Client.exe", "--min-version", "1.10"}, 1, "старее"},
      {{"verify", pub, file, "--role", "Update.exe"}, 1, "подписан как Client.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QString said;
    EXPECT_EQ(tool(c.args, &said), c.code) << said.toStdString();
    // An empty expected text is contained in any output, so that case checks the exit code alone.
    EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
  }
  const QByteArray statement = get(file + ".sig");
  // The size is that of the script: 10 bytes for the first line and 7 for "exit 0" with its line
  // end.
  EXPECT_TRUE(statement.startsWith("lomerin-signed-file 1\nrole: Client.exe\nversion: 1.9.95\nsize: 17\nsha256: "))
      << statement.toStdString();
  // Also 17 bytes long, so the size still agrees with the statement and only the hash can tell the
  // files apart.
  put(file, "#!/bin/sh\nexit 1\n");
  QString said;
  EXPECT_EQ(tool({"verify", pub, file, "--role", "Client.exe"}, &said), 1);
  EXPECT_TRUE(said.contains("не тот, что подписан")) << said.toStdString();
}

// A process that keeps putting an unsigned file in the place of the fetched
// one while the module checks and replaces: the client in place is always
// the old one or the signed one.
TEST_F(ModuleUpdate, FileSwappedDuringTheReplacementIsNeverInstalled) {
  const QByteArray evil = clientProgram("evil");
  // 256 KiB of padding makes the check take longer, which gives the swapper more chance to hit it.
  const QByteArray good = clientProgram("good", 256 << 10);
  // Signed once outside the program folder and copied in for each round, so the rounds do not wait
  // for the signing tool.
  put(dir.filePath("signed/Client.exe"), good);
  {
    QProcess sign;
    put(dir.filePath("secret.key"), key.sk.toBase64() + "\n");
    sign.start(LOMERIN_SIGN_BINARY, {"sign", dir.filePath("secret.key"), dir.filePath("signed/Client.exe"), "--role",
                                     "Client.exe", "--version", programVersion()});
    ASSERT_TRUE(sign.waitForFinished(30000));
    ASSERT_EQ(sign.exitCode(), 0);
  }
  const QString fetched = at("Client.exe");
  int swappedIn = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    put(at(clientFileName()), clientProgram("old"));
    QFile::remove(at(signatureNameFor(clientFileName())));
    // QFile::copy does not overwrite an existing file, so whatever the last round left has to be
    // removed before copying.
    QFile::remove(fetched);
    ASSERT_TRUE(QFile::copy(dir.filePath("signed/Client.exe"), fetched));
    QFile::remove(at("Client.exe.sig"));
    ASSERT_TRUE(QFile::copy(dir.filePath("signed/Client.exe.sig"), at("Client.exe.sig")));
    std::atomic<bool> stop{false};
    // Writes the unsigned file under another name and renames it over the fetched one. A rename
    // replaces the name in one step, so the module meets either whole file and never a
    // half-written one.
    std::thread swapper([&] {
      const QByteArray tmp = QFile::encodeName(at("swap.tmp"));
      const QByteArray target = QFile::encodeName(fetched);
      // Begins after a pause that grows each round, to meet the check or
      // the rename.
      QThread::usleep(unsigned(round * 150));
      // The limit on the count ends the thread even without the stop flag. The pause before the
      // loop runs from 0 in the first round to 2850 microseconds in the last.
      for (int i = 0; i < 2000 && !stop; ++i) {
        QFile f(QString::fromLocal8Bit(tmp));
        if (f.open(QIODevice::WriteOnly)) f.write(evil);
        f.close();
        ::rename(tmp.constData(), target.constData());
      }
    });
    QString error;
    // The result is not checked, because both outcomes are allowed: a refusal when the swap came
    // first, an installation when it came too late.
    replaceClient(folder(), key.publicText(), &error);
    stop = true;
    // The thread uses this round's local variables by reference, so it must end before they go out
    // of scope.
    swapper.join();
    const QByteArray now = get(at(clientFileName()));
    EXPECT_TRUE(now == good || now == clientProgram("old")) << now.left(40).toStdString();
    // Counts the rounds in which the old client stayed.
    if (now != good) ++swappedIn;
  }
  // How many rounds are refused depends on timing, so the number is recorded for the report and
  // not asserted.
  RecordProperty("refused_rounds", swappedIn);
}

// The check reads the file in pieces: under a 1 GiB address-space limit
// the module updates as it does without one.
TEST_F(ModuleUpdate, CheckFitsInALimitedAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
#endif
  put(at(clientFileName()), clientProgram("v1"));
  publish(ftp.root(), "#!/bin/sh\nexit 0\n", key, dir.path());
  const QProcessEnvironment env = moduleEnvironment();
  QProcess p;
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(folder());
  // Runs in the child between fork and exec, so the limit holds for the module and not for the
  // test process.
  p.setChildProcessModifier([] {
    const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
    ::setrlimit(RLIMIT_AS, &limit);
  });
  p.start(LOMERIN_UPDATE_BINARY, {"--batch"});
  ASSERT_TRUE(p.waitForFinished(60000));
  // Checked apart from the exit code, which means nothing for a process that crashed, as one might
  // on running out of address space.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString() << p.readAllStandardError().toStdString();
  EXPECT_EQ(get(at(clientFileName())), "#!/bin/sh\nexit 0\n");
}

TEST_F(ModuleUpdate, FailedConnectionLeavesTheFolderAsItWas) {
  put(at(clientFileName()), clientProgram("v1"));
  publish(ftp.root(), clientProgram("v2"), key, dir.path());
  ModuleFields f;
  f.login = "nobody";
  f.password = "wrong";
  EXPECT_FALSE(update(f));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("Ошибка ")) << messages[0].toStdString();
  // Comparing the whole file list also catches a partial download or a leftover signature, not
  // just a changed client.
  EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{clientFileName()});
  // A server field that would change the transfer's address.
  for (const char* server : {"evil.example/x?", "user@evil.example", ""}) {
    messages.clear();
    f.server = server;
    // An empty field falls back to the built-in host, so that has to be emptied too. It comes last
    // in the list because the setting is not restored.
    if (!*server) supplier.hostingFtpHost.clear();
    EXPECT_FALSE(update(f)) << server;
    EXPECT_TRUE(messages.value(0).startsWith("Неверный адрес сервера")) << messages.value(0).toStdString();
  }
  EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{clientFileName()});
}

TEST_F(ModuleUpdate, OverSftpWithTheHostKeyChecked) {
  SftpServer sftp;
  ASSERT_TRUE(sftp.start()) << sftp.error().toStdString();
  supplier.ownServerSftpAddress = QStringLiteral("127.0.0.1:%1").arg(sftp.port());
  supplier.ownServerAccount = sftp.user();
  supplier.ownServerPassword = sftp.password();
  supplier.ownServerHostKey = sftp.fingerprint();
  put(at(clientFileName()), clientProgram("v1"));
  publish(sftp.root(), clientProgram("v2"), key, dir.path());
  ModuleFields f;
  f.sftp = true;
  ASSERT_TRUE(update(f)) << messages.join("\n").toStdString();
  EXPECT_EQ(get(at(clientFileName())), clientProgram("v2"));

  // Another host key: no connection at all.
  supplier.ownServerHostKey = "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  messages.clear();
  EXPECT_FALSE(update(f));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("Не удалось подключиться к серверу обновлений по SFTP.")) << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains("Для службы поддержки: ")) << messages[0].toStdString();
  // A file that is not there.
  supplier.ownServerHostKey = sftp.fingerprint();
  QFile::remove(sftp.path("Client.exe"));
  messages.clear();
  EXPECT_FALSE(update(f));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("Ошибка полчучения файла Накладных ")) << messages[0].toStdString();
  // In Russian, with what to do; libcurl's English only on the support line.
  EXPECT_TRUE(messages[0].contains("нет на сервере обновлений")) << messages[0].toStdString();
  EXPECT_TRUE(messages[0].section("Для службы поддержки:", 0, 0).contains("Повторите обновление позже"));
  // (The file's name aside.)
  EXPECT_FALSE(messages[0].section("Для службы поддержки:", 0, 0).remove(QRegularExpression("\"[^\"]*\"")).contains(
      QRegularExpression("[A-Za-z]{4,}")))
      << messages[0].toStdString();
  EXPECT_EQ(get(at(clientFileName())), clientProgram("v2"));
}

TEST_F(ModuleUpdate, WindowOwnServerBoxFillsAndClearsTheFields) {
  // The own server is the test server; the hosting one is nowhere.
  supplier.ownServerFtpHost = supplier.hostingFtpHost;
  supplier.ownServerAccount = ftp.user();
  supplier.ownServerPassword = ftp.password();
  supplier.hostingFtpHost = QStringLiteral("127.0.0.1:%1").arg(freeLoopbackPort());
  put(at(clientFileName()), clientProgram("v1"));
  publish(ftp.root(), clientProgram("v2"), key, dir.path());
  TForm2 form(folder(), supplier);
  form.startClient = false;
  EXPECT_EQ(form.windowTitle(), "Модуль обновления");
  EXPECT_TRUE(form.CheckBox1->isChecked());
  EXPECT_TRUE(form.Edit1->text().isEmpty());
  // What the empty fields stand for is shown in them, and what to press.
  EXPECT_EQ(form.Edit1->placeholderText(), supplier.hostingFtpHost);
  EXPECT_FALSE(form.Edit2->placeholderText().isEmpty());
  EXPECT_TRUE(form.HintLabel->text().contains("Нажмите «Обновить программу»"));
  // The hint is seen whole: the window is as tall as its lines.
  form.show();
  QCoreApplication::processEvents();
  EXPECT_GE(form.HintLabel->height(), form.HintLabel->heightForWidth(form.HintLabel->width()));
  form.hide();
  form.SFtpCheckBox->setChecked(true);
  EXPECT_EQ(form.Edit1->placeholderText(), supplier.ownServerSftpAddress.isEmpty() ? QString("сервер поставщика")
                                                                                   : supplier.ownServerSftpAddress);
  form.SFtpCheckBox->setChecked(false);
  form.CheckBox1->click();
  EXPECT_FALSE(form.CheckBox1->isChecked());
  EXPECT_TRUE(form.Edit1->text().isEmpty() && form.Edit2->text().isEmpty() && form.Edit4->text().isEmpty());
  form.CheckBox1->click();
  EXPECT_EQ(form.Edit1->text(), supplier.ownServerFtpHost);
  EXPECT_EQ(form.Edit2->text(), ftp.user());
  EXPECT_EQ(form.Edit4->text(), ftp.password());
  EXPECT_EQ(form.Edit2->echoMode(), QLineEdit::Password);
  form.Button1Click();
  EXPECT_EQ(get(at(clientFileName())), clientProgram("v2"));
  EXPECT_TRUE(form.Button1->isEnabled());
}

// kill -9 of the running module at random moments: the folder always holds
// a client that starts, the old or the new one.
TEST_F(ModuleUpdate, KilledAtRandomMomentsLeavesAClientThatStarts) {
  // Large files stretch the download, the check and the replacement, so that random kills have
  // more of each to land in.
  const QByteArray oldClient = clientProgram("old", 4 << 20);
  const QByteArray newClient = clientProgram("new", 6 << 20);
  publish(ftp.root(), newClient, key, dir.path());
  const QProcessEnvironment env = moduleEnvironment();
  auto startModule = [&](QProcess& p) {
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder());
    p.start(LOMERIN_UPDATE_BINARY, {"--batch"});
    return p.waitForStarted(10000);
  };
  // Really runs the client, so a file that is missing or not executable counts as a failure too.
  // `said` is set only on success.
  auto clientStarts = [&](QByteArray* said) {
    QProcess c;
    c.start(at(clientFileName()), {});
    if (!c.waitForFinished(10000) || c.exitCode() != 0) return false;
    *said = c.readAllStandardOutput().trimmed();
    return true;
  };

  // How long a whole run takes here, to spread the kills over it.
  put(at(clientFileName()), oldClient);
  // put() creates the file without execute permission, and the old client must be able to start if
  // the kill comes before the replacement.
  QFile::setPermissions(at(clientFileName()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QElapsedTimer timer;
  timer.start();
  {
    QProcess p;
    ASSERT_TRUE(startModule(p));
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
  }
  // At least 20 ms, so the kills have a range to spread over even if the measured run is very
  // short.
  const qint64 runMs = std::max<qint64>(timer.elapsed(), 20);

  const int kills = 8;
  int sawNew = 0;
  for (int i = 0; i < kills; ++i) {
    QFile::remove(at(previousClientName()));
    QFile::remove(at(clientFileName()));
    put(at(clientFileName()), oldClient);
    QFile::setPermissions(at(clientFileName()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess p;
    ASSERT_TRUE(startModule(p));
    // The upper bound is excluded, so adding one allows delays from 0 up to and including the full
    // measured time.
    const qint64 delay = QRandomGenerator::global()->bounded(runMs + 1);
    // Serves as the delay, but returns early if the module finishes first.
    p.waitForFinished(int(delay));
    // The state check is needed: processId() is 0 for a process that has ended, and kill with 0
    // would signal the test's own process group.
    if (p.state() != QProcess::NotRunning) ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished(10000);
    QByteArray said;
    SCOPED_TRACE(QStringLiteral("kill %1 after %2 ms").arg(i).arg(delay).toStdString());
    ASSERT_TRUE(clientStarts(&said));
    // Either client is right, depending on when the kill came; anything else would mean a mixed or
    // damaged file.
    ASSERT_TRUE(said == "old" || said == "new") << said.toStdString();
    if (said == "new") ++sawNew;
    // A later run finishes the update from whatever the kill left.
    QProcess again;
    ASSERT_TRUE(startModule(again));
    ASSERT_TRUE(again.waitForFinished(60000));
    ASSERT_EQ(again.exitCode(), 0) << again.readAllStandardOutput().toStdString();
    ASSERT_TRUE(clientStarts(&said));
    EXPECT_EQ(said, "new");
    // Nothing of the broken run stays in the folder.
    QStringList left = QDir(folder()).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(clientFileName());
    left.removeAll(previousClientName());
    // The signature of the installed client belongs in the folder beside it, so it does not count
    // as a leftover.
    left.removeAll(signatureNameFor(clientFileName()));
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
  }
  // Shows in the report how many kills came after the new client was in place; it varies from run
  // to run, so nothing is asserted about it.
  RecordProperty("killed_after_replacement", sawNew);
}

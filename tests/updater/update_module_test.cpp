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
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>

#include "UpdateModule.h"
#include "UpdateWindow.h"
#include "core/UpdateSignature.h"
#include "support/ServerFixture.h"

using namespace lomerin;
using namespace lomerin::module;
using namespace lomerin::test;

namespace {

struct KeyPair {
  QByteArray pk = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
  QByteArray sk = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');
  KeyPair() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pk.data()), reinterpret_cast<unsigned char*>(sk.data()));
  }
  QString publicText() const { return QString::fromLatin1(pk.toBase64()); }
};

void put(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

QByteArray get(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A client executable that says which one it is; `padding` makes it large.
QByteArray clientProgram(const char* which, int padding = 0) {
  QByteArray b = QByteArray("#!/bin/sh\necho ") + which + "\nexit 0\n";
  if (padding > 0) b += "# " + QByteArray(padding, 'x') + "\n";
  return b;
}

// Publishes a client on the server with its signature (made by the
// supplier's tool with the given secret key file).
void publish(const QString& root, const QByteArray& program, const KeyPair& key, const QString& keyDir) {
  put(root + "/Client.exe", program);
  const QString secret = keyDir + "/secret.key";
  if (!QFile::exists(secret)) put(secret, key.sk.toBase64() + "\n");
  QProcess sign;
  sign.start(LOMERIN_SIGN_BINARY, {"sign", secret, root + "/Client.exe"});
  ASSERT_TRUE(sign.waitForFinished(30000));
  ASSERT_EQ(sign.exitCode(), 0) << sign.readAllStandardError().toStdString();
}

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
    supplier.hostingFtpHost = QStringLiteral("127.0.0.1:%1").arg(ftp.port());
    supplier.hostingFtpAccount = ftp.user();
    supplier.hostingFtpPassword = ftp.password();
    supplier.updateSigningKey = key.publicText();
  }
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
    if (c.sftp) EXPECT_EQ(ep.hostKey, "SHA256:abc");
  }
}

TEST_F(ModuleUpdate, ReplacesTheClientAndKeepsThePreviousOne) {
  put(at(clientFileName()), clientProgram("v1"));
  publish(ftp.root(), clientProgram("v2"), key, dir.path());
  ASSERT_TRUE(update()) << messages.join("\n").toStdString();
  EXPECT_EQ(get(at(clientFileName())), clientProgram("v2"));
  EXPECT_EQ(get(at(previousClientName())), clientProgram("v1"));
  EXPECT_FALSE(QFile::exists(at("Client.exe")));
  EXPECT_FALSE(QFile::exists(at("Client.exe.sig")));
  EXPECT_TRUE(QFileInfo(at(clientFileName())).isExecutable());

  // A second update: the older predecessor gives way to the current client.
  QFile::remove(ftp.path("Client.exe.sig"));
  publish(ftp.root(), clientProgram("v3"), key, dir.path());
  ASSERT_TRUE(update()) << messages.join("\n").toStdString();
  EXPECT_EQ(get(at(clientFileName())), clientProgram("v3"));
  EXPECT_EQ(get(at(previousClientName())), clientProgram("v2"));
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

TEST_F(ModuleUpdate, FirstInstallationMakesNoPreviousClient) {
  publish(ftp.root(), clientProgram("v1"), key, dir.path());
  ASSERT_TRUE(update()) << messages.join("\n").toStdString();
  EXPECT_EQ(get(at(clientFileName())), clientProgram("v1"));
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
         QTemporaryDir other;
         publish(ftp.root(), clientProgram("evil"), stranger, other.path());
       },
       "проверку подписи"},
      {"signature file of garbage", [&] { put(ftp.path("Client.exe.sig"), "not a signature"); }, "проверку подписи"},
      {"no signature published", [&] { QFile::remove(ftp.path("Client.exe.sig")); }, "Ошибка "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(ftp.path("Client.exe.sig"));
    publish(ftp.root(), clientProgram("v2"), key, dir.path());
    c.arrange();
    messages.clear();
    EXPECT_FALSE(update());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(c.message)) << messages[0].toStdString();
    EXPECT_EQ(get(at(clientFileName())), clientProgram("v1"));
    EXPECT_FALSE(QFile::exists(at(previousClientName())));
    EXPECT_FALSE(QFile::exists(at("Client.exe")));
  }
  // Without a key nothing at all is taken.
  supplier.updateSigningKey.clear();
  QFile::remove(ftp.path("Client.exe.sig"));
  publish(ftp.root(), clientProgram("v2"), key, dir.path());
  messages.clear();
  EXPECT_FALSE(update());
  EXPECT_TRUE(messages.value(0).contains("UpdateSigningKey"));
  EXPECT_EQ(get(at(clientFileName())), clientProgram("v1"));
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
  EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{clientFileName()});
  // A server field that would change the transfer's address.
  for (const char* server : {"evil.example/x?", "user@evil.example", ""}) {
    messages.clear();
    f.server = server;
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
  EXPECT_TRUE(messages[0].startsWith("Sftp connection failed with message [")) << messages[0].toStdString();
  // A file that is not there.
  supplier.ownServerHostKey = sftp.fingerprint();
  QFile::remove(sftp.path("Client.exe"));
  messages.clear();
  EXPECT_FALSE(update(f));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("Ошибка полчучения файла Накладных ")) << messages[0].toStdString();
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
  const QByteArray oldClient = clientProgram("old", 4 << 20);
  const QByteArray newClient = clientProgram("new", 6 << 20);
  publish(ftp.root(), newClient, key, dir.path());
  put(dir.filePath("Supplier.ini"),
      QStringLiteral("[Supplier]\nHostingFtpHost=%1\nHostingFtpAccount=%2\nHostingFtpPassword=%3\nUpdateSigningKey=%4\n")
          .arg(supplier.hostingFtpHost, ftp.user(), ftp.password(), key.publicText())
          .toUtf8());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LOMERIN_SUPPLIER_INI", dir.filePath("Supplier.ini"));
  auto startModule = [&](QProcess& p) {
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder());
    p.start(LOMERIN_UPDATE_BINARY, {"--batch"});
    return p.waitForStarted(10000);
  };
  auto clientStarts = [&](QByteArray* said) {
    QProcess c;
    c.start(at(clientFileName()), {});
    if (!c.waitForFinished(10000) || c.exitCode() != 0) return false;
    *said = c.readAllStandardOutput().trimmed();
    return true;
  };

  // How long a whole run takes here, to spread the kills over it.
  put(at(clientFileName()), oldClient);
  QFile::setPermissions(at(clientFileName()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QElapsedTimer timer;
  timer.start();
  {
    QProcess p;
    ASSERT_TRUE(startModule(p));
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
  }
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
    const qint64 delay = QRandomGenerator::global()->bounded(runMs + 1);
    p.waitForFinished(int(delay));
    if (p.state() != QProcess::NotRunning) ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished(10000);
    QByteArray said;
    SCOPED_TRACE(QStringLiteral("kill %1 after %2 ms").arg(i).arg(delay).toStdString());
    ASSERT_TRUE(clientStarts(&said));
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
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
  }
  RecordProperty("killed_after_replacement", sawNew);
}

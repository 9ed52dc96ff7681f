// "Обновление", the client's half: the database flags, the offered update
// module (signed or not, for its role and version, swapped or not), and the
// start of the module, against a real FTP server.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

#include "Signing.h"
#include "support/Supplier.h"
#include "core/Text.h"
#include "price/PriceUpdate.h"
#include "update/ProgramUpdate.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

struct Launch {
  QString program;
  QStringList args;
  QString folder;
};

class ProgramUpdateTest : public ::testing::Test {
 protected:
  FtpServer ftp;
  TestClient c;
  SigningKey key;
  QList<Launch> launches;
  bool launchWorks = true;
  ProgramLauncher launcher = [this](const QString& p, const QStringList& a, const QString& f) {
    launches.push_back({p, a, f});
    return launchWorks;
  };
  QString module() const { return c.program(updateModuleFileName()); }

  void SetUp() override {
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    pointAt(c.ctx, &ftp, nullptr);
    layOut(ftp.root());
    setConfigValue(c.ctx.db, "RegistrationCode", "68501");
    // The update always goes over FTP, whatever the SFTP box says.
    c.ctx.sftpChecked = true;
    c.ctx.supplier.updateSigningKey = key.publicText();
    writeFile(module(), "installed module");
  }
  ProgramUpdateResult run() { return ProgrammUpdate(c.ctx, launcher); }
  bool fetched(const QString& name) const { return ftp.commands().contains("RETR " + name); }
};

}  // namespace

TEST(DatabaseFlags, OnlyPlainKeyNamesBecomeKeys) {
  const std::pair<const char*, bool> cases[] = {
      {"ModifyPrice", true},  {"ModifyAnnouncement", true}, {"Modify_2", true}, {"", false},
      {"2Modify", false},     {"Key=1", false},             {"[Proxy]", false}, {"a b", false},
      {"..\\evil", false},    {"Ключ", false},              {"x;y", false},
  };
  for (const auto& [line, ok] : cases) EXPECT_EQ(plainKeyName(line), ok) << line;
}

TEST_F(ProgramUpdateTest, FlagsWrittenThenTheModuleStarted) {
  writeFile(ftp.path("DbModify.abf"),
            "ModifyPrice\r\nModifyAnnouncement\r\nServer=evil\r\n[Proxy]\r\n\r\nenable\r\n");
  c.ctx.settings.writeInteger("DataBase", "ModifyPrice", 0);
  ASSERT_EQ(run(), ProgramUpdateResult::Started) << c.port.events.join("\n").toStdString();
  EXPECT_EQ(c.ctx.settings.readInteger("DataBase", "ModifyPrice", 0), 1);
  EXPECT_EQ(c.ctx.settings.readInteger("DataBase", "ModifyAnnouncement", 0), 1);
  EXPECT_EQ(c.ctx.settings.readInteger("DataBase", "enable", 0), 1);
  EXPECT_FALSE(c.ctx.settings.hasKey("DataBase", "Server=evil"));
  EXPECT_FALSE(c.ctx.settings.hasKey("DataBase", "Server"));
  EXPECT_FALSE(c.ctx.settings.readBool("Proxy", "enable", false));
  EXPECT_FALSE(QFile::exists(c.work("DbModify.abf")));
  // No "updateU": no question, the installed module is started at once.
  EXPECT_TRUE(c.port.questions.isEmpty());
  ASSERT_EQ(launches.size(), 1);
  EXPECT_EQ(launches[0].program, module());
  EXPECT_TRUE(launches[0].args.isEmpty());
  EXPECT_EQ(launches[0].folder, c.ctx.programFolder);
  EXPECT_FALSE(fetched("Update.exe"));
}

TEST_F(ProgramUpdateTest, OfferedModule) {
  struct Case {
    const char* what;
    bool answer;
    bool tamper;
    QByteArray moduleAfter;
    const char* message;  // empty: none
  };
  const Case cases[] = {
      {"yes, signed", true, false, "new module", ""},
      {"no", false, false, "installed module", ""},
      {"yes, tampered", true, true, "installed module", "не прошёл проверку подписи"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    writeFile(module(), "installed module");
    writeFile(ftp.path("updateU"), "1");
    key.publish(ftp.path("Update.exe"), "new module");
    if (k.tamper) writeFile(ftp.path("Update.exe"), "new module with something inside");
    QFile::remove(c.work("Log.txt"));
    c.port.events.clear();
    c.port.messages.clear();
    c.port.questions.clear();
    c.port.answers = {k.answer};
    launches.clear();
    const int retrBefore = int(ftp.commands().filter("RETR Update.exe").size());

    ASSERT_EQ(run(), ProgramUpdateResult::Started);
    EXPECT_EQ(c.port.questions, QStringList{"Требуется обновление Модуля обновлений. Обновить?"});
    EXPECT_EQ(readFile(module()), k.moduleAfter);
    EXPECT_EQ(int(ftp.commands().filter("RETR Update.exe").size()) > retrBefore, k.answer);
    if (*k.message) {
      ASSERT_EQ(c.port.messages.size(), 1);
      EXPECT_TRUE(c.port.messages[0].contains(k.message)) << c.port.messages[0].toStdString();
    } else {
      EXPECT_TRUE(c.port.messages.isEmpty()) << c.port.messages.join("\n").toStdString();
    }
    // The fetched files never stay in the working folder.
    EXPECT_FALSE(QFile::exists(c.work("Update.exe")));
    EXPECT_FALSE(QFile::exists(c.work("Update.exe.sig")));
    EXPECT_EQ(decodeText(readFile(c.work("Log.txt"))).contains("Обновление;Запущен модуль обновления;"), k.answer);
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches[0].program, module());
  }
}

TEST_F(ProgramUpdateTest, ModuleMissingOnTheServerIsReported) {
  writeFile(ftp.path("updateU"), "1");
  c.port.answers = {true};
  ASSERT_EQ(run(), ProgramUpdateResult::Started);
  EXPECT_TRUE(c.port.messages.isEmpty()) << c.port.messages.join("\n").toStdString();
  // A module without its signature is not taken.
  writeFile(ftp.path("Update.exe"), "new module");
  c.port.answers = {true};
  ASSERT_EQ(run(), ProgramUpdateResult::Started);
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].startsWith("Ошибка ")) << c.port.messages[0].toStdString();
  EXPECT_EQ(readFile(module()), "installed module");
}

TEST_F(ProgramUpdateTest, ModuleThatCannotStartIsToldAndTheClientStays) {
  launchWorks = false;
  EXPECT_EQ(run(), ProgramUpdateResult::NotStarted);
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].startsWith("Не удается запустить модуль обновления")) << c.port.messages[0].toStdString();
}

TEST_F(ProgramUpdateTest, NoSessionNoStart) {
  ftp.stop();
  EXPECT_EQ(run(), ProgramUpdateResult::NoSession);
  EXPECT_TRUE(launches.isEmpty());
  EXPECT_FALSE(c.port.messages.isEmpty());
}

// The price update's "Да" to the version question hands over to the
// program update, which opens its own FTP session although SFTP is chosen.
TEST_F(ProgramUpdateTest, PriceUpdateHandsOver) {
  // One account on both servers of the own server.
  SftpServerOptions so;
  so.user = ftp.user();
  so.password = ftp.password();
  SftpServer sftp(so);
  ASSERT_TRUE(sftp.start()) << sftp.error().toStdString();
  pointAt(c.ctx, &ftp, &sftp);
  layOut(sftp.root());
  writeFile(sftp.path("update"), "1");
  writeFile(sftp.path("version"), "2.0.1\r\n");
  c.port.answers = {true};
  PriceUpdateOptions o;
  o.updateCheck = true;
  ProgramUpdateResult result = ProgramUpdateResult::NoSession;
  o.startProgramUpdate = [&] { result = ProgrammUpdate(c.ctx, launcher); };
  EXPECT_EQ(UpdatePriceList(c.ctx, o), PriceUpdateResult::ProgramUpdate) << c.port.events.join("\n").toStdString();
  EXPECT_EQ(result, ProgramUpdateResult::Started);
  EXPECT_TRUE(ftp.commands().contains("RETR DbModify.abf") || ftp.commands().contains("SIZE /DbModify.abf"));
  ASSERT_EQ(launches.size(), 1);
}

// Installed from a package (share/lomerin/package beside the bin folder):
// "Обновление" fetches and starts nothing, whatever the server offers, and
// says where updates come from and which version the supplier offers.
TEST_F(ProgramUpdateTest, PackageInstallTellsInsteadOfUpdating) {
  c.ctx.programFolder = c.root() + "/usr/bin";
  writeFile(c.ctx.programFolder + "/" + updateModuleFileName(), "installed module");
  writeFile(c.root() + "/usr/share/lomerin/package", "lomerin\n");
  writeFile(ftp.path("updateU"), "1");
  key.publish(ftp.path("Update.exe"), "new module");
  struct Case {
    const char* version;  // nullptr: no "version" file
    const char* told;
  };
  const Case cases[] = {
      {"2.0.1\r\n", "Поставщик предлагает версию 2.0.1, установлена версия 1.9.94."},
      {"1.9.94\r\n", "Установлена версия 1.9.94; другой версии поставщик сейчас не предлагает."},
      {nullptr, "Установлена версия 1.9.94; другой версии поставщик сейчас не предлагает."},
      {"2.0\x1b[2J\r\n", "Поставщик предлагает версию 2.0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.version ? k.version : "no version file");
    QFile::remove(ftp.path("version"));
    if (k.version) writeFile(ftp.path("version"), k.version);
    c.port.messages.clear();
    c.port.answers = {true};
    launches.clear();
    EXPECT_EQ(run(), ProgramUpdateResult::PackageInstall);
    ASSERT_EQ(c.port.messages.size(), 1);
    const QString& text = c.port.messages[0];
    EXPECT_TRUE(text.startsWith("Программа установлена из пакета системы: её новые версии приходят вместе с "
                                "обновлениями системы"))
        << text.toStdString();
    EXPECT_TRUE(text.contains(k.told)) << text.toStdString();
    EXPECT_FALSE(text.contains(QChar(0x1b)));  // the server's text is shown as plain text
    EXPECT_TRUE(c.port.questions.isEmpty());
    EXPECT_TRUE(launches.isEmpty());
  }
  EXPECT_FALSE(fetched("Update.exe"));
  EXPECT_EQ(readFile(c.ctx.programFolder + "/" + updateModuleFileName()), "installed module");
  EXPECT_FALSE(QFile::exists(c.work("version")));
}

// The module taken must be signed as the update module, of this release or
// newer, and not older than the module in place (whose statement is kept
// beside it); a signature of the bytes alone, the earlier form, is refused.
TEST_F(ProgramUpdateTest, ModuleOnlyForItsRoleAndNoOlderVersion) {
  struct Case {
    const char* what;
    const char* role;
    const char* version;
    bool taken;
    const char* message;
  };
  const Case cases[] = {
      {"signed as the client", "Client.exe", "1.9.99", false, "подписан как Client.exe"},
      {"signed as the remote-help program", "winvnc.exe", "1.9.99", false, "подписан как winvnc.exe"},
      {"older than this release", "Update.exe", "1.9.90", false, "старее"},
      {"a newer module", "Update.exe", "1.9.99", true, ""},
      {"older than the module in place", "Update.exe", "1.9.95", false, "старее версии 1.9.99"},
      {"a rollback signed as a higher version", "Update.exe", "1.9.100", true, ""},
      {"signed in the earlier form", "", "", false, "прежнего образца"},
  };
  QByteArray installed = "installed module";
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const QByteArray bytes = "module " + QByteArray::number(++n);
    writeFile(ftp.path("updateU"), "1");
    if (*k.role)
      key.publish(ftp.path("Update.exe"), bytes, k.role, k.version);
    else
      key.publishBytesSignature(ftp.path("Update.exe"), bytes);
    c.port.messages.clear();
    c.port.answers = {true};
    ASSERT_EQ(run(), ProgramUpdateResult::Started);
    if (k.taken) installed = bytes;
    EXPECT_EQ(readFile(module()), installed);
    if (k.taken) {
      EXPECT_TRUE(c.port.messages.isEmpty()) << c.port.messages.join('\n').toStdString();
      EXPECT_TRUE(QFileInfo(module()).isExecutable());
    } else {
      ASSERT_EQ(c.port.messages.size(), 1);
      EXPECT_TRUE(c.port.messages[0].contains(k.message)) << c.port.messages[0].toStdString();
    }
    EXPECT_FALSE(QFile::exists(module() + ".new"));
  }
}

// A process that keeps putting an unsigned module in the working folder
// while the update fetches, checks and installs the signed one: what is
// installed is always the signed module or the one that was there.
TEST_F(ProgramUpdateTest, ModuleSwappedInTheWorkingFolderIsNeverInstalled) {
  const QByteArray signedModule = "signed module " + QByteArray(256 << 10, 's');
  const QByteArray evil = "unsigned module";
  key.publish(ftp.path("Update.exe"), signedModule);
  writeFile(ftp.path("updateU"), "1");
  int installed = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    writeFile(module(), "installed module");
    QFile::remove(signatureNameFor(module()));
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      const QByteArray tmp = QFile::encodeName(c.work("swap.tmp"));
      const QByteArray target = QFile::encodeName(c.work("Update.exe"));
      for (int i = 0; i < 200000 && !stop; ++i) {
        QFile f(QString::fromLocal8Bit(tmp));
        if (f.open(QIODevice::WriteOnly)) f.write(evil);
        f.close();
        ::rename(tmp.constData(), target.constData());
      }
    });
    c.port.answers = {true};
    run();
    stop = true;
    swapper.join();
    const QByteArray now = readFile(module());
    EXPECT_TRUE(now == signedModule || now == "installed module") << now.left(40).toStdString();
    if (now == signedModule) ++installed;
  }
  RecordProperty("signed_module_installed", installed);
}

// The programs the client starts (the update module, the remote-help
// program) are detached from its input and output: a script that reads
// the batch mode's output does not wait for them.
TEST(Launcher, StartedProgramHoldsNoneOfOurStreams) {
  QTemporaryDir dir;
  const QString script = dir.filePath("program");
  const QString out = dir.filePath("streams");
  writeFile(script,
            "#!/bin/sh\ns0=$(readlink /proc/$$/fd/0); s1=$(readlink /proc/$$/fd/1); s2=$(readlink /proc/$$/fd/2)\n"
            "printf '%s\\n' \"$s0\" \"$s1\" \"$s2\" > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\n");
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ASSERT_TRUE(systemLauncher()(script, {out}, dir.path()));
  QElapsedTimer clock;
  clock.start();
  while (!QFile::exists(out) && clock.elapsed() < 10000) QThread::msleep(10);
  EXPECT_EQ(QString::fromUtf8(readFile(out)).split('\n', Qt::SkipEmptyParts),
            (QStringList{"/dev/null", "/dev/null", "/dev/null"}));
}

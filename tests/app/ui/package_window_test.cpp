// The window of a program installed from a package: "Обновление" neither
// asks to close the program nor replaces it, it tells where the new version
// comes from; the status pass's notice in the title says the same, once.
#include <QPushButton>
#include <gtest/gtest.h>

#include "status/StatusPass.h"
#include "status/StatusThread.h"
#include "support/MainFormFixture.h"
#include "support/Supplier.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

class PackageWindow : public MainFormFixture {
 protected:
  FtpServer ftp;
  void SetUp() override {
    MainFormFixture::SetUp();
    // The package's marker beside the program's folder (/usr/bin, /usr/share/lomerin/package).
    writeFile(dir.filePath("share/lomerin/package"), "");
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    layOut(ftp.root());
    writeFile(ftp.path("version"), "2.0.1\r\n");
    writeFile(ftp.path("updateU"), "1");
    writeFile(dir.filePath("Supplier.ini"),
              encode1251(QStringLiteral("[Supplier]\r\nOwnServerFtpHost=127.0.0.1:%1\r\nOwnServerAccount=%2\r\n"
                                        "OwnServerPassword=%3\r\n")
                             .arg(ftp.port())
                             .arg(ftp.user(), ftp.password())));
    QDir().mkpath(work(""));
    writeFile(work("Config.ini"), "[Connection]\r\nSFTP=0\r\n[Version]\r\nConfigVesion=1\r\n");
  }
};

TEST_F(PackageWindow, UpdateAsksNothingAndTheTitleSaysWhereTheVersionComesFrom) {
  open();
  script.answers = {false, false, false};  // a question would be refused
  form->ProgrammUpdateButton->click();
  EXPECT_TRUE(script.questions.isEmpty()) << script.questions.join('\n').toStdString();
  ASSERT_EQ(script.messages.size(), 1) << script.messages.join('\n').toStdString();
  EXPECT_TRUE(script.messages[0].startsWith("Программа установлена из пакета системы")) << script.messages[0].toStdString();
  EXPECT_TRUE(script.messages[0].contains("Поставщик предлагает версию 2.0.1")) << script.messages[0].toStdString();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(ftp.commands().contains("RETR Update.exe"));

  // The notice of the window's status pass, twice and then for a newer
  // version: told once, the newer replacing the older.
  StatusPassHooks hooks = form->statusRunner->windowHooks();
  const QString before = form->windowTitle();
  hooks.showUpdateNotice("2.0.1");
  hooks.showUpdateNotice("2.0.1");
  EXPECT_EQ(form->windowTitle(), before + " доступна версия 2.0.1 (обновление через систему)");
  hooks.showUpdateNotice("2.0.2");
  EXPECT_EQ(form->windowTitle(), before + " доступна версия 2.0.2 (обновление через систему)");
  EXPECT_FALSE(form->windowTitle().contains("возможно обновление"));
}

}  // namespace

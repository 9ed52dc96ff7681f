// The first entry of the pharmacy's identity from the main window.
#include <gtest/gtest.h>

#include "support/Supplier.h"
#include "database/ConfigRow.h"
#include "support/MainFormFixture.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

class FirstEntry : public MainFormFixture {
 protected:
  FtpServer ftp;
  void SetUp() override {
    MainFormFixture::SetUp();
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    layOut(ftp.root());
    writeFile(ftp.path("announcement/68501"),
              encode1251("Заказы до 16:00;" + QDate::currentDate().toString("dd.MM.yyyy") +
                         ";09:00:00;График;Менеджер;1\r\n"));
    const QString host = QStringLiteral("127.0.0.1:%1").arg(ftp.port());
    writeFile(dir.filePath("Supplier.ini"),
              encode1251(QStringLiteral("[Supplier]\r\nOwnServerFtpHost=%1\r\nOwnServerAccount=%2\r\n"
                                        "OwnServerPassword=%3\r\n")
                             .arg(host, ftp.user(), ftp.password())));
    QDir().mkpath(work(""));
    writeFile(work("Config.ini"), "[Connection]\r\nSFTP=0\r\n[Version]\r\nConfigVesion=1\r\n");
  }
};

TEST_F(FirstEntry, CodesEnteredOnceFetchTheSettingsAndAnnouncements) {
  script.identityCode = "68501";
  open();
  QCoreApplication::processEvents();  // the question comes after the window shows
  EXPECT_EQ(configText(form->ctx.db, "RegistrationCode"), "68501");
  EXPECT_EQ(form->windowTitle(),
            "Lomerin-Клиент: 1.9.94 Клиент: Аптека Здоровье Регион: Московская область У Вас не прочитано 1 сообщений");
  EXPECT_EQ(form->priceTab->Label7->text(), "У Вас есть новое сообщение");
  EXPECT_TRUE(form->priceTab->PriceExportButton->isEnabled());
  EXPECT_TRUE(script.messages.isEmpty()) << script.messages.join('\n').toStdString();
  EXPECT_FALSE(QFile::exists(ftp.path("announcement/68501")));
  // The next start asks nothing: the code is known.
  form.reset();
  script.identityCode = "99999";
  open();
  QCoreApplication::processEvents();
  EXPECT_EQ(configText(form->ctx.db, "RegistrationCode"), "68501");
}

TEST_F(FirstEntry, CancelledEntryLeavesTheClientUnregistered) {
  open();
  QCoreApplication::processEvents();
  EXPECT_TRUE(configText(form->ctx.db, "RegistrationCode").isEmpty());
  EXPECT_TRUE(ftp.commands().isEmpty());  // nothing was sent to the server
}

}  // namespace

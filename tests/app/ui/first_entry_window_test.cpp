// The first entry of the pharmacy's identity from the main window.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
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

// A demonstration supplier names its demo pharmacy: the first-entry window
// the pharmacist sees offers that code, and nothing is registered until
// the pharmacist answers.
TEST_F(FirstEntry, DemoSupplierOffersItsCode) {
  const QByteArray ini = readFile(dir.filePath("Supplier.ini"));
  writeFile(dir.filePath("Supplier.ini"), ini + "DemoClientCode=68501\r\n");
  open(false);
  form->port()->script = nullptr;  // the real window
  QString shown, hint, title;
  // Looks for the window while it is open (in its own event loop) and
  // cancels it as the pharmacist would.
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    title = dialog->windowTitle();
    if (auto* code = dialog->findChild<QLineEdit*>("ClientCodeEdit")) shown = code->text();
    for (QLabel* l : dialog->findChildren<QLabel*>())
      if (l->text().contains("68501")) hint = l->text();
    dialog->reject();
  });
  watch.start();
  showForm();
  for (int i = 0; i < 500 && title.isEmpty(); ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
  EXPECT_EQ(title, "Регистрация клиента");
  EXPECT_EQ(shown, "68501");
  EXPECT_EQ(hint, "Код демонстрационной аптеки: 68501");
  EXPECT_TRUE(configText(form->ctx.db, "RegistrationCode").isEmpty());
  EXPECT_TRUE(ftp.commands().isEmpty());
}

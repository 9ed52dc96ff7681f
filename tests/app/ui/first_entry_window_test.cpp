// The first entry of the pharmacy's identity from the main window.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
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

// A code the server does not know: the message says so, the entry comes
// again, and the right code is taken.
TEST_F(FirstEntry, WrongCodeIsToldAndTheEntryComesAgain) {
  script.identityCodes = {"99999", "68501"};
  open();
  QCoreApplication::processEvents();
  EXPECT_EQ(script.identityQuestions, 2);
  EXPECT_EQ(configText(form->ctx.db, "RegistrationCode"), "68501");
  ASSERT_FALSE(script.messages.isEmpty());
  EXPECT_TRUE(script.messages.first().contains("99999")) << script.messages.first().toStdString();
  // The status bar ends the registration instead of saying it is connecting.
  EXPECT_EQ(form->port()->statusText(), "Клиент 68501 зарегистрирован");
}

// Cancelled at the start, the entry is offered by the first exchange that
// needs the code, and the exchange goes on with it.
TEST_F(FirstEntry, AnExchangeWithoutACodeOffersTheEntry) {
  open();
  QCoreApplication::processEvents();
  ASSERT_TRUE(configText(form->ctx.db, "RegistrationCode").isEmpty());
  script.identityCode = "68501";
  form->priceTab->GetRejectionButton->click();
  EXPECT_EQ(configText(form->ctx.db, "RegistrationCode"), "68501");
  EXPECT_FALSE(script.messages.contains("Нет кода клиента")) << script.messages.join('|').toStdString();
  EXPECT_TRUE(!script.messages.filter("Обмен завершен").isEmpty()) << script.messages.join('|').toStdString();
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

// A code the supplier does not know, typed in the real window: the message
// says so in Russian and what to do, and the entry that comes again names
// the code as the one typed (not as the demo pharmacy's).
TEST_F(FirstEntry, AWrongCodeTypedIsToldAndOfferedAgainAsTyped) {
  const QByteArray ini = readFile(dir.filePath("Supplier.ini"));
  writeFile(dir.filePath("Supplier.ini"), ini + "DemoClientCode=68501\r\n");
  open(false);
  form->port()->script = nullptr;
  QStringList told, labels;
  int entries = 0;
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
      told << box->text();
      box->accept();
      return;
    }
    auto* code = dialog->findChild<QLineEdit*>("ClientCodeEdit");
    if (!code) return;
    if (++entries == 1) {
      code->setText("99999");
      dialog->accept();
      return;
    }
    EXPECT_EQ(code->text(), "99999");
    for (QLabel* l : dialog->findChildren<QLabel*>()) labels << l->text();
    dialog->reject();
  });
  watch.start();
  showForm();
  for (int i = 0; i < 1000 && entries < 2; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
  ASSERT_EQ(entries, 2);
  ASSERT_EQ(told.size(), 1);
  EXPECT_EQ(told[0], "Код клиента 99999 не известен поставщику: настроек для него на сервере нет. "
                     "Проверьте код, выданный поставщиком, и введите его снова.");
  EXPECT_TRUE(labels.contains("Регистрация с кодом клиента 99999 не выполнена (причина — в сообщении перед этим окном). "
                              "Проверьте код и повторите."))
      << labels.join('|').toStdString();
  EXPECT_TRUE(labels.filter("демонстрационной").isEmpty()) << labels.join('|').toStdString();
  EXPECT_TRUE(configText(form->ctx.db, "RegistrationCode").isEmpty());
}

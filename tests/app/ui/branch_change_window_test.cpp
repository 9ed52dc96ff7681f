// A branch workstation whose supplier's settings file names another
// branch: the window asks before the branch changes, in Russian, and the
// title shows the branch the pharmacist chose.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "database/ConfigRow.h"
#include "support/MainFormFixture.h"
#include "support/Supplier.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

class BranchChangeWindow : public MainFormFixture {
 protected:
  FtpServer ftp;
  void SetUp() override {
    MainFormFixture::SetUp();
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    layOut(ftp.root(), "68501_3");
    // The supplier's file for branch 3 says branch 5, "Южный".
    writeFile(ftp.path("68501_3.ini"),
              encode1251("68501;0;Московская область;25;20;15;Аптека Здоровье;5;Южный;0;ООО Аптека;;;;;;25;25\r\n"));
    writeFile(dir.filePath("Supplier.ini"),
              encode1251(QStringLiteral("[Supplier]\r\nOwnServerFtpHost=127.0.0.1:%1\r\nOwnServerAccount=%2\r\n"
                                        "OwnServerPassword=%3\r\n")
                             .arg(ftp.port())
                             .arg(ftp.user(), ftp.password())));
    QDir().mkpath(work(""));
    writeFile(work("Config.ini"), "[Connection]\r\nSFTP=0\r\n[Version]\r\nConfigVesion=1\r\n");
  }
};

}  // namespace

// "Отказы" opens a session, whose refresh finds the other branch: the
// question is asked in the real window; No keeps branch 3 and its title,
// Yes makes the workstation branch 5 and the title says so. Another client
// code in the file is asked the same way.
TEST_F(BranchChangeWindow, AskedBeforeTheBranchChanges) {
  const char* otherBranch = "68501;0;Московская область;25;20;15;Аптека Здоровье;5;Южный;0;ООО Аптека;;;;;;25;25\r\n";
  const char* otherClient =
      "77001;0;Московская область;25;20;15;Аптека Здоровье;3;Северный;0;ООО Аптека;;;;;;25;25\r\n";
  const char* branchQuestion =
      "Файл настроек поставщика относит это рабочее место к филиалу 5, а оно зарегистрировано как филиал 3.";
  const char* clientQuestion =
      "Файл настроек поставщика относит это рабочее место к другому клиенту (код клиента 77001, филиал 3), а оно "
      "зарегистрировано как код клиента 68501, филиал 3.";
  const struct {
    const char* line;
    bool yes;
    const char* question;
    const char* change;  // the question's second line begins so
    const char* refusal;
    const char* code;
    const char* branch;
    const char* title;
  } cases[] = {
      {otherBranch, false, branchQuestion, "Сменить филиал рабочего места?", "Филиал не изменен", "68501", "3",
       "Lomerin-Клиент: 1.9.94 Клиент: Аптека Здоровье Филиал: Северный Регион: Московская область"},
      {otherBranch, true, branchQuestion, "Сменить филиал рабочего места?", "Филиал не изменен", "68501", "5",
       "Lomerin-Клиент: 1.9.94 Клиент: Аптека Здоровье Филиал: Южный Регион: Московская область"},
      {otherClient, false, clientQuestion, "Сменить код клиента рабочего места?", "Код клиента не изменен", "68501",
       "3", "Lomerin-Клиент: 1.9.94 Клиент: Аптека Здоровье Филиал: Северный Регион: Московская область"},
      {otherClient, true, clientQuestion, "Сменить код клиента рабочего места?", "Код клиента не изменен", "77001",
       "3", "Lomerin-Клиент: 1.9.94 Клиент: Аптека Здоровье Филиал: Северный Регион: Московская область"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.yes ? "yes " : "no ") + k.change);
    writeFile(ftp.path("68501_3.ini"), encode1251(QString::fromUtf8(k.line)));
    // Registered as branch 3 "Северный" at an earlier start.
    open(false);
    form->ctx.db.exec("UPDATE config SET RegistrationCode = '68501', CodFilial = 3, name = 'Аптека Здоровье', "
                      "filial = 'Северный', Region = 'Московская область'");
    form.reset();
    open(false);
    Database& db = form->ctx.db;
    form->port()->script = nullptr;  // the real message boxes
    showForm();
    EXPECT_TRUE(form->windowTitle().startsWith(QString::fromUtf8(cases[0].title))) << form->windowTitle().toStdString();
    QStringList questions, told;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
        questions << box->text();
        EXPECT_EQ(yes->text(), "Да");
        box->button(k.yes ? QMessageBox::Yes : QMessageBox::No)->click();
        return;
      }
      told << box->text();
      box->accept();
    });
    watch.start();
    form->priceTab->GetRejectionButton->click();
    watch.stop();

    ASSERT_EQ(questions.size(), 1) << told.join('|').toStdString();
    EXPECT_TRUE(questions[0].startsWith(QString::fromUtf8(k.question) + u'\n' + QString::fromUtf8(k.change)))
        << questions[0].toStdString();
    EXPECT_EQ(configText(db, "RegistrationCode").trimmed(), QString::fromUtf8(k.code));
    EXPECT_EQ(configText(db, "CodFilial"), QString::fromUtf8(k.branch));
    EXPECT_TRUE(form->windowTitle().startsWith(QString::fromUtf8(k.title))) << form->windowTitle().toStdString();
    EXPECT_EQ(told.filter(QString::fromUtf8(k.refusal)).size(), k.yes ? 0 : 1) << told.join('|').toStdString();
    form.reset();
  }
}

// A settings file left in the working folder that names another branch:
// asked at the start; No keeps the branch, the window opens with its title
// and the file is gone.
TEST_F(BranchChangeWindow, LeftSettingsFileAskedAtTheStart) {
  open(false);
  form->ctx.db.exec("UPDATE config SET RegistrationCode = '68501', CodFilial = 3, name = 'Аптека Здоровье', "
                    "filial = 'Северный', Region = 'Московская область'");
  form.reset();
  writeFile(work("config.inf"),
            encode1251("68501;0;Московская область;25;20;15;Аптека Здоровье;5;Южный;0;ООО Аптека;;;;;;25;25\r\n"));
  QStringList questions, told;
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (box->button(QMessageBox::No)) {
      questions << box->text();
      box->button(QMessageBox::No)->click();
      return;
    }
    told << box->text();
    box->accept();
  });
  watch.start();
  open(false);
  watch.stop();
  EXPECT_EQ(questions.size(), 1);
  EXPECT_EQ(told.filter("Филиал не изменен").size(), 1) << told.join('|').toStdString();
  EXPECT_EQ(configText(form->ctx.db, "CodFilial"), "3");
  EXPECT_TRUE(form->windowTitle().startsWith(
      "Lomerin-Клиент: 1.9.94 Клиент: Аптека Здоровье Филиал: Северный Регион: Московская область"))
      << form->windowTitle().toStdString();
  EXPECT_FALSE(QFile::exists(work("config.inf")));
}

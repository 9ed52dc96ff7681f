/*
 * Drives the real main window over a profile folder and checks both what its controls show and
 * what reaches Config.ini. A test lays out Supplier.ini or Config.ini first, calls open() to build
 * the window from them, acts on the controls and then reads the settings file afresh. Some steps
 * set an index and then call the panel's change handler themselves. Messages meant for the user
 * are gathered in script, so a test can count them and compare their words. Starting again means
 * closing the window, destroying it and calling open() once more.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <string>

#include "transport/ProxySecret.h"
#include "core/ui/CategoryPanel.h"
#include "core/ui/StatusBar.h"
#include "app/ui/TMainForm.h"
#include "core/ui/WindowPort.h"
#include "support/MainFormFixture.h"

using namespace lomerin;

namespace {

class MainFormTest : public test::MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    // Written before any test calls open(): the price tab's Label2 is expected to show this
    // address. A test may replace the whole file, as the one for the help button does.
    test::writeFile(dir.filePath("Supplier.ini"), "[Supplier]\r\nSupplierSiteUrl=http://127.0.0.1/\r\n");
  }
  // Opens the file anew at each call, so a check made after an action does not lean on a reader
  // opened before it.
  IniFile settings() { return IniFile(dir.filePath("profile/Lomerin/Config.ini")); }
};

TEST_F(MainFormTest, FreshProfileOpensWithSixTabsAndRedPriceWarning) {
  open();
  ASSERT_EQ(form->PageControl1->count(), 6);
  const QStringList want{"Прайс", "Заказы", "Электронные накладные", "Отказы по заказам", "Объявления", "Сервис"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(form->PageControl1->tabText(i), want[i]);
  EXPECT_EQ(form->PageControl1->currentIndex(), 0);
  EXPECT_EQ(form->minimumSize(), QSize(1008, 600));
  EXPECT_EQ(form->width(), 1044);
  StatusPanel* second = form->StatusBar->panel(1);
  EXPECT_EQ(second->text(), "Ваш прайс не обновлялся!!!!");
  EXPECT_EQ(second->textColor(), QColor(Qt::red));
  // The red belongs to the warning, not to the panel: setting another text must drop it with no
  // separate call for the colour.
  second->setText("Дата Вашего прайса 21.12.2026");
  EXPECT_NE(second->textColor(), QColor(Qt::red));
  // The period runs from the first of a month to today, so only the day of its start is compared.
  EXPECT_EQ(form->announcementsTab->AnnouncementDateStart->date().day(), 1);
  EXPECT_EQ(form->announcementsTab->AnnouncementDateEnd->date(), QDate::currentDate());
  EXPECT_EQ(form->jvMarginsPanel->PriceTypeForJV->currentIndex(), 3);
  EXPECT_EQ(form->invoicesTab->PriceTypeCombo->currentIndex(), 3);
  EXPECT_EQ(form->invoicesTab->RoundTypeCombo->currentIndex(), 0);
  EXPECT_EQ(form->invoicesTab->MarginPercentSpin->value(), 20);
  // Automatic margins are on and the edits for typing them are locked. With jv_auto=0 the edit is
  // open, as SettingsApplyAtTheNextStart checks.
  EXPECT_TRUE(form->jvMarginsPanel->JVControl->isChecked());
  EXPECT_FALSE(form->jvMarginsPanel->MarginJVBefore50Edit->isEnabled());
  EXPECT_EQ(form->priceTab->Label2->text(), "http://127.0.0.1/");
  EXPECT_TRUE(script.messages.isEmpty());
}

TEST_F(MainFormTest, ProxyFieldsSavedOnTabChangeButNotToAnnouncements) {
  open();
  form->connectionPanel->ProxyType->setCurrentIndex(4);  // Socks5
  form->connectionPanel->ProxyTypeChange();
  form->connectionPanel->ProxyServerEdit->setText("127.0.0.1");
  form->connectionPanel->ProxyPortEdit->setText("1080");
  form->connectionPanel->ProxyPasswordEdit->setText("s3cret");
  // Tabs count from 0, so 4 is "Объявления" and 5 is "Сервис". The step to 4 must come first: once
  // 5 has saved the fields, an empty server could no longer show that 4 saves nothing.
  form->PageControl1->setCurrentIndex(4);
  EXPECT_EQ(settings().readString("Proxy", "server"), "");
  form->PageControl1->setCurrentIndex(5);
  IniFile s = settings();
  EXPECT_EQ(s.readString("Proxy", "server"), "127.0.0.1");
  EXPECT_EQ(s.readString("Proxy", "port"), "1080");
  // The default passed here is the opposite of the wanted value, so a key that was never written
  // fails the check too.
  EXPECT_TRUE(s.readBool("Proxy", "enable", false));
  EXPECT_EQ(s.readInteger("Proxy", "Type", 0), 4);
  // The password is sealed, never in clear.
  const QString stored = s.readString("Proxy", "password");
  EXPECT_FALSE(stored.contains("s3cret"));
  // The check above would also pass on an empty value; opening the seal proves that the password
  // itself was stored.
  EXPECT_EQ(unprotectSecret(stored), "s3cret");
}

TEST_F(MainFormTest, ConnectionKindsEnableTheirFields) {
  open();
  form->connectionPanel->ProxyType->setCurrentIndex(4);
  form->connectionPanel->ProxyTypeChange();
  for (QLineEdit* e : {form->connectionPanel->ProxyServerEdit, form->connectionPanel->ProxyPortEdit, form->connectionPanel->ProxyLoginEdit, form->connectionPanel->ProxyPasswordEdit})
    EXPECT_TRUE(e->isEnabled());
  // Typed while the field is open, to show that "Прямое" only disables the fields and does not
  // clear them.
  form->connectionPanel->ProxyServerEdit->setText("typed");
  form->connectionPanel->ProxyType->setCurrentIndex(0);  // "Прямое" after "Socks5"
  form->connectionPanel->ProxyTypeChange();
  for (QLineEdit* e : {form->connectionPanel->ProxyServerEdit, form->connectionPanel->ProxyPortEdit, form->connectionPanel->ProxyLoginEdit, form->connectionPanel->ProxyPasswordEdit})
    EXPECT_FALSE(e->isEnabled());
  EXPECT_FALSE(settings().readBool("Proxy", "enable", true));
  EXPECT_EQ(form->connectionPanel->ProxyServerEdit->text(), "typed");  // stays in the edit

  form->connectionPanel->ProxyType->setCurrentIndex(5);  // HttpProxy with no auth in the file
  form->connectionPanel->ProxyTypeChange();
  // Authentication 1 keeps login and password shut. Choosing 2 opens the login and writes auth=2
  // from the handler itself, with no tab change.
  EXPECT_EQ(form->connectionPanel->ProxyAuthType->currentIndex(), 1);
  EXPECT_FALSE(form->connectionPanel->ProxyLoginEdit->isEnabled());
  EXPECT_FALSE(form->connectionPanel->ProxyPasswordEdit->isEnabled());
  form->connectionPanel->ProxyAuthType->setCurrentIndex(2);
  form->connectionPanel->ProxyAuthTypeChange();
  EXPECT_TRUE(form->connectionPanel->ProxyLoginEdit->isEnabled());
  EXPECT_EQ(settings().readInteger("Proxy", "auth", 0), 2);

  form->connectionPanel->ProxyLoginEdit->setText("kept");
  form->connectionPanel->ProxyType->setCurrentIndex(1);  // "Proxy": login enabled, not refilled
  form->connectionPanel->ProxyTypeChange();
  EXPECT_TRUE(form->connectionPanel->ProxyLoginEdit->isEnabled());
  EXPECT_EQ(form->connectionPanel->ProxyLoginEdit->text(), "kept");
  // Kind 1 takes a login but no password, unlike Socks5 above, which opens all four fields.
  EXPECT_FALSE(form->connectionPanel->ProxyPasswordEdit->isEnabled());

  form->connectionPanel->ProxyType->setCurrentIndex(6);  // "Свой Сервер" connects directly
  form->connectionPanel->ProxyTypeChange();
  EXPECT_FALSE(form->connectionPanel->ProxyServerEdit->isEnabled());
  // The stored "enable" tells whether a proxy is used, not whether the index is above 0: kind 6
  // stores false just as kind 0 does.
  EXPECT_FALSE(settings().readBool("Proxy", "enable", true));
}

TEST_F(MainFormTest, CloseSavesWindowAndMarginSettings) {
  open();
  form->FontSize->setValue(12);
  // The label shows the size with its sign turned, 12 as "-12", while the grid's font takes 12 as
  // it is.
  EXPECT_EQ(form->Label3->text(), "-12");
  EXPECT_EQ(form->priceTab->PriceTableEh->font().pointSize(), 12);
  // No handler is called for these two and no tab is changed, so it is the closing that has to
  // save them.
  form->marginBandsPanel->MarginBefore50Edit->setText("35");
  form->marginBandsPanel->KindOfPrice->setCurrentIndex(1);
  form->close();
  IniFile s = settings();
  EXPECT_EQ(s.readInteger("Font", "FontSize", 0), 12);
  EXPECT_EQ(s.readString("Calculate", "b50"), "35");
  EXPECT_EQ(s.readInteger("Calculate", "KindOfPrice", 3), 1);
  EXPECT_FALSE(s.readBool("Proxy", "enable", true));  // "Прямое" at close
  EXPECT_TRUE(s.readBool("Calculate", "jv_auto", false));
}

TEST_F(MainFormTest, SettingsApplyAtTheNextStart) {
  QDir().mkpath(dir.filePath("profile/Lomerin"));
  test::writeFile(dir.filePath("profile/Lomerin/Config.ini"),
                  "[Form info]\r\nWidth=1200\r\nHeight=700\r\n[Price]\r\nPriceLastUpdate=20.12.2026 9:00:00\r\n"
                  "[Connection]\r\nSFTP=0\r\n[Version]\r\nConfigVesion=1\r\n[Calculate]\r\njv_auto=0\r\nmax_b50=30\r\n");
  open();
  // A fresh profile opens 1044 wide, so 1200 can only have come from the file.
  EXPECT_EQ(form->width(), 1200);
  EXPECT_EQ(form->StatusBar->panel(1)->text(), "Дата Вашего прайса 20.12.2026 9:00:00");
  EXPECT_FALSE(form->connectionPanel->SFTPCheckBox->isChecked());
  EXPECT_FALSE(form->ctx.sftpChecked);
  EXPECT_FALSE(form->jvMarginsPanel->JVControl->isChecked());
  EXPECT_EQ(form->jvMarginsPanel->MarginJVBefore50Edit->text(), "30");
  EXPECT_TRUE(form->jvMarginsPanel->MarginJVBefore50Edit->isEnabled());
}

// The window opens where it was closed, start after start, and a maximised
// window keeps its place from before; a place no screen shows (a second
// screen since taken away) opens on the main screen.
TEST_F(MainFormTest, TenStartsAndClosesLeaveTheWindowWhereItWas) {
  QDir().mkpath(dir.filePath("profile/Lomerin"));
  test::writeFile(dir.filePath("profile/Lomerin/Config.ini"),
                  "[Form info]\r\nLeft=40\r\nTop=30\r\nWidth=1100\r\nHeight=640\r\n[Version]\r\nConfigVesion=1\r\n");
  // The file is laid out once; each later start reads what the close before it saved. A place that
  // slipped by one pixel at each close would therefore add up instead of being put right.
  for (int start = 0; start < 10; ++start) {
    SCOPED_TRACE(start);
    open();
    EXPECT_EQ(form->pos(), QPoint(40, 30));
    EXPECT_EQ(form->size(), QSize(1100, 640));
    // The fifth start closes maximised. The file must still hold 40, 30 and 1100, and the sixth
    // start must open at the normal size.
    if (start == 4) {
      form->showMaximized();
      QCoreApplication::processEvents();
    }
    form->close();
    form.reset();
    IniFile s = settings();
    EXPECT_EQ(s.readInteger("Form info", "Left", 0), 40);
    EXPECT_EQ(s.readInteger("Form info", "Top", 0), 30);
    EXPECT_EQ(s.readInteger("Form info", "Width", 0), 1100);
  }
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Off to the right, off the top, and off both ways: one bad coordinate is enough to bring the
  // window back.
  for (const QPoint away : {QPoint(screen.right() + 500, 30), QPoint(40, -2000), QPoint(-5000, -5000)}) {
    IniFile s = settings();
    // Written between one close and the next open, because closing saves the window's own place
    // over these values.
    s.writeInteger("Form info", "Left", away.x());
    s.writeInteger("Form info", "Top", away.y());
    open();
    EXPECT_TRUE(screen.contains(form->geometry().topLeft())) << away.x() << "," << away.y();
    form->close();
    form.reset();
  }
}

// "Помощь" is shown only where the supplier names its relay: without one
// the button could only say that it cannot help.
TEST_F(MainFormTest, HelpButtonOnlyWhereTheSupplierHasARelay) {
  for (const bool relay : {false, true}) {
    SCOPED_TRACE(relay);
    test::writeFile(dir.filePath("Supplier.ini"),
                    relay ? "[Supplier]\r\nHelpRelayAddress=127.0.0.1\r\n" : "[Supplier]\r\nSupportContact=x\r\n");
    open();
    // isHidden() asks about the widget itself, not its parents, so the answer does not depend on
    // whether a parent is showing.
    EXPECT_EQ(form->HelpButton->isHidden(), !relay);
    EXPECT_EQ(form->HelpCheck->isHidden(), !relay);
    EXPECT_FALSE(form->InstructionButton->isHidden());
    form->close();
    form.reset();
  }
}

TEST_F(MainFormTest, CheckBoxesWriteAtOnceAndControlPanelStaysOpen) {
  open();
  // click() turns the box over from its starting state: this one goes from off to on, SFTP below
  // from on to off. Both the file and ctx must follow without a close.
  form->connectionPanel->CheckBox2->click();
  EXPECT_TRUE(settings().readBool("Connection", "TestConnection", false));
  EXPECT_TRUE(form->ctx.testConnectionChecked);
  form->connectionPanel->SFTPCheckBox->click();
  EXPECT_FALSE(settings().readBool("Connection", "SFTP", true));
  // This panel refuses to collapse.
  form->priceTab->ControlPanel->setCollapsed(true);
  EXPECT_FALSE(form->priceTab->ControlPanel->isCollapsed());
  EXPECT_TRUE(form->priceTab->TypeGoodsPanel->isCollapsed());
}

}  // namespace

namespace {
TEST_F(MainFormTest, ProxyPasswordIsNeverKeptInClearWhenNoKeyCanBeMade) {
  // A plain file holds the name the key folder needs, so no key can be made and sealing fails. The
  // save then leaves the password empty and says so once.
  test::writeFile(dir.filePath("keys"), "a file where the key folder should be");
  open();
  form->connectionPanel->ProxyType->setCurrentIndex(4);
  form->connectionPanel->ProxyTypeChange();
  form->connectionPanel->ProxyPasswordEdit->setText("s3cret");
  form->PageControl1->setCurrentIndex(5);
  EXPECT_EQ(settings().readString("Proxy", "password"), "");
  // Stops the test here if nothing was told, since messages[0] needs an entry.
  ASSERT_EQ(script.messages.size(), 1);
  EXPECT_TRUE(script.messages[0].startsWith("Не удается сохранить пароль прокси"));
}
}  // namespace

namespace {

// A settings file that can no longer be written (here a folder stands in
// its place) is told once, with its name, however often the window saves.
TEST_F(MainFormTest, UnwritableSettingsAreToldOnce) {
  open();
  // open() has already left the file there, and it must go first: a folder cannot be made under a
  // name that a file holds.
  ASSERT_TRUE(QFile::remove(work("Config.ini")));
  ASSERT_TRUE(QDir().mkpath(work("Config.ini")));
  // Called directly, so that the save runs twice on the same window; the second failure must add
  // no message.
  form->FormClose();
  form->FormClose();
  ASSERT_EQ(script.messages.size(), 1) << script.messages.join('|').toStdString();
  EXPECT_TRUE(script.messages[0].contains(work("Config.ini"))) << script.messages[0].toStdString();
  EXPECT_TRUE(script.messages[0].contains("не будут сохранены"));
}

}  // namespace

namespace {

// The dialogs are made the first time they are reached, not at the start,
// and a dialog made later is the one the start would have made: the
// window's own font, Tab out of its grids, one window however often reached.
TEST_F(MainFormTest, DialogsAreMadeWhenFirstReachedInTheWindowsFont) {
  open();
  // In the order in which reachEveryWindow() returns the windows, since the two lists are compared
  // by index below. A new dialog needs its place in both.
  const char* names[] = {"OrderForm",    "InformationForm", "ClientInfoForm", "ProgressForm",     "DbServiceForm",
                         "LoadOrderForm", "ChangeQntForm",  "CenCountForm",   "ProgressSertForm", "AttentionForm"};
  // On a fresh profile the empty price list reads the current order again,
  // which makes its window; none of the others is made.
  for (const char* name : names)
    EXPECT_EQ(form->findChild<QDialog*>(name, Qt::FindDirectChildrenOnly) != nullptr, name == std::string("OrderForm")) << name;
  // This makes the dialogs still missing, so it has to follow the check of what the start made.
  const std::vector<QWidget*> windows = reachEveryWindow();
  ASSERT_EQ(windows.size(), std::size(names));
  for (size_t i = 0; i < windows.size(); ++i) {
    QWidget* w = windows[i];
    ASSERT_NE(w, nullptr) << names[i];
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(w->objectName(), names[i]);
    EXPECT_EQ(w->parentWidget(), form.get());
    // QFontInfo gives the family really in use, so a substituted font is compared as it shows.
    EXPECT_EQ(QFontInfo(w->font()).family(), QFontInfo(form->font()).family());
    EXPECT_EQ(w->font().pointSize(), form->font().pointSize());
    for (QAbstractItemView* v : w->findChildren<QAbstractItemView*>()) EXPECT_FALSE(v->tabKeyNavigation()) << v->objectName().toStdString();
  }
  // The same pointers in the same order: reaching a dialog again makes no second one.
  EXPECT_EQ(reachEveryWindow(), windows);
}

// A notice with no script answering for the pharmacist comes in the
// notice window, made for it: what it says, and the pharmacist's answer.
TEST_F(MainFormTest, NoticeComesInTheWindowMadeForIt) {
  open();
  // With the script gone, the port has to show a real window instead of taking a prepared answer.
  form->port()->script = nullptr;
  QString heading, fontFamily;
  // Set before showNotice(), which does not return until the window is closed; the timer fires
  // inside the window's own event loop. The captured locals outlive that call.
  QTimer::singleShot(0, form.get(), [&] {
    auto* shown = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(shown, nullptr);
    heading = shown->objectName();
    fontFamily = QFontInfo(shown->font()).family();
    QStringList texts;
    for (QLabel* l : shown->findChildren<QLabel*>()) texts << l->text();
    if (texts.contains(QStringLiteral("Новые объявления"))) heading += QStringLiteral(": Новые объявления");
    // Ends the modal loop. Without it showNotice() would wait for ever; the refusal is also why it
    // returns false.
    shown->reject();
  });
  Notice n;
  n.heading = QStringLiteral("Новые объявления");
  n.line1 = QStringLiteral("Прочтите их на вкладке \"Объявления\"");
  EXPECT_FALSE(form->port()->showNotice(n));
  EXPECT_EQ(heading, QStringLiteral("AttentionForm: Новые объявления"));
  EXPECT_EQ(fontFamily, QFontInfo(form->font()).family());
  EXPECT_EQ(form->AttentionForm.ifMade(), form->findChild<QDialog*>("AttentionForm"));
}

}  // namespace

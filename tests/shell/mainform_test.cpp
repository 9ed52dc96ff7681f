/*
 * Drives the main window through its controls and checks both the state of other controls and what
 * lands in Config.ini. Whatever the window must find at start is written before open(), and form
 * is used only after it. Where a test changes a proxy combo box it also calls the matching change
 * handler itself. Settings reach the file at different moments, which the tests keep apart: some
 * at once, some on a change of tab, some when the window closes.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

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
    // Written here so that it is in place before a test calls open(); the address comes back as
    // the text of Label2.
    test::writeFile(dir.filePath("Supplier.ini"), "[Supplier]\r\nSupplierSiteUrl=http://127.0.0.1/\r\n");
  }
  // Makes a new IniFile on each call, so a check made after a further step reads the file again
  // instead of values held from before.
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
  // Panels count from 0, so panel(1) is the second one.
  StatusPanel* second = form->StatusBar->panel(1);
  EXPECT_EQ(second->text(), "Ваш прайс не обновлялся!!!!");
  EXPECT_EQ(second->textColor(), QColor(Qt::red));
  // The red belongs to the warning: setting another text is enough to lose it, with no separate
  // call for the colour.
  second->setText("Дата Вашего прайса 21.12.2026");
  EXPECT_NE(second->textColor(), QColor(Qt::red));
  EXPECT_EQ(form->AnnouncementDateStart->date().day(), 1);
  EXPECT_EQ(form->AnnouncementDateEnd->date(), QDate::currentDate());
  EXPECT_EQ(form->PriceTypeForJV->currentIndex(), 3);
  EXPECT_EQ(form->PriceTypeCombo->currentIndex(), 3);
  EXPECT_EQ(form->RoundTypeCombo->currentIndex(), 0);
  EXPECT_EQ(form->MarginPercentSpin->value(), 20);
  EXPECT_TRUE(form->JVControl->isChecked());
  // The JV margin edits follow JVControl: closed to input while it is checked, open when jv_auto=0
  // unchecks it.
  EXPECT_FALSE(form->MarginJVBefore50Edit->isEnabled());
  EXPECT_EQ(form->Label2->text(), "http://127.0.0.1/");
  EXPECT_TRUE(script.messages.isEmpty());
}

TEST_F(MainFormTest, ProxyFieldsSavedOnTabChangeButNotToAnnouncements) {
  open();
  form->ProxyType->setCurrentIndex(4);  // Socks5
  form->ProxyTypeChange();
  form->ProxyServerEdit->setText("127.0.0.1");
  form->ProxyPortEdit->setText("1080");
  form->ProxyPasswordEdit->setText("s3cret");
  // Index 4 is the announcements tab and 5 the service tab, as in the list of titles above. Going
  // to 4 must leave the proxy fields unsaved; only the move to 5 writes them.
  form->PageControl1->setCurrentIndex(4);
  EXPECT_EQ(settings().readString("Proxy", "server"), "");
  form->PageControl1->setCurrentIndex(5);
  IniFile s = settings();
  EXPECT_EQ(s.readString("Proxy", "server"), "127.0.0.1");
  EXPECT_EQ(s.readString("Proxy", "port"), "1080");
  EXPECT_TRUE(s.readBool("Proxy", "enable", false));
  EXPECT_EQ(s.readInteger("Proxy", "Type", 0), 4);
  // The password is sealed, never in clear.
  const QString stored = s.readString("Proxy", "password");
  EXPECT_FALSE(stored.contains("s3cret"));
  EXPECT_EQ(unprotectSecret(stored), "s3cret");
}

TEST_F(MainFormTest, ConnectionKindsEnableTheirFields) {
  open();
  form->ProxyType->setCurrentIndex(4);
  form->ProxyTypeChange();
  for (QLineEdit* e : {form->ProxyServerEdit, form->ProxyPortEdit, form->ProxyLoginEdit, form->ProxyPasswordEdit})
    EXPECT_TRUE(e->isEnabled());
  form->ProxyServerEdit->setText("typed");
  form->ProxyType->setCurrentIndex(0);  // "Прямое" after "Socks5"
  form->ProxyTypeChange();
  for (QLineEdit* e : {form->ProxyServerEdit, form->ProxyPortEdit, form->ProxyLoginEdit, form->ProxyPasswordEdit})
    EXPECT_FALSE(e->isEnabled());
  // The default passed is the opposite of the expected value, so a missing key fails the check;
  // only a stored false passes.
  EXPECT_FALSE(settings().readBool("Proxy", "enable", true));
  EXPECT_EQ(form->ProxyServerEdit->text(), "typed");  // stays in the edit

  form->ProxyType->setCurrentIndex(5);  // HttpProxy with no auth in the file
  form->ProxyTypeChange();
  // With no stored auth the combo box falls to index 1, which keeps login and password disabled.
  // Index 2 enables both and is written to the file by the handler, without a tab change or close.
  EXPECT_EQ(form->ProxyAuthType->currentIndex(), 1);
  EXPECT_FALSE(form->ProxyLoginEdit->isEnabled());
  EXPECT_FALSE(form->ProxyPasswordEdit->isEnabled());
  form->ProxyAuthType->setCurrentIndex(2);
  form->ProxyAuthTypeChange();
  EXPECT_TRUE(form->ProxyLoginEdit->isEnabled());
  EXPECT_EQ(settings().readInteger("Proxy", "auth", 0), 2);

  form->ProxyLoginEdit->setText("kept");
  form->ProxyType->setCurrentIndex(1);  // "Proxy": login enabled, not refilled
  form->ProxyTypeChange();
  EXPECT_TRUE(form->ProxyLoginEdit->isEnabled());
  EXPECT_EQ(form->ProxyLoginEdit->text(), "kept");
  EXPECT_FALSE(form->ProxyPasswordEdit->isEnabled());

  form->ProxyType->setCurrentIndex(6);  // "Свой Сервер" connects directly
  form->ProxyTypeChange();
  EXPECT_FALSE(form->ProxyServerEdit->isEnabled());
  EXPECT_FALSE(settings().readBool("Proxy", "enable", true));
}

TEST_F(MainFormTest, CloseSavesWindowAndMarginSettings) {
  open();
  form->FontSize->setValue(12);
  // The label and the grid font follow the spin box immediately; the file is checked only after
  // close().
  EXPECT_EQ(form->Label3->text(), "-12");
  EXPECT_EQ(form->PriceTableEh->font().pointSize(), 12);
  form->MarginBefore50Edit->setText("35");
  form->KindOfPrice->setCurrentIndex(1);
  form->close();
  IniFile s = settings();
  EXPECT_EQ(s.readInteger("Font", "FontSize", 0), 12);
  EXPECT_EQ(s.readString("Calculate", "b50"), "35");
  EXPECT_EQ(s.readInteger("Calculate", "KindOfPrice", 3), 1);
  EXPECT_FALSE(s.readBool("Proxy", "enable", true));  // "Прямое" at close
  // JVControl was not touched, so close also saves settings still at their starting value; the
  // default false shows that the key is really there.
  EXPECT_TRUE(s.readBool("Calculate", "jv_auto", false));
}

TEST_F(MainFormTest, SettingsApplyAtTheNextStart) {
  // The profile must exist before open(), because the window takes these values at start. Each
  // differs from the fresh profile: width 1200 instead of 1044, SFTP off, JVControl unchecked.
  QDir().mkpath(dir.filePath("profile/Lomerin"));
  test::writeFile(dir.filePath("profile/Lomerin/Config.ini"),
                  "[Form info]\r\nWidth=1200\r\nHeight=700\r\n[Price]\r\nPriceLastUpdate=20.12.2026 9:00:00\r\n"
                  "[Connection]\r\nSFTP=0\r\n[Version]\r\nConfigVesion=1\r\n[Calculate]\r\njv_auto=0\r\nmax_b50=30\r\n");
  open();
  EXPECT_EQ(form->width(), 1200);
  EXPECT_EQ(form->StatusBar->panel(1)->text(), "Дата Вашего прайса 20.12.2026 9:00:00");
  EXPECT_FALSE(form->SFTPCheckBox->isChecked());
  EXPECT_FALSE(form->ctx.sftpChecked);
  EXPECT_FALSE(form->JVControl->isChecked());
  EXPECT_EQ(form->MarginJVBefore50Edit->text(), "30");
  EXPECT_TRUE(form->MarginJVBefore50Edit->isEnabled());
}

TEST_F(MainFormTest, CheckBoxesWriteAtOnceAndControlPanelStaysOpen) {
  open();
  form->CheckBox2->click();
  EXPECT_TRUE(settings().readBool("Connection", "TestConnection", false));
  EXPECT_TRUE(form->ctx.testConnectionChecked);
  // The box starts checked, so one click turns it off, and the stored false appears with the
  // window still open.
  form->SFTPCheckBox->click();
  EXPECT_FALSE(settings().readBool("Connection", "SFTP", true));
  // The request to collapse is ignored by this panel, while TypeGoodsPanel is already collapsed
  // without any call here.
  form->ControlPanel->setCollapsed(true);
  EXPECT_FALSE(form->ControlPanel->isCollapsed());
  EXPECT_TRUE(form->TypeGoodsPanel->isCollapsed());
}

}  // namespace

namespace {
TEST_F(MainFormTest, ProxyPasswordIsNeverKeptInClearWhenNoKeyCanBeMade) {
  // A plain file under the name keys stops a folder of that name from being made, so no key can be
  // stored and the password cannot be sealed.
  test::writeFile(dir.filePath("keys"), "a file where the key folder should be");
  open();
  form->ProxyType->setCurrentIndex(4);
  form->ProxyTypeChange();
  form->ProxyPasswordEdit->setText("s3cret");
  form->PageControl1->setCurrentIndex(5);
  EXPECT_EQ(settings().readString("Proxy", "password"), "");
  // Must be an ASSERT: with an empty list the next line would index past its end.
  ASSERT_EQ(script.messages.size(), 1);
  EXPECT_TRUE(script.messages[0].startsWith("Не удается сохранить пароль прокси"));
}
}  // namespace

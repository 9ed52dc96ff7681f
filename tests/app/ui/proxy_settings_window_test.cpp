// What the connection panel tells about the proxy, as the pharmacist sees
// it: a kind that cannot carry SFTP while SFTP is on, a stored password
// that must be typed again; and the exchange's request to bring the
// settings forward lands on the password field of the service tab.
#include <QFontMetrics>
#include <QTest>
#include <gtest/gtest.h>

#include "support/MainFormFixture.h"
#include "transport/ConnectionSettings.h"
#include "transport/ProxySecret.h"

using namespace lomerin;

namespace {

class ProxySettingsWindowTest : public test::MainFormFixture {
 protected:
  IniFile settings() { return IniFile(dir.filePath("profile/Lomerin/Config.ini")); }
  ConnectionPanel* panel() { return form->connectionPanel; }
  void choose(int kind) {
    panel()->ProxyType->setCurrentIndex(kind);
    panel()->ProxyTypeChange();
  }
  // The note as it shows: on the service tab, every line of it within the
  // label's width (word wrap), nothing cut.
  QString shownNote() {
    form->PageControl1->setCurrentWidget(form->TabSheet4);
    QCoreApplication::processEvents();
    QLabel* note = panel()->ProxyNoteLabel;
    if (!note->isVisible()) return {};
    const QFontMetrics fm(note->font());
    const QRect need = fm.boundingRect(QRect(0, 0, note->width(), 10000), Qt::TextWordWrap, note->text());
    EXPECT_LE(need.height(), note->height()) << note->text().toStdString();
    return note->text();
  }
};

TEST_F(ProxySettingsWindowTest, FtpProxyKindWithSftpIsToldBesideTheFields) {
  open();
  panel()->SFTPCheckBox->setChecked(true);
  panel()->SFTPCheckBoxClick();
  struct Case {
    int kind;
    bool sftp;
    bool told;
  };
  const Case cases[] = {
      {kProxyFtp, true, true},    {kProxyFtp, false, false},  {kProxySocks5, true, false},
      {kProxyHttp, true, false},  {kProxyDirect, true, false}, {kProxySocks4A, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " sftp " << c.sftp);
    panel()->SFTPCheckBox->setChecked(c.sftp);
    panel()->SFTPCheckBoxClick();
    choose(c.kind);
    const QString note = shownNote();
    EXPECT_EQ(note.contains("только FTP"), c.told) << note.toStdString();
  }
}

TEST_F(ProxySettingsWindowTest, UnreadablePasswordAsksToTypeItAgainAndIsNotLostMeanwhile) {
  // A password sealed with a key that is no longer there.
  QTemporaryDir otherKeys;
  const QString sealed = protectSecret("Socks-Secret-11", otherKeys.path());
  QDir().mkpath(dir.filePath("profile/Lomerin"));
  test::writeFile(dir.filePath("profile/Lomerin/Config.ini"),
                  ("[Proxy]\r\nenable=1\r\nType=4\r\nserver=127.0.0.1\r\nport=1080\r\nlogin=proxyuser\r\npassword=" +
                   sealed + "\r\n")
                      .toUtf8());
  open();
  EXPECT_TRUE(panel()->ProxyPasswordEdit->text().isEmpty());
  EXPECT_TRUE(shownNote().contains("введите его заново")) << shownNote().toStdString();
  // A tab change saves the fields: the sealed value stays while none is typed.
  form->PageControl1->setCurrentIndex(0);
  EXPECT_EQ(settings().readString("Proxy", "password"), sealed);
  // Typed again: the note goes, and the new one is sealed at the next save.
  form->PageControl1->setCurrentWidget(form->TabSheet4);
  QTest::keyClicks(panel()->ProxyPasswordEdit, "New-Secret-12");
  EXPECT_TRUE(shownNote().isEmpty());
  form->PageControl1->setCurrentIndex(0);
  EXPECT_EQ(unprotectSecret(settings().readString("Proxy", "password")), "New-Secret-12");
}

TEST_F(ProxySettingsWindowTest, ExchangeBringsThePasswordFieldForward) {
  open();
  choose(kProxySocks5);
  form->PageControl1->setCurrentIndex(0);
  form->activateWindow();
  form->port()->showConnectionSettings();
  QCoreApplication::processEvents();
  EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet4);
  EXPECT_TRUE(panel()->ProxyPasswordEdit->isVisible());
  EXPECT_EQ(script.connectionSettingsShown, 1);
}

}  // namespace

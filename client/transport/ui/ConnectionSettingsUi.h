#pragma once
// The panel "Настройка  соединения" (ConnectionPanel) of the service tab:
// SFTP, the direct server, the reachability test, the active FTP mode, the
// SFTP address and port, and the proxy.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "core/ui/MainTab.h"

namespace lomerin {

class ConnectionPanel : public MainTab {
  Q_OBJECT
 public:
  explicit ConnectionPanel(ClientContext& ctx, QWidget* parent = nullptr);

  QCheckBox* SFTPCheckBox;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox3;
  QLineEdit* SFtpPortEdit;
  QLineEdit* SFtpAddressEdit;
  QComboBox* ProxyType;
  QComboBox* ProxyAuthType;
  QLineEdit* ProxyServerEdit;
  QLineEdit* ProxyPortEdit;
  QLineEdit* ProxyLoginEdit;
  QLineEdit* ProxyPasswordEdit;
  // What the chosen proxy cannot do, or that its password must be typed
  // again; hidden when there is nothing to tell.
  QLabel* ProxyNoteLabel;

  void SFTPCheckBoxClick();
  void CheckBox1Click();
  void CheckBox2Click();
  void CheckBox3Click();
  void ProxyTypeChange();
  void ProxyAuthTypeChange();
  // Writes the proxy fields (the password sealed); tells the user when the
  // password cannot be sealed.
  void SaveProxySettings();
  // Copies the check boxes and SFTP fields into the context that the
  // exchange operations read.
  void SyncConnectionState();
  void ShowProxyNote();

  // The boxes from the context's connection choices, the proxy fields from
  // the settings file.
  void formShow() override;
  void formClose() override { SaveProxySettings(); }

 private:
  // The password field holds what was read from the file, and that could
  // not be read: it shows empty.
  bool passwordUnreadable_ = false;
  void fillPassword();
};

}  // namespace lomerin

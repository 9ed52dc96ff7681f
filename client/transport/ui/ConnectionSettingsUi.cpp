// The connection panel "Настройка  соединения" of the service tab.
#include "transport/ui/ConnectionSettingsUi.h"

#include "transport/ConnectionSettings.h"
#include "transport/ProxySecret.h"
#include "app/ui/TMainForm.h"

namespace lomerin {

namespace {
const QString kConn = QStringLiteral("Connection");
const QString kProxy = QStringLiteral("Proxy");
}  // namespace

void fillProxyFieldsFromSettings(TMainForm& f) {
  const IniFile& s = f.ctx.settings;
  f.ProxyServerEdit->setText(s.readString(kProxy, QStringLiteral("server")));
  f.ProxyPortEdit->setText(s.readString(kProxy, QStringLiteral("port")));
  f.ProxyLoginEdit->setText(s.readString(kProxy, QStringLiteral("login")));
  f.ProxyPasswordEdit->setText(unprotectSecret(s.readString(kProxy, QStringLiteral("password"))));
}

void TMainForm::SFTPCheckBoxClick() {
  ctx.settings.writeBool(kConn, QStringLiteral("SFTP"), SFTPCheckBox->isChecked());
  SyncConnectionState();
}

void TMainForm::CheckBox1Click() {
  ctx.settings.writeBool(kConn, QStringLiteral("DirectConnection"), CheckBox1->isChecked());
  SyncConnectionState();
}

void TMainForm::CheckBox2Click() {
  ctx.settings.writeBool(kConn, QStringLiteral("TestConnection"), CheckBox2->isChecked());
  SyncConnectionState();
}

void TMainForm::CheckBox3Click() {
  ctx.settings.writeBool(kConn, QStringLiteral("FTPActive"), CheckBox3->isChecked());
  SyncConnectionState();
}

void TMainForm::BillDeleteCheckBoxClick() {
  ctx.settings.writeBool(kConn, QStringLiteral("BillDelete"), BillDeleteCheckBox->isChecked());
  SyncConnectionState();
}

void TMainForm::ProxyTypeChange() {
  const int kind = ProxyType->currentIndex();
  const ProxyFieldRule r = proxyFieldRule(kind);
  IniFile& s = ctx.settings;
  if (kind == kProxyOwnServer || kind == kProxyDirect) {
    // "Свой Сервер" is taken as a direct connection.
    for (QWidget* w : std::initializer_list<QWidget*>{ProxyServerEdit, ProxyPortEdit, ProxyLoginEdit,
                                                      ProxyPasswordEdit, ProxyAuthType})
      w->setEnabled(false);
    s.beginUpdate();
    s.writeBool(kProxy, QStringLiteral("enable"), false);
    s.writeInteger(kProxy, QStringLiteral("Type"), kind);
    s.endUpdate();
    return;
  }
  ProxyServerEdit->setEnabled(r.server);
  ProxyPortEdit->setEnabled(r.port);
  ProxyLoginEdit->setEnabled(r.login);
  ProxyPasswordEdit->setEnabled(r.password);
  ProxyAuthType->setEnabled(r.auth);
  if (r.fillServerPort) {
    ProxyServerEdit->setText(s.readString(kProxy, QStringLiteral("server")));
    ProxyPortEdit->setText(s.readString(kProxy, QStringLiteral("port")));
  }
  if (r.fillLogin) ProxyLoginEdit->setText(s.readString(kProxy, QStringLiteral("login")));
  if (r.fillPassword) ProxyPasswordEdit->setText(unprotectSecret(s.readString(kProxy, QStringLiteral("password"))));
  s.beginUpdate();
  s.writeBool(kProxy, QStringLiteral("enable"), true);
  s.writeInteger(kProxy, QStringLiteral("Type"), kind);
  s.endUpdate();
  if (r.fillAuth) {
    ProxyAuthType->setCurrentIndex(s.readInteger(kProxy, QStringLiteral("auth"), kAuthNone));
    ProxyAuthTypeChange();
  }
}

void TMainForm::ProxyAuthTypeChange() {
  const int auth = ProxyAuthType->currentIndex();
  if (auth < 0) return;
  const bool on = auth != kAuthNone;
  ProxyLoginEdit->setEnabled(on);
  ProxyPasswordEdit->setEnabled(on);
  ctx.settings.writeInteger(kProxy, QStringLiteral("auth"), auth);
}

void TMainForm::SaveProxySettings() {
  if (!workingFolderReady_) return;
  if (!saveProxySettings(ctx.settings, ProxyType->currentIndex(), ProxyAuthType->currentIndex(),
                         ProxyServerEdit->text(), ProxyPortEdit->text(), ProxyLoginEdit->text(),
                         ProxyPasswordEdit->text()))
    ctx.port->showMessage(QStringLiteral("Не удается сохранить пароль прокси: нет доступа к ключу пользователя в \"%1\"")
                              .arg(proxyKeyFolder()));
}

}  // namespace lomerin

// The connection panel "Настройка  соединения" of the service tab.
#include "transport/ui/ConnectionSettingsUi.h"

#include "transport/ConnectionSettings.h"
#include "transport/ProxySecret.h"
#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace lomerin {

namespace {
const QString kConn = QStringLiteral("Connection");
const QString kProxy = QStringLiteral("Proxy");
}  // namespace

// The starting values are set before the signals are connected, so building the panel writes
// nothing to the context or the settings file. The saved values arrive in formShow; the SFTP
// address and port are not among them and keep what is set here or typed.
ConnectionPanel::ConnectionPanel(ClientContext& context, QWidget* parent)
    : MainTab(context, QStringLiteral("ConnectionPanelHost"), parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* conn = named(new QGroupBox(QStringLiteral("Настройка  соединения"), this), "ConnectionPanel");
  outer->addWidget(conn);
  auto edit = [conn](const char* name) { return named(new QLineEdit(conn), name); };
  auto combo = [conn](const char* name, const QStringList& entries) {
    auto* c = named(new QComboBox(conn), name);
    c->addItems(entries);
    return c;
  };
  auto* cl = new QFormLayout(conn);
  SFTPCheckBox = named(new QCheckBox(QStringLiteral("SFTP"), conn), "SFTPCheckBox");
  SFTPCheckBox->setChecked(true);
  CheckBox1 = named(new QCheckBox(QStringLiteral("Использовать прямой сервер"), conn), "CheckBox1");
  CheckBox1->setChecked(true);
  CheckBox2 = named(new QCheckBox(QStringLiteral("Проверка связи"), conn), "CheckBox2");
  CheckBox3 = named(new QCheckBox(QStringLiteral("Активный режим"), conn), "CheckBox3");
  cl->addRow(SFTPCheckBox);
  cl->addRow(CheckBox1);
  cl->addRow(CheckBox2);
  cl->addRow(CheckBox3);
  SFtpAddressEdit = edit("SFtpAddressEdit");
  SFtpPortEdit = edit("SFtpPortEdit");
  SFtpPortEdit->setText(QStringLiteral("2222"));
  cl->addRow(QStringLiteral("Адрес"), SFtpAddressEdit);
  cl->addRow(QStringLiteral("SFTP-порт"), SFtpPortEdit);
  // The position of an entry is its meaning: the index is saved as "Type" and handed to
  // proxyFieldRule, so "Socks5" is stored as 4. Inserting or reordering entries would change what
  // existing settings files select.
  ProxyType = combo("ProxyType", {QStringLiteral("Прямое"), QStringLiteral("Proxy"), QStringLiteral("Socks4"),
                                  QStringLiteral("Socks4A"), QStringLiteral("Socks5"), QStringLiteral("HttpProxy"),
                                  QStringLiteral("Свой Сервер")});
  cl->addRow(QStringLiteral("Тип соединения"), ProxyType);
  ProxyAuthType = combo("ProxyAuthType", {QStringLiteral("Опреляется"), QStringLiteral("Нет"), QStringLiteral("Базовая"),
                                          QStringLiteral("Цифровая"), QStringLiteral("NTLM")});
  // Index -1 means no choice yet; ProxyAuthTypeChange returns on it without saving.
  ProxyAuthType->setCurrentIndex(-1);
  ProxyAuthType->setEnabled(false);
  cl->addRow(QStringLiteral("Тип авторизации"), ProxyAuthType);
  ProxyServerEdit = edit("ProxyServerEdit");
  ProxyPortEdit = edit("ProxyPortEdit");
  ProxyLoginEdit = edit("ProxyLoginEdit");
  ProxyPasswordEdit = edit("ProxyPasswordEdit");
  ProxyPasswordEdit->setEchoMode(QLineEdit::Password);
  for (QLineEdit* e : {ProxyServerEdit, ProxyPortEdit, ProxyLoginEdit, ProxyPasswordEdit}) e->setEnabled(false);
  cl->addRow(QStringLiteral("Сервер"), ProxyServerEdit);
  cl->addRow(QStringLiteral("Порт"), ProxyPortEdit);
  cl->addRow(QStringLiteral("Логин"), ProxyLoginEdit);
  cl->addRow(QStringLiteral("Пароль"), ProxyPasswordEdit);
  ProxyNoteLabel = named(new QLabel(conn), "ProxyNoteLabel");
  ProxyNoteLabel->setWordWrap(true);
  ProxyNoteLabel->hide();
  cl->addRow(ProxyNoteLabel);

  // clicked and activated follow the user's actions, not setChecked or setCurrentIndex, so
  // formShow can fill the panel and run only the handler that it calls itself.
  connect(SFTPCheckBox, &QCheckBox::clicked, this, &ConnectionPanel::SFTPCheckBoxClick);
  connect(CheckBox1, &QCheckBox::clicked, this, &ConnectionPanel::CheckBox1Click);
  connect(CheckBox2, &QCheckBox::clicked, this, &ConnectionPanel::CheckBox2Click);
  connect(CheckBox3, &QCheckBox::clicked, this, &ConnectionPanel::CheckBox3Click);
  connect(ProxyType, &QComboBox::activated, this, &ConnectionPanel::ProxyTypeChange);
  connect(ProxyAuthType, &QComboBox::activated, this, &ConnectionPanel::ProxyAuthTypeChange);
  // textEdited comes from typing and not from setText: the unreadable mark goes once the user
  // types a password, and is not touched when fillPassword fills the field.
  connect(ProxyPasswordEdit, &QLineEdit::textEdited, this, [this] {
    passwordUnreadable_ = false;
    ShowProxyNote();
  });
  for (QLineEdit* e : {SFtpAddressEdit, SFtpPortEdit})
    connect(e, &QLineEdit::textChanged, this, &ConnectionPanel::SyncConnectionState);
}

// The boxes must take the context's values before SyncConnectionState copies them back, or it
// would overwrite the context with their old state. The call is still needed for the SFTP address
// and port, which travel only from the fields to the context: port "2222" when nothing was typed.
void ConnectionPanel::formShow() {
  CheckBox1->setChecked(ctx.directServerChecked);
  CheckBox2->setChecked(ctx.testConnectionChecked);
  CheckBox3->setChecked(ctx.ftpActiveChecked);
  SFTPCheckBox->setChecked(ctx.sftpChecked);
  // Every proxy field from the file first, then the kind's rule enables
  // or disables them: a field that the rule does not fill keeps its saved
  // value for the next save.
  const IniFile& s = ctx.settings;
  ProxyServerEdit->setText(s.readString(kProxy, QStringLiteral("server")));
  ProxyPortEdit->setText(s.readString(kProxy, QStringLiteral("port")));
  ProxyLoginEdit->setText(s.readString(kProxy, QStringLiteral("login")));
  fillPassword();
  // setCurrentIndex does not emit activated, so the rule of the kind needs the explicit call that
  // follows. With "enable" false it is skipped and the fields stay as they were, which on the
  // first showing means disabled.
  ProxyType->setCurrentIndex(s.readInteger(kProxy, QStringLiteral("Type"), 0));
  if (s.readBool(kProxy, QStringLiteral("enable"), false)) ProxyTypeChange();
  SyncConnectionState();
  ShowProxyNote();
}

void ConnectionPanel::fillPassword() {
  const ProxySettings stored = readProxySettings(ctx.settings);
  ProxyPasswordEdit->setText(stored.password);
  passwordUnreadable_ = stored.passwordUnreadable;
}

// The note depends on the proxy kind, the SFTP box and the password flag, so whatever changes one
// of the three must call this afterwards.
void ConnectionPanel::ShowProxyNote() {
  const QString note = proxyNote(ProxyType->currentIndex(), SFTPCheckBox->isChecked(), passwordUnreadable_);
  ProxyNoteLabel->setText(note);
  ProxyNoteLabel->setVisible(!note.isEmpty());
}

// Copies everything and not just the field that changed, so any handler can call it. The settings
// file is not touched here: the click handlers write it.
void ConnectionPanel::SyncConnectionState() {
  ctx.sftpChecked = SFTPCheckBox->isChecked();
  ctx.directServerChecked = CheckBox1->isChecked();
  ctx.testConnectionChecked = CheckBox2->isChecked();
  ctx.ftpActiveChecked = CheckBox3->isChecked();
  ctx.sftpAddressEdit = SFtpAddressEdit->text();
  ctx.sftpPortEdit = SFtpPortEdit->text();
}

// The choice is saved on the click, while the proxy texts wait for SaveProxySettings. Of the four
// boxes only this one enters into the proxy note, hence the refresh.
void ConnectionPanel::SFTPCheckBoxClick() {
  ctx.settings.writeBool(kConn, QStringLiteral("SFTP"), SFTPCheckBox->isChecked());
  SyncConnectionState();
  ShowProxyNote();
}

void ConnectionPanel::CheckBox1Click() {
  ctx.settings.writeBool(kConn, QStringLiteral("DirectConnection"), CheckBox1->isChecked());
  SyncConnectionState();
}

void ConnectionPanel::CheckBox2Click() {
  ctx.settings.writeBool(kConn, QStringLiteral("TestConnection"), CheckBox2->isChecked());
  SyncConnectionState();
}

void ConnectionPanel::CheckBox3Click() {
  ctx.settings.writeBool(kConn, QStringLiteral("FTPActive"), CheckBox3->isChecked());
  SyncConnectionState();
}

void ConnectionPanel::ProxyTypeChange() {
  const int kind = ProxyType->currentIndex();
  const ProxyFieldRule r = proxyFieldRule(kind);
  IniFile& s = ctx.settings;
  // Both kinds leave the proxy off, but "Type" keeps which of them was chosen, so the next
  // formShow selects it again. The field texts are not cleared and still reach SaveProxySettings.
  if (kind == kProxyOwnServer || kind == kProxyDirect) {
    // "Свой Сервер" is taken as a direct connection.
    for (QWidget* w : std::initializer_list<QWidget*>{ProxyServerEdit, ProxyPortEdit, ProxyLoginEdit,
                                                      ProxyPasswordEdit, ProxyAuthType})
      w->setEnabled(false);
    s.beginUpdate();
    s.writeBool(kProxy, QStringLiteral("enable"), false);
    s.writeInteger(kProxy, QStringLiteral("Type"), kind);
    s.endUpdate();
    ShowProxyNote();
    return;
  }
  // Set before the authorisation step at the end, which may override the login and password
  // fields.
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
  if (r.fillPassword) fillPassword();
  s.beginUpdate();
  s.writeBool(kProxy, QStringLiteral("enable"), true);
  s.writeInteger(kProxy, QStringLiteral("Type"), kind);
  s.endUpdate();
  // Without a saved "auth" this selects kAuthNone, and ProxyAuthTypeChange then disables login and
  // password even where the rule enabled them. It is called by hand because setCurrentIndex does
  // not emit activated.
  if (r.fillAuth) {
    ProxyAuthType->setCurrentIndex(s.readInteger(kProxy, QStringLiteral("auth"), kAuthNone));
    ProxyAuthTypeChange();
  }
  ShowProxyNote();
}

// Has the last word on the login and password fields: any choice but kAuthNone enables both,
// whatever the rule of the proxy kind set. Disabling them does not clear their texts.
void ConnectionPanel::ProxyAuthTypeChange() {
  const int auth = ProxyAuthType->currentIndex();
  if (auth < 0) return;
  const bool on = auth != kAuthNone;
  ProxyLoginEdit->setEnabled(on);
  ProxyPasswordEdit->setEnabled(on);
  ctx.settings.writeInteger(kProxy, QStringLiteral("auth"), auth);
}

// Takes the texts as shown, those of disabled fields included, so values that formShow loaded are
// passed on again. formClose calls this, so a failure is reported as the panel closes.
void ConnectionPanel::SaveProxySettings() {
  if (!saveProxySettings(ctx.settings, ProxyType->currentIndex(), ProxyAuthType->currentIndex(),
                         ProxyServerEdit->text(), ProxyPortEdit->text(), ProxyLoginEdit->text(),
                         ProxyPasswordEdit->text()))
    ctx.port->showMessage(QStringLiteral("Не удается сохранить пароль прокси: нет доступа к ключу пользователя в \"%1\"")
                              .arg(proxyKeyFolder()));
}

}  // namespace lomerin

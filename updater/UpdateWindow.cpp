#include "UpdateWindow.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

namespace lomerin::module {

TForm2::TForm2(QString folder, SupplierSettings supplier, QWidget* parent)
    : QWidget(parent), folder_(std::move(folder)), supplier_(std::move(supplier)) {
  setObjectName(QStringLiteral("TForm2"));
  setWindowTitle(QStringLiteral("Модуль обновления"));
  QFont f(QStringLiteral("Tahoma"));
  f.setPointSize(8);
  setFont(f);
  resize(395, 200);
  auto named = [](auto* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  Label2 = named(new QLabel(QStringLiteral("Настройки"), this), "Label2");
  Edit1 = named(new QLineEdit(this), "Edit1");
  // Empty: SFTP takes its usual port 2222, FTP always uses 21.
  Edit3 = named(new QLineEdit(this), "Edit3");
  Edit3->setPlaceholderText(QStringLiteral("2222"));
  Edit2 = named(new QLineEdit(this), "Edit2");
  Edit2->setEchoMode(QLineEdit::Password);
  Edit4 = named(new QLineEdit(this), "Edit4");
  Edit4->setEchoMode(QLineEdit::Password);
  CheckBox1 = named(new QCheckBox(QStringLiteral("Использовать свой сервер"), this), "CheckBox1");
  CheckBox1->setChecked(true);
  SFtpCheckBox = named(new QCheckBox(QStringLiteral("SFTP"), this), "SFtpCheckBox");
  Label1 = named(new QLabel(QStringLiteral("Прогресс обновления"), this), "Label1");
  ProgressBar1 = named(new QProgressBar(this), "ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  Button1 = named(new QPushButton(QStringLiteral("Обновить программу"), this), "Button1");
  Button1->setDefault(true);
  // What empty fields stand for is shown in them, and what to press.
  Edit1->setPlaceholderText(supplier_.hostingFtpHost.trimmed().isEmpty() ? QStringLiteral("сервер поставщика")
                                                                         : supplier_.hostingFtpHost.trimmed());
  Edit2->setPlaceholderText(QStringLiteral("поставщика"));
  Edit4->setPlaceholderText(QStringLiteral("не нужен без логина"));
  HintLabel = named(new QLabel(QStringLiteral("Поля можно не заполнять: новая версия будет получена с сервера "
                                              "поставщика. Нажмите «Обновить программу»."),
                               this),
                    "HintLabel");
  HintLabel->setWordWrap(true);

  auto* g = new QGridLayout(this);
  g->addWidget(Label2, 0, 0, 1, 4);
  g->addWidget(new QLabel(QStringLiteral("Сервер"), this), 1, 0);
  g->addWidget(Edit1, 1, 1);
  g->addWidget(new QLabel(QStringLiteral("порт"), this), 1, 2);
  g->addWidget(Edit3, 1, 3);
  g->addWidget(new QLabel(QStringLiteral("Логин"), this), 2, 0);
  g->addWidget(Edit2, 2, 1);
  g->addWidget(new QLabel(QStringLiteral("Пароль"), this), 2, 2);
  g->addWidget(Edit4, 2, 3);
  g->addWidget(CheckBox1, 3, 0, 1, 2);
  g->addWidget(SFtpCheckBox, 3, 2, 1, 2);
  g->addWidget(Label1, 4, 0, 1, 4);
  g->addWidget(ProgressBar1, 5, 0, 1, 4);
  g->addWidget(HintLabel, 6, 0, 1, 4);
  g->addWidget(Button1, 7, 0, 1, 4);

  connect(SFtpCheckBox, &QCheckBox::toggled, this, [this](bool sftp) {
    const QString host = (sftp ? supplier_.ownServerSftpAddress : supplier_.hostingFtpHost).trimmed();
    Edit1->setPlaceholderText(host.isEmpty() ? QStringLiteral("сервер поставщика") : host);
  });
  // As tall as its lines need, the hint included.
  resize(std::max(width(), sizeHint().width()), std::max(height(), sizeHint().height()));
  // Only the user's click fills or clears the fields.
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

// The port field is left as it is in both cases. Cleared fields select the built-in values again.
void TForm2::CheckBox1Click() {
  if (CheckBox1->isChecked()) {
    Edit1->setText(supplier_.ownServerFtpHost);
    Edit2->setText(supplier_.ownServerAccount);
    Edit4->setText(supplier_.ownServerPassword);
  } else {
    Edit1->clear();
    Edit2->clear();
    Edit4->clear();
  }
}

void TForm2::Button1Click() {
  ModuleFields fields;
  fields.server = Edit1->text();
  fields.port = Edit3->text();
  fields.login = Edit2->text();
  fields.password = Edit4->text();
  fields.sftp = SFtpCheckBox->isChecked();
  ModuleCallbacks cb;
  cb.message = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };
  // Multiplying before dividing keeps the fraction: 300 of 1200 bytes gives 25. A total of 0,
  // meaning unknown size or the final reset, sets the bar to 0 and avoids a division by zero.
  cb.progress = [this](qint64 done, qint64 total) {
    ProgressBar1->setValue(total > 0 ? int(done * 100 / total) : 0);
  };
  cb.processEvents = [] { QApplication::processEvents(); };
  // processEvents also delivers clicks during the transfer, and a second click would start another
  // update inside the first.
  Button1->setEnabled(false);
  const bool replaced = runUpdate(folder_, fields, supplier_, cb, startClient);
  Button1->setEnabled(true);
  if (replaced) QApplication::quit();
}

}  // namespace lomerin::module

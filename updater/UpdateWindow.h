#pragma once
// The update module's window "Модуль обновления".
#include <QWidget>

#include "UpdateModule.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace lomerin::module {

class TForm2 : public QWidget {
  Q_OBJECT
 public:
  TForm2(QString folder, SupplierSettings supplier, QWidget* parent = nullptr);

  QLabel* Label2;
  QLineEdit* Edit1;
  QLineEdit* Edit3;
  QLineEdit* Edit2;
  QLineEdit* Edit4;
  QCheckBox* CheckBox1;
  QCheckBox* SFtpCheckBox;
  QLabel* Label1;
  QProgressBar* ProgressBar1;
  QPushButton* Button1;
  // What to do: the fields may stay empty, and the button to press.
  QLabel* HintLabel;

  void Button1Click();
  void CheckBox1Click();
  // Set by tests: the new client is not started after the replacement.
  bool startClient = true;

 private:
  QString folder_;
  SupplierSettings supplier_;
};

}  // namespace lomerin::module

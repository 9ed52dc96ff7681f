#pragma once
// "Обслуживание Базы Данных": backup, restore, repair and compaction of
// base.abs, shown modally by the service tab's "База данных".
#include <QDialog>
#include <functional>

#include "core/ClientContext.h"

class QProgressBar;
class QPushButton;

namespace lomerin {

class TDbServiceForm : public QDialog {
  Q_OBJECT
 public:
  TDbServiceForm(ClientContext& context, QWidget* parent = nullptr);

  ClientContext& ctx;
  QPushButton* Button1;  // "Резервное Копирование"
  QPushButton* Button3;  // "Восстановление из копии"
  QPushButton* Button2;  // "Востановление структуры БД"
  QPushButton* Button4;  // "Сжатие базы данных"
  QProgressBar* ProgressBar1;

  // After a restore the main window's views show the restored data.
  std::function<void()> databaseReplaced;

  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();

 private:
  void setButtonsEnabled(bool on);
};

}  // namespace lomerin

#pragma once
// The counterparty register: the grid of counterparties (without the row
// of id 1), the ten edit boxes of the current row, "Новый", "Сохранить",
// "Удалить", "Выбрать". Closing the window by any means makes the current
// row the chosen buyer.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "core/ClientContext.h"
#include "counterparties/Counterparties.h"

namespace lomerin {

class TClientInfoForm : public QDialog {
  Q_OBJECT
 public:
  explicit TClientInfoForm(ClientContext& ctx, QWidget* parent = nullptr);

  QTableWidget* DBGridEh1;
  QLineEdit* Edit1;   // Краткое наименование
  QLineEdit* Edit2;   // Полное наименование
  QLineEdit* Edit3;   // Юр.Адрес
  QLineEdit* Edit4;   // Банк
  QLineEdit* Edit5;   // Номер счета
  QLineEdit* Edit6;   // Корр.счет
  QLineEdit* Edit7;   // БИК
  QLineEdit* Edit8;   // Директор
  QLineEdit* Edit9;   // Гл.Бухгалтер
  QLineEdit* Edit10;  // Кладовщик
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;

  void FormShow();
  void DBGridEh1CellMouseClick();
  void DBGridEh1KeyDown();
  void DBGridEh1DblClick();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void FormClose();

  // The id ("№") of the current row; 0 when the grid has none.
  qint64 currentId() const;
  // The rows the grid shows.
  const QList<Counterparty>& rows() const { return rows_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Reloads the grid, keeping the row with `selectId` current when given;
  // `compact` hides all columns but "№", "Кратко", "Полное наименование"
  // and Filial.
  void reload(qint64 selectId, bool compact);
  void fillEdits();
  void setEditsEnabled(bool on);
  QList<QLineEdit*> edits() const;

  ClientContext& ctx_;
  QList<Counterparty> rows_;
  bool open_ = false;
};

}  // namespace lomerin

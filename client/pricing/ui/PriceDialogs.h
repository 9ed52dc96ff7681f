#pragma once
// The small windows of the per-line corrections: "Ввод цены" (the retail
// price of a line) and "Архив Цен по товару" (every invoice line of a
// product with its pricing).
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <functional>
#include <optional>
#include <vector>

#include "core/ui/GridColumns.h"
#include "pricing/InvoiceTable.h"

namespace lomerin {

class UserPort;
class Database;

class TInputForm : public QDialog {
  Q_OBJECT
 public:
  TInputForm(UserPort& port, QWidget* parent = nullptr);

  // Shows the window modally; the confirmed price, or none (Esc, closed).
  std::optional<double> ask();
  // "OK" (and Enter in the field): an empty field does nothing; a text that
  // is no number is refused with "Введено не верное число!" and emptied;
  // a number is confirmed, the field emptied and the window closed.
  void Button1Click();

  QLabel* Label1;
  QLineEdit* Edit1;
  QPushButton* Button1;
  // The last confirmed text and whether this showing confirmed one.
  QString Value;
  bool Confirmed = false;

 private:
  UserPort& port_;
};

class TArhive : public QDialog {
  Q_OBJECT
 public:
  explicit TArhive(QWidget* parent = nullptr);

  // Fills the grid with the product's lines of every stored invoice.
  void load(Database& db, const QString& code);
  // load, then modally.
  void showFor(Database& db, const QString& code);

  QTableView* DBGridEh1;
  InvoiceTable table;
  GridColumnFitter* fitter;
};

// The grid's columns as the table describes them: hidden, texts sharing
// the room, or values as wide as their widest. boldTitle: the columns that
// may be drawn bold (measured so).
std::vector<GridColumn> invoiceGridColumns(const InvoiceTable& table,
                                               const std::function<bool(const QString&)>& boldTitle = {});

// "Количество ценников": the number of price tags of a line. Created once;
// shows 1 the first time, then the last number chosen in this run.
class TCenCountForm : public QDialog {
  Q_OBJECT
 public:
  explicit TCenCountForm(QWidget* parent = nullptr);
  // Shows the window modally; the number shown when it was closed.
  int ask();

  QLabel* Label1;
  QSpinBox* SpinEdit1;
  QLabel* Label2;  // that Esc keeps the number
  QPushButton* Button1;
};

}  // namespace lomerin

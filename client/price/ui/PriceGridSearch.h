#pragma once
// The grid's search window (Ctrl+F in the price grid): a text and "Найти
// далее", looking through the shown columns from the row after the current
// one, once round to the top.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lomerin {

class PriceModel;

class PriceGridSearch : public QDialog {
  Q_OBJECT
 public:
  PriceGridSearch(PriceModel& model, QWidget* parent);

  QLineEdit* FindEdit;
  QCheckBox* BackwardCheck;
  QPushButton* FindNextButton;
  QLabel* ResultLabel;

  // The row found (and reported through found), or -1.
  int findNext();

  static constexpr const char* kNotFound = "Текст не найден";

 Q_SIGNALS:
  void found(int row);

 private:
  PriceModel& model_;
};

}  // namespace lomerin

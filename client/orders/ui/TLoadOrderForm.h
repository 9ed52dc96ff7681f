#pragma once
// "Загрузка заказа": an order file of the pharmacy's accounting program
// matched against the price list, the lines to choose by hand, what was not
// found, and the loading into the current order. Shown without blocking the
// main window. "Выбор количества" (TChangeQntForm) asks how much of a
// candidate product to take.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <functional>
#include <optional>

#include "core/ClientContext.h"
#include "orders/CurrentOrder.h"

namespace lomerin {

class TChangeQntForm : public QDialog {
  Q_OBJECT
 public:
  explicit TChangeQntForm(QWidget* parent = nullptr);
  // Shows the candidate and the start value; the number on "Ok", none on Esc.
  std::optional<qint64> ask(const QString& code, const QString& name, qint64 start);
  QLabel* Label1;  // code
  QLabel* Label2;  // name
  QSpinBox* SpinEdit1;
  QPushButton* BitBtn1;  // "Ok"
};

class TLoadOrderForm : public QDialog {
  Q_OBJECT
 public:
  TLoadOrderForm(ClientContext& ctx, QWidget* parent = nullptr);

  ClientContext& ctx;
  // The quantity dialog (the main window's TChangeQntForm); tests answer
  // it themselves.
  std::function<std::optional<qint64>(const QString& code, const QString& name, qint64 start)> chooseQuantity;
  // After loading: RefreshOrderView("0") and the current order window.
  std::function<void()> openCurrentOrder;
  std::function<qint64()> clock;

  void LoadOrderBtnClick();  // shows the window
  void FormShow();
  void SelectFileClick();  // "..."
  void BitBtn2Click();     // "Загрузить из файла"
  void BitBtn3Click();     // "Загрузка в текущий заказ"
  void ShowCandidates();
  void DBGridEh3DblClick();
  void DBGridEh1KeyDown(int key);
  void RejectExportClick();
  void NoEanExportClick();
  void refreshLists();

  QLineEdit* Edit1;
  QPushButton* SelectFileButton;
  QPushButton* BitBtn2;
  QPushButton* BitBtn3;
  QProgressBar* ProgressBar1;
  QLabel* Label5;
  QTableView* DBGridEh1;
  QTableView* DBGridEh2;
  QTableView* DBGridEh3;
  QTableView* DBGridEh4;
  QTableView* DBGridEh5;
  QStandardItemModel* loadModel;
  QStandardItemModel* choiceModel;
  QStandardItemModel* candidateModel;
  QStandardItemModel* rejectModel;
  QStandardItemModel* noEanModel;
  QPushButton* RejectPrintButton;
  QPushButton* RejectExportButton;
  QPushButton* NoEanPrintButton;
  QPushButton* NoEanExportButton;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  // The file code and name of DBGridEh2's current row; empty names when none.
  QPair<QString, QString> selectedItem() const;
  QuantityTyping typing_;
  std::vector<qint64> loadRows_;
};

}  // namespace lomerin

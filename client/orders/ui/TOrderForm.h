#pragma once
// "Текущий заказ": the current order grid ZakazNowEh with its footer, row
// colours and legend, the quantity typing, "Очистить все" and the print
// button. The window is modal; it lives for the whole run.
#include <QAbstractTableModel>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <functional>

#include "core/ClientContext.h"
#include "orders/CurrentOrder.h"

namespace lomerin {

class GridColumnFitter;
class GridFooter;

// The rows of the current order view for the grid, in the view's columns.
class OrderViewModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit OrderViewModel(const CurrentOrderView& view, QObject* parent = nullptr)
      : QAbstractTableModel(parent), view_(view) {}
  static constexpr int kColumns = 14;
  static QString title(int column);
  // Pixels; 0 for a hidden column.
  static int width(int column);
  // Price and sum are bold, as in the price grid.
  static bool bold(int column);
  void reload() {
    beginResetModel();
    endResetModel();
  }
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const CurrentOrderView& view_;
};

class TOrderForm : public QDialog {
  Q_OBJECT
 public:
  TOrderForm(ClientContext& ctx, QWidget* parent = nullptr);

  ClientContext& ctx;
  CurrentOrderView view;
  OrderViewModel* model;

  // The goods groups checked on the price tab (BuildGroupFilter's text).
  std::function<QString()> groupFilter;
  // The window closed: the main window goes back to the price tab.
  std::function<void()> closed;
  // Runs the window modally; tests put a non-blocking show here.
  std::function<void()> modalRunner;
  // Milliseconds of a steady clock for the quantity timer.
  std::function<qint64()> clock;

  // RefreshOrderView: the grid from ordernow; moves to the first row of
  // this code unless it is "0" or empty.
  void RefreshOrderView(const QString& code = QStringLiteral("0"));
  void openModal();

  // Handlers.
  void ZakazNowEhKeyDown(int key);
  void Button1Click();
  void FormShow();

  QLabel* ColdLegend;
  QLabel* LimitLegend;
  QLabel* QuantityLegend;
  QLabel* MarkPicture;
  QLabel* MarkLegend;
  QTableView* ZakazNowEh;
  GridColumnFitter* columnFitter;
  // The totals, each under its column.
  GridFooter* footer;
  QLabel* FooterTitle;
  QLabel* FooterQuantity;
  QLabel* FooterSumm;
  QPushButton* Button1;
  QPushButton* OrderNowPrintButton;

  // The footer's sums from the view as it stands.
  void updateFooter();
  int currentRow() const;
  void setCurrentRow(int row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  QuantityTyping typing_;
  // The view is being rebuilt after a key: the row it returns to is the
  // same line, so the number goes on.
  bool restoring_ = false;
};

}  // namespace lomerin

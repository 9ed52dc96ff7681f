#pragma once
// The tab "Заказы" (TabSheet2): the order history of a period in the grid
// ZakazyTableEh (the list of orders, or the lines of one order), the
// actions on the selected order and the order import.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <array>
#include <functional>
#include <vector>

#include "core/ui/GridColumns.h"
#include "core/ui/MainTab.h"
#include "orders/OrderHistory.h"

namespace lomerin {

class OrdersTab : public PeriodTab {
  Q_OBJECT
 public:
  explicit OrdersTab(ClientContext& ctx, QWidget* parent = nullptr);

  QDateEdit* OrdersDateTimeStart;
  QDateEdit* OrdersDateTimeEnd;
  QTableView* ZakazyTableEh;
  QStandardItemModel* gridModel;
  GridColumnFitter* columnFitter;
  // The totals, each under its column.
  GridFooter* footer;
  QLabel* FooterTitle;
  QLabel* FooterQuantity;
  QLabel* FooterSumm;
  QPushButton* ReSendOrderButton;
  QPushButton* ChangeOrderButton;
  QPushButton* DeleteOrderButton;
  QPushButton* BackOrderButton;
  QPushButton* PrintOrderButton;
  QPushButton* ImportOrderButton;

  // Hooks the main window connects.
  // RefreshOrderView("0") and the current order window, modally.
  std::function<void()> openCurrentOrder;
  // RefreshPriceGrid with no sort.
  std::function<void()> refreshPriceGrid;
  // The index of ImportType on the service tab.
  std::function<int()> importType;
  // The main window shows the price tab.
  std::function<void()> showPriceTab;

  // The grid shows the lines of one order (read by the printing).
  bool linesMode = false;
  // The order the actions work on: the current row of the order list
  // (kept behind the lines); 0 when there is none.
  int currentOrderNumber() const;
  const std::vector<OrderListRow>& listRows() const { return list_; }

  void RefreshOrderList();
  void ZakazyTableEhDblClick();
  void ReSendOrderButtonClick();
  void ChangeOrderButtonClick();
  void DeleteOrderButtonClick();
  void BackOrderButtonClick();
  void ImportOrderButtonClick();

  void tabShown() override;
  void layoutGrids() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void showLines(int orderNumber);
  // The columns as proportions of the grid's width (0 hidden); texts
  // marks the text columns, the others hold values never cut. The totals
  // go under the columns `sums` names: "Итого:", Колво, Сумма.
  void setColumnLayout(const std::vector<int>& proportions, const std::vector<int>& texts, const std::array<int, 3>& sums);
  void applyWidths();
  std::vector<OrderListRow> list_;
  int listRow_ = -1;  // current row of the list while the lines are shown
  std::vector<GridColumn> columns_;
  // The key whose press the grid saw: its release acts.
  int pressedKey_ = 0;
};

// The service tab's panel "Формат импорта заявок".
class ImportFormatPanel : public MainTab {
  Q_OBJECT
 public:
  explicit ImportFormatPanel(ClientContext& ctx, QWidget* parent = nullptr);
  QWidget* box;
  QComboBox* ImportType;
};

}  // namespace lomerin

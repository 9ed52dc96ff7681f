#pragma once
// The tab "Заказы" (TabSheet2): the order history of a period in the grid
// ZakazyTableEh (the list of orders, or the lines of one order), the
// actions on the selected order and the order import.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <functional>
#include <vector>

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
  void applyWidths();
  std::vector<OrderListRow> list_;
  int listRow_ = -1;  // current row of the list while the lines are shown
  std::vector<int> widths_;  // relative widths; 0 hidden, -1 default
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

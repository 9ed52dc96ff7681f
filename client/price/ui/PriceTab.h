#pragma once
// The tab "Прайс" (TabSheet1): the category panel group on the left (the
// exchange buttons and the progress bar, the goods groups, the product
// description), the order note, the export and import buttons, the red
// notices, the name filter and the price grid with its type-ahead box.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <functional>

#include "core/ui/MainTab.h"

namespace lomerin {

class CategoryPanel;
class PriceGridController;

class PriceTab : public MainTab {
  Q_OBJECT
 public:
  explicit PriceTab(ClientContext& ctx, QWidget* parent = nullptr);
  ~PriceTab() override;

  // Hooks the main window connects to the other subsystems.
  // The current order: rebuild its view; add a product by its code.
  std::function<void()> refreshOrderView;
  std::function<void(const QString& code)> addToOrder;
  // "Да" to the program update question of the price update.
  std::function<void()> startProgramUpdate;

  void PriceUpdateButtonClick();
  void PriceExportButtonClick();
  // Timer3: hides the type-ahead box.
  void Timer3Timer();
  // The grid, from the price table (FormShow, after an update).
  void RefreshPriceGrid();

  void formShow() override;
  void layoutGrids() override;

  CategoryPanel* ControlPanel;
  CategoryPanel* TypeGoodsPanel;
  CategoryPanel* DescriptionGoodsPanel;
  QPushButton* PriceUpdateButton;
  QPushButton* GetBillButton;
  QPushButton* GetRejectionButton;
  QPushButton* SendOrderButton;
  QProgressBar* OperationProgress;
  QWidget* GoodsGroupHost;   // the goods group list lives here
  QWidget* DescriptionHost;  // the description memos live here
  QLabel* Label2;            // the supplier's site
  QPlainTextEdit* MoreInfoMemo;
  QPushButton* OrderNowButton;
  QPushButton* PriceExportButton;
  QPushButton* LoadOrderBtn;
  QLabel* Label12;
  QLabel* Label7;
  QLabel* StockLabel;
  QLineEdit* FiltrEdit;
  QTableView* PriceTableEh;
  QLineEdit* FiltrTuneEdit;
  QTimer* Timer3;
  PriceGridController* priceGrid = nullptr;

  // The "Автоматическое обновление" box of the service tab, read when the
  // price update starts.
  std::function<bool()> updateCheck;

  void ControlPanelCollapse();
  void Label2Click();
  // The grid's font size (the service tab's slider); from this size on the
  // rows are two lines tall.
  void setGridFontSize(int points);
  static constexpr int kTwoLineFontSize = 14;
  // Detaches the grid's event filters before the window's parts go.
  void shutDown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void placeTypeAhead();
};

}  // namespace lomerin

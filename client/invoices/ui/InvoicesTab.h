#pragma once
// The tab "Электронные накладные" (TabSheet3): the invoice period, the
// pricing choices of "Расценить" (rounding, pricing type, margin), and one
// grid that shows either the invoice list of the period or the lines of the
// open invoice, where the retail prices are computed and corrected.
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <functional>
#include <optional>

#include "core/ui/MainTab.h"
#include "pricing/InvoiceTable.h"
#include "pricing/RetailPricing.h"

namespace lomerin {

class TInputForm;
class TArhive;
class GridColumnFitter;

// The grid's rows with the bold marking of the lines view.
class InvoicesGridModel : public InvoiceTable {
  Q_OBJECT
 public:
  using InvoiceTable::InvoiceTable;
  bool linesView = false;
  int pricingType = -1;
  QVariant data(const QModelIndex& index, int role) const override;
};

class InvoicesTab : public PeriodTab {
  Q_OBJECT
 public:
  explicit InvoicesTab(ClientContext& ctx, QWidget* parent = nullptr);

  QDateEdit* BillDateTimeStart;
  QDateEdit* BillDateTimeEnd;
  QComboBox* RoundTypeCombo;
  QComboBox* PriceTypeCombo;
  QSpinBox* MarginPercentSpin;
  QPushButton* MarginButton;          // "Расценить"
  QPushButton* BillBackButton;        // "Назад"
  QPushButton* BitBtn2;               // "Удалить"
  QPushButton* BillExportButton;      // "Экспорт"
  QPushButton* BillPrintButton;       // "Печать"
  QPushButton* MarginPrintButton;     // "Расценки"
  QPushButton* PricelistPrintButton;  // "Ценники"
  QPushButton* BitBtn4;               // "Сертификат"
  QTableView* NakladnyeTableEh;
  QTableWidget* NakladnyeFooter;      // the footer row of the lines view
  InvoicesGridModel grid;
  GridColumnFitter* columnFitter() const { return fitter_; }
  TInputForm* InputForm;
  TArhive* Arhive;

  // Which view the grid shows; other subsystems (printing) read it.
  bool linesView() const { return grid.linesView; }
  // The current invoice's document number: the open invoice in the lines
  // view, the selected row's "Документ" in the list view; empty when none.
  QString currentDocument() const;
  // The current grid row, -1 when none.
  int currentRow() const;

  // Handlers.
  void TabSheet3Show();
  void BillDateTimeStartChange();
  void BillDateTimeEndChange();
  void NakladnyeTableEhDblClick();
  void NakladnyeTableEhKeyUp(int key);
  // Digits, the "," key and the keypad's decimal key, Delete and Backspace
  // in the lines view; true when the key was taken.
  bool NakladnyeTableEhKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void NakladnyeTableEhMouseDown(Qt::MouseButton button, const QPoint& pos);
  void NakladnyeTableEhCellMouseClick(const QModelIndex& index);
  // "Ввод цены" on a "Розница" cell, "Количество ценников" on a
  // "КолЦенников" cell of the lines view, after a click or Enter or F2 on
  // it; false for the other cells.
  bool openCellDialog(const QModelIndex& index);
  void BillBackButtonClick();
  void BitBtn2Click();
  void BillExportButtonClick();
  void MarginButtonClick();
  void RoundTypeComboChange(int index);
  void PriceTypeComboChange(int index);
  void MarginPercentSpinChange();
  void MarginPercentSpinKeyUp(int key);

  // The views.
  void showListView();
  void openInvoice();
  // Re-runs the lines view's query and puts the cursor on `row` (in its
  // column `column`, the name's when none).
  void refreshLines(int row = -1, int column = -1);

  // The pricing settings as the controls stand.
  PricingSettings pricingSettings() const;

  // Hooks the main window connects.
  // The service tab's panels fill their part of the settings; when unset
  // the stored settings are used for it.
  std::function<void(PricingSettings&)> panelSettings;
  // "Ввод цены"; by default TInputForm.
  std::function<std::optional<double>()> askRetailPrice;
  // "Количество ценников" (the price tags' window); when unset, a click on
  // "КолЦенников" does nothing.
  std::function<std::optional<int>()> askPriceTagCount;
  // The price archive of a product; by default TArhive, modally.
  std::function<void(const QString& code)> showPriceArchive;

  void formShow() override;
  void tabShown() override { TabSheet3Show(); }
  void layoutGrids() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void applyLayout();
  void fillFooter();
  QString lineValue(int row, const QString& title) const;
  // The number of the invoice line shown in a row of the lines view.
  qint64 lineNumber(int row) const;
  bool hasRows() const { return grid.rowCount() > 0; }
  QString openDoc_;
  GridColumnFitter* fitter_;
  // The key whose press the grid saw: its release acts.
  int pressedKey_ = 0;
  TypedPercent typing_;  // the percent being typed on a line
};

}  // namespace lomerin

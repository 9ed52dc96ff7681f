#pragma once
// The service tab's pricing panels: "Максимальные наценки на ЖНВЛС" (the
// vital-drug maximum margins) and "Наценки товаров" (the pharmacy's own
// margin bands).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <functional>

#include "core/ui/MainTab.h"

namespace lomerin {

struct PricingSettings;

class JvMarginsPanel : public MainTab {
  Q_OBJECT
 public:
  explicit JvMarginsPanel(ClientContext& ctx, QWidget* parent = nullptr);

  QLineEdit* MarginJVBefore50Edit;
  QLineEdit* MarginJVOver50Before500Edit;
  QLineEdit* MarginJVOver500Edit;
  QCheckBox* JVControl;
  QComboBox* PriceTypeForJV;
  QLabel* Region;  // "Регион: " and the region of the config row

  // The caps from the config row, or the workstation's own when automatic
  // control is off.
  void formShow() override;
  void formClose() override;

  // "Автоматический контроль" toggled by the user: off, the fields take the
  // workstation's own maximums and become editable with the vital-price
  // choice; on, the fields' texts are kept as the workstation's own, the
  // fields and the choice are disabled and show the region's maximums.
  void JVControlClick();
  // The vital-price choice is stored in the config row at once.
  void PriceTypeForJVChange(int index);
  // The panel's part of the pricing settings, as the controls stand.
  void fillSettings(PricingSettings& s) const;

 private:
  void applyControl();
  void showRegional();
  bool loading_ = false;
};

class MarginBandsPanel : public MainTab {
  Q_OBJECT
 public:
  explicit MarginBandsPanel(ClientContext& ctx, QWidget* parent = nullptr);

  QCheckBox* MarginControl;
  QLineEdit* MarginBefore50Edit;
  QLineEdit* MarginOver50Before500Edit;
  QLineEdit* MarginOver500Before1000Edit;
  QLineEdit* MarginOver1000Before3000Edit;
  QLineEdit* MarginOver3000Before7000Edit;
  QLineEdit* MarginOver10000Edit;
  QComboBox* KindOfPrice;

  void formShow() override;
  void formClose() override;

  // "Включить" toggled by the user: on, the bands and the control price
  // become editable and the single percent of the invoice tab is disabled;
  // off, the bands are saved and the single percent is enabled again.
  void MarginControlClick();
  void fillSettings(PricingSettings& s) const;
  // Enables or disables the invoice tab's single percent (MarginPercentSpin).
  std::function<void(bool)> singlePercentEnabled;

 private:
  void applyControl();
};

}  // namespace lomerin

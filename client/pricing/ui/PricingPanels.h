#pragma once
// The service tab's pricing panels: "Максимальные наценки на ЖНВЛС" (the
// vital-drug maximum margins) and "Наценки товаров" (the pharmacy's own
// margin bands).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "core/ui/MainTab.h"

namespace lomerin {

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

 private:
  void applyControl();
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
};

}  // namespace lomerin

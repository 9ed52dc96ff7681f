#pragma once
// The tab "Электронные накладные" (TabSheet3): the invoice period, the
// pricing choices of "Расценить" (rounding, pricing type, margin) and the
// invoices.
#include <QComboBox>
#include <QSpinBox>

#include "core/ui/MainTab.h"

namespace lomerin {

class InvoicesTab : public PeriodTab {
  Q_OBJECT
 public:
  explicit InvoicesTab(ClientContext& ctx, QWidget* parent = nullptr);

  QDateEdit* BillDateTimeStart;
  QDateEdit* BillDateTimeEnd;
  QComboBox* RoundTypeCombo;
  QComboBox* PriceTypeCombo;
  QSpinBox* MarginPercentSpin;
};

}  // namespace lomerin

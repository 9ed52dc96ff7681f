#pragma once
// The tab "Отказы по заказам" (TabSheet6): the supplier's rejections of a
// period.
#include "core/ui/MainTab.h"

namespace lomerin {

class RejectionsTab : public PeriodTab {
  Q_OBJECT
 public:
  explicit RejectionsTab(ClientContext& ctx, QWidget* parent = nullptr);

  QDateEdit* RejectDateTimeStart;
  QDateEdit* RejectDateTimeEnd;
};

}  // namespace lomerin

#pragma once
// The tab "Заказы" (TabSheet2): the order history of a period.
#include "core/ui/MainTab.h"

namespace lomerin {

class OrdersTab : public PeriodTab {
  Q_OBJECT
 public:
  explicit OrdersTab(ClientContext& ctx, QWidget* parent = nullptr);

  QDateEdit* OrdersDateTimeStart;
  QDateEdit* OrdersDateTimeEnd;
};

// The service tab's panel "Формат импорта заявок".
class ImportFormatPanel : public MainTab {
  Q_OBJECT
 public:
  explicit ImportFormatPanel(ClientContext& ctx, QWidget* parent = nullptr);
  QWidget* box;
};

}  // namespace lomerin

#include "orders/ui/OrdersTab.h"

#include <QGroupBox>
#include <QVBoxLayout>

namespace lomerin {

OrdersTab::OrdersTab(ClientContext& context, QWidget* parent)
    : PeriodTab(context, QStringLiteral("TabSheet2"), QStringLiteral("OrdersDateTimeStart"),
                QStringLiteral("OrdersDateTimeEnd"), parent) {
  OrdersDateTimeStart = periodStart;
  OrdersDateTimeEnd = periodEnd;
}

ImportFormatPanel::ImportFormatPanel(ClientContext& context, QWidget* parent)
    : MainTab(context, QStringLiteral("ImportFormatPanelHost"), parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  box = named(new QGroupBox(QStringLiteral("Формат импорта заявок"), this), "ImportFormatPanel");
  new QVBoxLayout(box);
  outer->addWidget(box);
}

}  // namespace lomerin

#include "rejections/ui/RejectionsTab.h"

namespace lomerin {

RejectionsTab::RejectionsTab(ClientContext& context, QWidget* parent)
    : PeriodTab(context, QStringLiteral("TabSheet6"), QStringLiteral("RejectDateTimeStart"),
                QStringLiteral("RejectDateTimeEnd"), parent, QStringLiteral("С"),
                QStringLiteral("Период документов")) {
  RejectDateTimeStart = periodStart;
  RejectDateTimeEnd = periodEnd;
}

}  // namespace lomerin

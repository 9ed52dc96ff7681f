#include "invoices/ui/InvoicesTab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lomerin {

InvoicesTab::InvoicesTab(ClientContext& context, QWidget* parent)
    : PeriodTab(context, QStringLiteral("TabSheet3"), QStringLiteral("BillDateTimeStart"),
                QStringLiteral("BillDateTimeEnd"), parent) {
  BillDateTimeStart = periodStart;
  BillDateTimeEnd = periodEnd;
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Округление"), this));
  RoundTypeCombo = named(new QComboBox(this), "RoundTypeCombo");
  RoundTypeCombo->addItems(
      {QStringLiteral("До сотых рубля"), QStringLiteral("До десятичных рубля"), QStringLiteral("До одного рубля")});
  row->addWidget(RoundTypeCombo);
  row->addWidget(new QLabel(QStringLiteral("Расчет цены"), this));
  PriceTypeCombo = named(new QComboBox(this), "PriceTypeCombo");
  PriceTypeCombo->addItems(
      {QStringLiteral("ЖВ - ПРОИЗсНДС*НАЦ+ПОСТсНДС"), QStringLiteral("ЖВ - ПРОИЗбезНДС*НАЦ+ПОСТбезНДС"),
       QStringLiteral("ЖВ - ПРОИЗсНДС*НАЦ+ПОСТбезНДС"), QStringLiteral("ЖВ - ПРОИЗбезНДС*НАЦ+ПОСТсНДС"),
       QStringLiteral("Все - ПОСТсНДС*НАЦ"), QStringLiteral("Все - ПОСТбезНДС*НАЦ"),
       QStringLiteral("Все - ПРОИЗсНДС*НАЦ+ПОСТсНДС"), QStringLiteral("Все - ПРОИЗбезНДС*НАЦ+ПОСТбезНДС"),
       QStringLiteral("Все - ПРОИЗсНДС*НАЦ+ПОСТбезНДС"), QStringLiteral("Все - ПРОИЗбезНДС*НАЦ+ПОСТсНДС")});
  row->addWidget(PriceTypeCombo);
  row->addWidget(new QLabel(QStringLiteral("% наценки"), this));
  MarginPercentSpin = named(new QSpinBox(this), "MarginPercentSpin");
  MarginPercentSpin->setRange(-1000, 100000);
  row->addWidget(MarginPercentSpin);
  row->addStretch();
  static_cast<QVBoxLayout*>(layout())->insertLayout(1, row);
}

}  // namespace lomerin

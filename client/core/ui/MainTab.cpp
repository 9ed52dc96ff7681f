/*
 * Lays out the main window's pages: a plain base that keeps the client's context, and a list page
 * with a row of two date pickers over an empty body for the page's own controls. Both pickers
 * report through periodChanged, but formShow fills them silently.
 */
#include "core/ui/MainTab.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/ui/Keys.h"

namespace lomerin {

MainTab::MainTab(ClientContext& context, const QString& objectName, QWidget* parent) : QWidget(parent), ctx(context) {
  setObjectName(objectName);
}

PeriodTab::PeriodTab(ClientContext& context, const QString& objectName, const QString& startName,
                     const QString& endName, QWidget* parent, const QString& fromLabel, const QString& heading)
    : MainTab(context, objectName, parent) {
  auto* lay = new QVBoxLayout(this);
  if (!heading.isEmpty()) lay->addWidget(new QLabel(heading, this));
  auto* period = new QHBoxLayout;
  period->addWidget(new QLabel(fromLabel, this));
  auto picker = [this](const QString& name) {
    auto* d = new QDateEdit(this);
    d->setObjectName(name);
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    makeDateTypeable(d);
    // The signal is passed on without its date, so a listener reads both pickers itself.
    connect(d, &QDateEdit::dateChanged, this, &PeriodTab::periodChanged);
    return d;
  };
  periodStart = picker(startName);
  period->addWidget(periodStart);
  period->addWidget(new QLabel(QStringLiteral("По"), this));
  periodEnd = picker(endName);
  period->addWidget(periodEnd);
  period->addStretch();
  lay->addLayout(period);
  body = new QWidget(this);
  body->setObjectName(objectName + QStringLiteral("Body"));
  auto* bl = new QVBoxLayout(body);
  bl->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(body, 1);
}

void PeriodTab::formShow() {
  const QDate today = QDate::currentDate();
  // With the blockers the pickers emit nothing here, so periodChanged does not fire for a half-set
  // period; a page loads its rows itself after this call. On 15.01.2027 the period becomes
  // 01.01.2027 to 15.01.2027.
  const QSignalBlocker b1(periodStart), b2(periodEnd);
  periodStart->setDate(QDate(today.year(), today.month(), 1));
  periodEnd->setDate(today);
}

}  // namespace lomerin

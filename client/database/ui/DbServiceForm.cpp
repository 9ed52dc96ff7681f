/*
 * Offers four database operations as buttons and shows their course on one shared progress bar. A
 * click locks the buttons, resets the bar, runs the operation through runGuarded with callbacks
 * that move the bar, then shows the outcome and unlocks. The work runs inside the click handler,
 * so the window repaints when those callbacks process events. Restore and repair also tell the
 * owner, through databaseReplaced, that the data has changed.
 */
#include "database/ui/DbServiceForm.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "database/DbService.h"

namespace lomerin {

TDbServiceForm::TDbServiceForm(ClientContext& context, QWidget* parent) : QDialog(parent), ctx(context) {
  setObjectName(QStringLiteral("DbServiceForm"));
  setWindowTitle(QStringLiteral("Обслуживание Базы Данных"));
  QFont f(QStringLiteral("Tahoma"));
  f.setPointSize(8);
  setFont(f);
  resize(273, 220);
  setModal(true);
  auto button = [this](const char* name, const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    return b;
  };
  Button1 = button("Button1", QStringLiteral("Резервное Копирование"));
  Button3 = button("Button3", QStringLiteral("Восстановление из копии"));
  Button2 = button("Button2", QStringLiteral("Востановление структуры БД"));
  Button4 = button("Button4", QStringLiteral("Сжатие базы данных"));
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  // The range equals percent, so the figures given to `set` go to the bar unscaled.
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  auto* l = new QVBoxLayout(this);
  // The layout follows this list, not the button numbers: Button3 stands above Button2.
  for (QWidget* w : std::initializer_list<QWidget*>{Button1, Button3, Button2, Button4, ProgressBar1}) l->addWidget(w);
  connect(Button1, &QPushButton::clicked, this, &TDbServiceForm::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TDbServiceForm::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TDbServiceForm::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TDbServiceForm::Button4Click);
}

void TDbServiceForm::setButtonsEnabled(bool on) {
  for (QPushButton* b : {Button1, Button2, Button3, Button4}) b->setEnabled(on);
}

namespace {

// The callbacks hold the bar by plain pointer, so they must not be used after the dialog is gone.
ServiceProgress barProgress(QProgressBar* bar) {
  ServiceProgress p;
  p.set = [bar](int percent) {
    bar->setValue(percent);
    // User input is held back, so a key or click cannot start something else in the middle of an
    // operation; repaints still get through.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  // The engine's reports advance the bar one step each, round and round.
  p.step = [bar] {
    // 99 steps to 100, and the next step returns to 0.
    bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + 1);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  return p;
}

// The bar at the start of an operation, and at its end: full and "Готово"
// when it was done, empty when not (the message says why).
void startBar(QProgressBar* bar) {
  // Undoes the "Готово" a previous operation may have left as the bar's text.
  bar->setFormat(QStringLiteral("%p%"));
  bar->setValue(0);
}

void endBar(QProgressBar* bar, bool done) {
  bar->setValue(done ? bar->maximum() : 0);
  bar->setFormat(done ? QStringLiteral("Готово") : QStringLiteral("%p%"));
}

}  // namespace

void TDbServiceForm::Button1Click() {
  setButtonsEnabled(false);
  startBar(ProgressBar1);
  // Stays false unless the operation returns true, so one that ends without a result leaves the
  // bar empty.
  bool done = false;
  runGuarded(ctx, [&] { done = BackupDatabase(ctx, barProgress(ProgressBar1)); });
  endBar(ProgressBar1, done);
  setButtonsEnabled(true);
}

void TDbServiceForm::Button3Click() {
  // OpenDialog1: no filter.
  const QString file = ctx.port->chooseOpenFile(QStringLiteral("Открыть"), ctx.workingFolder, QString());
  // A cancelled choice leaves the bar as the last operation left it.
  if (file.isEmpty()) return;
  setButtonsEnabled(false);
  startBar(ProgressBar1);
  bool restored = false;
  runGuarded(ctx, [&] { restored = RestoreDatabase(ctx, file, barProgress(ProgressBar1)); });
  endBar(ProgressBar1, restored);
  setButtonsEnabled(true);
  // Called last, with the bar finished and the buttons usable again, and just after a success; the
  // hook may be unset.
  if (restored && databaseReplaced) databaseReplaced();
}

void TDbServiceForm::Button2Click() {
  setButtonsEnabled(false);
  startBar(ProgressBar1);
  bool repaired = false;
  runGuarded(ctx, [&] { repaired = RepairDatabase(ctx, barProgress(ProgressBar1)); });
  endBar(ProgressBar1, repaired);
  setButtonsEnabled(true);
  if (repaired && databaseReplaced) databaseReplaced();
}

void TDbServiceForm::Button4Click() {
  setButtonsEnabled(false);
  startBar(ProgressBar1);
  bool done = false;
  runGuarded(ctx, [&] { done = CompactDatabase(ctx, barProgress(ProgressBar1)); });
  endBar(ProgressBar1, done);
  setButtonsEnabled(true);
}

}  // namespace lomerin

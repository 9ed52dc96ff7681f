/*
 * Shows that a long database step is running by hooking the SQLite progress callback for the
 * lifetime of the object. The constructor saves the bar's state and installs the hook, engineStep
 * passes each call to tick, and the destructor undoes it all.
 */
#include "core/ui/BusyWork.h"

#include <QApplication>
#include <sqlite3.h>

#include "core/Database.h"

namespace lomerin {

namespace {
constexpr int kEngineSteps = 1000;  // the engine's steps between two calls back
}

BusyWork::BusyWork(QWidget* window, Database& db, QProgressBar* bar, int intervalMs)
    : db_(db), bar_(bar), interval_(intervalMs) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (bar_) {
    oldMinimum_ = bar_->minimum();
    oldMaximum_ = bar_->maximum();
    oldValue_ = bar_->value();
    bar_->setRange(0, 100);
    bar_->setValue(0);
  }
  if (window) window->repaint();
  sinceTick_.start();
  if (db_.handle()) sqlite3_progress_handler(db_.handle(), kEngineSteps, &BusyWork::engineStep, this);
}

BusyWork::~BusyWork() {
  // The callback holds a pointer to this object, so it must be removed before the object is gone.
  if (db_.handle()) sqlite3_progress_handler(db_.handle(), 0, nullptr, nullptr);
  if (bar_) {
    bar_->setRange(oldMinimum_, oldMaximum_);
    bar_->setValue(oldValue_);
  }
  QApplication::restoreOverrideCursor();
}

int BusyWork::engineStep(void* self) {
  static_cast<BusyWork*>(self)->tick();
  // Any other value would make SQLite interrupt the running statement.
  return 0;  // go on
}

void BusyWork::tick() {
  if (sinceTick_.elapsed() < interval_) return;
  sinceTick_.restart();
  ++ticks_;
  if (!bar_) return;
  // Wraps round instead of stopping: 95 goes to 100, then to 4.
  bar_->setValue((bar_->value() + 5) % 101);
  bar_->repaint();
}

}  // namespace lomerin

#pragma once
// A long step run on the window's thread, shown as such from its first
// moment: the busy cursor, the window painted once as it stands (so it is
// never left half drawn), and a progress bar that keeps moving while the
// database works (the engine calls back every few thousand of its steps;
// only the bar is painted then: no event is handled, so nothing else can
// reach the database in between).
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

namespace lomerin {

class Database;

class BusyWork {
 public:
  // The bar moves at most every intervalMs.
  BusyWork(QWidget* window, Database& db, QProgressBar* bar, int intervalMs = 100);
  ~BusyWork();
  BusyWork(const BusyWork&) = delete;
  BusyWork& operator=(const BusyWork&) = delete;

  // Moves the bar on when it has not moved for a while (also called by
  // the engine's callback).
  void tick();
  // Times the bar was painted so far.
  int ticks() const { return ticks_; }

 private:
  static int engineStep(void* self);
  Database& db_;
  QPointer<QProgressBar> bar_;
  int oldMinimum_ = 0, oldMaximum_ = 100, oldValue_ = 0;
  QElapsedTimer sinceTick_;
  int interval_;
  int ticks_ = 0;
};

}  // namespace lomerin

#pragma once
// The background status thread: one status pass on a thread of its own,
// started by the window's five-minute timer, at most one at a time. The
// thread touches neither the window nor the window's database connection:
// it imports rejection files on its own connection, and the hooks that
// change the window (update notice, rejection notice) run on the window's
// thread while the thread waits. The window refreshes its views once the
// pass has ended.
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "rejections/Rejections.h"
#include "status/StatusPass.h"

namespace lomerin {

struct ClientContext;

// Calls made from a worker thread to run on the thread of an object and
// waited for. Once cancelled (the object is going away), no call runs any
// more and every waiting one returns at once.
class SyncCalls {
 public:
  explicit SyncCalls(QObject* target) : target_(target) {}
  // Runs fn on the target's thread and waits for it; on the target's own
  // thread, at once. False when it did not run (cancelled).
  bool run(const std::function<void()>& fn);
  void cancel();
  bool cancelled() const;
  // While held, calls do not run: a waiting call returns at once (unless
  // its function is running already) and new ones are refused.
  void hold(bool on);
  // True while a call's function runs on the target's thread.
  bool inCall() const;

 private:
  // Not touched once cancelled: the target's owner cancels before it goes.
  QObject* target_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  bool cancelled_ = false;
  bool held_ = false;
  int running_ = 0;
};

// Both thread classes run the same pass, each over its own transport.
class StatusThread : public QThread {
  Q_OBJECT
 public:
  StatusThread(StatusSnapshot snapshot, StatusPassHooks uiHooks, std::shared_ptr<SyncCalls> calls);
  // What the pass did; valid once the thread has finished.
  const StatusPassReport& report() const { return report_; }

 protected:
  // Execute.
  void pass();

 private:
  StatusSnapshot snapshot_;
  StatusPassHooks uiHooks_;
  std::shared_ptr<SyncCalls> calls_;
  StatusPassReport report_;
};

class SFTPThread : public StatusThread {
  Q_OBJECT
 public:
  using StatusThread::StatusThread;

 protected:
  void run() override;
};

class FTPThread : public StatusThread {
  Q_OBJECT
 public:
  using StatusThread::StatusThread;

 protected:
  void run() override;
};

// The window's side: Timer2Timer starts a pass through start(). Lives on
// the window's thread; its destruction stops a running pass, in the middle
// of a server operation if need be, and waits for the thread (well within
// a second, whatever the server does).
class StatusRunner : public QObject {
  Q_OBJECT
 public:
  explicit StatusRunner(ClientContext& ctx, QObject* parent = nullptr);
  ~StatusRunner() override;

  // Takes the settings snapshot and starts SFTPThread or FTPThread (as the
  // SFTP choice says) below normal priority. A pass still running: none is
  // started and false is returned.
  bool start();
  bool running() const { return thread_ != nullptr; }

  // Refreshes the current order view after a pass that imported rejections.
  RejectionHooks rejectionHooks;
  // The window's new version text: the version the server last offered.
  QString newVersion;
  // The last finished pass.
  StatusPassReport lastReport;

  // The hooks a pass runs on the window's thread: the title and Label12.
  StatusPassHooks windowHooks();
  // Stops a running pass at its next step and waits for its thread; false
  // when it cannot be waited for now (called from within one of its hooks).
  bool stopRunningPass();

 Q_SIGNALS:
  void passFinished();

 private:
  void finished();

  ClientContext& ctx_;
  std::shared_ptr<SyncCalls> calls_;
  StatusThread* thread_ = nullptr;
  // Counts the passes started, so that the end of a pass already collected
  // is not taken for the end of the next one.
  quint64 generation_ = 0;
};

}  // namespace lomerin

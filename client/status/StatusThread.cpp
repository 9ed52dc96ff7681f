#include "status/StatusThread.h"

#include "core/AppFolders.h"

#include <QMetaObject>

#include "core/ClientContext.h"

namespace lomerin {

bool SyncCalls::run(const std::function<void()>& fn) {
  struct Call {
    bool done = false;
    bool ran = false;
    bool running = false;
    // The caller stopped waiting: its function must not run any more.
    bool abandoned = false;
  };
  auto call = std::make_shared<Call>();
  std::unique_lock<std::mutex> lock(mutex_);
  if (cancelled_ || held_ || !target_) return false;
  if (QThread::currentThread() == target_->thread()) {
    lock.unlock();
    fn();
    return true;
  }
  // Runs on the target's thread. Cancelling happens on that thread too, so
  // a call that has begun finishes before the target goes away.
  QMetaObject::invokeMethod(
      target_,
      [this, call, fn] {
        {
          std::lock_guard<std::mutex> g(mutex_);
          if (cancelled_ || held_ || call->abandoned) {
            call->done = true;
            done_.notify_all();
            return;
          }
          call->running = true;
          ++running_;
        }
        try {
          fn();
          call->ran = true;
        } catch (...) {
        }
        std::lock_guard<std::mutex> g(mutex_);
        --running_;
        call->done = true;
        done_.notify_all();
      },
      Qt::QueuedConnection);
  // A function that has begun is waited for: it works on the caller's data.
  done_.wait(lock, [&] { return call->done || ((cancelled_ || held_) && !call->running); });
  if (!call->done) call->abandoned = true;
  return call->ran;
}

void SyncCalls::cancel() {
  std::lock_guard<std::mutex> g(mutex_);
  cancelled_ = true;
  done_.notify_all();
}

bool SyncCalls::cancelled() const {
  std::lock_guard<std::mutex> g(mutex_);
  return cancelled_;
}

void SyncCalls::hold(bool on) {
  std::lock_guard<std::mutex> g(mutex_);
  held_ = on;
  done_.notify_all();
}

bool SyncCalls::inCall() const {
  std::lock_guard<std::mutex> g(mutex_);
  return running_ > 0;
}

StatusThread::StatusThread(StatusSnapshot snapshot, StatusPassHooks uiHooks, std::shared_ptr<SyncCalls> calls)
    : snapshot_(std::move(snapshot)), uiHooks_(std::move(uiHooks)), calls_(std::move(calls)) {}

void StatusThread::pass() {
  StatusPassHooks h;
  h.showUpdateNotice = [this](const QString& version) {
    calls_->run([&] {
      if (uiHooks_.showUpdateNotice) uiHooks_.showUpdateNotice(version);
    });
  };
  h.showRejectionNotice = [this] {
    calls_->run([&] {
      if (uiHooks_.showRejectionNotice) uiHooks_.showRejectionNotice();
    });
  };
  h.importAllowed = [this] {
    if (!uiHooks_.importAllowed) return !calls_->cancelled();
    bool allowed = false;
    calls_->run([&] { allowed = uiHooks_.importAllowed(); });
    return allowed;
  };
  h.stopRequested = [this] { return isInterruptionRequested() || calls_->cancelled(); };
  report_ = RunStatusPass(snapshot_, h);
}

void SFTPThread::run() { pass(); }
void FTPThread::run() { pass(); }

StatusRunner::StatusRunner(ClientContext& ctx, QObject* parent)
    : QObject(parent), ctx_(ctx), calls_(std::make_shared<SyncCalls>(this)) {
  ctx_.service.setBackgroundStop([this] { return stopRunningPass(); });
}

StatusRunner::~StatusRunner() {
  ctx_.service.setBackgroundStop({});
  calls_->cancel();
  if (thread_) {
    thread_->requestInterruption();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
  }
}

StatusPassHooks StatusRunner::windowHooks() {
  // Nothing of a pass is applied while the database service runs.
  StatusPassHooks h;
  h.showUpdateNotice = [this](const QString& version) {
    if (ctx_.service.held()) return;
    newVersion = version;
    ctx_.port->setWindowTitle(
        titleWithUpdateNotice(ctx_.port->windowTitle(), version, installedByPackage(ctx_.programFolder)));
  };
  h.showRejectionNotice = [this] {
    if (ctx_.service.held()) return;
    ctx_.port->setControlText(QStringLiteral("Label12"), QString::fromUtf8(kRejectionNoticeText));
  };
  // The import itself runs on the pass's connection; the window only says
  // whether its database is there to take it, and never while the database
  // service runs.
  h.importAllowed = [this] { return !ctx_.service.held() && ctx_.db.isOpen(); };
  return h;
}

bool StatusRunner::start() {
  if (thread_ || ctx_.service.held()) return false;
  StatusSnapshot snapshot = takeStatusSnapshot(ctx_);
  const bool sftp = snapshot.sftp;
  if (sftp)
    thread_ = new SFTPThread(std::move(snapshot), windowHooks(), calls_);
  else
    thread_ = new FTPThread(std::move(snapshot), windowHooks(), calls_);
  const quint64 generation = ++generation_;
  connect(
      thread_, &QThread::finished, this,
      [this, generation] {
        if (generation == generation_) finished();
      },
      Qt::QueuedConnection);
  thread_->start(QThread::LowPriority);
  return true;
}

bool StatusRunner::stopRunningPass() {
  if (!thread_) return true;
  if (calls_->inCall()) return false;
  calls_->hold(true);
  thread_->requestInterruption();
  thread_->wait();
  calls_->hold(false);
  finished();
  return true;
}

void StatusRunner::finished() {
  if (!thread_) return;
  thread_->wait();
  lastReport = thread_->report();
  thread_->deleteLater();
  thread_ = nullptr;
  // The views show the rows the pass stored, once it has stored them all.
  if (!lastReport.importedFiles.isEmpty() && rejectionHooks.refreshOrderView) rejectionHooks.refreshOrderView();
  emit passFinished();
}

}  // namespace lomerin

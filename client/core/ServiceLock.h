#pragma once
// The database service (backup, restore, repair, compaction) and the
// background status pass exclude each other. While the service holds the
// lock no pass starts and no result of a pass is applied; a pass that is
// running when the service begins is stopped and waited for first.
#include <atomic>
#include <functional>

namespace lomerin {

class ServiceLock {
 public:
  // Readable from any thread.
  bool held() const { return depth_.load() > 0; }
  // Set by the owner of the background work on the database (the status
  // runner): stops that work and returns once it has ended, or returns
  // false when it cannot end now. Cleared with an empty function.
  void setBackgroundStop(std::function<bool()> stop) { stop_ = std::move(stop); }

 private:
  friend class ServiceScope;
  std::atomic<int> depth_{0};
  std::function<bool()> stop_;
};

// Holds the lock for one service operation, on the window's thread.
class ServiceScope {
 public:
  explicit ServiceScope(ServiceLock& lock) : lock_(lock) {
    if (lock_.depth_++ == 0 && lock_.stop_) acquired_ = lock_.stop_();
  }
  ~ServiceScope() { --lock_.depth_; }
  ServiceScope(const ServiceScope&) = delete;
  ServiceScope& operator=(const ServiceScope&) = delete;
  // False when background work was still running and could not be ended:
  // the operation must not touch the database.
  bool acquired() const { return acquired_; }

 private:
  ServiceLock& lock_;
  bool acquired_ = true;
};

}  // namespace lomerin

#pragma once
// One running copy per user: an exclusive lock on the file "lomerin_mutex"
// in the user's runtime folder. The kernel drops the lock with the process,
// also when the process is killed.
#include <QString>

namespace lomerin {

class SingleInstance {
 public:
  // lockFolder: where the lock file lives; empty means the user's runtime
  // (or temporary) folder.
  explicit SingleInstance(const QString& lockFolder = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this process now holds the lock; false when another copy runs.
  bool acquire();
  QString lockPath() const { return path_; }

 private:
  QString path_;
  int fd_ = -1;
};

}  // namespace lomerin

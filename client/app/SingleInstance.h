#pragma once
// One running copy per working folder: an exclusive lock on the file
// "lomerin.lock" inside it. The lock protects the profile's files, so it
// lives with them: the desktop window and a scheduled batch run started
// from another session (another runtime folder, another terminal) meet at
// the same lock, while copies on different profiles (-account) do not. The
// kernel drops the lock with the process, also when the process is killed,
// so the lock of a killed copy is taken over by the next start.
#include <QString>

namespace lomerin {

// The role of a scheduled batch run in the lock file.
inline constexpr const char* kScheduledRunRole = "schedule";

class SingleInstance {
 public:
  explicit SingleInstance(const QString& workingFolder);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this process now holds the lock; false when another copy
  // runs on the same working folder. The holder's process number and its
  // role (kScheduledRunRole for a scheduled run) are written into the file.
  bool acquire(const QByteArray& role = {});
  QString lockPath() const { return path_; }
  // The role the current holder wrote; empty when none.
  QByteArray holderRole() const;

 private:
  QString path_;
  int fd_ = -1;
};

}  // namespace lomerin

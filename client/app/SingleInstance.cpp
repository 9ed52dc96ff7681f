#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lomerin {

SingleInstance::SingleInstance(const QString& lockFolder) {
  QString folder = lockFolder;
  QString name = QStringLiteral("lomerin_mutex");
  if (folder.isEmpty()) folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (folder.isEmpty()) {
    // A shared temporary folder: one lock file per user.
    folder = QDir::tempPath();
    name += QStringLiteral("-%1").arg(getuid());
  }
  path_ = folder + u'/' + name;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

bool SingleInstance::acquire() {
  if (fd_ >= 0) return true;
  const QByteArray p = QFile::encodeName(path_);
  int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // no place for a lock: do not keep the program from starting
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace lomerin

#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lomerin {

SingleInstance::SingleInstance(const QString& workingFolder)
    : path_(QDir(workingFolder).absolutePath() + QStringLiteral("/lomerin.lock")) {}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

bool SingleInstance::acquire(const QByteArray& role) {
  if (fd_ >= 0) return true;
  const QByteArray p = QFile::encodeName(path_);
  int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // No place for a lock (a folder that cannot be written): the start goes
  // on and tells about the folder itself.
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // The holder's process number, for whoever looks at the file.
  const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n' + (role.isEmpty() ? QByteArray() : role + '\n');
  if (::ftruncate(fd, 0) == 0) {
    const ssize_t written = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    (void)written;
  }
  fd_ = fd;
  return true;
}

QByteArray SingleInstance::holderRole() const {
  QFile f(path_);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.read(256).split('\n').value(1).trimmed();
}

}  // namespace lomerin

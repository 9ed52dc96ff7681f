/*
 * Opens the path read-only just long enough to call fsync on it, which works for folders too.
 */
#include "core/FileSync.h"

#include <QFile>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace lomerin {

void syncPath(const QString& path) {
#ifndef _WIN32
  const QByteArray p = QFile::encodeName(path);
  const int fd = ::open(p.constData(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
#else
  (void)path;
#endif
}

}  // namespace lomerin

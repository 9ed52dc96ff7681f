#include "transport/TransportLog.h"

#include <QFile>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Text.h"

namespace lomerin {

namespace {

const QString kMask = QStringLiteral("****");

// Secrets shorter than this are masked only where the protocol carries
// them (PASS, authorisation headers): replacing every "1" or "ab" in the
// log would make it unreadable and hide nothing.
constexpr int kMinLoneSecret = 3;

// How long a writer waits for another process's write (a few lines) to
// end; a process that holds the lock longer (stopped in a debugger) does
// not stop the log: the lines are then appended without setting it aside.
constexpr int kLockWaitMs = 500;

bool lockWithin(int fd, int ms) {
  if (fd < 0) return false;
  int pause = 1;
  for (int waited = 0;; waited += pause, pause = std::min(pause * 2, 20)) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (waited >= ms) return false;
    ::usleep(useconds_t(pause) * 1000);
  }
}

bool writeAll(int fd, const QByteArray& bytes) {
  const char* at = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    left -= n;
  }
  return true;
}

int openLog(const QByteArray& named) {
  // Readable by the owner only: the log names the servers and accounts.
  return ::open(named.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

}  // namespace

QString protocolLogPath(const QString& programFolder, const QString& workingFolder) {
  const QString name = QStringLiteral("ftp.log");
  if (!programFolder.isEmpty()) {
    const QString path = programFolder + u'/' + name;
    const QByteArray folder = QFile::encodeName(programFolder);
    const QByteArray file = QFile::encodeName(path);
    // Writable: the folder (to create and to set the file aside), and the
    // file when it is there.
    if (::access(folder.constData(), W_OK | X_OK) == 0 && (::access(file.constData(), F_OK) != 0 || ::access(file.constData(), W_OK) == 0))
      return path;
  }
  return workingFolder.isEmpty() ? QString() : workingFolder + u'/' + name;
}

TransportLog::TransportLog(const QString& path) : path_(path) {}

TransportLog::~TransportLog() {
  if (fd_ >= 0) ::close(fd_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

void TransportLog::setPath(const QString& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (path == path_) return;
  if (fd_ >= 0) ::close(fd_);
  if (lockFd_ >= 0) ::close(lockFd_);
  fd_ = lockFd_ = -1;
  failed_ = false;
  path_ = path;
}

void TransportLog::setMaxBytes(qint64 bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  maxBytes_ = bytes;
}

QString TransportLog::path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

void TransportLog::setSecrets(const QStringList& secrets) {
  std::lock_guard<std::mutex> lock(mutex_);
  secrets_.clear();
  for (const QString& s : secrets)
    if (!s.isEmpty()) secrets_ << s;
  // Longer first, so that a secret containing another is masked whole.
  std::sort(secrets_.begin(), secrets_.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

QString TransportLog::masked(const QString& line, const QStringList& secrets) {
  // The command word may follow a direction mark such as "> ".
  static const QRegularExpression pass(QStringLiteral("^([^A-Za-z]*)PASS(\\s.*)?$"),
                                       QRegularExpression::CaseInsensitiveOption);
  QString out = line;
  const QRegularExpressionMatch m = pass.match(out);
  if (m.hasMatch()) {
    out = m.captured(1) + QStringLiteral("PASS ") + kMask;
  } else {
    for (const char* header : {"Proxy-Authorization:", "Authorization:"}) {
      const int at = out.indexOf(QLatin1String(header), 0, Qt::CaseInsensitive);
      if (at >= 0) {
        out = out.left(at + int(qstrlen(header))) + QLatin1Char(' ') + kMask;
        break;
      }
    }
  }
  for (const QString& s : secrets)
    if (s.size() >= kMinLoneSecret) out.replace(s, kMask);
  return out;
}

void TransportLog::write(const QString& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (path_.isEmpty() || failed_) return;
  const QString stamp = QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz "));
  QByteArray out;
  // What the server sent is kept as text: control characters would act on
  // the terminal of whoever reads the log.
  for (QString line : plainText(text).split(QLatin1Char('\n'))) {
    if (line.trimmed().isEmpty()) continue;
    // Masked first: a cut must not leave half a secret behind.
    line = masked(line, secrets_);
    if (line.size() > kMaxLogLine)
      line = line.left(kMaxLogLine) + QStringLiteral("… (%1 знаков)").arg(line.size());
    out += (stamp + line).toUtf8();
    out += "\r\n";
  }
  if (out.isEmpty()) return;

  const QByteArray named = QFile::encodeName(path_);
  if (lockFd_ < 0) lockFd_ = ::open((named + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const bool locked = lockWithin(lockFd_, kLockWaitMs);
  if (fd_ >= 0) {
    // Another writer (another process, or the status thread's connection)
    // may have set the file aside: this one then goes on in the new file,
    // not in the old one.
    struct stat mine {}, now {};
    if (::fstat(fd_, &mine) != 0 || ::stat(named.constData(), &now) != 0 || mine.st_ino != now.st_ino ||
        mine.st_dev != now.st_dev) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  if (fd_ < 0) fd_ = openLog(named);
  struct stat st {};
  // Without a lock file (a folder that cannot be written) the file is set
  // aside as before, when the folder allows it.
  if (fd_ >= 0 && (locked || lockFd_ < 0) && maxBytes_ > 0 && ::fstat(fd_, &st) == 0 && st.st_size >= maxBytes_) {
    // Set aside under the lock: no other writer can check the size or
    // write between the check and the new file.
    ::close(fd_);
    ::rename(named.constData(), (named + ".1").constData());
    fd_ = openLog(named);
  }
  if (fd_ < 0 || !writeAll(fd_, out)) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    failed_ = true;  // a log that cannot be written must not stop the exchange
  }
  if (locked) ::flock(lockFd_, LOCK_UN);
}

}  // namespace lomerin

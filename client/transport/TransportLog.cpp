#include "transport/TransportLog.h"

#include <QFile>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <fcntl.h>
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
  if (file_) std::fclose(file_);
}

void TransportLog::setPath(const QString& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (path == path_) return;
  if (file_) std::fclose(file_);
  file_ = nullptr;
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
  const QByteArray named = QFile::encodeName(path_);
  if (file_) {
    // Another connection's log (the status thread's) may have set the file
    // aside: this one then goes on in the new file, not in the old one.
    struct stat mine {}, now {};
    if (::fstat(::fileno(file_), &mine) != 0 || ::stat(named.constData(), &now) != 0 || mine.st_ino != now.st_ino ||
        mine.st_dev != now.st_dev) {
      std::fclose(file_);
      file_ = nullptr;
    } else {
      size_ = qint64(mine.st_size);
    }
  }
  if (file_ && maxBytes_ > 0 && size_ >= maxBytes_) {
    // Set aside; another connection's object (the status thread's) may
    // have done it already, and then this one just opens the new file.
    std::fclose(file_);
    file_ = nullptr;
    struct stat st {};
    if (::stat(named.constData(), &st) == 0 && st.st_size >= maxBytes_)
      ::rename(named.constData(), (named + ".1").constData());
  }
  if (!file_) {
    // Readable by the owner only: the log names the servers and accounts.
    const int fd = ::open(named.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    file_ = fd >= 0 ? ::fdopen(fd, "ab") : nullptr;
    if (!file_) {
      if (fd >= 0) ::close(fd);
      failed_ = true;  // a log that cannot be written must not stop the exchange
      return;
    }
    struct stat st {};
    size_ = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
  }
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
  std::fwrite(out.constData(), 1, size_t(out.size()), file_);
  std::fflush(file_);
  size_ += out.size();
}

}  // namespace lomerin

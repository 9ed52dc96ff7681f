#include "transport/TransportLog.h"

#include <QFile>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <fcntl.h>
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
  if (!file_) {
    // Readable by the owner only: the log names the servers and accounts.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    file_ = fd >= 0 ? ::fdopen(fd, "ab") : nullptr;
    if (!file_) {
      if (fd >= 0) ::close(fd);
      failed_ = true;  // a log that cannot be written must not stop the exchange
      return;
    }
  }
  const QString stamp = QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz "));
  QByteArray out;
  // What the server sent is kept as text: control characters would act on
  // the terminal of whoever reads the log.
  for (QString line : plainText(text).split(QLatin1Char('\n'))) {
    if (line.trimmed().isEmpty()) continue;
    out += (stamp + masked(line, secrets_)).toUtf8();
    out += "\r\n";
  }
  if (out.isEmpty()) return;
  std::fwrite(out.constData(), 1, size_t(out.size()), file_);
  std::fflush(file_);
}

}  // namespace lomerin

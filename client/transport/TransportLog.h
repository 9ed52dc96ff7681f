#pragma once
// The protocol log of a connection (ftp.log in the program folder): lines
// appended in UTF-8, each "hh:mm:ss:zzz " followed by the text. Secrets
// never reach the file: the argument of PASS, authorisation headers and
// every registered secret text are replaced by "****".
#include <QString>
#include <QStringList>
#include <cstdio>
#include <mutex>

namespace lomerin {

class TransportLog {
 public:
  // An empty path keeps no log.
  explicit TransportLog(const QString& path = {});
  ~TransportLog();
  TransportLog(const TransportLog&) = delete;
  TransportLog& operator=(const TransportLog&) = delete;

  void setPath(const QString& path);
  QString path() const;
  // Texts that must never be written (passwords). Replaces the earlier set.
  void setSecrets(const QStringList& secrets);

  // Writes the text, one log line per line of it; empty lines are dropped.
  // Safe to call from several threads.
  void write(const QString& text);
  // A line as the log writes it, without the time stamp.
  static QString masked(const QString& line, const QStringList& secrets);

 private:
  mutable std::mutex mutex_;
  QString path_;
  QStringList secrets_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace lomerin

#pragma once
// The protocol log of a connection (ftp.log in the program folder, or in
// the working folder where the program folder cannot be written): lines
// appended in UTF-8, each "hh:mm:ss:zzz " followed by the text. Secrets
// never reach the file: the argument of PASS, authorisation headers and
// every registered secret text are replaced by "****".
//
// The log stays bounded: once the file passes the size bound it is renamed
// to "<name>.1" (replacing the older one) and a new file is begun, so the
// two together hold at most about twice the bound. Several processes of
// one working folder (the window and a scheduled run) may write the same
// log: the size check, the setting aside and the write are made under a
// lock on "<name>.lock" beside it, so that the file is set aside once and
// every line lands in one file. One line is cut at
// kMaxLogLine characters (a server's reply of a megabyte tells no more
// than its start).
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <mutex>

namespace lomerin {

// Where the protocol log goes: programFolder/ftp.log when that folder can
// be written (a copy in a folder of its own), else workingFolder/ftp.log
// (a program installed from a package). Empty when both are empty.
QString protocolLogPath(const QString& programFolder, const QString& workingFolder);

class TransportLog {
 public:
  static constexpr qint64 kDefaultMaxBytes = 4ll << 20;
  static constexpr int kMaxLogLine = 2000;

  // An empty path keeps no log.
  explicit TransportLog(const QString& path = {});
  ~TransportLog();
  TransportLog(const TransportLog&) = delete;
  TransportLog& operator=(const TransportLog&) = delete;

  void setPath(const QString& path);
  // The size at which the file is set aside as "<name>.1"; <= 0: no bound.
  void setMaxBytes(qint64 bytes);
  QString path() const;
  // Texts that must never be written (passwords). Replaces the earlier set.
  void setSecrets(const QStringList& secrets);

  // Writes the text, one log line per line of it; empty lines are dropped.
  // Safe to call from several threads and processes.
  void write(const QString& text);
  // A line as the log writes it, without the time stamp.
  static QString masked(const QString& line, const QStringList& secrets);

 private:
  mutable std::mutex mutex_;
  QString path_;
  QStringList secrets_;
  int fd_ = -1;
  int lockFd_ = -1;
  qint64 maxBytes_ = kDefaultMaxBytes;
  bool failed_ = false;
};

}  // namespace lomerin

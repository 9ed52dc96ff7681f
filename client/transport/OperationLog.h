#pragma once
// The journal of exchanges: Log.txt and logtmp in the working folder, and
// the client's log file on the supplier's server.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace lomerin {

struct ClientContext;
class ExchangeSession;

// Builds the line "date;time;title;text;", appends it to Log.txt, writes it
// alone to logtmp and uploads logtmp to the server log over `connection`.
// Does nothing when the connection is not open. A local write failure
// throws OperationError; upload failures are not reported.
void WriteOperationLog(ClientContext& ctx, ExchangeSession* connection, const QString& title,
                       const QString& text);

// While one lives, the entries written over its connection reach the
// server's log together, in one append when it ends (Log.txt and logtmp
// are written at once, as always): an operation that writes several
// entries costs the server one upload. Only the first of nested ones
// gathers.
class ServerLogBatch {
 public:
  ServerLogBatch(ClientContext& ctx, ExchangeSession* connection);
  ~ServerLogBatch();
  ServerLogBatch(const ServerLogBatch&) = delete;
  ServerLogBatch& operator=(const ServerLogBatch&) = delete;

 private:
  friend void WriteOperationLog(ClientContext&, ExchangeSession*, const QString&, const QString&);
  ClientContext& ctx_;
  ExchangeSession* connection_;
  ServerLogBatch* outer_;
  QStringList lines_;
};

// The line "date;time;title;text;" appended to Log.txt only (an entry of
// no exchange of its own). A write failure throws OperationError.
void WriteLocalOperationLog(ClientContext& ctx, const QString& title, const QString& text);

// The log line for a moment.
QString operationLogLine(const QDateTime& when, const QString& title, const QString& text);

// The operation log as the window shows it: the lines of Log.txt, oldest
// first, newest last. A log longer than maxBytes gives its last maxBytes
// (from the first whole line in them) and says so in `cut`. Empty when
// there is no log yet.
QStringList ReadOperationLog(ClientContext& ctx, qint64 maxBytes = 8 * 1024 * 1024, bool* cut = nullptr);

// A local file's size in bytes; -1 when it cannot be opened.
qint64 LocalFileSize(const QString& path);

}  // namespace lomerin

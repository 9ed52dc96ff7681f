#include "transport/OperationLog.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>

#include "database/ConfigRow.h"
#include "transport/ExchangeSession.h"
#include "core/ClientContext.h"
#include "core/Errors.h"
#include "core/Formats.h"
#include "core/Text.h"

namespace lomerin {

QString operationLogLine(const QDateTime& when, const QString& title, const QString& text) {
  return displayDate(when.date()) + u';' + displayTime(when.time()) + u';' + title + u';' + text + u';';
}

void WriteLocalOperationLog(ClientContext& ctx, const QString& title, const QString& text) {
  QString error;
  if (!appendLine1251(ctx.workPath(QStringLiteral("Log.txt")), operationLogLine(QDateTime::currentDateTime(), title, text),
                      &error))
    throw OperationError(error);
}

namespace {

// The batch that gathers the entries of this thread, if any.
thread_local ServerLogBatch* tBatch = nullptr;

// Uploads logtmp (the entries it holds) to the client's log file on the server.
void uploadLogTmp(ClientContext& ctx, ExchangeSession* connection) {
  if (!connection || !connection->isOpen()) return;
  const QString prefix = ctx.db.isOpen() ? clientFilePrefix(ctx.db) : QString();
  if (prefix.isEmpty()) return;
  const QString logtmp = ctx.workPath(QStringLiteral("logtmp"));
  if (connection->kind() == ExchangeSession::Kind::Ftp) {
    // With SFTP chosen, an FTP-only exchange keeps its entry local.
    if (ctx.sftpChecked) return;
    if (!connection->changeFolder(QStringLiteral("/log"))) return;
    // APPE creates a file that is not there yet; a server that refuses
    // that gets the file stored anew. A line that dropped is not tried again.
    if (!connection->append(logtmp, prefix) && connection->isOpen() && !connection->linkLost())
      connection->put(logtmp, prefix);
    return;
  }
  const QString remote = QStringLiteral("./log/") + prefix;
  if (connection->exists(remote))
    connection->append(logtmp, remote);
  else
    connection->put(logtmp, remote);
}

}  // namespace

ServerLogBatch::ServerLogBatch(ClientContext& ctx, ExchangeSession* connection)
    : ctx_(ctx), connection_(connection), outer_(tBatch) {
  if (!outer_) tBatch = this;
}

ServerLogBatch::~ServerLogBatch() {
  if (tBatch != this) return;
  tBatch = nullptr;
  if (lines_.isEmpty()) return;
  // logtmp holds the gathered entries (written with the last of them).
  try {
    uploadLogTmp(ctx_, connection_);
  } catch (...) {
    // Upload failures are not reported; the local lines are kept.
  }
}

void WriteOperationLog(ClientContext& ctx, ExchangeSession* connection, const QString& title,
                       const QString& text) {
  if (!connection || !connection->isOpen()) return;
  const QString line = operationLogLine(QDateTime::currentDateTime(), title, text);
  const QString logtmp = ctx.workPath(QStringLiteral("logtmp"));
  ServerLogBatch* batch = tBatch && tBatch->connection_ == connection ? tBatch : nullptr;
  QString error;
  if (!appendLine1251(ctx.workPath(QStringLiteral("Log.txt")), line, &error)) throw OperationError(error);
  const QStringList pending = batch ? batch->lines_ + QStringList{line} : QStringList{line};
  if (!writeText1251(logtmp, pending, &error, false)) throw OperationError(error);
  if (batch) {
    batch->lines_ = pending;
    return;
  }
  uploadLogTmp(ctx, connection);
}

qint64 LocalFileSize(const QString& path) {
  QFile f(path);
  // Opening first tells an unreadable file (-1) from an empty one (0).
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const qint64 size = f.size();
  f.close();
  return size;
}

QStringList ReadOperationLog(ClientContext& ctx, qint64 maxBytes, bool* cut) {
  if (cut) *cut = false;
  QFile f(ctx.workPath(QStringLiteral("Log.txt")));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const qint64 size = f.size();
  const qint64 from = std::max<qint64>(0, size - std::max<qint64>(maxBytes, 0));
  if (from > 0 && !f.seek(from)) return {};
  QByteArray bytes = f.read(size - from);
  if (from > 0) {
    // The first line is only the end of one.
    const qsizetype nl = bytes.indexOf('\n');
    bytes = nl < 0 ? QByteArray() : bytes.mid(nl + 1);
    if (cut) *cut = true;
  }
  QStringList lines = decode1251(bytes).split(u'\n');
  for (QString& l : lines)
    if (l.endsWith(u'\r')) l.chop(1);
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace lomerin

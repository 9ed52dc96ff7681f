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

void WriteOperationLog(ClientContext& ctx, ExchangeSession* connection, const QString& title,
                       const QString& text) {
  if (!connection || !connection->isOpen()) return;
  const QString prefix = ctx.db.isOpen() ? clientFilePrefix(ctx.db) : QString();
  const QString line = operationLogLine(QDateTime::currentDateTime(), title, text);
  const QString logtmp = ctx.workPath(QStringLiteral("logtmp"));
  QString error;
  if (!appendLine1251(ctx.workPath(QStringLiteral("Log.txt")), line, &error)) throw OperationError(error);
  if (!writeText1251(logtmp, {line}, &error, false)) throw OperationError(error);
  if (prefix.isEmpty()) return;

  const bool sftpChosen = ctx.sftpChecked;
  if (connection->kind() == ExchangeSession::Kind::Ftp) {
    // With SFTP chosen, an FTP-only exchange keeps its entry local.
    if (sftpChosen) return;
    if (!connection->changeFolder(QStringLiteral("/log"))) return;
    RemoteFileInfo info;
    if (connection->size(prefix, &info))
      connection->append(logtmp, prefix);
    else
      connection->put(logtmp, prefix);
    return;
  }
  const QString remote = QStringLiteral("./log/") + prefix;
  if (connection->exists(remote))
    connection->append(logtmp, remote);
  else
    connection->put(logtmp, remote);
}

qint64 LocalFileSize(const QString& path) {
  QFile f(path);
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

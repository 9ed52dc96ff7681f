/*
 * Bounds one download run by time and file count, words the notices about what is left, and
 * settles whether a server file is really gone after a removal. The text helpers keep overlong
 * server names out of messages; shownReason relies on shownName for that. Only removeConfirmed
 * talks to the server.
 */
#include "transport/DownloadRun.h"

#include "core/IniFile.h"
#include "core/Text.h"
#include "transport/ExchangeSession.h"
#include "transport/SftpSession.h"

namespace lomerin {

QDeadlineTimer runDeadline(const IniFile& settings) {
  int seconds = settings.readInteger(QStringLiteral("Transfer"), QStringLiteral("RunDeadline"), 0);
  if (seconds <= 0) seconds = 1800;
  // Widened before the multiplication, so a large setting in seconds cannot overflow int as
  // milliseconds.
  return QDeadlineTimer(qint64(seconds) * 1000);
}

QStringList namesForThisRun(const QStringList& names, qsizetype* left) {
  // With 450 names listed, 300 are returned and *left is 150; with 300 or fewer it is 0.
  if (left) *left = std::max<qsizetype>(0, names.size() - kFilesPerRun);
  return names.size() > kFilesPerRun ? names.mid(0, kFilesPerRun) : names;
}

QString leftForNextRunText(qsizetype left, const QString& what) {
  return QStringLiteral("На сервере остались ещё %1 %2: они будут получены при следующей загрузке.").arg(left).arg(what);
}

QString listingCutText(qint64 limit, const QString& what) {
  return QStringLiteral("В папке на сервере больше %1 файлов: взяты первые из них, остальные %2 будут получены при "
                        "следующих загрузках. Сообщите об этом поставщику.")
      .arg(limit)
      .arg(what);
}

QString shownName(const QString& name) {
  QString text = name;
  if (text.size() > kShownNameLength) {
    // 60 characters of the start, the ellipsis and 19 of the end make exactly 80.
    const qsizetype head = kShownNameLength - 20;
    text = text.left(head) + QStringLiteral("…") + text.right(19);
  }
  return plainText(text).replace(u'\n', QStringLiteral("\\n"));
}

QString shownReason(const QString& reason, const QString& name) {
  QString text = reason;
  // Done before the cut below, so that a long name does not use up the room of the reason itself.
  if (name.size() > kShownNameLength) text.replace(name, shownName(name));
  constexpr qsizetype kLongest = 600;
  if (text.size() > kLongest) text = text.left(kLongest) + QStringLiteral("…");
  return text;
}

Removal removeConfirmed(ExchangeSession& session, const QString& name, QString* error) {
  if (session.remove(name)) return Removal::Removed;
  // Taken before the reconnection, whose own errors would replace it; *error is therefore set even
  // when RemovedLost is returned.
  const QString why = session.errorText();
  if (error) *error = why;
  // A refusal on a live connection: the server said no.
  if (session.isOpen()) return Removal::Kept;
  // The line dropped: the server may have removed the file before the
  // answer was lost. A new connection tells.
  if (session.kind() == ExchangeSession::Kind::Sftp) {
    auto* sftp = dynamic_cast<SftpSession*>(&session);
    if (!sftp || !sftp->open()) return Removal::Unknown;
  }
  switch (session.nameState(name)) {
    case ExchangeSession::NameState::Free: return Removal::RemovedLost;
    case ExchangeSession::NameState::Taken: return Removal::Kept;
    case ExchangeSession::NameState::Unknown: break;
  }
  return Removal::Unknown;
}

}  // namespace lomerin

/*
 * Moves announcements from a semicolon-separated text file into the announcement table and serves
 * them to the window. FetchAnnouncements drives the chain: download, ImportAnnouncementFile,
 * removal of the remote copy, then the title. The import parses the whole file into memory before
 * it opens a transaction, so a malformed line is reported before any insert. The Status column is
 * the state the rest shares: the count and title read it, and OpenAnnouncement changes it through
 * MarkAnnouncementRead.
 */
#include "announcements/Announcements.h"

#include <QFile>

#include "database/ConfigRow.h"
#include "core/Database.h"
#include "transport/ExchangeSession.h"
#include "core/ClientContext.h"
#include "core/Errors.h"
#include "core/Formats.h"
#include "core/Text.h"

namespace lomerin {
namespace {

struct ParsedAnnouncement {
  QString message;
  QDate date;
  QString times;
  QString topic;
  QString manager;
  qint64 status = 0;
  int line = 0;  // the line that completes it, 0-based
};

// `line` is 1-based, so callers add 1 to their loop index. `what` goes in last, so a "%1" inside
// text quoted from the file is not taken for a place marker.
OperationError fileError(int line, const QString& what) {
  return OperationError(QStringLiteral("Ошибка в файле %1, строка %2: %3")
                            .arg(QString::fromLatin1(kAnnouncementFile))
                            .arg(line)
                            .arg(what));
}

// The supplier writes the date as dd.MM.yyyy (or ISO), at times with a time after it.
QDate announcementDate(const QString& text) {
  // Trimming comes first because a leading blank would make section 0 empty. "05.03.2024 10:15" is
  // cut to "05.03.2024" before parsing.
  return parseStoredDate(text.trimmed().section(u' ', 0, 0));
}

AnnouncementRow readRow(const Statement& st) {
  // Columns are read by position: the order must stay that of the SELECT in
  // AnnouncementsForPeriod.
  AnnouncementRow r;
  r.id = st.integer(0);
  r.topic = st.text(1);
  r.date = parseStoredDate(st.text(2));
  r.times = st.text(3);
  r.message = st.text(4);
  r.manager = st.text(5);
  r.status = int(st.integer(6));
  return r;
}

}  // namespace

int ImportAnnouncementFile(ClientContext& ctx) {
  const QString path = ctx.workPath(QString::fromLatin1(kAnnouncementFile));
  QStringList lines;
  QString error;
  if (!readTextLines(path, &lines, &error)) throw OperationError(error);
  UserPort* port = ctx.port;

  // An announcement is one or more lines, closed by the first line with at
  // least six fields; the first field of every line is a line of its text.
  QList<ParsedAnnouncement> items;
  QString text;
  int firstLine = -1;
  bool pendingHasText = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QStringList f = SplitText(lines[i], QStringLiteral(";"));
    if (firstLine < 0) firstLine = int(i);
    // The lines "Hello" and "World;05.03.2024;10:00;News;Office;1" give one announcement with the
    // message "Hello\r\nWorld\r\n"; the second line has six fields and closes it. Fields after the
    // sixth are ignored.
    text += f[0] + QStringLiteral("\r\n");
    if (!lines[i].trimmed().isEmpty()) pendingHasText = true;
    if (f.size() < 6) continue;
    ParsedAnnouncement a;
    a.message = text;
    a.date = announcementDate(f[1]);
    // Throwing here leaves the table and the local file untouched, as neither the transaction nor
    // the deletion has been reached.
    if (!a.date.isValid()) throw fileError(int(i + 1), QStringLiteral("дата \"%1\" не распознана").arg(f[1]));
    a.times = f[2];
    a.topic = f[3];
    a.manager = QString(f[4]).remove(u'\'');
    const QString status = f[5].trimmed();
    // The file's "1" means new and is stored as 4, the value the unread count looks for. Other
    // numbers are stored as they come, so "5" arrives already read.
    if (status == u"1") {
      a.status = kAnnouncementUnread;
    } else if (const auto v = parseInteger(status)) {
      a.status = *v;
    } else {
      throw fileError(int(i + 1), QStringLiteral("статус \"%1\" не число").arg(f[5]));
    }
    a.line = int(i);
    items.append(a);
    // Without this reset the next message would begin with the text of the one just closed.
    text.clear();
    firstLine = -1;
    pendingHasText = false;
  }
  // Blank lines after the last announcement are no unfinished one.
  const int unfinishedLine = pendingHasText ? firstLine + 1 : 0;

  {
    Database& db = ctx.db;
    Transaction tr(db);
    // Ids continue after the highest stored one: with a maximum of 41 the first new row gets 42.
    // On an empty table max(id) + 1 is NULL and coalesce starts the numbering at 0.
    qint64 id = db.scalar(QStringLiteral("SELECT coalesce(max(id) + 1, 0) FROM announcement")).toLongLong();
    Statement ins = db.prepare(QStringLiteral(
        "INSERT INTO Announcement (id, Message, Data, Times, Topic, Manager, Status) "
        "VALUES (:id, :Message, :Data, :Times, :Topic, :Manager, :Status)"));
    // Progress is measured in file lines, not announcements, which is why the position passed
    // below is a.line.
    if (port) port->setProgressMax(lines.size());
    for (const ParsedAnnouncement& a : items) {
      if (port) port->setProgress(a.line);
      ins.reset();
      ins.bind(":id", QVariant::fromValue<qint64>(id++));
      ins.bind(":Message", a.message);
      // Stored in ISO form so that the BETWEEN of AnnouncementsForPeriod, given ISO bounds,
      // selects by date.
      ins.bind(":Data", isoDate(a.date));
      ins.bind(":Times", a.times);
      ins.bind(":Topic", a.topic);
      ins.bind(":Manager", a.manager);
      ins.bind(":Status", QVariant::fromValue<qint64>(a.status));
      ins.run();
    }
    tr.commit();
  }
  // Deleted after the commit, so the text stays on disk until its rows are stored.
  QFile::remove(path);
  if (port) {
    port->setProgress(0);
    if (unfinishedLine > 0)
      port->showMessage(QStringLiteral("Объявление со строки %1 файла %2 не закончено (нет строки с датой, "
                                       "временем, темой, отправителем и статусом) и не загружено")
                            .arg(unfinishedLine)
                            .arg(QString::fromLatin1(kAnnouncementFile)));
  }
  return int(items.size());
}

bool FetchAnnouncements(ClientContext& ctx, ExchangeSession& session, const QString& baseFolder) {
  // Unlike the import, which accepts a null port, this needs ctx.port to be set.
  UserPort& port = *ctx.port;
  const QString local = ctx.workPath(QString::fromLatin1(kAnnouncementFile));
  // A failure clears this flag but does not end the function, so the title is still refreshed from
  // what the database holds.
  bool ok = true;
  // Fetch, import, and only then remove the server's copy.
  auto take = [&](const QString& remote) {
    if (!session.fetch(remote, local, TransferLimits::fromSettings(TransferKind::Announcement, ctx.settings))) {
      port.showMessage(QStringLiteral("Ошибка ") + session.errorText());
      ok = false;
      return;
    }
    try {
      ImportAnnouncementFile(ctx);
    } catch (const OperationError& e) {
      port.showMessage(e.text());
      ok = false;
      return;
    }
    // The rows are already committed here; a failed removal changes the result, not what was
    // imported.
    if (!session.remove(remote)) {
      port.showMessage(QStringLiteral("Ошибка ") + session.errorText());
      ok = false;
    }
  };

  try {
    const QString prefix = clientFilePrefix(ctx.db);
    // An empty prefix skips the fetch, and a file absent from the server is no failure either: the
    // result stays true.
    if (!prefix.isEmpty()) {
      if (session.kind() == ExchangeSession::Kind::Sftp) {
        const QString remote = baseFolder + QStringLiteral("announcement/") + prefix;
        if (session.isOpen() && session.exists(remote)) take(remote);
      } else if (session.changeFolder(QStringLiteral("/announcement"))) {
        // Without the folder the name would be looked up in the wrong place.
        RemoteFileInfo info;
        // The size query also serves as the existence test, and its answer scales the progress
        // bar.
        if (session.size(prefix, &info)) {
          port.setProgressMax(info.size);
          take(prefix);
        }
      }
    }
    const int unread = UpdateAnnouncementTitle(ctx);
    if (unread > 0) port.setControlText(QStringLiteral("Label7"), QStringLiteral("У Вас есть новое сообщение"));
  } catch (const OperationError& e) {
    port.showMessage(e.text());
    ok = false;
  }
  return ok;
}

int UnreadAnnouncementCount(Database& db) {
  Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM announcement WHERE Status = ?1"));
  st.bindInt(1, kAnnouncementUnread);
  return st.next() ? int(st.integer(0)) : 0;
}

QString AnnouncementTitle(const QString& baseCaption, int unread) {
  if (unread == 0) return baseCaption;
  return baseCaption + QStringLiteral(" У Вас не прочитано ") + QString::number(unread) + QStringLiteral(" сообщений");
}

int UpdateAnnouncementTitle(ClientContext& ctx) {
  const int unread = UnreadAnnouncementCount(ctx.db);
  // Built from baseCaption rather than the current title, otherwise the unread suffix would be
  // appended again at each update.
  if (ctx.port) ctx.port->setWindowTitle(AnnouncementTitle(ctx.baseCaption, unread));
  return unread;
}

QList<AnnouncementRow> AnnouncementsForPeriod(Database& db, const QDate& start, const QDate& end) {
  Statement st = db.prepare(QStringLiteral(
      "SELECT id, Topic, Data, Times, Message, Manager, Status FROM announcement "
      "WHERE Data BETWEEN :AnnouncementDateStart AND :AnnouncementDateEnd ORDER BY rowid"));
  st.bind(":AnnouncementDateStart", isoDate(start));
  st.bind(":AnnouncementDateEnd", isoDate(end));
  QList<AnnouncementRow> rows;
  while (st.next()) rows.append(readRow(st));
  return rows;
}

QList<AnnouncementRow> ShowAnnouncements(ClientContext& ctx, const QDate& start, const QDate& end) {
  QList<AnnouncementRow> rows = AnnouncementsForPeriod(ctx.db, start, end);
  UpdateAnnouncementTitle(ctx);
  // Takes down the new-message notice that FetchAnnouncements put up.
  if (ctx.port) ctx.port->setControlText(QStringLiteral("Label7"), QString());
  return rows;
}

void MarkAnnouncementRead(Database& db, qint64 id) {
  Statement st = db.prepare(QStringLiteral("UPDATE announcement SET Status = :status WHERE id = :id"));
  st.bind(":status", kAnnouncementRead);
  st.bind(":id", QVariant::fromValue<qint64>(id));
  st.run();
}

QString OpenAnnouncement(ClientContext& ctx, const AnnouncementRow& row, bool* markedRead) {
  if (markedRead) *markedRead = false;
  // Decided by the caller's row, not by the database; that row keeps its old status after the
  // update.
  if (!row.unread()) return row.message;
  MarkAnnouncementRead(ctx.db, row.id);
  if (markedRead) *markedRead = true;
  return row.message;
}

}  // namespace lomerin

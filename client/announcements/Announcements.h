#pragma once
// The supplier's announcements: one file per pharmacy in the server folder
// "announcement", named by the client file prefix; fetched on every session
// opening, imported into `announcement` and shown on the tab "Объявления".
// Status 4 is unread, 5 read.
#include <QDate>
#include <QList>
#include <QString>

namespace lomerin {

struct ClientContext;
class Database;
class ExchangeSession;

inline constexpr const char* kAnnouncementFile = "announcement";
inline constexpr int kAnnouncementUnread = 4;
inline constexpr int kAnnouncementRead = 5;

// Fetches the pharmacy's announcement file when the server has one, imports
// it and removes it from the server; then shows the unread count in the
// window title and the notice in Label7. The server file is removed only
// after a successful import, so a failed fetch or import loses nothing.
// FTP: the session is left in "/announcement" (the caller changes back).
// SFTP: baseFolder goes in front of "announcement/". False when a fetch,
// import or removal failed (its message has been shown).
bool FetchAnnouncements(ClientContext& ctx, ExchangeSession& session, const QString& baseFolder = {});

// Imports the file "announcement" of the working folder in one transaction
// and deletes it; returns the number of announcements stored. An unfinished
// announcement at the end of the file is not stored: the complete ones are,
// and the user is told the line where the unfinished one begins. A read or
// format error throws OperationError and stores nothing.
int ImportAnnouncementFile(ClientContext& ctx);

// Rows with status 4, all dates.
int UnreadAnnouncementCount(Database& db);
// The base title, with " У Вас не прочитано N сообщений" when N is not 0.
QString AnnouncementTitle(const QString& baseCaption, int unread);
// Sets the window title from ctx.baseCaption and the unread count; returns the count.
int UpdateAnnouncementTitle(ClientContext& ctx);

struct AnnouncementRow {
  qint64 id = 0;
  QString topic;
  QDate date;
  QString times;
  QString message;
  QString manager;
  int status = 0;
  bool unread() const { return status == kAnnouncementUnread; }
};

// The announcements dated from start to end inclusive, in table order.
QList<AnnouncementRow> AnnouncementsForPeriod(Database& db, const QDate& start, const QDate& end);

// What the tab shows on opening and on every change of the period: the rows
// of the period; the title with the unread count of all dates; Label7 cleared.
QList<AnnouncementRow> ShowAnnouncements(ClientContext& ctx, const QDate& start, const QDate& end);

// Sets status 5 for the announcement with this id.
void MarkAnnouncementRead(Database& db, qint64 id);

// A key or mouse press on a row of the grid: returns the text for Memo1.
// An unread row is marked read and *markedRead set, so that the caller
// reloads the list (ShowAnnouncements), which updates the title.
QString OpenAnnouncement(ClientContext& ctx, const AnnouncementRow& row, bool* markedRead = nullptr);

}  // namespace lomerin

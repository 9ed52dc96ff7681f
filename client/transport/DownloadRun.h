#pragma once
// What every download of a listed folder (invoices, rejections) shares:
// how many of the listed files one run takes and for how long, how a
// server's name is shown in a message, and a removal whose outcome is
// known even when the line drops at it.
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

namespace lomerin {

class ExchangeSession;
class IniFile;

// A pharmacy has a few dozen files waiting at most; a listing of thousands
// is a server's fault, and the run takes this many of them. The rest are
// left for the next run, and the user is told.
inline constexpr qsizetype kFilesPerRun = 300;

// The time one run may take over its files, from [Transfer] RunDeadline
// (seconds, 1800 by default); the file being fetched when it passes is
// finished, the rest are left for the next run.
QDeadlineTimer runDeadline(const IniFile& settings);

// The first kFilesPerRun names; *left is how many more there are.
QStringList namesForThisRun(const QStringList& names, qsizetype* left);

// "... ещё N файлов ... при следующей загрузке": what is left unfetched.
QString leftForNextRunText(qsizetype left, const QString& what);

// "В списке файлов ... больше N имён ...": a listing cut at the session's
// listEntryLimit.
QString listingCutText(qint64 limit, const QString& what);

// A name from the server as a message shows it: cut to kShownNameLength
// characters with "…" when longer (a name of ten thousand letters tells no
// more than its start and end), control characters made visible.
inline constexpr qsizetype kShownNameLength = 80;
QString shownName(const QString& name);
// An error text about the file `name`, with the name (and anything else
// overlong) cut as shownName cuts it.
QString shownReason(const QString& reason, const QString& name);

// The outcome of removing a file on the server.
enum class Removal {
  Removed,      // the server confirmed it
  RemovedLost,  // the line dropped at the removal, and a new connection
                // found the file gone: the server had removed it
  Kept,         // refused, or the file is still there after the drop
  Unknown,      // the line dropped and no new connection could tell
};
// Removes `name` (the session's own form of a remote name). When the
// connection drops at the removal, the session connects again (FTP logs in
// anew by itself, SFTP is opened again) and asks whether the file is still
// there. *error: the reason of a failure.
Removal removeConfirmed(ExchangeSession& session, const QString& name, QString* error);

}  // namespace lomerin

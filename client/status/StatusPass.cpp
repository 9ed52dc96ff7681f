#include "status/StatusPass.h"

#include <QFile>
#include <QSet>
#include <memory>

#include "core/ClientContext.h"
#include "core/Database.h"
#include "core/Text.h"
#include "core/LibraryErrors.h"
#include "database/ConfigRow.h"
#include "exchange/Sessions.h"
#include "rejections/Rejections.h"
#include "transport/DownloadRun.h"
#include "transport/FtpSession.h"
#include "transport/SftpSession.h"
#include "transport/TransportLog.h"
#include "transport/TransportNames.h"

namespace lomerin {

namespace {

constexpr int kOwnSftpPort = 2222;
// From this many orders waiting for acceptance on, one listing replaces
// the look-up of each acceptance file.
constexpr qsizetype kListingFrom = 4;
// The version file holds one short line; anything longer is not a version.
constexpr qint64 kVersionFileLimit = 4096;
// Counted in QChars after trimming; a file within the byte limit can still have a first line
// longer than this.
constexpr int kVersionTextLimit = 64;
// Files of the working folder that the window's exchanges use under the
// plain names "version" and "filelist.tmp": the pass has its own, so that
// the two never take each other's.
const char* const kVersionLocal = "version.status";
const char* const kListLocal = "filelist.status.tmp";

// The session's own text says why and what to do, in the same words as
// the window's exchanges (a scheduled run names the cause once for both).
QString connectionFailure(const QString& sessionText) {
  return sessionText.isEmpty() ? QStringLiteral("Нет связи с сервером") : sessionText;
}

class StatusPassRun {
 public:
  StatusPassRun(const StatusSnapshot& s, const StatusPassHooks& hooks, StatusPassReport& report)
      : s_(s), hooks_(hooks), report_(report) {}

  void run() {
    std::unique_ptr<ExchangeSession> session = open();
    if (!session) return;
    report_.connected = true;
    session_ = session.get();
    session_->cancelled = hooks_.stopRequested;
    // True also covers "nothing to do" and problems that do not matter to the next step: an
    // oversized version file is noted, yet the rejections are still fetched.
    if (openDatabase() && acceptOrders() && checkVersion()) fetchRejections();
    session_->close();
  }

  // Whether the login folder has a file. The folder is shared by every
  // pharmacy of the supplier (one account), so a listing of it grows with
  // all of them: a few acceptances are looked up by name; from
  // kListingFrom on, one listing of "*.otk" answers for all of them (a
  // server that cannot list is asked name by name).
  bool rootHas(const QString& name) {
    if (listAcceptances_ && name.endsWith(QStringLiteral(".otk"))) {
      if (!rootListed_) {
        rootListed_ = true;
        QStringList names;
        rootListing_ = session_->list(sftp() ? QStringLiteral("./*.otk") : QStringLiteral("*.otk"), &names);
        for (const QString& n : names) rootNames_.insert(sftp() ? FromSftpName(n) : n);
      }
      if (rootListing_) return rootNames_.contains(name);
    }
    return session_->exists(rootName(name));
  }

 private:
  bool sftp() const { return s_.sftp; }
  bool stopped() const { return hooks_.stopRequested && hooks_.stopRequested(); }
  void error(const QString& text) { report_.errors << text; }
  // Always returns false, so that a step can record the failure and end the chain in one
  // statement.
  bool serverError(const QString& what) {
    error(what + QStringLiteral(": ") + session_->errorText());
    return false;
  }
  // A name of the login folder.
  QString rootName(const QString& name) const { return sftp() ? QStringLiteral("./") + name : name; }

  std::unique_ptr<ExchangeSession> open() {
    const QString log = s_.programFolder.isEmpty() ? QString() : protocolLogPath(s_.programFolder, s_.workingFolder);
    if (const QString missing = s_.supplier.missingFileText(); !missing.isEmpty()) {
      error(missing);
      return nullptr;
    }
    try {
      if (sftp()) {
        const SftpEndpoint e = ownServerSftpEndpoint(s_.supplier, s_.sftpAddressEdit, kOwnSftpPort);
        auto session = std::make_unique<SftpSession>(sftpConnectionConfig(e, log));
        session->cancelled = hooks_.stopRequested;
        if (!session->open()) {
          error(connectionFailure(session->errorText()));
          session->close();
          return nullptr;
        }
        return session;
      }
      FtpConnectionChoices choices;
      choices.activeMode = s_.ftpActive;
      choices.proxy = s_.proxy;
      choices.workingFolder = s_.workingFolder;
      choices.logPath = log;
      const SupplierSettings& sup = s_.supplier;
      FtpConfig c = s_.directServer
                        ? ftpConnectionConfig(choices, sup.ownServerFtpHost, sup.ownServerAccount, sup.ownServerPassword)
                        : ftpConnectionConfig(choices, sup.hostingFtpHost, sup.hostingFtpAccount,
                                              sup.hostingFtpPassword);
      c.listFileName = QString::fromLatin1(kListLocal);
      auto session = std::make_unique<FtpSession>(c);
      session->cancelled = hooks_.stopRequested;
      if (!session->connect()) {
        error(connectionFailure(session->errorText()));
        session->close();
        return nullptr;
      }
      return session;
    } catch (const OperationError& e) {
      error(e.text());
      return nullptr;
    }
  }

  bool openDatabase() {
    try {
      db_.open(s_.databasePath, false);
      return true;
    } catch (const DbError& e) {
      error(e.text());
      return false;
    }
  }

  // Sent orders whose acceptance file is on the server become "Принят!".
  bool acceptOrders() {
    const QString accepted = QString::fromUtf8(kAcceptedStatus);
    QStringList guids;
    try {
      // Read to the end before anything is written: a write on a connection
      // whose read is still open could not wait for the window's writes.
      Statement q = db_.prepare(QStringLiteral(
          "SELECT guid FROM orderlist WHERE status IS NULL OR status <> :accepted ORDER BY id, rowid"));
      q.bind(":accepted", accepted);
      while (q.next())
        if (!q.isNull(0)) guids << q.text(0).trimmed();
    } catch (const DbError& e) {
      error(e.text());
      return false;
    }
    listAcceptances_ = guids.size() >= kListingFrom;
    for (const QString& guid : guids) {
      if (stopped()) return false;
      const QString file = guid + QStringLiteral(".otk");
      if (guid.isEmpty() || !isPlainName(file)) continue;
      if (!rootHas(file)) continue;
      try {
        Statement u = db_.prepare(QStringLiteral("UPDATE orderlist SET status = :status WHERE guid = :guid"));
        u.bind(":status", accepted).bind(":guid", guid);
        u.run();
      } catch (const DbError& e) {
        // The acceptance file stays for the next pass.
        error(e.text());
        return false;
      }
      report_.acceptedGuids << guid;
      if (!session_->remove(rootName(file))) serverError(QStringLiteral("Не удален файл ") + file);
    }
    return true;
  }

  // The first line of "version", when it differs from the running version.
  bool checkVersion() {
    if (stopped()) return false;
    const QString remote = rootName(QStringLiteral("version"));
    // Fetched straight away: the supplier keeps a version file, so a pass
    // asks nothing about it first; only a failed fetch asks whether the
    // file is there at all (none: nothing offered). The fetch is bounded to
    // the longest version file; a longer one is refused (its size said) and
    // the pass goes on.
    const QString local = s_.workPath(QString::fromLatin1(kVersionLocal));
    TransferLimits bounds = TransferLimits::defaults(TransferKind::Other);
    bounds.maxBytes = kVersionFileLimit;
    if (!session_->fetch(remote, local, bounds)) {
      QFile::remove(local);
      const QString why = session_->errorText();
      if (stopped() || session_->linkLost() || !session_->isOpen()) {
        error(QStringLiteral("Не получен файл version: ") + why);
        return false;
      }
      if (!session_->exists(remote)) return true;
      error(QStringLiteral("Не получен файл version: ") + why);
      return true;
    }
    QStringList lines;
    QString readError;
    const bool read = readTextLines(local, &lines, &readError);
    QFile::remove(local);
    if (!read) {
      error(readError);
      return true;
    }
    const QString offered = lines.isEmpty() ? QString() : lines.first().trimmed();
    if (!versionOffered(offered, s_.programVersion)) return true;
    bool plain = offered.size() <= kVersionTextLimit;
    for (QChar c : offered)
      if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) plain = false;
    if (!plain) {
      error(QStringLiteral("Первая строка файла version не похожа на номер версии"));
      return true;
    }
    report_.offeredVersion = offered;
    if (hooks_.showUpdateNotice) hooks_.showUpdateNotice(offered);
    return true;
  }

  void fetchRejections() {
    if (s_.clientCode.trimmed().isEmpty() || stopped()) return;
    const RejectionNames names =
        rejectionNames(statusRejectionLetters(), s_.clientCode, s_.branchCode, s_.billDelete);
    QStringList listed;
    QString folder;
    if (sftp()) {
      folder = QStringLiteral("./rejections/");
      if (!session_->list(folder + names.mask, &listed)) {
        serverError(QStringLiteral("Не получен список отказов"));
        return;
      }
      for (QString& n : listed) n = FromSftpName(n);
    } else {
      if (!session_->changeFolder(QStringLiteral("/rejections"))) {
        serverError(QStringLiteral("Нет папки отказов"));
        return;
      }
      if (!session_->list(names.mask, &listed)) {
        serverError(QStringLiteral("Не получен список отказов"));
        return;
      }
    }
    // The notice is for the pharmacy's own files: a branch's files that stay
    // for the branch are not the head's rejections.
    const QStringList taken = takenRejectionNames(listed, names);
    if (!taken.isEmpty() && hooks_.showRejectionNotice) hooks_.showRejectionNotice();
    // A few hundred a pass: a listing of thousands is the server's fault,
    // and the next pass takes the next ones.
    for (const QString& name : namesForThisRun(taken, nullptr)) {
      if (stopped()) return;
      const QString remote = folder + name;
      RemoteFileInfo info;
      if (session_->size(remote, &info) && info.size > kRejectionFileLimit) {
        error(QStringLiteral("Файл отказов %1 больше %2 байт").arg(shownName(name)).arg(kRejectionFileLimit));
        report_.keptFiles << name;
        continue;
      }
      const QString local = s_.workPath(name);
      if (!session_->fetch(remote, local, TransferLimits::defaults(TransferKind::Rejection))) {
        QFile::remove(local);
        serverError(QStringLiteral("Не получен файл отказов ") + shownName(name));
        report_.keptFiles << name;
        // A file that cannot be read (on a connection still open) is
        // skipped; a lost connection ends the loop.
        if (stopped() || session_->linkLost() || (sftp() && !session_->isOpen())) return;
        continue;
      }
      // The file leaves the server only once its rows are stored.
      if (hooks_.importAllowed && !hooks_.importAllowed()) {
        QFile::remove(local);
        report_.keptFiles << name;
        continue;
      }
      if (names.ofBranch(name)) {
        if (!takeBranchFile(remote, name, local)) return;
        continue;
      }
      RejectionImport done;
      try {
        done = importRejectionFile(db_, local, nullptr, hooks_.stopRequested);
      } catch (const OperationError& e) {
        QFile::remove(local);
        error(QStringLiteral("Файл отказов %1 не загружен, он оставлен на сервере: %2").arg(shownName(name), e.text()));
        report_.keptFiles << name;
        continue;
      }
      QFile::remove(local);
      (done.repeated ? report_.repeatedFiles : report_.importedFiles) << name;
      if (!session_->remove(remote)) serverError(QStringLiteral("Не удален файл отказов ") + shownName(name));
    }
  }

  // A branch's file the head takes (see RejectionNames::ofBranch): removed
  // from the server first, so that the branch does not store it too; a
  // file the server keeps stays the branch's. One that cannot be stored
  // then is kept aside in the working folder. False when the pass ends.
  bool takeBranchFile(const QString& remote, const QString& name, const QString& local) {
    QString why;
    const Removal removal = removeConfirmed(*session_, remote, &why);
    if (removal == Removal::Kept) {
      QFile::remove(local);
      serverError(QStringLiteral("Не удален файл отказов филиала %1, он оставлен для филиала").arg(shownName(name)));
      report_.keptFiles << name;
      return true;
    }
    auto keepAside = [&](const QString& reason) {
      const QString kept = keepUnstoredRejection(s_.workingFolder, local);
      QFile::remove(local);
      const QString where = kept.isEmpty() ? QString() : QStringLiteral(" (сохранен в ") + kept + u')';
      error(QStringLiteral("Файл отказов филиала %1 снят с сервера, но не загружен: %2%3").arg(shownName(name), reason, where));
      report_.unstoredFiles << name;
    };
    if (removal == Removal::Unknown) {
      keepAside(QStringLiteral("неизвестно, удален ли он с сервера: ") + why);
      return false;
    }
    RejectionImport done;
    try {
      done = importRejectionFile(db_, local, nullptr, hooks_.stopRequested);
    } catch (const OperationError& e) {
      keepAside(e.text());
      return !stopped();
    }
    QFile::remove(local);
    (done.repeated ? report_.repeatedFiles : report_.importedFiles) << name;
    return removal == Removal::Removed;
  }

  const StatusSnapshot& s_;
  const StatusPassHooks& hooks_;
  StatusPassReport& report_;
  ExchangeSession* session_ = nullptr;
  Database db_;
  bool listAcceptances_ = false, rootListed_ = false, rootListing_ = false;
  QSet<QString> rootNames_;
};

}  // namespace

// Written as escapes because these letters look just like Latin ones, which would give a different
// mask.
QString statusRejectionLetters() { return QStringLiteral("\u041E\u0442"); }

StatusSnapshot takeStatusSnapshot(ClientContext& ctx) {
  StatusSnapshot s;
  s.programVersion = programVersion();
  s.workingFolder = ctx.workingFolder;
  s.programFolder = ctx.programFolder;
  s.databasePath = ctx.db.path();
  if (ctx.db.isOpen()) {
    s.clientCode = configText(ctx.db, QStringLiteral("RegistrationCode")).trimmed();
    s.branchCode = configValue(ctx.db, QStringLiteral("CodFilial"));
  }
  s.billDelete = ctx.billDeleteChecked;
  s.sftp = ctx.sftpChecked;
  s.directServer = ctx.directServerChecked;
  s.ftpActive = ctx.ftpActiveChecked;
  s.sftpAddressEdit = ctx.sftpAddressEdit;
  s.proxy = readProxySettings(ctx.settings);
  s.supplier = ctx.supplier;
  return s;
}

StatusPassReport RunStatusPass(const StatusSnapshot& snapshot, const StatusPassHooks& hooks) {
  StatusPassReport report;
  try {
    StatusPassRun(snapshot, hooks, report).run();
  } catch (const OperationError& e) {
    report.errors << e.text();
  } catch (const std::exception& e) {
    report.errors << runtimeErrorText(e);
  }
  return report;
}

QString titleWithUpdateNotice(const QString& title, const QString& version, bool systemUpdates) {
  if (systemUpdates) {
    const QString pattern = QString::fromUtf8(kPackageUpdateNoticeText);
    const QString notice = pattern.arg(version);
    if (title.endsWith(notice)) return title;
    const qsizetype at = pattern.indexOf(QStringLiteral("%1"));
    const QString head = pattern.left(at), tail = pattern.mid(at + 2);
    QString bare = title;
    const qsizetype earlier = bare.lastIndexOf(head);
    if (earlier >= 0 && bare.indexOf(tail, earlier) >= 0) bare.remove(earlier, bare.indexOf(tail, earlier) + tail.size() - earlier);
    return bare + notice;
  }
  const QString notice = QString::fromUtf8(kUpdateNoticeText) + version;
  if (title.endsWith(notice) || title.contains(notice + u' ')) return title;
  return title + notice;
}

}  // namespace lomerin

#pragma once
// An open connection to the supplier's file server, over FTP or SFTP, and
// the file operations every exchange uses on it. Remote names are plain
// names in the current folder (FTP) or paths below the login folder that
// the caller builds with the base folder (SFTP).
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

#include "transport/TransferLimits.h"

namespace lomerin {

struct RemoteFileInfo {
  qint64 size = -1;
  QDateTime modified;  // SFTP only
  QDateTime accessed;  // SFTP only
};

class ExchangeSession {
 public:
  enum class Kind { Ftp, Sftp };
  virtual ~ExchangeSession() = default;

  virtual Kind kind() const = 0;
  virtual bool isOpen() const = 0;

  // FTP: CWD to an absolute folder. SFTP has no current folder: true.
  virtual bool changeFolder(const QString& folder) = 0;
  // FTP: SIZE; SFTP: the file's attributes (size and times).
  virtual bool size(const QString& name, RemoteFileInfo* info) = 0;
  // FTP: SIZE succeeds; SFTP: the file exists. An error counts as false.
  virtual bool exists(const QString& name) {
    RemoteFileInfo info;
    return size(name, &info);
  }
  // Fetches into localPath through a temporary file ("<localPath>.part")
  // renamed when complete: a broken transfer leaves neither file. The limits
  // bound the download in size and time (TransferLimits.h); the caller
  // passes those of the kind of file it fetches. The file is read to its
  // end, not to the size the server announced: a file that turns out longer
  // or shorter than announced fails with the reason.
  virtual bool fetch(const QString& name, const QString& localPath,
                     const TransferLimits& limits = TransferLimits()) = 0;
  virtual bool put(const QString& localPath, const QString& name) = 0;
  virtual bool append(const QString& localPath, const QString& name) = 0;
  virtual bool remove(const QString& name) = 0;
  // Whether a name is taken: something of that name exists (a file, a
  // folder, a link). Unknown when the answer tells neither (an error of
  // another kind, a dropped line); errorText() then says why.
  enum class NameState { Free, Taken, Unknown };
  virtual NameState nameState(const QString& name) = 0;
  // Gives a file another name without replacing anything: the new name is
  // looked up first and must be free (FTP's RNTO replaces a file on most
  // servers); over SFTP the server also refuses the rename itself when the
  // new name is taken meanwhile. False with errorText() otherwise.
  virtual bool rename(const QString& from, const QString& to) = 0;
  // FTP: NLST with the mask in the current folder, one name a line in
  // filelist.tmp of the working folder, read back here; a server that
  // refuses the mask is asked for the whole folder, filtered here with the
  // same mask. SFTP: the mask may carry a folder
  // ("ftp/prog/rejections/OT*.123"); `*` matches any run.
  // Names that are not plain file names are left out (and logged).
  virtual bool list(const QString& mask, QStringList* names) = 0;
  // FTP: FEAT, then MLST of the name when the server offers it, every reply
  // line captured; when MLST gives no date, the time MDTM tells is added as
  // a line "modify=YYYYMMDDhhmmss". SFTP: the modification time in that
  // form. Times are UTC.
  virtual QString modificationText(const QString& name) = 0;
  virtual void close() = 0;
  // The error text of the last failed operation.
  virtual QString errorText() const = 0;
  // Whether the last failed operation failed because the line dropped or
  // the server fell silent: not a refusal by the server, nor a stop by the
  // client's own bounds of the transfer.
  bool linkLost() const { return linkLost_; }
  // Whether the last opening was refused because the stored proxy password
  // cannot be read: it is to be typed again in the connection settings.
  bool proxyPasswordLost() const { return proxyPasswordLost_; }

  // Bounds of uploads (their size is local: no ceiling) and of listings in
  // time; a listing's size is bounded by the session's own setting.
  TransferLimits uploadLimits = [] {
    TransferLimits l = TransferLimits::defaults(TransferKind::Other);
    l.maxBytes = -1;
    return l;
  }();
  TransferLimits listingLimits = TransferLimits::defaults(TransferKind::Listing);
  // The entries one listing reads at most (files of the folder, matching
  // the mask or not): a folder of a million files is a server's fault, and
  // what is past this is left for the next run. listingCut() tells.
  qint64 listEntryLimit = 20000;
  bool listingCut() const { return listingCut_; }

  // Transfer progress: bytes done and total (0 when unknown).
  std::function<void(qint64 done, qint64 total)> onProgress;
  // Polled on the calling thread at least every 50 ms while an operation
  // waits, also in the middle of a transfer or of the connection: true ends
  // the operation at once (it fails, the connection is dropped without
  // waiting for the server). May be empty.
  std::function<bool()> cancelled;

 protected:
  bool linkLost_ = false;
  bool proxyPasswordLost_ = false;
  bool listingCut_ = false;
  // rename's look-up: true when `to` is free. Otherwise false, with the
  // refusal in *why when the name is taken (empty when the look-up failed
  // and its own error text stands).
  bool renameTargetFree(const QString& to, QString* why) {
    switch (nameState(to)) {
      case NameState::Free: return true;
      case NameState::Taken: *why = QStringLiteral("Имя \"%1\" на сервере уже занято").arg(to); return false;
      case NameState::Unknown: return false;
    }
    return false;
  }
};

}  // namespace lomerin

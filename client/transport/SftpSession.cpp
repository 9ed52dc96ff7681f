/*
 * Runs remote file operations (size, delete, rename, list, download, upload) as jobs on a worker
 * thread while the calling thread watches over them. The jobs reach the server through link_ and
 * report byte counts and signs of life in atomics; the loop in run() reads these to deliver
 * progress and to decide on a cut. A cut is a flag plus a shutdown of the socket: the blocked
 * libssh call then fails, and failSftp() on the worker turns the flag into the reason the user
 * reads. A cut clears open_ but leaves link_ in place until close() or the next open() frees it.
 */
#include "transport/SftpSession.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "core/LibraryErrors.h"
#include "transport/OperationTurn.h"
#include "transport/PartialDownload.h"
#include "transport/SftpLink.h"
#include "transport/TransportLog.h"
#include "transport/TransportNames.h"

namespace lomerin {

// Codes without a case, SSH_FX_OK among them, keep their number in the text: 0 gives "status 0".
QString sftpStatusText(int code) {
  switch (code) {
    case SSH_FX_EOF: return QStringLiteral("end of file");
    case SSH_FX_NO_SUCH_FILE: return QStringLiteral("no such file");
    case SSH_FX_PERMISSION_DENIED: return QStringLiteral("permission denied");
    case SSH_FX_FAILURE: return QStringLiteral("failure");
    case SSH_FX_BAD_MESSAGE: return QStringLiteral("bad message");
    case SSH_FX_NO_CONNECTION: return QStringLiteral("no connection");
    case SSH_FX_CONNECTION_LOST: return QStringLiteral("connection lost");
    case SSH_FX_OP_UNSUPPORTED: return QStringLiteral("operation unsupported");
    case SSH_FX_INVALID_HANDLE: return QStringLiteral("invalid handle");
    case SSH_FX_NO_SUCH_PATH: return QStringLiteral("no such path");
    case SSH_FX_FILE_ALREADY_EXISTS: return QStringLiteral("file already exists");
    case SSH_FX_WRITE_PROTECT: return QStringLiteral("write protected");
    case SSH_FX_NO_MEDIA: return QStringLiteral("no media");
    default: return QStringLiteral("status %1").arg(code);
  }
}

// log_ is created in the initializer list because setConfig() already uses it.
SftpSession::SftpSession(SftpConfig config) : log_(std::make_unique<TransportLog>()) {
  setConfig(std::move(config));
}

SftpSession::~SftpSession() {
  // What it would ask (the window's stop) may be gone before the session:
  // the closing of a session that ends with its owner asks nothing.
  cancelled = nullptr;
  close();
}

// The log takes its path and the two passwords from config_, so both calls come after the move
// into it.
void SftpSession::setConfig(SftpConfig config) {
  config_ = std::move(config);
  log_->setPath(config_.logPath);
  log_->setSecrets({config_.password, config_.proxy.password});
}

// Sets the text without a log line, for refusals made before a job starts; fail() does both. The
// lock is needed because the calling thread may read or set the text while the worker does.
void SftpSession::setError(const QString& text) {
  std::lock_guard<std::mutex> lock(errorMutex_);
  error_ = text;
}

QString SftpSession::errorText() const {
  std::lock_guard<std::mutex> lock(errorMutex_);
  return error_;
}

void SftpSession::fail(const QString& text) {
  setError(text);
  log_->write(QStringLiteral("* SFTP failed: ") + text);
}

// Restarts the silence clock: run() cuts the connection once activity_ is older than the time-out,
// so a long job has to call this as data moves.
void SftpSession::touch() { activity_ = nowMs(); }

// The total is stored before the count because deliver() in run() reads them the other way round:
// a count it sees comes with a total at least as new. moved_ feeds the rate check of the guard.
void SftpSession::progress(qint64 done, qint64 total) {
  progressTotal_ = total;
  progressDone_ = done;
  moved_ = done;
  touch();
}

// Turns a failed libssh call into the user's message and the log's detail, and returns false so
// that a job can return its result directly. The cut flags are looked at before the status code,
// because after a shutdown libssh reports only a broken connection and not why it broke.
bool SftpSession::failSftp(const QString& what, const QString& path) {
  QString reason;
  const int code = link_ && link_->sftp ? sftp_get_error(link_->sftp) : 0;
  int status = 0;
  if (cancelled_) {
    reason = QStringLiteral("операция прервана");
  } else if (guardCut_) {
    std::lock_guard<std::mutex> lock(errorMutex_);
    reason = cutReason_;
  } else if (timedOut_) {
    reason = QStringLiteral("no answer from the server for %1 ms").arg(config_.timeoutMs);
  } else if (code != SSH_FX_OK && code != SSH_FX_CONNECTION_LOST && code != SSH_FX_NO_CONNECTION) {
    reason = sftpStatusText(code);
    // status stays 0 unless the server itself refused the request; trouble with the connection is
    // told through the detail alone.
    status = code;
  } else if (link_ && link_->ssh) {
    reason = QString::fromUtf8(ssh_get_error(link_->ssh));
    if (reason.isEmpty()) reason = sftpStatusText(code);
  }
  if (link_ && link_->ssh && !ssh_is_connected(link_->ssh)) open_ = false;
  // A lost link means silence, a dropped connection or a connection status, but not a stop made on
  // purpose by the user or the time bounds. It relies on open_ having just been brought up to date
  // from ssh_is_connected().
  linkLost_ = !guardCut_ && !cancelled_ && (timedOut_ || !open_ || code == SSH_FX_CONNECTION_LOST || code == SSH_FX_NO_CONNECTION);
  // The socket was shut down in all three cases, so the session cannot serve another operation
  // even if libssh has not noticed yet.
  if (timedOut_ || guardCut_ || cancelled_) open_ = false;
  const QString detail = QStringLiteral("%1 \"%2\": %3").arg(what, path, reason);
  // What was asked, in the pharmacist's words.
  const QString asked = what == u"Cannot stat"     ? QStringLiteral("Не удалось узнать размер файла «%1» на сервере")
                        : what == u"Cannot delete" ? QStringLiteral("Не удалось удалить файл «%1» на сервере")
                        : what == u"Cannot list"   ? QStringLiteral("Не удалось получить список файлов папки «%1»")
                        : what == u"Cannot write"  ? QStringLiteral("Не удалось записать файл «%1» на сервер")
                        : what == u"Cannot rename" ? QStringLiteral("Не удалось переименовать файл «%1» на сервере")
                                                   : QStringLiteral("Не удалось получить файл «%1» с сервера");
  if (guardCut_ || cancelled_)
    fail(asked.arg(path) + QStringLiteral(": ") + reason);
  else if (timedOut_)
    fail(sshErrorText(SshStep::Silence, server(), detail));
  else
    fail(sftpErrorText(status, asked.arg(path), detail));
  return false;
}

// Runs one job to its end and returns its result. The calling thread stays in the loop below, so
// processEvents may call back into this object; such a nested operation finds the turn taken and
// is refused before it can reset the flags of the running one.
bool SftpSession::run(const std::function<bool()>& job, TransferGuard* guard) {
  const OperationTurn turn(busy_);
  if (!turn.taken()) {
    setError(connectionBusyText());
    return false;
  }
  linkLost_ = false;
  // A time-out of zero or less does not switch the watch off: 60 seconds apply instead.
  const qint64 limit = config_.timeoutMs > 0 ? config_.timeoutMs : 60000;
  timedOut_ = false;
  guardCut_ = false;
  cancelled_ = false;
  moved_ = 0;
  // -1 means that the job has reported nothing yet, so deliver() stays quiet until the first
  // progress() call, which may well report 0.
  progressDone_ = -1;
  progressTotal_ = 0;
  touch();

  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  bool result = false;
  // The worker uses the job and the locals above by reference, so this function must not return
  // before the join.
  std::thread worker([&] {
    const bool r = job();
    std::lock_guard<std::mutex> lock(mutex);
    result = r;
    done = true;
    wake.notify_all();
  });
  qint64 shown = -1;
  // Called on the calling thread only, so onProgress needs no locking of its own. A count equal to
  // the last one shown is not delivered again.
  auto deliver = [&] {
    const qint64 d = progressDone_;
    if (onProgress && d >= 0 && d != shown) {
      shown = d;
      onProgress(d, progressTotal_);
    }
  };
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      // The predicate covers a job that ended before the wait began, when the notification would
      // be missed. The lock is released before the callbacks below, so a slow one does not hold up
      // the worker's finish.
      if (wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) break;
    }
    deliver();
    if (config_.processEvents) config_.processEvents();
    // Cancelled: the socket is cut, which ends any call libssh is in (cut
    // again while the job runs: the socket may come only after the flag).
    if (!cancelled_ && cancelled && cancelled()) cancelled_ = true;
    if (cancelled_ && socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    // A blocking read of libssh waits for ever; cutting the socket ends it.
    if (!timedOut_ && nowMs() - activity_ > limit && socket_ >= 0) {
      timedOut_ = true;
      ::shutdown(socket_, SHUT_RDWR);
    }
    // A server that answers, but too slowly or for too long, is cut the
    // same way: each small answer in time would keep the time-out away.
    QString reason;
    if (guard && !guardCut_ && !timedOut_ && socket_ >= 0 && !guard->admitTime(moved_, &reason)) {
      {
        // The reason is stored before guardCut_ is raised: the worker reads cutReason_ as soon as
        // it sees the flag.
        std::lock_guard<std::mutex> lock(errorMutex_);
        cutReason_ = reason;
      }
      guardCut_ = true;
      ::shutdown(socket_, SHUT_RDWR);
    }
  }
  worker.join();
  // The job may have moved on since the last round; this delivers its final count.
  deliver();
  return result;
}

// Destroying the Link frees the SFTP channel, then the SSH session, then closes the descriptor.
// With socket_ at -1, run() has nothing left to shut down.
void SftpSession::closeLink() {
  link_.reset();
  socket_ = -1;
  open_ = false;
}

bool SftpSession::open() {
  close();
  setError({});
  // cancelled_ has to be read before the second run() below, which resets it.
  const bool ok = run([this] { return connectJob(); });
  // Stopped on request: whatever step libssh was in, that is the reason.
  if (!ok && cancelled_) fail(operationStoppedText());
  if (!ok) {
    // Half-made connections are torn down on the worker too, since the disconnect may touch the
    // network. The error text survives, because run() does not clear it.
    run([this] {
      closeLink();
      return true;
    });
  }
  return ok;
}

// Nothing is asked of the server: the other operations hand it the path they are given, with no
// current folder kept here.
bool SftpSession::changeFolder(const QString&) { return true; }

bool SftpSession::size(const QString& path, RemoteFileInfo* info) {
  if (!open_) {
    linkLost_ = true;
    setError(QStringLiteral("Соединение с сервером не открыто"));
    return false;
  }
  return run([&] {
    sftp_attributes a = sftp_stat(link_->sftp, path.toUtf8().constData());
    if (!a) return failSftp(QStringLiteral("Cannot stat"), path);
    RemoteFileInfo out;
    // The server may leave attributes out; a field whose flag is missing keeps the default of
    // RemoteFileInfo.
    if (a->flags & SSH_FILEXFER_ATTR_SIZE) out.size = qint64(a->size);
    if (a->flags & SSH_FILEXFER_ATTR_ACMODTIME) {
      out.modified = QDateTime::fromSecsSinceEpoch(qint64(a->mtime), Qt::UTC);
      out.accessed = QDateTime::fromSecsSinceEpoch(qint64(a->atime), Qt::UTC);
    }
    sftp_attributes_free(a);
    if (info) *info = out;
    return true;
  });
}

// Built on size(), whose error text stands when the query fails. A file with mtime 86400 gives
// "modify=19700102000000".
QString SftpSession::modificationText(const QString& path) {
  RemoteFileInfo info;
  if (!size(path, &info)) return {};
  if (!info.modified.isValid()) {
    setError(QStringLiteral("Сервер не сообщил дату изменения файла «%1»").arg(path));
    return {};
  }
  return QStringLiteral("modify=") + info.modified.toUTC().toString(QStringLiteral("yyyyMMddhhmmss"));
}

bool SftpSession::remove(const QString& path) {
  if (!open_) {
    linkLost_ = true;
    setError(QStringLiteral("Соединение с сервером не открыто"));
    return false;
  }
  return run([&] {
    if (sftp_unlink(link_->sftp, path.toUtf8().constData()) != SSH_OK)
      return failSftp(QStringLiteral("Cannot delete"), path);
    return true;
  });
}

// Unknown is the answer whenever nothing was proved: session closed, turn refused, or an error
// other than the two "no such" codes. Callers must not take it for Free.
ExchangeSession::NameState SftpSession::nameState(const QString& path) {
  if (!open_) {
    setError(QStringLiteral("The SFTP session is not open"));
    return NameState::Unknown;
  }
  NameState state = NameState::Unknown;
  run([&] {
    // lstat looks at the name itself, so a symbolic link whose target is gone still counts as
    // Taken.
    if (sftp_attributes a = sftp_lstat(link_->sftp, path.toUtf8().constData())) {
      sftp_attributes_free(a);
      state = NameState::Taken;
      return true;
    }
    const int code = sftp_get_error(link_->sftp);
    if (code == SSH_FX_NO_SUCH_FILE || code == SSH_FX_NO_SUCH_PATH) {
      state = NameState::Free;
      return true;
    }
    return failSftp(QStringLiteral("Cannot stat"), path);
  });
  return state;
}

// The check of the target is an operation of its own and has to end before run() starts here. An
// empty refusal leaves the error text as it stands.
bool SftpSession::rename(const QString& from, const QString& to) {
  QString refusal;
  if (!renameTargetFree(to, &refusal)) {
    if (!refusal.isEmpty()) fail(refusal);
    return false;
  }
  return run([&] {
    if (sftp_rename(link_->sftp, from.toUtf8().constData(), to.toUtf8().constData()) != SSH_OK)
      return failSftp(QStringLiteral("Cannot rename"), from);
    return true;
  });
}

// The caller's list is emptied at once and filled only on success, so a failure leaves it empty
// and not half full.
bool SftpSession::list(const QString& mask, QStringList* names) {
  if (names) names->clear();
  if (!open_) {
    linkLost_ = true;
    setError(QStringLiteral("Соединение с сервером не открыто"));
    return false;
  }
  const SplitMask split = splitMask(mask);
  QStringList found;
  listingCut_ = false;
  // The listing's size is bounded by listLimitBytes; the limits add time.
  TransferLimits listing = listingLimits;
  listing.maxBytes = -1;
  TransferGuard listGuard(listing, mask);
  const bool ok = run([&] {
    sftp_dir dir = sftp_opendir(link_->sftp, split.folder.toUtf8().constData());
    if (!dir) return failSftp(QStringLiteral("Cannot list"), split.folder);
    qint64 listed = 0;
    qint64 skipped = 0;
    qint64 entries = 0;
    while (sftp_attributes a = sftp_readdir(link_->sftp, dir)) {
      // Counts every entry, also folders and names the mask rejects. With a limit of 3 the fourth
      // entry ends the listing, which still succeeds with listingCut_ set.
      if (listEntryLimit > 0 && ++entries > listEntryLimit) {
        sftp_attributes_free(a);
        listingCut_ = true;
        log_->write(QStringLiteral("* The listing has more than %1 entries: the rest is left").arg(listEntryLimit));
        break;
      }
      const QString name = QString::fromUtf8(a->name ? a->name : "");
      // The extra byte per entry makes even empty names count towards the limit: "a.txt" adds 6.
      // The sum also goes to moved_, so the guard can measure the rate of a listing.
      listed += qint64(a->name ? std::strlen(a->name) : 0) + 1;
      moved_ = listed;
      if (config_.listLimitBytes >= 0 && listed > config_.listLimitBytes) {
        sftp_attributes_free(a);
        sftp_closedir(dir);
        fail(QStringLiteral("Список файлов папки «%1» на сервере длиннее %2 байт")
                 .arg(split.folder)
                 .arg(config_.listLimitBytes));
        return false;
      }
      // The type is taken before the entry is freed. Only what the server calls a directory is
      // left out; a symbolic link passes, even one that leads to a folder.
      const bool folder = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
      sftp_attributes_free(a);
      touch();
      if (name == QLatin1String(".") || name == QLatin1String("..") || folder) continue;
      // The mask comes before the plain-name check, so odd names nobody asked for do not reach the
      // log.
      if (!matchesMask(name, split.mask)) continue;
      if (!isPlainName(name)) {
        // The first few named; a folder of thousands must not fill the log.
        if (++skipped <= 20)
          log_->write(QStringLiteral("* Skipped a listed name that is not a plain file name: \"%1\"").arg(name));
        continue;
      }
      found << name;
    }
    // The number includes the 20 already named: 25 skipped names give 20 lines and then this one
    // with 25.
    if (skipped > 20) log_->write(QStringLiteral("* Skipped %1 listed names that are not plain file names").arg(skipped));
    // sftp_readdir returns null both at the end and on an error; only the end-of-directory mark
    // tells them apart, and it must be asked before the handle is closed. A listing cut by the
    // entry limit has not reached the end, hence the first condition.
    const bool complete = listingCut_ || sftp_dir_eof(dir);
    sftp_closedir(dir);
    if (!complete) return failSftp(QStringLiteral("Cannot list"), split.folder);
    return true;
  }, &listGuard);
  if (ok && names) *names = found;
  return ok;
}

// On failure no file is left at localPath, not even one from an earlier download, so a caller
// cannot mistake old data for new.
bool SftpSession::fetch(const QString& path, const QString& localPath, const TransferLimits& limits) {
  if (!open_) {
    linkLost_ = true;
    setError(QStringLiteral("Соединение с сервером не открыто"));
    QFile::remove(localPath);
    return false;
  }
  TransferGuard guard(limits, path, localPath);
  const bool ok = run([&] { return fetchJob(path, localPath, guard); }, &guard);
  // A failure before the download began leaves no old copy either.
  if (!ok) QFile::remove(localPath);
  return ok;
}

// Asks for the size, has the guard admit it, then reads into a PartialDownload that gets its final
// name only by commit(). With a known size many reads are under way at once; without one they go
// one after another.
bool SftpSession::fetchJob(const QString& path, const QString& localPath, TransferGuard& guard) {
  const QByteArray remote = path.toUtf8();
  sftp_attributes a = sftp_stat(link_->sftp, remote.constData());
  if (!a) return failSftp(QStringLiteral("Cannot fetch"), path);
  // A size past what a signed count holds is as good as endless.
  const bool sized = (a->flags & SSH_FILEXFER_ATTR_SIZE) != 0;
  // -1 stands for a size the server did not give and selects the plain reading loop below.
  const qint64 total = !sized ? -1 : a->size > uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(a->size);
  sftp_attributes_free(a);
  QString refused;
  if (!guard.admitAnnounced(total, &refused)) {
    fail(refused);
    return false;
  }

  // A run killed half-way leaves the partial name for the next start to remove.
  PartialDownload download(localPath);
  if (!download.open(&refused)) {
    fail(refused);
    return false;
  }
  sftp_file file = sftp_open(link_->sftp, remote.constData(), O_RDONLY, 0);
  if (!file) return failSftp(QStringLiteral("Cannot fetch"), path);
  // Closes the remote file on each of the many return paths.
  struct Closer {
    sftp_file f;
    ~Closer() { sftp_close(f); }
  } closer{file};

  // Kept between 1 KiB and 256 KiB whatever the settings say: a readBlock of 100 becomes 1024.
  const uint32_t block = uint32_t(qBound(1024, config_.readBlock, 256 * 1024));
  std::vector<char> buffer(block);
  qint64 received = 0;
  progress(0, qMax<qint64>(total, 0));

  if (total < 0) {
    // No size known: plain reads up to the end.
    for (;;) {
      const ssize_t n = sftp_read(file, buffer.data(), block);
      if (n < 0) return failSftp(QStringLiteral("Cannot fetch"), path);
      if (n == 0) break;
      // Checked with the new bytes already added and before they are written, so a refused block
      // does not reach the disk.
      if (!guard.admitReceived(received + n, &refused)) {
        fail(refused);
        return false;
      }
      if (!download.write(buffer.data(), n, &refused)) {
        fail(refused);
        return false;
      }
      received += n;
      progress(received, 0);
    }
  } else {
    // Up to requestsInFlight reads wait at the server at any time. Every
    // request names its own offset, so a short answer is asked for again.
    struct Request {
      qint64 offset;
      uint32_t length;
      int id;
    };
    std::deque<Request> queue;
    // Offsets and lengths of the missing tails of short answers, waiting to be requested again.
    std::deque<std::pair<qint64, uint32_t>> retry;
    qint64 next = 0;
    const size_t depth = size_t(qBound(1, config_.requestsInFlight, 256));
    // The seek is needed each time: libssh sends the file's current offset and moves it on by the
    // full length, which would be wrong for a retried tail.
    auto issue = [&](qint64 offset, uint32_t length) -> bool {
      sftp_seek64(file, uint64_t(offset));
      const int id = sftp_async_read_begin(file, length);
      if (id < 0) return false;
      queue.push_back({offset, length, id});
      return true;
    };
    // Tops the queue up to `depth`, missing tails first. For 100000 bytes in blocks of 32768 it
    // asks for three full blocks and a last one of 1696. An empty file issues nothing, and the
    // loop below is skipped.
    auto fill = [&]() -> bool {
      while (queue.size() < depth) {
        if (!retry.empty()) {
          if (!issue(retry.front().first, retry.front().second)) return false;
          retry.pop_front();
        } else if (next < total) {
          const uint32_t length = uint32_t(qMin<qint64>(block, total - next));
          if (!issue(next, length)) return false;
          next += length;
        } else {
          break;
        }
      }
      return true;
    };
    if (!fill()) return failSftp(QStringLiteral("Cannot fetch"), path);
    while (!queue.empty()) {
      const Request r = queue.front();
      queue.pop_front();
      // Answers are collected in the order of the requests, and the queue entry tells where the
      // data belongs, since the file's own offset is already ahead.
      const int n = sftp_async_read(file, buffer.data(), r.length, uint32_t(r.id));
      if (n < 0) return failSftp(QStringLiteral("Cannot fetch"), path);
      // Requests stay below the announced size, so an end of file here means that the file is
      // shorter than announced.
      if (n == 0) {
        fail(QStringLiteral("Файл «%1» получен не целиком: он кончился на %2 байтах из %3")
                 .arg(path)
                 .arg(r.offset)
                 .arg(total));
        return false;
      }
      if (!guard.admitReceived(received + n, &refused)) {
        fail(refused);
        return false;
      }
      if (!download.writeAt(r.offset, buffer.data(), n, &refused)) {
        fail(refused);
        return false;
      }
      // A read of 32768 at 65536 answered with 20000 bytes leaves 12768 to ask for at 85536.
      if (uint32_t(n) < r.length) retry.emplace_back(r.offset + n, r.length - uint32_t(n));
      received += n;
      progress(received, total);
      if (!fill()) return failSftp(QStringLiteral("Cannot fetch"), path);
    }
  }
  if (total >= 0 && received != total) {
    fail(QStringLiteral("Файл «%1» получен не целиком: %2 байт из %3").arg(path).arg(received).arg(total));
    return false;
  }
  if (total >= 0) {
    // The announced size is read; the file must end there. A server whose
    // attributes say less than the file holds would otherwise hand over
    // only its beginning as if it were whole.
    sftp_seek64(file, uint64_t(total));
    // One byte is enough to show that the file goes on; it is not written to the download.
    const ssize_t more = sftp_read(file, buffer.data(), 1);
    if (more < 0) return failSftp(QStringLiteral("Cannot fetch"), path);
    if (more > 0 && !guard.admitReceived(received + more, &refused)) {
      fail(refused);
      return false;
    }
  }
  // Reached only after the size checks; every earlier return leaves the download uncommitted.
  if (!download.commit(&refused)) {
    fail(refused);
    return false;
  }
  return true;
}

// The upload replaces what the remote file held. The guard has no local path, as no disk space is
// used here, and watches the time only.
bool SftpSession::put(const QString& localPath, const QString& path) {
  if (!open_) {
    linkLost_ = true;
    setError(QStringLiteral("Соединение с сервером не открыто"));
    return false;
  }
  TransferGuard guard(uploadLimits, path);
  return run([&] { return uploadJob(localPath, path, false); }, &guard);
}

bool SftpSession::append(const QString& localPath, const QString& path) {
  if (!open_) {
    linkLost_ = true;
    setError(QStringLiteral("Соединение с сервером не открыто"));
    return false;
  }
  TransferGuard guard(uploadLimits, path);
  return run([&] { return uploadJob(localPath, path, true); }, &guard);
}

// Shared by put() and append(), which differ in the open flags and the starting offset. Data is
// sent block by block, each written out in full before the next is read.
bool SftpSession::uploadJob(const QString& localPath, const QString& path, bool append) {
  QFile in(localPath);
  if (!in.open(QIODevice::ReadOnly)) {
    fail(QStringLiteral("Не удалось прочитать файл «%1»: %2").arg(localPath, in.errorString()));
    return false;
  }
  const QByteArray remote = path.toUtf8();
  qint64 offset = 0;
  int flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (append) {
    // Written at the known end of the file, without the append flag:
    // libssh 0.10 loses memory on it, and servers differ in what they make
    // of it; the offset alone puts the data at the end everywhere.
    flags = O_WRONLY | O_CREAT;
    // A file that does not exist yet gives no attributes: the offset stays 0 and O_CREAT makes the
    // file.
    if (sftp_attributes a = sftp_stat(link_->sftp, remote.constData())) {
      if (a->flags & SSH_FILEXFER_ATTR_SIZE) offset = qint64(a->size);
      sftp_attributes_free(a);
    }
  }
  sftp_file file = sftp_open(link_->sftp, remote.constData(), flags, 0644);
  if (!file) return failSftp(QStringLiteral("Cannot write"), path);
  struct Closer {
    sftp_file f;
    ~Closer() {
      if (f) sftp_close(f);
    }
  } closer{file};
  if (offset > 0) sftp_seek64(file, uint64_t(offset));
  const qint64 total = in.size();
  const qint64 block = qBound(1024, config_.writeBlock, 256 * 1024);
  std::vector<char> buffer(static_cast<size_t>(block));
  qint64 sent = 0;
  progress(0, total);
  for (;;) {
    const qint64 n = in.read(buffer.data(), block);
    if (n < 0) {
      fail(QStringLiteral("Не удалось прочитать файл «%1»: %2").arg(localPath, in.errorString()));
      return false;
    }
    if (n == 0) break;
    qint64 written = 0;
    // sftp_write may take only part of the block, so the rest is offered again from where it
    // stopped. A result of 0 counts as a failure, as the loop would otherwise never end.
    while (written < n) {
      const ssize_t w = sftp_write(file, buffer.data() + written, size_t(n - written));
      if (w <= 0) return failSftp(QStringLiteral("Cannot write"), path);
      written += w;
    }
    sent += n;
    // Counts the bytes of this upload alone; the length an appended file had before is not part of
    // it.
    progress(sent, total);
  }
  // The handle is taken from the guard object first, or it would be closed twice. The explicit
  // close is there for its result: an error the server reports at that point must fail the upload.
  closer.f = nullptr;
  if (sftp_close(file) != SSH_OK) return failSftp(QStringLiteral("Cannot write"), path);
  return true;
}

// While an operation runs nothing is done, because its worker is still using link_. Without a link
// only the flag is cleared.
void SftpSession::close() {
  if (busy_ || !link_) {
    if (!busy_) open_ = false;
    return;
  }
  // Read before the job, as closeLink() clears the flag. A session already cut has open_ false, so
  // its link is freed without the log line.
  const bool wasOpen = open_;
  run([this] {
    closeLink();
    return true;
  });
  if (wasOpen) log_->write(QStringLiteral("* SFTP session closed"));
}

}  // namespace lomerin

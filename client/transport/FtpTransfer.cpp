// One FTP transfer with libcurl: the proxy and time bounds set on the
// handle, the transfer driven step by step with the window served and the
// stop heard, the size and time bounds checked as the bytes come, and a
// failure told in the pharmacist's words; the protocol goes to the log as
// it goes by.
#include <curl/curl.h>

#include <cstdio>
#include <sys/select.h>
#include <sys/socket.h>

#include <QString>
#include <algorithm>

#include "core/LibraryErrors.h"
#include "transport/FtpTransfer.h"
#include "transport/OperationTurn.h"
#include "transport/TransportLog.h"

namespace lomerin {

namespace {

// The pause before the library is run again while it has no socket to wait
// on: at once the first time (it mostly goes on to open the data
// connection then: a millisecond's pause there cost each transfer more than
// its data), then 1, 2, 4... up to 50 ms while it lasts.
int idlePause(int& idleWait) {
  const int wait = idleWait;
  idleWait = std::min(std::max(idleWait * 2, 1), 50);
  return wait;
}

// libcurl's notes about its own bookkeeping; they say nothing about the
// connection or the server and are left out of the log.
bool isBookkeeping(const QByteArray& line) {
  static const char* notes[] = {"ftp_perform ends with", "Remembering we are in dir", "Found bundle for host",
                                "Request has same path as previous transfer", "Maxdownload =",
                                "allocate connect buffer"};
  for (const char* note : notes)
    if (line.startsWith(note)) return true;
  return false;
}

bool isFinalReply(const QString& line) {
  return line.size() >= 3 && line.at(0).isDigit() && line.at(1).isDigit() && line.at(2).isDigit() &&
         (line.size() == 3 || line.at(3) == QLatin1Char(' '));
}

}  // namespace

int FtpSession::debugCallback(void*, int type, char* data, size_t size, void* self) {
  static_cast<FtpSession*>(self)->debugLine(type, data, size);
  return 0;
}

void FtpSession::debugLine(int type, const char* data, size_t size) {
  if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return;
  // Lines may come in pieces; keep the unfinished rest for the next call.
  QByteArray bytes = partialLine_[type].toUtf8() + QByteArray(data, qsizetype(size));
  partialLine_[type].clear();
  QList<QByteArray> lines = bytes.split('\n');
  if (!bytes.endsWith('\n')) partialLine_[type] = QString::fromUtf8(lines.takeLast());
  static const char* marks[] = {"* ", "< ", "> "};
  for (QByteArray raw : lines) {
    if (raw.endsWith('\r')) raw.chop(1);
    if (raw.isEmpty() || (type == CURLINFO_TEXT && isBookkeeping(raw))) continue;
    const QString line = type == CURLINFO_TEXT ? QString::fromUtf8(raw) : remoteText(raw);
    log_->write(QLatin1String(marks[type]) + line);
    if (type == CURLINFO_HEADER_OUT) {
      if (capturing_ && line.startsWith(QLatin1String("FEAT"), Qt::CaseInsensitive))
        captured_.clear();
      // The transfer type the server is in: a new login starts in ASCII.
      if (line.startsWith(QLatin1String("USER "), Qt::CaseInsensitive)) {
        binaryType_ = false;
        loginSeen_ = true;
      } else if (line.startsWith(QLatin1String("TYPE A"), Qt::CaseInsensitive)) {
        binaryType_ = false;
      }
      else if (line.startsWith(QLatin1String("TYPE I"), Qt::CaseInsensitive))
        binaryType_ = true;
      // The replies of the commands our code sends, read by it (see
      // perform and sizeCommand).
      for (const char* verb : {"DELE ", "RNFR ", "RNTO ", "TYPE ", "SIZE ", "MDTM ", "MLST "})
        if (line.startsWith(QLatin1String(verb), Qt::CaseInsensitive)) {
          fileReplies_ << QString();
          fileReplyAwaited_ = true;
        }
      // The final reply read after SIZE is SIZE's own (sizeCommand).
      if (line.startsWith(QLatin1String("SIZE "), Qt::CaseInsensitive) ||
          line.startsWith(QLatin1String("MDTM "), Qt::CaseInsensitive))
        lastReply_.clear();
      continue;
    }
    if (type == CURLINFO_HEADER_IN) {
      if (line.startsWith(QLatin1String("HTTP/"))) proxyAnswer_ = line;
      if (line.size() >= 3 && line.at(0).isDigit() && line.at(1).isDigit() && line.at(2).isDigit())
        serverAnswered_ = true;
      if (capturing_) captured_ << line;
      if (isFinalReply(line)) {
        lastReply_ = line;
        if (fileReplyAwaited_ && !fileReplies_.isEmpty()) {
          fileReplies_.last() = line;
          fileReplyAwaited_ = false;
        }
      }
    }
  }
}

bool FtpSession::perform(Transfer& t) {
  const OperationTurn turn(busy_);
  if (!turn.taken()) {
    fail(connectionBusyText());
    return false;
  }
  known_ = {};

  if (!curl_) {
    curl_ = std::make_unique<Handles>();
    curl_->easy = curl_easy_init();
    curl_->multi = curl_multi_init();
    if (!curl_->easy || !curl_->multi) {
      curl_.reset();
      fail(QStringLiteral("Не удалось начать обмен по FTP: не хватает ресурсов системы"));
      return false;
    }
  }
  const auto kind = FtpProxyKind(config_.proxyKind);
  const bool socks = kind == FtpProxyKind::Socks4 || kind == FtpProxyKind::Socks4A ||
                     kind == FtpProxyKind::Socks5;
  const bool tunnel = kind == FtpProxyKind::HttpTunnel;
  if ((socks || tunnel || kind == FtpProxyKind::FtpProxy) && config_.proxyHost.trimmed().isEmpty()) {
    fail(QStringLiteral("Не указан прокси-сервер. Укажите его на вкладке «Сервис» или выберите прямое соединение."));
    return false;
  }
  proxyPasswordLost_ = config_.proxyPasswordUnreadable && proxyRoute().sendsPassword();
  if (proxyPasswordLost_) {
    fail(unreadableProxyPasswordText());
    return false;
  }

  CURL* e = curl_->easy;
  curl_easy_reset(e);
  curl_->error[0] = 0;
  lastReply_.clear();
  proxyAnswer_.clear();
  serverAnswered_ = false;
  fileReplies_.clear();
  fileReplyAwaited_ = false;
  for (QString& p : partialLine_) p.clear();

  const long timeout = config_.timeoutSeconds > 0 ? config_.timeoutSeconds : 45;
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, curl_->error);
  curl_easy_setopt(e, CURLOPT_URL, t.url.constData());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &FtpSession::debugCallback);
  curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, timeout);
  curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
  curl_easy_setopt(e, CURLOPT_ACCEPTTIMEOUT_MS, timeout * 1000L);
  // A transfer that moves nothing for the time-out is given up.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, timeout);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
  curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, 0L);
  if (config_.activeMode) curl_easy_setopt(e, CURLOPT_FTPPORT, "-");

  QByteArray user = config_.user.toUtf8();
  if (kind == FtpProxyKind::FtpProxy) {
    // The proxy learns the server from the login name.
    user += '@' + config_.host.toUtf8();
    if (config_.port != 21) user += ':' + QByteArray::number(config_.port);
  }
  const QByteArray password = config_.password.toUtf8();
  curl_easy_setopt(e, CURLOPT_USERNAME, user.constData());
  curl_easy_setopt(e, CURLOPT_PASSWORD, password.constData());

  const ProxyRoute route = proxyRoute();
  CurlProxyHold proxyHold;
  setCurlProxy(e, route, &proxyHold);

  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(
      e, CURLOPT_XFERINFOFUNCTION,
      +[](void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) -> int {
        auto* tr = static_cast<Transfer*>(user);
        if (tr->whileWaiting && tr->whileWaiting()) {
          tr->cancelled = true;
          return 1;
        }
        tr->lastDone = tr->upload ? ulNow : dlNow;
        tr->lastTotal = tr->upload ? ulTotal : dlTotal;
        if (!tr->guard) return 0;
        // The size from SIZE is known before the first byte: a file too
        // large is refused before it is sent.
        if (!tr->upload && !tr->announcedChecked && dlTotal > 0) {
          tr->announcedChecked = true;
          if (!tr->guard->admitAnnounced(qint64(dlTotal), &tr->guardError)) tr->guardFailed = true;
        }
        if (!tr->guardFailed && !tr->guard->admitTime(qint64(tr->upload ? ulNow : dlNow), &tr->guardError))
          tr->guardFailed = true;
        return tr->guardFailed ? 1 : 0;
      });
  using Io = size_t (*)(char*, size_t, size_t, void*);
  Io writeToSink = [](char* data, size_t size, size_t count, void* user) -> size_t {
    auto* tr = static_cast<Transfer*>(user);
    const qint64 n = qint64(size * count);
    if (!tr->sink) return size * count;
    if (tr->guard) {
      if (!tr->announcedChecked) {
        tr->announcedChecked = true;
        curl_off_t announced = -1;
        curl_easy_getinfo(tr->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (!tr->guard->admitAnnounced(qint64(announced), &tr->guardError)) return tr->guardFailed = true, 0;
      }
      if (!tr->guard->admitReceived(tr->received + n, &tr->guardError)) return tr->guardFailed = true, 0;
    }
    if (tr->sinkLimit >= 0 && tr->received + n > tr->sinkLimit) {
      tr->overLimit = true;
      return 0;
    }
    if (tr->sink->write(data, n) != n) {
      tr->sinkFailed = true;
      return 0;
    }
    tr->received += n;
    return size * count;
  };
  Io readFromSource = [](char* buffer, size_t size, size_t count, void* user) -> size_t {
    auto* tr = static_cast<Transfer*>(user);
    const qint64 n = tr->source->read(buffer, qint64(size * count));
    if (n < 0) {
      tr->sourceFailed = true;
      return CURL_READFUNC_ABORT;
    }
    return size_t(n);
  };
  t.easy = e;
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeToSink);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  if (t.nobody) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  if (t.ignoreLength) curl_easy_setopt(e, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  if (t.fileTime) curl_easy_setopt(e, CURLOPT_FILETIME, 1L);
  if (t.listOnly) curl_easy_setopt(e, CURLOPT_DIRLISTONLY, 1L);
  if (!t.customRequest.isEmpty()) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.customRequest.constData());
  if (t.upload) {
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, readFromSource);
    curl_easy_setopt(e, CURLOPT_READDATA, &t);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(t.sourceSize));
    if (t.append) curl_easy_setopt(e, CURLOPT_APPEND, 1L);
  }
  curl_slist* postquote = nullptr;
  bool failuresIgnored = true;
  for (const QByteArray& command : t.postquote) {
    postquote = curl_slist_append(postquote, command.constData());
    failuresIgnored = failuresIgnored && command.startsWith('*');
  }
  // After a transfer (POSTQUOTE) the library awaits each reply in a loop
  // of its own that comes back to the progress hook only once a second.
  // Commands whose failure does not count (FEAT, MLST) and that have no
  // transfer after them go as QUOTE instead, through its state machine, so
  // that the loop below keeps serving the window and the cancel; the
  // others (a failed DELE must keep the connection) stay, with the window
  // and the cancel served from the hook.
  const bool asQuote = postquote && t.nobody && failuresIgnored;
  if (postquote) curl_easy_setopt(e, asQuote ? CURLOPT_QUOTE : CURLOPT_POSTQUOTE, postquote);
  if (postquote && !asQuote)
    t.whileWaiting = [this] {
      if (config_.processEvents) config_.processEvents();
      return cancelled && cancelled();
    };

  // The transfer, with the window served between steps.
  CURLM* m = curl_->multi;
  curl_multi_add_handle(m, e);
  CURLcode code = CURLE_OK;
  bool finished = false;
  qint64 shownDone = -1, shownTotal = -1;
  int idleWait = 0;  // ms, while the library has no socket to wait on
  for (;;) {
    int running = 0;
    const CURLMcode mc = curl_multi_perform(m, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
        code = msg->data.result;
        finished = true;
      }
    }
    if (onProgress && t.lastDone >= 0 && (t.lastDone != shownDone || t.lastTotal != shownTotal)) {
      shownDone = t.lastDone;
      shownTotal = t.lastTotal;
      onProgress(shownDone, shownTotal > 0 ? shownTotal : t.expected);
    }
    if (mc != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    if (finished || running == 0) break;
    if (cancelled && cancelled()) {
      t.cancelled = true;
      break;
    }
    // Between two steps of its own (after the passive-mode reply, before
    // the data connection is opened) the library has no socket to wait on
    // and sets no timer that says so: it is run again after a short pause,
    // doubled while that lasts, instead of after the poll's whole wait.
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    int highest = -1;
    curl_multi_fdset(m, &readable, &writable, &failed, &highest);
    const int wait = highest < 0 ? idlePause(idleWait) : 50;
    if (highest >= 0) idleWait = 0;
    curl_multi_poll(m, nullptr, 0, wait, nullptr);
    if (config_.processEvents) config_.processEvents();
  }
  // Whether a logged-in control connection is kept for the next operation.
  curl_socket_t socket = CURL_SOCKET_BAD;
  curl_easy_getinfo(e, CURLINFO_ACTIVESOCKET, &socket);
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &t.responseCode);
  curl_off_t length = -1;
  curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  t.contentLength = length;
  curl_off_t fileTime = -1;
  if (t.fileTime) curl_easy_getinfo(e, CURLINFO_FILETIME_T, &fileTime);
  const char* entry = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry && *entry == '/')
    entryPath_ = QByteArray(entry);
  t.fileTimeSecs = fileTime;
  curl_multi_remove_handle(m, e);
  curl_slist_free_all(postquote);
  curl_easy_setopt(e, CURLOPT_POSTQUOTE, nullptr);
  curl_easy_setopt(e, CURLOPT_QUOTE, nullptr);
  open_ = socket != CURL_SOCKET_BAD;
  for (int type = 0; type < 3; ++type)
    if (!partialLine_[type].isEmpty()) debugLine(type, "\n", 1);
  t.code = code;
  if (t.cancelled) {
    // Nothing more is said to the server, not even QUIT: its answer could
    // take as long as the time-out.
    if (socket != CURL_SOCKET_BAD) ::shutdown(socket, SHUT_RDWR);
    curl_.reset();
    open_ = false;
    linkLost_ = false;
    fail(operationStoppedText());
    log_->write(QStringLiteral("* Cancelled"));
    return false;
  }

  linkLost_ = false;
  // The replies the library was told to ignore, checked here: a refusal
  // fails the transfer as a refused command would (the connection stays).
  for (qsizetype i = 0; code == CURLE_OK && i < t.expectReplies.size(); ++i) {
    const QString reply = i < fileReplies_.size() ? fileReplies_[i] : QString();
    if (reply.startsWith(QLatin1Char(t.expectReplies[i]))) continue;
    code = t.code = CURLE_QUOTE_ERROR;
    lastReply_ = reply;
    std::snprintf(curl_->error, sizeof curl_->error, "QUOT command failed with %s",
                  reply.isEmpty() ? "no reply" : reply.left(3).toLatin1().constData());
  }
  if (code == CURLE_OK && !t.sinkFailed && !t.sourceFailed && !t.guardFailed) return true;
  QString text;
  if (t.guardFailed)
    text = t.guardError;
  else if (t.overLimit)
    text = QStringLiteral("Ответ сервера длиннее %1 байт").arg(t.sinkLimit);
  else if (t.sinkFailed)
    text = QStringLiteral("Не удалось записать файл на диск: ") + t.sink->errorString();
  else if (t.sourceFailed)
    text = QStringLiteral("Не удалось прочитать файл для отправки: ") + t.source->errorString();
  else {
    // The library's code in Russian, its text and the server's last reply
    // after it for support.
    QString detail = curl_->error[0] ? QString::fromUtf8(curl_->error) : QString::fromUtf8(curl_easy_strerror(code));
    if (!lastReply_.isEmpty() && !detail.contains(lastReply_)) detail += QStringLiteral("; ") + lastReply_;
    long osError = 0;
    curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &osError);
    text = curlErrorText(code, int(osError), QStringLiteral("%1:%2").arg(config_.host).arg(config_.port), detail);
    // Through a SOCKS proxy or an HTTP tunnel: a failure of the proxy, or
    // on the way through it, is told as the proxy's.
    if (socks || tunnel) {
      const QString proxyText = curlProxyFailure(e, code, route, QStringLiteral("%1:%2").arg(config_.host).arg(config_.port),
                                                 proxyAnswer_, serverAnswered_, detail);
      if (!proxyText.isEmpty()) text = proxyText;
    }
    // The FTP proxy is what the connection goes to: it is named when it
    // cannot be reached, not the server behind it.
    if (kind == FtpProxyKind::FtpProxy && (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST)) {
      ProxyFailure f;
      f.proxy = QStringLiteral("%1:%2").arg(config_.proxyHost.trimmed()).arg(config_.proxyPort > 0 ? config_.proxyPort : 21);
      f.server = QStringLiteral("%1:%2").arg(config_.host).arg(config_.port);
      f.curlCode = code == CURLE_COULDNT_CONNECT ? CURLE_COULDNT_CONNECT : CURLE_COULDNT_RESOLVE_PROXY;
      f.osError = int(osError);
      f.libraryText = detail;
      text = proxyErrorText(f);
    }
    // Which file, when the transfer was about one.
    const qsizetype dot = text.indexOf(QStringLiteral(". "));
    if (!t.name.isEmpty() && dot > 0 && !text.left(dot).contains(t.name))
      text.insert(dot, QStringLiteral(" (файл «%1»)").arg(t.name));
  }
  if (!t.guardFailed && !lastReply_.isEmpty() && !text.contains(lastReply_)) text += QStringLiteral("; ") + lastReply_;
  // Anything but a refusal by the server (or a stop of our own) leaves the
  // connection in doubt: it counts as lost, and the next operation logs in anew.
  const bool refusal = code == CURLE_REMOTE_FILE_NOT_FOUND || code == CURLE_FTP_COULDNT_RETR_FILE ||
                       code == CURLE_REMOTE_ACCESS_DENIED || code == CURLE_QUOTE_ERROR || code == CURLE_UPLOAD_FAILED ||
                       code == CURLE_WRITE_ERROR || code == CURLE_ABORTED_BY_CALLBACK || code == CURLE_READ_ERROR ||
                       code == CURLE_OK;
  if (!refusal) open_ = false;
  linkLost_ = !refusal && !t.guardFailed && !t.sinkFailed && !t.sourceFailed;
  fail(text);
  log_->write(QStringLiteral("* Failed: ") + text);
  return false;
}

}  // namespace lomerin

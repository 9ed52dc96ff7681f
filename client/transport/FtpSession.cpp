#include "transport/FtpSession.h"

#include <curl/curl.h>

#include <QDateTime>
#include <QDir>
#include <QStringDecoder>
#include <QFile>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/select.h>
#include <sys/socket.h>

#include "transport/OperationTurn.h"
#include "transport/PartialDownload.h"
#include "transport/TransportLog.h"
#include "transport/TransportNames.h"
#include "core/LibraryErrors.h"
#include "core/Text.h"

namespace lomerin {

namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A text that may go into a command line: no line breaks or other control
// characters that would end the command early or start another one.
bool safeCommandText(const QString& text) {
  for (QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  return true;
}

QByteArray hostForUrl(const QString& host) {
  const QByteArray h = QUrl::toAce(host).isEmpty() ? host.toUtf8() : QUrl::toAce(host);
  return h.contains(':') ? "[" + h + "]" : h;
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

// The names a listing leaves out that the log names one by one.
constexpr qint64 kLoggedSkips = 20;

bool isFinalReply(const QString& line) {
  return line.size() >= 3 && line.at(0).isDigit() && line.at(1).isDigit() && line.at(2).isDigit() &&
         (line.size() == 3 || line.at(3) == QLatin1Char(' '));
}

}  // namespace

struct FtpSession::Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  ~Handles() {
    // Cleaning up the multi handle closes the cached control connection,
    // which sends QUIT while the connection is alive.
    if (multi) curl_multi_cleanup(multi);
    if (easy) curl_easy_cleanup(easy);
  }
};

struct FtpSession::Transfer {
  QByteArray url;
  QString name;  // the file it is about, named in its error text
  bool nobody = false;
  bool upload = false;
  bool append = false;
  bool listOnly = false;
  // Read to the end of the data, whatever size SIZE or the 150 reply gave.
  bool ignoreLength = false;
  // Ask the file's time (MDTM).
  bool fileTime = false;
  QByteArray customRequest;
  QList<QByteArray> postquote;
  // Called from the library's progress hook while a command's reply is
  // awaited inside it (see perform): true stops the operation.
  std::function<bool()> whileWaiting;
  QIODevice* sink = nullptr;
  QIODevice* source = nullptr;
  qint64 sourceSize = -1;
  qint64 expected = 0;  // for progress when the server told no size
  qint64 sinkLimit = -1;  // bytes the sink takes at most; -1: no limit
  // Size (downloads) and time bounds; null for plain commands.
  TransferGuard* guard = nullptr;
  CURL* easy = nullptr;
  bool announcedChecked = false;
  bool guardFailed = false;
  QString guardError;
  // Results.
  qint64 received = 0;
  bool sinkFailed = false;
  bool overLimit = false;
  bool sourceFailed = false;
  CURLcode code = CURLE_OK;
  long responseCode = 0;
  qint64 contentLength = -1;
  qint64 lastDone = -1;
  qint64 lastTotal = -1;
  qint64 fileTimeSecs = -1;  // UTC seconds, -1: unknown
  bool cancelled = false;
};

FtpSession::FtpSession(FtpConfig config) : config_(std::move(config)), log_(std::make_unique<TransportLog>()) {
  globalInit();
  setConfig(config_);
}

FtpSession::~FtpSession() {
  // What it would ask (the window's stop) may be gone before the session:
  // the closing of a session that ends with its owner asks nothing.
  cancelled = nullptr;
  close();
}

namespace {

// Whether a logged-in connection made with one set of settings serves the
// other: the same server, account and way through the proxy.
bool sameLink(const FtpConfig& a, const FtpConfig& b) {
  return a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password &&
         a.proxyKind == b.proxyKind && a.proxyAuth == b.proxyAuth && a.proxyHost == b.proxyHost &&
         a.proxyPort == b.proxyPort && a.proxyLogin == b.proxyLogin && a.proxyPassword == b.proxyPassword &&
         a.proxyPasswordUnreadable == b.proxyPasswordUnreadable;
}

}  // namespace

void FtpSession::setConfig(FtpConfig config) {
  // Another server or account needs a login of its own, and its features
  // (the code page of names) are read again.
  if (open_ && !sameLink(config, config_)) close();
  config_ = std::move(config);
  log_->setPath(config_.logPath);
  log_->setSecrets({config_.password, config_.proxyPassword});
}

void FtpSession::fail(const QString& text) { error_ = text; }

ProxyRoute FtpSession::proxyRoute() const {
  ProxyRoute r;
  r.kind = config_.proxyKind;
  r.host = config_.proxyHost;
  r.port = config_.proxyPort > 0 ? config_.proxyPort : 1080;
  r.portText = QString::number(r.port);
  r.login = config_.proxyLogin;
  r.password = config_.proxyPassword;
  r.auth = config_.proxyAuth;
  r.passwordUnreadable = config_.proxyPasswordUnreadable;
  return r;
}

bool FtpSession::checkName(const QString& name) {
  if (name.isEmpty() || !safeCommandText(name)) {
    fail(QStringLiteral("Недопустимое имя файла на сервере «%1»").arg(name));
    return false;
  }
  return true;
}

QByteArray FtpSession::remoteBytes(const QString& text) const {
  return utf8Names_ ? text.toUtf8() : encode1251(text);
}

QString FtpSession::remoteText(const QByteArray& bytes) const {
  return utf8Names_ ? QString::fromUtf8(bytes) : decode1251(bytes);
}

QByteArray FtpSession::fileBytes(const QString& name) const {
  const auto it = listedBytes_.constFind(name);
  return it != listedBytes_.constEnd() ? *it : remoteBytes(name);
}

QString FtpSession::listedText(const QByteArray& bytes) const {
  // The names of a listing in the code page they come in, whatever FEAT
  // said: a server that offers UTF8 may keep files named in Windows-1251,
  // and one that does not (vsftpd) passes on the bytes of the names on its
  // disk, which today are UTF-8.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  return decode1251(bytes);
}

QByteArray FtpSession::urlFor(const QString& name, bool folderOnly) const {
  const bool viaFtpProxy = config_.proxyKind == int(FtpProxyKind::FtpProxy);
  const QString host = viaFtpProxy ? config_.proxyHost : config_.host;
  const int port = viaFtpProxy ? (config_.proxyPort > 0 ? config_.proxyPort : 21) : config_.port;
  QByteArray url = "ftp://" + hostForUrl(host) + ':' + QByteArray::number(port) + '/';
  // libcurl changes to the folder part of the path with one CWD and sends
  // the last part as the file name; "%2F" makes the folder absolute.
  QString folder = folder_;
  if (folder.startsWith(QLatin1Char('/'))) {
    url += "%2F";
    folder = folder.mid(1);
    if (folder.isEmpty()) url += '/';
  }
  // The bytes of the server's code page, escaped as they are (QUrl's
  // toPercentEncoding would take them for UTF-8 text).
  for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    url += remoteBytes(part).toPercentEncoding() + '/';
  if (!folderOnly) url += fileBytes(name).toPercentEncoding();
  return url;
}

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
      if (isFinalReply(line)) lastReply_ = line;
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
  int idleWait = 1;  // ms, while the library has no socket to wait on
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
    int wait = 50;
    if (highest < 0) {
      wait = idleWait;
      idleWait = std::min(idleWait * 2, 50);
    } else {
      idleWait = 1;
    }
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

bool FtpSession::connect() {
  if (open_) return true;
  if (config_.host.trimmed().isEmpty()) {
    fail(QStringLiteral("Не указан адрес сервера. Сообщите об этом поставщику."));
    return false;
  }
  folder_.clear();
  Transfer t;
  t.url = urlFor({}, true);
  t.nobody = true;
  // The features tell whether the server takes names in UTF-8.
  t.postquote = {"*FEAT"};
  capturing_ = true;
  captured_.clear();
  const bool ok = perform(t);
  capturing_ = false;
  if (!ok) return false;
  utf8Names_ = false;
  for (const QString& line : captured_)
    if (line.trimmed().compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0) utf8Names_ = true;
  if (!open_) {
    fail(QStringLiteral("Сервер закрыл соединение сразу после входа. Повторите операцию немного позже."));
    return false;
  }
  return true;
}

bool FtpSession::changeFolder(const QString& folder) {
  QString target = folder.trimmed();
  if (target.isEmpty() || !safeCommandText(target)) {
    fail(QStringLiteral("Недопустимое имя папки на сервере «%1»").arg(folder));
    return false;
  }
  if (!target.startsWith(QLatin1Char('/')) && !folder_.isEmpty()) target = folder_ + QLatin1Char('/') + target;
  while (target.size() > 1 && target.endsWith(QLatin1Char('/'))) target.chop(1);
  const QString previous = folder_;
  folder_ = target;
  Transfer t;
  t.url = urlFor({}, true);
  t.nobody = true;
  if (!perform(t)) {
    folder_ = previous;
    return false;
  }
  return true;
}

bool FtpSession::sizeCommand(const QString& name, int* code, qint64* bytes, bool* stopped) {
  *code = 0;
  *bytes = -1;
  // Sent after the transfer's own steps (a CWD when the folder changed),
  // its refusal ignored by the library: the reply is read here. Servers
  // give the size in binary mode only (an ASCII size would need the whole
  // file read): after a login or a listing TYPE I goes first. A login
  // the library made anew on the way (the line had dropped) starts in
  // ASCII again: the command is then sent once more.
  bool ok = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Transfer t;
    t.url = urlFor({}, true);
    t.name = name;
    t.nobody = true;
    const bool typeSent = !binaryType_ || !open_;
    if (typeSent) t.postquote << "TYPE I";
    t.postquote << "*SIZE " + fileBytes(name);
    loginSeen_ = false;
    ok = perform(t);
    if (stopped) *stopped = t.cancelled;
    if (!ok || typeSent || !loginSeen_) break;
  }
  if (!ok || lastReply_.size() < 3) {
    if (ok) fail(QStringLiteral("Сервер не ответил на запрос размера файла «%1»").arg(name));
    return false;
  }
  *code = lastReply_.left(3).toInt();
  if (*code == 213) {
    const QString number = lastReply_.mid(4).trimmed();
    bool digits = !number.isEmpty() && number.size() <= 18;
    for (QChar c : number) digits = digits && c.isDigit();
    if (digits) *bytes = number.toLongLong();
  }
  return true;
}

void FtpSession::failSize(const QString& name, int code) {
  if (code == 550) {
    // As the library tells a missing file: its code in Russian, the
    // server's reply for support.
    QString text = curlErrorText(CURLE_REMOTE_FILE_NOT_FOUND, 0, QStringLiteral("%1:%2").arg(config_.host).arg(config_.port),
                                 QStringLiteral("The file does not exist; ") + lastReply_);
    const qsizetype dot = text.indexOf(QStringLiteral(". "));
    if (dot > 0 && !text.left(dot).contains(name)) text.insert(dot, QStringLiteral(" (файл «%1»)").arg(name));
    if (!lastReply_.isEmpty() && !text.contains(lastReply_)) text += QStringLiteral("; ") + lastReply_;
    fail(text);
  } else {
    fail(QStringLiteral("Сервер не сообщил размер файла «%1»").arg(name));
  }
  log_->write(QStringLiteral("* Failed: ") + error_);
}

bool FtpSession::size(const QString& name, RemoteFileInfo* info) {
  if (!checkName(name)) return false;
  int code = 0;
  qint64 bytes = -1;
  if (!sizeCommand(name, &code, &bytes)) return false;
  if (bytes < 0) {
    failSize(name, code);
    return false;
  }
  if (info) *info = RemoteFileInfo{bytes, {}, {}};
  known_ = {folder_, name, bytes};
  return true;
}

bool FtpSession::fetch(const QString& name, const QString& localPath, const TransferLimits& limits) {
  if (!checkName(name)) return false;
  // The size the server announces, asked first: the file is then read to
  // its end and what arrived is compared with it (libcurl would stop at
  // the announced size, and the comparison would hold whatever the file).
  // A size read just before (the caller's size() of this file) is not
  // asked again.
  qint64 announced = -1;
  if (known_.bytes >= 0 && known_.name == name && known_.folder == folder_) {
    announced = known_.bytes;
  } else {
    int code = 0;
    bool stopped = false;
    if (!sizeCommand(name, &code, &announced, &stopped) && stopped) {
      QFile::remove(localPath);
      return false;
    }
  }
  // A run killed half-way leaves the partial name for the next start to remove.
  PartialDownload download(localPath);
  QString error;
  if (!download.open(&error)) {
    fail(error);
    return false;
  }
  TransferGuard guard(limits, name, localPath);
  Transfer t;
  t.url = urlFor(name, false);
  t.name = name;
  t.sink = &download.file();
  t.guard = &guard;
  t.ignoreLength = true;
  t.expected = qMax<qint64>(announced, 0);
  // A file over the ceiling is refused before a byte of it is sent; one
  // that brings more than announced is cut off at the first byte past it.
  if (!guard.admitAnnounced(announced, &error)) {
    fail(error);
    log_->write(QStringLiteral("* Failed: ") + error_);
    return false;
  }
  t.announcedChecked = true;
  if (!perform(t)) return false;
  if (announced >= 0 && t.received != announced) {
    fail(QStringLiteral("Файл \"%1\" пришел не целиком: получено %2 из %3 байт, объявленных сервером")
             .arg(name)
             .arg(t.received)
             .arg(announced));
    log_->write(QStringLiteral("* Failed: ") + error_);
    return false;
  }
  if (!download.commit(&error)) {
    fail(error);
    return false;
  }
  return true;
}

bool FtpSession::upload(const QString& localPath, const QString& name, bool append) {
  if (!checkName(name)) return false;
  QFile in(localPath);
  if (!in.open(QIODevice::ReadOnly)) {
    fail(QStringLiteral("Не удалось прочитать файл «%1»: %2").arg(localPath, in.errorString()));
    return false;
  }
  Transfer t;
  t.url = urlFor(name, false);
  t.name = name;
  t.upload = true;
  t.append = append;
  t.source = &in;
  t.sourceSize = in.size();
  t.expected = t.sourceSize;
  TransferGuard guard(uploadLimits, name);
  t.guard = &guard;
  return perform(t);
}

bool FtpSession::put(const QString& localPath, const QString& name) { return upload(localPath, name, false); }

bool FtpSession::append(const QString& localPath, const QString& name) { return upload(localPath, name, true); }

bool FtpSession::remove(const QString& name) {
  if (!checkName(name)) return false;
  Transfer t;
  t.url = urlFor({}, true);
  t.nobody = true;
  t.postquote = {"DELE " + fileBytes(name)};
  return perform(t);
}

ExchangeSession::NameState FtpSession::nameState(const QString& name) {
  if (!checkName(name)) return NameState::Unknown;
  int code = 0;
  qint64 bytes = -1;
  // Not answered (a dropped line) tells nothing; 550 is "no such file",
  // any other answer a name in use.
  if (!sizeCommand(name, &code, &bytes)) return NameState::Unknown;
  return code == 550 ? NameState::Free : NameState::Taken;
}

bool FtpSession::rename(const QString& from, const QString& to) {
  if (!checkName(from) || !checkName(to)) return false;
  QString refusal;
  if (!renameTargetFree(to, &refusal)) {
    if (!refusal.isEmpty()) fail(refusal);
    return false;
  }
  Transfer t;
  t.url = urlFor({}, true);
  t.nobody = true;
  t.postquote = {"RNFR " + fileBytes(from), "RNTO " + remoteBytes(to)};
  return perform(t);
}

bool FtpSession::list(const QString& mask, QStringList* names) {
  if (names) names->clear();
  if (!safeCommandText(mask)) {
    fail(QStringLiteral("Недопустимая маска имён «%1»").arg(mask));
    return false;
  }
  QByteArray bytes;
  int refusal = 0;
  if (!nameList(mask, &bytes, &refusal)) return false;
  // A server that does not expand masks (pyftpdlib answers 550, others
  // 450 or 501) is asked for the whole folder; the mask is applied here.
  const bool filterHere = refusal != 0 && !mask.isEmpty();
  if (filterHere) {
    log_->write(QStringLiteral("* The server refused the mask (%1): listing the folder").arg(refusal));
    if (!nameList(QString(), &bytes, &refusal)) return false;
  }
  listedBytes_.clear();
  listingCut_ = false;
  qint64 skipped = 0;
  qint64 entries = 0;
  qsizetype from = 0;
  while (from < bytes.size()) {
    qsizetype end = bytes.indexOf('\n', from);
    if (end < 0) end = bytes.size();
    QByteArray raw = bytes.mid(from, end - from);
    from = end + 1;
    if (raw.endsWith('\r')) raw.chop(1);
    if (raw.isEmpty()) continue;
    if (listEntryLimit > 0 && ++entries > listEntryLimit) {
      listingCut_ = true;
      log_->write(QStringLiteral("* The listing has more than %1 entries: the rest is left").arg(listEntryLimit));
      break;
    }
    const QString name = listedText(raw);
    if (filterHere && !matchesMask(name, mask)) continue;
    if (!isPlainName(name)) {
      if (++skipped <= kLoggedSkips)
        log_->write(QStringLiteral("* Skipped a listed name that is not a plain file name: \"%1\"").arg(name));
      continue;
    }
    // Later commands about the file use the very bytes it was listed by.
    if (raw != remoteBytes(name)) listedBytes_.insert(name, raw);
    if (names) names->append(name);
  }
  if (skipped > kLoggedSkips)
    log_->write(QStringLiteral("* Skipped %1 listed names that are not plain file names").arg(skipped));
  return true;
}

bool FtpSession::nameList(const QString& mask, QByteArray* bytes, int* refusal) {
  bytes->clear();
  *refusal = 0;
  const QString folder = config_.workingFolder.isEmpty() ? QDir::tempPath() : config_.workingFolder;
  const QString listPath =
      folder + QLatin1Char('/') + (config_.listFileName.isEmpty() ? QStringLiteral("filelist.tmp") : config_.listFileName);
  QFile file(listPath);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    fail(QStringLiteral("Не удалось записать файл «%1»: %2").arg(listPath, file.errorString()));
    return false;
  }
  Transfer t;
  t.url = urlFor({}, true);
  t.listOnly = true;
  t.customRequest = mask.isEmpty() ? QByteArray("NLST") : "NLST " + remoteBytes(mask);
  t.sink = &file;
  t.sinkLimit = config_.listLimitBytes;
  // The listing's own bound stays the size setting; the limits add time.
  TransferLimits listing = listingLimits;
  listing.maxBytes = -1;
  listing.diskMarginBytes = 0;
  TransferGuard guard(listing, mask.isEmpty() ? QStringLiteral("NLST") : mask);
  t.guard = &guard;
  bool ok = perform(t);
  file.close();
  // A refusal of the command on a live connection: 550 (or 450, which
  // libcurl takes for an empty listing itself) may mean "nothing matches"
  // as well as "no masks here"; 501/502/504 only the latter.
  const bool refused = !t.cancelled && open_ &&
                       (t.responseCode == 450 || t.responseCode == 550 || t.responseCode == 501 ||
                        t.responseCode == 502 || t.responseCode == 504);
  if (refused && (!ok || t.responseCode == 450)) {
    ok = true;
    *refusal = int(t.responseCode);
    file.resize(0);
  }
  if (file.open(QIODevice::ReadOnly)) {
    *bytes = file.readAll();
    file.close();
  }
  QFile::remove(listPath);
  return ok;
}

QString FtpSession::modificationText(const QString& name) {
  if (!checkName(name)) return {};
  // FEAT tells whether the server has MLST; vsftpd, for one, has only MDTM.
  capturing_ = true;
  captured_.clear();
  Transfer feat;
  feat.url = urlFor({}, true);
  feat.nobody = true;
  feat.postquote = {"*FEAT"};
  perform(feat);
  bool mlst = false;
  for (const QString& line : captured_)
    if (line.trimmed().startsWith(QLatin1String("MLST"), Qt::CaseInsensitive)) mlst = true;
  if (mlst && open_) {
    Transfer t;
    t.url = urlFor({}, true);
    t.nobody = true;
    t.postquote = {"*MLST " + remoteBytes(name)};
    perform(t);
  }
  capturing_ = false;
  QStringList text = captured_;
  captured_.clear();
  bool dated = false;
  for (const QString& line : text)
    if (line.contains(QLatin1String("modify="), Qt::CaseInsensitive)) dated = true;
  if (!dated && open_) {
    // MDTM as a command of its own: the library's way to ask a file's time
    // sends SIZE and REST 0 after it.
    Transfer t;
    t.url = urlFor({}, true);
    t.nobody = true;
    t.postquote = {"*MDTM " + fileBytes(name)};
    if (perform(t) && lastReply_.startsWith(QLatin1String("213 "))) {
      const QString stamp = lastReply_.mid(4).trimmed().left(14);
      const QDateTime when = QDateTime::fromString(stamp, QStringLiteral("yyyyMMddhhmmss"));
      if (stamp.size() == 14 && when.isValid()) text << QStringLiteral("modify=") + stamp;
    }
  }
  return text.join(QStringLiteral("\r\n"));
}

void FtpSession::close() {
  if (busy_) return;
  // Cancelled: no QUIT, whose answer a silent server would make wait.
  if (curl_ && open_ && cancelled && cancelled()) {
    curl_.reset();
    open_ = false;
    folder_.clear();
    return;
  }
  if (curl_ && open_) log_->write(QStringLiteral("> QUIT"));
  curl_.reset();
  open_ = false;
  folder_.clear();
  listedBytes_.clear();
}

}  // namespace lomerin

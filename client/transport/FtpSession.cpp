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

#include "transport/FtpTransfer.h"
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

// The names a listing leaves out that the log names one by one.
constexpr qint64 kLoggedSkips = 20;

}  // namespace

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
  if (stopped) *stopped = false;
  // Servers give the size in binary mode only (an ASCII size would need
  // the whole file read): after a login or a listing TYPE I goes first.
  // Both go through the library's state machine, as the file commands do
  // (see fileCommand), so that a stop ends a stalled SIZE within a wait:
  // before the transfer's CWD, the name from the root, the replies read
  // here. A login the library made anew on the way (the line had dropped)
  // starts in ASCII again: the command is then sent once more.
  if (!learnLoginFolder()) return false;
  bool ok = false;
  QString reply;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Transfer t;
    t.url = urlFor({}, true);
    t.name = name;
    t.nobody = true;
    const bool typeSent = !binaryType_ || !open_;
    const QByteArray path = absoluteBytes(fileBytes(name));
    if (path.isEmpty()) {
      // The login folder is not known: after the transfer's steps, as
      // the library waits for them.
      if (typeSent) t.postquote << "TYPE I";
      t.postquote << "*SIZE " + fileBytes(name);
    } else {
      if (typeSent) {
        t.postquote << "*TYPE I";
        t.expectReplies = "2";
      }
      t.postquote << "*SIZE " + path;
    }
    loginSeen_ = false;
    ok = perform(t);
    if (stopped) *stopped = t.cancelled;
    reply = path.isEmpty() ? lastReply_ : fileReplies_.value(typeSent ? 1 : 0);
    if (!ok || typeSent || !loginSeen_) break;
  }
  if (!ok || reply.size() < 3) {
    if (ok) fail(QStringLiteral("Сервер не ответил на запрос размера файла «%1»").arg(name));
    return false;
  }
  lastReply_ = reply;
  *code = reply.left(3).toInt();
  if (*code == 213) {
    const QString number = reply.mid(4).trimmed();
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

QByteArray FtpSession::absoluteBytes(const QByteArray& nameBytes) const {
  QByteArray path;
  QString folder = folder_;
  if (folder.startsWith(QLatin1Char('/'))) {
    folder = folder.mid(1);
  } else {
    if (entryPath_.isEmpty()) return {};
    path = entryPath_;
  }
  for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (!path.endsWith('/')) path += '/';
    path += remoteBytes(part);
  }
  if (!path.endsWith('/')) path += '/';
  return path + nameBytes;
}

// DELE, RNFR and RNTO go through the library's state machine (QUOTE)
// rather than after a transfer (POSTQUOTE), whose replies it awaits in a
// loop of its own that comes back to the window and a stop only once a
// second: a server that stalls on one is then left within a wait, as in
// any transfer. A QUOTE goes before the transfer's CWD, so the name is
// given from the root; and its failure would make the library drop the
// connection, so it is sent with '*' and its reply checked in perform.
// Where the login folder is not known (the server told no PWD), the
// command goes after the transfer as before.
bool FtpSession::learnLoginFolder() {
  if (!entryPath_.isEmpty() || folder_.startsWith(QLatin1Char('/'))) return true;
  Transfer login;
  login.url = urlFor({}, true);
  login.nobody = true;
  return perform(login);
}

bool FtpSession::fileCommand(const QByteArray& verb, const QByteArray& nameBytes, char expect, const QString& name) {
  if (!learnLoginFolder()) return false;
  Transfer t;
  t.url = urlFor({}, true);
  t.name = name;
  t.nobody = true;
  const QByteArray path = absoluteBytes(nameBytes);
  if (path.isEmpty()) {
    t.postquote = {verb + ' ' + nameBytes};
  } else {
    t.postquote = {'*' + verb + ' ' + path};
    t.expectReplies = QByteArray(1, expect);
  }
  return perform(t);
}

bool FtpSession::remove(const QString& name) {
  if (!checkName(name)) return false;
  return fileCommand("DELE", fileBytes(name), '2', name);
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
  // One after the other on the same connection: RNTO only once RNFR is
  // accepted.
  return fileCommand("RNFR", fileBytes(from), '3', from) && fileCommand("RNTO", remoteBytes(to), '2', to);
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
  // MLST and MDTM go before the transfer's CWD (see fileCommand): after
  // a login made anew on the way (the line had dropped) the server is in
  // the login folder, so the name is given from the root.
  const QByteArray path = absoluteBytes(fileBytes(name));
  const QByteArray asked = path.isEmpty() ? fileBytes(name) : path;
  if (mlst && open_) {
    Transfer t;
    t.url = urlFor({}, true);
    t.nobody = true;
    t.postquote = {"*MLST " + asked};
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
    t.postquote = {"*MDTM " + asked};
    const bool done = perform(t);
    const QString reply = fileReplies_.value(0);
    if (done && reply.startsWith(QLatin1String("213 "))) {
      const QString stamp = reply.mid(4).trimmed().left(14);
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
    entryPath_.clear();
    return;
  }
  if (curl_ && open_) log_->write(QStringLiteral("> QUIT"));
  curl_.reset();
  open_ = false;
  folder_.clear();
  entryPath_.clear();
  listedBytes_.clear();
}

}  // namespace lomerin

#include "UpdateModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <curl/curl.h>
#include <filesystem>
#include <system_error>

#include "core/FileSync.h"
#include "core/UpdateSignature.h"
#include "core/LibraryErrors.h"
#include "core/Version.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lomerin::module {
namespace {

// Serves both as the limit for connecting and as the longest stall. The whole transfer has no time
// limit, so a slow download that keeps moving is not cut off.
constexpr long kTimeoutSeconds = 15;

// State of one transfer, shared by the two libcurl callbacks. It lives on fetchOne's stack and
// owns neither the file nor the callbacks.
struct Sink {
  QSaveFile* file = nullptr;
  qint64 received = 0;
  qint64 limit = 0;
  bool tooLarge = false;
  const ModuleCallbacks* cb = nullptr;
};

// Returning a count other than the one offered makes libcurl end the transfer with a write error.
// A chunk is taken whole or not at all: with a limit of 100 and 90 received, 10 more bytes pass
// and 11 are refused.
size_t writeData(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<Sink*>(user);
  const qint64 n = qint64(size * count);
  if (s->received + n > s->limit) {
    s->tooLarge = true;
    return 0;
  }
  if (s->file->write(data, n) != n) return 0;
  s->received += n;
  return size_t(n);
}

// libcurl calls this from inside curl_easy_perform, which is how the window stays alive while
// fetchOne blocks. A nonzero result would abort the transfer.
int progressData(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* s = static_cast<Sink*>(user);
  if (s->cb) {
    if (s->cb->progress) s->cb->progress(qint64(dlnow), qint64(dltotal));
    if (s->cb->processEvents) s->cb->processEvents();
  }
  return 0;
}

// An IPv6 address needs brackets in a URL, or its colons would run into the one before the port:
// "::1" becomes "[::1]".
QString urlHost(const QString& host) { return host.contains(u':') ? u'[' + host + u']' : host; }

// One file of the server into a local path, through a temporary file that
// is renamed only when the transfer is complete.
bool fetchOne(const ModuleEndpoint& ep, const QString& remote, const QString& localPath, qint64 limit,
              const ModuleCallbacks& cb, CURLcode* code, QString* error) {
  QSaveFile out(localPath);
  out.setDirectWriteFallback(false);
  if (!out.open(QIODevice::WriteOnly)) {
    *code = CURLE_WRITE_ERROR;
    *error = QStringLiteral("Не удается записать \"%1\": %2").arg(localPath, out.errorString());
    return false;
  }
  CURL* curl = curl_easy_init();
  if (!curl) {
    *code = CURLE_FAILED_INIT;
    *error = QStringLiteral("libcurl не готова");
    return false;
  }
  const QString path = ep.sftp ? QStringLiteral("/~/") + remote : u'/' + remote;
  const QByteArray url = (QStringLiteral("%1://%2:%3").arg(ep.sftp ? u"sftp" : u"ftp", urlHost(ep.host)).arg(ep.port))
                             .toUtf8() +
                         QUrl::toPercentEncoding(path, "/~");
  const QByteArray user = ep.user.toUtf8(), password = ep.password.toUtf8();
  QByteArray hostKey = ep.hostKey.trimmed().toLatin1();
  if (hostKey.startsWith("SHA256:") || hostKey.startsWith("sha256:")) hostKey = hostKey.mid(7);
  char errbuf[CURL_ERROR_SIZE] = {0};
  Sink sink;
  sink.file = &out;
  sink.limit = limit;
  sink.cb = &cb;
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limit));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressData);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, ep.sftp ? "sftp" : "ftp");
  if (ep.sftp) {
    curl_easy_setopt(curl, CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PASSWORD));
    curl_easy_setopt(curl, CURLOPT_SSH_HOST_PUBLIC_KEY_SHA256, hostKey.constData());
  } else {
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
  }
  *code = curl_easy_perform(curl);
  long osError = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
  curl_easy_cleanup(curl);
  if (*code != CURLE_OK || sink.tooLarge) {
    out.cancelWriting();
    // Said in Russian, with what to do; libcurl's own text follows for support.
    const QString library = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(*code));
    const QString server = QStringLiteral("%1:%2").arg(ep.host).arg(ep.port);
    *error = sink.tooLarge ? curlErrorText(CURLE_FILESIZE_EXCEEDED, 0, server, library)
                           : curlErrorText(*code, int(osError), server, library);
    if (*code == CURLE_REMOTE_FILE_NOT_FOUND)
      *error = QStringLiteral("Файла \"%1\" нет на сервере обновлений %2: новой версии там пока нет. "
                              "Повторите обновление позже или обратитесь к поставщику.\nДля службы поддержки: %3")
                   .arg(remote, server, library);
    return false;
  }
  if (!out.commit()) {
    *code = CURLE_WRITE_ERROR;
    *error = QStringLiteral("Не удается записать \"%1\": %2").arg(localPath, out.errorString());
    return false;
  }
  return true;
}

// The errors that mean the SFTP connection itself was not made.
bool connectionFailure(CURLcode c) {
  // Affects just the wording of fetchClient's message. Codes outside the list, such as a missing
  // remote file, are reported as file errors.
  switch (c) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_LOGIN_DENIED:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSH:
    case CURLE_AUTH_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return true;
    default:
      return false;
  }
}

// Going through UTF-16 keeps non-Latin folder names intact on Windows, where a narrow string would
// be read in the local code page.
std::filesystem::path fsPath(const QString& p) { return std::filesystem::path(p.toStdU16String()); }

}  // namespace

QString clientFileName() {
#ifdef _WIN32
  return QStringLiteral("Lomerin.exe");
#else
  return QStringLiteral("Lomerin");
#endif
}

QString previousClientName() { return clientFileName() + QStringLiteral(".old"); }

ModuleEndpoint moduleEndpoint(const ModuleFields& f, const SupplierSettings& s) {
  ModuleEndpoint ep;
  ep.sftp = f.sftp;
  // The login decides for both values: a password typed without a login is ignored, so the
  // built-in account is not paired with a typed password.
  const bool ownAccount = !f.login.isEmpty();
  if (f.sftp) {
    int port = 2222;
    if (!f.port.trimmed().isEmpty()) {
      bool ok = false;
      const int p = f.port.trimmed().toInt(&ok);
      // Zero marks an unusable port: "abc" and "70000" both give 0, while "2022" is kept.
      // fetchClient refuses a port of zero or less before connecting.
      port = ok && p > 0 && p < 65536 ? p : 0;
    }
    const HostPort hp = splitHostPort(f.server.trimmed().isEmpty() ? s.ownServerSftpAddress : f.server, port);
    ep.host = hp.host;
    ep.port = hp.port;
    ep.user = ownAccount ? f.login : s.ownServerAccount;
    ep.password = ownAccount ? f.password : s.ownServerPassword;
    // The supplier's key applies even when the user typed another server.
    ep.hostKey = s.ownServerHostKey;
  } else {
    // The port field is not read for FTP.
    const HostPort hp = splitHostPort(f.server.trimmed().isEmpty() ? s.hostingFtpHost : f.server, 21);
    ep.host = hp.host;
    ep.port = hp.port;
    ep.user = ownAccount ? f.login : s.hostingFtpAccount;
    ep.password = ownAccount ? f.password : s.hostingFtpPassword;
  }
  return ep;
}

bool fetchClient(const QString& folder, const ModuleEndpoint& ep, const ModuleCallbacks& cb) {
  auto say = [&](const QString& t) {
    if (cb.message) cb.message(t);
  };
  if (ep.port <= 0) {
    say(QStringLiteral("Неверный номер порта"));
    return false;
  }
  // The host goes into the transfer's address: a name or an address only.
  static const QRegularExpression hostForm(
      QStringLiteral("^([A-Za-z0-9][A-Za-z0-9.-]{0,252}|[0-9A-Fa-f:.]{2,45})$"));
  if (!hostForm.match(ep.host).hasMatch()) {
    say(QStringLiteral("Неверный адрес сервера: ") + ep.host);
    return false;
  }
  if (ep.sftp && ep.hostKey.trimmed().isEmpty()) {
    say(QStringLiteral("Не удалось подключиться к серверу обновлений по SFTP: в настройках поставщика не задан ключ "
                       "сервера (OwnServerHostKey). Сообщите поставщику."));
    return false;
  }
  CURLcode code = CURLE_OK;
  QString error;
  const QString name = fetchedClientName();
  const QString sig = signatureNameFor(name);
  // What a transfer broken off by the end of the process left behind.
  const QDir dir(folder);
  // Six question marks fit the random ending QSaveFile gives its temporary files, as in
  // "Client.exe.aB12cd".
  for (const QString& stale :
       dir.entryList({name + QStringLiteral(".??????"), sig + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden))
    if (stale != sig) QFile::remove(dir.filePath(stale));
  // The signature first: it is small and shows at once whether the
  // connection works.
  bool ok = fetchOne(ep, sig, folder + u'/' + sig, kMaxSignatureFileBytes, cb, &code, &error) &&
            fetchOne(ep, name, folder + u'/' + name, kMaxSignedFileBytes, cb, &code, &error);
  if (cb.progress) cb.progress(0, 0);
  // The && above stops at the first failure, so code and error describe the transfer that failed.
  // A signature fetched before a failed program stays in the folder until the next fetch
  // overwrites it.
  if (ok) return true;
  if (ep.sftp) {
    if (connectionFailure(code))
      say(QStringLiteral("Не удалось подключиться к серверу обновлений по SFTP. Проверьте связь с интернетом и "
                         "повторите обновление.\nДля службы поддержки: ") +
          error);
    else
      say(QStringLiteral("Ошибка полчучения файла Накладных ") + error);
  } else {
    say(QStringLiteral("Ошибка ") + error);
  }
  return false;
}

bool replaceClient(const QString& folder, const QString& publicKey, QString* error) {
  const QString fetched = folder + u'/' + fetchedClientName();
  const QString sig = folder + u'/' + signatureNameFor(fetchedClientName());
  const QString client = folder + u'/' + clientFileName();
  const QString old = folder + u'/' + previousClientName();
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    return false;
  };
  // The bytes checked are the bytes put in place: the file stays open from
  // the check to the rename, which takes only that file.
  QFile file(fetched);
  QString why;
  const QString role = QString::fromLatin1(kClientRole);
  // The lowest version accepted is the higher of two: with this module at 2.0 and the installed
  // client at 2.3, a signed 2.1 is refused.
  const SignedFileRule rule{role, newerVersion(programVersion(), installedVersion(client, publicKey, role))};
  if (!file.open(QIODevice::ReadOnly) || !verifyOpenFile(file, fetched, sig, publicKey, rule, &why)) {
    // When open fails, verifyOpenFile is not run and leaves no reason, so one is made here.
    if (why.isEmpty()) why = QStringLiteral("Не удается открыть \"%1\": %2").arg(fetched, file.errorString());
    // Windows does not delete a file that is still open in the usual way.
    file.close();
    QFile::remove(fetched);
    QFile::remove(sig);
    return fail(QStringLiteral("Полученная программа не прошла проверку подписи и удалена; "
                               "прежняя программа оставлена.\n") +
                why);
  }
#ifndef _WIN32
  ::fchmod(file.handle(), 0755);
#endif
  syncPath(fetched);
  std::error_code ec;
  if (QFileInfo::exists(client)) {
    // The current client also becomes the previous one, while it stays in
    // its place: a second name for the same file, or a copy renamed whole.
    std::filesystem::remove(fsPath(old), ec);
    // A failed removal is not judged here: the old name still being there makes the link fail, and
    // the copy below takes over.
    ec.clear();
    std::filesystem::create_hard_link(fsPath(client), fsPath(old), ec);
    if (ec) {
      const QString tmp = old + QStringLiteral(".tmp");
      QFile::remove(tmp);
      ec.clear();
      std::filesystem::copy_file(fsPath(client), fsPath(tmp), std::filesystem::copy_options::overwrite_existing,
                                 ec);
      if (!ec) {
        syncPath(tmp);
        std::filesystem::rename(fsPath(tmp), fsPath(old), ec);
      }
      // Without a kept predecessor the update stops, with the current client still untouched.
      if (ec) {
        QFile::remove(tmp);
        return fail(QStringLiteral("Не удается сохранить прежнюю программу: ") +
                    QString::fromLocal8Bit(ec.message().c_str()));
      }
    }
  }
  // One step replaces the client by the new one.
  if (!renameVerified(file, fetched, client, &why)) {
    // What was there comes back.
    if (!QFileInfo::exists(client) && QFileInfo::exists(old)) {
      ec.clear();
      std::filesystem::create_hard_link(fsPath(old), fsPath(client), ec);
      if (ec) std::filesystem::copy_file(fsPath(old), fsPath(client), ec);
    }
    QFile::remove(sig);
    return fail(QStringLiteral("Не удается заменить программу: ") + why);
  }
  // The statement stays beside the client: the next update takes no older
  // version.
  ec.clear();
  // The new client is already in place, so a failure here does not turn the result into false.
  std::filesystem::rename(fsPath(sig), fsPath(signatureNameFor(client)), ec);
  syncPath(folder);
  return true;
}

bool runUpdate(const QString& folder, const ModuleFields& fields, const SupplierSettings& supplier,
               const ModuleCallbacks& cb, bool startClient) {
  if (!fetchClient(folder, moduleEndpoint(fields, supplier), cb)) return false;
  QString error;
  // fetchClient shows its own messages, but replaceClient just returns the text, so it is shown
  // here.
  if (!replaceClient(folder, supplier.updateSigningKey, &error)) {
    if (cb.message) cb.message(error);
    return false;
  }
  // Detached, so the client outlives this process. The result of the start does not change the
  // return value.
  if (startClient) QProcess::startDetached(folder + u'/' + clientFileName(), {}, folder);
  return true;
}

}  // namespace lomerin::module

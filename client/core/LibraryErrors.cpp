/*
 * Turns failures of curl, libssh, sockets and the C++ library into Russian sentences that tell the
 * user what happened and what to do. Typically a code is looked up in a table, the server's name
 * is filled in, the advice is added, and withLibraryText appends the library's own wording for the
 * support staff. connectionReason is shared by the curl, proxy, SSH and SFTP texts and names a
 * socket failure from its errno or from the library's message. proxyErrorText may return an empty
 * string, which means that it does not blame the proxy.
 */
#include "core/LibraryErrors.h"

#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <filesystem>
#include <ios>
#include <libssh/sftp.h>
#include <new>
#include <system_error>

namespace lomerin {
namespace {

// What to do, the endings of the sentences.
constexpr const char* kCheckLine =
    "Проверьте подключение к интернету и настройки соединения на вкладке «Сервис», затем повторите.";
constexpr const char* kRetry = "Повторите операцию немного позже.";
constexpr const char* kTellSupplier = "Сообщите об этом поставщику.";
// In active mode the FTP server opens the data connection to the client, in passive mode the
// client opens it to the server. A failure in one mode therefore advises switching to the other.
constexpr const char* kActiveOff = "Снимите флажок «Активный режим» на вкладке «Сервис» и повторите.";
constexpr const char* kActiveOn = "Поставьте флажок «Активный режим» на вкладке «Сервис» и повторите.";
constexpr const char* kProxy = "Проверьте настройки прокси-сервера на вкладке «Сервис».";
constexpr const char* kDisk = "Проверьте, что на диске есть свободное место и папка программы доступна для записи.";
constexpr const char* kMemory = "Закройте другие программы и повторите.";

// One socket failure, found either by its errno or by its text inside a library's message. The
// reason is a lower-case fragment because it is placed after a colon.
struct SocketReason {
  int error;
  const char* english;  // the C library's text, as libraries pass it on
  const char* reason;
};
const SocketReason kSocketReasons[] = {
    {ECONNREFUSED, "Connection refused", "соединение отклонено"},
    {ETIMEDOUT, "Connection timed out", "сервер не отвечает"},
    {EHOSTUNREACH, "No route to host", "сервер недоступен"},
    {ENETUNREACH, "Network is unreachable", "сеть недоступна"},
    {ENETDOWN, "Network is down", "сеть отключена"},
    {ECONNRESET, "Connection reset by peer", "соединение разорвано сервером"},
    {ECONNABORTED, "Software caused connection abort", "соединение прервано"},
    {EPIPE, "Broken pipe", "соединение закрыто сервером"},
    {EADDRNOTAVAIL, "Cannot assign requested address", "адрес сервера недоступен"},
};

// One curl result. The first text carries no full stop: sentence() adds it together with the
// advice, and curlErrorText may still put a reason in front of it.
struct CurlRow {
  CURLcode code;
  const char* what;  // %1: the server
  const char* advice;
};
// CURLE_COULDNT_CONNECT has no row because curlErrorText sends it to connectErrorText, which can
// also name the socket's reason. A code without a row gets the general sentence at the end of
// curlErrorText.
const CurlRow kCurl[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, "Неверный адрес сервера %1", kTellSupplier},
    {CURLE_URL_MALFORMAT, "Неверный адрес сервера %1", kTellSupplier},
    {CURLE_COULDNT_RESOLVE_PROXY, "Не найден прокси-сервер", kProxy},
    {CURLE_COULDNT_RESOLVE_HOST, "Не найден сервер %1: такого имени нет в сети", kCheckLine},
    {CURLE_WEIRD_SERVER_REPLY, "Сервер %1 ответил не по правилам протокола", kTellSupplier},
    {CURLE_REMOTE_ACCESS_DENIED, "Сервер %1 отказал в доступе к папке или файлу", kTellSupplier},
    {CURLE_FTP_ACCEPT_FAILED, "Сервер %1 не открыл соединение для передачи файла", kActiveOff},
    {CURLE_FTP_ACCEPT_TIMEOUT, "Сервер %1 не открыл соединение для передачи файла", kActiveOff},
    {CURLE_FTP_PORT_FAILED, "Сервер %1 не принял активный режим передачи", kActiveOff},
    {CURLE_FTP_WEIRD_PASV_REPLY, "Сервер %1 не дал соединения для передачи файла", kActiveOn},
    {CURLE_FTP_WEIRD_227_FORMAT, "Сервер %1 не дал соединения для передачи файла", kActiveOn},
    {CURLE_FTP_CANT_GET_HOST, "Сервер %1 не дал соединения для передачи файла", kActiveOn},
    {CURLE_FTP_COULDNT_SET_TYPE, "Сервер %1 не перешёл к передаче файлов", kTellSupplier},
    {CURLE_PARTIAL_FILE, "Файл пришёл с сервера %1 не целиком", kRetry},
    {CURLE_FTP_COULDNT_RETR_FILE, "Сервер %1 не отдал файл", kRetry},
    {CURLE_QUOTE_ERROR, "Сервер %1 не выполнил команду", kTellSupplier},
    {CURLE_HTTP_RETURNED_ERROR, "Сервер %1 ответил ошибкой", kRetry},
    {CURLE_WRITE_ERROR, "Не удалось записать полученный файл на диск", kDisk},
    {CURLE_UPLOAD_FAILED, "Сервер %1 не принял файл", kTellSupplier},
    {CURLE_READ_ERROR, "Не удалось прочитать файл для отправки", kDisk},
    {CURLE_OUT_OF_MEMORY, "Не хватило памяти для обмена с сервером %1", kMemory},
    {CURLE_OPERATION_TIMEDOUT, "Сервер %1 не ответил вовремя", kCheckLine},
    {CURLE_RANGE_ERROR, "Сервер %1 не может продолжить прерванную передачу", kRetry},
    {CURLE_SSL_CONNECT_ERROR, "Не удалось установить защищённое соединение с сервером %1", kTellSupplier},
    {CURLE_PEER_FAILED_VERIFICATION, "Сервер %1 не подтвердил, что он тот, за кого себя выдаёт", kTellSupplier},
    {CURLE_ABORTED_BY_CALLBACK, "Обмен с сервером %1 прерван", kRetry},
    {CURLE_TOO_MANY_REDIRECTS, "Сервер %1 пересылает запрос по кругу", kTellSupplier},
    {CURLE_GOT_NOTHING, "Сервер %1 закрыл соединение, ничего не ответив", kRetry},
    {CURLE_SEND_ERROR, "Соединение с сервером %1 прервалось при отправке данных", kCheckLine},
    {CURLE_RECV_ERROR, "Соединение с сервером %1 прервалось при получении данных", kCheckLine},
    {CURLE_FILESIZE_EXCEEDED, "Файл на сервере %1 больше допустимого", kTellSupplier},
    {CURLE_LOGIN_DENIED, "Сервер %1 не принял имя пользователя или пароль", kTellSupplier},
    {CURLE_REMOTE_DISK_FULL, "На сервере %1 нет места", kTellSupplier},
    {CURLE_REMOTE_FILE_EXISTS, "Файл уже есть на сервере %1", kRetry},
    {CURLE_REMOTE_FILE_NOT_FOUND, "Файла нет на сервере %1", kRetry},
    {CURLE_PROXY, "Прокси-сервер не соединил с сервером %1", kProxy},
};

// One SFTP status. The reason is a fragment here too, since sftpErrorText puts it after the
// caller's description of the failed action.
struct SftpRow {
  int status;
  const char* reason;
  const char* advice;
};
const SftpRow kSftp[] = {
    {SSH_FX_EOF, "файл кончился раньше, чем ожидалось", kRetry},
    {SSH_FX_NO_SUCH_FILE, "такого файла нет", kRetry},
    {SSH_FX_PERMISSION_DENIED, "сервер отказал в доступе", kTellSupplier},
    {SSH_FX_FAILURE, "сервер не выполнил запрос", kRetry},
    {SSH_FX_BAD_MESSAGE, "сервер не понял запрос", kTellSupplier},
    {SSH_FX_NO_CONNECTION, "нет соединения с сервером", kCheckLine},
    {SSH_FX_CONNECTION_LOST, "соединение с сервером потеряно", kCheckLine},
    {SSH_FX_OP_UNSUPPORTED, "сервер не поддерживает эту операцию", kTellSupplier},
    {SSH_FX_INVALID_HANDLE, "сервер потерял открытый файл", kRetry},
    {SSH_FX_NO_SUCH_PATH, "такой папки нет", kTellSupplier},
    {SSH_FX_FILE_ALREADY_EXISTS, "такой файл уже есть", kRetry},
    {SSH_FX_WRITE_PROTECT, "запись на сервере запрещена", kTellSupplier},
    {SSH_FX_NO_MEDIA, "на сервере нет носителя", kTellSupplier},
};

QString sentence(const char* what, const QString& server, const char* advice) {
  QString s = QString::fromUtf8(what);
  // Some rows, such as the one for CURLE_WRITE_ERROR, name no server, and QString::arg prints a
  // warning when there is no marker to replace.
  if (s.contains(QLatin1String("%1"))) s = s.arg(server);
  return s + QStringLiteral(". ") + QString::fromUtf8(advice);
}

}  // namespace

// Puts the technical text on a line of its own below the sentence. Blank library text adds
// nothing, so callers can pass on whatever they have.
QString withLibraryText(const QString& sentence, const QString& libraryText) {
  const QString detail = libraryText.trimmed();
  if (detail.isEmpty()) return sentence;
  return sentence + QStringLiteral("\nДля службы поддержки: ") + detail;
}

// Returns an empty string for a number outside the table, 0 included, which tells callers to try
// the library's text next.
QString connectionReason(int osError) {
  for (const SocketReason& r : kSocketReasons)
    if (r.error == osError) return QString::fromUtf8(r.reason);
  return {};
}

QString connectionReason(const QString& libraryText) {
  for (const SocketReason& r : kSocketReasons) {
    // The system's text in the desktop's language, and the C one.
    const QString local = QString::fromLocal8Bit(std::strerror(r.error));
    // Both wordings are tried because a library may pass on the C text or the one translated for
    // the desktop. The isEmpty test matters: every string contains the empty one, so an empty
    // translation would match any message.
    if (libraryText.contains(QLatin1String(r.english), Qt::CaseInsensitive) ||
        (!local.isEmpty() && libraryText.contains(local, Qt::CaseInsensitive)))
      return QString::fromUtf8(r.reason);
  }
  // Catches timeouts that libraries word themselves, such as "Operation timed out", which match no
  // row. It comes after the loop so that a more exact reason in the same message wins.
  if (libraryText.contains(QLatin1String("timed out"), Qt::CaseInsensitive) ||
      libraryText.contains(QLatin1String("timeout"), Qt::CaseInsensitive))
    return QString::fromUtf8("сервер не отвечает");
  return {};
}

QString connectErrorText(const QString& server, int osError, const QString& libraryText) {
  // The error number is the surest source, so it is asked first. With ECONNREFUSED the text reads
  // "соединение отклонено" whatever the library wrote; only when number and text both tell nothing
  // is the general phrase used.
  QString reason = connectionReason(osError);
  if (reason.isEmpty()) reason = connectionReason(libraryText);
  if (reason.isEmpty()) reason = QStringLiteral("соединение не установлено");
  return withLibraryText(
      QStringLiteral("Не удалось подключиться к серверу %1: %2. ").arg(server, reason) + QString::fromUtf8(kCheckLine),
      libraryText);
}

QString resolveErrorText(const QString& server, const QString& libraryText) {
  // The wording repeats the CURLE_COULDNT_RESOLVE_HOST row of kCurl, so that a name that is not
  // found reads the same on both ways. Change the two together.
  return withLibraryText(sentence("Не найден сервер %1: такого имени нет в сети", server, kCheckLine), libraryText);
}

QString curlErrorText(int code, int osError, const QString& server, const QString& libraryText) {
  // Must come before the table: a refused or timed out connection needs osError to say why, and
  // the table has no row for this code.
  if (code == CURLE_COULDNT_CONNECT) return connectErrorText(server, osError, libraryText);
  for (const CurlRow& r : kCurl) {
    if (r.code != code) continue;
    QString s = sentence(r.what, server, r.advice);
    // A broken connection says how it broke, when the system told.
    if (code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR) {
      QString reason = connectionReason(osError);
      if (reason.isEmpty()) reason = connectionReason(libraryText);
      if (!reason.isEmpty()) {
        // The first ". " is the one sentence() put between statement and advice, as the dots in a
        // host name have no blank after them. The reason goes in front of it: "... прервалось при
        // получении данных: соединение разорвано сервером. Проверьте ...".
        const qsizetype dot = s.indexOf(QStringLiteral(". "));
        s.insert(dot, QStringLiteral(": ") + reason);
      }
    }
    return withLibraryText(s, libraryText);
  }
  return withLibraryText(sentence("Обмен с сервером %1 не удался", server, kRetry), libraryText);
}

namespace {

constexpr const char* kProxyAccount =
    "Проверьте логин, пароль и тип авторизации прокси-сервера на вкладке «Сервис».";

// What the SOCKS proxy said of the connection to the server; empty for an
// answer that tells nothing of it.
QString socksReplyReason(int code) {
  switch (code) {
    case CURLPX_REPLY_CONNECTION_REFUSED: return QStringLiteral("сервер отклонил соединение");
    case CURLPX_REPLY_HOST_UNREACHABLE: return QStringLiteral("сервер недоступен");
    case CURLPX_REPLY_NETWORK_UNREACHABLE: return QStringLiteral("сеть недоступна");
    case CURLPX_REPLY_TTL_EXPIRED: return QStringLiteral("сервер не отвечает");
    case CURLPX_REPLY_NOT_ALLOWED: return QStringLiteral("соединение с ним запрещено правилами прокси-сервера");
    case CURLPX_REPLY_GENERAL_SERVER_FAILURE: return QStringLiteral("сбой прокси-сервера");
    case CURLPX_REQUEST_FAILED: return QStringLiteral("прокси-сервер отказал в соединении");
    case CURLPX_RESOLVE_HOST: return QStringLiteral("имя сервера не найдено");
    default: return {};
  }
}

// True for codes that mean a malformed, cut off or unknown answer from the SOCKS proxy.
// proxyErrorText asks this before socksReplyReason, which would return an empty reason for them.
bool socksGarbage(int code) {
  switch (code) {
    case CURLPX_BAD_VERSION:
    case CURLPX_BAD_ADDRESS_TYPE:
    case CURLPX_RECV_ADDRESS:
    case CURLPX_RECV_AUTH:
    case CURLPX_RECV_CONNECT:
    case CURLPX_RECV_REQACK:
    case CURLPX_REPLY_COMMAND_NOT_SUPPORTED:
    case CURLPX_REPLY_UNASSIGNED:
    case CURLPX_UNKNOWN_FAIL:
    case CURLPX_UNKNOWN_MODE:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Works from the surest evidence to the weakest: the proxy was not found, could not be reached,
// refused the HTTP tunnel, refused over SOCKS, and last a new connection on which the server
// stayed silent. An empty result means that none of these fits and that the failure needs another
// text.
QString proxyErrorText(const ProxyFailure& f) {
  const QString proxy = f.proxy;
  const QString advice = QString::fromUtf8(kProxy);
  // The proxy's answer after the sentence, where it gave one.
  const QString answer = f.proxyAnswer.trimmed().isEmpty()
                             ? QString()
                             : QStringLiteral(" (ответ прокси-сервера: «%1»)").arg(f.proxyAnswer.trimmed().left(200));
  // Builds each text in the same order: statement, the proxy's own answer in brackets if it gave
  // one, advice, then the library text. The statements passed in must therefore end without a full
  // stop.
  auto text = [&](const QString& what, const QString& todo) {
    return withLibraryText(what + answer + QStringLiteral(". ") + todo, f.libraryText);
  };
  const QString protocol = f.httpTunnel ? QStringLiteral("HTTP") : QStringLiteral("SOCKS");
  if (f.curlCode == CURLE_COULDNT_RESOLVE_PROXY)
    return text(QStringLiteral("Не найден прокси-сервер %1: такого имени нет в сети").arg(proxy), advice);
  if (f.curlCode == CURLE_COULDNT_CONNECT) {
    QString reason = connectionReason(f.osError);
    if (reason.isEmpty()) reason = connectionReason(f.libraryText);
    if (reason.isEmpty()) reason = QStringLiteral("соединение не установлено");
    return text(QStringLiteral("Не удалось подключиться к прокси-серверу %1: %2").arg(proxy, reason), advice);
  }
  // connectCode is the proxy's HTTP status for the tunnel request; from 300 up the tunnel was not
  // opened. This is tested before curlCode is looked at further, because the status tells more
  // than curl's code.
  if (f.httpTunnel && f.connectCode >= 300) {
    // Whether a login was sent decides the wording: 407 with credentials means they were not
    // accepted, 407 without them means that the proxy wants some.
    if (f.connectCode == 407 || f.connectCode == 401)
      return text(f.credentials ? QStringLiteral("Прокси-сервер %1 не принял логин или пароль").arg(proxy)
                                : QStringLiteral("Прокси-сервер %1 требует логин и пароль").arg(proxy),
                  QString::fromUtf8(kProxyAccount));
    return text(QStringLiteral("Прокси-сервер %1 не соединил с сервером %2").arg(proxy, f.server), advice);
  }
  if (f.curlCode == CURLE_PROXY) {
    // The SOCKS counterpart of 407. Only a rejection after credentials were sent is called a wrong
    // login or password; the other cases say that the proxy requires them.
    if (f.proxyCode == CURLPX_USER_REJECTED || f.proxyCode == CURLPX_NO_AUTH)
      return text(f.credentials && f.proxyCode == CURLPX_USER_REJECTED
                      ? QStringLiteral("Прокси-сервер %1 не принял логин или пароль").arg(proxy)
                      : QStringLiteral("Прокси-сервер %1 требует логин и пароль").arg(proxy),
                  QString::fromUtf8(kProxyAccount));
    // SOCKS5 sends the lengths of name and password in one byte each, hence the limit of 255.
    if (f.proxyCode == CURLPX_LONG_PASSWD || f.proxyCode == CURLPX_LONG_USER)
      return text(QStringLiteral("Логин или пароль прокси-сервера %1 длиннее 255 знаков").arg(proxy),
                  QString::fromUtf8(kProxyAccount));
    if (socksGarbage(f.proxyCode))
      return text(QStringLiteral("Прокси-сервер %1 ответил не по правилам протокола SOCKS").arg(proxy), advice);
    // An unknown code leaves the reason empty, and the sentence then ends after the server's name,
    // without a colon.
    const QString reason = socksReplyReason(f.proxyCode);
    return text(QStringLiteral("Прокси-сервер %1 не соединил с сервером %2").arg(proxy, f.server) +
                    (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason),
                advice);
  }
  // On a reused connection, or once the server has answered, the way through the proxy has already
  // worked, so the proxy is not blamed.
  if (!f.newConnection || f.serverAnswered) return {};
  // A connection made during the operation on which the server said nothing.
  const bool tunnelled = f.httpTunnel ? f.connectCode >= 200 && f.connectCode < 300 : true;
  // Who is named depends on how far the connection got. With connectCode 200 the tunnel stood and
  // the server was silent; with 0 the proxy itself never answered the tunnel request.
  if (f.curlCode == CURLE_OPERATION_TIMEDOUT)
    return text(tunnelled ? QStringLiteral("Сервер %1 не ответил через прокси-сервер %2").arg(f.server, proxy)
                          : QStringLiteral("Прокси-сервер %1 не ответил вовремя").arg(proxy),
                advice);
  // Statuses from 300 up have returned above, so what is left here is an HTTP proxy that gave no
  // status of 200 or more: its answer was not a usable one.
  if (!tunnelled)
    return text(QStringLiteral("Прокси-сервер %1 ответил не по правилам протокола %2").arg(proxy, protocol), advice);
  // The proxy let the connection through, but it broke before a word from the server. Other codes
  // do not point to the proxy and give an empty result.
  switch (f.curlCode) {
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
      return text(QStringLiteral("Прокси-сервер %1 принял соединение с сервером %2, но оно сразу прервалось: "
                                 "сервер ничего не ответил")
                      .arg(proxy, f.server),
                  advice);
    default:
      return {};
  }
}

QString unreadableProxyPasswordText() {
  return QStringLiteral(
      "Сохранённый пароль прокси-сервера не удаётся прочитать: ключ, которым он защищён, утрачен "
      "(программа запущена другим пользователем или его профиль восстановлен из копии). "
      "Введите пароль прокси-сервера заново на вкладке «Сервис» в поле «Пароль».");
}

QString sshErrorText(SshStep step, const QString& server, const QString& libraryText) {
  QString s;
  switch (step) {
    // Put together by hand, not with sentence(), because the reason has to stand between statement
    // and advice. No errno is passed in, so the library's text is the only source for it.
    case SshStep::Handshake: {
      const QString reason = connectionReason(libraryText);
      s = QStringLiteral("Не удалось установить защищённое соединение с сервером %1").arg(server) +
          (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) + QStringLiteral(". ") +
          QString::fromUtf8(kCheckLine);
      break;
    }
    case SshStep::Login:
      s = sentence("Сервер %1 не принял имя пользователя или пароль", server, kTellSupplier);
      break;
    case SshStep::Channel:
      s = sentence("Сервер %1 не открыл обмен файлами (SFTP)", server, kTellSupplier);
      break;
    case SshStep::Silence:
      s = sentence("Сервер %1 перестал отвечать", server, kCheckLine);
      break;
  }
  return withLibraryText(s, libraryText);
}

// "what" is the caller's account of the failed action, without a full stop. SSH_FX_NO_SUCH_FILE,
// for example, adds ": такого файла нет. " and the advice to retry.
QString sftpErrorText(int status, const QString& what, const QString& libraryText) {
  for (const SftpRow& r : kSftp)
    if (r.status == status)
      return withLibraryText(what + QStringLiteral(": ") + QString::fromUtf8(r.reason) + QStringLiteral(". ") +
                                 QString::fromUtf8(r.advice),
                             libraryText);
  // A status without a row, such as SSH_FX_OK, means that the SFTP server reported no error of its
  // own, so the failure is put down to the connection.
  QString reason = connectionReason(libraryText);
  if (reason.isEmpty()) reason = QStringLiteral("соединение с сервером прервано");
  return withLibraryText(what + QStringLiteral(": ") + reason + QStringLiteral(". ") + QString::fromUtf8(kCheckLine),
                         libraryText);
}

// The order of the casts matters. filesystem_error and ios_base::failure both derive from
// system_error, so they are tested first; otherwise the general system text would hide the advice
// about the disk. Anything unmatched gets the last, general sentence.
QString runtimeErrorText(const std::exception& e) {
  const QString detail = QString::fromLocal8Bit(e.what());
  QString s;
  if (dynamic_cast<const std::bad_alloc*>(&e)) {
    s = QStringLiteral("Не хватило памяти для этой операции. ") + QString::fromUtf8(kMemory);
  } else if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    // A copy or rename carries two paths, and only the first is named. Going through UTF-16 keeps
    // Cyrillic file names intact on their way into QString.
    const QString path = QString::fromStdU16String(fs->path1().u16string());
    s = QStringLiteral("Не удалось выполнить действие с файлом «%1». ").arg(path) + QString::fromUtf8(kDisk);
  } else if (dynamic_cast<const std::ios_base::failure*>(&e)) {
    s = QStringLiteral("Не удалось прочитать или записать файл. ") + QString::fromUtf8(kDisk);
  } else if (dynamic_cast<const std::system_error*>(&e)) {
    s = QStringLiteral("Система не выполнила действие программы. ") + QString::fromUtf8(kRetry);
  } else if (dynamic_cast<const std::logic_error*>(&e)) {
    s = QStringLiteral("Внутренняя ошибка программы. ") + QString::fromUtf8(kTellSupplier);
  } else {
    s = QStringLiteral("Операция прервана из-за ошибки. ") + QString::fromUtf8(kRetry);
  }
  return withLibraryText(s, detail);
}

}  // namespace lomerin

/*
 * Runs one request to its end on the calling thread and turns whatever happens into an HttpResult.
 * HttpFetch sets up a curl handle, drives it through a multi handle in short steps, and then sorts
 * the outcome into cancelled, too large, failed, wrong status or success. During the steps libcurl
 * calls onData and onProgress, which share a Transfer with HttpFetch. A callback can only abort
 * the transfer, so it leaves a flag there that tells the real reason, and HttpFetch checks these
 * flags before wording an error from the curl code.
 */
#include "documents/HttpFetch.h"

#include <curl/curl.h>

#include "core/LibraryErrors.h"
#include "transport/ConnectionSettings.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace lomerin::documents {
namespace {

// Lives on HttpFetch's stack, and the callbacks reach it by raw pointer, so it must outlast the
// transfer.
struct Transfer {
  const HttpRequest* request = nullptr;
  QByteArray body;
  bool tooLarge = false;
  // The silence limit: when bytes last moved either way.
  std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
  // Bytes received plus sent at the last progress call; any difference from it counts as activity.
  curl_off_t moved = 0;
  bool silent = false;
};

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Checked before appending, so the body never grows past maxBytes; an answer of exactly maxBytes
  // still passes.
  if (t->body.size() + qint64(n) > t->request->maxBytes) {
    t->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  t->body.append(data, qsizetype(n));
  return n;
}

// Called while bytes move, and about once a second while none do: a
// transfer that has moved nothing for the silence limit is ended.
int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (dlnow + ulnow != t->moved) {
    t->moved = dlnow + ulnow;
    t->lastActivity = now;
  } else if (now - t->lastActivity >= std::chrono::seconds(t->request->silenceSeconds)) {
    // The non-zero return makes libcurl report only an abort by callback; this flag lets HttpFetch
    // name the silence instead.
    t->silent = true;
    return 1;
  }
  if (t->request->progress) t->request->progress(qint64(dlnow), qint64(dltotal));
  return 0;
}

// What went wrong, for the user.
QString failureText(CURLcode rc, const HttpRequest& request, double seconds) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      // libcurl gives the same code for the connect timeout and the overall one, so the elapsed
      // time tells them apart. With a deadline of 600 s, a failure after 15 s reads as no answer,
      // while one after 599.6 s counts as the deadline thanks to the half second of tolerance.
      if (seconds + 0.5 >= request.deadlineSeconds)
        return QStringLiteral("загрузка не уложилась в %1 с").arg(request.deadlineSeconds);
      return QStringLiteral("сервер не отвечает");
    case CURLE_COULDNT_RESOLVE_HOST:
      return QStringLiteral("сервер не найден");
    case CURLE_COULDNT_CONNECT:
      return QStringLiteral("нет соединения с сервером");
    case CURLE_TOO_MANY_REDIRECTS:
      return QStringLiteral("слишком много перенаправлений");
    case CURLE_UNSUPPORTED_PROTOCOL:
      return QStringLiteral("недопустимая ссылка");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return QStringLiteral("не удалось установить защищённое соединение");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return QStringLiteral("связь с сервером прервалась");
    default:
      return QStringLiteral("ошибка сети (код %1)").arg(int(rc));
  }
}

// Global setup must come before the first handle and must not run twice at once, so concurrent
// first callers wait here for one another.
void initOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpResult HttpFetch(const HttpRequest& request) {
  initOnce();
  HttpResult result;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    result.error = QStringLiteral("не удается начать HTTP-запрос");
    return result;
  }
  Transfer t;
  t.request = &request;
  const QByteArray url = request.url.toUtf8();
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/4.0 (compatible; ICS)");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  const ProxyRoute& proxy = request.proxy;
  const bool viaProxy = proxy.tunnels();
  // Proxy settings are checked before anything is sent, so a bad one gives a message about the
  // settings rather than a network error.
  if (viaProxy && (proxy.host.trimmed().isEmpty() || proxy.port <= 0 || proxy.port > 65535)) {
    result.error = QStringLiteral("в настройках прокси-сервера на вкладке «Сервис» не указан сервер или порт");
    return result;
  }
  if (viaProxy && proxy.passwordUnreadable && proxy.sendsPassword()) {
    result.error = unreadableProxyPasswordText();
    return result;
  }
  CurlProxyHold proxyHold;
  setCurlProxy(c, proxy, &proxyHold);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, long(request.deadlineSeconds));
  // Connecting gets at most 15 s, or less when the silence limit is shorter: 30 gives 15, 5 gives
  // 5.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(std::min(request.silenceSeconds, 15)));
  // Refuses by the announced length before the body arrives; onData covers answers that announce
  // none.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // Progress calls are off by default; without this line onProgress would not run and the silence
  // limit would have no effect.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  struct curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
  const QByteArray contentType = "Content-Type: " + request.contentType;
  if (request.post) {
    headers = curl_slist_append(headers, contentType.constData());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The explicit size keeps libcurl from measuring the body up to its first zero byte. The body
    // is not copied, so the caller's request must stay unchanged until the return.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(request.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.constData());
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // Run step by step, so that a stop is heard within a wait (50 ms) rather
  // than at the library's once-a-second progress call.
  CURLcode rc = CURLE_OK;
  {
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi) {
      curl_slist_free_all(headers);
      result.error = QStringLiteral("не удается начать HTTP-запрос");
      return result;
    }
    curl_multi_add_handle(multi.get(), c);
    for (bool done = false; !done;) {
      int running = 0;
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
        rc = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      // Completion is read before the cancel check, so a transfer that has just finished is not
      // reported as cancelled.
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) {
          rc = msg->data.result;
          done = true;
        }
      if (done || running == 0) break;
      if (request.cancelled && request.cancelled()) {
        result.cancelled = true;
        break;
      }
      if (request.whileWaiting) request.whileWaiting();
      curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
    }
    // The easy handle is detached while both handles still exist; it stays usable afterwards for
    // the status and timing queries below.
    curl_multi_remove_handle(multi.get(), c);
  }
  // libcurl keeps only a pointer to the list, so it may be freed only once the transfer is over.
  curl_slist_free_all(headers);
  if (result.cancelled) {
    result.error = QStringLiteral("загрузка прервана");
    return result;
  }
  // Read before the error checks, so a failed result also carries the status if an answer had
  // begun; the proxy wording below depends on it too.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    result.error = QStringLiteral("ответ больше %1 байт").arg(request.maxBytes);
    return result;
  }
  if (rc != CURLE_OK) {
    double seconds = 0;
    curl_easy_getinfo(c, CURLINFO_TOTAL_TIME, &seconds);
    result.error = t.silent ? QStringLiteral("сервер не передавал данных %1 с").arg(request.silenceSeconds)
                            : failureText(rc, request, seconds);
    if (viaProxy && !t.silent) {
      // A failure at the proxy is told as the proxy's.
      const QString text = curlProxyFailure(c, rc, proxy, QString::fromUtf8(url), QString(), result.status > 0,
                                            QString::fromUtf8(curl_easy_strerror(rc)));
      if (!text.isEmpty()) result.error = text;
    }
    return result;
  }
  // Only 200 counts as success; for other codes, 204 included, the received body is dropped and
  // only the status is returned.
  if (result.status != 200) {
    result.error = QStringLiteral("сервер ответил кодом %1").arg(result.status);
    return result;
  }
  result.ok = true;
  result.body = std::move(t.body);
  return result;
}

}  // namespace lomerin::documents

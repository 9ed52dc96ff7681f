#pragma once
// One HTTP(S) request with libcurl, as the certificate service needs it:
// only http and https (also for redirections), at most 5 redirections, a
// limit on silence and an overall deadline, a size limit on the answer;
// through the workstation's proxy when one is set (a SOCKS proxy or the
// HTTP tunnel), never a proxy from the environment.
#include <QByteArray>
#include <QString>
#include <functional>

#include "transport/ProxyTunnel.h"

namespace lomerin::documents {

struct HttpRequest {
  QString url;               // already percent-encoded
  bool post = false;
  QByteArray body;           // the form body of a POST
  QByteArray contentType = "application/x-www-form-urlencoded";
  qint64 maxBytes = 1 << 20;  // the answer is refused beyond this size
  // The transfer is given up when nothing arrives for this long (a slow
  // line that keeps sending is waited for) ...
  int silenceSeconds = 30;
  // ... or when the whole request takes longer than this: a 64 kbit/s line
  // brings 4.8 MB in ten minutes.
  int deadlineSeconds = 600;
  // Called while the body arrives: bytes received and expected (0 while
  // the size is not known).
  std::function<void(qint64 received, qint64 expected)> progress;
  // Asked between the waits of the request (a few times a second): true
  // ends it at once, as the pharmacist's stop does.
  std::function<bool()> cancelled;
  // Run between the waits too: the window keeps painting and hears its
  // cancel control.
  std::function<void()> whileWaiting;
  // The way out: directly (also for the FTP proxy kind, which carries FTP
  // only), or through a SOCKS proxy or the HTTP tunnel (CONNECT).
  ProxyRoute proxy;
};

struct HttpResult {
  bool ok = false;
  QByteArray body;
  long status = 0;  // 0: no HTTP answer came
  QString error;    // for the user, in Russian, when !ok
  bool cancelled = false;  // ended by the request's `cancelled`
};

HttpResult HttpFetch(const HttpRequest& request);

}  // namespace lomerin::documents

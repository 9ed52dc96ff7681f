// The certificate service's requests go through the workstation's proxy as
// the exchanges do (SOCKS, the HTTP tunnel with Basic), and a failing proxy
// is told as the proxy's.
#include <gtest/gtest.h>

#include "documents/DocumentsFixture.h"
#include "documents/HttpFetch.h"
#include "support/ProxyRoutes.h"
#include "support/ServerFixture.h"
#include "transport/ConnectionSettings.h"

using namespace lomerin;
using namespace lomerin::documents;
using namespace lomerin::test;

namespace {

// Runs a table of proxy routes against a local certificate server and checks each fetch from both
// ends: the result HttpFetch returns and the requests the server wrote to its journal. The server
// and proxies must start before the table is built, because its rows copy their hosts and ports.
TEST(HttpFetchProxyTest, CertificatesComeThroughTheProxy) {
  CertificateServer server;
  ASSERT_TRUE(server.start()) << server.error().toStdString();
  server.file("img/a.png", "picture bytes");
  SocksAccountProxy account("proxyuser", "Socks-Secret-11");
  ASSERT_TRUE(account.start()) << account.error().toStdString();
  HttpProxy tiny("tunneluser", "Tunnel-Secret-22");
  // Without a proxy program the two tunnel rows are left out and the other five still run.
  const bool haveTiny = !HttpProxy::program().isEmpty();
  if (haveTiny) ASSERT_TRUE(tiny.start()) << tiny.error().toStdString();
  const int refused = freeLoopbackPort();

  struct Case {
    const char* name;
    ProxyRoute way;
    bool works;
    // A fragment in UTF-8, looked for only when works is false.
    const char* said;  // the failure's text
  };
  // The FTP row names the same port as the refused row, so its success shows that the fetch did
  // not use that proxy.
  std::vector<Case> cases = {
      {"direct", ProxyRoute{}, true, ""},
      {"FTP proxy kind: directly", proxyRouteTo(kProxyFtp, "127.0.0.1", refused), true, ""},
      {"SOCKS5 with login", proxyRouteTo(kProxySocks5, account.host(), account.port(), "proxyuser", "Socks-Secret-11"), true,
       ""},
      {"SOCKS5 wrong password", proxyRouteTo(kProxySocks5, account.host(), account.port(), "proxyuser", "Wrong-44"), false,
       "не принял логин или пароль"},
      {"refused proxy port", proxyRouteTo(kProxyHttp, "127.0.0.1", refused, {}, {}, kAuthNone), false,
       "Не удалось подключиться к прокси-серверу"},
  };
  if (haveTiny) {
    cases.push_back({"HTTP tunnel, Basic",
                     proxyRouteTo(kProxyHttp, tiny.host(), tiny.port(), tiny.login(), tiny.password(), kAuthBasic), true, ""});
    cases.push_back({"HTTP tunnel, no credentials", proxyRouteTo(kProxyHttp, tiny.host(), tiny.port(), {}, {}, kAuthNone),
                     false, "требует логин и пароль"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The journal is shared by all rows; after one recorded request, before is 1 and mid(1) holds
    // only this row's own.
    const qsizetype before = server.journal().size();
    HttpRequest req;
    req.url = server.base() + "/img/a.png";
    req.silenceSeconds = 10;
    req.deadlineSeconds = 20;
    req.proxy = c.way;
    const HttpResult r = HttpFetch(req);
    EXPECT_EQ(r.ok, c.works) << r.error.toStdString();
    if (c.works) {
      EXPECT_EQ(r.body, "picture bytes");
      // Comparing the whole list also catches a repeated request.
      EXPECT_EQ(server.journal().mid(before), QStringList{"GET /img/a.png"});
    } else {
      EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.said))) << r.error.toStdString();
      EXPECT_TRUE(r.error.contains(c.way.name())) << r.error.toStdString();
      // An unchanged journal proves that a failed proxy was not bypassed by a direct request.
      EXPECT_EQ(server.journal().size(), before);
    }
  }
}

}  // namespace

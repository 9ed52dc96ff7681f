#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>

#include "support/ProxyRoutes.h"
#include "support/ServerFixture.h"
#include "transport/Reachability.h"

using namespace lomerin;
using namespace lomerin::test;

TEST(Reachability, TcpConnectNeedsAnAcceptingPort) {
  FtpServer server;
  ASSERT_TRUE(server.start()) << server.error().toStdString();
  struct Case { const char* host; int port; bool reachable; };
  const Case cases[] = {
      {"127.0.0.1", server.port(), true},
      {"localhost", server.port(), true},
      {"127.0.0.1", freeLoopbackPort(), false},
      {"no-such-host.invalid", server.port(), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tcpConnects(c.host, c.port, 1500), c.reachable) << c.host << ":" << c.port;
}

TEST(Reachability, EchoWhereAllowedElseTheFtpPort) {
  FtpServer server;
  ASSERT_TRUE(server.start()) << server.error().toStdString();
  // The closed port tells the two paths apart: it makes the host unreachable only when no echo may
  // be sent.
  const int closed = freeLoopbackPort();
  const EchoResult echo = icmpEcho("127.0.0.1", 2000);
  if (echo == EchoResult::NotPermitted) {
    // ICMP sockets are closed to this user (net.ipv4.ping_group_range):
    // the answer comes from the FTP port.
    EXPECT_TRUE(hostReachable("127.0.0.1", 2000, server.port()));
    EXPECT_FALSE(hostReachable("127.0.0.1", 2000, closed));
  } else {
    EXPECT_EQ(echo, EchoResult::Reply);
    EXPECT_TRUE(hostReachable("127.0.0.1", 2000, closed)) << "the echo alone decides";
  }
  EXPECT_FALSE(hostReachable("no-such-host.invalid", 1500, server.port()));
}

namespace {

// A listening socket that never accepts: a client's connection completes
// in the backlog, and then nothing is ever said to it (a proxy that hangs).
// With `full`, the backlog is taken by one connection of its own, and a
// new connection waits unanswered (the kernel drops its SYN).
class SilentListener {
 public:
  explicit SilentListener(bool full = false) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(fd_, full ? 0 : 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
    if (full && port_ > 0) {
      filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(filler_, reinterpret_cast<sockaddr*>(&a), len) != 0) port_ = 0;
    }
  }
  ~SilentListener() {
    if (filler_ >= 0) ::close(filler_);
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

}  // namespace

// Behind a proxy the test goes the sessions' way: the server counts as
// reachable only when the proxy reaches it, and a proxy that is down makes
// even a server that answers directly unreachable, the failure naming the
// proxy.
TEST(Reachability, ThroughTheProxyOfTheSettings) {
  FtpServer server;
  ASSERT_TRUE(server.start()) << server.error().toStdString();
  SocksProxy socks;
  ASSERT_TRUE(socks.start()) << socks.error().toStdString();
  HttpProxy http;
  ASSERT_TRUE(http.start()) << http.error().toStdString();
  SocksAccountProxy account("proxyuser", "Socks-Secret-11");
  ASSERT_TRUE(account.start()) << account.error().toStdString();
  const int closed = freeLoopbackPort();
  const int refusedProxy = freeLoopbackPort();
  struct Case {
    const char* what;
    ProxyRoute route;
    int serverPort;
    bool reachable;
  };
  const Case cases[] = {
      {"SOCKS5 (dante)", proxyRouteTo(kProxySocks5, socks.host(), socks.port()), server.port(), true},
      {"SOCKS4 (dante)", proxyRouteTo(kProxySocks4, socks.host(), socks.port()), server.port(), true},
      {"HTTP CONNECT (tinyproxy)", proxyRouteTo(kProxyHttp, http.host(), http.port()), server.port(), true},
      {"SOCKS5 with a login", proxyRouteTo(kProxySocks5, account.host(), account.port(), "proxyuser", "Socks-Secret-11"),
       server.port(), true},
      {"SOCKS5 (dante), server down", proxyRouteTo(kProxySocks5, socks.host(), socks.port()), closed, false},
      {"HTTP CONNECT (tinyproxy), server down", proxyRouteTo(kProxyHttp, http.host(), http.port()), closed, false},
      {"SOCKS5 proxy down", proxyRouteTo(kProxySocks5, "127.0.0.1", refusedProxy), server.port(), false},
      {"HTTP proxy down", proxyRouteTo(kProxyHttp, "127.0.0.1", refusedProxy), server.port(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QElapsedTimer t;
    t.start();
    const Reach r = serverReachable(c.route, "127.0.0.1", c.serverPort, 2000);
    EXPECT_LT(t.elapsed(), 4000);
    EXPECT_EQ(r.reachable, c.reachable) << r.failure.toStdString();
    EXPECT_FALSE(r.cancelled);
    if (!c.reachable) EXPECT_TRUE(r.failure.contains(c.route.name())) << r.failure.toStdString();
  }
  // The server itself answers directly all along.
  EXPECT_TRUE(serverReachable(ProxyRoute{}, "127.0.0.1", server.port(), 2000).reachable);
  // The proxy with the login was asked each time it was the route.
  EXPECT_EQ(account.events(), QStringList{"auth proxyuser ok"});
  // SOCKS4A hands the server's name to the proxy, which resolves it.
  EXPECT_TRUE(serverReachable(proxyRouteTo(kProxySocks4A, account.host(), account.port(), "proxyuser"), "localhost",
                              server.port(), 2000)
                  .reachable);
  EXPECT_TRUE(account.events().contains("socks4a proxyuser localhost")) << account.events().join(", ").toStdString();
}

// The FTP proxy kind reaches the server only once logged in: the proxy
// itself must answer, whatever the server's address.
TEST(Reachability, FtpProxyKindAsksTheProxy) {
  FtpServer proxy;
  ASSERT_TRUE(proxy.start()) << proxy.error().toStdString();
  const ProxyRoute up = proxyRouteTo(kProxyFtp, "127.0.0.1", proxy.port());
  EXPECT_TRUE(serverReachable(up, "no-such-host.invalid", 21, 2000).reachable);
  const ProxyRoute down = proxyRouteTo(kProxyFtp, "127.0.0.1", freeLoopbackPort());
  const Reach r = serverReachable(down, "127.0.0.1", proxy.port(), 2000);
  EXPECT_FALSE(r.reachable);
  EXPECT_TRUE(r.failure.contains(down.name())) << r.failure.toStdString();
}

// A stop ends the test within a wait, long before its time-out, and counts
// as neither an answer nor a failure to tell; the window is served
// meanwhile.
TEST(Reachability, AStopEndsTheTestAtOnce) {
  SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  struct Case {
    const char* what;
    ProxyRoute route;
  };
  const Case cases[] = {
      {"SOCKS5 proxy that never answers", proxyRouteTo(kProxySocks5, "127.0.0.1", silent.port())},
      {"HTTP proxy that never answers", proxyRouteTo(kProxyHttp, "127.0.0.1", silent.port())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QElapsedTimer t;
    t.start();
    qint64 askedAt = -1;
    int served = 0;
    const Reach r = serverReachable(
        c.route, "127.0.0.1", 21, 20000, [&] { ++served; },
        [&] {
          if (t.elapsed() < 300) return false;
          if (askedAt < 0) askedAt = t.elapsed();
          return true;
        });
    const qint64 ended = t.elapsed();
    EXPECT_FALSE(r.reachable);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.failure.isEmpty()) << r.failure.toStdString();
    ASSERT_GE(askedAt, 0);
    EXPECT_LT(ended - askedAt, 500) << "ended " << ended << " ms after the start";
    EXPECT_GT(served, 0);
  }
  // Directly: a connection the server's kernel leaves unanswered.
  SilentListener full(true);
  ASSERT_GT(full.port(), 0);
  QElapsedTimer t;
  t.start();
  EXPECT_FALSE(tcpConnects("127.0.0.1", full.port(), 20000, {}, [&] { return t.elapsed() >= 300; }));
  EXPECT_LT(t.elapsed(), 800);
}

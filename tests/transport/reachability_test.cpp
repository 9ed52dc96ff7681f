/*
 * Checks two ways to find out whether a host can be reached: a TCP connection to a port, and an
 * ICMP echo with the FTP port as the fallback where ICMP sockets are forbidden. A real FTP server
 * supplies the open port and freeLoopbackPort() a closed one, while names under .invalid are
 * reserved and do not resolve.
 */
#include <gtest/gtest.h>

#include "transport/Reachability.h"
#include "support/ServerFixture.h"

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

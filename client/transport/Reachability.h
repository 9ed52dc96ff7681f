#pragma once
// The reachability test run before an FTP session when "Проверка связи" is
// ticked: does the server answer at all?
//
// An ICMP echo needs no privilege on Linux through an ICMP datagram socket
// (SOCK_DGRAM, IPPROTO_ICMP) as long as the user's group is inside
// net.ipv4.ping_group_range; the kernel fills in the identifier and hands
// back only the replies to this socket. Where such sockets are not
// permitted, the test falls back to opening a TCP connection to the FTP
// port: a server that accepts it answers for the purpose of the test (a
// refused connection counts as no answer, since the FTP session would fail
// there too).
//
// Behind a proxy the test takes the sessions' own route: through a SOCKS
// proxy or an HTTP tunnel a connection to the server's port is opened
// through the proxy; with the FTP proxy kind, which reaches the server only
// once logged in, the proxy itself must accept a connection.
//
// Every wait is served in slices of about 50 ms: processEvents keeps the
// window alive, and cancelled, when it turns true, ends the test at once
// (counted as no answer).
#include <QString>
#include <functional>

namespace lomerin {

struct ProxyRoute;

enum class EchoResult { Reply, NoReply, NotPermitted };

// One ICMP echo request carrying the data "32"; waits at most timeoutMs for
// the reply. IPv4 only: a name without an IPv4 address gets no reply.
EchoResult icmpEcho(const QString& host, int timeoutMs, const std::function<void()>& processEvents = {},
                    const std::function<bool()>& cancelled = {});

// Whether host:port accepts a TCP connection within timeoutMs.
bool tcpConnects(const QString& host, int port, int timeoutMs,
                 const std::function<void()>& processEvents = {}, const std::function<bool()>& cancelled = {});

// The echo, or the TCP connection to tcpPort when ICMP is not permitted.
// Name resolution counts against the time-out too.
bool hostReachable(const QString& host, int timeoutMs, int tcpPort = 21,
                   const std::function<void()>& processEvents = {}, const std::function<bool()>& cancelled = {});

// The outcome of the test along a route.
struct Reach {
  bool reachable = false;
  bool cancelled = false;
  // Through a proxy that failed: what failed, naming the proxy.
  QString failure;
};

// Whether host:port answers the way the FTP session would reach it: directly
// (hostReachable) or through the route's proxy. Bounded by timeoutMs.
Reach serverReachable(const ProxyRoute& route, const QString& host, int port, int timeoutMs,
                      const std::function<void()>& processEvents = {}, const std::function<bool()>& cancelled = {});

}  // namespace lomerin

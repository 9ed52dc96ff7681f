/*
 * Tests whether a server answers, by one ICMP echo or by a TCP connection that is closed again
 * once accepted. serverReachable picks the way from the route: hostReachable when direct, a tunnel
 * through the proxy, or a connection to the proxy alone. icmpEcho and tcpConnects each fix one
 * steady-clock deadline at the start, and resolve and pollServed both draw on it. These two wait
 * in slices on the calling thread, serving processEvents and cancelled in between; getaddrinfo
 * alone runs on another thread.
 */
#include "transport/Reachability.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/ProxyTunnel.h"

namespace lomerin {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0, so a deadline already passed never becomes a negative poll time-out, which would
// wait forever.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

using Events = std::function<void()>;
using Cancelled = std::function<bool()>;

bool isCancelled(const Cancelled& cancelled) { return cancelled && cancelled(); }

// Waits on one socket in slices of 50 ms, serving the window in between.
// Returns the poll result: 1 ready, 0 time-out or cancelled, -1 error.
int pollServed(int fd, short events, Clock::time_point deadline, const Events& processEvents,
               const Cancelled& cancelled, short* revents) {
  for (;;) {
    const int left = msLeft(deadline);
    pollfd p{fd, events, 0};
    // With 120 ms left the slices are 50, 50 and 20. With nothing left, poll still looks once
    // without waiting, so a socket that is already ready counts.
    const int r = ::poll(&p, 1, left < 50 ? left : 50);
    if (r != 0) {
      if (revents) *revents = p.revents;
      return r < 0 && errno == EINTR ? 0 : r;
    }
    // The slice just waited covered all the time that was left, so this is the time-out; the
    // window is not served again.
    if (left <= 50) return 0;
    if (processEvents) processEvents();
    if (isCancelled(cancelled)) return 0;
  }
}

struct Addresses {
  std::vector<sockaddr_storage> list;
  std::vector<socklen_t> lengths;
};

// getaddrinfo cannot be given a time-out; it runs on a thread of its own
// that is left to finish alone when the time is up.
bool resolve(const QString& host, int family, int port, Clock::time_point deadline, const Events& processEvents,
             const Cancelled& cancelled, Addresses* out) {
  // Held jointly by the caller and the resolver thread, so a thread that outlives an abandoned
  // wait still writes to live memory.
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    Addresses result;
  };
  auto shared = std::make_shared<Shared>();
  const QByteArray name = host.trimmed().toUtf8();
  const QByteArray service = QByteArray::number(port);
  // Captures copies, not references: resolve may return, and its arguments vanish, while
  // getaddrinfo is still running.
  std::thread([shared, name, service, family] {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    Addresses result;
    if (::getaddrinfo(name.constData(), service.constData(), &hints, &found) == 0) {
      for (addrinfo* a = found; a; a = a->ai_next) {
        sockaddr_storage s{};
        // Copied out because the list getaddrinfo returned is freed before the caller sees the
        // result. The true length is kept beside it, as IPv4 and IPv6 addresses differ in size.
        std::memcpy(&s, a->ai_addr, a->ai_addrlen);
        result.list.push_back(s);
        result.lengths.push_back(socklen_t(a->ai_addrlen));
      }
      ::freeaddrinfo(found);
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->result = std::move(result);
    shared->finished = true;
    shared->done.notify_all();
  }).detach();
  for (;;) {
    std::unique_lock<std::mutex> lock(shared->mutex);
    // The predicate is tested before waiting too, so a result published before this thread gets
    // here is not missed.
    if (shared->done.wait_for(lock, std::chrono::milliseconds(50), [&] { return shared->finished; })) {
      *out = shared->result;
      // A failed lookup also finishes, with an empty list, and so gives false without waiting for
      // the deadline.
      return !out->list.empty();
    }
    // Released before the window is served, so that the resolver thread can publish its result
    // meanwhile.
    lock.unlock();
    if (msLeft(deadline) == 0) return false;
    if (processEvents) processEvents();
    if (isCancelled(cancelled)) return false;
  }
}

}  // namespace

EchoResult icmpEcho(const QString& host, int timeoutMs, const Events& processEvents, const Cancelled& cancelled) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Opened before the name is resolved, so a system that forbids such sockets is reported at once
  // and the fallback keeps nearly the whole time-out.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return EchoResult::NotPermitted;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  Addresses addresses;
  // ICMP has no ports, hence 0. Asking for AF_INET alone is what makes the copy into a sockaddr_in
  // below valid.
  if (!resolve(host, AF_INET, 0, deadline, processEvents, cancelled, &addresses)) return EchoResult::NoReply;
  sockaddr_in target{};
  std::memcpy(&target, &addresses.list.front(), sizeof target);

  // Header and the data "32"; the kernel sets the identifier and checksum.
  static std::atomic<quint16> sequence{0};
  // Shared by all calls, so successive echoes carry different numbers; after 65535 it wraps to 0,
  // which is harmless as it is only compared for equality.
  const quint16 seq = ++sequence;
  unsigned char packet[sizeof(icmphdr) + 2] = {};
  auto* header = reinterpret_cast<icmphdr*>(packet);
  header->type = ICMP_ECHO;
  header->code = 0;
  header->un.echo.sequence = htons(seq);
  packet[sizeof(icmphdr)] = '3';
  packet[sizeof(icmphdr) + 1] = '2';
  if (::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&target), sizeof target) < 0)
    return errno == EACCES || errno == EPERM ? EchoResult::NotPermitted : EchoResult::NoReply;
  // Packets that are too short, of another type or of another sequence number are skipped. The
  // deadline is not renewed, so they cannot prolong the wait.
  for (;;) {
    short revents = 0;
    if (pollServed(fd, POLLIN, deadline, processEvents, cancelled, &revents) <= 0) return EchoResult::NoReply;
    unsigned char reply[1500];
    const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
    if (n < 0) return EchoResult::NoReply;  // e.g. an ICMP error queued for the socket
    if (size_t(n) < sizeof(icmphdr)) continue;
    const auto* r = reinterpret_cast<const icmphdr*>(reply);
    if (r->type == ICMP_ECHOREPLY && ntohs(r->un.echo.sequence) == seq) return EchoResult::Reply;
  }
}

bool tcpConnects(const QString& host, int port, int timeoutMs, const Events& processEvents,
                 const Cancelled& cancelled) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Addresses addresses;
  if (!resolve(host, AF_UNSPEC, port, deadline, processEvents, cancelled, &addresses)) return false;
  // Addresses are tried one after another in the resolver's order, all within the one deadline;
  // the first that accepts ends the search.
  for (size_t i = 0; i < addresses.list.size(); ++i) {
    const auto* addr = reinterpret_cast<const sockaddr*>(&addresses.list[i]);
    const int fd = ::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    bool ok = ::connect(fd, addr, addresses.lengths[i]) == 0;
    if (!ok && errno == EINPROGRESS) {
      short revents = 0;
      if (pollServed(fd, POLLOUT, deadline, processEvents, cancelled, &revents) == 1) {
        // A socket turns writable when the connection attempt ends, whether it succeeded or was
        // refused; SO_ERROR tells which.
        int error = 0;
        socklen_t len = sizeof error;
        ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
      }
    }
    ::close(fd);
    if (ok) return true;
    if (msLeft(deadline) == 0 || isCancelled(cancelled)) return false;
  }
  return false;
}

bool hostReachable(const QString& host, int timeoutMs, int tcpPort, const Events& processEvents,
                   const Cancelled& cancelled) {
  const auto started = Clock::now();
  switch (icmpEcho(host, timeoutMs, processEvents, cancelled)) {
    // Silence is a final answer. Only a forbidden echo leads on to the TCP attempt.
    case EchoResult::Reply: return true;
    case EchoResult::NoReply: return false;
    case EchoResult::NotPermitted: break;
  }
  if (isCancelled(cancelled)) return false;
  // The echo attempt may have spent time on resolving the name. Of 3000 ms with 40 spent, TCP gets
  // 2960; the floor of 1 keeps the value positive.
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  return tcpConnects(host, tcpPort, int(qMax<qint64>(timeoutMs - spent, 1)), processEvents, cancelled);
}

Reach serverReachable(const ProxyRoute& route, const QString& host, int port, int timeoutMs,
                      const Events& processEvents, const Cancelled& cancelled) {
  Reach r;
  if (route.direct()) {
    r.reachable = hostReachable(host, timeoutMs, port, processEvents, cancelled);
  } else if (route.tunnels()) {
    // Carries the caller's cancellation into the tunnel code, and afterwards tells a stopped
    // attempt from a failed one, so that only the latter reports a text.
    std::atomic<bool> stop{false};
    QString error;
    const int fd = openProxyTunnel(route, host, port, timeoutMs, stop, nullptr, &error, nullptr, [&] {
      if (processEvents) processEvents();
      if (isCancelled(cancelled)) stop = true;
    });
    r.reachable = fd >= 0;
    if (fd >= 0)
      ::close(fd);
    else if (!stop)
      r.failure = error;
  } else if (route.host.trimmed().isEmpty() || route.port <= 0 || route.port > 65535) {
    // The FTP proxy kind, with no usable address of it.
    r.failure = QStringLiteral("Не указан адрес или порт прокси-сервера «%1». "
                               "Проверьте настройки прокси-сервера на вкладке «Сервис».")
                    .arg(route.name());
  } else {
    // Only the proxy's own address is tried here; the server's host and port play no part.
    r.reachable = tcpConnects(route.host.trimmed(), route.port, timeoutMs, processEvents, cancelled);
    if (!r.reachable)
      r.failure = QStringLiteral("Прокси-сервер %1 не принимает соединение. "
                                 "Проверьте настройки прокси-сервера на вкладке «Сервис».")
                      .arg(route.name());
  }
  // A connection that succeeded stands even if cancellation arrives at the same moment. The text
  // is cleared because the FTP proxy branch sets one for a cancelled attempt as well.
  r.cancelled = !r.reachable && isCancelled(cancelled);
  if (r.cancelled) r.failure.clear();
  return r;
}

}  // namespace lomerin

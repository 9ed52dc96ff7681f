#pragma once
// A small FTP server on 127.0.0.1 for the listing target: it answers the
// commands the client's FTP session sends with the replies of a script
// (the fuzzer's input), so that the names of a listing, the FEAT and MLST
// lines and the MDTM time come from the input and pass through the real
// session, the library under it and the program's parsers. One connection
// at a time; it lives as long as the fuzzing process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace lomerin::fuzzing {

struct FtpScript {
  QByteArray listing;   // the NLST data, as sent
  bool refuseMask = false;  // NLST with a mask is answered 550 (the folder is then listed whole)
  QList<QByteArray> feat;  // lines of the FEAT reply
  QList<QByteArray> mlst;  // lines of the MLST reply
  QByteArray mdtm;         // the text after "213 "
};

// The input split at NUL bytes: the listing, then the FEAT, the MLST and
// the MDTM parts. A listing that begins with "!" refuses masks.
inline FtpScript scriptOf(const QByteArray& input) {
  const QList<QByteArray> parts = input.split('\0');
  FtpScript s;
  s.listing = parts.value(0);
  if (s.listing.startsWith('!')) {
    s.refuseMask = true;
    s.listing.remove(0, 1);
  }
  auto lines = [](const QByteArray& part) {
    QList<QByteArray> out;
    for (QByteArray l : part.split('\n')) {
      l.replace('\r', ' ');
      if (!l.isEmpty()) out << l;
    }
    return out;
  };
  s.feat = lines(parts.value(1));
  s.mlst = lines(parts.value(2));
  s.mdtm = parts.value(3);
  s.mdtm.replace('\r', ' ').replace('\n', ' ');
  return s;
}

class ScriptedFtpServer {
 public:
  ScriptedFtpServer() {
    listener_ = listenOn(&port_);
    if (listener_ < 0) std::abort();
    std::thread([this] { serve(); }).detach();
  }
  int port() const { return port_; }
  void setScript(FtpScript s) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(s);
  }

 private:
  static int listenOn(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
      ::close(fd);
      return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
  }

  static void sendAll(int fd, const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
      if (n <= 0) return;
      done += n;
    }
  }

  // One command line, or false when the client went (or kept silent 5 s).
  static bool readLine(int fd, QByteArray* pending, QByteArray* line) {
    for (;;) {
      const qsizetype end = pending->indexOf('\n');
      if (end >= 0) {
        *line = pending->left(end).trimmed();
        pending->remove(0, end + 1);
        return true;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;
      char buf[4096];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      pending->append(buf, n);
      if (pending->size() > 65536) return false;
    }
  }

  void serve() {
    for (;;) {
      const int c = ::accept(listener_, nullptr, nullptr);
      if (c < 0) continue;
      // Replies go at once, not held back for the client's acknowledgement.
      const int one = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      session(c);
      ::close(c);
    }
  }

  void session(int c) {
    FtpScript s;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      s = script_;
    }
    int passive = -1;
    auto closePassive = [&] {
      if (passive >= 0) ::close(passive);
      passive = -1;
    };
    sendAll(c, "220 fuzz\r\n");
    QByteArray pending, line;
    while (readLine(c, &pending, &line)) {
      const qsizetype space = line.indexOf(' ');
      const QByteArray verb = (space < 0 ? line : line.left(space)).toUpper();
      const QByteArray arg = space < 0 ? QByteArray() : line.mid(space + 1);
      if (verb == "USER") {
        sendAll(c, "331 password\r\n");
      } else if (verb == "PASS") {
        sendAll(c, "230 in\r\n");
      } else if (verb == "PWD") {
        sendAll(c, "257 \"/\"\r\n");
      } else if (verb == "CWD" || verb == "TYPE" || verb == "OPTS" || verb == "NOOP") {
        sendAll(c, "200 ok\r\n");
      } else if (verb == "QUIT") {
        sendAll(c, "221 bye\r\n");
        break;
      } else if (verb == "FEAT") {
        QByteArray r = "211-Features:\r\n";
        for (const QByteArray& l : s.feat) r += (l.startsWith("211-") ? l : " " + l) + "\r\n";
        sendAll(c, r + "211 End\r\n");
      } else if (verb == "MLST") {
        QByteArray r = "250-Listing " + arg + "\r\n";
        for (const QByteArray& l : s.mlst) r += (l.startsWith("250-") ? l : " " + l) + "\r\n";
        sendAll(c, r + "250 End\r\n");
      } else if (verb == "MDTM") {
        sendAll(c, s.mdtm.isEmpty() ? QByteArray("550 no time\r\n") : "213 " + s.mdtm + "\r\n");
      } else if (verb == "SIZE") {
        sendAll(c, "213 13\r\n");
      } else if (verb == "REST") {
        sendAll(c, "350 ok\r\n");
      } else if (verb == "EPSV" || verb == "PASV") {
        closePassive();
        int p = 0;
        passive = listenOn(&p);
        if (passive < 0) {
          sendAll(c, "425 no\r\n");
        } else if (verb == "EPSV") {
          sendAll(c, "229 Entering Extended Passive Mode (|||" + QByteArray::number(p) + "|)\r\n");
        } else {
          sendAll(c, "227 Entering Passive Mode (127,0,0,1," + QByteArray::number(p / 256) + "," +
                         QByteArray::number(p % 256) + ")\r\n");
        }
      } else if (verb == "NLST") {
        if (s.refuseMask && !arg.isEmpty()) {
          closePassive();
          sendAll(c, "550 no masks here\r\n");
          continue;
        }
        pollfd p{passive, POLLIN, 0};
        if (passive < 0 || ::poll(&p, 1, 5000) <= 0) {
          closePassive();
          sendAll(c, "425 no data connection\r\n");
          continue;
        }
        const int d = ::accept(passive, nullptr, nullptr);
        closePassive();
        sendAll(c, "150 names\r\n");
        if (d >= 0) {
          sendAll(d, s.listing);
          ::close(d);
        }
        sendAll(c, "226 done\r\n");
      } else {
        sendAll(c, "502 not here\r\n");
      }
    }
    closePassive();
  }

  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  FtpScript script_;
};

}  // namespace lomerin::fuzzing

#pragma once
// The SFTP session's connection, shared by its two halves: SftpConnect.cpp
// makes it (the TCP connection or the proxy tunnel, the SSH handshake, the
// host key, the login), SftpSession.cpp runs the file operations on it.
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <chrono>

#include "transport/SftpSession.h"

namespace lomerin {

inline qint64 nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// An SFTP status code in words, for the support line of a message.
QString sftpStatusText(int code);

struct SftpSession::Link {
  ssh_session ssh = nullptr;
  sftp_session sftp = nullptr;
  int fd = -1;
  ~Link() {
    if (sftp) sftp_free(sftp);
    if (ssh) {
      ssh_disconnect(ssh);
      ssh_free(ssh);
    }
    // libssh leaves a socket handed over with SSH_OPTIONS_FD open.
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace lomerin

#pragma once
// An SFTP connection object over libssh. open() connects, checks the
// server's host key against the expected fingerprint before anything of the
// account is sent, logs in with the password (or answers keyboard-
// interactive prompts with it when the server offers only those) and starts
// the SFTP channel. Each operation runs on a helper thread while the calling
// thread calls processEvents about every 50 ms and delivers onProgress, so
// the object can be used from the window thread or from a background thread
// alike. A connection that shows no sign of life for the time-out is cut.
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "transport/ExchangeSession.h"
#include "transport/ProxyTunnel.h"

namespace lomerin {

class TransportLog;

struct SftpConfig {
  QString host;
  int port = 22;
  QString user;
  QString password;
  // "SHA256:" + base64 of the SHA-256 of the host key, as OpenSSH shows it
  // (trailing '=' padding is ignored). An empty value refuses every server.
  QString hostKeyFingerprint;
  // Answer keyboard-interactive prompts with the password when the server
  // offers no password method. Off: password only.
  bool allowKeyboardInteractive = true;
  int timeoutMs = 60000;
  // The way to the server: directly, or through a SOCKS proxy or an HTTP
  // tunnel; the FTP proxy kind cannot carry SFTP and is refused with the
  // reason. The host key is checked the same way either way.
  ProxyRoute proxy;
  // Skipped names, failures and the course of the connection; empty: none.
  QString logPath;
  std::function<void()> processEvents;
  // Pipelining of downloads.
  int requestsInFlight = 32;
  int readBlock = 32768;
  int writeBlock = 32768;
  // A listing whose names come to more than this is refused: a server that
  // sends entries without end must not hold the exchange for ever.
  qint64 listLimitBytes = 16 << 20;
};

class SftpSession : public ExchangeSession {
 public:
  explicit SftpSession(SftpConfig config = {});
  ~SftpSession() override;
  SftpSession(const SftpSession&) = delete;
  SftpSession& operator=(const SftpSession&) = delete;

  // Takes effect at the next open().
  void setConfig(SftpConfig config);
  const SftpConfig& config() const { return config_; }

  // Closes an open connection first. On failure errorText() tells why and
  // the object is closed.
  bool open();
  // The fingerprint the server showed at the last open(), also when it did
  // not match.
  QString serverFingerprint() const { return serverFingerprint_; }

  Kind kind() const override { return Kind::Sftp; }
  bool isOpen() const override { return open_; }
  bool changeFolder(const QString& folder) override;
  bool size(const QString& path, RemoteFileInfo* info) override;
  bool fetch(const QString& path, const QString& localPath,
             const TransferLimits& limits = TransferLimits()) override;
  // Overwrites the remote file.
  bool put(const QString& localPath, const QString& path) override;
  // Writes at the end of the remote file, creating it when missing.
  bool append(const QString& localPath, const QString& path) override;
  bool remove(const QString& path) override;
  // The link's own attributes: "no such file" free.
  NameState nameState(const QString& path) override;
  // The protocol's rename, which a server following it refuses when the
  // new name exists; the name is looked up first for servers that replace.
  bool rename(const QString& from, const QString& to) override;
  // Regular entries of the mask's folder whose names match its last part;
  // not recursive, folders left out.
  bool list(const QString& mask, QStringList* names) override;
  // "modify=YYYYMMDDhhmmss" of the file's modification time in UTC, the
  // form an FTP server gives in MLST; empty on failure.
  QString modificationText(const QString& path) override;
  void close() override;
  QString errorText() const override;

 private:
  struct Link;
  // guard: the time bounds of a transfer, checked while the job runs.
  bool run(const std::function<bool()>& job, TransferGuard* guard = nullptr);
  bool connectJob();
  bool fetchJob(const QString& path, const QString& localPath, TransferGuard& guard);
  bool uploadJob(const QString& localPath, const QString& path, bool append);
  // "host:port", as the messages name the server.
  QString server() const { return QStringLiteral("%1:%2").arg(config_.host).arg(config_.port); }
  bool failSftp(const QString& what, const QString& path);
  void fail(const QString& text);
  void setError(const QString& text);
  void touch();
  void progress(qint64 done, qint64 total);
  void closeLink();

  SftpConfig config_;
  std::unique_ptr<TransportLog> log_;
  std::unique_ptr<Link> link_;
  bool busy_ = false;
  QString serverFingerprint_;
  // Shared with the helper thread: a call made while an operation runs (from
  // processEvents) reads the open flag and sets the error text beside it.
  std::atomic<bool> open_{false};
  mutable std::mutex errorMutex_;
  QString error_;
  std::atomic<int> socket_{-1};
  std::atomic<qint64> activity_{0};
  std::atomic<bool> timedOut_{false};
  // Set when the time bounds cut the connection; cutReason_ (under
  // errorMutex_) says why.
  std::atomic<bool> guardCut_{false};
  // Set when `cancelled` asked the operation to end.
  std::atomic<bool> cancelled_{false};
  QString cutReason_;
  std::atomic<qint64> moved_{0};
  std::atomic<qint64> progressDone_{-1};
  std::atomic<qint64> progressTotal_{0};
};

}  // namespace lomerin

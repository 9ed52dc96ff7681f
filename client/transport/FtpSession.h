#pragma once
// An FTP connection object: one control connection, logged in once and kept
// between operations until close(). Built on libcurl; every operation runs
// on the calling thread and calls processEvents about every 50 ms while it
// waits, so a window stays responsive. The object knows nothing of the
// program's settings: the opener fills an FtpConfig.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "transport/ExchangeSession.h"
#include "transport/ProxyTunnel.h"

namespace lomerin {

class TransportLog;

// The connection kinds of the proxy setting, by their stored index.
enum class FtpProxyKind {
  None = 0,
  FtpProxy = 1,  // connect to the proxy and log in as "user@host"
  Socks4 = 2,
  Socks4A = 3,
  Socks5 = 4,
  HttpTunnel = 5,  // HTTP CONNECT
};

// Authorisation at an HTTP tunnel, by its stored index.
enum class HttpProxyAuth { Detect = 0, None = 1, Basic = 2, Digest = 3, Ntlm = 4 };

struct FtpConfig {
  QString host;
  int port = 21;
  QString user;
  QString password;
  bool activeMode = false;  // data connections: PORT/EPRT instead of PASV/EPSV

  // Any other index (such as 6 "Свой Сервер") connects directly.
  int proxyKind = 0;
  int proxyAuth = 1;  // HttpProxyAuth, for the HTTP tunnel only
  QString proxyHost;
  int proxyPort = 0;
  QString proxyLogin;
  QString proxyPassword;
  // The stored proxy password could not be read (its key is gone): the
  // session refuses to offer the proxy an empty one.
  bool proxyPasswordUnreadable = false;

  // list() writes the server's answer here and reads it back. A second
  // connection that may list at the same time (the status thread) needs a
  // name of its own, or the two answers would mix.
  QString workingFolder;
  QString listFileName = QStringLiteral("filelist.tmp");
  // A listing longer than this is refused: a server that sends names
  // without end must not fill the disk or the memory.
  qint64 listLimitBytes = 16 << 20;
  // The protocol log; empty for none. The program passes programFolder + "/ftp.log".
  QString logPath;
  // Connecting, each server reply and a stalled transfer are bounded by it.
  int timeoutSeconds = 45;
  // Called regularly while an operation waits; may be empty.
  std::function<void()> processEvents;
};

class FtpSession : public ExchangeSession {
 public:
  explicit FtpSession(FtpConfig config = {});
  ~FtpSession() override;
  FtpSession(const FtpSession&) = delete;
  FtpSession& operator=(const FtpSession&) = delete;

  // New settings take effect at the next operation. A connection made with
  // another server, account or proxy is closed: isOpen() is false and the
  // next connect() logs in anew. The same settings keep the connection.
  void setConfig(FtpConfig config);
  const FtpConfig& config() const { return config_; }

  // Connects and logs in. When already open, returns true without a new
  // login. On failure errorText() tells why.
  bool connect();

  Kind kind() const override { return Kind::Ftp; }
  bool isOpen() const override { return open_; }
  bool changeFolder(const QString& folder) override;
  bool size(const QString& name, RemoteFileInfo* info) override;
  bool fetch(const QString& name, const QString& localPath,
             const TransferLimits& limits = TransferLimits()) override;
  bool put(const QString& localPath, const QString& name) override;
  bool append(const QString& localPath, const QString& name) override;
  bool remove(const QString& name) override;
  // SIZE: 213 taken, "file not found" (550) free.
  NameState nameState(const QString& name) override;
  // RNFR and RNTO once nameState(to) is Free.
  bool rename(const QString& from, const QString& to) override;
  // A server that refuses NLST with the mask is asked for the whole folder
  // and the names are filtered with the mask here; a folder the server
  // answers with 450 or 550 has no files: true with no names.
  bool list(const QString& mask, QStringList* names) override;
  // The reply lines to FEAT and MLST of the name (MLST only when FEAT
  // offers it), one a line, as the server sent them; when they hold no
  // "modify=", the MDTM time as "modify=YYYYMMDDhhmmss" (UTC).
  QString modificationText(const QString& name) override;
  void close() override;
  QString errorText() const override { return error_; }

  // The folder of the last successful changeFolder; empty for the login folder.
  QString currentFolder() const { return folder_; }

 private:
  struct Transfer;
  bool perform(Transfer& t);
  bool upload(const QString& localPath, const QString& name, bool append);
  // SIZE as a command of its own (a NOBODY transfer would add REST 0):
  // true when the server answered; *code is its reply code, *bytes the
  // size when the reply is 213 with a number, else -1. False when the
  // command could not be sent or answered (the line dropped); *stopped
  // then tells whether the operation was cancelled.
  bool sizeCommand(const QString& name, int* code, qint64* bytes, bool* stopped = nullptr);
  // The text of a refusal of SIZE, as a failed transfer would tell it.
  void failSize(const QString& name, int code);
  // One NLST (no mask: the whole folder) into bytes; a refusal on a live
  // connection is true with no bytes and its reply code in refusal.
  bool nameList(const QString& mask, QByteArray* bytes, int* refusal);
  QByteArray urlFor(const QString& name, bool folderOnly) const;
  QByteArray remoteBytes(const QString& text) const;
  QString remoteText(const QByteArray& bytes) const;
  // A file's name as the server knows it: the bytes the last listing gave
  // for it, else the name in the server's code page.
  QByteArray fileBytes(const QString& name) const;
  QString listedText(const QByteArray& bytes) const;
  bool checkName(const QString& name);
  // A path for a command sent before the transfer's CWD: the name in the
  // current folder, from the server's root ("/" the login folder told by
  // PWD); empty when that folder is not known.
  QByteArray absoluteBytes(const QByteArray& nameBytes) const;
  // Logs in when the login folder is not known yet and the current folder
  // is not given from the root; false when that login fails.
  bool learnLoginFolder();
  // One file command (DELE, RNFR, RNTO) whose reply must begin with the
  // digit `expect`, served and stoppable like a transfer (see remove).
  bool fileCommand(const QByteArray& verb, const QByteArray& nameBytes, char expect, const QString& name);
  void fail(const QString& text);
  // The SOCKS proxy or HTTP tunnel of the settings (default port 1080).
  ProxyRoute proxyRoute() const;
  void debugLine(int type, const char* data, size_t size);
  static int debugCallback(void* handle, int type, char* data, size_t size, void* self);

  FtpConfig config_;
  struct Handles;
  std::unique_ptr<Handles> curl_;
  bool open_ = false;
  bool busy_ = false;
  bool utf8Names_ = true;
  // Whether the last TYPE sent on this login was TYPE I (commands of our
  // own that need binary mode send it when it was not).
  bool binaryType_ = false;
  bool loginSeen_ = false;  // a USER went out during the operation
  QString folder_;
  QHash<QString, QByteArray> listedBytes_;
  QString error_;
  QString lastReply_;
  // The login folder the server told (PWD), as libcurl keeps it.
  QByteArray entryPath_;
  // The replies to the file commands of the current transfer, in order,
  // and whether one is awaited.
  QStringList fileReplies_;
  bool fileReplyAwaited_ = false;
  // The HTTP proxy's status line, and whether the server sent any reply,
  // during the current operation.
  QString proxyAnswer_;
  bool serverAnswered_ = false;
  QString partialLine_[3];
  // Reply capture of modificationText.
  bool capturing_ = false;
  QStringList captured_;
  // The size the last operation read (size() of a name in a folder): a
  // fetch of that very file right after it compares what arrives with it
  // instead of asking again. Any other operation forgets it.
  struct KnownSize {
    QString folder;
    QString name;
    qint64 bytes = -1;
  } known_;
  std::unique_ptr<TransportLog> log_;
};

}  // namespace lomerin

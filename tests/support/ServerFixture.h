#pragma once
// Real servers for the exchange tests, each a child process listening on
// 127.0.0.1 only, with its own temporary folder. A server is stopped when
// its object is destroyed; the process also ends by itself when the test
// process ends or after 15 minutes.
//
//   FtpServer ftp;                       // pyftpdlib, one account
//   ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
//   writeFile(ftp.path("PriceOb.abf"), bytes);   // the server's root = login folder
//   FtpConfig cfg; cfg.host = ftp.host(); cfg.port = ftp.port();
//   cfg.user = ftp.user(); cfg.password = ftp.password();
//   ftp.commands();                      // every command received, "PASS ****"
//
//   SftpServer sftp;                     // paramiko, fresh ECDSA host key
//   sftp.start(); sftp.fingerprint();    // "SHA256:..." as the client checks it
//   sftp.events();                       // "auth password anna ok", ...
//
//   SocksProxy socks; HttpProxy http;    // dante, tinyproxy: false from start()
//                                        // with error() naming the missing program
//   SocksAccountProxy acc("login", "pw"); // SOCKS with an account, and SOCKS4A
//   Sshd sshd;                           // OpenSSH, password account, root only
//
// Options change the account or make the server misbehave on purpose
// (cut a download half-way, list names no server should send, ...).
// start() returns false with error() when the server cannot start;
// FtpServer and SftpServer need /usr/bin/python3 with pyftpdlib and paramiko.
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace lomerin::test {

// The stdout lines of a started server process and its life.
class ServerProcess {
 public:
  ServerProcess();
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts program with args; waits until it printed "PORT <n>" (when
  // portFromOutput) or until `port` accepts connections.
  bool launch(const QString& program, const QStringList& args, bool portFromOutput, int port = 0);
  void stop();
  bool running() const;
  int port() const { return port_; }
  QString error() const { return error_; }
  // The process id; 0 when not running.
  qint64 pid() const;
  // The value printed as "<key> <value>" before the port line.
  QString printed(const QString& key) const;
  QString folder() const { return dir_.path(); }

 private:
  std::unique_ptr<QProcess> process_;
  QTemporaryDir dir_;
  QStringList lines_;
  QString error_;
  int port_ = 0;
};

struct FtpServerOptions {
  QString user = QStringLiteral("apteka");
  QString password = QStringLiteral("Ftp-Secret-7391");
  // RETR sends only this many bytes, then cuts both connections
  // (dropWithSuccess false) or closes the data connection and reports
  // the transfer complete (true). -1: normal.
  qint64 dropRetrAfter = -1;
  bool dropWithSuccess = false;
  // Added to every NLST answer.
  QStringList extraListedNames;
  // false: MLST answers without the modify fact.
  bool modifyFact = true;
  // false: MDTM is refused.
  bool mdtm = true;
  // true: names travel in Windows-1251 and FEAT offers no UTF8.
  bool windows1251Names = false;
  // Hostile servers. SIZE answers this for every file (whose name matches
  // announceMask); -1: the true size, -2: SIZE is refused (no size told).
  qint64 announceSize = -1;
  QString announceMask = QStringLiteral("*");
  // RETR sends zeros without end.
  bool retrZeros = false;
  // RETR sends the file at this many bytes a second; 0: at full speed.
  int dripRate = 0;
  // The zeros and the drip stop after this many seconds in any case.
  int faultSeconds = 60;
  // The refusal of SIZE and RETR of a missing file, with "\\xHH" for any byte
  // (control characters a reply should never carry); empty: normal.
  QString retrRefusal;
  // Uploads whose name matches faultMask: keep only this many bytes and
  // report the transfer complete; or, past this many bytes received (all
  // written), cut the control connection before confirming. -1: normal.
  qint64 storKeep = -1;
  qint64 storDropAfter = -1;
  QString faultMask = QStringLiteral("*.zak*");  // order files, also under a temporary name
  // false: NLST does not expand masks (pyftpdlib's own way): "NLST *.12"
  // is answered "550 No such file or directory".
  bool patterns = true;
  // A slow server: each of these commands ("SIZE", "RNTO") waits this many
  // milliseconds before it is carried out, also for a client gone meanwhile.
  QMap<QString, int> delays;
  // Once any upload is complete, a file of this name appears in the root
  // folder (another workstation taking the name); empty: none.
  QString occupyName;
  // RNTO renames, then the connection is cut before the answer.
  bool dropAfterRename = false;
  // The N-th FEAT (over all connections) is answered, then the connection
  // is closed; 0: never.
  int dropAfterFeat = 0;
  // The first DELE of a name matching deleMask cuts the connection before
  // it answers: "before" the file is deleted or "after"; empty: normal.
  QString dropDele;
  QString deleMask = QStringLiteral("*");
  // This many names that do not exist added to every NLST answer, each
  // listedManyForm with its number in "%d" (as Python's % formats it).
  int listedMany = 0;
  QString listedManyForm = QStringLiteral("missing%06d.txt");
  // Every connection served by a thread of its own: two clients' commands
  // interleave, and one client's delayed command holds only that client.
  bool threaded = false;
};

class FtpServer {
 public:
  explicit FtpServer(FtpServerOptions options = {});
  // Take effect at the next start().
  void setOptions(FtpServerOptions options) { options_ = std::move(options); }
  bool start();
  void stop() { process_.stop(); }
  QString host() const { return QStringLiteral("127.0.0.1"); }
  int port() const { return process_.port(); }
  QString user() const { return options_.user; }
  QString password() const { return options_.password; }
  // The login folder (the server's "/"); files put here are served.
  QString root() const { return root_; }
  QString path(const QString& relative) const { return root_ + QLatin1Char('/') + relative; }
  // The commands received so far, in order, from every connection.
  QStringList commands() const;
  QString error() const { return process_.error(); }

 private:
  FtpServerOptions options_;
  ServerProcess process_;
  QString root_;
};

struct SftpServerOptions {
  QString user = QStringLiteral("apteka");
  QString password = QStringLiteral("Sftp-Secret-5820");
  enum class Auth { Password, KeyboardInteractive, Both };
  Auth auth = Auth::Password;
  // A read past this offset closes the connection; -1: normal.
  qint64 dropReadAfter = -1;
  // A read past this offset is never answered; -1: normal.
  qint64 stallReadAfter = -1;
  // Hostile servers. The size every file's attributes give (of the names
  // that match announceMask); -1: the true size. Reads past the real end
  // answer with zeros.
  qint64 announceSize = -1;
  QString announceMask = QStringLiteral("*");
  // Every read is answered after this many milliseconds with at most
  // readChunk bytes (0: in full): replies that trickle in.
  int replyDelayMs = 0;
  int readChunk = 0;
  // Added to every folder listing (as files of one byte).
  QStringList extraListedNames;
  // Files whose name matches faultMask: keep only this many bytes and answer
  // later writes OK; or close the connection after a write that reaches past
  // this offset (the write itself is made). -1: normal.
  qint64 writeKeep = -1;
  qint64 dropWriteAfter = -1;
  // A write reaching past this offset is never answered. -1: normal.
  qint64 stallWriteAfter = -1;
  QString faultMask = QStringLiteral("*.zak*");  // order files, also under a temporary name
  // A slow server: "stat" (also lstat) and "rename" wait this many
  // milliseconds before they are carried out, also for a client gone
  // meanwhile. events() has "rename begun ..." and "rename done".
  QMap<QString, int> delays;
  // Once a file written to is closed (occupyAtRename: when a rename is
  // asked for, just before it is made), a file of this name appears in the
  // root folder; empty: none.
  QString occupyName;
  bool occupyAtRename = false;
  // A rename is made, then the connection is closed before the answer.
  bool dropAfterRename = false;
  // A rename replaces a file of the new name (POSIX rename, as some servers
  // do); false: refused, as the protocol has it and OpenSSH does.
  bool renameReplaces = false;
  // The first remove of a name matching removeMask closes the connection
  // before it is answered: "before" the file is removed or "after"; empty: normal.
  QString dropRemove;
  QString removeMask = QStringLiteral("*");
  // This many names that do not exist added to every listing (see FtpServerOptions).
  int listedMany = 0;
  QString listedManyForm = QStringLiteral("missing%06d.txt");
  // Every file request (opendir, stat, open, remove) into events() as
  // "request SECONDS OP PATH": what a client costs the server.
  bool logRequests = false;
};

class SftpServer {
 public:
  explicit SftpServer(SftpServerOptions options = {});
  bool start();
  void stop() { process_.stop(); }
  QString host() const { return QStringLiteral("127.0.0.1"); }
  int port() const { return process_.port(); }
  QString user() const { return options_.user; }
  QString password() const { return options_.password; }
  // The host key's fingerprint, "SHA256:" + base64 without padding.
  QString fingerprint() const { return process_.printed(QStringLiteral("FINGERPRINT")); }
  // The login folder; remote paths are relative to it.
  QString root() const { return root_; }
  QString path(const QString& relative) const { return root_ + QLatin1Char('/') + relative; }
  // Connections and authentication attempts so far ("connection",
  // "auth none anna", "auth password anna ok", "auth keyboard-answer 1 ok").
  QStringList events() const;
  QString error() const { return process_.error(); }

 private:
  SftpServerOptions options_;
  ServerProcess process_;
  QString root_;
};

// Debian's vsftpd, as suppliers run it: chrooted in the test's folder (the
// server's "/"), MDTM but no MLST, masks expanded by NLST, passive mode on
// 127.0.0.1. It logs in the account "anonymous" (any password) with the
// rights to read, write, rename and delete: chroot needs root, and local
// accounts would need the system's users. start() is false with error()
// when vsftpd is not installed or the tests do not run as root.
struct VsftpdOptions {
  // utf8_filesystem: FEAT offers UTF8 (names on the disk are taken as UTF-8).
  bool utf8Filesystem = true;
  // anon_max_rate in bytes a second; 0: no limit (a slow line to cut).
  int maxRate = 0;
  // Every command into commands() (log_ftp_protocol), with its time.
  bool logCommands = false;
  int maxClients = 64;
};

class Vsftpd {
 public:
  explicit Vsftpd(VsftpdOptions options = {}) : options_(options) {}
  bool start();
  // With logCommands: the commands received, "SECONDS COMMAND" ("PASS" without
  // its word), in order.
  QStringList commands() const;
  // Kills the server's session processes (the line of every client drops
  // at once, control and data connection alike); the server goes on
  // listening. Returns how many were killed.
  int cutSessions();
  void stop() { process_.stop(); }
  QString host() const { return QStringLiteral("127.0.0.1"); }
  int port() const { return process_.port(); }
  QString user() const { return QStringLiteral("anonymous"); }
  QString password() const { return QStringLiteral("apteka@"); }
  QString root() const { return root_; }
  QString path(const QString& relative) const { return root_ + QLatin1Char('/') + relative; }
  QString error() const;
  static QString program();  // empty when vsftpd is not installed

 private:
  VsftpdOptions options_;
  ServerProcess process_;
  QString root_;
};

// A SOCKS proxy (dante; SOCKS 4, 4A and 5) that lets loopback clients
// connect to loopback ports, without authentication.
class SocksProxy {
 public:
  bool start();
  QString host() const { return QStringLiteral("127.0.0.1"); }
  int port() const { return process_.port(); }
  QString error() const;
  static QString program();  // empty when dante is not installed

 private:
  ServerProcess process_;
};

// A SOCKS proxy for the proxy account, which dante cannot serve (it takes
// only the system's users and does not speak SOCKS4A): SOCKS5 asks for the
// login and password (RFC 1929), SOCKS4/4A take the login as user ID.
// events(): "auth <login> ok|failed" per SOCKS5 attempt, "socks4 <id>
// <address>" or "socks4a <id> <host name>" per SOCKS4 request.
class SocksAccountProxy {
 public:
  SocksAccountProxy(QString login, QString password);
  bool start();
  QString host() const { return QStringLiteral("127.0.0.1"); }
  int port() const { return process_.port(); }
  QString login() const { return login_; }
  QString password() const { return password_; }
  QStringList events() const;
  QString error() const { return process_.error(); }

 private:
  QString login_, password_;
  ServerProcess process_;
};

// An HTTP proxy that allows CONNECT to any loopback port (tinyproxy).
// With a login set it asks for Basic authorisation.
class HttpProxy {
 public:
  explicit HttpProxy(QString login = {}, QString password = {});
  bool start();
  QString host() const { return QStringLiteral("127.0.0.1"); }
  int port() const { return process_.port(); }
  QString login() const { return login_; }
  QString password() const { return password_; }
  QString error() const;
  static QString program();  // empty when tinyproxy is not installed

 private:
  QString login_, password_;
  ServerProcess process_;
};

// An HTTP proxy that answers CONNECT wrongly: Garbage (not HTTP at all) or
// CloseAfterYes ("200 Connection established", then the line closed).
class BadHttpProxy {
 public:
  enum class Mode { Garbage, CloseAfterYes };
  explicit BadHttpProxy(Mode mode) : mode_(mode) {}
  bool start();
  QString host() const { return QStringLiteral("127.0.0.1"); }
  int port() const { return process_.port(); }
  QString error() const { return process_.error(); }

 private:
  Mode mode_;
  ServerProcess process_;
};

// Debian's OpenSSH sshd as a supplier runs it, with one password account
// of its own (never a system user) and the internal SFTP server; the
// account's home folder is its root. Needs root (a mount namespace).
class Sshd {
 public:
  bool start();
  QString host() const { return QStringLiteral("127.0.0.1"); }
  int port() const { return process_.port(); }
  QString user() const { return QStringLiteral("lomerin"); }
  QString password() const { return QStringLiteral("Sshd-Secret-55"); }
  // "SHA256:..." of its host key.
  QString fingerprint() const { return fingerprint_; }
  QString path(const QString& relative) const;
  QString error() const;
  static QString program();  // empty when sshd is not installed

 private:
  ServerProcess process_;
  QString fingerprint_;
  QString setupError_;
};

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
int freeLoopbackPort();

}  // namespace lomerin::test

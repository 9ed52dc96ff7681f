/*
 * Starts the servers and proxies that exchange tests talk to, as child processes on the loopback
 * address, and reads back what they recorded. The wrapper classes turn their options into script
 * arguments or a configuration file and hand them to one ServerProcess, which owns the child, its
 * temporary folder, its port and its error text. The Python scripts pick a port and print it,
 * while the installed daemons get a port chosen here and run under supervise.py. Paths, ports and
 * journals have meaning once start() has returned true; the journals are files in the temporary
 * folder, so they can be read for as long as the wrapper object lives.
 */
#include "support/ServerFixture.h"

#include <QDateTime>
#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <functional>

#ifndef LOMERIN_SOURCE_DIR
// Fallback for a build that does not define the source folder: script paths are then relative to
// the directory the tests are run from.
#define LOMERIN_SOURCE_DIR "."
#endif

namespace lomerin::test {

namespace {

// Handed to each script, as --limit or as the first argument of supervise.py: 900 seconds.
constexpr int kLifeSeconds = 15 * 60;
// launch() spends this budget twice, once for the process to start and once for its port to
// answer, so one failing launch can take about a minute.
constexpr int kStartMs = 30000;
const QString kPython = QStringLiteral("/usr/bin/python3");

// The environment variable wins over the folder compiled in, so a built test binary can be pointed
// at another source tree without a rebuild.
QString scriptPath(const QString& name) {
  const QString env = qEnvironmentVariable("LOMERIN_SOURCE_DIR");
  const QString root = env.isEmpty() ? QStringLiteral(LOMERIN_SOURCE_DIR) : env;
  return root + QStringLiteral("/tests/servers/") + name;
}

// The arguments of a slow server and of a name another file takes.
QStringList slowAndOccupied(const QMap<QString, int>& delays, const QString& occupyName) {
  // Each delay becomes a pair of arguments: an entry "SIZE" with 500 gives --delay SIZE=500. An
  // empty map and an empty name add nothing.
  QStringList args;
  for (auto d = delays.cbegin(); d != delays.cend(); ++d)
    args << QStringLiteral("--delay") << d.key() + u'=' + QString::number(d.value());
  if (!occupyName.isEmpty()) args << QStringLiteral("--occupy") << occupyName;
  return args;
}

// Tests for a listener by really connecting, then closes without sending a byte. The server
// therefore sees one short extra connection for a successful probe, which a test that counts
// connections has to allow for.
bool portAccepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(quint16(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A file that cannot be opened gives an empty list, just like an empty file, so a journal that is
// not written yet reads as "nothing happened so far". Blank lines are dropped.
QStringList readLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList out = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  return out;
}

// The order of the candidates is the order of preference; an empty result means that none of them
// is an executable file.
QString findProgram(const QStringList& candidates) {
  for (const QString& c : candidates)
    if (QFileInfo(c).isExecutable()) return c;
  return {};
}

}  // namespace

// Binding with port 0 makes the kernel pick a free port, and getsockname tells which. The socket
// is closed before returning, so the port is free but not reserved. Returns 0 when a socket call
// fails.
int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// ---------------------------------------------------------------- process

ServerProcess::ServerProcess() = default;

// Members are destroyed in reverse order, which would remove dir_ before process_. Stopping here
// ends the child first, while its folder still exists.
ServerProcess::~ServerProcess() { stop(); }

// 0 stands for "no process", which cutSessions() relies on to leave early.
qint64 ServerProcess::pid() const { return running() ? process_->processId() : 0; }

bool ServerProcess::running() const { return process_ && process_->state() == QProcess::Running; }

// The space belongs to the match, so a key does not match a longer word that begins with it. For
// the key FINGERPRINT the line "FINGERPRINT SHA256:ab" is cut at 12, leaving "SHA256:ab". The
// first matching line wins, and a key that was not printed gives an empty string.
QString ServerProcess::printed(const QString& key) const {
  for (const QString& line : lines_)
    if (line.startsWith(key + QLatin1Char(' '))) return line.mid(key.size() + 1).trimmed();
  return {};
}

// Ends an earlier child and forgets its lines, error and port, then starts the new one and polls
// until its port accepts a connection. With portFromOutput the port comes from a "PORT n" line;
// otherwise the caller has already put `port` into the server's configuration. The temporary
// folder is left as it is, so files from an earlier start remain. On failure the child is gone and
// error() says why.
bool ServerProcess::launch(const QString& program, const QStringList& args, bool portFromOutput, int port) {
  stop();
  lines_.clear();
  error_.clear();
  port_ = 0;
  process_ = std::make_unique<QProcess>();
  process_->setProgram(program);
  process_->setArguments(args);
  // Stderr is kept apart so that warnings cannot get mixed into the stdout lines that are searched
  // for the port, and so that the failure message can quote them.
  process_->setProcessChannelMode(QProcess::SeparateChannels);
  // The server goes when this process goes, whatever the reason.
  process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  process_->start();
  if (!process_->waitForStarted(kStartMs)) {
    error_ = QStringLiteral("%1 does not start: %2").arg(program, process_->errorString());
    return false;
  }
  // A fresh budget that does not include the time waitForStarted() took.
  QDeadlineTimer deadline(kStartMs);
  // Holds an unfinished line between reads. If the output arrives as "FINGERPRINT x" with its line
  // end and "POR", then "T 2121" with its line end, the first line is taken at once and "POR"
  // waits here for its rest.
  QByteArray pending;
  while (!deadline.hasExpired()) {
    if (portFromOutput) {
      // The short wait returns as soon as output comes and otherwise lets the loop look at the
      // deadline and the process again after 50 ms.
      process_->waitForReadyRead(50);
      pending += process_->readAllStandardOutput();
      qsizetype nl;
      while ((nl = pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
        pending.remove(0, nl + 1);
        lines_ << line;
        // "PORT 2121" gives 2121. Text that is no number gives 0, and the loop goes on waiting,
        // because the check below wants a port above 0.
        if (line.startsWith(QLatin1String("PORT "))) port_ = line.mid(5).toInt();
      }
      // The printed line alone is not enough: the port must also answer, so a caller may connect
      // as soon as launch() returns. Output printed after this moment is not collected, so values
      // wanted through printed() must come no later than the port line.
      if (port_ > 0 && portAccepts(port_)) return true;
    } else {
      if (portAccepts(port)) {
        port_ = port;
        return true;
      }
      // A closed loopback port refuses at once, so without this pause the loop would spin at full
      // speed.
      QThread::msleep(30);
    }
    // With portFromOutput the wait above has noticed an exit, so a script that fails early, for
    // instance on a missing module, does not use up the 30 seconds.
    if (process_->state() != QProcess::Running) break;
  }
  // Gives a dying process a moment to finish, so that its last words are in the pipes before they
  // are read.
  process_->waitForFinished(200);
  // Must be built before stop(), which deletes the QProcess together with its unread output.
  error_ = QStringLiteral("%1 did not come up: %2")
               .arg(QFileInfo(program).fileName(),
                    QString::fromUtf8(process_->readAllStandardError() + process_->readAllStandardOutput())
                        .trimmed());
  stop();
  return false;
}

// Asks with SIGTERM and waits 3 seconds, then uses SIGKILL and waits up to 3 more, so the call can
// block for about 6 seconds. Calling it again does nothing. port_ and error_ are kept on purpose
// of use: launch() calls this after setting the error that callers read.
void ServerProcess::stop() {
  if (!process_) return;
  if (process_->state() != QProcess::NotRunning) {
    process_->terminate();
    if (!process_->waitForFinished(3000)) {
      process_->kill();
      process_->waitForFinished(3000);
    }
  }
  process_.reset();
}

// -------------------------------------------------------------------- FTP

FtpServer::FtpServer(FtpServerOptions options) : options_(std::move(options)) {}

// Creates the root folder and translates the options into arguments of ftp_server.py, mostly
// leaving out those that stand at their normal value. root_ is empty until this runs, so path() is
// usable only afterwards. Since mkpath accepts an existing folder, files put there survive a stop
// and a new start.
bool FtpServer::start() {
  root_ = process_.folder() + QStringLiteral("/root");
  QDir().mkpath(root_);
  QStringList args = {scriptPath(QStringLiteral("ftp_server.py")),
                      QStringLiteral("--root"), root_,
                      QStringLiteral("--user"), options_.user,
                      QStringLiteral("--password"), options_.password,
                      QStringLiteral("--limit"), QString::number(kLifeSeconds),
                      QStringLiteral("--journal"), process_.folder() + QStringLiteral("/journal.txt")};
  // 0 is a real limit here, a cut before the first byte, so only a negative value means normal.
  // The same holds for storKeep and storDropAfter below.
  if (options_.dropRetrAfter >= 0)
    args << QStringLiteral("--drop-retr-after") << QString::number(options_.dropRetrAfter)
         << QStringLiteral("--drop-style")
         << (options_.dropWithSuccess ? QStringLiteral("short") : QStringLiteral("cut"));
  for (const QString& name : options_.extraListedNames) args << QStringLiteral("--listed-name") << name;
  if (!options_.modifyFact) args << QStringLiteral("--no-modify-fact");
  if (!options_.mdtm) args << QStringLiteral("--no-mdtm");
  if (options_.windows1251Names) args << QStringLiteral("--names") << QStringLiteral("cp1251");
  // -1 is left out as the normal case, while -2 is passed on to the script as the request to
  // refuse SIZE; 0 and above are sizes to announce.
  if (options_.announceSize >= 0 || options_.announceSize == -2)
    args << QStringLiteral("--announce-size") << QString::number(options_.announceSize)
         << QStringLiteral("--announce-mask") << options_.announceMask;
  if (options_.retrZeros) args << QStringLiteral("--retr-zeros");
  if (options_.dripRate > 0) args << QStringLiteral("--drip-rate") << QString::number(options_.dripRate);
  args << QStringLiteral("--fault-time") << QString::number(options_.faultSeconds);
  if (!options_.retrRefusal.isEmpty()) args << QStringLiteral("--reply") << options_.retrRefusal;
  if (options_.storKeep >= 0) args << QStringLiteral("--stor-keep") << QString::number(options_.storKeep);
  if (options_.storDropAfter >= 0)
    args << QStringLiteral("--stor-drop-after") << QString::number(options_.storDropAfter);
  args << QStringLiteral("--fault-mask") << options_.faultMask;
  if (!options_.patterns) args << QStringLiteral("--no-patterns");
  args << slowAndOccupied(options_.delays, options_.occupyName);
  if (options_.dropAfterRename) args << QStringLiteral("--drop-after-rename");
  // This counts occurrences from 1, not bytes, so here 0 is free to mean "off".
  if (options_.dropAfterFeat > 0) args << QStringLiteral("--drop-after-feat") << QString::number(options_.dropAfterFeat);
  if (!options_.dropDele.isEmpty()) args << QStringLiteral("--drop-dele") << options_.dropDele << QStringLiteral("--dele-mask") << options_.deleMask;
  if (options_.listedMany > 0)
    args << QStringLiteral("--listed-many") << QString::number(options_.listedMany) << QStringLiteral("--listed-many-form")
         << options_.listedManyForm;
  if (options_.threaded) args << QStringLiteral("--threaded");
  // The script picks its own port, so no retry for a port taken by others is needed, unlike in
  // launchDaemon().
  return process_.launch(kPython, args, true);
}

// Reads the journal afresh at each call, so a test that compares before and after keeps its own
// copy. It still works after stop(), because the folder stays.
QStringList FtpServer::commands() const { return readLines(process_.folder() + QStringLiteral("/journal.txt")); }

// ------------------------------------------------------------------- SFTP

SftpServer::SftpServer(SftpServerOptions options) : options_(std::move(options)) {}

// Follows the same pattern as FtpServer::start(). The script also prints its key's fingerprint,
// which fingerprint() looks up in the lines launch() collected.
bool SftpServer::start() {
  root_ = process_.folder() + QStringLiteral("/root");
  QDir().mkpath(root_);
  const char* auth = options_.auth == SftpServerOptions::Auth::Password              ? "password"
                     : options_.auth == SftpServerOptions::Auth::KeyboardInteractive ? "keyboard"
                                                                                     : "both";
  QStringList args = {scriptPath(QStringLiteral("sftp_server.py")),
                      QStringLiteral("--root"), root_,
                      QStringLiteral("--user"), options_.user,
                      QStringLiteral("--password"), options_.password,
                      QStringLiteral("--auth"), QString::fromLatin1(auth),
                      QStringLiteral("--limit"), QString::number(kLifeSeconds),
                      QStringLiteral("--journal"), process_.folder() + QStringLiteral("/journal.txt")};
  if (options_.dropReadAfter >= 0)
    args << QStringLiteral("--drop-read-after") << QString::number(options_.dropReadAfter);
  if (options_.stallReadAfter >= 0)
    args << QStringLiteral("--stall-read-after") << QString::number(options_.stallReadAfter);
  // Unlike the FTP server there is no -2 here: any negative value leaves the true sizes in place.
  if (options_.announceSize >= 0)
    args << QStringLiteral("--announce-size") << QString::number(options_.announceSize)
         << QStringLiteral("--announce-mask") << options_.announceMask;
  if (options_.replyDelayMs > 0) args << QStringLiteral("--reply-delay") << QString::number(options_.replyDelayMs);
  if (options_.readChunk > 0) args << QStringLiteral("--read-chunk") << QString::number(options_.readChunk);
  for (const QString& name : options_.extraListedNames) args << QStringLiteral("--listed-name") << name;
  if (options_.writeKeep >= 0) args << QStringLiteral("--write-keep") << QString::number(options_.writeKeep);
  if (options_.dropWriteAfter >= 0)
    args << QStringLiteral("--drop-write-after") << QString::number(options_.dropWriteAfter);
  if (options_.stallWriteAfter >= 0)
    args << QStringLiteral("--stall-write-after") << QString::number(options_.stallWriteAfter);
  args << QStringLiteral("--fault-mask") << options_.faultMask;
  args << slowAndOccupied(options_.delays, options_.occupyName);
  if (options_.occupyAtRename) args << QStringLiteral("--occupy-at-rename");
  if (options_.dropAfterRename) args << QStringLiteral("--drop-after-rename");
  if (!options_.dropRemove.isEmpty())
    args << QStringLiteral("--drop-remove") << options_.dropRemove << QStringLiteral("--remove-mask") << options_.removeMask;
  if (options_.listedMany > 0)
    args << QStringLiteral("--listed-many") << QString::number(options_.listedMany) << QStringLiteral("--listed-many-form")
         << options_.listedManyForm;
  if (options_.renameReplaces) args << QStringLiteral("--rename-replaces");
  if (options_.logRequests) args << QStringLiteral("--log-requests");
  return process_.launch(kPython, args, true);
}

QStringList SftpServer::events() const { return readLines(process_.folder() + QStringLiteral("/journal.txt")); }

// ---------------------------------------------------------------- proxies

SocksAccountProxy::SocksAccountProxy(QString login, QString password)
    : login_(std::move(login)), password_(std::move(password)) {}

bool SocksAccountProxy::start() {
  return process_.launch(kPython,
                         {scriptPath(QStringLiteral("socks_account_proxy.py")), QStringLiteral("--user"), login_,
                          QStringLiteral("--password"), password_, QStringLiteral("--limit"),
                          QString::number(kLifeSeconds), QStringLiteral("--journal"),
                          process_.folder() + QStringLiteral("/journal.txt")},
                         true);
}

QStringList SocksAccountProxy::events() const { return readLines(process_.folder() + QStringLiteral("/journal.txt")); }

namespace {

// Runs an installed daemon that cannot report its port. Each attempt takes a new port, has
// `config` write the text for it and starts supervise.py with the lifetime, the program, extraArgs
// and the configuration path last. For tinyproxy that is "supervise.py 900 /usr/bin/tinyproxy -d
// -c folder/tinyproxy.conf", which is why extraArgs ends with the option that takes a file, or
// with the leading arguments of a jail script.
bool launchDaemon(ServerProcess& process, const QString& program, const QString& configName,
                  const std::function<QByteArray(int port)>& config, const QStringList& extraArgs) {
  // Nothing is launched, so process.error() has no text for this case; the error() methods of the
  // wrappers name the missing program themselves.
  if (program.isEmpty()) return false;
  // The port is chosen here and written into the configuration; another
  // process may take it in between, so a few attempts are made.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int port = freeLoopbackPort();
    const QString configPath = process.folder() + QLatin1Char('/') + configName;
    QFile f(configPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(config(port));
    // Closing writes out the buffer; the daemon reads the file as soon as it is launched below.
    f.close();
    QStringList args = {scriptPath(QStringLiteral("supervise.py")), QString::number(kLifeSeconds), program};
    args << extraArgs << configPath;
    // A failed attempt has already stopped its child. After the third, process.error() holds the
    // message of the last one.
    if (process.launch(kPython, args, false, port)) return true;
  }
  return false;
}

}  // namespace

QString SocksProxy::program() {
  return findProgram({QStringLiteral("/usr/sbin/danted"), QStringLiteral("/usr/sbin/sockd")});
}

// Writes a dante configuration for loopback use without authentication. The lambda may capture
// locals by reference because launchDaemon() calls it only before it returns.
bool SocksProxy::start() {
  const QString dir = process_.folder();
  const bool root = ::geteuid() == 0;
  const bool ok = launchDaemon(
      process_, program(), QStringLiteral("sockd.conf"),
      [&](int port) {
        QByteArray c;
        c += "logoutput: " + QFile::encodeName(dir) + "/sockd.log\n";
        c += "internal: 127.0.0.1 port = " + QByteArray::number(port) + "\n";
        c += "external: 127.0.0.1\n";
        c += "clientmethod: none\n";
        c += "socksmethod: none\n";
        // Only root can switch to another user, so these lines are left out for an ordinary
        // account.
        if (root) c += "user.privileged: root\nuser.unprivileged: nobody\n";
        c += "client pass {\n  from: 127.0.0.1/32 to: 0.0.0.0/0\n  log: error\n}\n";
        // Dante applies the first rule that matches, so this pass rule must stand before the block
        // rule for everything else. It admits only CONNECT to 127.x.x.x addresses.
        c += "socks pass {\n  from: 127.0.0.1/32 to: 127.0.0.0/8\n  command: connect\n  log: error\n}\n";
        c += "socks block {\n  from: 0.0.0.0/0 to: 0.0.0.0/0\n  log: connect error\n}\n";
        return c;
      },
      {QStringLiteral("-N"), QStringLiteral("1"), QStringLiteral("-f")});
  return ok;
}

// The missing program is checked first, since launchDaemon() leaves no message for it.
QString SocksProxy::error() const {
  return program().isEmpty() ? QStringLiteral("dante (danted) is not installed") : process_.error();
}

QString Vsftpd::program() { return findProgram({QStringLiteral("/usr/sbin/vsftpd")}); }

QString Vsftpd::error() const {
  if (program().isEmpty()) return QStringLiteral("vsftpd is not installed");
  if (::geteuid() != 0) return QStringLiteral("vsftpd runs chrooted here, which needs root");
  return process_.error();
}

// Needs root for the private mount namespace and the chroot. What supervise.py runs is "unshare -m
// /bin/sh vsftpd_jail.sh", followed by the jail folder and the configuration path; mounts made in
// that namespace do not show in the rest of the system.
bool Vsftpd::start() {
  if (::geteuid() != 0) return false;
  const QString unshare = findProgram({QStringLiteral("/usr/bin/unshare")});
  if (unshare.isEmpty()) return false;
  root_ = process_.folder() + QStringLiteral("/jail");
  QDir().mkpath(root_);
  return launchDaemon(
      process_, unshare, QStringLiteral("vsftpd.conf"),
      [&](int port) {
        QByteArray c;
        c += "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n";
        c += "listen_port=" + QByteArray::number(port) + "\n";
        // background=NO keeps the listener in the foreground as the supervisor's child, the
        // process layout cutSessions() depends on.
        c += "background=NO\nrun_as_launching_user=YES\nseccomp_sandbox=NO\n";
        // The path / is meant inside the chroot, so on the host it is the folder root() returns.
        c += "anonymous_enable=YES\nlocal_enable=NO\nanon_root=/\nno_anon_password=YES\n";
        c += "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n";
        c += "anon_other_write_enable=YES\nanon_world_readable_only=NO\nanon_umask=022\n";
        c += "pasv_enable=YES\npasv_address=127.0.0.1\nport_enable=YES\n";
        // vsftpd logs the protocol only while xferlog_std_format is off. The log path is again one
        // inside the chroot; commands() reads the same file through root_.
        if (options_.logCommands)
          c += "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\nvsftpd_log_file=/.vsftpd/log\n";
        else
          c += "xferlog_enable=NO\n";
        c += "syslog_enable=NO\nuse_localtime=NO\nmax_clients=" + QByteArray::number(options_.maxClients) + "\n";
        c += options_.utf8Filesystem ? "utf8_filesystem=YES\n" : "utf8_filesystem=NO\n";
        // Keeps the jail's system folders and the log folder out of listings, so that tests see
        // only their own files. Hiding affects listings, it does not remove anything.
        c += "hide_file={usr,etc,bin,sbin,lib,lib64,.vsftpd}\n";
        if (options_.maxRate > 0) c += "anon_max_rate=" + QByteArray::number(options_.maxRate) + "\n";
        return c;
      },
      {QStringLiteral("-m"), QStringLiteral("/bin/sh"), scriptPath(QStringLiteral("vsftpd_jail.sh")), root_});
}

// Picks the command lines out of vsftpd's log and reduces them to time and command. Gives an empty
// list when there is no log, as without logCommands.
QStringList Vsftpd::commands() const {
  // "Mon Jan  4 12:00:00 2027 [pid 12] FTP command: Client "127.0.0.1", "NLST""
  QStringList out;
  QFile f(root_ + QStringLiteral("/.vsftpd/log"));
  if (!f.open(QIODevice::ReadOnly)) return out;
  const QList<QByteArray> lines = f.readAll().split('\n');
  for (const QByteArray& line : lines) {
    const qsizetype at = line.indexOf("FTP command: ");
    if (at < 0) continue;
    // The date takes exactly the first 24 characters. A one-digit day is padded with a second
    // space, which simplified() reduces to one so that the format matches.
    const QDateTime when =
        QDateTime::fromString(QString::fromLatin1(line.left(24)).simplified(), QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
    QByteArray command = line.mid(at);
    // The four characters quote, comma, space, quote part the client's address from the command.
    // Skipping them leaves NLST with its closing quote, which is removed next; only one quote is
    // chopped, so a file name that itself ends in a quote keeps it.
    const qsizetype quote = command.indexOf("\", \"");
    command = quote >= 0 ? command.mid(quote + 4) : QByteArray();
    if (command.endsWith('"')) command.chop(1);
    if (command.startsWith("PASS ")) command = "PASS";
    // A time that cannot be read becomes 0 instead of dropping the entry, so the number and order
    // of commands stay right.
    out << QString::number(when.isValid() ? when.toSecsSinceEpoch() : 0) + u' ' + QString::fromUtf8(command);
  }
  return out;
}

// Takes one snapshot of every process's parent from /proc, then kills those that descend from the
// supervisor by way of the listener. SIGKILL leaves a session no chance to send a farewell reply.
// The result counts processes, so a session made of two counts twice.
int Vsftpd::cutSessions() {
  const qint64 top = process_.pid();
  if (top <= 0) return 0;
  // The started process is the supervisor; its child is the listener
  // (unshare, the script and chroot each exec the next), and every process
  // below the listener serves a session.
  QMap<qint64, qint64> parent;
  // Names that are no numbers are not processes. A process may also end between the listing and
  // the opening of its stat file; it is then passed over.
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    if (!ok) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself contain spaces or parentheses, so the
    // fields are counted from the last one. "57 (vsftpd) S 41 ..." leaves "S 41 ...", whose second
    // field, 41, is the parent.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) continue;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() > 1) parent.insert(pid, fields[1].toLongLong());
  }
  int killed = 0;
  for (auto it = parent.cbegin(); it != parent.cend(); ++it) {
    if (it.key() == top || it.value() == top) continue;  // the supervisor and the listener go on
    // Climbs from parent to parent until the supervisor or the top of the tree. With supervisor
    // 40, listener 41 and session 57, the climb from 57 goes 41, 40 and the session is killed. A
    // foreign process ends at 1, or at 0 when a parent is not in the snapshot, and is left alone.
    qint64 up = it.value();
    while (up > 1 && up != top) up = parent.value(up, 0);
    if (up == top && ::kill(pid_t(it.key()), SIGKILL) == 0) ++killed;
  }
  return killed;
}

HttpProxy::HttpProxy(QString login, QString password) : login_(std::move(login)), password_(std::move(password)) {}

QString HttpProxy::program() {
  return findProgram({QStringLiteral("/usr/bin/tinyproxy"), QStringLiteral("/usr/sbin/tinyproxy")});
}

// Writes a tinyproxy configuration. It has no ConnectPort line, which tinyproxy takes as leave to
// CONNECT to every port, as the changing ports of the test servers need. The option -d keeps the
// proxy in the foreground under the supervisor.
bool HttpProxy::start() {
  const bool root = ::geteuid() == 0;
  return launchDaemon(
      process_, program(), QStringLiteral("tinyproxy.conf"),
      [&](int port) {
        QByteArray c;
        c += "Port " + QByteArray::number(port) + "\n";
        c += "Listen 127.0.0.1\n";
        c += "Timeout 120\n";
        c += "MaxClients 32\n";
        c += "Allow 127.0.0.1\n";
        c += "DisableViaHeader Yes\n";
        c += "LogLevel Warning\n";
        if (root) c += "User nobody\nGroup nogroup\n";
        // The line is split at spaces, so neither login nor password may contain one. With an
        // empty login the proxy asks for no authorisation, whatever the password is.
        if (!login_.isEmpty()) c += "BasicAuth " + login_.toUtf8() + " " + password_.toUtf8() + "\n";
        return c;
      },
      {QStringLiteral("-d"), QStringLiteral("-c")});
}

QString HttpProxy::error() const {
  return program().isEmpty() ? QStringLiteral("tinyproxy is not installed") : process_.error();
}

// Keeps no journal, so this script gets only its mode and its lifetime.
bool BadHttpProxy::start() {
  return process_.launch(kPython,
                         {scriptPath(QStringLiteral("bad_http_proxy.py")), QStringLiteral("--mode"),
                          mode_ == Mode::Garbage ? QStringLiteral("garbage") : QStringLiteral("close"),
                          QStringLiteral("--limit"), QString::number(kLifeSeconds)},
                         true);
}

QString Sshd::program() { return findProgram({QStringLiteral("/usr/sbin/sshd")}); }

QString Sshd::path(const QString& relative) const { return process_.folder() + QStringLiteral("/home/") + relative; }

// Goes from the outer conditions inward: program, rights, the preparation of the key, and last the
// daemon itself.
QString Sshd::error() const {
  if (program().isEmpty()) return QStringLiteral("sshd is not installed");
  if (::geteuid() != 0) return QStringLiteral("sshd with an account of its own needs root here");
  if (!setupError_.isEmpty()) return setupError_;
  return process_.error();
}

// Prepares the host key and its fingerprint before the daemon is launched, since the configuration
// names the key file. The jail script receives the folder, the user and the password, and
// launchDaemon() adds the configuration path after them.
bool Sshd::start() {
  if (::geteuid() != 0 || program().isEmpty()) return false;
  const QString unshare = findProgram({QStringLiteral("/usr/bin/unshare")});
  const QString keygen = findProgram({QStringLiteral("/usr/bin/ssh-keygen")});
  if (unshare.isEmpty() || keygen.isEmpty()) {
    setupError_ = QStringLiteral("unshare or ssh-keygen is missing");
    return false;
  }
  const QString dir = process_.folder();
  const QString key = dir + QStringLiteral("/host_ed25519");
  QProcess gen;
  gen.start(keygen, {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                     QString(), QStringLiteral("-f"), key});
  // waitForFinished() is also false when ssh-keygen could not be started or took longer than 30
  // seconds.
  if (!gen.waitForFinished(kStartMs) || gen.exitCode() != 0) {
    setupError_ = QStringLiteral("ssh-keygen failed: ") + QString::fromUtf8(gen.readAllStandardError());
    return false;
  }
  QProcess show;
  show.start(keygen, {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
                      key + QStringLiteral(".pub")});
  show.waitForFinished(kStartMs);
  // "256 SHA256:... root@host (ED25519)"
  const QStringList parts = QString::fromUtf8(show.readAllStandardOutput()).split(QLatin1Char(' '));
  // The second word is the fingerprint in the "SHA256:..." form. Without output the split yields a
  // single empty part, and the fingerprint stays empty.
  fingerprint_ = parts.size() > 1 ? parts.at(1) : QString();
  return launchDaemon(
      process_, unshare, QStringLiteral("sshd_config"),
      [&](int port) {
        QByteArray c;
        c += "Port " + QByteArray::number(port) + "\nListenAddress 127.0.0.1\n";
        c += "HostKey " + QFile::encodeName(key) + "\n";
        // Password login is the one method left on. UsePAM no makes sshd check it against the
        // account files itself instead of through PAM.
        c += "PidFile none\nUsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n";
        c += "PubkeyAuthentication no\nAuthorizedKeysFile none\nPermitRootLogin no\nStrictModes no\n";
        // internal-sftp runs inside sshd, so no separate SFTP server program has to be reachable
        // from the account's root.
        c += "Subsystem sftp internal-sftp\nLogLevel ERROR\nMaxStartups 32\nMaxAuthTries 3\n";
        c += "LoginGraceTime 60\nClientAliveInterval 30\n";
        return c;
      },
      {QStringLiteral("-m"), QStringLiteral("/bin/sh"), scriptPath(QStringLiteral("sshd_jail.sh")), dir, user(),
       password()});
}

}  // namespace lomerin::test

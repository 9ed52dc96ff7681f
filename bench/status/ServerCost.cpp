/*
 * Starts up to three local servers, gives each a supplier's files and a registered profile, and
 * runs the program against them as a timed child process. A Server entry ties the steps together:
 * its root is where the files go, its supplierIni is what the profile connects with, and its log
 * is read before and after a run to get that run's commands. The benches call layOutSupplier, then
 * registeredProfile, then addWaitingOrders, and hand the returned environment to runProgram.
 * Traffic is counted only in a process started through reexecInNetworkNamespace.
 */
#include "ServerCost.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <unistd.h>

#include "core/Database.h"
#include "core/Text.h"
#include "core/Version.h"

namespace lomerin::bench {

namespace {
// The settings line of client 68501 as the supplier serves it.
const char* const kSettingsLine =
    "68501;0;Московская область;25;20;15;Аптека Здоровье;0; ;0;ООО Аптека;;;;;;25;25";
}  // namespace

// The verb must stand between white space or the ends of the line, so "NLST *.otk" matches with or
// without a time before it, and "LISTING" does not. Case matters.
bool Server::isListing(const QString& line) {
  static const QRegularExpression listing(QStringLiteral("(^|\\s)(NLST|LIST|MLSD|opendir)(\\s|$)"));
  return listing.match(line).hasMatch();
}

// "12.345 NLST" becomes "NLST"; a line that does not begin with a number and a space comes back
// unchanged.
QString Server::text(const QString& line) {
  static const QRegularExpression timed(QStringLiteral("^[0-9]+(\\.[0-9]+)? "));
  QString t = line;
  return t.remove(timed);
}

// Replaces an existing file. The folder is made first because QFile does not create one. A failure
// or short write is only reported on standard error, and the caller carries on.
void putFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray takeFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Can be repeated on the same root: existing folders are kept and the three files overwritten.
void layOutSupplier(const QString& root) {
  for (const char* sub : {"announcement", "log", "ClientUpdates", "rejections"}) QDir(root).mkpath(QString::fromLatin1(sub));
  putFile(root + QStringLiteral("/Contractors.abf"),
          encode1251(QStringLiteral("ФармОпт\tООО ФармОпт\tМосква\t1\tБанк\t2\t3\tИванов\tПетрова\tСидоров\r\n")));
  putFile(root + QStringLiteral("/68501.ini"), encode1251(QString::fromUtf8(kSettingsLine) + QStringLiteral("\r\n")));
  putFile(root + QStringLiteral("/version"), programVersion().toLatin1() + "\r\n");
}

Servers::Servers(int maxClients) {
  ftp_ = std::make_unique<test::FtpServer>();
  if (ftp_->start()) {
    Server s;
    s.name = QStringLiteral("FTP (own)");
    s.root = ftp_->root();
    // The port fills %1; the two-argument arg() then fills %2 and %3 in one pass, so a percent
    // sign in the account name cannot be taken for a placeholder.
    s.supplierIni = QStringLiteral("[Supplier]\r\nOwnServerFtpHost=127.0.0.1:%1\r\nOwnServerAccount=%2\r\nOwnServerPassword=%3\r\n")
                        .arg(ftp_->port())
                        .arg(ftp_->user(), ftp_->password());
    // The lambda holds a plain pointer to an object this Servers owns, so a copied Server must not
    // have its log called after the Servers is gone.
    test::FtpServer* f = ftp_.get();
    s.log = [f] { return f->commands(); };
    servers_.push_back(s);
  } else {
    std::printf("FTP (own) left out: %s\n", qPrintable(ftp_->error()));
  }
  test::VsftpdOptions vo;
  vo.logCommands = true;
  vo.maxClients = maxClients;
  vsftpd_ = std::make_unique<test::Vsftpd>(vo);
  if (vsftpd_->start()) {
    Server s;
    s.name = QStringLiteral("FTP (vsftpd)");
    s.root = vsftpd_->root();
    s.supplierIni = QStringLiteral("[Supplier]\r\nOwnServerFtpHost=127.0.0.1:%1\r\nOwnServerAccount=%2\r\nOwnServerPassword=%3\r\n")
                        .arg(vsftpd_->port())
                        .arg(vsftpd_->user(), vsftpd_->password());
    test::Vsftpd* v = vsftpd_.get();
    s.log = [v] { return v->commands(); };
    servers_.push_back(s);
  } else {
    std::printf("FTP (vsftpd) left out: %s\n", qPrintable(vsftpd_->error()));
  }
  test::SftpServerOptions so;
  so.logRequests = true;
  sftp_ = std::make_unique<test::SftpServer>(so);
  if (sftp_->start()) {
    Server s;
    s.name = QStringLiteral("SFTP (own)");
    s.sftp = true;
    s.root = sftp_->root();
    s.supplierIni = QStringLiteral("[Supplier]\r\nOwnServerSftpAddress=127.0.0.1:%1\r\nOwnServerAccount=%2\r\n"
                                   "OwnServerPassword=%3\r\nOwnServerHostKey=%4\r\n")
                        .arg(sftp_->port())
                        .arg(sftp_->user(), sftp_->password(), sftp_->fingerprint());
    test::SftpServer* f = sftp_.get();
    // Keeps only the request events and cuts the eight characters of "request ", so "request
    // opendir x" is logged as "opendir x" and isListing can recognise it.
    s.log = [f] {
      QStringList out;
      for (const QString& e : f->events())
        if (e.startsWith(QStringLiteral("request "))) out << e.mid(8);
      return out;
    };
    servers_.push_back(s);
  } else {
    std::printf("SFTP (own) left out: %s\n", qPrintable(sftp_->error()));
  }
}

QString programPath() { return QStringLiteral(LOMERIN_BUILD_DIR) + QStringLiteral("/Lomerin"); }

Run runProgram(const QStringList& args, const QProcessEnvironment& env, int timeoutMs) {
  Run r;
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  QElapsedTimer t;
  t.start();
  p.start(programPath(), args);
  // The child reads end of file on its standard input instead of waiting for an answer.
  p.closeWriteChannel();
  if (!p.waitForFinished(timeoutMs)) p.kill(), p.waitForFinished(5000);
  // Taken before the output is read; it includes process start and, after a timeout, the wait for
  // the killed child. A killed or crashed run has code -1.
  r.ms = double(t.nsecsElapsed()) / 1e6;
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAll());
  return r;
}

// Needs the server's files laid out first, since it runs the registration itself. The environment
// is returned even when that fails; `error` is written only on failure, so pass an empty string
// and test it afterwards.
QProcessEnvironment registeredProfile(const Server& server, const QString& profile, const QString& keys,
                                      QString* error) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("USERPROFILE"), profile);
  env.insert(QStringLiteral("LOMERIN_SUPPLIER_INI"), profile + QStringLiteral("/Supplier.ini"));
  env.insert(QStringLiteral("LOMERIN_KEY_DIR"), keys);
  env.remove(QStringLiteral("DISPLAY"));
  // Both settings files must exist before the register run below, which already uses this
  // environment.
  putFile(profile + QStringLiteral("/Supplier.ini"), encode1251(server.supplierIni));
  putFile(profile + QStringLiteral("/Lomerin/Config.ini"),
          QStringLiteral("[Connection]\r\nSFTP=%1\r\nDirectConnection=1\r\n[Version]\r\nConfigVesion=1\r\n"
                         "[Schedule]\r\nRetries=0\r\n")
              .arg(server.sftp ? 1 : 0)
              .toLatin1());
  const Run r = runProgram({QStringLiteral("--batch"), QStringLiteral("register"), QStringLiteral("68501")}, env);
  if (r.code != 0) *error = QStringLiteral("register failed (%1): %2").arg(r.code).arg(r.out.trimmed());
  return env;
}

// Expects the database of a registered profile. An exception becomes `error` and false; a count of
// 0 adds nothing and returns true.
bool addWaitingOrders(const QString& profile, int count, QString* error) {
  try {
    Database db;
    db.open(profile + QStringLiteral("/Lomerin/base.abs"), false);
    Transaction tx(db);
    Statement ins = db.prepare(QStringLiteral(
        "INSERT INTO orderlist (id, OrderDate, status, guid) VALUES (?1, '2027-01-04', 'Отправлено!', ?2)"));
    for (int i = 1; i <= count; ++i) {
      ins.reset();
      // A count of 2 gives ids 100001 and 100002 with guids waiting-1 and waiting-2. Numbering
      // restarts with each call, and the cost bench names its acceptance file waiting-1.otk after
      // the first.
      ins.bindInt(1, 100000 + i).bindText(2, QStringLiteral("waiting-%1").arg(i));
      ins.run();
    }
    tx.commit();
    return true;
  } catch (const std::exception& e) {
    *error = QString::fromLocal8Bit(e.what());
    return false;
  }
}

// Tests the marker that reexecInNetworkNamespace puts in its child's environment, not the kernel's
// state.
bool inNetworkNamespace() { return qEnvironmentVariable("LOMERIN_BENCH_NETNS") == u"1"; }

qint64 loopbackBytes() {
  if (!inNetworkNamespace()) return -1;
  // The process's own namespace (sysfs would show the one it was mounted
  // in): "lo: rx_bytes packets ... tx_bytes ...".
  for (const QByteArray& line : takeFile(QStringLiteral("/proc/self/net/dev")).split('\n')) {
    const QByteArray t = line.trimmed();
    if (!t.startsWith("lo:")) continue;
    const QList<QByteArray> f = t.mid(3).simplified().split(' ');
    bool ok = false;
    // With "lo:" cut off, fields 0 to 7 are the receive columns, so field 8 is the bytes sent. On
    // loopback what is sent is also received, so adding both would count it twice. A short line
    // gives an empty field and -1.
    const qint64 n = f.value(8).toLongLong(&ok);
    return ok ? n : -1;
  }
  return -1;
}

// Returns -1 when the caller should go on in this process, otherwise the exit code to end with.
// The marker check keeps the child from starting another child.
int reexecInNetworkNamespace(int argc, char** argv) {
  if (inNetworkNamespace() || ::geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/usr/bin/unshare"))) return -1;
  // The namespace's loopback comes up first; then the bench itself.
  QString command = QStringLiteral("ip link set lo up && exec");
  for (int i = 0; i < argc; ++i) {
    QString a = QString::fromLocal8Bit(argv[i]);
    // A quote inside an argument closes the string, adds an escaped quote and reopens it: it's
    // becomes 'it'\''s'. The shell therefore passes each argument on unaltered.
    a.replace(u'\'', QStringLiteral("'\\''"));
    command += QStringLiteral(" '") + a + u'\'';
  }
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LOMERIN_BENCH_NETNS"), QStringLiteral("1"));
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start(QStringLiteral("/usr/bin/unshare"), {QStringLiteral("-n"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), command});
  if (!p.waitForStarted(10000)) return -1;
  p.waitForFinished(-1);
  // A crashed child gives 1, because a negative result would make the caller run the whole bench
  // again here.
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 1;
}

}  // namespace lomerin::bench

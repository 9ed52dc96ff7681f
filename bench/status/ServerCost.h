#pragma once
// What the batch program's runs cost a supplier's server: the servers of a
// bench (our FTP and SFTP test servers, Debian's vsftpd as suppliers run
// it), laid out as a supplier serves one pharmacy, a profile registered on
// each, the program run as a process, and the server's own record of the
// commands (FTP) or file requests (SFTP) it received. Bytes are those of
// the loopback interface when the bench runs in a network namespace of its
// own (as root: every byte on it is the client's and the server's).
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "support/ServerFixture.h"

namespace lomerin::bench {

struct Server {
  QString name;  // "FTP (own)", "FTP (vsftpd)", "SFTP (own)"
  bool sftp = false;
  QString root;
  QString supplierIni;  // what the profile's Supplier.ini says
  // The commands or requests so far, each "SECONDS TEXT" where the server
  // gives the time, else "TEXT".
  std::function<QStringList()> log;
  // Whether a logged line is a listing (NLST, LIST, MLSD; opendir).
  static bool isListing(const QString& line);
  // The line without its time.
  static QString text(const QString& line);
};

// The three servers, started; those that cannot start here (vsftpd needs
// root) are left out with a line on standard output. `maxClients` for
// vsftpd.
class Servers {
 public:
  explicit Servers(int maxClients = 64);
  std::vector<Server>& list() { return servers_; }

 private:
  std::unique_ptr<test::FtpServer> ftp_;
  std::unique_ptr<test::Vsftpd> vsftpd_;
  std::unique_ptr<test::SftpServer> sftp_;
  std::vector<Server> servers_;
};

// The server's files of client 68501: settings, counterparties, folders,
// a version file offering nothing new (the running version).
void layOutSupplier(const QString& root);

void putFile(const QString& path, const QByteArray& bytes);
QByteArray takeFile(const QString& path);

// A working folder registered as client 68501 on the server, in
// `profile`; the environment that points the program at it.
QProcessEnvironment registeredProfile(const Server& server, const QString& profile, const QString& keys,
                                      QString* error);

// Sent orders waiting for acceptance, into the profile's database.
bool addWaitingOrders(const QString& profile, int count, QString* error);

// The program of this build.
QString programPath();

struct Run {
  int code = -1;
  double ms = 0;
  QString out;
};
Run runProgram(const QStringList& args, const QProcessEnvironment& env, int timeoutMs = 120000);

// Bytes on the loopback interface so far (-1 outside a namespace of the
// bench's own). enterNetworkNamespace re-runs the bench in one when it can
// (root, unshare); false: measure without bytes.
qint64 loopbackBytes();
bool inNetworkNamespace();
int reexecInNetworkNamespace(int argc, char** argv);  // -1: could not

}  // namespace lomerin::bench

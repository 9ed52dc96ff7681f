#pragma once
// Opening and closing the exchange sessions: the SFTP client, the primary
// FTP connection (FtpClientWWW) and the backup "home" connection
// (FtpClientHome). Each opening refreshes the client settings, except the
// backup one.
#include <QString>
#include <memory>
#include <vector>

#include "transport/ConnectionSettings.h"
#include "transport/ExchangeSession.h"
#include "transport/ExchangeState.h"
#include "transport/FtpSession.h"
#include "transport/SftpSession.h"

namespace lomerin {

struct ClientContext;
struct SupplierSettings;

// Which server the primary FTP connection goes to.
enum class FtpServerChoice { Own, Hosting, None };
// Without the reachability test: the own server when the direct server is
// chosen, else the hosting one. With it: the hosting server when it
// answered, else the own server when it answered, else none.
FtpServerChoice chooseFtpServer(bool directServer, bool testConnection, bool hostingAnswered, bool ownAnswered);

// Where an SFTP session goes and as whom.
struct SftpEndpoint {
  QString host;
  int port = 0;
  QString user, password, hostKey;
  bool keyboardInteractive = false;
  QString baseFolder;
};
// The own server (direct server chosen): the address field or the setting
// OwnServerSftpAddress, the port field or 2222 when it is empty (a ":port"
// on the address wins), password login only. The hosting server: port 22,
// password or keyboard-interactive, base folder "ftp/prog/". Throws
// OperationError when the port field is not a number.
SftpEndpoint sftpEndpoint(const ClientContext& ctx);

// The own server over SFTP as whom and where: the address field or the
// setting OwnServerSftpAddress (a ":port" on it wins over defaultPort),
// the own server's account and host key, password login only.
SftpEndpoint ownServerSftpEndpoint(const SupplierSettings& sup, const QString& addressEdit, int defaultPort);
// The SFTP connection object's settings for an endpoint.
SftpConfig sftpConnectionConfig(const SftpEndpoint& endpoint, const QString& logPath);

// What an FTP connection takes from the workstation's choices.
struct FtpConnectionChoices {
  bool activeMode = false;
  ProxySettings proxy;
  QString workingFolder;  // where the listing's file is written
  QString logPath;        // the protocol log; empty for none
};
// The FTP connection object's settings for a server ("host" or
// "host:port", port 21 by default) and account: passive unless active mode
// is chosen, the proxy of the settings applied, 45 seconds' time-out. No
// processEvents. Throws OperationError when the proxy port is not a number.
FtpConfig ftpConnectionConfig(const FtpConnectionChoices& choices, const QString& hostText, const QString& user,
                              const QString& password);

bool OpenSftpSession(ClientContext& ctx);
// target: empty for the primary server, "home" for the backup server.
bool OpenFtpSession(ClientContext& ctx, const QString& target = {});

// The session of the four main exchanges: SFTP when the SFTP box is ticked,
// else FTP on the primary server. Null when the opening failed (it has
// shown its message and enabled the exchange buttons).
ExchangeSession* OpenExchangeSession(ClientContext& ctx);
// The remote name of a file of the server's root: base folder + name over
// SFTP, the name over FTP.
QString rootName(ClientContext& ctx, ExchangeSession* session, const QString& name);
void CloseExchangeSession(ClientContext& ctx, ExchangeSession* session);

// While one lives, the operations it spans share one login (the primary
// FTP connection or the SFTP session) and one client settings refresh:
// CloseExchangeSession keeps those open, the openers reuse them, and the
// end of the hold closes them. A connection that dropped meanwhile is
// opened and refreshed anew. For a run of several operations without a
// window (the morning schedule).
class SessionHold {
 public:
  explicit SessionHold(ClientContext& ctx);
  ~SessionHold();
  SessionHold(const SessionHold&) = delete;
  SessionHold& operator=(const SessionHold&) = delete;

 private:
  ClientContext& ctx_;
  bool outer_ = false;
};

// Every server the workstation's settings name, whichever the exchanges
// choose today: the own and the hosting server, over FTP and over SFTP.
// Each is a connection object of its own, not yet open and apart from the
// window's, for work that must reach a server other than today's (an
// order file sent there earlier). No client settings refresh is made.
struct SupplierServer {
  std::unique_ptr<ExchangeSession> session;
  QString baseFolder;  // put in front of the root folder's names over SFTP
  QString title;       // "FTP-сервер host:port", as messages name it
};
// Servers whose settings are incomplete (no host, or an SFTP port field
// that is no number) are left out.
std::vector<SupplierServer> supplierServers(ClientContext& ctx);

// The first entry of the pharmacy's identity over a session of its own:
// fetches and imports the client settings named by the client code and
// branch code (RegisterClient), then the announcements. True when the
// settings were imported.
bool RegisterFromServer(ClientContext& ctx, const QString& clientCode, const QString& branchCode);

// Before an exchange: true when the client code is set, or has just been
// entered in the window's first entry; otherwise "Нет кода клиента" (the
// batch mode) or nothing (the pharmacist cancelled the entry).
bool ClientCodeReady(ClientContext& ctx);

}  // namespace lomerin

#pragma once
// Opening and closing the exchange sessions: the SFTP client, the primary
// FTP connection (FtpClientWWW) and the backup "home" connection
// (FtpClientHome). Each opening refreshes the client settings, except the
// backup one.
#include <QString>
#include <memory>

#include "transport/ExchangeSession.h"
#include "transport/ExchangeState.h"

namespace lomerin {

struct ClientContext;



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

// The first entry of the pharmacy's identity over a session of its own:
// fetches and imports the client settings named by the client code and
// branch code (RegisterClient), then the announcements. True when the
// settings were imported.
bool RegisterFromServer(ClientContext& ctx, const QString& clientCode, const QString& branchCode);

}  // namespace lomerin

#pragma once
// The exchange's connection objects, kept by the context for the whole run.
#include <QString>
#include <memory>

#include "transport/ExchangeSession.h"

namespace lomerin {

struct ClientContext;

// The connection objects of the main window, kept for the whole run.
class ExchangeState {
 public:
  std::unique_ptr<ExchangeSession> sftp;     // SFTPClient
  std::unique_ptr<ExchangeSession> ftpWww;   // FtpClientWWW
  std::unique_ptr<ExchangeSession> ftpHome;  // FtpClientHome
  // Put in front of every remote name of an SFTP session: empty on the own
  // server, "ftp/prog/" on the hosting server.
  QString baseFolder;
  // The session the last opening made current.
  ExchangeSession* current = nullptr;
  // Whether the client settings refresh of the last opening succeeded (an
  // FTP opening goes on without it).
  bool lastRefreshOk = true;
  // A run of several operations (the morning schedule) keeps the primary
  // FTP connection or the SFTP session open from one operation to the
  // next: closing it is left to the end of the run, and a connection still
  // open whose settings refresh succeeded in this run is not refreshed
  // again. refreshedConnection is the session that refresh was made on.
  bool holdSessions = false;
  ExchangeSession* refreshedConnection = nullptr;
};

ExchangeState& exchangeState(ClientContext& ctx);

}  // namespace lomerin

#pragma once
// The update module's work without its window: fetching the new client
// from the supplier's server (FTP or SFTP, through libcurl), checking its
// signature and putting it in place of the client of the folder.
#include <QString>
#include <functional>

#include "core/SupplierSettings.h"

namespace lomerin::module {

// The client executable of the program folder and its predecessor. On
// systems other than Windows the client's file has no ".exe".
QString clientFileName();     // "Lomerin.exe" / "Lomerin"
QString previousClientName();  // "Lomerin.exe.old" / "Lomerin.old"
// The new client as the server publishes it and as it lands in the folder.
inline QString fetchedClientName() { return QStringLiteral("Client.exe"); }

// What the window's fields say.
struct ModuleFields {
  QString server;    // Edit1; empty: the built-in host
  QString port;      // Edit3; SFTP only, 2222 when empty
  QString login;     // Edit2; empty: the built-in account
  QString password;  // Edit4; used only with a login
  bool sftp = false;  // SFtpCheckBox
};

// Where the fetch goes, worked out from the fields and the built-in values.
struct ModuleEndpoint {
  bool sftp = false;
  QString host;
  int port = 21;
  QString user, password;
  QString hostKey;  // SFTP: the host key's "SHA256:..." fingerprint
};
ModuleEndpoint moduleEndpoint(const ModuleFields& fields, const SupplierSettings& supplier);

struct ModuleCallbacks {
  std::function<void(const QString&)> message;
  // Bytes done and total (0 when not known yet).
  std::function<void(qint64, qint64)> progress;
  std::function<void()> processEvents;
};

// Fetches "Client.exe" and its signature into `folder`. False with the
// message shown when the connection or the transfer failed.
bool fetchClient(const QString& folder, const ModuleEndpoint& endpoint, const ModuleCallbacks& cb);

// Checks "Client.exe" of the folder against its signed statement: signed
// by the key as a Client.exe, of a version not older than this module's
// release nor than the client in place (whose statement is kept beside it
// as NAME.sig). When it passes, keeps the client as the previous one and
// puts the new one in its place, with its statement. At every moment the
// folder holds a whole client (the old or the new one). A file that fails
// the check is deleted and the client is left as it was. False with
// `error` set then.
bool replaceClient(const QString& folder, const QString& publicKey, QString* error);

// The whole update of the button: fetch, replace, start the new client.
// True when the new client was put in place.
bool runUpdate(const QString& folder, const ModuleFields& fields, const SupplierSettings& supplier,
               const ModuleCallbacks& cb, bool startClient = true);

}  // namespace lomerin::module

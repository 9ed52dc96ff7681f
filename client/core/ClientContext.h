#pragma once
// What every operation of the client works on: the working folder, the
// settings file, the database, the supplier settings and the user port.
// The main window owns one for the whole run; tests and the batch mode
// make their own.
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "core/Database.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/ServiceLock.h"
#include "core/SupplierSettings.h"
#include "core/Version.h"
#include "core/UserPort.h"
#include "core/LibraryErrors.h"

namespace lomerin {

class ExchangeState;

struct ClientContext {
  QString workingFolder;
  QString programFolder;
  IniFile settings;
  Database db;
  SupplierSettings supplier;
  UserPort* port = nullptr;
  // The window title as the client settings import leaves it.
  QString baseCaption;
  // Values of the main window's controls that operations read: the
  // connection check boxes and the SFTP address and port fields.
  bool sftpChecked = true;
  bool directServerChecked = true;
  bool testConnectionChecked = false;
  bool ftpActiveChecked = false;
  bool billDeleteChecked = false;
  QString sftpAddressEdit;
  QString sftpPortEdit = QStringLiteral("2222");
  // Open sessions and connection objects of the exchange (owned here).
  std::shared_ptr<ExchangeState> exchange;
  // The window's first entry of the pharmacy's codes, offered when an
  // exchange finds no client code; true when the codes were taken. Unset
  // in the batch mode (which has "register").
  std::function<bool()> enterClientIdentity;
  // The pharmacist's answer when the supplier's settings file names a
  // client code or branch other than the workstation's: true lets the new
  // one apply. Unset in the batch mode: nobody is there to decide, and the
  // workstation stays as it was.
  std::function<bool(const QString& question)> confirmBranchChange;
  // Set while the codes typed are registered: the opening's refresh leaves
  // the client settings file to the registration, which fetches the one
  // the new codes name.
  bool registeringCodes = false;
  // Held by the database service while it runs; the status pass keeps out.
  ServiceLock service;

  QString workPath(const QString& name) const { return workingFolder + u'/' + name; }
  QString programPath(const QString& name) const { return programFolder + u'/' + name; }
};

// Runs the body of a window's handler: an error that escapes is shown in a
// message box, the handler ends and the program goes on.
template <typename F>
void runGuarded(ClientContext& ctx, F&& body) {
  try {
    std::forward<F>(body)();
  } catch (const OperationError& e) {
    ctx.port->showMessage(e.text());
  } catch (const std::exception& e) {
    ctx.port->showMessage(runtimeErrorText(e));
  }
}

}  // namespace lomerin

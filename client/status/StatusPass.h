#pragma once
// The status pass: without any action of the user the client looks at the
// supplier's server, marks sent orders accepted when the supplier has left
// an acceptance file (guid + ".otk") for them, notices a program version
// other than the running one and fetches the rejection files waiting for
// the pharmacy. It runs on a connection to the server and to the database
// of its own and on a snapshot of the settings, so that it can run beside
// the window; what it changes in the window goes through the hooks.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "core/SupplierSettings.h"
#include "transport/ConnectionSettings.h"

namespace lomerin {

struct ClientContext;

inline constexpr const char* kAcceptedStatus = "Принят!";
inline constexpr const char* kUpdateNoticeText = " возможно обновление до ";
// A program installed from a package is updated with the system.
inline constexpr const char* kPackageUpdateNoticeText = " доступна версия %1 (обновление через систему)";
inline constexpr const char* kRejectionNoticeText = "У Вас есть отказы по заказам!";

// What the pass needs of the window and the settings, taken on the window's
// thread when the pass is started.
struct StatusSnapshot {
  QString programVersion;
  QString workingFolder;
  QString programFolder;
  QString databasePath;
  QString clientCode;
  QVariant branchCode;
  bool billDelete = false;   // "Удалять накладные филиалов": the head takes its branches' rejections
  bool sftp = true;          // SFTPCheckBox
  bool directServer = true;  // CheckBox1
  bool ftpActive = false;    // CheckBox3
  QString sftpAddressEdit;
  ProxySettings proxy;
  SupplierSettings supplier;

  QString workPath(const QString& name) const { return workingFolder + u'/' + name; }
};
StatusSnapshot takeStatusSnapshot(ClientContext& ctx);

// The rejection files of the pass: Cyrillic "От" (U+041E U+0442), not the
// Latin "OT" of the manual download.
QString statusRejectionLetters();

// The window's side of a pass. The thread runs each hook on the window's
// thread and waits for it.
struct StatusPassHooks {
  // The server offers another version (the first line of "version").
  std::function<void(const QString& version)> showUpdateNotice;
  // Matching rejection files were listed.
  std::function<void()> showRejectionNotice;
  // Asked before a fetched rejection file is imported (on the pass's own
  // database connection, in one transaction, off the window's thread):
  // false leaves the file on the server for the next pass. Empty: allowed.
  std::function<bool()> importAllowed;
  // Polled while the pass waits, also inside a server operation: true ends
  // the pass within a fraction of a second whatever the server does.
  std::function<bool()> stopRequested;
};

// What a pass did.
struct StatusPassReport {
  bool connected = false;
  QStringList acceptedGuids;
  QStringList importedFiles;
  QStringList repeatedFiles;  // imported by an earlier pass: deleted, not stored again
  QStringList keptFiles;      // not fetched or not imported: left on the server
  QStringList unstoredFiles;  // a branch's files taken off the server but not stored: kept aside
  QString offeredVersion;  // set when it differs from the running one
  // Failures of the pass (the pass shows none of them).
  QStringList errors;
};

// One pass over SFTP (own server, port 2222 unless the address says
// otherwise, password login) or FTP (own server or hosting as the direct
// choice says, port 21, passive unless active mode, the proxy of the
// settings), as the snapshot's SFTP choice says. Runs on the calling thread
// and blocks it; never throws.
StatusPassReport RunStatusPass(const StatusSnapshot& snapshot, const StatusPassHooks& hooks);

// The title with the update notice appended, unless it already carries
// the notice for this version. A package install (`systemUpdates`) says
// where the version comes from, once: a notice of another version replaces
// the earlier one.
QString titleWithUpdateNotice(const QString& title, const QString& version, bool systemUpdates = false);

}  // namespace lomerin

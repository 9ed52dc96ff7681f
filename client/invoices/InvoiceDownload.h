#pragma once
// "Получить накладные": fetches the invoice files that wait for this
// pharmacy on the supplier's server (the extension of a file's name is the
// addressee's client file prefix), checks each one's size, stores it and
// removes it from the server. Over FTP the user may look on the backup
// server when the primary one holds none.
//
// A file is removed from the server only after it has been stored: a file
// that fails the size check or cannot be imported stays on the server. The
// local copy of a file that cannot be imported is kept in the folder
// kRejectedBillsFolder of the working folder and the user is told its name;
// the remaining files are still processed.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace lomerin {

struct ClientContext;
class ExchangeSession;

inline constexpr const char* kRejectedBillsFolder = "Незагруженные накладные";

// The listing mask: "*." + client code + "_" + branch code with a branch
// code, else "*." + client code + "*".
QString billMask(const QString& clientCode, const QVariant& branchCode);

// Whether a listed name is an invoice of this pharmacy, by the text after
// its last point: with a branch code exactly client code + "_" + branch
// code; without one the client code, or the client code + "_" + a branch.
bool ownsBill(const QString& name, const QString& clientCode, const QVariant& branchCode);

// Whether the server copy is removed once the file is stored: always with a
// branch code; without one a branch's invoice (a name whose text after the
// last point holds "_") only when "Удалять накладные филиалов" is on.
bool removesBillFromServer(const QString& name, bool branchCodeSet, bool billDelete);

struct BillDownloadOptions {
  std::function<void()> refreshOrderView;
};

// A file of a download that was refused (not whole, over the ceiling, too
// slow, unreadable on the server) and stays there, with the reason.
struct RefusedBill {
  QString name;
  QString reason;
};
// The one message of a download whose files were refused: for one file its
// name and the reason; for several, how many, the first names with their
// reasons, and that they stay on the server. `sftpFetch`: files the SFTP
// server would not hand over, else files whose size did not check.
QString refusedBillsText(const QList<RefusedBill>& files, bool sftpFetch = false);

struct BillDownloadResult {
  bool completed = false;  // the exchange ran to "Обмен завершен"
  QStringList docs;        // document numbers stored, in order
  QStringList rejected;    // names of files kept aside
  QStringList failed;      // names not fetched whole (size check, refused, unreadable): left on the server
  QStringList notRemoved;  // stored, but still on the server (or not known whether removed)
  bool listingFailed = false;  // the server's folder could not be listed
  bool listingCut = false;     // it listed more than one listing takes: the rest waits
  bool stopped = false;        // the line dropped: the rest was left for the next download
  bool linkDropped = false;    // the line dropped at a removal the server had made
  qsizetype left = 0;          // names left for the next download (too many for one run, or out of time)
  // Whether everything listed was fetched, stored and removed as it should
  // (nothing left for the next run either: the morning run says so).
  bool whole() const {
    return completed && !listingFailed && !listingCut && !stopped && !linkDropped && left == 0 && rejected.isEmpty() &&
           failed.isEmpty() && notRemoved.isEmpty();
  }
};

// GetBillButtonClick without the window.
BillDownloadResult GetBills(ClientContext& ctx, const BillDownloadOptions& options = {});

// DownloadBills: processes the listed names over an open session.
// Returns false when a download error stopped it.
bool DownloadBills(ClientContext& ctx, ExchangeSession* session, const QStringList& names,
                   const BillDownloadOptions& options, BillDownloadResult* result);

}  // namespace lomerin

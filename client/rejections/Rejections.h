#pragma once
// The supplier's rejections: goods of an order that were not shipped. The
// supplier leaves rejection files in the server folder "rejections", named
// "OT" ... "." + client file prefix; each line is one rejected position,
// stored as a row of table Rejection.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace lomerin {

struct ClientContext;
class Database;
class UserPort;

// The mask a listing of the rejections folder uses and which listed names
// are this pharmacy's own.
struct RejectionNames {
  QString mask;
  QString clientCode;
  QString branch;  // empty: no branch code
  // The head pharmacy takes its branches' files too ("Удалять накладные
  // филиалов", which lets it remove them from the server as well).
  bool takeBranches = false;
  // The text after the name's last point is the client file prefix: with a
  // branch code exactly code + "_" + branch; without one the code itself,
  // or code + "_" + any branch when the head takes its branches' files.
  // A branch's file otherwise stays on the server for the branch, which
  // stores it (were the head to store it too, the chain would hold the
  // rejection twice). "OT1.123" is never client 12's.
  bool owns(const QString& name) const;
  // A branch's file that the head pharmacy takes (code + "_" + branch after
  // the last point, without a branch code of its own): it is removed from
  // the server before its rows are stored, so that only one workstation of
  // the chain stores them.
  bool ofBranch(const QString& name) const;
};
// With a branch code (set: not null and not "0"): letters + "*." + code +
// "_" + branch. Without one: letters + "*." + code + "*".
RejectionNames rejectionNames(const QString& letters, const QString& clientCode, const QVariant& branchCode,
                              bool takeBranches = false);
// The names of the manual download: Latin "OT".
RejectionNames rejectionNames(Database& db, bool takeBranches = false);
// The listed names the pharmacy owns, in list order.
QStringList takenRejectionNames(const QStringList& listed, const RejectionNames& names);

// Where the head pharmacy keeps a branch's file it has taken off the server
// but could not store (in the working folder): the only copy left.
inline constexpr const char* kUnstoredRejectionsFolder = "Незагруженные отказы";
// Moves a local file there; the path it has now, empty when it could not be kept.
QString keepUnstoredRejection(const QString& workingFolder, const QString& local);

// A name as the SFTP layer lists it. The SFTP layer already decodes the
// names it exchanges in UTF-8, so the name comes back unchanged.
QString FromSftpName(const QString& name);

// A rejection file larger than this is not fetched.
inline constexpr qint64 kRejectionFileLimit = 16 << 20;

struct RejectionRow {
  QString doc, code;
  QString data;  // ISO yyyy-MM-dd when the supplier's text is a date, else as sent
  QString name, manufacturer, serial;
  double price = 0;
  qint64 quantityReject = 0, quantity = 0;
  QString producer;
  double summReject = 0, summ = 0;
};

// One line of a rejection file, TAB-separated: document, goods code, date,
// name, manufacturer (apostrophes removed), serial, price (point or comma),
// rejected quantity, ordered quantity; fields after the ninth are ignored.
// The supplier is "ООО Lomerin"; the sums are price × quantity. Throws
// OperationError for fewer than nine fields or a price or quantity that is
// not a number.
RejectionRow parseRejectionLine(const QString& line);

struct RejectionHooks {
  // The current order view, refreshed after every import.
  std::function<void()> refreshOrderView;
};

// Imports a rejection file into Rejection (created when missing) in one
// transaction, showing the lines on the progress bar; returns the number
// of rows stored. A file that cannot be read or holds a line that cannot
// be converted throws OperationError and stores nothing. Blank lines are
// skipped.
//
// Every imported file is remembered in RejectionFiles (name, size and
// SHA-256 of its content) in the same transaction: a file identical to one
// already imported (its server copy could not be deleted, or the program
// was killed between the import and the deletion) stores nothing and is
// reported as `repeated`, so that the caller deletes it again.
struct RejectionImport {
  int rows = 0;
  bool repeated = false;
};
// On any connection to base.abs (the status pass has its own); progress
// may be null. `stop`, polled every few thousand lines, ends the import with
// nothing stored (OperationError): a pass that must end does not wait for a
// long file.
RejectionImport importRejectionFile(Database& db, const QString& path, UserPort* progress = nullptr,
                                    const std::function<bool()>& stop = {});
int ImportRejectionFile(ClientContext& ctx, const QString& path, const RejectionHooks& hooks = {});

// "Отказы" (GetRejectionButtonClick): fetches the pharmacy's rejection
// files over the current transport and imports each one. A file is removed
// from the server only after its rows are stored; one that cannot be
// imported is left there and the user is told. Returns false when the run
// did not reach its end (no client code, no session, a failed download).
struct RejectionRunResult {
  bool completed = false;
  int listed = 0;
  QStringList imported;  // names whose rows were stored
  QStringList repeated;  // names imported before: not stored again, deleted
  QStringList kept;      // names left on the server
  QStringList notRemoved;  // stored, but still on the server (or not known whether removed)
  QStringList notStored;   // a branch's files taken off the server but not stored: kept aside
  bool stopped = false;    // the line dropped: the rest was left for the next run
  bool listingCut = false; // the folder held more than one listing takes: the rest waits
  bool linkDropped = false;  // the line dropped at a removal the server had made
  qsizetype left = 0;      // names left for the next run (too many for one run, or out of time)
  // Whether everything listed was fetched, stored and removed as it should
  // (nothing left for the next run either: the morning run says so).
  bool whole() const {
    return completed && !listingCut && !stopped && !linkDropped && left == 0 && kept.isEmpty() &&
           notRemoved.isEmpty() && notStored.isEmpty();
  }
};
RejectionRunResult GetRejections(ClientContext& ctx, const RejectionHooks& hooks = {});

// The tab "Отказы по заказам".
struct RejectionDocument {
  QString doc;
  QString data;  // as stored
  QString producer;
};
// The distinct documents dated from start to end inclusive, ordered by
// date. The table must exist.
QList<RejectionDocument> RejectionDocuments(Database& db, const QDate& start, const QDate& end);
// The lines of one document, ordered by name.
QList<RejectionRow> RejectionDocumentLines(Database& db, const QString& doc);
// A stored date as the window shows it (dd.MM.yyyy); other texts unchanged.
QString rejectionDateText(const QString& stored);

}  // namespace lomerin

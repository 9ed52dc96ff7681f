#pragma once
// Bounds of one transfer from the supplier's server, in size and in time.
// Every file the client fetches says what kind of file it is; the kind
// gives a ceiling of its own. A download stops when the server sends more
// than it announced, more than the ceiling, or so much that the working
// folder's disk would keep less than the margin free. A transfer (either
// direction) stops when it moves less than the minimum average rate over a
// window, or runs past its deadline.
//
// The floor of the rate is meant for a slow rural line: 256 bytes a second
// averaged over a minute is about 2 kbit/s, a tenth of what a poor GPRS
// link carries, so only a link that has all but stopped (or a server that
// drips bytes on purpose) falls below it.
//
// Config.ini, section [Transfer], may change any of it:
//   <Kind>MaxMB=N       the ceiling of a kind in MiB (Price, Invoice,
//                       Rejection, Order, Announcement, Settings, Update,
//                       Listing, Other)
//   <Kind>Deadline=S    the deadline of a kind in seconds
//   DiskMarginMB=N      free space kept on the working folder's disk
//   MinRate=B           bytes a second, averaged over RateWindow seconds
//   RateWindow=S
#include <QString>
#include <QtGlobal>

namespace lomerin {

class IniFile;

enum class TransferKind { Other, Listing, Settings, Announcement, Price, Invoice, Rejection, Order, Update };

struct TransferLimits {
  TransferKind kind = TransferKind::Other;
  qint64 maxBytes = 16ll << 20;         // -1: no ceiling (uploads)
  qint64 diskMarginBytes = 100ll << 20; // free space the download leaves
  qint64 minBytesPerSecond = 256;       // 0: no floor
  int rateWindowSeconds = 60;
  int deadlineSeconds = 900;            // 0: no deadline

  // The built-in values of a kind.
  static TransferLimits defaults(TransferKind kind);
  // The built-in values with what [Transfer] of the settings changes.
  static TransferLimits fromSettings(TransferKind kind, const IniFile& settings);
};

// The key stem of a kind in [Transfer] ("Price", "Invoice"...).
QString transferKindKey(TransferKind kind);
// What the user reads in a message: "файла прайс-листа", "накладной"...
QString transferKindText(TransferKind kind);

// The checks of one transfer. The size checks and the time check may run
// on different threads (a helper thread receives, the caller watches the
// clock): they share nothing but the limits, which do not change.
class TransferGuard {
 public:
  // remoteName names the file in messages; localPath (empty for uploads)
  // decides the disk whose free space is watched.
  TransferGuard(const TransferLimits& limits, const QString& remoteName, const QString& localPath = {});

  // The size the server announced (-1: none). False with the reason when
  // it is over the ceiling or does not fit the disk.
  bool admitAnnounced(qint64 announced, QString* error);
  // Before bytes are written: `total` is what the file would hold then.
  bool admitReceived(qint64 total, QString* error);
  // The time check: `moved` bytes so far. False with the reason once the
  // rate over the last window fell below the floor or the deadline passed.
  bool admitTime(qint64 moved, QString* error);

  const TransferLimits& limits() const { return limits_; }

 private:
  qint64 nowMs() const;
  TransferLimits limits_;
  QString name_;
  QString localPath_;
  qint64 announced_ = -1;
  qint64 diskAllowance_ = -1;  // bytes the disk takes before the margin; -1: unknown
  qint64 start_ = 0;
  qint64 windowStart_ = 0;
  qint64 windowBytes_ = 0;
};

// Temporary names of downloads: "<file>.part" beside the destination.
QString partialFileName(const QString& localPath);
// Removes the partial downloads a killed run left in the folder.
void removePartialFiles(const QString& folder);

}  // namespace lomerin

/*
 * Sets the bounds of a transfer and checks a running one against them. A TransferLimits value
 * comes from the built-in table, optionally changed by the settings, and is copied into a
 * TransferGuard. The guard's constructor starts the clock and measures the free disk space once;
 * the later checks compare sizes and times with those stored values. A refusal returns false and
 * fills the error text, while an accepted check leaves that text alone.
 */
#include "transport/TransferLimits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <chrono>

#include "core/IniFile.h"

namespace lomerin {

namespace {

constexpr qint64 kMiB = 1ll << 20;

struct KindRow {
  TransferKind kind;
  const char* key;
  const char* text;
  qint64 maxMiB;
  int deadlineSeconds;
};

// Ceilings far above any real file of the kind, deadlines that a file of
// a usual size meets on a slow line.
const KindRow kKinds[] = {
    {TransferKind::Other, "Other", "файла", 16, 900},
    {TransferKind::Listing, "Listing", "списка файлов", 16, 600},
    {TransferKind::Settings, "Settings", "файла настроек", 4, 900},
    {TransferKind::Announcement, "Announcement", "файла объявлений", 8, 900},
    {TransferKind::Price, "Price", "файла прайс-листа", 256, 7200},
    {TransferKind::Invoice, "Invoice", "файла накладной", 64, 1800},
    {TransferKind::Rejection, "Rejection", "файла отказов", 16, 900},
    {TransferKind::Order, "Order", "файла заказа", 16, 900},
    {TransferKind::Update, "Update", "файла обновления", 512, 14400},
};

// Searches by the kind field, so the table's order is free except for the first row, which serves
// a kind that has no row.
const KindRow& rowOf(TransferKind kind) {
  for (const KindRow& r : kKinds)
    if (r.kind == kind) return r;
  return kKinds[0];
}

QString sizeText(qint64 bytes) {
  if (bytes >= 10 * kMiB) return QStringLiteral("%1 МБ").arg(bytes / kMiB);
  return QStringLiteral("%1 байт").arg(bytes);
}

}  // namespace

TransferLimits TransferLimits::defaults(TransferKind kind) {
  const KindRow& r = rowOf(kind);
  TransferLimits l;
  l.kind = kind;
  l.maxBytes = r.maxMiB * kMiB;
  l.deadlineSeconds = r.deadlineSeconds;
  return l;
}

TransferLimits TransferLimits::fromSettings(TransferKind kind, const IniFile& s) {
  TransferLimits l = defaults(kind);
  const QString section = QStringLiteral("Transfer");
  const QString key = transferKindKey(kind);
  // Values that make no sense (zero or negative) keep the built-in ones.
  const int maxMiB = s.readInteger(section, key + QStringLiteral("MaxMB"), 0);
  if (maxMiB > 0) l.maxBytes = qint64(maxMiB) * kMiB;
  const int deadline = s.readInteger(section, key + QStringLiteral("Deadline"), 0);
  if (deadline > 0) l.deadlineSeconds = deadline;
  // The fallback is -1 here and for MinRate because 0 is a valid setting for both: no margin kept,
  // no rate floor.
  const int margin = s.readInteger(section, QStringLiteral("DiskMarginMB"), -1);
  if (margin >= 0) l.diskMarginBytes = qint64(margin) * kMiB;
  const int rate = s.readInteger(section, QStringLiteral("MinRate"), -1);
  if (rate >= 0) l.minBytesPerSecond = rate;
  const int window = s.readInteger(section, QStringLiteral("RateWindow"), 0);
  if (window > 0) l.rateWindowSeconds = window;
  return l;
}

QString transferKindKey(TransferKind kind) { return QString::fromLatin1(rowOf(kind).key); }

QString transferKindText(TransferKind kind) { return QString::fromUtf8(rowOf(kind).text); }

TransferGuard::TransferGuard(const TransferLimits& limits, const QString& remoteName, const QString& localPath)
    : limits_(limits), name_(remoteName), localPath_(localPath) {
  start_ = windowStart_ = nowMs();
  if (!localPath.isEmpty()) {
    // The folder is asked because the destination file need not exist yet. With 150 MiB available
    // and a margin of 100 MiB the allowance is 50 MiB; at or below the margin it is 0, which
    // refuses all but an empty file.
    QStorageInfo disk(QFileInfo(localPath).absolutePath());
    if (disk.isValid() && disk.bytesAvailable() >= 0)
      diskAllowance_ = qMax<qint64>(0, disk.bytesAvailable() - limits_.diskMarginBytes);
  }
}

qint64 TransferGuard::nowMs() const {
  using namespace std::chrono;
  // A steady clock keeps a change of the system time from cutting a transfer or stretching its
  // deadline.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool TransferGuard::admitAnnounced(qint64 announced, QString* error) {
  // Stored before the checks because admitReceived holds the server to it. An unknown size passes
  // here, which leaves the ceiling and the disk to admitReceived.
  announced_ = announced;
  if (announced < 0) return true;
  if (limits_.maxBytes >= 0 && announced > limits_.maxBytes) {
    *error = QStringLiteral("Сервер предлагает \"%1\" размером %2, а для %3 допускается не больше %4")
                 .arg(name_, sizeText(announced), transferKindText(limits_.kind), sizeText(limits_.maxBytes));
    return false;
  }
  if (diskAllowance_ >= 0 && announced > diskAllowance_) {
    *error = QStringLiteral("Недостаточно места на диске для \"%1\" (%2): должно оставаться свободными %3")
                 .arg(name_, sizeText(announced), sizeText(limits_.diskMarginBytes));
    return false;
  }
  return true;
}

bool TransferGuard::admitReceived(qint64 total, QString* error) {
  // A size of 0 counts as announced, so even one byte is then refused.
  if (announced_ >= 0 && total > announced_) {
    *error = QStringLiteral("Сервер прислал \"%1\" больше объявленного размера %2 байт")
                 .arg(name_)
                 .arg(announced_);
    return false;
  }
  if (limits_.maxBytes >= 0 && total > limits_.maxBytes) {
    *error = QStringLiteral("Сервер прислал \"%1\" больше %2, допустимых для %3")
                 .arg(name_, sizeText(limits_.maxBytes), transferKindText(limits_.kind));
    return false;
  }
  if (diskAllowance_ >= 0 && total > diskAllowance_) {
    *error = QStringLiteral("Недостаточно места на диске для \"%1\": должно оставаться свободными %2")
                 .arg(name_, sizeText(limits_.diskMarginBytes));
    return false;
  }
  return true;
}

bool TransferGuard::admitTime(qint64 moved, QString* error) {
  const qint64 now = nowMs();
  if (limits_.deadlineSeconds > 0 && now - start_ > qint64(limits_.deadlineSeconds) * 1000) {
    *error = QStringLiteral("Передача \"%1\" не закончилась за %2 с").arg(name_).arg(limits_.deadlineSeconds);
    return false;
  }
  const qint64 window = qint64(qMax(1, limits_.rateWindowSeconds)) * 1000;
  // A window that passes is followed by a fresh one starting at the current time and byte count,
  // so a fast start cannot make up for a later stall.
  if (limits_.minBytesPerSecond > 0 && now - windowStart_ >= window) {
    const qint64 inWindow = moved - windowBytes_;
    // Uses the time really elapsed, since the call may come late: at 256 bytes a second and 60050
    // ms this asks for 256 * 60050 / 1000 = 15372 bytes.
    const qint64 needed = limits_.minBytesPerSecond * (now - windowStart_) / 1000;
    if (inWindow < needed) {
      *error = QStringLiteral("Передача \"%1\" слишком медленная: %2 байт за %3 с, нужно не меньше %4 байт/с")
                   .arg(name_)
                   .arg(inWindow)
                   .arg((now - windowStart_) / 1000)
                   .arg(limits_.minBytesPerSecond);
      return false;
    }
    windowStart_ = now;
    windowBytes_ = moved;
  }
  return true;
}

QString partialFileName(const QString& localPath) { return localPath + QStringLiteral(".part"); }

void removePartialFiles(const QString& folder) {
  // QDir takes an empty path as the current directory, so without this check the partial files
  // there would be deleted.
  if (folder.isEmpty()) return;
  const QDir dir(folder);
  // Goes by the suffix alone, so no download may be running in this folder. Subfolders are not
  // entered.
  for (const QString& name : dir.entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden))
    QFile::remove(dir.filePath(name));
}

}  // namespace lomerin

/*
 * Names, prunes, checks and copies the files of a SQLite database. A database and the journals
 * that share its name are handled as one unit, since a journal left beside another database would
 * be taken for that one's own. Nothing is remembered between calls; the folder is looked at anew.
 * A failed copy comes out as DbError, while the checks return a text that is empty when they find
 * no obstacle.
 */
#include "database/ServiceFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "core/Database.h"
#include "core/DatabaseErrors.h"
#include "core/FileSync.h"
#include "core/Formats.h"

namespace lomerin {
namespace {

// The -shm file counts for name checks and deletion but is neither measured nor copied: SQLite
// rebuilds it from the -wal.
constexpr const char* kCompanions[] = {"-wal", "-journal", "-shm"};

// A name is taken even when just a ".partial" or a journal of it remains, because a new database
// put there would pick up that journal.
bool nameTaken(const QString& path) {
  if (QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral(".partial"))) return true;
  for (const char* c : kCompanions)
    if (QFileInfo::exists(path + QString::fromLatin1(c))) return true;
  return false;
}

// The time and number in a stamped name; invalid when it has none.
struct NameStamp {
  QDateTime at;
  int number = 1;
};

NameStamp stampOf(const QString& name, const QString& prefix) {
  static const QRegularExpression re(QStringLiteral("^(\\d{2}\\.\\d{2}\\.\\d{4}_\\d{2}\\.\\d{2}\\.\\d{2})(?:_(\\d+))?$"));
  NameStamp s;
  // The prefix is cut off by length, unchecked, so `name` must begin with it. A tail of "_3" gives
  // number 3 and no tail gives 1, which ranks "_2" above the first copy of the same second.
  const QRegularExpressionMatch m = re.match(name.mid(prefix.size()));
  if (!m.hasMatch()) return s;
  s.at = QDateTime::fromString(m.captured(1), QStringLiteral("dd.MM.yyyy_hh.mm.ss"));
  if (!m.captured(2).isEmpty()) s.number = m.captured(2).toInt();
  return s;
}

[[noreturn]] void writeFailed(const QString& to, int error) {
  throw DbError(QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(strerror(error)), to),
                engineCodeOfSystemError(error));
}

void copyBytes(const QString& from, const QString& to, qint64 limit) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly))
    throw DbError(QStringLiteral("Не удается прочитать файл \"%1\": %2").arg(from, in.errorString()));
  QFile out(to);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    const int error = errno;
    writeFailed(to, error);
  }
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  qint64 total = 0;
  while (true) {
    const qint64 n = in.read(buffer.data(), buffer.size());
    if (n < 0)
      throw DbError(QStringLiteral("Не удается прочитать файл \"%1\": %2").arg(from, in.errorString()));
    if (n == 0) break;
    total += n;
    // Tested before the write, so the target never grows past the limit; a source of exactly
    // `limit` bytes passes.
    if (total > limit) throw DbError(QStringLiteral("Файл \"%1\" больше %2").arg(from, sizeText(limit)));
    errno = 0;
    if (out.write(buffer.constData(), n) != n) {
      // A short write may set no errno. It was cleared before the call so that an older error is
      // not reported, and EIO stands in for zero.
      const int error = errno ? errno : EIO;
      writeFailed(to, error);
    }
  }
  errno = 0;
  // QFile buffers its writes, so a full disk may show up first here. The sync follows the close,
  // when all bytes have left the buffer.
  if (!out.flush()) {
    const int error = errno ? errno : EIO;
    writeFailed(to, error);
  }
  out.close();
  syncPath(to);
}

}  // namespace

QString uniqueStampedPath(const QString& folder, const QString& stem, const QDateTime& at) {
  const QString base = folder + u'/' + stem + at.toString(QStringLiteral("dd.MM.yyyy_hh.mm.ss"));
  if (!nameTaken(base)) return base;
  for (int n = 2;; ++n) {
    const QString path = base + QStringLiteral("_%1").arg(n);
    if (!nameTaken(path)) return path;
  }
}

QString nextBackupPath(const QString& folder, const QDateTime& at) {
  const QString first = folder + QStringLiteral("/base_") + displayDate(at.date());
  if (!nameTaken(first)) return first;
  return uniqueStampedPath(folder, QStringLiteral("base_"), at);
}

void removeOldSafetyCopies(const QString& folder) {
  const QString prefix = QString::fromLatin1(kSafetyCopyPrefix);
  struct Copy {
    QFileInfo file;
    QDateTime modified;
    NameStamp stamp;
  };
  std::vector<Copy> copies;
  for (const QFileInfo& f : QDir(folder).entryInfoList({prefix + u'*'}, QDir::Files | QDir::NoDotAndDotDot)) {
    const QString name = f.fileName();
    // Journals and unfinished copies must not use up one of the kept places; the journals go
    // together with their database below.
    if (name.contains(QLatin1String(".partial")) || name.endsWith(QLatin1String("-wal")) ||
        name.endsWith(QLatin1String("-shm")) || name.endsWith(QLatin1String("-journal")))
      continue;
    copies.push_back({f, f.lastModified(), stampOf(name, prefix)});
  }
  // Newest first.
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    if (a.stamp.at != b.stamp.at) return a.stamp.at > b.stamp.at;
    if (a.stamp.number != b.stamp.number) return a.stamp.number > b.stamp.number;
    return a.file.fileName() > b.file.fileName();
  });
  // With five copies, indexes 3 and 4 are removed; with three or fewer the loop does not run.
  for (size_t i = kSafetyCopiesKept; i < copies.size(); ++i) {
    const QString path = copies[i].file.absoluteFilePath();
    QFile::remove(path);
    for (const char* c : kCompanions) QFile::remove(path + QString::fromLatin1(c));
  }
}

void RemoveServiceLeftovers(const QString& folder) {
  // QDir takes an empty path for the current directory, and the removal would then happen there.
  if (folder.isEmpty()) return;
  const QDir dir(folder);
  for (const QString& name : dir.entryList({QStringLiteral("base_*.partial"), QStringLiteral("base_*.partial-*")},
                                           QDir::Files | QDir::Hidden))
    QFile::remove(dir.filePath(name));
}

QString chosenFileProblem(const QString& path) {
  struct stat st {};
  // The type is asked before the open, because opening a named pipe for reading waits until
  // something writes to it. stat follows links, so a link is judged by its target.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
    if (errno == EACCES) return QStringLiteral("нет прав на чтение файла");
    return QStringLiteral("файл не найден");
  }
  if (S_ISDIR(st.st_mode)) return QStringLiteral("это папка, а не файл");
  if (S_ISFIFO(st.st_mode)) return QStringLiteral("это именованный канал (FIFO), а не файл");
  if (S_ISSOCK(st.st_mode)) return QStringLiteral("это сокет, а не файл");
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return QStringLiteral("это устройство, а не файл");
  if (!S_ISREG(st.st_mode)) return QStringLiteral("это не обычный файл");
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("файл не читается: ") + f.errorString();
  return {};
}

qint64 databaseBytes(const QString& path) {
  qint64 total = QFileInfo(path).size();
  for (const char* c : {"-wal", "-journal"}) total += QFileInfo(path + QString::fromLatin1(c)).size();
  return total;
}

QString sizeText(qint64 bytes) {
  constexpr qint64 kMb = 1024 * 1024;
  // Rounded up: 10 MB and one byte reads "11 МБ", one byte reads "1 КБ". From 1 to 10 MB one
  // decimal is shown, with a comma, as in "1,5 МБ".
  if (bytes >= 10 * kMb) return QStringLiteral("%1 МБ").arg((bytes + kMb - 1) / kMb);
  if (bytes >= kMb) return QString::number(double(bytes) / kMb, 'f', 1).replace(u'.', u',') + QStringLiteral(" МБ");
  return QStringLiteral("%1 КБ").arg((bytes + 1023) / 1024);
}

QString spaceShortfall(const QString& folder, qint64 needed) {
  QStorageInfo storage(folder);
  storage.refresh();
  if (!storage.isValid()) return {};
  const qint64 free = storage.bytesAvailable();
  // A negative figure means the free space is unknown; like an invalid storage, it does not hold
  // the operation back.
  if (free < 0 || free >= needed) return {};
  return QStringLiteral("нужно %1, свободно %2").arg(sizeText(needed), sizeText(free));
}

void copyDatabaseFileRaw(const QString& source, const QString& target, qint64 limitBytes) {
  // The target's old journals go before the new bytes arrive, otherwise SQLite could apply them to
  // the fresh copy. The limit holds for each copied file separately, not for their sum.
  for (const char* c : kCompanions) QFile::remove(target + QString::fromLatin1(c));
  QFile::remove(target);
  copyBytes(source, target, limitBytes);
  // The journals that carry the copy's last writes.
  for (const char* c : {"-wal", "-journal"}) {
    const QString from = source + QString::fromLatin1(c);
    if (QFileInfo(from).isFile() && QFileInfo(from).size() > 0)
      copyBytes(from, target + QString::fromLatin1(c), limitBytes);
  }
}

}  // namespace lomerin

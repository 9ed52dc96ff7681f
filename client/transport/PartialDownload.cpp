/*
 * Carries one download from open through write or writeAt to commit, with `committed_` alone
 * deciding in the destructor whether the files on disk stay.
 */
#include "transport/PartialDownload.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "transport/TransferLimits.h"

namespace lomerin {

PartialDownload::PartialDownload(QString localPath)
    : localPath_(std::move(localPath)), partPath_(partialFileName(localPath_)), out_(partPath_) {}

PartialDownload::~PartialDownload() {
  if (committed_) return;
  out_.close();
  QFile::remove(partPath_);
  QFile::remove(localPath_);
}

QString PartialDownload::writeError(const QString& path) const {
  return QStringLiteral("Не удалось записать файл «%1»: %2").arg(path, out_.errorString());
}

bool PartialDownload::open(QString* error) {
  if (!out_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    *error = writeError(partPath_);
    return false;
  }
  // Narrowed while the file is still empty, so no downloaded byte is written under wider
  // permissions.
  out_.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  return true;
}

bool PartialDownload::write(const char* data, qint64 size, QString* error) {
  if (out_.write(data, size) == size) return true;
  *error = writeError(localPath_);
  return false;
}

bool PartialDownload::writeAt(qint64 offset, const char* data, qint64 size, QString* error) {
  if (out_.seek(offset) && out_.write(data, size) == size) return true;
  *error = writeError(localPath_);
  return false;
}

bool PartialDownload::commit(QString* error) {
  // QFile buffers writes, so a full disk may show only here; after the rename a truncated file
  // would already carry the real name.
  if (!out_.flush()) {
    *error = writeError(partPath_);
    return false;
  }
  out_.close();
  // POSIX rename replaces an existing destination in one step, where QFile::rename refuses one
  // that exists.
  if (std::rename(QFile::encodeName(partPath_).constData(), QFile::encodeName(localPath_).constData()) != 0) {
    *error = QStringLiteral("Не удалось записать файл «%1»: %2").arg(localPath_, QString::fromLocal8Bit(strerror(errno)));
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace lomerin

#pragma once
// The local side of a download, as every session writes it: into
// "<file>.part" beside the destination (readable by this user only) and
// put in place under the destination's name only once it is whole, so that
// neither a failed nor a killed download leaves half a file under the real
// name. An object that was not committed removes the partial file and the
// destination when it goes: the caller's old copy of the file is not taken
// for the new one.
#include <QFile>
#include <QString>

namespace lomerin {

class PartialDownload {
 public:
  explicit PartialDownload(QString localPath);
  ~PartialDownload();
  PartialDownload(const PartialDownload&) = delete;
  PartialDownload& operator=(const PartialDownload&) = delete;

  // Creates the partial file, empty. False with the reason when it cannot.
  bool open(QString* error);
  QFile& file() { return out_; }
  // Writes bytes at the end or at `offset`; false with the reason.
  bool write(const char* data, qint64 size, QString* error);
  bool writeAt(qint64 offset, const char* data, qint64 size, QString* error);
  // Flushes and closes the partial file and renames it over the
  // destination. False with the reason; the object then cleans up as an
  // uncommitted one.
  bool commit(QString* error);

  QString partialPath() const { return partPath_; }

 private:
  QString writeError(const QString& path) const;
  QString localPath_;
  QString partPath_;
  QFile out_;
  bool committed_ = false;
};

}  // namespace lomerin

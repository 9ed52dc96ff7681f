#pragma once
// A database file read page by page, without the engine: the header, the
// b-tree pages, their cells and the records in them. Made for files the
// engine refuses: every offset read from a page is checked against the
// page, a cell that does not parse is reported as such, and an overflow
// chain is followed only as far as the payload needs and never twice
// through one page.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <unordered_map>
#include <vector>

class QFile;

namespace lomerin {

// One value of a record as the file stores it.
struct RecordValue {
  enum Kind { Null, Integer, Real, Text, Blob } kind = Null;
  qint64 integer = 0;
  double real = 0;
  const char* bytes = nullptr;  // Text and Blob: into the payload
  int size = 0;
};

// A b-tree page's header, checked.
struct PageHeader {
  enum Type : quint8 { None = 0, IndexInterior = 2, TableInterior = 5, IndexLeaf = 10, TableLeaf = 13 };
  Type type = None;
  int cellCount = 0;
  int cellPointers = 0;  // offset of the cell pointer array in the page
  quint32 rightChild = 0;  // interior pages
};

class PageFile {
 public:
  PageFile();
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  // Opens the file read only, with the pages of its write-ahead log
  // (`path`-wal) that committed transactions left there: the newest
  // version of each page is read. False, with the reason, when the file
  // cannot be read at all (missing, not a regular file, shorter than one
  // page).
  bool open(const QString& path, QString* error);
  // Pages taken from the log.
  int pagesFromLog() const { return int(logPages_.size()); }

  int pageSize() const { return pageSize_; }
  int usableSize() const { return usable_; }
  quint32 pageCount() const { return pageCount_; }
  // Whether the first page's header is whole: the page size, the free
  // list and the text encoding come from it; otherwise the page size is
  // found from the pages themselves and the text taken as UTF-8.
  bool headerValid() const { return headerValid_; }
  quint32 freelistTrunk() const { return freelistTrunk_; }
  int textEncoding() const { return encoding_; }  // 1 UTF-8, 2 UTF-16le, 3 UTF-16be
  qint64 userVersion() const { return userVersion_; }

  // The page's bytes (pages count from 1); null when out of the file.
  const uchar* page(quint32 number) const;
  // The b-tree header of a page; type None when the page is none.
  PageHeader header(quint32 number) const;

  // The cells of a table leaf: row id and payload (with its overflow
  // pages joined). False when the cell does not parse.
  bool leafCell(quint32 page, const PageHeader& h, int index, qint64* rowid, QByteArray* payload) const;
  // A cell of a table interior page: child page and key.
  bool interiorCell(quint32 page, const PageHeader& h, int index, quint32* child, qint64* key) const;

  // The free list's pages (trunks and leaves), followed from the header.
  std::vector<quint32> freelistPages() const;

 private:
  bool guessPageSize();
  // Reads the log's committed frames; its page size, 0 when there is no
  // usable log.
  int readLog(const QString& path);
  int cellOffset(quint32 page, const PageHeader& h, int index) const;

  // Overflow pages: the cell each belongs to (a page of one chain is no
  // page of another), and the chain that read it last (a chain that comes
  // back to a page of its own goes round a loop).
  mutable std::vector<quint64> overflowOwner_;
  mutable std::vector<quint32> overflowVisit_;
  mutable quint32 chain_ = 0;

  std::unique_ptr<QFile> file_;
  std::unique_ptr<QFile> log_;
  std::unordered_map<quint32, const uchar*> logPages_;
  quint32 logDatabasePages_ = 0;
  const uchar* data_ = nullptr;
  qint64 size_ = 0;
  int pageSize_ = 0;
  int usable_ = 0;
  quint32 pageCount_ = 0;
  bool headerValid_ = false;
  quint32 freelistTrunk_ = 0;
  int encoding_ = 1;
  qint64 userVersion_ = 0;
};

// Splits a record into its values. False when the record does not parse
// (its header runs past the payload, a value past the record, a reserved
// serial type, more than `maxColumns` values).
bool parseRecord(const QByteArray& payload, std::vector<RecordValue>* values, int maxColumns = 2000);

// A varint of the file format from p, not reading at or past end. Returns
// the bytes read, 0 when it does not fit.
int readVarint(const uchar* p, const uchar* end, qint64* value);

}  // namespace lomerin

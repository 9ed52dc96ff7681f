/*
 * Reads an SQLite database file at the level of pages, cells and records, without the engine, so
 * that rows can be taken from a file whose structure is partly broken. Opening maps the file, lays
 * the committed pages of its "-wal" log over it and settles the page size from the header, the log
 * or the pages themselves. Every page lookup then prefers the log's copy, and the header, cell and
 * payload readers build on that lookup. Values found in the file are range-checked and a refusal
 * is reported by the result. Reading overflow chains records page ownership that lasts from one
 * call to the next.
 */
#include "database/PageFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace lomerin {
namespace {

constexpr int kMinPageSize = 512;
constexpr int kMaxPageSize = 65536;
// A payload longer than the engine allows is no payload.
constexpr qint64 kMaxPayload = 1000000000;
// Pages looked at when the page size has to be found from the pages.
constexpr quint32 kPagesSampled = 4000;

// Integers in the database file are big-endian whatever the machine; each byte is widened before
// its shift so that a high first byte does not run into a sign bit.
quint32 be16(const uchar* p) { return quint32(p[0]) << 8 | p[1]; }
quint32 be32(const uchar* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }

bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

// Decodes the engine's variable-length integer and returns the bytes used, or 0 when `end` comes
// first, leaving `value` untouched. Seven bits come from each byte while its high bit is set, so
// 0x81 0x00 gives 1 * 128 + 0 = 128 and returns 2.
int readVarint(const uchar* p, const uchar* end, qint64* value) {
  quint64 v = 0;
  for (int i = 0; i < 9; ++i) {
    if (p + i >= end) return 0;
    // A ninth byte gives all eight of its bits: 8 * 7 + 8 = 64, which is how negative numbers fit.
    if (i == 8) {
      v = (v << 8) | p[i];
      *value = qint64(v);
      return 9;
    }
    v = (v << 7) | (p[i] & 0x7f);
    if (!(p[i] & 0x80)) {
      *value = qint64(v);
      return i + 1;
    }
  }
  return 0;
}

// Defined here because destroying the unique_ptr members needs QFile as a complete type.
PageFile::PageFile() = default;
PageFile::~PageFile() = default;

// False with the reason in `error` when the file cannot be read or no page size is found. A log
// that is absent or unusable is no error: the file is then read alone. The mapped memory belongs
// to `file_` and `log_`, so pointers handed out by the page lookup last no longer than these two.
bool PageFile::open(const QString& path, QString* error) {
  const QFileInfo info(path);
  if (!info.exists()) {
    *error = QStringLiteral("файл не найден");
    return false;
  }
  if (!info.isFile()) {
    *error = QStringLiteral("это не файл");
    return false;
  }
  file_ = std::make_unique<QFile>(path);
  if (!file_->open(QIODevice::ReadOnly)) {
    *error = file_->errorString();
    return false;
  }
  size_ = file_->size();
  if (size_ < kMinPageSize) {
    *error = QStringLiteral("файл короче одной страницы");
    return false;
  }
  data_ = file_->map(0, size_);
  if (!data_) {
    *error = file_->errorString();
    return false;
  }
  // Read before the header, since the newest first page may lie in the log, but after `size_` is
  // set, which the log's page count limit uses.
  const int logPageSize = readLog(path + QStringLiteral("-wal"));
  static const char kMagic[] = "SQLite format 3";
  // The header as the newest first page has it (the log's, when the log
  // holds one of its own page size).
  pageSize_ = logPageSize;
  const uchar* h = logPageSize && logPages_.count(1) ? logPages_.at(1) : data_;
  int size = int(be16(h + 16));
  // The two-byte field cannot hold 65536; the format stores it as 1.
  if (size == 1) size = kMaxPageSize;
  const int reserved = h[20];
  // The 16 bytes compared include the zero that ends the text. The reserved tail of each page must
  // leave at least 480 usable bytes: a page of 512 may reserve 32 but not 33.
  headerValid_ = std::memcmp(h, kMagic, 16) == 0 && isPowerOfTwo(size) && size >= kMinPageSize &&
                 size <= kMaxPageSize && size - reserved >= 480 && (size_ >= size || logPageSize == size);
  if (headerValid_ && logPageSize && logPageSize != size) {
    // A log of another page size is not this file's.
    logPages_.clear();
    logDatabasePages_ = 0;
    h = data_;
    size = int(be16(h + 16));
    if (size == 1) size = kMaxPageSize;
    headerValid_ = std::memcmp(h, kMagic, 16) == 0 && isPowerOfTwo(size) && size >= kMinPageSize &&
                   size <= kMaxPageSize && size - h[20] >= 480 && size_ >= size;
  }
  auto countPages = [&](int pageSize) {
    // The log's last transaction says how many pages the database has.
    const qint64 inFile = size_ / pageSize;
    pageCount_ = quint32(std::min<qint64>(logDatabasePages_ ? logDatabasePages_ : inFile, 0x7fffffff));
  };
  if (headerValid_) {
    pageSize_ = size;
    usable_ = size - h[20];
    countPages(size);
    freelistTrunk_ = be32(h + 32);
    // An encoding other than the three the format knows falls back to 1, UTF-8, so that a damaged
    // field does not stop the reading.
    const quint32 enc = be32(h + 56);
    encoding_ = enc >= 1 && enc <= 3 ? int(enc) : 1;
    userVersion_ = qint32(be32(h + 60));
    return true;
  }
  if (logPageSize) {
    pageSize_ = usable_ = logPageSize;
    countPages(logPageSize);
    return true;
  }
  // Neither the header nor a log gives a page size here, so the pages have to show it.
  if (!guessPageSize()) {
    *error = QStringLiteral("в файле нет ни одной страницы таблицы");
    return false;
  }
  return true;
}

// Fills `logPages_` with the newest committed copy of each page in the log and returns the log's
// page size, or 0 when nothing in it can be used. The stored pointers lead into the mapping of
// `log_`, which therefore stays open.
int PageFile::readLog(const QString& path) {
  if (!QFileInfo(path).isFile()) return 0;
  log_ = std::make_unique<QFile>(path);
  const qint64 size = log_->size();
  if (!log_->open(QIODevice::ReadOnly) || size < 32) return 0;
  const uchar* w = log_->map(0, size);
  if (!w) return 0;
  const quint32 magic = be32(w);
  const int pageSize = int(be32(w + 8));
  if ((magic & 0xfffffffe) != 0x377f0682 || !isPowerOfTwo(pageSize) || pageSize < kMinPageSize ||
      pageSize > kMaxPageSize)
    return 0;
  // The log's checksums: pairs of 32-bit words, big-endian when the magic
  // number's low bit is set, else little-endian.
  const bool bigEndian = magic & 1;
  // The sums run on from the log's header through every frame, so a frame can only be checked
  // after all those before it, and the first mismatch ends the reading.
  quint32 s0 = 0, s1 = 0;
  auto sum = [&](const uchar* p, qint64 n) {
    for (qint64 i = 0; i + 8 <= n; i += 8) {
      const quint32 x0 = bigEndian ? be32(p + i) : quint32(p[i]) | quint32(p[i + 1]) << 8 | quint32(p[i + 2]) << 16 |
                                                       quint32(p[i + 3]) << 24;
      const quint32 x1 = bigEndian ? be32(p + i + 4)
                                   : quint32(p[i + 4]) | quint32(p[i + 5]) << 8 | quint32(p[i + 6]) << 16 |
                                         quint32(p[i + 7]) << 24;
      s0 += x0 + s1;
      s1 += x1 + s0;
    }
  };
  sum(w, 24);
  if (s0 != be32(w + 24) || s1 != be32(w + 28)) return 0;
  // Frames up to the last one of a committed transaction whose salts and
  // checksums are right; of a page the newest.
  std::unordered_map<quint32, const uchar*> pending;
  const qint64 frame = 24 + qint64(pageSize);
  for (qint64 at = 32; at + frame <= size; at += frame) {
    const uchar* f = w + at;
    // The salts change when the engine starts the log anew; a frame with other salts is a leftover
    // of an earlier round.
    if (std::memcmp(f + 8, w + 16, 8) != 0) break;
    sum(f, 8);
    sum(f + 24, pageSize);
    if (s0 != be32(f + 16) || s1 != be32(f + 20)) break;
    const quint32 page = be32(f);
    if (page < 1) break;
    pending[page] = f + 24;
    // A nonzero page count marks the last frame of a transaction. Until it is met the frames wait
    // in `pending`, so a transaction cut short never replaces pages of the file.
    if (const quint32 pages = be32(f + 4)) {
      for (const auto& [n, p] : pending) logPages_[n] = p;
      pending.clear();
      logDatabasePages_ = pages;
    }
  }
  if (logPages_.empty()) return 0;
  // No more pages than the file and the log can hold between them.
  logDatabasePages_ = quint32(std::min<qint64>(logDatabasePages_, size_ / pageSize + (size - 32) / frame));
  return pageSize;
}

// Tries each size by setting the members that the page and header readers use, so these hold trial
// values until the end; on failure they are reset to 0.
bool PageFile::guessPageSize() {
  // The size at which the most pages read as b-tree pages; of sizes that
  // do almost as well the smallest (at twice the size every other page is
  // skipped, and those skipped read as well as the rest).
  struct Score {
    int size;
    double fraction;
  };
  std::vector<Score> scores;
  for (int s = kMinPageSize; s <= kMaxPageSize; s *= 2) {
    // At least two pages are needed, because page 1 is left out of the sample and the score
    // divides by `last - 1`.
    if (size_ / s < 2) break;
    pageSize_ = usable_ = s;
    pageCount_ = quint32(std::min<qint64>(size_ / s, 0x7fffffff));
    const quint32 last = std::min<quint32>(pageCount_, kPagesSampled + 1);
    int good = 0;
    for (quint32 n = 2; n <= last; ++n)
      if (header(n).type != PageHeader::None) ++good;
    scores.push_back({s, double(good) / double(last - 1)});
  }
  double best = 0;
  for (const Score& s : scores) best = std::max(best, s.fraction);
  int chosen = 0;
  for (const Score& s : scores)
    if (best > 0 && s.fraction >= best * 0.75) {
      chosen = s.size;
      break;
    }
  if (!chosen) {
    pageSize_ = usable_ = 0;
    pageCount_ = 0;
    return false;
  }
  pageSize_ = usable_ = chosen;
  pageCount_ = quint32(std::min<qint64>(size_ / chosen, 0x7fffffff));
  return true;
}

// Pages are numbered from 1. Null for a number out of range and for a page that the log's count
// promises but that neither the log nor the file holds in full.
const uchar* PageFile::page(quint32 number) const {
  if (number < 1 || number > pageCount_) return nullptr;
  if (!logPages_.empty()) {
    const auto it = logPages_.find(number);
    if (it != logPages_.end()) return it->second;
  }
  const qint64 at = qint64(number - 1) * pageSize_;
  if (at + pageSize_ > size_) return nullptr;
  return data_ + at;
}

// Returns type None unless every field fits a b-tree page, which is also what the page size guess
// counts. The type is set last, after all the checks.
PageHeader PageFile::header(quint32 number) const {
  PageHeader h;
  const uchar* p = page(number);
  if (!p) return h;
  // The first page begins with the 100-byte database header, yet offsets stored in it still count
  // from the start of the page.
  const int at = number == 1 ? 100 : 0;
  const uchar type = p[at];
  const bool interior = type == PageHeader::IndexInterior || type == PageHeader::TableInterior;
  if (!interior && type != PageHeader::IndexLeaf && type != PageHeader::TableLeaf) return h;
  const int headerSize = interior ? 12 : 8;
  if (at + headerSize > usable_) return h;
  const int cells = int(be16(p + at + 3));
  const int pointers = at + headerSize;
  if (pointers + 2 * cells > usable_) return h;
  int content = int(be16(p + at + 5));
  // Zero stands for 65536, so it passes the next check only on a page of 65536 bytes with nothing
  // reserved.
  if (content == 0) content = kMaxPageSize;
  if (content > usable_ || (cells > 0 && content < pointers + 2 * cells)) return h;
  const int freeblock = int(be16(p + at + 1));
  if (freeblock != 0 && (freeblock < pointers + 2 * cells || freeblock > usable_ - 4)) return h;
  if (p[at + 7] > 60) return h;
  if (interior) {
    h.rightChild = be32(p + at + 8);
    if (h.rightChild < 1 || h.rightChild > pageCount_) return h;
  }
  h.type = PageHeader::Type(type);
  h.cellCount = cells;
  h.cellPointers = pointers;
  return h;
}

// Offset of a cell from the start of its page, or -1 when the index is out of range or the pointer
// leads into the header, the pointer array or the reserved tail.
int PageFile::cellOffset(quint32 number, const PageHeader& h, int index) const {
  const uchar* p = page(number);
  if (!p || index < 0 || index >= h.cellCount) return -1;
  const int offset = int(be16(p + h.cellPointers + 2 * index));
  if (offset < h.cellPointers + 2 * h.cellCount || offset >= usable_) return -1;
  return offset;
}

// Gives the child page and key of a table's interior cell. `child` may already be written when the
// result is false, so the result has to be looked at first.
bool PageFile::interiorCell(quint32 number, const PageHeader& h, int index, quint32* child, qint64* key) const {
  if (h.type != PageHeader::TableInterior) return false;
  const int offset = cellOffset(number, h, index);
  if (offset < 0 || offset + 4 >= usable_) return false;
  const uchar* p = page(number) + offset;
  *child = be32(p);
  if (*child < 1 || *child > pageCount_) return false;
  return readVarint(p + 4, page(number) + usable_, key) > 0;
}

// Reads a table row's id and its whole payload, following overflow pages. On false `payload` may
// hold only a part, or what it held before the call.
bool PageFile::leafCell(quint32 number, const PageHeader& h, int index, qint64* rowid, QByteArray* payload) const {
  if (h.type != PageHeader::TableLeaf) return false;
  const int offset = cellOffset(number, h, index);
  if (offset < 0) return false;
  const uchar* base = page(number);
  const uchar* end = base + usable_;
  const uchar* p = base + offset;
  qint64 size = 0;
  int n = readVarint(p, end, &size);
  if (!n) return false;
  p += n;
  n = readVarint(p, end, rowid);
  if (!n) return false;
  p += n;
  // An upper limit from the pages there are, which stops a damaged length from asking for a huge
  // buffer.
  const qint64 room = qint64(usable_ - 4) * pageCount_;
  if (size < 0 || size > kMaxPayload || size > room) return false;
  // How much of the payload lies on the page itself.
  const qint64 maxLocal = usable_ - 35;
  const qint64 minLocal = (qint64(usable_ - 12) * 32 / 255) - 23;
  qint64 local = size;
  if (size > maxLocal) {
    // With 4096 usable bytes the limits are 4061 and 489. A payload of 5000 gives 489 + 4511 %
    // 4092 = 908 bytes here and exactly one full overflow page; one of 4500 gives 4500, above the
    // limit, so only 489 stay.
    const qint64 k = minLocal + (size - minLocal) % (usable_ - 4);
    local = k <= maxLocal ? k : minLocal;
  }
  const bool overflow = local < size;
  if (p + local + (overflow ? 4 : 0) > end) return false;
  payload->clear();
  payload->append(reinterpret_cast<const char*>(p), int(local));
  if (!overflow) return true;
  quint32 next = be32(p + local);
  qint64 left = size - local;
  // Each page of the chain once, no page of another cell's chain, and no
  // more pages than the payload needs.
  if (overflowOwner_.size() != size_t(pageCount_) + 1) {
    overflowOwner_.assign(size_t(pageCount_) + 1, 0);
    overflowVisit_.assign(size_t(pageCount_) + 1, 0);
  }
  // The 1 added keeps 0 free to mean a page without an owner. Ownership outlasts the call, so the
  // same cell can be read again, while of two cells sharing a page the first one read keeps it.
  const quint64 owner = (quint64(number) << 32 | quint32(index)) + 1;
  // A new number per chain marks visited pages without clearing the array each time; when it wraps
  // to 0 the old marks are wiped, or they could pass for current ones.
  if (++chain_ == 0) {
    std::fill(overflowVisit_.begin(), overflowVisit_.end(), 0);
    chain_ = 1;
  }
  const qint64 perPage = usable_ - 4;
  while (left > 0) {
    const uchar* o = page(next);
    if (!o || next == 1 || overflowVisit_[next] == chain_ ||
        (overflowOwner_[next] != 0 && overflowOwner_[next] != owner))
      return false;
    overflowVisit_[next] = chain_;
    overflowOwner_[next] = owner;
    const qint64 take = std::min(left, perPage);
    payload->append(reinterpret_cast<const char*>(o + 4), int(take));
    left -= take;
    next = be32(o);
  }
  return true;
}

// Lists trunk and leaf pages of the free list, each once. Without a valid header there is no
// starting page and the list is empty.
std::vector<quint32> PageFile::freelistPages() const {
  std::vector<quint32> out;
  std::vector<bool> seen(size_t(pageCount_) + 1, false);
  quint32 trunk = headerValid_ ? freelistTrunk_ : 0;
  // A trunk holds the next trunk's number, a count and then leaf numbers, four bytes each: 4096 /
  // 4 - 2 = 1022 leaves at most, whatever the count says.
  const quint32 perTrunk = quint32(usable_ / 4 - 2);
  while (trunk >= 1 && trunk <= pageCount_ && !seen[trunk]) {
    seen[trunk] = true;
    out.push_back(trunk);
    const uchar* p = page(trunk);
    const quint32 count = std::min(be32(p + 4), perTrunk);
    for (quint32 i = 0; i < count; ++i) {
      const quint32 leaf = be32(p + 8 + 4 * i);
      if (leaf >= 1 && leaf <= pageCount_ && !seen[leaf]) {
        seen[leaf] = true;
        out.push_back(leaf);
      }
    }
    trunk = be32(p);
  }
  return out;
}

// Splits a record into its values. Text and blob values point into `payload`, which must stay
// alive and unchanged while they are used. On false `values` may hold the columns read so far.
bool parseRecord(const QByteArray& payload, std::vector<RecordValue>* values, int maxColumns) {
  values->clear();
  const uchar* start = reinterpret_cast<const uchar*>(payload.constData());
  const uchar* end = start + payload.size();
  qint64 headerSize = 0;
  int n = readVarint(start, end, &headerSize);
  // The header's size counts its own length bytes too, so it cannot be less than `n`.
  if (!n || headerSize < n || headerSize > payload.size()) return false;
  const uchar* types = start + n;
  const uchar* typesEnd = start + headerSize;
  const uchar* body = typesEnd;
  while (types < typesEnd) {
    qint64 type = 0;
    n = readVarint(types, typesEnd, &type);
    if (!n || type < 0) return false;
    types += n;
    if (int(values->size()) >= maxColumns) return false;
    RecordValue v;
    qint64 width = 0;
    switch (type) {
      case 0: break;
      case 1: width = 1; break;
      case 2: width = 2; break;
      case 3: width = 3; break;
      case 4: width = 4; break;
      case 5: width = 6; break;
      case 6: width = 8; break;
      case 7: width = 8; break;
      case 8:
      case 9:
        v.kind = RecordValue::Integer;
        v.integer = type - 8;
        break;
      case 10:
      case 11:
        return false;
      default:
        // Even types from 12 are blobs and odd ones from 13 text: type 23 is text of (23 - 12) / 2
        // = 5 bytes.
        width = (type - 12) / 2;
        v.kind = type % 2 ? RecordValue::Text : RecordValue::Blob;
    }
    // Has to come before any byte of the body is read; it also keeps the width within the payload,
    // so it fits an int.
    if (width > end - body) return false;
    if (type >= 1 && type <= 6) {
      // Starting from -1 when the top bit is set extends the sign: the single byte 0xFE becomes
      // -2.
      qint64 x = (body[0] & 0x80) ? -1 : 0;
      for (qint64 i = 0; i < width; ++i) x = qint64(quint64(x) << 8 | body[i]);
      v.kind = RecordValue::Integer;
      v.integer = x;
    } else if (type == 7) {
      quint64 bits = 0;
      for (int i = 0; i < 8; ++i) bits = bits << 8 | body[i];
      std::memcpy(&v.real, &bits, sizeof bits);
      v.kind = RecordValue::Real;
    } else if (type >= 12) {
      v.bytes = reinterpret_cast<const char*>(body);
      v.size = int(width);
    }
    body += width;
    values->push_back(v);
  }
  return true;
}

}  // namespace lomerin

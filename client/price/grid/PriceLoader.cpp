#include "price/grid/PriceLoader.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

#include "core/Database.h"
#include "price/grid/WorkInParts.h"

namespace lomerin::grid {
namespace {

// The two queries of the grid, one per layout.
constexpr const char* kSelectWithPharmacy =
    "SELECT code, name, producer, ExpirationDate, price, price_in_pharmacy, pack, balance, prepacking, prn, "
    "jv, \"limit\", gr, dopinfo, stock, EAN, Cold, mnn, mark, deficit FROM price";
constexpr const char* kSelectWithout =
    "SELECT code, name, producer, ExpirationDate, price, pack, balance, prepacking, prn, "
    "jv, \"limit\", gr, dopinfo, stock, EAN, Cold, mnn, mark, deficit FROM price";

// Reads the rows of [low, low + span) of table price in `count` stretches
// of row numbers at once, each on a read-only connection of its own; the
// first error met, or an empty text.
template <class Read>
QString readStretches(const QString& path, const QByteArray& rangedSql, qint64 low, qint64 span, size_t count,
                      Read read) {
  const QByteArray file = QFile::encodeName(path);
  std::vector<QString> errors(count);
  inParts(count, [&](size_t b, size_t e, size_t) {
    for (size_t k = b; k < e; ++k) {
      sqlite3* c = nullptr;
      sqlite3_stmt* q = nullptr;
      const qint64 from = low + span * qint64(k) / qint64(count);
      const qint64 to = low + span * qint64(k + 1) / qint64(count);
      // A stretch is read once from its first page to its last: a small
      // page cache serves that as well as a large one, and a cache per
      // reading connection would be that much more room for the reading.
      if (sqlite3_open_v2(file.constData(), &c, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
          sqlite3_busy_timeout(c, 10000) == SQLITE_OK &&
          sqlite3_exec(c, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr) == SQLITE_OK &&
          sqlite3_prepare_v2(c, rangedSql.constData(), int(rangedSql.size()), &q, nullptr) == SQLITE_OK &&
          sqlite3_bind_int64(q, 1, from) == SQLITE_OK && sqlite3_bind_int64(q, 2, to) == SQLITE_OK) {
        if (read(k, q, to - from) != SQLITE_DONE) errors[k] = QString::fromUtf8(sqlite3_errmsg(c));
      } else {
        errors[k] = c ? QString::fromUtf8(sqlite3_errmsg(c)) : QStringLiteral("out of memory");
      }
      sqlite3_finalize(q);
      sqlite3_close_v2(c);
    }
  }, 1);
  // What the connections held goes back before the stretches are joined.
  giveBackFreedMemory();
  for (const QString& e : errors)
    if (!e.isEmpty()) return e;
  return {};
}

}  // namespace

void PriceLoader::load(Database& db, bool pharmacy, const QString& groups, int firstRows, PriceRows& into,
                       std::function<void()> restRead) {
  stop();
  QString sql = QString::fromLatin1(pharmacy ? kSelectWithPharmacy : kSelectWithout);
  if (!groups.isEmpty()) sql += u' ' + groups;

  // A price table of an older layout fails here, on the window's own
  // connection, as it always has.
  Statement st = db.prepare(sql);

  int sqlCol[kPriceFieldCount];
  for (int f = 0, c = 0; f < kPriceFieldCount; ++f)
    sqlCol[f] = (!pharmacy && PriceField(f) == PriceField::PriceInPharmacy) ? -1 : c++;

  // The import numbers the rows 1, 2, ... in file order; the query reads
  // them in that order. A long list is read in stretches of row numbers at
  // once, each on a read-only connection of its own, and the stretches are
  // put together in order.
  const qint64 low = db.scalar(QStringLiteral("SELECT min(rowid) FROM price")).toLongLong();
  const qint64 high = db.scalar(QStringLiteral("SELECT max(rowid) FROM price")).toLongLong();
  const qint64 span = high >= low ? high - low + 1 : 0;
  const size_t partsWanted = partCount(size_t(std::max<qint64>(span, 0)), 32768);
  // Other connections see only what is committed: inside a transaction of
  // the window's own connection the list is read on that connection alone.
  const bool alone = partsWanted <= 1 || db.inTransaction() || !QFileInfo(db.path()).isFile();
  if (alone && firstRows <= 0) {
    std::vector<PriceRows> parts(1);
    if (readRows(st.handle(), sqlCol, span, parts[0]) != SQLITE_DONE) throw DbError(db.errorText());
    joinStretches(parts, into);
    return;
  }
  st = Statement();
  QString ranged = QString::fromLatin1(pharmacy ? kSelectWithPharmacy : kSelectWithout) +
                   QStringLiteral(" WHERE rowid >= ?1 AND rowid < ?2");
  if (!groups.isEmpty()) ranged += QStringLiteral(" AND (") + groups.mid(6) + u')';
  const QByteArray rangedSql = ranged.toUtf8();
  if (firstRows > 0) {
    // The first rows now, on the window's connection; the rest behind them
    // unless there is no more.
    std::vector<PriceRows> first(1);
    Statement head = db.prepare(sql + QStringLiteral(" LIMIT %1").arg(firstRows));
    if (readRows(head.handle(), sqlCol, firstRows, first[0]) != SQLITE_DONE) throw DbError(db.errorText());
    const bool whole = first[0].rows < firstRows;
    joinStretches(first, into);
    if (whole) return;
    if (alone) {
      into.clear();
      load(db, pharmacy, groups, 0, into);
      return;
    }
    auto rest = std::make_unique<Rest>();
    Rest* l = rest.get();
    l->firstRows = firstRows;
    l->parts.resize(partsWanted);
    const QString path = db.path();
    std::vector<int> columns(sqlCol, sqlCol + kPriceFieldCount);
    l->thread = std::thread([l, path, rangedSql, low, span, columns, restRead = std::move(restRead)] {
      l->error = readStretches(path, rangedSql, low, span, l->parts.size(), [&](size_t k, sqlite3_stmt* q, qint64 n) {
        return readRows(q, columns.data(), n, l->parts[k], &l->cancel);
      });
      l->done = true;
      if (restRead) restRead();
    });
    rest_ = std::move(rest);
    return;
  }
  std::vector<PriceRows> parts(partsWanted);
  const QString error = readStretches(db.path(), rangedSql, low, span, parts.size(),
                                      [&](size_t k, sqlite3_stmt* q, qint64 n) { return readRows(q, sqlCol, n, parts[k]); });
  if (!error.isEmpty()) throw DbError(error);
  joinStretches(parts, into);
}

QString PriceLoader::wait() {
  if (!rest_) return {};
  if (rest_->thread.joinable()) rest_->thread.join();
  rest_->done = true;
  if (rest_->error.isEmpty()) return {};
  const QString error = rest_->error;
  rest_.reset();
  return error;
}

void PriceLoader::takeRest(PriceRows& into) {
  if (!rest_) return;
  const std::unique_ptr<Rest> l = std::move(rest_);
  if (l->thread.joinable()) l->thread.join();
  joinStretches(l->parts, into);
}

void PriceLoader::stop() {
  if (!rest_) return;
  rest_->cancel = true;
  if (rest_->thread.joinable()) rest_->thread.join();
  rest_.reset();
}

}  // namespace lomerin::grid

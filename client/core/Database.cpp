/*
 * Wraps one SQLite connection and its prepared statements, turning engine failures into DbError.
 * Control runs from open, which sets up the connection and proves the file readable, through
 * prepare to a Statement whose parameters are bound before it is stepped row by row. A statement
 * borrows the connection and asks it for error text, so the Database object has to outlive its
 * statements. Optional side work runs on a second connection in another thread, and close joins
 * that thread before letting go of the handle. After a failed opening, the stored reason answers
 * later calls made on the closed database.
 */
#include "core/Database.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <sqlite3.h>
#include <thread>

#include "core/DatabaseErrors.h"
#include "core/Text.h"

namespace lomerin {

// The source gives up its handle so that one object alone finalizes it. Moving the vector keeps
// each encoded text at its address, so pointers already bound stay good.
Statement::Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_), texts_(std::move(o.texts_)) {
  o.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    // The old statement must go before texts_ is replaced, since the engine may still point into
    // those buffers.
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = o.db_;
    stmt_ = o.stmt_;
    texts_ = std::move(o.texts_);
    o.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// Accepts SQLITE_OK alone, so it suits bind calls but not sqlite3_step, whose normal results are
// SQLITE_ROW and SQLITE_DONE.
void Statement::check(int rc) {
  if (rc != SQLITE_OK) throw DbError(db_ ? db_->errorText() : QString::fromUtf8(sqlite3_errstr(rc)), rc);
}

Statement& Statement::bind(int index, const QVariant& v) {
  if (!v.isValid() || v.isNull()) return bindNull(index);
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return bindInt(index, v.toLongLong());
    case QMetaType::Bool:
      return bindInt(index, v.toBool() ? 1 : 0);
    case QMetaType::Double:
    case QMetaType::Float:
      return bindDouble(index, v.toDouble());
    case QMetaType::QDate:
      return bindText(index, v.toDate().toString(Qt::ISODate));
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      // The local array dies on return, so SQLITE_TRANSIENT makes the engine take its own copy.
      check(sqlite3_bind_blob(stmt_, index, b.constData(), int(b.size()), SQLITE_TRANSIENT));
      return *this;
    }
    case QMetaType::QString:
      // Views the string inside the variant without copying it; bindText encodes it before
      // returning, so the view need not last longer.
      return bindText(index, QStringView(*static_cast<const QString*>(v.constData())));
    default:
      return bindText(index, v.toString());
  }
}

Statement& Statement::bind(const char* name, const QVariant& value) {
  // The name includes its prefix, as in ":name". The engine answers 0 for a name the SQL does not
  // contain, which is thrown here instead of leaving a parameter silently NULL.
  const int index = sqlite3_bind_parameter_index(stmt_, name);
  if (index == 0) throw DbError(QStringLiteral("Параметр %1 не найден").arg(QString::fromUtf8(name)));
  return bind(index, value);
}

Statement& Statement::bindText(int index, const QString& value) { return bindText(index, QStringView(value)); }

// A null or empty string binds as empty text, not as NULL; use bindNull for that.
Statement& Statement::bindText(int index, QStringView value) {
  // Each parameter keeps its text's UTF-8 in a buffer of its own, which the
  // engine reads in place until the parameter is bound again or the
  // statement ends: a statement run for line after line reuses the same
  // buffers instead of allocating and copying for every value.
  if (index < 1 || index > kTextSlots) {
    // Indexes without a slot, such as 257, let the engine copy the text. An index below 1 also
    // comes here and is refused by the engine, which check throws.
    const QByteArray u = value.toUtf8();
    check(sqlite3_bind_text(stmt_, index, u.constData(), int(u.size()), SQLITE_TRANSIENT));
    return *this;
  }
  if (texts_.size() < size_t(index)) texts_.resize(size_t(index));
  QByteArray& slot = texts_[size_t(index) - 1];
  bool plain = value.size() <= kShortText;
  if (plain) {
    // Reserves the worst case of three bytes per UTF-16 unit, so the loop needs no bounds checks.
    // For "5 Я" that is 9 bytes: the digit and space take one each and Я (U+042F) becomes D0 AF,
    // so 4 are written and the slot is cut to 4.
    slot.resize(value.size() * 3);
    char* o = slot.data();
    for (const QChar ch : value) {
      const char16_t c = ch.unicode();
      if (c < 0x80) {
        *o++ = char(c);
      } else if (c < 0x800) {
        *o++ = char(0xC0 | (c >> 6));
        *o++ = char(0x80 | (c & 0x3F));
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        // A surrogate, paired or not: encoded by Qt.
        plain = false;
        break;
      } else {
        *o++ = char(0xE0 | (c >> 12));
        *o++ = char(0x80 | ((c >> 6) & 0x3F));
        *o++ = char(0x80 | (c & 0x3F));
      }
    }
    if (plain) slot.resize(o - slot.constData());
  }
  // Long texts, and those with a surrogate, are encoded whole here; this also discards any bytes
  // the loop had already written.
  if (!plain) slot = value.toUtf8();
  // SQLITE_STATIC means no copy is made: the slot must not change until this parameter is bound
  // again or the statement is finalized.
  check(sqlite3_bind_text(stmt_, index, slot.constData(), int(slot.size()), SQLITE_STATIC));
  return *this;
}

Statement& Statement::bindDouble(int index, double value) {
  check(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::bindInt(int index, qint64 value) {
  check(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bindNull(int index) {
  check(sqlite3_bind_null(stmt_, index));
  return *this;
}

// After the last row the statement is not reset, and the engine refuses new bindings until it is.
// Call reset() before binding again, or use run(), which does so itself.
bool Statement::next() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  const QString err = db_ ? db_->errorText() : QString::fromUtf8(sqlite3_errstr(rc));
  // Ends the failed execution so that the statement can be bound and run again.
  sqlite3_reset(stmt_);
  throw DbError(err, rc);
}

void Statement::run() {
  while (next()) {
  }
  sqlite3_reset(stmt_);
}

void Statement::reset() { sqlite3_reset(stmt_); }
void Statement::clearBindings() { sqlite3_clear_bindings(stmt_); }
int Statement::columnCount() const { return sqlite3_column_count(stmt_); }
QString Statement::columnName(int col) const { return QString::fromUtf8(sqlite3_column_name(stmt_, col)); }
bool Statement::isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

QString Statement::text(int col) const {
  // The text is fetched before its length, because fetching may convert the value to UTF-8 and the
  // byte count must be that of the converted form. A NULL column gives a null string.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return {};
  return QString::fromUtf8(p, sqlite3_column_bytes(stmt_, col));
}

double Statement::real(int col) const { return sqlite3_column_double(stmt_, col); }
qint64 Statement::integer(int col) const { return sqlite3_column_int64(stmt_, col); }

// Chooses by the type stored in this row, not the column's declared type, so one column can yield
// different variant types from row to row. Blobs and texts are copied and outlive the next step.
QVariant Statement::value(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER:
      return QVariant(qint64(sqlite3_column_int64(stmt_, col)));
    case SQLITE_FLOAT:
      return QVariant(sqlite3_column_double(stmt_, col));
    case SQLITE_NULL:
      return QVariant();
    case SQLITE_BLOB:
      return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt_, col)),
                                 sqlite3_column_bytes(stmt_, col)));
    default:
      return QVariant(text(col));
  }
}

namespace {

// The engine passes lengths in bytes while the views count UTF-16 units: 10 bytes are 5 letters.
int russianOrder(void*, int lengthA, const void* a, int lengthB, const void* b) {
  return compareRussian(QStringView(static_cast<const char16_t*>(a), lengthA / 2),
                        QStringView(static_cast<const char16_t*>(b), lengthB / 2));
}

}  // namespace

struct Database::Beside {
  std::thread thread;
  std::atomic<bool> done{false};
};

Database::Database() = default;
Database::~Database() { close(); }

void Database::runBeside(std::function<void(Database&)> work) {
  // Joins the previous work first; this can block the caller, but keeps to one side thread at a
  // time.
  waitBeside();
  // A database in memory has no file for a second connection to open.
  if (!db_ || path_.isEmpty() || !QFileInfo(path_).isFile()) return;
  auto beside = std::make_unique<Beside>();
  Beside* b = beside.get();
  const QString path = path_;
  // The thread holds a raw pointer, as ownership passes to beside_ below. The object stays at its
  // heap address until waitBeside has joined the thread.
  b->thread = std::thread([b, path, work = std::move(work)] {
    // An exception leaving a thread would end the whole program, so it stops here. The second
    // connection is also closed inside this block, before done is set.
    try {
      Database own;
      own.open(path, false);
      work(own);
    } catch (...) {
      // Nothing of it is needed for the file to be right.
    }
    b->done = true;
  });
  beside_ = std::move(beside);
}

void Database::waitBeside() {
  if (!beside_) return;
  beside_->thread.join();
  beside_.reset();
}

// Does not join: finished work stays in beside_ until waitBeside or the next runBeside collects
// it.
bool Database::besideRunning() const { return beside_ && !beside_->done; }

namespace {
// The engine's count of its own memory (kept under a lock at every
// allocation) is never read by the program: it is switched off before the
// engine starts.
void configureEngine() {
  // The engine accepts this setting only before it is initialized. A static initializer runs once
  // even when two threads open databases together.
  static const bool done = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)done;
}
}  // namespace

void Database::open(const QString& path, bool create) {
  configureEngine();
  close();
  const QByteArray p = QFile::encodeName(path);
  sqlite3* db = nullptr;
  // A connection belongs to one thread (the window's, or the status pass's
  // own), so the engine's per-call locking is not needed.
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(p.constData(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const QString err = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    // A failed opening can still leave a handle that must be released, so its message is read
    // first.
    sqlite3_close(db);
    closedReason_ = databaseErrorText(rc, err, path);
    throw DbError(err, rc);
  }
  db_ = db;
  closedReason_.clear();
  path_ = path;
  sqlite3_busy_timeout(db_, 10000);
  // Names are ordered as a Russian reader expects on every connection.
  sqlite3_create_collation_v2(db_, kRussianCollation, SQLITE_UTF16_ALIGNED, nullptr, &russianOrder, nullptr);
  sqlite3_extended_result_codes(db_, 0);
  try {
    // A file that is not a database shows here, before anything is written.
    exec(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;"));
    scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
  } catch (const DbError& e) {
    // The file did open, so the handle is dropped here and isOpen() tells the truth. The reason is
    // kept for later calls to errorText().
    close();
    closedReason_ = databaseErrorText(e, path);
    throw;
  } catch (...) {
    close();
    throw;
  }
}

void Database::close() {
  waitBeside();
  if (db_) {
    // The v2 form lets statements still alive be finalized later; the engine frees the connection
    // after the last of them.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

QString Database::errorText() const {
  if (db_) return QString::fromUtf8(sqlite3_errmsg(db_));
  return closedReason_.isEmpty() ? QStringLiteral("База данных не открыта") : closedReason_;
}

int Database::errorCode() const { return db_ ? sqlite3_errcode(db_) : 0; }

void Database::exec(const QString& sql) {
  if (!db_) throw DbError(errorText());
  char* err = nullptr;
  const QByteArray u = sql.toUtf8();
  if (sqlite3_exec(db_, u.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
    // The engine allocates this message, so it is copied and then freed before the throw.
    const QString text = err ? QString::fromUtf8(err) : errorText();
    sqlite3_free(err);
    throw DbError(text, errorCode());
  }
}

Statement Database::prepare(const QString& sql) {
  if (!db_) throw DbError(errorText());
  sqlite3_stmt* stmt = nullptr;
  const QByteArray u = sql.toUtf8();
  // Compiles the first statement only; text after it is ignored. Use exec for several at once.
  if (sqlite3_prepare_v2(db_, u.constData(), int(u.size()), &stmt, nullptr) != SQLITE_OK)
    throw DbError(errorText(), errorCode());
  return Statement(this, stmt);
}

QVariant Database::scalar(const QString& sql) {
  Statement st = prepare(sql);
  if (!st.next()) return {};
  return st.value(0);
}

bool Database::tableExists(const QString& table) {
  Statement st = prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name = ?1 COLLATE NOCASE"));
  st.bindText(1, table);
  return st.next();
}

QStringList Database::columns(const QString& table) {
  QStringList out;
  Statement st = prepare(QStringLiteral("SELECT name FROM pragma_table_info(?1)"));
  st.bindText(1, table);
  while (st.next()) out << st.text(0);
  return out;
}

bool Database::hasColumn(const QString& table, const QString& column) {
  return columns(table).contains(column, Qt::CaseInsensitive);
}

// Takes the write lock at once, so waiting for another writer happens here and not halfway through
// the changes.
void Database::begin() { exec(QStringLiteral("BEGIN IMMEDIATE")); }
void Database::commit() { exec(QStringLiteral("COMMIT")); }
void Database::rollback() {
  // After some errors, such as a full disk, the engine may already have rolled back by itself;
  // autocommit is then on again and there is nothing to undo. The result is ignored so that
  // destructors can call this.
  if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}
bool Database::inTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }

}  // namespace lomerin

#pragma once
// A thin layer over the SQLite C API: one connection, prepared statements
// with named (":name") or positional parameters, transactions. Every error
// of the engine is thrown as DbError carrying the engine's text.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>
#include <functional>
#include <memory>
#include <stdexcept>

#include "core/Errors.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lomerin {

class DbError : public OperationError {
 public:
  // `code`: the engine's result code, 0 for an error of the program's own.
  explicit DbError(const QString& text, int code = 0) : OperationError(text), code_(code) {}
  int code() const { return code_; }

 private:
  int code_ = 0;
};

class Database;

class Statement {
 public:
  Statement() = default;
  Statement(Database* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters: 1-based index or ":name". A null QVariant binds NULL.
  Statement& bind(int index, const QVariant& value);
  Statement& bind(const char* name, const QVariant& value);
  Statement& bindText(int index, const QString& value);
  Statement& bindText(int index, QStringView value);
  Statement& bindDouble(int index, double value);
  Statement& bindInt(int index, qint64 value);
  Statement& bindNull(int index);

  // Steps once: true while a row is available; throws on error.
  bool next();
  // Runs to completion (for statements without rows).
  void run();
  void reset();  // ready to run again; bindings kept
  void clearBindings();

  int columnCount() const;
  QString columnName(int col) const;
  bool isNull(int col) const;
  QString text(int col) const;
  double real(int col) const;
  qint64 integer(int col) const;
  QVariant value(int col) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  void check(int rc);
  // Parameters 1 to kTextSlots bind their texts from texts_ (see bindText);
  // a text of up to kShortText letters is encoded there in place. A
  // QByteArray keeps its bytes where they are when the vector grows.
  static constexpr int kTextSlots = 256;
  static constexpr qsizetype kShortText = 4096;
  Database* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::vector<QByteArray> texts_;
};

class Database {
 public:
  Database();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (creating when `create` is set) the file in WAL mode with a busy
  // time-out. Throws DbError.
  void open(const QString& path, bool create = true);
  void close();
  bool isOpen() const { return db_ != nullptr; }
  const QString& path() const { return path_; }
  sqlite3* handle() const { return db_; }

  // Runs one or more statements without parameters.
  void exec(const QString& sql);
  Statement prepare(const QString& sql);
  // The first column of the first row; a null QVariant when there is none.
  QVariant scalar(const QString& sql);

  bool tableExists(const QString& table);
  QStringList columns(const QString& table);  // as declared
  bool hasColumn(const QString& table, const QString& column);  // case-insensitive

  void begin();  // BEGIN IMMEDIATE
  void commit();
  void rollback();  // never throws
  bool inTransaction() const;

  // The engine's last message while open; while closed, why the last
  // opening failed (in Russian), or "База данных не открыта".
  QString errorText() const;
  int errorCode() const;
  // Why the database is closed, told to whoever needs it next (the
  // start-up sets it when the opening failed after the file was open).
  void setClosedReason(const QString& text) { closedReason_ = text; }

  // Work on the same file that need not hold up the caller (indexes, the
  // log's checkpoint): run on a thread of its own, on a connection of its
  // own, one piece of work at a time (a second waits for the first).
  // Whatever it meets is its own affair: it makes the file faster to use,
  // never different. close() waits for it, so it never outlives the file.
  void runBeside(std::function<void(Database&)> work);
  // Waits until the work beside is done; at once when there is none.
  void waitBeside();
  bool besideRunning() const;

 private:
  struct Beside;
  sqlite3* db_ = nullptr;
  QString path_;
  QString closedReason_;
  std::unique_ptr<Beside> beside_;
};

// Rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Database& db) : db_(db) { db_.begin(); }
  ~Transaction() {
    if (!done_) db_.rollback();
  }
  void commit() {
    db_.commit();
    done_ = true;
  }

 private:
  Database& db_;
  bool done_ = false;
};

}  // namespace lomerin

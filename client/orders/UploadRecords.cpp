/*
 * Keeps a journal of order uploads in the local database and checks the server for the files it
 * names. insertRecord stores an upload with its order as JSON, setStage and setFinalName follow
 * its progress, and allRecords hands what is left to SettleOrderUploads. A row ends in
 * writeHistory together with the order's history, or in dropRecord when no history is to be
 * written. Server evens out SFTP and FTP paths and reconnects a dropped line, answering Unknown
 * when it cannot tell. A stage must be stored before the server step that relies on it, so callers
 * hold a DurableWrites meanwhile.
 */
#include "orders/UploadRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QtNumeric>

#include "core/ClientContext.h"
#include "core/Formats.h"
#include "core/Money.h"
#include "transport/ExchangeState.h"
#include "transport/FtpSession.h"
#include "transport/SftpSession.h"

namespace lomerin::upload {

// Harmless to repeat, and has to run before the table is first read or written. No key column is
// declared: SQLite's own rowid serves as the record's id.
void ensureTable(Database& db) {
  db.exec(QStringLiteral(
      "CREATE TABLE IF NOT EXISTS orderupload (place TEXT, temp TEXT, final TEXT, stage TEXT, record TEXT)"));
}

// With FULL, SQLite syncs at each commit, so a stage survives a power cut that follows it. SQLite
// refuses to change this setting inside a transaction, so create the object outside one.
DurableWrites::DurableWrites(Database& d) : db(d) { db.exec(QStringLiteral("PRAGMA synchronous=FULL")); }

// Sets NORMAL whatever the level was before, so two of these must not be nested. The error is
// swallowed because an exception leaving a destructor would end the program.
DurableWrites::~DurableWrites() {
  try {
    db.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
  } catch (const OperationError&) {
  }
}

namespace {

// The record as compact JSON, written straight into one string: an order
// of a thousand lines built as a QJsonObject first cost more than the rest
// of the send together. recordFromJson reads it back.
class JsonWriter {
 public:
  explicit JsonWriter(qsizetype reserve) { out_.reserve(reserve); }
  // One flag replaces a stack of levels: opening sets first_, so the next key gets no comma, and
  // closing clears it, because the closed value is itself an item of its parent. For two lines,
  // element() writes nothing before the first "{" and "," before the second.
  void open() { out_ += u'{'; first_ = true; }
  void close() { out_ += u'}'; first_ = false; }
  void openArray(QLatin1StringView key) { this->key(key); out_ += u'['; first_ = true; }
  void closeArray() { out_ += u']'; first_ = false; }
  void text(QLatin1StringView key, const QString& value) {
    this->key(key);
    quoted(value);
  }
  void integer(QLatin1StringView key, qint64 value) {
    this->key(key);
    out_ += QString::number(value);
  }
  void real(QLatin1StringView key, double value) {
    this->key(key);
    // As QJsonDocument writes a double: the shortest text that reads back
    // as the same value; no JSON for what is not finite.
    if (qIsFinite(value)) out_ += QString::number(value, 'g', QLocale::FloatingPointShortest);
    else out_ += QLatin1StringView("null");
  }
  // An element of an array opens with its separator.
  void element() {
    if (!first_) out_ += u',';
    first_ = true;
  }
  QString take() { return std::move(out_); }

 private:
  // The key is written without escaping, so it must be a plain literal with no quote, backslash or
  // control character.
  void key(QLatin1StringView k) {
    if (!first_) out_ += u',';
    first_ = false;
    out_ += u'"';
    out_ += k;
    out_ += QLatin1StringView("\":");
  }
  void quoted(const QString& v) {
    out_ += u'"';
    for (const QChar c : v) {
      const char16_t u = c.unicode();
      if (u == u'"' || u == u'\\') {
        out_ += u'\\';
        out_ += c;
      } else if (u < 0x20) {
        switch (u) {
          case u'\n': out_ += QLatin1StringView("\\n"); break;
          case u'\r': out_ += QLatin1StringView("\\r"); break;
          case u'\t': out_ += QLatin1StringView("\\t"); break;
          default: out_ += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        }
      } else {
        out_ += c;
      }
    }
    out_ += u'"';
  }
  QString out_;
  bool first_ = true;
};

// The keys must stay the same as those in recordFromJson, also for rows stored by an earlier run.
// The reserve is only an estimate (1000 lines give 320256 characters); a longer record still fits,
// at the cost of a reallocation.
QString recordJson(const OrderRecord& r) {
  JsonWriter w(256 + qsizetype(r.lines.size()) * 320);
  w.open();
  if (r.kind == OrderRecord::Kind::Resend) {
    w.text(QLatin1StringView("kind"), QStringLiteral("resend"));
    w.integer(QLatin1StringView("order"), r.orderNumber);
    w.text(QLatin1StringView("status"), r.status);
    w.close();
    return w.take();
  }
  w.text(QLatin1StringView("kind"), QStringLiteral("send"));
  // ISODate keeps whole seconds, so a history written from the stored record has no milliseconds.
  w.text(QLatin1StringView("when"), r.when.toString(Qt::ISODate));
  w.text(QLatin1StringView("note"), r.note);
  w.text(QLatin1StringView("guid"), r.guid);
  w.openArray(QLatin1StringView("lines"));
  for (const OrderLine& l : r.lines) {
    w.element();
    w.open();
    w.integer(QLatin1StringView("row"), l.rowId);
    w.text(QLatin1StringView("code"), l.code);
    w.text(QLatin1StringView("name"), l.name);
    w.text(QLatin1StringView("producer"), l.producer);
    w.text(QLatin1StringView("expiration"), l.expiration);
    w.text(QLatin1StringView("price"), l.price);
    // An unset quantity or sum is left out rather than written as 0, so that it reads back as
    // unset and reaches the history as NULL.
    if (l.quantity) w.integer(QLatin1StringView("quantity"), *l.quantity);
    if (l.summ) w.real(QLatin1StringView("summ"), *l.summ);
    w.text(QLatin1StringView("balance"), l.balance);
    w.text(QLatin1StringView("prepacking"), l.prepacking);
    w.text(QLatin1StringView("limit"), l.limit);
    w.close();
  }
  w.closeArray();
  w.close();
  return w.take();
}

// Any kind other than "resend" is read as a send, and a missing text key gives an empty string.
OrderRecord recordFromJson(const QString& text) {
  const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
  OrderRecord r;
  if (o.value(QStringLiteral("kind")).toString() == u"resend") {
    r.kind = OrderRecord::Kind::Resend;
    r.orderNumber = o.value(QStringLiteral("order")).toInt();
    r.status = o.value(QStringLiteral("status")).toString();
    return r;
  }
  r.when = QDateTime::fromString(o.value(QStringLiteral("when")).toString(), Qt::ISODate);
  r.note = o.value(QStringLiteral("note")).toString();
  r.guid = o.value(QStringLiteral("guid")).toString();
  for (const QJsonValue& v : o.value(QStringLiteral("lines")).toArray()) {
    const QJsonObject j = v.toObject();
    OrderLine l;
    l.rowId = j.value(QStringLiteral("row")).toInteger();
    l.code = j.value(QStringLiteral("code")).toString();
    l.name = j.value(QStringLiteral("name")).toString();
    l.producer = j.value(QStringLiteral("producer")).toString();
    l.expiration = j.value(QStringLiteral("expiration")).toString();
    l.price = j.value(QStringLiteral("price")).toString();
    if (j.contains(QStringLiteral("quantity"))) l.quantity = j.value(QStringLiteral("quantity")).toInteger();
    if (j.contains(QStringLiteral("summ"))) l.summ = j.value(QStringLiteral("summ")).toDouble();
    l.balance = j.value(QStringLiteral("balance")).toString();
    l.prepacking = j.value(QStringLiteral("prepacking")).toString();
    l.limit = j.value(QStringLiteral("limit")).toString();
    r.lines.push_back(std::move(l));
  }
  return r;
}

// The history of a sent order: the orders rows, the orderlist row and the
// removal of the sent lines from ordernow. Returns the order number.
int writeSentOrder(Database& db, const OrderRecord& r) {
  // The lines of one order share this number as their id. An empty table gives 1, a highest id of
  // 41 gives 42. It must be read in the same transaction as the inserts below.
  const int number = db.scalar(QStringLiteral("SELECT coalesce(max(id), 0) + 1 FROM orders")).toInt();
  Statement ins = db.prepare(QStringLiteral(
      "INSERT INTO orders (id, code, name, Producer, ExpirationDate, price, quantity, summ, balance, prepacking, "
      "lim) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  // A line changed while the file was on its way (the window stays live
  // during the transfer) was not sent as it stands now: it stays.
  Statement del = db.prepare(QStringLiteral("DELETE FROM ordernow WHERE rowid = ? AND quantity IS ?"));
  Money total;
  for (const OrderLine& l : r.lines) {
    ins.reset();
    ins.bindInt(1, number).bindText(2, l.code).bindText(3, l.name).bindText(4, l.producer);
    ins.bindText(5, l.expiration).bindText(6, l.price);
    if (l.quantity) ins.bindInt(7, *l.quantity); else ins.bindNull(7);
    if (l.summ) ins.bindDouble(8, *l.summ); else ins.bindNull(8);
    ins.bindText(9, l.balance).bindText(10, l.prepacking).bindText(11, l.limit);
    ins.run();
    // An unset sum adds 0 to the total, though its own column gets NULL.
    total += Money::fromDouble(l.summ.value_or(0));
    del.reset();
    del.bindInt(1, l.rowId);
    // IS, unlike =, matches NULL with NULL, so a line sent without a quantity is removed too. A
    // line sent with 5 and since changed to 7 does not match and stays.
    if (l.quantity) del.bindInt(2, *l.quantity); else del.bindNull(2);
    del.run();
  }
  Statement list = db.prepare(QStringLiteral(
      "INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status, message, guid) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
  list.bindInt(1, number).bindText(2, isoDate(r.when.date())).bindText(3, displayTime(r.when.time()));
  // The quantity here is the number of lines, not of packs: three lines of 10, 2 and 5 record 3.
  list.bindInt(4, qint64(r.lines.size())).bindDouble(5, total.toDouble());
  list.bindText(6, QStringLiteral("Отправлено!")).bindText(7, r.note).bindText(8, r.guid);
  list.run();
  return number;
}

}  // namespace

// The history and the removal of the upload record commit together. A run killed before the commit
// leaves the record for the next settling, and one killed after it leaves nothing to write twice.
// Returns the new order number for a send, 0 for a resend.
int writeHistory(Database& db, qint64 recordId, const OrderRecord& r) {
  Transaction tr(db);
  int number = 0;
  if (r.kind == OrderRecord::Kind::Send) {
    number = writeSentOrder(db, r);
  } else {
    Statement st = db.prepare(QStringLiteral("UPDATE orderlist SET status = ? WHERE id = ?"));
    st.bindText(1, r.status).bindInt(2, r.orderNumber);
    st.run();
  }
  Statement del = db.prepare(QStringLiteral("DELETE FROM orderupload WHERE rowid = ?"));
  del.bindInt(1, recordId);
  del.run();
  tr.commit();
  return number;
}

// Rowid order is the order of insertion, which SettleOrderUploads relies on when it groups the
// records by server.
std::vector<Record> allRecords(Database& db) {
  std::vector<Record> records;
  Statement st =
      db.prepare(QStringLiteral("SELECT rowid, place, temp, final, stage, record FROM orderupload ORDER BY rowid"));
  while (st.next())
    records.push_back({st.integer(0), st.text(1), st.text(2), st.text(3), st.text(4), recordFromJson(st.text(5))});
  return records;
}

// Called before the transfer starts, so even a half-sent temporary file has a record naming it.
qint64 insertRecord(Database& db, const QString& place, const QString& temp, const QString& final,
                    const OrderRecord& r) {
  Statement st = db.prepare(QStringLiteral(
      "INSERT INTO orderupload (place, temp, final, stage, record) VALUES (?, ?, ?, ?, ?)"));
  st.bindText(1, place).bindText(2, temp).bindText(3, final).bindText(4, kUploading);
  st.bindText(5, recordJson(r));
  st.run();
  // The last rowid belongs to the connection, so it must be read before anything else is inserted
  // through it.
  return db.scalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
}

// Confirmed is stored before the rename, and abandoned before the removal: settling reads a
// missing temporary file of a confirmed record as a completed rename.
void setStage(Database& db, qint64 id, const QString& stage) {
  Statement st = db.prepare(QStringLiteral("UPDATE orderupload SET stage = ? WHERE rowid = ?"));
  st.bindText(1, stage).bindInt(2, id);
  st.run();
}

// Must be stored before the rename is tried again, since settling looks for the file under the
// stored name.
void setFinalName(Database& db, qint64 id, const QString& name) {
  Statement st = db.prepare(QStringLiteral("UPDATE orderupload SET final = ? WHERE rowid = ?"));
  st.bindText(1, name).bindInt(2, id);
  st.run();
}

void dropRecord(Database& db, qint64 id) {
  Statement st = db.prepare(QStringLiteral("DELETE FROM orderupload WHERE rowid = ?"));
  st.bindInt(1, id);
  st.run();
}

// Stored with the record and later compared as a whole string, so a changed format would leave
// existing records matching no server. User "u", host "h", port 22 and base "in/" give "sftp
// u@h:22/in/". FTP leaves the base folder out; an unknown session type gives an empty string.
QString placeOf(ExchangeSession* session, const QString& baseFolder) {
  if (auto* s = dynamic_cast<SftpSession*>(session)) {
    const SftpConfig& c = s->config();
    return QStringLiteral("sftp %1@%2:%3/%4").arg(c.user, c.host).arg(c.port).arg(baseFolder);
  }
  if (auto* f = dynamic_cast<FtpSession*>(session)) {
    const FtpConfig& c = f->config();
    return QStringLiteral("ftp %1@%2:%3").arg(c.user, c.host).arg(c.port);
  }
  return {};
}

// The base comes from the current exchange state, so this suits only the session in use; other
// servers bring their own baseFolder.
QString sessionBase(ClientContext& ctx, ExchangeSession* session) {
  return session->kind() == ExchangeSession::Kind::Sftp ? exchangeState(ctx).baseFolder : QString();
}

// No separator is added, so a base that is not empty must end in "/".
QString Server::remote(const QString& name) const {
  return session_->kind() == ExchangeSession::Kind::Sftp ? base_ + name : name;
}

// FTP names are sent bare and depend on the current folder, while SFTP names already carry their
// base.
bool Server::atRoot() {
  return session_->kind() == ExchangeSession::Kind::Sftp || session_->changeFolder(QStringLiteral("/"));
}

bool Server::open() {
  if (auto* s = dynamic_cast<SftpSession*>(session_)) return s->open();
  if (auto* f = dynamic_cast<FtpSession*>(session_)) return f->connect() && atRoot();
  return false;
}

// Retries once, and only when the line is down: an Unknown over an open session stands. Unknown
// must not be treated as Free, which callers may take for proof of a rename.
NameState Server::lookUp(const QString& name) {
  const NameState s = session_->isOpen() ? session_->nameState(remote(name)) : NameState::Unknown;
  if (s != NameState::Unknown || session_->isOpen() || !reconnect()) return s;
  return session_->nameState(remote(name));
}

// A failed removal does not tell why, so the name is looked up. Absent is kept apart from Removed
// because the file may have gone by a rename, which settleOne then checks under the final name. If
// the file is still there, removal is tried once more, as lookUp may have restored the line.
Server::Gone Server::takeAway(const QString& name) {
  if (session_->isOpen() && session_->remove(remote(name))) return Gone::Removed;
  switch (lookUp(name)) {
    case NameState::Free: return Gone::Absent;
    case NameState::Taken: return session_->remove(remote(name)) ? Gone::Removed : Gone::Unknown;
    case NameState::Unknown: return Gone::Unknown;
  }
  return Gone::Unknown;
}

// A new FTP connection starts in the login's own folder, so the root has to be entered again
// before bare names are used.
bool Server::reconnect() {
  if (auto* s = dynamic_cast<SftpSession*>(session_)) {
    s->close();
    return s->open();
  }
  if (auto* f = dynamic_cast<FtpSession*>(session_)) {
    f->close();
    return f->connect() && atRoot();
  }
  return false;
}

}  // namespace lomerin::upload

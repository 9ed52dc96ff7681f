#include "orders/OrderUpload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>

#include "core/ClientContext.h"
#include "core/Formats.h"
#include "core/Money.h"
#include "exchange/Sessions.h"
#include "transport/ExchangeSession.h"
#include "transport/ExchangeState.h"
#include "transport/FtpSession.h"
#include "transport/OperationLog.h"
#include "transport/SftpSession.h"

namespace lomerin {

QString numberedOrderName(const QString& name, int n) {
  if (n <= 1) return name;
  static const QRegularExpression tail(QStringLiteral("(@\\d+)?\\.zak$"), QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = tail.match(name);
  const qsizetype at = m.hasMatch() ? m.capturedStart() : name.size();
  return name.left(at) + u'_' + QString::number(n) + name.mid(at);
}

namespace {

using NameState = ExchangeSession::NameState;

// Numbered names tried for one order before the send gives up.
constexpr int kNamesTried = 99;

const QString kUploading = QStringLiteral("uploading");  // the temporary file may be partly there
const QString kConfirmed = QStringLiteral("confirmed");  // whole on the server; the rename may be under way
const QString kAbandoned = QStringLiteral("abandoned");  // never renamed; to be removed

void ensureUploadTable(Database& db) {
  db.exec(QStringLiteral(
      "CREATE TABLE IF NOT EXISTS orderupload (place TEXT, temp TEXT, final TEXT, stage TEXT, record TEXT)"));
}

// The records are the only account of a file that may be on the server:
// each is on the disk before the step it prepares is taken, also across a
// power cut (the database's normal mode syncs only at checkpoints).
struct DurableWrites {
  Database& db;
  explicit DurableWrites(Database& d) : db(d) { db.exec(QStringLiteral("PRAGMA synchronous=FULL")); }
  ~DurableWrites() {
    try {
      db.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    } catch (const OperationError&) {
    }
  }
};

// ------------------------------------------------------------ the record

QJsonObject recordJson(const OrderRecord& r) {
  QJsonObject o;
  if (r.kind == OrderRecord::Kind::Resend) {
    o[QStringLiteral("kind")] = QStringLiteral("resend");
    o[QStringLiteral("order")] = r.orderNumber;
    o[QStringLiteral("status")] = r.status;
    return o;
  }
  o[QStringLiteral("kind")] = QStringLiteral("send");
  o[QStringLiteral("when")] = r.when.toString(Qt::ISODate);
  o[QStringLiteral("note")] = r.note;
  o[QStringLiteral("guid")] = r.guid;
  QJsonArray lines;
  for (const OrderLine& l : r.lines) {
    QJsonObject j;
    j[QStringLiteral("row")] = l.rowId;
    j[QStringLiteral("code")] = l.code;
    j[QStringLiteral("name")] = l.name;
    j[QStringLiteral("producer")] = l.producer;
    j[QStringLiteral("expiration")] = l.expiration;
    j[QStringLiteral("price")] = l.price;
    if (l.quantity) j[QStringLiteral("quantity")] = *l.quantity;
    if (l.summ) j[QStringLiteral("summ")] = *l.summ;
    j[QStringLiteral("balance")] = l.balance;
    j[QStringLiteral("prepacking")] = l.prepacking;
    j[QStringLiteral("limit")] = l.limit;
    lines.append(j);
  }
  o[QStringLiteral("lines")] = lines;
  return o;
}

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
    total += Money::fromDouble(l.summ.value_or(0));
    del.reset();
    del.bindInt(1, l.rowId);
    if (l.quantity) del.bindInt(2, *l.quantity); else del.bindNull(2);
    del.run();
  }
  Statement list = db.prepare(QStringLiteral(
      "INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status, message, guid) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
  list.bindInt(1, number).bindText(2, isoDate(r.when.date())).bindText(3, displayTime(r.when.time()));
  list.bindInt(4, qint64(r.lines.size())).bindDouble(5, total.toDouble());
  list.bindText(6, QStringLiteral("Отправлено!")).bindText(7, r.note).bindText(8, r.guid);
  list.run();
  return number;
}

// Writes what the record says, and ends the record, in one transaction.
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

// ------------------------------------------------------- the server side

// The server and account a session works on: a record is settled only
// over a session to the place its file went to.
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

// The window's session: its base folder is the exchange's.
QString sessionBase(ClientContext& ctx, ExchangeSession* session) {
  return session->kind() == ExchangeSession::Kind::Sftp ? exchangeState(ctx).baseFolder : QString();
}

class Server {
 public:
  Server(ExchangeSession* session, QString baseFolder) : session_(session), base_(std::move(baseFolder)) {}

  QString remote(const QString& name) const {
    return session_->kind() == ExchangeSession::Kind::Sftp ? base_ + name : name;
  }
  QString errorText() const { return session_->errorText(); }
  ExchangeSession* session() const { return session_; }

  // Every name of an order is in the root folder ("/" over FTP).
  bool atRoot() {
    return session_->kind() == ExchangeSession::Kind::Sftp || session_->changeFolder(QStringLiteral("/"));
  }

  // Connects a server that is not open yet, into its root folder.
  bool open() {
    if (auto* s = dynamic_cast<SftpSession*>(session_)) return s->open();
    if (auto* f = dynamic_cast<FtpSession*>(session_)) return f->connect() && atRoot();
    return false;
  }

  // The answer about a name, over a new connection when the line dropped.
  NameState lookUp(const QString& name) {
    const NameState s = session_->isOpen() ? session_->nameState(remote(name)) : NameState::Unknown;
    if (s != NameState::Unknown || session_->isOpen() || !reconnect()) return s;
    return session_->nameState(remote(name));
  }

  enum class Gone { Removed, Absent, Unknown };
  // Removes a file; Absent when it was not there (any more) to remove.
  Gone takeAway(const QString& name) {
    if (session_->isOpen() && session_->remove(remote(name))) return Gone::Removed;
    switch (lookUp(name)) {
      case NameState::Free: return Gone::Absent;
      case NameState::Taken: return session_->remove(remote(name)) ? Gone::Removed : Gone::Unknown;
      case NameState::Unknown: return Gone::Unknown;
    }
    return Gone::Unknown;
  }
  // True when the file is gone: removed now, or not there.
  bool removeFile(const QString& name) { return takeAway(name) != Gone::Unknown; }

 private:
  bool reconnect() {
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

  ExchangeSession* session_;
  QString base_;
};

struct Record {
  qint64 id = 0;
  QString place, temp, final, stage;
  OrderRecord record;
};

qint64 insertRecord(Database& db, const QString& place, const QString& temp, const QString& final,
                    const OrderRecord& r) {
  Statement st = db.prepare(QStringLiteral(
      "INSERT INTO orderupload (place, temp, final, stage, record) VALUES (?, ?, ?, ?, ?)"));
  st.bindText(1, place).bindText(2, temp).bindText(3, final).bindText(4, kUploading);
  st.bindText(5, QString::fromUtf8(QJsonDocument(recordJson(r)).toJson(QJsonDocument::Compact)));
  st.run();
  return db.scalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
}

void setStage(Database& db, qint64 id, const QString& stage) {
  Statement st = db.prepare(QStringLiteral("UPDATE orderupload SET stage = ? WHERE rowid = ?"));
  st.bindText(1, stage).bindInt(2, id);
  st.run();
}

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

// A temporary file that will never be renamed: marked so before it goes,
// so that no later look at the server takes its absence for a rename.
bool abandon(Database& db, Server& server, const Record& r) {
  setStage(db, r.id, kAbandoned);
  if (!server.removeFile(r.temp)) return false;
  dropRecord(db, r.id);
  return true;
}

QString temporaryName(const QString& final) {
  const quint32 token = QRandomGenerator::global()->generate() & 0xFFFFFF;
  return u'.' + final + u'.' + QStringLiteral("%1").arg(token, 6, 16, QLatin1Char('0')) + QStringLiteral(".part");
}

const QString kLineDropped = QStringLiteral(
    "Связь с сервером прервалась в конце отправки, и неизвестно, дошел ли файл заказа \"%1\". "
    "Отправьте заказ еще раз, когда связь восстановится: программа сначала проверит на сервере, "
    "дошел ли он, и не отправит его дважды.");

// ------------------------------------------------------------ settling

enum class Settled {
  Cleared,    // never reached the supplier; nothing is left of it
  Delivered,  // under its final name (or taken by the supplier already)
  Open,       // the server did not tell
};

// Only a record whose file may have been renamed stands in the way of a new
// upload; a temporary file that was never renamed is taken away later.
bool mayBeDelivered(const Record& r) { return r.stage != kUploading; }

Settled settleOne(Database& db, Server& server, Record& r) {
  if (r.stage == kUploading) {
    // Never whole on the server: only the temporary file may be left.
    if (server.takeAway(r.temp) == Server::Gone::Unknown) return Settled::Open;
    dropRecord(db, r.id);
    return Settled::Cleared;
  }
  if (r.stage == kConfirmed) {
    switch (server.lookUp(r.temp)) {
      case NameState::Free: return Settled::Delivered;  // renamed: the supplier has it, or has taken it
      case NameState::Unknown: return Settled::Open;
      case NameState::Taken:
        // Not renamed, or the rename is still under way at the server.
        setStage(db, r.id, kAbandoned);
        r.stage = kAbandoned;
        break;
    }
  }
  switch (server.takeAway(r.temp)) {
    case Server::Gone::Removed:
      dropRecord(db, r.id);
      return Settled::Cleared;
    case Server::Gone::Unknown:
      return Settled::Open;
    case Server::Gone::Absent:
      break;
  }
  // Gone before it could be removed: a rename that was still under way
  // when the file was looked at. The final name is this order's alone, so
  // a file under it is this order.
  switch (server.lookUp(r.final)) {
    case NameState::Taken: return Settled::Delivered;
    case NameState::Free:
      dropRecord(db, r.id);
      return Settled::Cleared;
    case NameState::Unknown: return Settled::Open;
  }
  return Settled::Open;
}

// Settles the records of one server. False when one that may have been
// delivered stays open (*open names it); the records after it wait.
bool settleOn(ClientContext& ctx, Server& server, std::vector<Record>& records, SettleReport& report,
              const Record** open) {
  Database& db = ctx.db;
  for (Record& r : records) {
    switch (settleOne(db, server, r)) {
      case Settled::Cleared: break;
      case Settled::Open:
        if (!mayBeDelivered(r)) break;
        *open = &r;
        return false;
      case Settled::Delivered: {
        int number = 0;
        try {
          number = writeHistory(db, r.id, r.record);
        } catch (const OperationError& e) {
          ctx.port->showMessage(QStringLiteral("Файл заказа \"%1\" дошел до сервера, но записать заказ в историю не "
                                               "удалось: %2")
                                    .arg(r.final, e.text()));
          *open = nullptr;
          return false;
        }
        if (r.record.kind == OrderRecord::Kind::Send) {
          ++report.deliveredOrders;
          report.files << r.final;
          ctx.port->showMessage(QStringLiteral("Заказ № %1 от %2, отправка которого была прервана, дошел до сервера "
                                               "(файл \"%3\") и записан в историю заказов.")
                                    .arg(number)
                                    .arg(r.record.when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), r.final));
        } else {
          ctx.port->showMessage(QStringLiteral("Повторная отправка заказа № %1, которая была прервана, дошла до "
                                               "сервера (файл \"%2\").")
                                    .arg(r.record.orderNumber)
                                    .arg(r.final));
        }
        break;
      }
    }
  }
  return true;
}

// The pharmacist's answer when the server an upload went to is no longer
// in the settings, so that it can never be looked at: the records are let
// go on Yes, and the operation log says so.
bool letGoUnknownServer(ClientContext& ctx, ExchangeSession* session, const std::vector<Record>& records) {
  const Record* first = nullptr;
  for (const Record& r : records)
    if (mayBeDelivered(r)) {
      first = &r;
      break;
    }
  if (first) {
    const QString server = first->place.section(u'@', 1);
    if (!ctx.port->askYesNo(
            QStringLiteral("Отправка заказа (файл \"%1\") на сервер %2 была прервана, а этого сервера больше нет в "
                           "настройках программы, поэтому проверить, дошел ли заказ, нельзя. Если он дошел, "
                           "поставщик получит его позиции дважды: уточните у менеджера поставщика, получен ли "
                           "файл \"%1\". Отправить текущий заказ?")
                .arg(first->final, server)))
      return false;
    try {
      WriteOperationLog(ctx, session, QStringLiteral("Отправка заказа"),
                        QStringLiteral("Прерванная отправка файла %1 на сервер %2 не проверена").arg(first->final,
                                                                                                      server));
    } catch (const OperationError& e) {
      ctx.port->showMessage(e.text());
    }
  }
  for (const Record& r : records) dropRecord(ctx.db, r.id);
  return true;
}

}  // namespace

SettleReport SettleOrderUploads(ClientContext& ctx, ExchangeSession* session) {
  Database& db = ctx.db;
  ensureUploadTable(db);
  SettleReport report;
  // The records by server, the session's own first, then the others in the
  // order they were made.
  const QString here = placeOf(session, sessionBase(ctx, session));
  std::vector<std::pair<QString, std::vector<Record>>> byPlace{{here, {}}};
  {
    Statement st = db.prepare(
        QStringLiteral("SELECT rowid, place, temp, final, stage, record FROM orderupload ORDER BY rowid"));
    while (st.next()) {
      Record r{st.integer(0), st.text(1), st.text(2), st.text(3), st.text(4), recordFromJson(st.text(5))};
      auto it = std::find_if(byPlace.begin(), byPlace.end(), [&](const auto& p) { return p.first == r.place; });
      if (it == byPlace.end()) it = byPlace.insert(byPlace.end(), {r.place, {}});
      it->second.push_back(std::move(r));
    }
  }
  if (byPlace.size() == 1 && byPlace.front().second.empty()) return report;
  DurableWrites durable(db);

  // This session's server.
  std::vector<Record>& own = byPlace.front().second;
  if (!own.empty()) {
    Server server(session, sessionBase(ctx, session));
    const Record* open = own.data();
    if (!server.atRoot() || !settleOn(ctx, server, own, report, &open)) {
      if (open)
        ctx.port->showMessage(QStringLiteral("Не удалось проверить на сервере прерванную отправку заказа (файл "
                                             "\"%1\"): %2. Отправьте заказ еще раз, когда связь восстановится.")
                                  .arg(open->final, server.errorText()));
      report.ok = false;
      return report;
    }
  }

  // Servers other than this one: each reached over a connection of its own.
  // One that cannot be reached holds every new upload while a file sent
  // there may have been renamed.
  std::vector<SupplierServer> servers;
  for (size_t i = 1; i < byPlace.size(); ++i) {
    std::vector<Record>& records = byPlace[i].second;
    const bool holds = std::any_of(records.begin(), records.end(), mayBeDelivered);
    if (servers.empty()) servers = supplierServers(ctx);
    auto it = std::find_if(servers.begin(), servers.end(), [&](const SupplierServer& s) {
      return placeOf(s.session.get(), s.baseFolder) == byPlace[i].first;
    });
    if (it == servers.end()) {
      if (!holds) continue;  // only temporary files, which the supplier never takes
      if (!letGoUnknownServer(ctx, session, records)) {
        report.ok = false;
        return report;
      }
      continue;
    }
    ctx.port->setStatusText(QStringLiteral("Проверяем прерванную отправку заказа на сервере..."));
    Server server(it->session.get(), it->baseFolder);
    const Record* open = holds ? &*std::find_if(records.begin(), records.end(), mayBeDelivered) : nullptr;
    const bool settled = server.open() && settleOn(ctx, server, records, report, &open);
    const QString why = server.errorText();
    it->session->close();
    if (settled || !holds) continue;
    if (open)
      ctx.port->showMessage(
          QStringLiteral("Заказ не отправлен: отправка заказа (файл \"%1\") на %2 была прервана, а проверить там, "
                         "дошел ли он, не удалось: %3. Чтобы поставщик не получил заказ дважды, заказы не "
                         "отправляются, пока это не выяснится. Отправьте заказ еще раз, когда %2 будет "
                         "доступен; если он долго недоступен, сообщите об этом менеджеру поставщика.")
              .arg(open->final, it->title, why));
    report.ok = false;
    return report;
  }
  return report;
}

OrderUploadResult UploadOrderFile(ClientContext& ctx, ExchangeSession* session, const QString& localPath,
                                  const QString& fileName, const OrderRecord& record) {
  UserPort& port = *ctx.port;
  Database& db = ctx.db;
  OrderUploadResult result;
  const qint64 size = LocalFileSize(localPath);
  if (size < 0) return result;
  Server server(session, sessionBase(ctx, session));
  if (!server.atRoot()) return result;
  ensureUploadTable(db);
  DurableWrites durable(db);

  // The next free numbered name; empty when none could be had (and told).
  int number = 0;
  auto freeName = [&]() -> QString {
    while (++number <= kNamesTried) {
      const QString name = numberedOrderName(fileName, number);
      switch (server.lookUp(name)) {
        case NameState::Free: return name;
        case NameState::Taken: continue;
        case NameState::Unknown:
          port.showMessage(QStringLiteral("Не удалось проверить, не занято ли на сервере имя файла заказа \"%1\": %2")
                               .arg(name, server.errorText()));
          return {};
      }
    }
    port.showMessage(QStringLiteral("На сервере заняты все имена файла заказа от \"%1\" до \"%2\"")
                         .arg(fileName, numberedOrderName(fileName, kNamesTried)));
    return {};
  };

  Record r;
  r.final = freeName();
  if (r.final.isEmpty()) return result;
  r.temp = temporaryName(r.final);
  r.record = record;
  r.place = placeOf(session, sessionBase(ctx, session));
  r.id = insertRecord(db, r.place, r.temp, r.final, record);

  // Up under the temporary name, and its size read back.
  bool whole = session->put(localPath, server.remote(r.temp));
  if (whole) {
    RemoteFileInfo info;
    whole = session->size(server.remote(r.temp), &info);
    if (!whole && session->kind() == ExchangeSession::Kind::Sftp)
      port.showMessage(QStringLiteral("Не удалось проверить размер отправленного заказа: ") + session->errorText());
    whole = whole && info.size == size;
  }
  if (!whole) {
    // Left to the next upload when it cannot be taken away now.
    abandon(db, server, r);
    return result;
  }
  setStage(db, r.id, kConfirmed);

  // The final name, looked up again at the rename: another file may have
  // taken it meanwhile.
  for (int refused = 0;;) {
    if (session->rename(server.remote(r.temp), server.remote(r.final))) break;
    const QString refusal = server.errorText();
    const NameState temp = server.lookUp(r.temp);
    if (temp == NameState::Free) break;  // renamed, and the answer was lost
    if (temp == NameState::Unknown) {
      result.state = OrderUploadResult::State::Unknown;
      result.fileName = r.final;
      port.showMessage(kLineDropped.arg(r.final));
      return result;
    }
    switch (server.lookUp(r.final)) {
      case NameState::Taken:
        r.final = freeName();
        if (r.final.isEmpty()) {
          abandon(db, server, r);
          return result;
        }
        setFinalName(db, r.id, r.final);
        continue;
      case NameState::Free:
        // Once more (the line may have dropped at the first), then the
        // server's refusal stands.
        if (++refused < 2) continue;
        port.showMessage(QStringLiteral("Сервер не дал файлу заказа имя \"%1\": %2").arg(r.final, refusal));
        break;
      case NameState::Unknown:
        break;
    }
    abandon(db, server, r);
    return result;
  }

  result.fileName = r.final;
  try {
    result.orderNumber = writeHistory(db, r.id, r.record);
    result.state = OrderUploadResult::State::Delivered;
  } catch (const OperationError& e) {
    // The record stays: the next upload writes the history.
    port.showMessage(QStringLiteral("Файл заказа \"%1\" дошел до сервера, но записать заказ в историю не удалось: "
                                    "%2. Заказ будет записан при следующей отправке.")
                         .arg(r.final, e.text()));
    result.state = OrderUploadResult::State::Unknown;
  }
  return result;
}

}  // namespace lomerin

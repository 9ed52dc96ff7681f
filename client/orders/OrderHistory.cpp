/*
 * Lists past orders from orderlist and their lines from orders, and lets one order be sent again,
 * returned to the current order or deleted. A resend first builds its file lines from the stored
 * order and the present price list, and only then opens a session, calls SettleOrderUploads,
 * writes a local file and uploads it with a record of the new status. Taking an order back and
 * deleting one share the same two deletes, run inside the caller's transaction, so an order's
 * header row and its lines go together.
 */
#include "orders/OrderHistory.h"

#include <QFile>
#include <QSaveFile>

#include "core/ClientContext.h"
#include "core/Formats.h"
#include "database/ConfigRow.h"
#include "exchange/Sessions.h"
#include "orders/CurrentOrder.h"
#include "orders/OrderSending.h"
#include "orders/OrderUpload.h"
#include "transport/ExchangeSession.h"

namespace lomerin {

std::vector<OrderListRow> orderList(Database& db, const QDate& start, const QDate& end) {
  Statement st = db.prepare(QStringLiteral(
      "SELECT id, OrderDate, OrderTime, quantity, summ, status, message, guid FROM orderlist "
      "WHERE OrderDate >= ? AND OrderDate <= ? ORDER BY OrderDate, OrderTime"));
  // Both ends count as inside the period. They are bound as text, so the comparison relies on
  // OrderDate being stored in the form isoDate writes.
  st.bindText(1, isoDate(start)).bindText(2, isoDate(end));
  std::vector<OrderListRow> rows;
  while (st.next()) {
    OrderListRow r;
    r.id = int(st.integer(0));
    r.date = parseStoredDate(st.text(1));
    r.time = st.text(2);
    r.quantity = st.integer(3);
    r.summ = st.real(4);
    r.status = st.text(5);
    r.message = st.text(6);
    r.guid = st.text(7);
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<OrderHistoryLine> orderLines(Database& db, int orderNumber) {
  Statement st = db.prepare(QStringLiteral(
      "SELECT id, code, name, Producer, ExpirationDate, price, quantity, summ, balance, prepacking, lim "
      "FROM orders WHERE id = ? ORDER BY rowid"));
  st.bindInt(1, orderNumber);
  std::vector<OrderHistoryLine> lines;
  while (st.next()) {
    OrderHistoryLine l;
    l.id = int(st.integer(0));
    l.code = st.text(1);
    l.name = st.text(2);
    l.producer = st.text(3);
    l.expiration = st.text(4);
    l.price = st.text(5);
    // A stored NULL leaves the optional unset, which keeps a line without a quantity or sum apart
    // from one holding 0.
    if (!st.isNull(6)) l.quantity = st.integer(6);
    if (!st.isNull(7)) l.summ = st.real(7);
    l.balance = st.text(8);
    l.prepacking = st.text(9);
    l.lim = st.text(10);
    lines.push_back(std::move(l));
  }
  return lines;
}

QString resendStamp(const QDateTime& when) {
  return when.toString(QStringLiteral("yyyy.MM.dd")) + u'.' + when.toString(QStringLiteral("HH.mm.ss"));
}

QString resendFileName(const QString& prefix, const QDate& date, const QString& guid) {
  const QString token = orderNameToken(guid);
  return prefix + u'_' + date.toString(QStringLiteral("dd.MM.yyyy")) + (token.isEmpty() ? QString() : u'_' + token) +
         QStringLiteral(".zak");
}

QString resendNote(const QString& message, const QString& stamp) {
  if (message.isEmpty()) return QStringLiteral("Повтор!") + stamp;
  return message + QStringLiteral(" Повтор!") + stamp;
}

// A stored line whose code has left the price list is dropped by the EXISTS, so an empty result
// means that no line can be resent. The LIMIT 1 subquery keeps a code listed twice in price from
// doubling the line, as a join would.
QStringList resendFileLines(Database& db, int orderNumber, const QDateTime& when, const QString& note,
                            const QString& guid) {
  // The first product of the code gives the base price; the order's own
  // stored price and quantity travel unchanged, with their sum.
  Statement st = db.prepare(QStringLiteral(
      "SELECT o.code, o.price, o.quantity, o.summ, "
      "(SELECT p.pricebs FROM price p WHERE p.code = o.code LIMIT 1) "
      "FROM orders o WHERE o.id = ? AND EXISTS (SELECT 1 FROM price p WHERE p.code = o.code) ORDER BY o.rowid"));
  st.bindInt(1, orderNumber);
  QStringList lines;
  while (st.next()) {
    OrderLine l;
    l.code = st.text(0);
    l.price = st.text(1);
    if (!st.isNull(2)) l.quantity = st.integer(2);
    if (!st.isNull(3)) l.summ = st.real(3);
    l.pricebs = st.real(4);
    priceLineAsSent(l);
    lines << orderFileLine(l, when, note, guid).text();
  }
  return lines;
}

bool ResendOrder(ClientContext& ctx, int orderNumber, const std::function<void()>& delivered) {
  UserPort& port = *ctx.port;
  QString message, guid;
  {
    Statement st = ctx.db.prepare(QStringLiteral("SELECT message, guid FROM orderlist WHERE id = ?"));
    st.bindInt(1, orderNumber);
    if (!st.next()) return false;
    message = st.text(0).trimmed();
    guid = st.text(1).trimmed();
  }
  // One instant serves the stamp, the file lines and the file name, so a resend around midnight
  // cannot carry two dates.
  const QDateTime when = QDateTime::currentDateTime();
  const QString stamp = resendStamp(when);
  // Built before the session opens, so an order with nothing left to send needs no connection.
  const QStringList lines = resendFileLines(ctx.db, orderNumber, when, resendNote(message, stamp), guid);
  if (lines.isEmpty()) {
    port.showMessage(
        QStringLiteral("Заказ № %1 не отправлен: ни одной его позиции нет в текущем прайсе").arg(orderNumber));
    return false;
  }

  ExchangeSession* session = OpenExchangeSession(ctx);
  if (!session) return false;
  if (!session->isOpen()) {
    port.showMessage(session->errorText());
    return false;
  }
  if (!SettleOrderUploads(ctx, session).ok) {
    CloseExchangeSession(ctx, session);
    return false;
  }
  const QString fileName = resendFileName(clientFilePrefix(ctx.db), when.date(), guid);
  const QString localPath = ctx.workPath(fileName);
  const QByteArray bytes = orderFileBytes(lines);
  OrderUploadResult up;
  {
    QSaveFile f(localPath);
    // QSaveFile puts the file under its name only at commit, so the upload starts from complete
    // contents; a short write counts as an error.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
      port.showMessage(QStringLiteral("Ошибка записи файла \"%1\": %2").arg(localPath, f.errorString()));
    } else {
      // The status says "Повтор!" once the file is there: over SFTP in the
      // base folder, where the supplier collects orders.
      OrderRecord record;
      record.kind = OrderRecord::Kind::Resend;
      record.orderNumber = orderNumber;
      record.status = QStringLiteral("Повтор!") + stamp;
      up = UploadOrderFile(ctx, session, localPath, fileName, record);
    }
  }
  QFile::remove(localPath);
  CloseExchangeSession(ctx, session);
  if (up.state == OrderUploadResult::State::Unknown) return false;  // told already
  if (up.state == OrderUploadResult::State::Failed) {
    port.showMessage(
        QStringLiteral("Отправка не удалась.Проверьте Интеренет соединение и попробуйте отправить заказ снова"));
    return false;
  }
  if (delivered) delivered();
  port.showMessage(QStringLiteral("Заявка отправлена!!!"));
  return true;
}

namespace {
// The callers stand above the definition; the unnamed namespace further down is the same one, so
// this declares that function.
void deleteOrderRows(Database& db, int orderNumber);
}

// Price text "11,25" with quantity 4 gives a summ of 45. A line without a quantity goes over with
// both fields NULL, and its price is not parsed. priceValue throws on a text that is no number,
// and as that happens before the commit, neither the inserts nor the deletes are committed.
int TakeOrderBack(Database& db, int orderNumber) {
  Transaction tr(db);
  Statement st = db.prepare(QStringLiteral("SELECT code, price, quantity FROM orders WHERE id = ? ORDER BY rowid"));
  st.bindInt(1, orderNumber);
  Statement ins = db.prepare(QStringLiteral("INSERT INTO ordernow (code, quantity, summ) VALUES (?, ?, ?)"));
  int added = 0;
  while (st.next()) {
    ins.reset();
    ins.bindText(1, st.text(0));
    if (st.isNull(2)) {
      ins.bindNull(2).bindNull(3);
    } else {
      const qint64 q = st.integer(2);
      ins.bindInt(2, q).bindDouble(3, priceValue(st.text(1)) * double(q));
    }
    ins.run();
    ++added;
  }
  // Only after the loop, since st reads the very rows that this deletes.
  deleteOrderRows(db, orderNumber);
  tr.commit();
  return added;
}

void DeleteOrder(Database& db, int orderNumber) {
  Transaction tr(db);
  deleteOrderRows(db, orderNumber);
  tr.commit();
}

namespace {

// Opens no transaction of its own: the caller must hold one, or a failure between the two deletes
// would leave lines in orders without their orderlist row.
void deleteOrderRows(Database& db, int orderNumber) {
  Statement a = db.prepare(QStringLiteral("DELETE FROM orderlist WHERE id = ?"));
  a.bindInt(1, orderNumber);
  a.run();
  Statement b = db.prepare(QStringLiteral("DELETE FROM orders WHERE id = ?"));
  b.bindInt(1, orderNumber);
  b.run();
}

}  // namespace

QString resendQuestion(const OrderListRow& order) {
  const QString plain = QStringLiteral("Вы действительно хотите повторно отправить текущий заказ?");
  // Blanks around the status are ignored, but otherwise the text must match exactly; any other
  // status gets the plain question.
  if (order.status.trimmed() != QString::fromUtf8("Принят!")) return plain;
  return QStringLiteral("Заказ № %1 от %2 уже принят поставщиком. Повторная отправка доставит его поставщику "
                        "ещё раз, и он может быть собран дважды. Отправить заказ повторно?")
      .arg(order.id)
      .arg(order.date.toString(QStringLiteral("dd.MM.yyyy")) +
           (order.time.trimmed().isEmpty() ? QString() : QStringLiteral(" ") + order.time.trimmed()));
}

}  // namespace lomerin

#pragma once
// The order history of the "Заказы" tab: the orders sent within a period
// (orderlist), the lines of one order (orders), and the actions on an
// order: send it again, take it back into the current order, delete it.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace lomerin {

struct ClientContext;
class Database;

struct OrderListRow {
  int id = 0;
  QDate date;
  QString time;
  qint64 quantity = 0;  // lines of the order
  double summ = 0;
  QString status;
  QString message;
  QString guid;
};

struct OrderHistoryLine {
  int id = 0;
  QString code, name, producer, expiration, price;
  std::optional<qint64> quantity;
  std::optional<double> summ;
  QString balance, prepacking, lim;
};

// Orders whose date lies within [start, end], by date, then time.
std::vector<OrderListRow> orderList(Database& db, const QDate& start, const QDate& end);
std::vector<OrderHistoryLine> orderLines(Database& db, int orderNumber);

// The resend time stamp: YYYY.MM.DD, the date separator, hh.mm.ss.
QString resendStamp(const QDateTime& when);
// The resend file name: client file prefix, "_", DD.MM.YYYY, "_", the
// order's token (orderNameToken of its GUID; left out with the "_" when the
// GUID has no hexadecimal digit), ".zak": 12345_21.12.2026_3F2504E0.zak.
QString resendFileName(const QString& prefix, const QDate& date, const QString& guid);
// Field 8 of a resent order: the stored message, " Повтор!" and the stamp,
// or "Повтор!" and the stamp without a message.
QString resendNote(const QString& message, const QString& stamp);

// The lines of a resend: the stored lines whose product is still in the
// price list, with the stored price and quantity, their sum, and today's
// base price, as order file lines.
QStringList resendFileLines(Database& db, int orderNumber, const QDateTime& when, const QString& note,
                            const QString& guid);

// ReSendOrderButtonClick for the order with this number: its lines that
// are still in the price list, under the day's resend name of the order or
// the next free one; the status becomes "Повтор!" and the stamp once the file is on the
// server. An order with no such line sends nothing and says so. True when
// the file reached the server whole. `delivered` runs once the file is on
// the server and its status stored, before "Заявка отправлена!!!" is told:
// the order list shows the new status while the message is on screen.
bool ResendOrder(ClientContext& ctx, int orderNumber, const std::function<void()>& delivered = {});
// The question before a resend: an order the supplier has accepted is
// named with its date, and the pharmacist is told that the resend
// delivers it once more.
QString resendQuestion(const OrderListRow& order);
// ChangeOrderButtonClick after the question: the stored lines go into
// ordernow (summ = stored price x quantity) and the order leaves the
// history, in one transaction. Returns the lines added.
int TakeOrderBack(Database& db, int orderNumber);
// DeleteOrderButtonClick after the question.
void DeleteOrder(Database& db, int orderNumber);

}  // namespace lomerin

#pragma once
// "Отправить заказ": the current order written as an order file (".zak"),
// uploaded under a name not taken on the server, verified by its size, and
// only then recorded in the order history (orderlist, orders) and removed
// from ordernow, in one transaction (OrderUpload.h). A send that fails or is
// interrupted anywhere leaves the supplier without the order and the
// history and the current order as they were, or the order delivered once
// and recorded by the next send.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "orders/CurrentOrder.h"

namespace lomerin {

struct ClientContext;
class ExchangeSession;

// A new order identifier: "{" 8-4-4-4-12 upper-case hex digits "}".
QString newOrderGuid();

// The note of MoreInfoMemo as one field of one line: ";" becomes ",", every
// line break (CR LF, LF or CR) a space.
QString orderNoteField(const QString& note);

// The part of an order's file names that is the order's own: the first
// eight hexadecimal digits of its GUID ("{3F2504E0-..." gives "3F2504E0").
// Two orders sent in the same second by two workstations of one pharmacy
// get names of their own from it, and the supplier can tell the order by
// its name.
QString orderNameToken(const QString& guid);
// The name base of an order file: client file prefix, "_", the time as
// YYYY.MM.DD_hh.mm.ss, "_", the order's token. The full name adds "@", the
// size in bytes, ".zak": 12345_2_2026.12.21_10.00.00_3F2504E0@1234.zak.
QString orderFileNameBase(const QString& prefix, const QDateTime& when, const QString& guid);
QString orderFileName(const QString& nameBase, qint64 size);

// One line of an order file, without its line end: nine fields, each
// followed by ";".
struct OrderFileLine {
  QString code;
  QString price;     // two decimals, decimal comma
  QString quantity;  // integer
  QString summ;      // shortest decimal form
  QString pricebs;   // shortest decimal form
  QString date;      // DD.MM.YYYY
  QString time;      // hh.mm.ss
  QString note;
  QString guid;
  QString text() const;
};
OrderFileLine orderFileLine(const OrderLine& line, const QDateTime& when, const QString& note,
                            const QString& guid);
// The file's bytes: Windows-1251, every line ending in CR LF.
QByteArray orderFileBytes(const QStringList& lines);

// The line as it is sent: its price with two decimals, and its sum that
// price x the quantity to the kopeck, whatever the sum was when the
// quantity was typed. Throws OperationError for a price that is no number.
void priceLineAsSent(OrderLine& line);

struct SendOrderResult {
  bool sent = false;
  // The send did what was asked: the current order was sent, or an
  // earlier send that had been cut off was found delivered and recorded
  // and nothing else was left to send.
  bool completed = false;
  // Orders of sends cut off earlier, found delivered and recorded now.
  int settledOrders = 0;
  // The order file's name on the server; when nothing but an earlier
  // send's order was found delivered, that order's.
  QString fileName;
  int orderNumber = 0;
  QString guid;
  int lines = 0;
};

struct SendOrderHooks {
  // The current order grid and MoreInfoMemo are cleared after a send.
  std::function<void()> orderSent;
  // The sending time; the clock when empty.
  std::function<QDateTime()> now;
};

// SendOrderButtonClick. `view` is the current order view as last built; it
// is read again with its own goods groups before the file is written, and
// cleared after a successful send. `note` is MoreInfoMemo's text.
SendOrderResult SendOrder(ClientContext& ctx, CurrentOrderView& view, const QString& note,
                          const SendOrderHooks& hooks = {});

}  // namespace lomerin

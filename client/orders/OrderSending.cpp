#include "orders/OrderSending.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <algorithm>

#include "core/ClientContext.h"
#include "core/Formats.h"
#include "core/Money.h"
#include "core/Text.h"
#include "database/ConfigRow.h"
#include "exchange/Sessions.h"
#include "orders/OrderUpload.h"
#include "transport/ExchangeSession.h"
#include "transport/OperationLog.h"

namespace lomerin {

QString newOrderGuid() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

// Keeps a note from breaking the file's layout: "a;b" CR LF "c" becomes "a,b c". Its result holds
// neither ";" nor line breaks, so running it again, as SendOrder does for the record and then for
// each line, gives the same text.
QString orderNoteField(const QString& note) {
  QString out;
  out.reserve(note.size());
  for (qsizetype i = 0; i < note.size(); ++i) {
    const QChar c = note[i];
    if (c == u'\r') {
      // The LF of a CR LF pair is skipped here, so the pair gives one space and not two.
      if (i + 1 < note.size() && note[i + 1] == u'\n') ++i;
      out += u' ';
    } else if (c == u'\n') {
      out += u' ';
    } else if (c == u';') {
      out += u',';
    } else {
      out += c;
    }
  }
  return out;
}

QString orderNameToken(const QString& guid) {
  QString token;
  for (const QChar c : guid) {
    if (token.size() == 8) break;
    if (c.isDigit() || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')) token += c.toUpper();
  }
  return token;
}

QString orderFileNameBase(const QString& prefix, const QDateTime& when, const QString& guid) {
  return prefix + u'_' + when.toString(QStringLiteral("yyyy.MM.dd_HH.mm.ss")) + u'_' + orderNameToken(guid);
}

QString orderFileName(const QString& nameBase, qint64 size) {
  return nameBase + u'@' + QString::number(size) + QStringLiteral(".zak");
}

QString OrderFileLine::text() const {
  // An empty field still gets its ";", which keeps the later fields in their positions.
  return QStringList{code, price, quantity, summ, pricebs, date, time, note, guid}.join(u';') + u';';
}

OrderFileLine orderFileLine(const OrderLine& line, const QDateTime& when, const QString& note,
                            const QString& guid) {
  OrderFileLine f;
  f.code = line.code;
  f.price = formatTwoDecimals(priceValue(line.price));
  f.quantity = line.quantity ? QString::number(*line.quantity) : QString();
  f.summ = line.summ ? formatGeneral(*line.summ) : QString();
  f.pricebs = formatGeneral(line.pricebs);
  // Every line of one order carries the same moment: it is formatted once
  // (a thousand formattings cost more than the lines' other fields).
  thread_local QDateTime formattedWhen;
  thread_local QString date, time;
  if (when != formattedWhen || when.offsetFromUtc() != formattedWhen.offsetFromUtc() || date.isEmpty()) {
    date = when.date().toString(QStringLiteral("dd.MM.yyyy"));
    time = when.time().toString(QStringLiteral("HH.mm.ss"));
    formattedWhen = when;
  }
  f.date = date;
  f.time = time;
  f.note = orderNoteField(note);
  f.guid = guid;
  return f;
}

QByteArray orderFileBytes(const QStringList& lines) {
  QByteArray data;
  for (const QString& l : lines) {
    data += encode1251(l);
    data += "\r\n";
  }
  return data;
}

// Changes the line in place: "12,5" with quantity 3 gets a two-decimal price and the sum 37.5. A
// line without a quantity keeps the sum it had. On a bad price it throws before anything is
// changed.
void priceLineAsSent(OrderLine& line) {
  const std::optional<Money> price = Money::parse(line.price);
  if (!price) throw OperationError(QStringLiteral("'%1' не является правильным числом").arg(line.price));
  line.price = price->toString();
  if (line.quantity) line.summ = (*price * *line.quantity).toDouble();
}

namespace {

const QString kLogTitle = QStringLiteral("Отправка заказа");

QStringList distinctNameQuantity(Statement& st) {
  QStringList names;
  while (st.next()) names << st.text(0);
  return names;
}

// Writes a log entry without letting its failure undo what was done.
void logEntry(ClientContext& ctx, ExchangeSession* session, const QString& text) {
  // Only OperationError is caught and shown; any other exception still leaves SendOrder.
  try {
    WriteOperationLog(ctx, session, kLogTitle, text);
  } catch (const OperationError& e) {
    ctx.port->showMessage(e.text());
  }
}

}  // namespace

QString orderSentText(int orderNumber, const std::vector<OrderLine>& lines) {
  Money total;
  for (const OrderLine& l : lines) total += Money::fromDouble(l.summ.value_or(0));
  const qsizetype n = qsizetype(lines.size());
  // 1 позиция, 2 позиции, 5 позиций, 21 позиция, 12 позиций.
  const qsizetype tens = n % 100, ones = n % 10;
  const char* word = (tens >= 11 && tens <= 14) ? "позиций" : ones == 1 ? "позиция" : (ones >= 2 && ones <= 4) ? "позиции" : "позиций";
  return QStringLiteral("Заказ № %1 отправлен (%2 %3 на сумму %4)")
      .arg(orderNumber)
      .arg(n)
      .arg(QString::fromUtf8(word), total.toString());
}

SendOrderResult SendOrder(ClientContext& ctx, CurrentOrderView& view, const QString& note,
                          const SendOrderHooks& hooks) {
  UserPort& port = *ctx.port;
  SendOrderResult result;
  const QString button = QStringLiteral("SendOrderButton");
  // Once "Отправляем заказы..." stands in the status bar, every end says
  // how it ended.
  bool sending = false;
  auto endEarly = [&] {
    port.setControlEnabled(button, true);
    port.setProgress(0);
    if (sending) port.setStatusText(QStringLiteral("Заказ не отправлен"));
    return result;
  };
  if (!port.askYesNo(QStringLiteral("Текущий заказ будет отправлен! Продолжить?"))) return endEarly();
  if (!ClientCodeReady(ctx)) return endEarly();
  port.setControlEnabled(button, false);
  // The lines of the view as last built, read again with its goods groups
  // when anything may have changed them since.
  if (view.built()) view.refreshIfChanged(ctx.db, view.groupFilter());
  if (view.isEmpty()) {
    port.showMessage(QStringLiteral("Нет позиций для отправки!!!"));
    return endEarly();
  }
  port.setStatusText(QStringLiteral("Отправляем заказы..."));
  sending = true;
  const QString guid = newOrderGuid();

  {
    Statement st = ctx.db.prepare(QStringLiteral(
        "SELECT DISTINCT p.name, o.quantity FROM ordernow o CROSS JOIN price p ON p.code = o.code "
        "WHERE p.deficit = 1 ORDER BY p.name"));
    const QStringList special = distinctNameQuantity(st);
    if (!special.isEmpty()) {
      Notice n{QStringLiteral("Внимание!!!"), QStringLiteral("В заказе имеются особые позиции товара!!!"),
               QStringLiteral("Уточняйте иформацию у вашего менеджера"), QStringLiteral("Список особых позиций ниже"),
               special};
      if (!port.showNotice(n)) return endEarly();
    }
  }
  {
    // A line without a quantity counts as below 1.
    Statement st = ctx.db.prepare(QStringLiteral(
        "SELECT DISTINCT p.name, o.quantity FROM ordernow o CROSS JOIN price p ON p.code = o.code "
        "WHERE o.quantity IS NULL OR o.quantity < 1 OR o.quantity < coalesce(p.\"limit\", 0) ORDER BY p.name"));
    const QStringList wrong = distinctNameQuantity(st);
    if (!wrong.isEmpty()) {
      Notice n{QStringLiteral("Внимание!!!"), QStringLiteral("В заказе имеются позиции без указанного количества!!!"),
               QStringLiteral("Ваш заказ не был отправлен"), QStringLiteral("Список ошибочных позиций ниже"), wrong};
      port.showNotice(n);
      return endEarly();
    }
  }
  {
    // A quantity above the stock, or ten times what the line had before it
    // was typed on, is most often a digit run on into the next number: the
    // pharmacist sees the lines and decides.
    std::vector<DoubtfulQuantity> doubtful = doubtfulQuantities(ctx.db, view.typedFrom());
    QStringList listed;
    for (const DoubtfulQuantity& d : doubtful)
      if (std::any_of(view.lines().begin(), view.lines().end(), [&](const OrderLine& l) { return l.rowId == d.rowId; }))
        listed << d.text;
    if (!listed.isEmpty()) {
      Notice n{QStringLiteral("Внимание!!!"), QStringLiteral("В заказе имеются позиции с необычным количеством!!!"),
               QStringLiteral("Количество больше остатка или выросло в десять раз и более"),
               QStringLiteral("\"OK\" - отправить заказ как есть, \"Отмена\" - вернуться и исправить"), listed};
      if (!port.showNotice(n)) return endEarly();
    }
  }

  ExchangeSession* session = OpenExchangeSession(ctx);
  if (!session) {
    port.showMessage(QStringLiteral("Обмен завершен"));
    return endEarly();
  }
  const bool sftp = session->kind() == ExchangeSession::Kind::Sftp;
  if (!session->isOpen()) {
    if (!sftp) port.showMessage(session->errorText());
    return endEarly();
  }

  // What an earlier, interrupted send left is settled first, on this
  // server and on any other it went to; an order it finds delivered leaves
  // the current order now.
  const SettleReport settled = SettleOrderUploads(ctx, session);
  result.settledOrders = settled.deliveredOrders;
  // The current order grid shows what is left.
  if (settled.deliveredOrders > 0 && hooks.orderSent) hooks.orderSent();
  if (!settled.ok) {
    CloseExchangeSession(ctx, session);
    return endEarly();
  }
  // What the settling delivered, and what was typed while the connection
  // was made, leave the lines the send takes.
  view.refreshIfChanged(ctx.db, view.groupFilter());
  if (view.isEmpty()) {
    CloseExchangeSession(ctx, session);
    if (settled.deliveredOrders == 0) {
      port.showMessage(QStringLiteral("Нет позиций для отправки!!!"));
      return endEarly();
    }
    // The order the pharmacist sent is the one that was cut off: it has
    // reached the supplier, and nothing else is waiting.
    port.showMessage(QStringLiteral("Других позиций для отправки нет."));
    port.setControlText(QStringLiteral("MoreInfoMemo"), QString());
    port.setStatusText(QStringLiteral("Заказ отправлен"));
    port.setControlEnabled(button, true);
    port.setProgress(0);
    result.completed = true;
    result.fileName = settled.files.last();
    return result;
  }

  const QDateTime when = hooks.now ? hooks.now() : QDateTime::currentDateTime();
  const QString prefix = clientFilePrefix(ctx.db);
  // Order files of a send that was cut off (the program ended mid-way) were
  // never recorded; they are not kept.
  for (const QString& stale : QDir(ctx.workingFolder).entryList({prefix + QStringLiteral("_*.zak")}, QDir::Files))
    QFile::remove(ctx.workPath(stale));
  OrderRecord record;
  record.lines = view.lines();
  record.when = when;
  record.note = orderNoteField(note);
  record.guid = guid;
  QStringList fileLines;
  try {
    for (OrderLine& l : record.lines) {
      priceLineAsSent(l);
      fileLines << orderFileLine(l, when, note, guid).text();
    }
  } catch (const OperationError& e) {
    // A price that is no number: nothing has gone to the server.
    port.showMessage(e.text());
    CloseExchangeSession(ctx, session);
    return endEarly();
  }
  const QByteArray bytes = orderFileBytes(fileLines);
  const QString fileName = orderFileName(orderFileNameBase(prefix, when, guid), bytes.size());
  const QString localPath = ctx.workPath(fileName);

  OrderUploadResult up;
  {
    // A copy only for the transfer, removed after it: not synced to the
    // disk. What makes the send safe is the upload record, written durably
    // before the file goes, and the size read back from the server; a copy
    // a crash cuts short is never recorded and is swept above next time.
    QFile f(localPath);
    bool written = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    f.close();
    written = written && f.error() == QFileDevice::NoError;
    if (!written) {
      port.showMessage(QStringLiteral("Ошибка записи файла \"%1\": %2").arg(localPath, f.errorString()));
    } else {
      session->onProgress = [&](qint64 done, qint64 total) {
        port.setProgressMax(total);
        port.setProgress(done);
        port.processEvents();
      };
      up = UploadOrderFile(ctx, session, localPath, fileName, record);
      session->onProgress = nullptr;
    }
  }
  QFile::remove(localPath);

  if (up.state == OrderUploadResult::State::Delivered) {
    {
      // Both entries reach the server's log in one append.
      ServerLogBatch logBatch(ctx, session);
      logEntry(ctx, session, QStringLiteral("отправлено успешно"));
      logEntry(ctx, session, QStringLiteral("Добавление заказа в БД успешно"));
    }
    view.clear();
    port.setControlText(QStringLiteral("MoreInfoMemo"), QString());
    if (hooks.orderSent) hooks.orderSent();
    CloseExchangeSession(ctx, session);
    // What went, said where the pharmacist looks: the message and the
    // status bar, which no longer says the exchange is connecting.
    const QString sent = orderSentText(up.orderNumber, record.lines);
    port.showMessage(sent);
    port.setStatusText(sent);
    port.setControlEnabled(button, true);
    port.setProgress(0);
    result.sent = true;
    result.completed = true;
    result.fileName = up.fileName;
    result.orderNumber = up.orderNumber;
    result.guid = guid;
    result.lines = int(record.lines.size());
    return result;
  }

  if (up.state == OrderUploadResult::State::Unknown) {
    // Told already; the next send finds out.
    logEntry(ctx, session, QStringLiteral("Отправка не подтверждена"));
  } else {
    port.showMessage(
        QStringLiteral("Отправка не удалась.Проверьте Интеренет соединение и попробуйте отправить заказ снова"));
    logEntry(ctx, session, QStringLiteral("Отправка не удалась"));
  }
  CloseExchangeSession(ctx, session);
  return endEarly();
}

}  // namespace lomerin

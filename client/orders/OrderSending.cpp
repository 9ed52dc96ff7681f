#include "orders/OrderSending.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUuid>

#include "core/ClientContext.h"
#include "core/Formats.h"
#include "core/Text.h"
#include "database/ConfigRow.h"
#include "exchange/Sessions.h"
#include "transport/ExchangeSession.h"
#include "transport/FtpSession.h"
#include "transport/OperationLog.h"
#include "transport/SftpSession.h"

namespace lomerin {

QString newOrderGuid() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

QString orderNoteField(const QString& note) {
  QString out;
  out.reserve(note.size());
  for (qsizetype i = 0; i < note.size(); ++i) {
    const QChar c = note[i];
    if (c == u'\r') {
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

QString orderFileNameBase(const QString& prefix, const QDateTime& when) {
  return prefix + u'_' + when.toString(QStringLiteral("yyyy.MM.dd_HH.mm.ss"));
}

QString orderFileName(const QString& nameBase, qint64 size) {
  return nameBase + u'@' + QString::number(size) + QStringLiteral(".zak");
}

QString OrderFileLine::text() const {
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
  f.date = when.date().toString(QStringLiteral("dd.MM.yyyy"));
  f.time = when.time().toString(QStringLiteral("HH.mm.ss"));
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

bool uploadVerified(ClientContext& ctx, ExchangeSession* session, const QString& localPath,
                    const QString& remoteName) {
  const qint64 local = LocalFileSize(localPath);
  if (local < 0) return false;
  const bool sftp = session->kind() == ExchangeSession::Kind::Sftp;
  if (!sftp && !session->changeFolder(QStringLiteral("/"))) return false;
  if (!session->put(localPath, remoteName)) return false;
  RemoteFileInfo info;
  if (!session->size(remoteName, &info)) {
    if (sftp) ctx.port->showMessage(QStringLiteral("Sftp connection failed with message [") + session->errorText() + u']');
    return false;
  }
  return info.size == local;
}

void removeUnconfirmed(ClientContext& ctx, ExchangeSession* session, const QString& remoteName) {
  (void)ctx;
  const bool sftp = session->kind() == ExchangeSession::Kind::Sftp;
  auto attempt = [&] {
    if (!session->isOpen()) return false;
    if (!sftp) session->changeFolder(QStringLiteral("/"));
    if (session->remove(remoteName)) return true;
    // Gone already - as long as the answer came over a live connection.
    const bool there = session->exists(remoteName);
    return !there && session->isOpen();
  };
  if (attempt()) return;
  // The line may have dropped after the file arrived: one new connection
  // to take it away.
  if (auto* s = dynamic_cast<SftpSession*>(session)) {
    s->close();
    if (s->open()) attempt();
  } else if (auto* f = dynamic_cast<FtpSession*>(session)) {
    f->close();
    if (f->connect()) attempt();
  }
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
  try {
    WriteOperationLog(ctx, session, kLogTitle, text);
  } catch (const OperationError& e) {
    ctx.port->showMessage(e.text());
  }
}

// Records the sent order: the orders rows, the orderlist row and the
// removal of the sent lines from ordernow, in one transaction. Returns the
// order number.
int recordOrder(Database& db, const std::vector<OrderLine>& lines, const QDateTime& when, const QString& note,
                const QString& guid) {
  Transaction tr(db);
  const int number = db.scalar(QStringLiteral("SELECT coalesce(max(id), 0) + 1 FROM orders")).toInt();
  Statement ins = db.prepare(QStringLiteral(
      "INSERT INTO orders (id, code, name, Producer, ExpirationDate, price, quantity, summ, balance, prepacking, "
      "lim) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  // A line changed while the file was on its way (the window stays live
  // during the transfer) was not sent as it stands now: it stays.
  Statement del = db.prepare(QStringLiteral("DELETE FROM ordernow WHERE rowid = ? AND quantity IS ?"));
  double total = 0;
  for (const OrderLine& l : lines) {
    ins.reset();
    ins.bindInt(1, number).bindText(2, l.code).bindText(3, l.name).bindText(4, l.producer);
    ins.bindText(5, l.expiration).bindText(6, l.price);
    if (l.quantity) ins.bindInt(7, *l.quantity); else ins.bindNull(7);
    if (l.summ) ins.bindDouble(8, *l.summ); else ins.bindNull(8);
    ins.bindText(9, l.balance).bindText(10, l.prepacking).bindText(11, l.limit);
    ins.run();
    total += l.summ.value_or(0);
    del.reset();
    del.bindInt(1, l.rowId);
    if (l.quantity) del.bindInt(2, *l.quantity); else del.bindNull(2);
    del.run();
  }
  Statement list = db.prepare(QStringLiteral(
      "INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status, message, guid) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
  list.bindInt(1, number).bindText(2, isoDate(when.date())).bindText(3, displayTime(when.time()));
  list.bindInt(4, qint64(lines.size())).bindDouble(5, total).bindText(6, QStringLiteral("Отправлено!"));
  list.bindText(7, orderNoteField(note)).bindText(8, guid);
  list.run();
  tr.commit();
  return number;
}

}  // namespace

SendOrderResult SendOrder(ClientContext& ctx, CurrentOrderView& view, const QString& note,
                          const SendOrderHooks& hooks) {
  UserPort& port = *ctx.port;
  SendOrderResult result;
  const QString button = QStringLiteral("SendOrderButton");
  auto endEarly = [&] {
    port.setControlEnabled(button, true);
    port.setProgress(0);
    return result;
  };
  if (!port.askYesNo(QStringLiteral("Текущий заказ будет отправлен! Продолжить?"))) return endEarly();
  if (!clientCodeSet(ctx.db)) {
    port.showMessage(QStringLiteral("Нет кода клиента"));
    return endEarly();
  }
  port.setControlEnabled(button, false);
  // The lines of the view as last built, read again with its goods groups.
  if (view.built()) view.refresh(ctx.db, view.groupFilter());
  if (view.isEmpty()) {
    port.showMessage(QStringLiteral("Нет позиций для отправки!!!"));
    return endEarly();
  }
  port.setStatusText(QStringLiteral("Отправляем заказы..."));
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

  const QDateTime when = QDateTime::currentDateTime();
  const QString prefix = clientFilePrefix(ctx.db);
  // Order files of a send that was cut off (the program ended mid-way) were
  // never recorded; they are not kept.
  for (const QString& stale : QDir(ctx.workingFolder).entryList({prefix + QStringLiteral("_*.zak")}, QDir::Files))
    QFile::remove(ctx.workPath(stale));
  const QString nameBase = orderFileNameBase(prefix, when);
  const std::vector<OrderLine> lines = view.lines();
  QStringList fileLines;
  try {
    for (const OrderLine& l : lines) fileLines << orderFileLine(l, when, note, guid).text();
  } catch (const OperationError& e) {
    // A price that is no number: nothing has gone to the server.
    port.showMessage(e.text());
    CloseExchangeSession(ctx, session);
    return endEarly();
  }
  const QByteArray bytes = orderFileBytes(fileLines);
  const QString fileName = orderFileName(nameBase, bytes.size());
  const QString localPath = ctx.workPath(fileName);
  const QString remote = rootName(ctx, session, fileName);

  bool ok = false;
  bool uploaded = false;
  QString error;
  {
    QSaveFile f(localPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
      error = QStringLiteral("Ошибка записи файла \"%1\": %2").arg(localPath, f.errorString());
  }
  if (error.isEmpty()) {
    session->onProgress = [&](qint64 done, qint64 total) {
      port.setProgressMax(total);
      port.setProgress(done);
      port.processEvents();
    };
    uploaded = uploadVerified(ctx, session, localPath, remote);
    session->onProgress = nullptr;
  }
  if (uploaded) {
    try {
      result.orderNumber = recordOrder(ctx.db, lines, when, note, guid);
      ok = true;
    } catch (const OperationError& e) {
      error = e.text();
    }
  }
  QFile::remove(localPath);

  if (ok) {
    logEntry(ctx, session, QStringLiteral("отправлено успешно"));
    logEntry(ctx, session, QStringLiteral("Добавление заказа в БД успешно"));
    view.clear();
    port.setControlText(QStringLiteral("MoreInfoMemo"), QString());
    if (hooks.orderSent) hooks.orderSent();
    CloseExchangeSession(ctx, session);
    port.showMessage(QStringLiteral("Обмен завершен"));
    port.setControlEnabled(button, true);
    port.setProgress(0);
    result.sent = true;
    result.fileName = fileName;
    result.guid = guid;
    result.lines = int(lines.size());
    return result;
  }

  // Nothing of this order may stay on the server under a name that says it
  // is whole.
  if (error.isEmpty() || uploaded) removeUnconfirmed(ctx, session, remote);
  if (!error.isEmpty()) port.showMessage(error);
  port.showMessage(QStringLiteral("Отправка не удалась.Проверьте Интеренет соединение и попробуйте отправить заказ снова"));
  logEntry(ctx, session, QStringLiteral("Отправка не удалась"));
  CloseExchangeSession(ctx, session);
  port.setControlEnabled(button, true);
  port.setProgress(0);
  return result;
}

}  // namespace lomerin

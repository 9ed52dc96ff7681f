// Settling what earlier uploads left (OrderUpload.h), on this session's
// server and on every other one they went to.
#include <QStringList>
#include <algorithm>

#include "core/ClientContext.h"
#include "exchange/Sessions.h"
#include "orders/OrderUpload.h"
#include "orders/UploadRecords.h"
#include "transport/OperationLog.h"

namespace lomerin {

using namespace upload;

namespace {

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
                           "файл \"%1\". Отправить заказ сейчас?")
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
  ensureTable(db);
  SettleReport report;
  // The records by server, the session's own first, then the others in the
  // order they were made.
  const QString here = placeOf(session, sessionBase(ctx, session));
  std::vector<std::pair<QString, std::vector<Record>>> byPlace{{here, {}}};
  for (Record& r : allRecords(db)) {
    auto it = std::find_if(byPlace.begin(), byPlace.end(), [&](const auto& p) { return p.first == r.place; });
    if (it == byPlace.end()) it = byPlace.insert(byPlace.end(), {r.place, {}});
    it->second.push_back(std::move(r));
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

}  // namespace lomerin

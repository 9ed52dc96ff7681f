#include "orders/OrderUpload.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include "core/ClientContext.h"
#include "orders/UploadRecords.h"
#include "transport/ExchangeSession.h"
#include "transport/OperationLog.h"

namespace lomerin {

using namespace upload;

QString numberedOrderName(const QString& name, int n) {
  if (n <= 1) return name;
  static const QRegularExpression tail(QStringLiteral("(@\\d+)?\\.zak$"), QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = tail.match(name);
  const qsizetype at = m.hasMatch() ? m.capturedStart() : name.size();
  return name.left(at) + u'_' + QString::number(n) + name.mid(at);
}

namespace {

// Numbered names tried for one order before the send gives up.
constexpr int kNamesTried = 99;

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

}  // namespace

OrderUploadResult UploadOrderFile(ClientContext& ctx, ExchangeSession* session, const QString& localPath,
                                  const QString& fileName, const OrderRecord& record) {
  UserPort& port = *ctx.port;
  Database& db = ctx.db;
  OrderUploadResult result;
  const qint64 size = LocalFileSize(localPath);
  if (size < 0) return result;
  Server server(session, sessionBase(ctx, session));
  if (!server.atRoot()) return result;
  ensureTable(db);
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

#include "price/PriceUpdate.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include "database/ConfigRow.h"
#include "exchange/Sessions.h"
#include "price/PriceImport.h"
#include "core/AppFolders.h"
#include "core/ClientContext.h"
#include "core/Formats.h"
#include "transport/OperationLog.h"
#include "core/IniFile.h"
#include "core/Text.h"
#include "core/StatusTexts.h"
#include "core/Text.h"

namespace lomerin {

QString priceVariantFile(const QString& priceNumber) {
  // The column holds two characters; anything else (a database written by
  // another program) names no file rather than overflow below.
  const QString t = priceNumber.trimmed();
  bool ok = true;
  const qint64 n = t.isEmpty() ? 0 : t.toLongLong(&ok);
  if (!ok || n < 0 || n > 99) return {};
  if (n == 0) return QStringLiteral("PriceOb.abf");
  if (n == 1) return QStringLiteral("PriceMax.abf");
  if (n == 2) return QStringLiteral("PriceMin.abf");
  if (n <= 9) return QStringLiteral("Price%1.abf").arg(n - 1);
  return QStringLiteral("Price%1.abf").arg(n + 1);
}

namespace {

// The "modify=" fact of an MLST reply (RFC 3659): YYYYMMDD, then HHMMSS
// and an optional fraction, in UTC. Servers send the facts on a line of
// their own after "250-", as " type=file;modify=...; name", or on the
// first line itself ("250-modify=...; name"); facts are case-insensitive.
const QRegularExpression& modifyFact() {
  static const QRegularExpression re(QStringLiteral("(?:^(?:250-)?|[\\s;])modify=([0-9]{8})([0-9]{6})?"),
                                     QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
  return re;
}

}  // namespace

QDate mlstModificationDate(const QString& capture) {
  const QRegularExpressionMatch m = modifyFact().match(capture);
  if (!m.hasMatch()) return {};
  const QDate utcDate = QDate::fromString(m.captured(1), u"yyyyMMdd");
  if (!utcDate.isValid()) return {};
  const QTime utcTime = QTime::fromString(m.captured(2), u"HHmmss");
  // Without a time of day the day cannot be moved to the local clock.
  if (!utcTime.isValid()) return utcDate;
  return QDateTime(utcDate, utcTime, Qt::UTC).toLocalTime().date();
}

namespace {

QString nowText() {
  const QDateTime now = QDateTime::currentDateTime();
  return displayDate(now.date()) + u' ' + displayTime(now.time());
}

QString notUpdatedText(const IniFile& s) {
  const QString last = s.readString(QStringLiteral("Price"), QStringLiteral("PriceLastUpdate"));
  if (last.isEmpty()) return QString::fromUtf8(kPriceNotUpdated);
  return QString::fromUtf8(kPriceNotUpdated) + QStringLiteral(" Дата Вашего прайса ") + last;
}

// The program version check: true when the user chose to update now.
bool offerProgramUpdate(ClientContext& ctx, ExchangeSession* session) {
  UserPort& port = *ctx.port;
  port.setStatusText(QStringLiteral("Проверка версии программы..."));
  if (!session->exists(rootName(ctx, session, QStringLiteral("update"))) ||
      !session->exists(rootName(ctx, session, QStringLiteral("version"))))
    return false;
  const QString local = ctx.workPath(QStringLiteral("version"));
  if (!session->fetch(rootName(ctx, session, QStringLiteral("version")), local,
                      TransferLimits::fromSettings(TransferKind::Other, ctx.settings)))
    throw OperationError(QStringLiteral("Ошибка ") + session->errorText());
  QStringList lines;
  QString error;
  const bool read = readTextLines(local, &lines, &error);
  QFile::remove(local);
  if (!read) throw OperationError(error);
  // An empty line, or the running version with spaces around it, offers nothing.
  const QString offered = lines.isEmpty() ? QString() : lines.first();
  if (!versionOffered(offered, programVersion())) return false;
  if (installedByPackage(ctx.programFolder)) {
    // The new version comes with the system's updates; the price list is
    // updated all the same.
    port.showMessage(packageUpdateText(plainText(offered.trimmed()), programVersion()));
    return false;
  }
  return port.askYesNo(QStringLiteral(
      "Вам необходимо обновить программу для продолжения работы, это может занять несколько минут"));
}

// Sends the report of this update, dated `when`, to the supplier.
void sendUpdateReport(ClientContext& ctx, ExchangeSession* session, const QString& when) {
  const QString prefix = clientFilePrefix(ctx.db);
  const QString local = ctx.workPath(prefix);
  QString error;
  if (!writeText1251(local, {when}, &error, false)) throw OperationError(error);
  if (session->kind() == ExchangeSession::Kind::Ftp) {
    if (session->changeFolder(QStringLiteral("/ClientUpdates"))) {
      RemoteFileInfo info;
      if (session->size(prefix, &info))
        session->append(local, prefix);
      else
        session->put(local, prefix);
    }
    session->changeFolder(QStringLiteral("/"));
  } else {
    const QString remote = exchangeState(ctx).baseFolder + QStringLiteral("ClientUpdates/") + prefix;
    if (session->exists(remote))
      session->append(local, remote);
    else
      session->put(local, remote);
  }
  QFile::remove(local);
}

}  // namespace

PriceUpdateResult UpdatePriceList(ClientContext& ctx, const PriceUpdateOptions& options) {
  UserPort& port = *ctx.port;
  port.processEvents();
  PriceUpdateResult result = PriceUpdateResult::NotUpdated;
  ExchangeSession* session = nullptr;
  auto finish = [&] {
    port.setProgress(0);
    if (options.refreshOrderView) options.refreshOrderView();
    port.setControlEnabled(QStringLiteral("PriceUpdateButton"), true);
    return result;
  };
  if (!ClientCodeReady(ctx)) return finish();
  port.setControlEnabled(QStringLiteral("PriceUpdateButton"), false);
  session = OpenExchangeSession(ctx);
  if (!session) return finish();
  if (!session->isOpen()) return result;

  try {
    if (options.updateCheck && offerProgramUpdate(ctx, session)) {
      CloseExchangeSession(ctx, session);
      if (options.startProgramUpdate) options.startProgramUpdate();
      return PriceUpdateResult::ProgramUpdate;
    }
    port.setStatusText(QStringLiteral("Загрузка прайс-листов..."));
    const QString priceNumber = configText(ctx.db, QStringLiteral("PriceNumber"));
    const QString file = priceVariantFile(priceNumber);
    if (file.isEmpty())
      throw OperationError(QStringLiteral("Неверный вариант прайса \"%1\" в настройках клиента").arg(plainText(priceNumber)));
    const QString priceAbs = ctx.workPath(QStringLiteral("Price.abs"));
    // A file left by an earlier, broken run is never taken for this one.
    QFile::remove(priceAbs);

    const bool sftp = session->kind() == ExchangeSession::Kind::Sftp;
    QDate serverDate;
    RemoteFileInfo info;
    if (sftp) {
      if (session->size(rootName(ctx, session, file), &info)) serverDate = info.modified.toLocalTime().date();
    } else {
      session->changeFolder(QStringLiteral("/"));
      if (session->size(file, &info)) port.setProgressMax(info.size);
      // MLST, or MDTM where the server has no MLST (vsftpd). A server that
      // tells neither does not stop the update: the list is fetched without
      // the staleness check, and the operation log says so.
      const QString capture = session->modificationText(file);
      serverDate = mlstModificationDate(capture);
      if (!serverDate.isValid()) {
        WriteOperationLog(ctx, session, QStringLiteral("Обновление Прайс-листа"),
                          QStringLiteral("Сервер не сообщил дату прайс-листа, проверка даты пропущена"));
        // The log is written in its own folder on the server.
        session->changeFolder(QStringLiteral("/"));
      }
    }
    const QDate today = QDate::currentDate();
    if (serverDate.isValid() && today > serverDate) {
      port.showMessage(QStringLiteral("Прайс-лист на сервере не актуален, обновитесь позднее\n\r"
                                      "Текущая дата: %1\n\rДата прайс-листа на сервере: %2")
                           .arg(displayDate(today), displayDate(serverDate)));
      port.setStatusText(notUpdatedText(ctx.settings));
      CloseExchangeSession(ctx, session);
      return finish();
    }
    session->onProgress = [&](qint64 done, qint64 total) {
      if (sftp) {
        port.setProgressMax(100);
        port.setProgress(total > 0 ? done * 100 / total : 0);
      } else {
        port.setProgress(done);
      }
      port.processEvents();
    };
    const bool fetched = session->fetch(rootName(ctx, session, file), priceAbs,
                                        TransferLimits::fromSettings(TransferKind::Price, ctx.settings));
    session->onProgress = nullptr;
    if (!fetched) {
      if (sftp) {
        port.showMessage(QStringLiteral("Ошибка полчучения файла прайс-листа ") + session->errorText());
        port.enableExchangeButtons();
      } else {
        port.showMessage(QStringLiteral("Ошибка ") + session->errorText());
      }
      port.setStatusText(notUpdatedText(ctx.settings));
      CloseExchangeSession(ctx, session);
      return finish();
    }

    port.setStatusText(QStringLiteral("Обрабатываем прайс-листы..."));
    // Inflated as it is loaded: the price text is never written out.
    bool imported = false;
    try {
      imported = ImportPackedPriceFile(ctx, priceAbs);
    } catch (...) {
      QFile::remove(priceAbs);
      throw;
    }
    QFile::remove(priceAbs);
    port.setProgress(0);
    if (!imported) {
      // The import has shown its message; the previous list is whole, and
      // nothing is reported as updated.
      port.setStatusText(notUpdatedText(ctx.settings));
      CloseExchangeSession(ctx, session);
      return finish();
    }

    // The new list is in place whatever becomes of the supplier's report,
    // which carries the same time as the pharmacy's own record of it.
    const QString when = nowText();
    try {
      sendUpdateReport(ctx, session, when);
    } catch (const OperationError& e) {
      port.showMessage(e.text());
    }
    port.setStatusText(QStringLiteral("Ваш прайс обновлен на ") + when);
    ctx.settings.writeString(QStringLiteral("Price"), QStringLiteral("PriceLastUpdate"), when);
    port.showMessage(QStringLiteral("Обмен с сервером завершен!"));
    port.setControlEnabled(QStringLiteral("PriceUpdateButton"), true);
    if (options.refreshPriceGrid) options.refreshPriceGrid();
    WriteOperationLog(ctx, session, QStringLiteral("Обновление Прайс-листа"), QStringLiteral("Обновлено успешно"));
    CloseExchangeSession(ctx, session);
    result = PriceUpdateResult::Updated;
    return finish();
  } catch (const OperationError& e) {
    port.showMessage(e.text());
    port.setStatusText(notUpdatedText(ctx.settings));
    CloseExchangeSession(ctx, session);
    return finish();
  }
}

void RemovePriceLeftovers(const ClientContext& ctx) {
  QFile::remove(ctx.workPath(QStringLiteral("Price.abs")));
  QFile::remove(ctx.workPath(QStringLiteral("Price.txt")));
}

QString priceDateStatusText(const IniFile& s) {
  const QString last = s.readString(QStringLiteral("Price"), QStringLiteral("PriceLastUpdate"));
  if (!last.isEmpty()) return QStringLiteral("Дата Вашего прайса ") + last;
  return QString::fromUtf8(kPriceNotUpdated);
}

}  // namespace lomerin

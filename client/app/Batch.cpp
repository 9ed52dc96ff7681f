#include "app/Batch.h"

#include "announcements/Announcements.h"
#include "database/ConfigRow.h"
#include "exchange/ClientSettings.h"
#include "exchange/Sessions.h"
#include "price/PriceExport.h"
#include "price/PriceUpdate.h"
#include "rejections/Rejections.h"
#include "status/StatusPass.h"
#include "transport/ExchangeState.h"
#include "core/AppFolders.h"
#include "core/ClientContext.h"
#include "core/HeadlessPort.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"

namespace lomerin {
namespace {

// status: the working folder, settings and database are opened; prints the
// window title and the price date text.
bool batchStatus(ClientContext& ctx, const QStringList&) {
  QString title = ctx.port->windowTitle();
  if (title.isEmpty()) title = QStringLiteral("Lomerin-Клиент: ") + programVersion();
  if (ctx.db.isOpen()) {
    if (ctx.baseCaption.isEmpty()) ctx.baseCaption = title;
    title = AnnouncementTitle(ctx.baseCaption, UnreadAnnouncementCount(ctx.db));
  }
  ctx.port->setWindowTitle(title);
  ctx.port->setStatusText(priceDateStatusText(ctx.settings));
  return ctx.db.isOpen();
}

// refresh: opens a session as the settings say, which refreshes the client
// settings, counterparties and announcements, and closes it.
bool batchRefresh(ClientContext& ctx, const QStringList&) {
  ExchangeSession* session = OpenExchangeSession(ctx);
  if (!session) return false;
  // Over FTP the opening goes on when the settings could not be taken;
  // the refresh, whose whole work that is, has failed then.
  const bool refreshed = exchangeState(ctx).lastRefreshOk;
  CloseExchangeSession(ctx, session);
  // The window title, printed last.
  ctx.port->setWindowTitle(ctx.port->windowTitle());
  return refreshed;
}

// register CODE [BRANCH]: the first entry of the pharmacy's identity.
bool batchRegister(ClientContext& ctx, const QStringList& args) {
  if (args.isEmpty()) {
    ctx.port->showMessage(QStringLiteral("Укажите код клиента"));
    return false;
  }
  return RegisterFromServer(ctx, args.value(0), args.value(1));
}

bool batchUpdatePrices(ClientContext& ctx, const QStringList&) {
  PriceUpdateOptions options;
  options.updateCheck = true;
  return UpdatePriceList(ctx, options) == PriceUpdateResult::Updated;
}

bool batchExportPrices(ClientContext& ctx, const QStringList& args) {
  if (args.size() < 2) {
    ctx.port->showMessage(QStringLiteral("Укажите формат (dbf, xls, dos) и имя файла"));
    return false;
  }
  return ExportPrices(ctx, args[0], args[1]);
}

// get-rejections: "Отказы".
bool batchGetRejections(ClientContext& ctx, const QStringList&) {
  const RejectionRunResult r = GetRejections(ctx);
  return r.completed && r.kept.isEmpty();
}

// status-pass: one pass of the background status thread, here on the
// batch's own thread; prints what it changed.
bool batchStatusPass(ClientContext& ctx, const QStringList&) {
  UserPort& port = *ctx.port;
  if (ctx.port->windowTitle().isEmpty())
    ctx.port->setWindowTitle(QStringLiteral("Lomerin-Клиент: ") + programVersion());
  StatusPassHooks hooks;
  hooks.showUpdateNotice = [&](const QString& version) {
    port.setWindowTitle(titleWithUpdateNotice(port.windowTitle(), version));
  };
  hooks.showRejectionNotice = [&] { port.showMessage(QString::fromUtf8(kRejectionNoticeText)); };
  QStringList importErrors;
  hooks.importFetchedRejection = [&](const QString& path) {
    try {
      ImportRejectionFile(ctx, path);
      return true;
    } catch (const OperationError& e) {
      importErrors << e.text();
      return false;
    }
  };
  const StatusPassReport r = RunStatusPass(takeStatusSnapshot(ctx), hooks);
  for (const QString& guid : r.acceptedGuids) port.showMessage(QStringLiteral("Заказ принят: ") + guid);
  for (const QString& name : r.importedFiles) port.showMessage(QStringLiteral("Загружен файл отказов: ") + name);
  if (!r.offeredVersion.isNull()) port.showMessage(QStringLiteral("На сервере версия ") + r.offeredVersion);
  for (const QString& e : importErrors) port.showMessage(e);
  for (const QString& e : r.errors) port.showMessage(e);
  return r.connected && r.errors.isEmpty();
}

}  // namespace

const std::vector<BatchOperation>& batchOperations() {
  static const std::vector<BatchOperation> ops = {
      {QStringLiteral("status"), QString(), QStringLiteral("заголовок окна и дата прайса"), batchStatus},
      {QStringLiteral("refresh"), QString(), QStringLiteral("получить настройки клиента, контрагентов и объявления"),
       batchRefresh},
      {QStringLiteral("register"), QStringLiteral("КОД [ФИЛИАЛ]"),
       QStringLiteral("ввести код клиента и код филиала и получить настройки"), batchRegister},
      {QStringLiteral("update-prices"), QString(),
       QStringLiteral("обновить прайс-лист (с --yes: согласиться на обновление программы)"), batchUpdatePrices},
      {QStringLiteral("export-prices"), QStringLiteral("dbf|xls|dos ФАЙЛ"),
       QStringLiteral("выгрузить прайс-лист (расширение добавляется к имени)"), batchExportPrices},
      {QStringLiteral("get-rejections"), QString(), QStringLiteral("получить и загрузить отказы по заказам"),
       batchGetRejections},
      {QStringLiteral("status-pass"), QString(),
       QStringLiteral("один проход проверки статусов: принятые заказы, отказы, новая версия"), batchStatusPass},
  };
  return ops;
}

QString batchUsage() {
  QString text = QStringLiteral("Использование: Lomerin [-account ИМЯ] --batch ОПЕРАЦИЯ [ПАРАМЕТРЫ] [--yes]\nОперации:\n");
  for (const BatchOperation& op : batchOperations()) {
    QString head = op.name;
    if (!op.usage.isEmpty()) head += u' ' + op.usage;
    text += QStringLiteral("  %1 — %2\n").arg(head, op.description);
  }
  return text;
}

int runBatch(const QStringList& args, const QString& programFolder, const std::function<void(const QString&)>& out) {
  const qsizetype at = args.indexOf(QStringLiteral("--batch"));
  const QString name = at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
  const BatchOperation* op = nullptr;
  for (const BatchOperation& o : batchOperations())
    if (o.name == name) op = &o;
  if (!op) {
    out(batchUsage());
    return 2;
  }
  // The operation's own arguments: those after its name, except the
  // options of the program itself.
  QStringList opArgs;
  bool yes = false;
  for (qsizetype i = at + 2; i < args.size(); ++i) {
    if (args[i] == u"--yes") {
      yes = true;
    } else if (args[i] == u"-account") {
      ++i;
    } else {
      opArgs << args[i];
    }
  }
  for (qsizetype i = 0; i < at; ++i)
    if (args[i] == u"--yes") yes = true;

  // The same lock as the window's: one copy per working folder.
  const QString workingFolder = workingFolderFor(args, userProfileFolder());
  ensureWorkingFolder(workingFolder);
  SingleInstance lock(workingFolder);
  if (!lock.acquire()) {
    out(QStringLiteral("Программа уже запущена"));
    return 1;
  }
  HeadlessPort port;
  port.defaultAnswer = yes;
  port.echo = [&](const QString& line) { out(line); };
  ClientContext ctx;
  ctx.port = &port;
  if (!OpenWorkingFolder(ctx, args, programFolder)) {
    out(QStringLiteral("Не удается создать рабочую папку \"%1\"").arg(ctx.workingFolder));
    return 1;
  }
  LoadConnectionChoices(ctx);
  bool ok = false;
  try {
    ok = op->run(ctx, opArgs);
  } catch (const OperationError& e) {
    port.showMessage(e.text());
    ok = false;
  } catch (const std::exception& e) {
    port.showMessage(QString::fromLocal8Bit(e.what()));
    ok = false;
  }
  return ok ? 0 : 1;
}

}  // namespace lomerin

#include "app/Batch.h"

#include "announcements/Announcements.h"
#include "database/ConfigRow.h"
#include "documents/Certificates.h"
#include "documents/InvoiceDocuments.h"
#include "documents/OrderDocuments.h"
#include "database/DbService.h"
#include "database/LegacyConversion.h"
#include "exchange/ClientSettings.h"
#include "exchange/Sessions.h"
#include "invoices/InvoiceDownload.h"
#include "invoices/InvoiceExport.h"
#include "orders/CurrentOrder.h"
#include "orders/OrderImport.h"
#include "orders/OrderLoading.h"
#include "orders/OrderSending.h"
#include "pricing/RetailPricing.h"
#include "core/Formats.h"
#include "price/PriceExport.h"
#include "price/PriceUpdate.h"
#include "update/ProgramUpdate.h"
#include "rejections/Rejections.h"
#include "status/StatusPass.h"
#include "transport/ExchangeState.h"
#include "core/AppFolders.h"
#include "core/ClientContext.h"
#include "core/HeadlessPort.h"
#include "core/LibraryErrors.h"
#include "app/Schedule.h"
#include "app/ScheduledRun.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "transport/OperationLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

namespace lomerin {
namespace {

// The line printed after the window title at the end of the run, set by an
// operation that leaves a result to name (export-prices: the file written).
QString& closingLine() {
  static QString line;
  return line;
}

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
  // A conversion of the earlier database that failed (and was told) is a
  // start that did not do its work.
  return ctx.db.isOpen() && !legacyConversionPending(ctx);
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
  bool moduleStarted = false;
  options.startProgramUpdate = [&] { moduleStarted = ProgrammUpdate(ctx) == ProgramUpdateResult::Started; };
  const PriceUpdateResult result = UpdatePriceList(ctx, options);
  return result == PriceUpdateResult::Updated || (result == PriceUpdateResult::ProgramUpdate && moduleStarted);
}

bool batchExportPrices(ClientContext& ctx, const QStringList& args) {
  if (args.size() < 2) {
    ctx.port->showMessage(QStringLiteral("Укажите формат (dbf, xls, dos) и имя файла"));
    return false;
  }
  QString written;
  if (!ExportPrices(ctx, args[0], args[1], &written)) return false;
  closingLine() = written.isEmpty() ? QStringLiteral("Прайс-лист не выгружен: выгрузки DOS для этого клиента нет")
                                    : QStringLiteral("Прайс-лист выгружен в файл ") + written;
  return true;
}

// send-order: the whole current order (no goods groups), as
// "Отправить заказ" sends it; prints the order file's name.
bool batchSendOrder(ClientContext& ctx, const QStringList&) {
  CurrentOrderView view;
  view.refresh(ctx.db, QString());
  const SendOrderResult r = SendOrder(ctx, view, QString());
  if (r.completed) closingLine() = r.fileName;
  return r.completed;
}

// import-order FILE: a text file, or an Excel workbook by its extension.
bool batchImportOrder(ClientContext& ctx, const QStringList& args) {
  if (args.isEmpty()) {
    ctx.port->showMessage(QStringLiteral("Укажите файл заявки"));
    return false;
  }
  const OrderImportFormat format = args[0].endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive)
                                       ? OrderImportFormat::Excel
                                       : OrderImportFormat::Text;
  const OrderImportResult r = ImportOrderFile(ctx, format, args[0]);
  if (r.imported)
    ctx.port->showMessage(QStringLiteral("Добавлено строк: %1, пропущено: %2").arg(r.added).arg(r.skipped));
  return r.imported;
}

// load-order FILE: reads and matches the file and prints the five lists'
// counts; with --yes loads the lines that need no choice by hand.
bool batchLoadOrder(ClientContext& ctx, const QStringList& args) {
  if (args.isEmpty()) {
    ctx.port->showMessage(QStringLiteral("Укажите файл заказа"));
    return false;
  }
  LoadOrderFromFile(ctx.db, args[0]);
  const LoadCounts c = loadCounts(ctx.db);
  ctx.port->showMessage(QStringLiteral("Список для загрузки в текущий заказ: %1").arg(c.toLoad));
  ctx.port->showMessage(QStringLiteral("Позиции требующие выбора: %1").arg(c.toChoose));
  ctx.port->showMessage(QStringLiteral("Выбор товара: %1").arg(c.candidates));
  ctx.port->showMessage(QStringLiteral("Отсутсвующий в прайсе товар: %1").arg(c.rejects));
  ctx.port->showMessage(QStringLiteral("Товар без штрих-кода: %1").arg(c.noEan));
  // Loading only when the questions are answered Yes (--yes).
  const auto* headless = dynamic_cast<HeadlessPort*>(ctx.port);
  if (!headless || !headless->defaultAnswer) return true;
  if (!LoadIntoCurrentOrder(ctx)) return false;
  ctx.port->showMessage(QStringLiteral("Загружено в текущий заказ: %1").arg(c.toLoad));
  return true;
}

// print DOCUMENT ARGS --pdf FILE: a printed document written as PDF; prints
// the page count.
bool batchPrint(ClientContext& ctx, const QStringList& given) {
  QStringList args = given;
  QString pdf;
  const qsizetype at = args.indexOf(QStringLiteral("--pdf"));
  if (at >= 0 && at + 1 < args.size()) {
    pdf = args[at + 1];
    args.remove(at, 2);
  }
  const QString kind = args.value(0);
  const QString arg = args.value(1);
  auto usage = [&] {
    ctx.port->showMessage(QStringLiteral(
        "Укажите документ и файл: consignment-note НАКЛАДНАЯ | price-register НАКЛАДНАЯ | price-tags НАКЛАДНАЯ | "
        "order НОМЕР | current-order | reject-list | no-barcode-list | certificates НАКЛАДНАЯ [КОД] --pdf ФАЙЛ"));
    return false;
  };
  if (pdf.isEmpty() || kind.isEmpty()) return usage();
  if (!ctx.db.isOpen()) {
    ctx.port->showMessage(ctx.db.errorText());
    return false;
  }
  // A document of an invoice that is not stored is not
  // printed empty: the user is told.
  const bool ofInvoice = kind == u"consignment-note" || kind == u"price-register" || kind == u"price-tags" ||
                         kind == u"certificates";
  if (ofInvoice && !arg.isEmpty() && !documents::InvoiceExists(ctx, arg)) {
    ctx.port->showMessage(QStringLiteral("Накладная %1 не найдена").arg(arg));
    return false;
  }
  std::optional<report::Document> doc;
  if (kind == u"consignment-note" && !arg.isEmpty()) {
    doc = documents::BuildConsignmentNote(ctx, arg);
  } else if (kind == u"price-register" && !arg.isEmpty()) {
    doc = documents::BuildPriceRegister(ctx, arg);
    if (!doc) return false;
  } else if (kind == u"price-tags" && !arg.isEmpty()) {
    doc = documents::BuildPriceTags(ctx, arg);
    if (!doc) return false;
  } else if (kind == u"order" && !arg.isEmpty()) {
    bool ok = false;
    const qint64 id = arg.toLongLong(&ok);
    if (!ok) return usage();
    doc = documents::BuildOrderDocument(ctx, id);
  } else if (kind == u"current-order") {
    doc = documents::BuildCurrentOrderDocument(ctx);
  } else if (kind == u"reject-list") {
    doc = documents::BuildMatchingList(ctx, documents::MatchingList::Rejects);
  } else if (kind == u"no-barcode-list") {
    doc = documents::BuildMatchingList(ctx, documents::MatchingList::NoBarcode);
  } else if (kind == u"certificates" && !arg.isEmpty()) {
    const std::optional<QStringList> codes = documents::ChooseCertificateCodes(ctx, arg, args.value(2));
    if (!codes) return false;
    doc = documents::LoadCertificates(ctx, *codes);
    if (!doc) return false;
  } else {
    return usage();
  }
  QString error;
  if (!report::writePdf(*doc, pdf, &error)) {
    ctx.port->showMessage(error);
    return false;
  }
  ctx.port->setStatusText(QStringLiteral("Страниц: %1").arg(doc->pageCount()));
  return true;
}

// update: the program update; --yes agrees to a new update module. The
// update module is started and the client ends; a program installed from a
// package says where its updates come from and the version offered.
bool batchProgramUpdate(ClientContext& ctx, const QStringList&) {
  const ProgramUpdateResult r = ProgrammUpdate(ctx);
  return r == ProgramUpdateResult::Started || r == ProgramUpdateResult::PackageInstall;
}

bool batchBackup(ClientContext& ctx, const QStringList&) { return BackupDatabase(ctx); }

// restore FILE: replaces the database; asks first, --yes agrees.
bool batchRestore(ClientContext& ctx, const QStringList& args) {
  if (args.isEmpty()) {
    ctx.port->showMessage(QStringLiteral("Укажите файл копии"));
    return false;
  }
  if (!ctx.port->askYesNo(QStringLiteral("База данных будет заменена копией \"%1\". Продолжить?").arg(args[0])))
    return false;
  if (!RestoreDatabase(ctx, args[0])) return false;
  // The title printed at the end is the restored pharmacy's.
  ShowDatabaseTitle(ctx);
  return true;
}

// repair: also of a database that did not open; the opening is finished
// on the repaired file.
bool batchRepair(ClientContext& ctx, const QStringList&) {
  const bool wasOpen = ctx.db.isOpen();
  if (!RepairDatabase(ctx)) return false;
  if (!wasOpen && !OpenDatabase(ctx, nullptr, true)) return false;
  ShowDatabaseTitle(ctx);
  return true;
}
bool batchCompact(ClientContext& ctx, const QStringList&) { return CompactDatabase(ctx); }
// A line of the operation's own output.
void printLine(ClientContext& ctx, const QString& text) {
  if (auto* headless = dynamic_cast<HeadlessPort*>(ctx.port); headless && headless->echo)
    headless->echo(text);
  else
    ctx.port->setStatusText(text);
}

// get-invoices: prints the document numbers stored, one a line.
bool batchGetInvoices(ClientContext& ctx, const QStringList&) {
  const BillDownloadResult r = GetBills(ctx);
  for (const QString& doc : r.docs) printLine(ctx, doc);
  // A file skipped, refused by its size check, cut off, not imported or
  // left on the server after it was stored fails the run, and so does a
  // line that dropped.
  return r.whole();
}

bool documentExists(ClientContext& ctx, const QString& doc) {
  Statement st = ctx.db.prepare(QStringLiteral("SELECT 1 FROM Bills WHERE doc = ?1 LIMIT 1"));
  st.bindText(1, doc);
  if (st.next()) return true;
  ctx.port->showMessage(QStringLiteral("Накладная \"%1\" не найдена").arg(doc));
  return false;
}

// price-invoice DOC: prices with the stored settings and prints each line
// as code, percent and retail price.
bool batchPriceInvoice(ClientContext& ctx, const QStringList& args) {
  if (args.isEmpty()) {
    ctx.port->showMessage(QStringLiteral("Укажите номер накладной"));
    return false;
  }
  if (!documentExists(ctx, args[0])) return false;
  const InvoicePricingResult r = PriceInvoice(ctx, args[0], LoadPricingSettings(ctx.db, ctx.settings));
  if (!r.done) return false;
  Statement st = ctx.db.prepare(QStringLiteral(
      "SELECT b.code, m.percent, m.price FROM Bills b JOIN margin m ON m.doc = b.doc AND m.line = b.line "
      "WHERE b.doc = ?1 ORDER BY b.name COLLATE RU, b.line"));
  st.bindText(1, args[0]);
  while (st.next()) {
    const QString percent = st.isNull(1) ? QString() : formatGeneral(st.real(1));
    const QString price = st.isNull(2) ? QString() : formatFixed(st.real(2), 8, 2);
    printLine(ctx, st.text(0) + u'\t' + percent + u'\t' + price);
  }
  return r.noBand.isEmpty();
}

// export-invoice DOC TYPE FILE
bool batchExportInvoice(ClientContext& ctx, const QStringList& args) {
  if (args.size() < 3) {
    ctx.port->showMessage(QStringLiteral("Укажите номер накладной, тип (dbf-dos, xls-dos, dbf, xls) и имя файла"));
    return false;
  }
  if (!documentExists(ctx, args[0])) return false;
  return ExportInvoice(ctx, args[0], args[1], args[2]);
}

// get-rejections: "Отказы".
bool batchGetRejections(ClientContext& ctx, const QStringList&) {
  const RejectionRunResult r = GetRejections(ctx);
  return r.whole();
}

// status-pass: one pass of the background status thread, here on the
// batch's own thread; prints what it changed.
bool batchStatusPass(ClientContext& ctx, const QStringList&) {
  UserPort& port = *ctx.port;
  if (ctx.port->windowTitle().isEmpty())
    ctx.port->setWindowTitle(QStringLiteral("Lomerin-Клиент: ") + programVersion());
  StatusPassHooks hooks;
  hooks.showUpdateNotice = [&](const QString& version) {
    port.setWindowTitle(titleWithUpdateNotice(port.windowTitle(), version, installedByPackage(ctx.programFolder)));
  };
  hooks.showRejectionNotice = [&] { port.showMessage(QString::fromUtf8(kRejectionNoticeText)); };
  const StatusPassReport r = RunStatusPass(takeStatusSnapshot(ctx), hooks);
  for (const QString& guid : r.acceptedGuids) port.showMessage(QStringLiteral("Заказ принят: ") + guid);
  for (const QString& name : r.importedFiles) port.showMessage(QStringLiteral("Загружен файл отказов: ") + name);
  for (const QString& name : r.repeatedFiles)
    port.showMessage(QStringLiteral("Файл отказов %1 уже был загружен, он удален с сервера").arg(name));
  if (!r.offeredVersion.isNull()) port.showMessage(QStringLiteral("На сервере версия ") + r.offeredVersion);
  for (const QString& e : r.errors) port.showMessage(e);
  return r.connected && r.errors.isEmpty() && r.keptFiles.isEmpty();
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
      {QStringLiteral("send-order"), QString(),
       QStringLiteral("отправить текущий заказ (с --yes: без вопроса; строки с количеством больше остатка или "
                      "выросшим в десять раз и более отправляются после предупреждения); печатает имя файла заказа"),
       batchSendOrder},
      {QStringLiteral("import-order"), QStringLiteral("ФАЙЛ"),
       QStringLiteral("добавить в текущий заказ строки файла заявки (.txt или .xls)"), batchImportOrder},
      {QStringLiteral("load-order"), QStringLiteral("ФАЙЛ"),
       QStringLiteral("сопоставить файл заказа с прайсом и показать списки (с --yes: загрузить найденное)"),
       batchLoadOrder},
      {QStringLiteral("print"),
       QStringLiteral("consignment-note|price-register|price-tags НАКЛАДНАЯ | order НОМЕР | current-order | "
                      "reject-list | no-barcode-list | certificates НАКЛАДНАЯ [КОД] --pdf ФАЙЛ"),
       QStringLiteral("записать печатный документ в PDF и вывести число страниц"), batchPrint},
      {QStringLiteral("update"), QString(),
       QStringLiteral("обновить программу: запустить модуль обновления (с --yes: получить новый модуль)"),
       batchProgramUpdate},
      {QStringLiteral("backup"), QString(), QStringLiteral("резервная копия базы данных base_ДАТА"), batchBackup},
      {QStringLiteral("restore"), QStringLiteral("ФАЙЛ --yes"), QStringLiteral("восстановить базу данных из копии"),
       batchRestore},
      {QStringLiteral("repair"), QString(), QStringLiteral("проверить и перестроить файл базы данных"), batchRepair},
      {QStringLiteral("compact"), QString(), QStringLiteral("сжать базу данных"), batchCompact},
      {QStringLiteral("get-invoices"), QString(),
       QStringLiteral("получить накладные (с --yes: искать на запасном сервере); печатает номера документов"),
       batchGetInvoices},
      {QStringLiteral("price-invoice"), QStringLiteral("ДОКУМЕНТ"),
       QStringLiteral("расценить накладную по сохранённым настройкам; печатает код, % и розничную цену"),
       batchPriceInvoice},
      {QStringLiteral("export-invoice"), QStringLiteral("ДОКУМЕНТ dbf-dos|xls-dos|dbf|xls ФАЙЛ"),
       QStringLiteral("выгрузить накладную (расширение добавляется к имени)"), batchExportInvoice},
      {QStringLiteral("get-rejections"), QString(), QStringLiteral("получить и загрузить отказы по заказам"),
       batchGetRejections},
      {QStringLiteral("status-pass"), QString(),
       QStringLiteral("один проход проверки статусов: принятые заказы, отказы, новая версия"), batchStatusPass},
      {QStringLiteral("schedule"), QStringLiteral("install ЧЧ:ММ ОПЕРАЦИЯ... | list | remove | run ОПЕРАЦИЯ..."),
       QStringLiteral("ежедневный запуск операций по таймеру systemd (") +
           schedulableOperations().join(QStringLiteral(", ")) + u')',
       // Run by runBatch itself (a schedule's commands need no working folder).
       [](ClientContext&, const QStringList&) { return false; }},
  };
  return ops;
}

namespace {
const BatchOperation* findOperation(const QString& name) {
  for (const BatchOperation& o : batchOperations())
    if (o.name == name) return &o;
  return nullptr;
}
}  // namespace

QString batchUsage(const QString& command) {
  QString text = QStringLiteral("Использование: %1 [-account ИМЯ] --batch ОПЕРАЦИЯ [ПАРАМЕТРЫ] [--yes]\nОперации:\n")
                     .arg(command);
  for (const BatchOperation& op : batchOperations()) {
    QString head = op.name;
    if (!op.usage.isEmpty()) head += u' ' + op.usage;
    text += QStringLiteral("  %1 — %2\n").arg(head, op.description);
  }
  return text;
}

QString informationRequested(const QStringList& args, const QString& command) {
  // Only the program's own options count: a --help after an operation's
  // name is still the program's question, a file named so is not asked for.
  if (args.contains(QStringLiteral("--version")) || args.contains(QStringLiteral("-V")))
    return QStringLiteral("Lomerin %1").arg(programVersion());
  if (!args.contains(QStringLiteral("--help")) && !args.contains(QStringLiteral("-h"))) return {};
  return QStringLiteral("Lomerin %2 — программа аптеки для работы с поставщиком.\n"
                        "  %1 [-account ИМЯ]           открыть окно программы (рабочая папка Lomerin или Lomerin-ИМЯ)\n"
                        "  %1 --version                версия программы\n"
                        "  %1 --help                   эта справка\n"
                        "Коды завершения: 0 — выполнено, 1 — не выполнено, 2 — неизвестная операция или "
                        "неверные параметры, 75 — программа открыта на этой рабочей папке (запуск по расписанию "
                        "будет повторён).\n"
                        "Подробно: man lomerin.\n")
             .arg(command, programVersion()) +
         batchUsage(command);
}

int runBatch(const QStringList& args, const QString& programFolder, const std::function<void(const QString&)>& out) {
  const qsizetype at = args.indexOf(QStringLiteral("--batch"));
  const QString name = at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
  const BatchOperation* op = findOperation(name);
  if (!op) {
    out(batchUsage(QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                                : QStringLiteral("lomerin")));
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

  const QString workingFolder = workingFolderFor(args, userProfileFolder());
  const QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                       : programFolder + QStringLiteral("/Lomerin");
  if (op->name == u"schedule") {
    if (opArgs.value(0) == u"run") return runScheduledOperations(args, opArgs, programFolder, out);
    // The units live outside the working folder: no lock, no database.
    IniFile settings(workingFolder + QStringLiteral("/Config.ini"));
    return runScheduleCommand(opArgs, currentScheduleHost(program, accountFromArguments(args)), settings, out);
  }
  // The same lock as the window's: one copy per working folder.
  ensureWorkingFolder(workingFolder);
  SingleInstance lock(workingFolder);
  if (!lock.acquire()) {
    out(QStringLiteral("Программа уже запущена"));
    return 1;
  }
  // The crontab line's missed morning: started beside this run, it waits
  // for the working folder.
  catchUpMissedCronRun(workingFolder, program, accountFromArguments(args));
  HeadlessPort port;
  port.defaultAnswer = yes;
  port.echo = [&](const QString& line) { out(line); };
  // The title changes on the way (start-up, the settings refresh); it is
  // printed once, as the run leaves it, after everything else.
  port.echoTitles = false;
  closingLine().clear();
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
    port.showMessage(runtimeErrorText(e));
    ok = false;
  }
  if (!port.windowTitle().isEmpty()) out(port.windowTitle());
  if (ok && !closingLine().isEmpty()) out(closingLine());
  return ok ? 0 : 1;
}

}  // namespace lomerin

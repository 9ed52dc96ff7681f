#include "database/LegacyConversion.h"

#include <QFile>
#include <QFileInfo>
#include <vector>

#include <QDateTime>
#include <algorithm>

#include "core/ClientContext.h"
#include "core/DatabaseErrors.h"
#include "database/ConfigRow.h"
#include "database/Schema.h"

namespace lomerin {
namespace {

// One column of a new table and where its value comes from in the old one.
struct Column {
  const char* oldName;
  const char* newName;
  // Taken only when the old table has it (null otherwise).
  bool optional = false;
};

struct TableMap {
  const char* oldTable;
  const char* newTable;
  std::vector<Column> columns;
  bool firstRowOnly = false;
};

std::vector<Column> same(std::initializer_list<const char*> names) {
  std::vector<Column> out;
  for (const char* n : names) out.push_back({n, n});
  return out;
}

std::vector<Column> billColumns() {
  return {{"postav", "producer"},
          {"doc", "doc"},
          {"data", "data"},
          {"code", "code"},
          {"name", "name"},
          {"vendor", "manufacturer"},
          {"price", "price"},
          {"kol", "quantity"},
          {"summ", "summ"},
          {"srokg", "ExpirationDate"},
          {"ean", "ean"},
          {"serial", "serial"},
          {"sert", "certificate"},
          {"gosprice", "gosprice"},
          {"jnvl", "jnvl"},
          {"proiz", "PriceManufacturer"},
          {"proizn", "PriceManufacturerNDS"},
          {"post", "PriceProducer"},
          {"nds", "nds"},
          {"sumnds10", "nds10"},
          {"sum10", "SumWithNDS10"},
          {"sumnds20", "nds18"},
          {"sum20", "SumWithNDS18"},
          {"summ0", "summ0"},
          {"gtd", "gtd"}};
}

const std::vector<TableMap>& tableMaps() {
  static const std::vector<TableMap> maps = {
      {"baza", "orderlist", same({"id", "OrderDate", "OrderTime", "quantity", "summ", "status", "message", "guid"})},
      {"bazas", "orders",
       same({"id", "Code", "Name", "Producer", "ExpirationDate", "Price", "quantity", "summ", "pack", "balance",
             "prepacking", "prn", "jv", "lim", "gr"})},
      {"Config",
       "config",
       {{"regc", "RegistrationCode"},
        {"pr", "PriceNumber"},
        {"region", "Region"},
        {"m50", "m50"},
        {"o50d500", "o50d500"},
        {"o500", "o500"},
        {"name", "name"},
        {"filial", "filial"},
        {"kodfilial", "CodFilial"},
        {"skidka", "Discount"},
        {"datzak", "DateOfOrder"},
        {"timzak", "TimeOfOrder"},
        {"ver", "version"},
        {"okr", "rounding"},
        {"rceni", "rprice"},
        {"prc", "percent"},
        {"autojv", "autojv"},
        {"format", "format"},
        {"jvtype", "jvtype"},
        {"pname", "pname"},
        // Read by no operation: each takes the old column of its own name
        // when there is one; the start-up fills what stays empty.
        {"autoprice", "autoprice", true},
        {"autoimp", "autoimp", true},
        {"autoput", "autoput", true},
        {"autoexp", "autoexp", true}},
       true},
      {"prsklad", "storage", billColumns()},
      {"kontr",
       "contractors",
       {{"id", "id"},
        {"sname", "sname"},
        {"pname", "pname"},
        {"adr", "address"},
        {"rs", "CurrentAccount"},
        {"bk", "bank"},
        {"ks", "CorrespondentAccounts"},
        {"bik", "BIK"},
        {"dir", "Director"},
        {"bux", "BookKeeper"},
        {"skl", "StorageManager"},
        {"edit", "Edit"},
        {"tip", "Type"},
        {"filial", "Filial"}}},
      {"nacenka",
       "margin",
       {{"doc", "doc"},
        {"code", "code"},
        {"nacenka", "margin"},
        {"procent", "percent"},
        {"cena", "price"},
        {"pribl", "profit"},
        {"prihod", "income"}}},
      {"nakl",
       "BillList",
       {{"postav", "producer"},
        {"doc", "doc"},
        {"data", "data"},
        {"kol", "quantity"},
        {"summ", "summ"},
        {"dog", "contract"},
        {"ddog", "DateContract"},
        {"otg", "DateOfShipment"},
        {"opl", "PayTime"},
        {"filial", "filial"}}},
      {"nakls", "Bills", billColumns()},
  };
  return maps;
}

QString quoted(const char* name) { return u'"' + QString::fromLatin1(name) + u'"'; }

QStringList oldColumns(Database& db, const char* table) {
  QStringList out;
  Statement st = db.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?1, 'oldbase')"));
  st.bindText(1, QString::fromLatin1(table));
  while (st.next()) out << st.text(0);
  return out;
}

// Rows copied so far and in all, told to the user as the copy goes.
struct ConversionProgress {
  UserPort* port = nullptr;
  qint64 done = 0, total = 0;
  static constexpr qint64 kRowsPerReport = 20000;
  void report() {
    if (!port) return;
    port->setStatusText(QStringLiteral("Конвертация базы данных: перенесено строк %1 из %2").arg(done).arg(total));
    // 0 ends a progress display: the start is only said.
    if (done > 0) port->setProgress(done);
  }
  void row() {
    if (++done % kRowsPerReport == 0) report();
  }
};

void convertTable(Database& db, const TableMap& map, ConversionProgress& progress) {
  const QStringList have = oldColumns(db, map.oldTable);
  if (have.isEmpty())
    throw DbError(QStringLiteral("В прежней базе нет таблицы %1").arg(QString::fromLatin1(map.oldTable)));
  QStringList selected, targets, params;
  int n = 0;
  for (const Column& c : map.columns) {
    const bool present = have.contains(QString::fromLatin1(c.oldName), Qt::CaseInsensitive);
    // Checked here: the engine would read a missing name in double quotes
    // as a text of that name.
    if (!present && !c.optional)
      throw DbError(QStringLiteral("В таблице %1 прежней базы нет столбца %2")
                        .arg(QString::fromLatin1(map.oldTable), QString::fromLatin1(c.oldName)));
    const bool take = present;
    selected << (take ? quoted(c.oldName) : QStringLiteral("NULL"));
    targets << quoted(c.newName);
    params << QStringLiteral("?%1").arg(++n);
  }
  // The names come from the table above only.
  QString select = QStringLiteral("SELECT %1 FROM oldbase.%2").arg(selected.join(u','), quoted(map.oldTable));
  if (map.firstRowOnly) select += QStringLiteral(" ORDER BY rowid LIMIT 1");
  Statement read = db.prepare(select);
  Statement write = db.prepare(QStringLiteral("INSERT INTO main.%1 (%2) VALUES (%3)")
                                   .arg(quoted(map.newTable), targets.join(u','), params.join(u',')));
  while (read.next()) {
    for (int i = 0; i < n; ++i) write.bind(i + 1, read.value(i));
    write.run();
    write.clearBindings();
    progress.row();
  }
}

// The rows the conversion copies, for its progress.
qint64 rowsToConvert(Database& db) {
  qint64 total = 0;
  for (const TableMap& map : tableMaps()) {
    if (oldColumns(db, map.oldTable).isEmpty()) continue;
    const qint64 n = db.scalar(QStringLiteral("SELECT count(*) FROM oldbase.%1").arg(quoted(map.oldTable))).toLongLong();
    total += map.firstRowOnly ? std::min<qint64>(n, 1) : n;
  }
  return total;
}

// b.vt as it lies in the folder: its name, size and time, so that the same
// file is told about once.
QString fileIdentity(const QString& path) {
  const QFileInfo f(path);
  return QStringLiteral("%1|%2|%3").arg(f.absoluteFilePath()).arg(f.size()).arg(f.lastModified().toMSecsSinceEpoch());
}

constexpr const char* kIgnoredNoticeKey = "LegacyFileToldAbout";

// The pharmacy works with its own database: the rows of b.vt would be
// mixed with its own (the client code replaced, order ids twice), so the
// file is kept, nothing converted, and the user told once per file.
void tellLegacyFileKept(ClientContext& ctx, const QString& oldPath) {
  const QString section = QStringLiteral("DataBase");
  const QString key = QString::fromLatin1(kIgnoredNoticeKey);
  const QString identity = fileIdentity(oldPath);
  if (ctx.settings.readString(section, key, QString()) == identity) return;
  ctx.settings.writeString(section, key, identity);
  if (ctx.port)
    ctx.port->showMessage(
        QStringLiteral("В рабочей папке найден файл прежней базы данных \"%1\", но программа уже работает "
                       "со своей базой (в ней есть код клиента, заказы, накладные или прайс-лист). "
                       "Данные прежней базы не перенесены, чтобы не смешать их с текущими; файл оставлен "
                       "без изменений. Если эти данные не нужны, удалите файл; если нужны, обратитесь "
                       "в службу поддержки.")
            .arg(oldPath));
}

void removeLegacyFile(ClientContext& ctx, const QString& oldPath) {
  ctx.settings.writeInteger(QStringLiteral("DataBase"), QString::fromLatin1(kLegacyConversionPendingKey), 0);
  if (!QFile::remove(oldPath) && QFileInfo::exists(oldPath) && ctx.port)
    ctx.port->showMessage(QStringLiteral("База данных сконвертирована, но файл \"%1\" не удалён. "
                                         "Удалите его.")
                              .arg(oldPath));
}

}  // namespace

// The tables in which the pharmacy's own work shows: a database holding a
// row in any of them (or a client code) has been used.
const char* const kWorkTables[] = {"orderlist", "orders",  "ordernow",     "contractors", "BillList", "Bills",
                                   "margin",    "storage", "announcement", "Price",       "Rejection"};

bool databaseHoldsWork(Database& db) {
  if (clientCodeSet(db)) return true;
  for (const char* t : kWorkTables) {
    const QString table = QString::fromLatin1(t);
    if (db.tableExists(table) &&
        db.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM main.%1)").arg(quoted(t))).toLongLong() != 0)
      return true;
  }
  return false;
}

bool legacyConversionDone(Database& db) {
  return db.tableExists(QStringLiteral("LegacyConversion")) &&
         db.scalar(QStringLiteral("SELECT count(*) FROM main.LegacyConversion")).toLongLong() > 0;
}

const QStringList& legacyTables() {
  static const QStringList names = [] {
    QStringList l;
    for (const TableMap& m : tableMaps()) l << QString::fromLatin1(m.oldTable);
    return l;
  }();
  return names;
}

bool legacyConversionPending(ClientContext& ctx) {
  if (!QFileInfo::exists(ctx.workPath(QString::fromLatin1(kLegacyDatabaseFile)))) return false;
  if (ctx.settings.readInteger(QStringLiteral("DataBase"), QString::fromLatin1(kLegacyConversionPendingKey), 0) == 1)
    return true;
  // The mark may be missing after a first start that ended between the
  // creation of the tables and the mark: a database that was never used
  // and records no conversion takes b.vt all the same.
  return ctx.db.isOpen() && !legacyConversionDone(ctx.db) && !databaseHoldsWork(ctx.db);
}

bool ConvertLegacyDatabase(ClientContext& ctx) {
  Database& db = ctx.db;
  const QString oldPath = ctx.workPath(QString::fromLatin1(kLegacyDatabaseFile));
  const QString section = QStringLiteral("DataBase");
  const QString key = QString::fromLatin1(kLegacyConversionPendingKey);
  bool attached = false;
  try {
    // Converted before, and the program ended before b.vt was deleted.
    if (legacyConversionDone(db)) {
      removeLegacyFile(ctx, oldPath);
      return true;
    }
    // The rows of b.vt would be mixed with the pharmacy's own (the client
    // code replaced, order ids twice): the file is kept, nothing converted,
    // and the user is told once.
    if (databaseHoldsWork(db)) {
      ctx.settings.writeInteger(section, key, 0);
      tellLegacyFileKept(ctx, oldPath);
      return false;
    }
    if (ctx.port) ctx.port->showMessage(QStringLiteral("База данных будет сконвертированна"));
    if (!QFileInfo(oldPath).isFile()) throw DbError(QStringLiteral("Нет файла \"%1\"").arg(oldPath));
    Statement attach = db.prepare(QStringLiteral("ATTACH DATABASE ?1 AS oldbase"));
    attach.bindText(1, oldPath);
    attach.run();
    attached = true;
    // A file that is not a database shows here.
    db.scalar(QStringLiteral("SELECT count(*) FROM oldbase.sqlite_master"));
    ConversionProgress progress;
    progress.port = ctx.port;
    progress.total = rowsToConvert(db);
    if (ctx.port) ctx.port->setProgressMax(progress.total);
    progress.report();
    {
      Transaction tr(db);
      for (const TableMap& map : tableMaps()) {
        // The old configuration takes the place of the row a start without
        // it may have made.
        if (map.firstRowOnly &&
            db.scalar(QStringLiteral("SELECT count(*) FROM oldbase.\"Config\"")).toLongLong() > 0)
          db.exec(QStringLiteral("DELETE FROM main.config"));
        convertTable(db, map, progress);
      }
      progress.report();
      NumberInvoiceLines(db);
      // Recorded with the rows: a start after a kill before b.vt is deleted
      // finds the conversion done.
      db.exec(createTableStatement(QStringLiteral("LegacyConversion")));
      Statement done = db.prepare(QStringLiteral("INSERT INTO main.LegacyConversion (ConvertedAt, Source) VALUES (?1, ?2)"));
      done.bindText(1, QDateTime::currentDateTime().toString(Qt::ISODate)).bindText(2, oldPath);
      done.run();
      tr.commit();
    }
    db.exec(QStringLiteral("DETACH DATABASE oldbase"));
    attached = false;
  } catch (const OperationError& e) {
    if (attached) {
      db.rollback();
      try {
        db.exec(QStringLiteral("DETACH DATABASE oldbase"));
      } catch (const OperationError&) {
      }
    }
    ctx.settings.writeInteger(section, key, 1);
    if (ctx.port) ctx.port->setProgress(0);
    // The disk, not the old file: said as it is.
    const auto* dbError = dynamic_cast<const DbError*>(&e);
    const DbFault fault = dbFaultOf(dbError ? dbError->code() : 0, e.text());
    if (fault == DbFault::DiskFull || fault == DbFault::IoError || fault == DbFault::ReadOnly ||
        fault == DbFault::Busy || fault == DbFault::OutOfMemory) {
      if (ctx.port)
        ctx.port->showMessage(withLibraryText(QStringLiteral("Данные прежней базы не перенесены. ") +
                                                  dbFaultSentence(fault) +
                                                  QStringLiteral(" Конвертация будет повторена при следующем запуске."),
                                              e.text()));
      return false;
    }
    // The engine's own words go to the support line; what the program
    // found (a missing column, a refused row) is said in the sentence.
    QString reason = e.text(), detail;
    if (fault == DbFault::NotDatabase || fault == DbFault::Damaged || fault == DbFault::CannotOpen) {
      reason = fault == DbFault::NotDatabase ? QStringLiteral("это не файл базы данных")
               : fault == DbFault::Damaged   ? QStringLiteral("файл повреждён")
                                             : QStringLiteral("файл не удается открыть");
      detail = e.text();
    }
    if (ctx.port)
      ctx.port->showMessage(withLibraryText(
          QStringLiteral("Ошибка конвертации базы данных: %1\nДанные прежней базы не перенесены. "
                         "Файл прежней базы \"%2\" повреждён или не подходит: замените его "
                         "исправным файлом или удалите его, если эти данные не нужны. "
                         "Пока файл лежит в рабочей папке, конвертация повторяется при "
                         "каждом запуске.")
              .arg(reason, oldPath),
          detail));
    return false;
  }
  if (ctx.port) ctx.port->setProgress(0);
  removeLegacyFile(ctx, oldPath);
  return true;
}

void TellLegacyFileBesideWork(ClientContext& ctx) {
  const QString oldPath = ctx.workPath(QString::fromLatin1(kLegacyDatabaseFile));
  if (!ctx.db.isOpen() || !QFileInfo(oldPath).isFile() || legacyConversionPending(ctx)) return;
  if (legacyConversionDone(ctx.db) || databaseHoldsWork(ctx.db)) tellLegacyFileKept(ctx, oldPath);
}

}  // namespace lomerin

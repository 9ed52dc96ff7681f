#include "database/Schema.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <vector>

#include "database/ConfigRow.h"
#include "database/LegacyConversion.h"
#include "core/Database.h"
#include "core/IniFile.h"

namespace lomerin {
namespace {

const char* kPriceColumns =
    "(code char(20), name char(250), producer char(250), price char(20), ExpirationDate char(15), "
    "pack char(5), balance char(5), prepacking char(20), prn char(5), jv boolean, \"limit\" integer, "
    "gr char(5), pricebs float, price_in_pharmacy char(20), dag char(50), dopinfo char(255), "
    "stock CHAR(200), EAN CHAR(13), Cold CHAR(255), mnn char(250), mark integer, deficit integer)";

const char* kBillColumns =
    "producer char(100), doc char(20), data date, code char(20), name char(250), manufacturer char(250), "
    "price float, quantity integer, summ float, ExpirationDate char(15), ean char(20), serial char(50), "
    "certificate char(50), gosprice float, jnvl boolean, PriceManufacturer float, "
    "PriceManufacturerNDS float, PriceProducer float, nds integer, nds10 float, SumWithNDS10 float, "
    "nds18 float, SumWithNDS18 float, summ0 float, gtd char(50)";

struct TableDef {
  const char* name;
  QString sql;
  // A work table that its operation drops and creates again before each
  // use: what an older file holds in it does not matter.
  bool scratch = false;
};

const std::vector<TableDef>& baseTables() {
  static const std::vector<TableDef> defs = [] {
    std::vector<TableDef> d;
    auto add = [&](const char* name, const QString& body, bool scratch = false) {
      d.push_back({name, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 %2").arg(QString::fromLatin1(name), body),
                   scratch});
    };
    add("LoadOrder", QStringLiteral("(code VARCHAR(15), quantity VARCHAR(3))"), true);
    add("LoadOrderFromFile", QStringLiteral("(code VARCHAR(15), name VARCHAR(100), EAN VARCHAR(14), quantity VARCHAR(3))"),
        true);
    add("LoadOrderFromFileReject", QStringLiteral("(name VARCHAR(100), EAN VARCHAR(255), quantity VARCHAR(3))"), true);
    add("config", QStringLiteral(
        "(RegistrationCode char(10), PriceNumber char(2), Region char(50), m50 integer, o50d500 integer, "
        "o500 integer, name char(100), filial char(100), CodFilial integer, Discount float, DateOfOrder date, "
        "TimeOfOrder time, version char(10), rounding integer, rprice integer, percent integer, "
        "autojv boolean, format integer, jvtype integer, pname char(100), autoprice CHAR(254), "
        "autoimp boolean, autoput char(254), autoexp LOGICAL, Maneger CHAR(200), dbversion CHAR(10), "
        "Pharmacy_margin float)"));
    add("Price_export", QString::fromLatin1(kPriceColumns), true);
    add("Price", QString::fromLatin1(kPriceColumns));
    add("ordernow", QStringLiteral("(code char(20), quantity INTEGER, summ FLOAT)"));
    add("orderlist", QStringLiteral(
        "(id integer, OrderDate date, OrderTime time, quantity integer, summ FLOAT, status char(50), "
        "message char(254), guid char(50))"));
    add("orders", QStringLiteral(
        "(id integer, Code char(20), Name char(250), Producer char(250), ExpirationDate char(15), "
        "Price char(20), quantity integer, summ FLOAT, pack char(5), balance char(5), prepacking char(5), "
        "prn char(5), jv char(5), lim char(5), gr char(5))"));
    add("BillList", QStringLiteral(
        "(producer char(100), doc char(20), data date, quantity integer, summ float, contract char(20), "
        "DateContract char(20), DateOfShipment char(20), PayTime char(20), filial char(250))"));
    add("Bills", QStringLiteral("(%1, cennik_counts INTEGER, country char(50), line integer)")
                     .arg(QString::fromLatin1(kBillColumns)));
    add("margin", QStringLiteral(
        "(doc char(20), code char(20), margin float, percent float, price float, profit float, income float, "
        "line integer)"));
    add("contractors", QStringLiteral(
        "(id integer, sname char(100), pname char(254), address char(254), CurrentAccount char(50), "
        "bank char(254), CorrespondentAccounts char(50), BIK char(50), Director char(50), "
        "BookKeeper char(50), StorageManager char(50), Edit boolean, Type char(50), Filial char(100))"));
    add("storage", QStringLiteral("(%1, line integer)").arg(QString::fromLatin1(kBillColumns)));
    add("export", QStringLiteral(
        "(NDOC VARCHAR(30), DATEDOC VARCHAR(10), CODEPST VARCHAR(20), NAME VARCHAR(250), QNT VARCHAR(20), "
        "NDS VARCHAR(20), PRICE1 VARCHAR(20), PRICE1N VARCHAR(20), PRICE2 VARCHAR(20), PRICE2N VARCHAR(20), "
        "GDATE VARCHAR(10), FIRM VARCHAR(250), EAN13 VARCHAR(20), SER VARCHAR(250), SERTIF VARCHAR(250), "
        "GNVLS VARCHAR(15), REGPRC VARCHAR(15), NUMGTD VARCHAR(50), SUMPAY VARCHAR(15), nds10 VARCHAR(20), "
        "nds18 VARCHAR(20), SumWithNDS10 VARCHAR(20), SumWithNDS18 VARCHAR(20), SUM0 VARCHAR(20), "
        "DAG VARCHAR(20))"),
        true);
    add("announcement", QStringLiteral(
        "(id INTEGER, Message CHAR(300), Data DATE, Times CHAR(20), Topic CHAR(250), Manager CHAR(100), "
        "Status INTEGER)"));
    return d;
  }();
  return defs;
}

// The tables made by the operations that first need them.
const std::vector<TableDef>& laterTables() {
  static const std::vector<TableDef> t = {
      {"Rejection",
       QStringLiteral("CREATE TABLE IF NOT EXISTS Rejection (doc CHAR(20), code CHAR(20), data DATE, "
                      "name CHAR(250), manufacturer CHAR(250), serial CHAR(50), price FLOAT, "
                      "quantity_reject INTEGER, quantity INTEGER, producer CHAR(100), summ_reject FLOAT, "
                      "summ FLOAT)")},
      // One row, written in the transaction that stores the rows of the
      // legacy database b.vt: that file is never converted twice.
      {"LegacyConversion",
       QStringLiteral("CREATE TABLE IF NOT EXISTS LegacyConversion (ConvertedAt char(30), Source char(250))")},
      {"LoadOrderFromFileNoEAN",
       QStringLiteral("CREATE TABLE IF NOT EXISTS LoadOrderFromFileNoEAN (name VARCHAR(100), quantity VARCHAR(7))"),
       true},
  };
  return t;
}

// Every column that holds a code, a barcode, a series or a document
// number, by table.
const std::vector<std::pair<const char*, std::vector<const char*>>>& codeColumnList() {
  static const std::vector<std::pair<const char*, std::vector<const char*>>> list = {
      {"LoadOrder", {"code"}},
      {"LoadOrderFromFile", {"code", "EAN"}},
      {"LoadOrderFromFileReject", {"EAN"}},
      {"config", {"RegistrationCode"}},
      {"Price_export", {"code", "dag", "EAN"}},
      {"Price", {"code", "dag", "EAN"}},
      {"ordernow", {"code"}},
      {"orderlist", {"guid"}},
      {"orders", {"Code"}},
      {"BillList", {"doc", "contract"}},
      {"Bills", {"doc", "code", "ean", "serial", "certificate", "gtd"}},
      {"margin", {"doc", "code"}},
      {"contractors", {"CurrentAccount", "CorrespondentAccounts", "BIK"}},
      {"storage", {"doc", "code", "ean", "serial", "certificate", "gtd"}},
      {"export", {"NDOC", "CODEPST", "EAN13", "SER", "SERTIF", "NUMGTD", "DAG"}},
      {"Rejection", {"doc", "code", "serial"}},
  };
  return list;
}

QString quotedName(const QString& name) { return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

// Makes the listed columns of a table texts: the table is made anew with
// VARCHAR of the declared length (255 when none) for them, the rows copied,
// the old table dropped and the new one given its name, its indexes and
// triggers made again, all in the caller's transaction. Values that were
// already turned into numbers come over as the engine writes them
// (12345678905, 1.23456789012346e+19): what they were cannot be known.
void makeColumnsText(Database& db, const QString& table, const QStringList& columns) {
  QStringList extras;
  {
    Statement st = db.prepare(QStringLiteral(
        "SELECT sql FROM sqlite_master WHERE type IN ('index', 'trigger') AND tbl_name = ? COLLATE NOCASE "
        "AND sql IS NOT NULL"));
    st.bindText(1, table);
    while (st.next()) extras << st.text(0);
  }
  QStringList defs;
  {
    Statement st = db.prepare(QStringLiteral("SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info(?)"));
    st.bindText(1, table);
    static const QRegularExpression length(QStringLiteral("\\(\\s*(\\d+)\\s*\\)"));
    while (st.next()) {
      const QString name = st.text(0);
      QString type = st.text(1);
      if (columns.contains(name, Qt::CaseInsensitive)) {
        const QRegularExpressionMatch m = length.match(type);
        type = QStringLiteral("VARCHAR(%1)").arg(m.hasMatch() ? m.captured(1) : QStringLiteral("255"));
      }
      QString def = quotedName(name) + u' ' + type;
      if (st.integer(2)) def += QStringLiteral(" NOT NULL");
      if (!st.isNull(3)) def += QStringLiteral(" DEFAULT ") + st.text(3);
      defs << def;
    }
  }
  const QString fresh = quotedName(table + QStringLiteral("_text_columns"));
  db.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(fresh, defs.join(QStringLiteral(", "))));
  db.exec(QStringLiteral("INSERT INTO %1 SELECT * FROM %2").arg(fresh, quotedName(table)));
  db.exec(QStringLiteral("DROP TABLE %1").arg(quotedName(table)));
  db.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(fresh, quotedName(table)));
  for (const QString& sql : extras) db.exec(sql);
}

}  // namespace

bool hasTextAffinity(const QString& declaredType) {
  const QString t = declaredType.toUpper();
  if (t.contains(QLatin1String("INT"))) return false;
  return t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT"));
}

QList<QPair<QString, QString>> codeColumns() {
  QList<QPair<QString, QString>> out;
  for (const auto& [table, cols] : codeColumnList())
    for (const char* c : cols) out.append({QString::fromLatin1(table), QString::fromLatin1(c)});
  return out;
}

namespace {
// Every column (name and declared type) of every table of the file, by the
// table's name in lower case: one statement instead of one per table at
// every start.
using ColumnTypes = QHash<QString, QList<QPair<QString, QString>>>;

ColumnTypes allColumns(Database& db) {
  ColumnTypes out;
  Statement st = db.prepare(QStringLiteral(
      "SELECT m.name, p.name, p.type FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table'"));
  while (st.next()) out[st.text(0).toLower()].append({st.text(1), st.text(2)});
  return out;
}

// Converting one table leaves the others' columns as they are: one reading
// serves all.
void makeCodeColumnsText(Database& db, const ColumnTypes& all) {
  for (const auto& [tableName, cols] : codeColumnList()) {
    const QString table = QString::fromLatin1(tableName);
    const auto it = all.constFind(table.toLower());
    if (it == all.constEnd()) continue;
    QStringList numeric;
    for (const auto& [name, type] : *it)
      for (const char* c : cols)
        if (name.compare(QLatin1String(c), Qt::CaseInsensitive) == 0 && !hasTextAffinity(type)) numeric << name;
    if (numeric.isEmpty()) continue;
    Transaction tr(db);
    makeColumnsText(db, table, numeric);
    tr.commit();
  }
}
}  // namespace

void MakeCodeColumnsText(Database& db) { makeCodeColumnsText(db, allColumns(db)); }

const QStringList& baseTableStatements() {
  static const QStringList list = [] {
    QStringList l;
    for (const auto& t : baseTables()) l << t.sql;
    return l;
  }();
  return list;
}

const QStringList& baseTableNames() {
  static const QStringList list = [] {
    QStringList l;
    for (const auto& t : baseTables()) l << QString::fromLatin1(t.name);
    return l;
  }();
  return list;
}

QString createTableStatement(const QString& table) {
  for (const auto* defs : {&baseTables(), &laterTables()})
    for (const auto& t : *defs)
      if (table.compare(QString::fromLatin1(t.name), Qt::CaseInsensitive) == 0) return t.sql;
  return {};
}

const std::vector<TableLayout>& programLayout() {
  static const std::vector<TableLayout> layout = [] {
    // The columns are read back from the statements themselves, run on an
    // empty database in memory.
    Database mem;
    mem.open(QStringLiteral(":memory:"));
    std::vector<TableLayout> out;
    for (const auto* defs : {&baseTables(), &laterTables()})
      for (const auto& t : *defs) {
        mem.exec(t.sql);
        const QString name = QString::fromLatin1(t.name);
        out.push_back({name, mem.columns(name), defs == &baseTables(), t.scratch});
      }
    return out;
  }();
  return layout;
}

const TableLayout* programTable(const QString& name) {
  for (const TableLayout& t : programLayout())
    if (t.name.compare(name, Qt::CaseInsensitive) == 0) return &t;
  return nullptr;
}

int CompareVersions(const QString& first, const QString& second) {
  if (first == second) return 0;
  const QStringList a = first.trimmed().split(u'.');
  const QStringList b = second.trimmed().split(u'.');
  if (a.size() != b.size()) return -2;
  for (qsizetype i = 0; i < a.size(); ++i) {
    bool ok = false;
    qint64 x = a[i].trimmed().toLongLong(&ok);
    if (!ok) x = 0;
    qint64 y = b[i].trimmed().toLongLong(&ok);
    if (!ok) y = 0;
    if (x > y) return 1;
    if (x < y) return -1;
  }
  return 0;
}

void CreateDatabaseTables(Database& db, IniFile& settings, const CreateHooks& hooks) {
  {
    Transaction tr(db);
    for (const QString& sql : baseTableStatements()) db.exec(sql);
    tr.commit();
  }
  const QString dbSection = QStringLiteral("DataBase");
  if (settings.readInteger(dbSection, QStringLiteral("ModifyAnnouncement"), 1) == 1) {
    db.exec(createTableStatement(QStringLiteral("announcement")));
    settings.writeInteger(dbSection, QStringLiteral("ModifyAnnouncement"), 0);
  }
  if (settings.readInteger(dbSection, QStringLiteral("ModifyPrice"), 1) == 1) {
    Transaction tr(db);
    db.exec(QStringLiteral("DROP TABLE IF EXISTS price"));
    db.exec(createTableStatement(QStringLiteral("price")));
    tr.commit();
    settings.writeInteger(dbSection, QStringLiteral("ModifyPrice"), 0);
  }
  if (QFileInfo::exists(hooks.workingFolder + u'/' + QLatin1String(kLegacyDatabaseFile))) {
    // Recorded before anything is tried: base.abs exists from now on, and a
    // conversion that is not run here (or does not finish) is left to a
    // later start, which finds the key and b.vt. The conversion clears it.
    settings.writeInteger(dbSection, QLatin1String(kLegacyConversionPendingKey), 1);
    if (hooks.convertLegacy) {
      if (hooks.notify) hooks.notify(QStringLiteral("База данных будет сконвертированна"));
      hooks.convertLegacy();
    }
  }
  ApplyLayoutUpgrades(db);
}

void ApplyLayoutUpgrades(Database& db, bool byColumns) {
  const QString version = configText(db, QStringLiteral("version"));
  QString dbversion = configText(db, QStringLiteral("dbversion"));
  auto has = [&](const char* table, const char* column) {
    return db.hasColumn(QString::fromLatin1(table), QString::fromLatin1(column));
  };
  // By columns: each step runs when its column is missing, whatever the
  // version texts say (a copy of an older layout being brought in).
  const bool step1 = byColumns ? !has("config", "Maneger") || !has("config", "dbversion") || !has("price", "stock")
                               : CompareVersions(version, QStringLiteral("1.9.4")) == -1 && !has("config", "dbversion");
  if (step1) {
    Transaction tr(db);
    if (!has("config", "Maneger")) db.exec(QStringLiteral("ALTER TABLE config ADD COLUMN Maneger CHAR(200)"));
    if (!has("config", "dbversion")) {
      db.exec(QStringLiteral("ALTER TABLE config ADD COLUMN dbversion CHAR(10)"));
      db.exec(QStringLiteral("UPDATE config SET dbversion='1.9'"));
    }
    if (!has("price", "stock")) db.exec(QStringLiteral("ALTER TABLE price ADD COLUMN stock CHAR(200)"));
    tr.commit();
    dbversion = configText(db, QStringLiteral("dbversion"));
  }
  if ((byColumns || CompareVersions(version, QStringLiteral("1.9.23")) == 1) && !has("bills", "cennik_counts")) {
    Transaction tr(db);
    db.exec(QStringLiteral("ALTER TABLE bills ADD COLUMN cennik_counts INTEGER"));
    db.exec(QStringLiteral("UPDATE bills SET cennik_counts=1"));
    tr.commit();
  }
  int c = CompareVersions(dbversion, QStringLiteral("1.9.36"));
  if ((byColumns || c == -1 || c == -2) && !has("bills", "country")) {
    Transaction tr(db);
    db.exec(QStringLiteral("ALTER TABLE bills ADD COLUMN country char(50)"));
    db.exec(QStringLiteral("UPDATE config SET dbversion='1.9.36'"));
    tr.commit();
    dbversion = configText(db, QStringLiteral("dbversion"));
  }
  c = CompareVersions(dbversion, QStringLiteral("1.9.78"));
  if ((byColumns || c == -1 || c == -2) && !has("price", "deficit")) {
    Transaction tr(db);
    db.exec(QStringLiteral("ALTER TABLE price ADD COLUMN deficit integer"));
    db.exec(QStringLiteral("UPDATE config SET dbversion='1.9.78'"));
    tr.commit();
  }
  // The pharmacy margin of the price list: added as the client settings
  // import and the price grid add it, -1 meaning none.
  if (!has("config", "Pharmacy_margin")) {
    Transaction tr(db);
    db.exec(QStringLiteral("ALTER TABLE config ADD COLUMN Pharmacy_margin float"));
    db.exec(QStringLiteral("UPDATE config SET Pharmacy_margin=-1"));
    tr.commit();
  }
  ApplyOpeningUpgrades(db);
}

void NumberInvoiceLines(Database& db) {
  // Every step joins whole sets, each looked up through an index the
  // engine builds for the statement: no line is searched for line by line,
  // so the cost grows with the lines (a converted database of some years
  // holds hundreds of thousands of them), and the indexes of the tables
  // need not exist yet.
  // Each document's lines without a number, in their stored order, after
  // the largest number the document has.
  db.exec(QStringLiteral(
      "UPDATE Bills SET line = n.line FROM ("
      "SELECT b.rowid AS r, coalesce(t.top, 0) + row_number() OVER (PARTITION BY b.doc ORDER BY b.rowid) AS line "
      "FROM Bills b LEFT JOIN (SELECT doc, max(line) AS top FROM Bills GROUP BY doc) t ON t.doc IS b.doc "
      "WHERE b.line IS NULL) n WHERE n.r = Bills.rowid"));
  // A document's pricing rows of one product code go, in their stored
  // order, to the lines of that code that have none, in line order.
  db.exec(QStringLiteral(
      "UPDATE margin SET line = n.line FROM ("
      "SELECT m.r, b.line FROM "
      "(SELECT rowid AS r, doc, code, row_number() OVER (PARTITION BY doc, code ORDER BY rowid) AS k "
      "FROM margin WHERE line IS NULL) m JOIN "
      "(SELECT x.doc, x.code, x.line, row_number() OVER (PARTITION BY x.doc, x.code ORDER BY x.line) AS k "
      "FROM Bills x LEFT JOIN (SELECT DISTINCT doc, line FROM margin WHERE doc IS NOT NULL AND line IS NOT NULL) y "
      "ON y.doc = x.doc AND y.line = x.line WHERE y.line IS NULL) b "
      "ON b.doc IS m.doc AND b.code IS m.code AND b.k = m.k) n WHERE n.r = margin.rowid"));
  // A stock record was kept once per product code of a document: it
  // stands for the code's first line.
  db.exec(QStringLiteral(
      "UPDATE storage SET line = f.line FROM ("
      "SELECT doc, code, min(line) AS line FROM Bills WHERE doc IS NOT NULL AND code IS NOT NULL GROUP BY doc, code) f "
      "WHERE storage.line IS NULL AND f.doc = storage.doc AND f.code = storage.code"));
}

void ApplyOpeningUpgrades(Database& db) {
  // Code columns an earlier version declared with a type that is no text
  // (they turned "0012345678905" into a number) become texts.
  // Both steps read the layout once: the conversion keeps every column's
  // name.
  const ColumnTypes all = allColumns(db);
  makeCodeColumnsText(db, all);
  // Invoice lines numbered: one product code can stand on several lines of
  // an invoice (two series at two costs), and each line has its own retail
  // price and stock record.
  QStringList missing;
  for (const char* table : {"Bills", "margin", "storage"}) {
    const QString t = QString::fromLatin1(table);
    const auto it = all.constFind(t.toLower());
    if (it == all.constEnd()) continue;
    bool hasLine = false;
    for (const auto& col : *it) hasLine = hasLine || col.first.compare(QLatin1String("line"), Qt::CaseInsensitive) == 0;
    if (!hasLine) missing << t;
  }
  if (missing.isEmpty()) return;
  Transaction tr(db);
  for (const QString& t : missing) db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN line integer").arg(t));
  if (db.tableExists(QStringLiteral("Bills")) && db.tableExists(QStringLiteral("margin")) &&
      db.tableExists(QStringLiteral("storage"))) {
    // The numbering looks lines up by document and code, and by number.
    db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS Bills_doc_code ON Bills (doc, code);"
                           "CREATE INDEX IF NOT EXISTS margin_doc_line ON margin (doc, line);"));
    NumberInvoiceLines(db);
  }
  // The lines were found by document and product code before.
  db.exec(QStringLiteral("DROP INDEX IF EXISTS Bills_doc_code; DROP INDEX IF EXISTS margin_doc_code; "
                         "DROP INDEX IF EXISTS storage_doc_code;"));
  tr.commit();
}

}  // namespace lomerin

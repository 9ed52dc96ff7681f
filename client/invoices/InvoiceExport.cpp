/*
 * Exports the lines of one invoice to a dbf or xls file in two stages. stageRows copies them from
 * Bills into the table `export` as texts or nulls, encoded for the DOS types; writeFile then reads
 * that table back and passes it to the writer for the chosen type. The enum form of ExportInvoice
 * runs both stages, empties the table and turns errors into messages and a false result. The other
 * two entry points only settle the type and name, then call it. Exports on one database share the
 * table, so they must run one after another.
 */
#include "invoices/InvoiceExport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <exception>

#include "core/ClientContext.h"
#include "core/Database.h"
#include "core/Formats.h"
#include "core/Text.h"
#include "core/LibraryErrors.h"
#include "price/TableExport.h"

namespace lomerin {
namespace {

// The INSERT in stageRows names no columns, so the order here must match kColumns, with DAG last.
// A new column has to go into kColumns and kSelectLines at the same position.
const char* const kCreateExport =
    "CREATE TABLE export (NDOC VARCHAR(30), DATEDOC VARCHAR(10), CODEPST VARCHAR(20), NAME VARCHAR(250), "
    "QNT VARCHAR(20), NDS VARCHAR(20), PRICE1 VARCHAR(20), PRICE1N VARCHAR(20), PRICE2 VARCHAR(20), "
    "PRICE2N VARCHAR(20), GDATE VARCHAR(10), FIRM VARCHAR(250), EAN13 VARCHAR(20), SER VARCHAR(250), "
    "SERTIF VARCHAR(250), GNVLS VARCHAR(15), REGPRC VARCHAR(15), NUMGTD VARCHAR(50), SUMPAY VARCHAR(15), "
    "nds10 VARCHAR(20), nds18 VARCHAR(20), SumNDS10 VARCHAR(20), SumNDS18 VARCHAR(20), SUM0 VARCHAR(20), "
    "DAG VARCHAR(20))";

// The source of each column of `export`, in column order, and whether its
// text is converted for the DOS types.
enum class Kind { Text, Number, Date, Vital };
struct Column {
  const char* source;
  Kind kind;
  bool dos;
};
// An index here is both the result column of kSelectLines and, plus one, the insert parameter: gtd
// at index 17 is read from column 17 and bound to ?18, which is NUMGTD. ExpirationDate is Text and
// not Date because the import stores that field unparsed.
const Column kColumns[] = {
    {"doc", Kind::Text, true},                    // NDOC
    {"data", Kind::Date, false},                  // DATEDOC
    {"code", Kind::Text, false},                  // CODEPST
    {"name", Kind::Text, true},                   // NAME
    {"quantity", Kind::Number, true},             // QNT
    {"nds", Kind::Number, true},                  // NDS
    {"PriceManufacturerNDS", Kind::Number, true}, // PRICE1
    {"PriceManufacturer", Kind::Number, true},    // PRICE1N
    {"price", Kind::Number, true},                // PRICE2
    {"PriceProducer", Kind::Number, true},        // PRICE2N
    {"ExpirationDate", Kind::Text, false},        // GDATE
    {"manufacturer", Kind::Text, true},           // FIRM
    {"ean", Kind::Text, true},                    // EAN13
    {"serial", Kind::Text, true},                 // SER
    {"certificate", Kind::Text, true},            // SERTIF
    {"jnvl", Kind::Vital, false},                 // GNVLS
    {"gosprice", Kind::Number, true},             // REGPRC
    {"gtd", Kind::Text, true},                    // NUMGTD
    {"summ", Kind::Number, true},                 // SUMPAY
    {"nds10", Kind::Number, true},                // nds10
    {"nds18", Kind::Number, true},                // nds18
    {"SumWithNDS10", Kind::Number, true},         // SumNDS10
    {"SumWithNDS18", Kind::Number, true},         // SumNDS18
    {"summ0", Kind::Number, true},                // SUM0
};
constexpr int kSourceColumns = int(sizeof(kColumns) / sizeof(kColumns[0]));
// Counted from 0, so with the 24 entries above it is 24, and its insert parameter is ?25.
constexpr int kDagColumn = kSourceColumns;  // DAG, from the price list

// stageRows also reads the code by its position, 2, so a reordering touches more than kColumns.
// The rowid settles the order of lines whose line number is equal or null.
const char* const kSelectLines =
    "SELECT doc, data, code, name, quantity, nds, PriceManufacturerNDS, PriceManufacturer, price, PriceProducer, "
    "ExpirationDate, manufacturer, ean, serial, certificate, jnvl, gosprice, gtd, summ, nds10, nds18, SumWithNDS10, "
    "SumWithNDS18, summ0 FROM Bills WHERE doc = ?1 ORDER BY line, rowid";

// A database null comes back as a null variant, which the caller leaves unencoded; only Vital
// answers with an empty string instead.
QVariant valueText(Statement& st, int col, Kind kind) {
  if (kind == Kind::Vital) {
    if (st.isNull(col)) return QString();
    const QVariant v = st.value(col);
    // The flag may be stored as text or as a number: the text " 1 " is on and the text "2" is not,
    // while any number except 0 is on.
    const bool on = v.typeId() == QMetaType::QString ? v.toString().trimmed() == u"1" : st.integer(col) != 0;
    return on ? QStringLiteral("1") : QString();
  }
  if (st.isNull(col)) return {};
  const QVariant v = st.value(col);
  switch (kind) {
    case Kind::Date: {
      const QDate d = parseStoredDate(v.toString());
      // A text that does not parse as a date is exported as it stands.
      return d.isValid() ? displayDate(d) : v.toString();
    }
    case Kind::Number:
      // The stored type decides the form: the integer 5 becomes "5", a double goes through
      // formatGeneral, and a number kept as text passes unchanged.
      if (v.typeId() == QMetaType::LongLong) return QString::number(v.toLongLong());
      if (v.typeId() == QMetaType::Double) return formatGeneral(v.toDouble());
      return v.toString();
    default:
      return v.toString();
  }
}

// The DOS bytes as Windows reads them, every byte a character ("Ш", byte
// 0x98, has no Windows-1251 letter and stays U+0098 instead of "?").
QString dosCellText(const QString& dosText) { return decode1251AsWindows(dosText.toLatin1()); }

// An invoice without lines raises no error here: the count is 0, the insert loop does not run, and
// writeFile gets a table without rows.
void stageRows(ClientContext& ctx, const QString& doc, bool dos, ExportProgress* progress) {
  Database& db = ctx.db;
  // The table stays in the database after an export, so without this DROP the next CREATE TABLE
  // would fail.
  db.exec(QStringLiteral("DROP TABLE IF EXISTS export"));
  db.exec(QString::fromLatin1(kCreateExport));
  Statement countSt = db.prepare(QStringLiteral("SELECT count(*) FROM Bills WHERE doc = ?1"));
  countSt.bindText(1, doc);
  const int n = countSt.next() ? int(countSt.integer(0)) : 0;
  if (progress) progress->open(QStringLiteral("Экспорт данных"), QStringLiteral("Экспортируем данные, всего %1 записей").arg(n), n);

  QHash<QString, QVariant> dag;
  {
    // The highest rowid comes first and QHash::insert replaces an earlier value, so the lowest
    // rowid stays: of rows 3 and 7 with one code, 7 goes in first and 3 then overwrites it.
    Statement st = db.prepare(QStringLiteral(
        "SELECT code, dag FROM price WHERE code IN (SELECT code FROM Bills WHERE doc = ?1) ORDER BY rowid DESC"));
    st.bindText(1, doc);
    // The first price row of a code wins, as a lookup by code finds it.
    while (st.next()) dag.insert(st.text(0), st.isNull(1) ? QVariant() : QVariant(st.text(1)));
  }
  Transaction tr(db);
  Statement source = db.prepare(QString::fromLatin1(kSelectLines));
  source.bindText(1, doc);
  QString insertSql = QStringLiteral("INSERT INTO export VALUES (");
  // Runs up to and including kDagColumn, giving "?1, ?2" and so on to "?25".
  for (int i = 0; i <= kDagColumn; ++i) insertSql += (i ? QStringLiteral(", ?") : QStringLiteral("?")) + QString::number(i + 1);
  insertSql += u')';
  Statement insert = db.prepare(insertSql);
  int position = 0;
  while (source.next()) {
    insert.reset();
    for (int c = 0; c < kSourceColumns; ++c) {
      QVariant v = valueText(source, c, kColumns[c].kind);
      if (dos && kColumns[c].dos && !v.isNull()) v = EncodeDosText(v.toString());
      insert.bind(c + 1, v);
    }
    // The code is taken as stored, before any encoding, to match the keys read from price. A code
    // missing there and a price row with a null dag both leave DAG null.
    const QString code = source.text(2);
    QVariant d = dag.contains(code) ? dag.value(code) : QVariant();
    if (dos && !d.isNull()) d = EncodeDosText(d.toString());
    insert.bind(kDagColumn + 1, d);
    insert.run();
    if (progress) progress->step(++position);
  }
  tr.commit();
}

void writeFile(ClientContext& ctx, InvoiceExportType type, const QString& name) {
  // Rowid order is the order of insertion, so the file keeps the line order of kSelectLines.
  ExportTable table = ExportTableFromQuery(ctx.db, QStringLiteral("SELECT * FROM export ORDER BY rowid"));
  switch (type) {
    case InvoiceExportType::DosDbf:
      WriteDbf(table, name + QStringLiteral(".dbf"), DbfCodePage::Dos866);
      break;
    case InvoiceExportType::Dbf:
      WriteDbf(table, name + QStringLiteral(".dbf"), DbfCodePage::Windows1251);
      break;
    case InvoiceExportType::DosXls:
      // This must pick the same columns that stageRows encoded, DAG included. dosCellText expects
      // one character per DOS byte, and toLatin1 would lose the Cyrillic letters of a text that
      // was never encoded.
      for (QVariantList& row : table.rows) {
        for (int c = 0; c < kSourceColumns; ++c)
          if (kColumns[c].dos && !row[c].isNull()) row[c] = dosCellText(row[c].toString());
        if (!row[kDagColumn].isNull()) row[kDagColumn] = dosCellText(row[kDagColumn].toString());
      }
      WriteXls(table, name + QStringLiteral(".xls"));
      break;
    case InvoiceExportType::Xls:
      WriteXls(table, name + QStringLiteral(".xls"));
      break;
  }
}

}  // namespace

// The order must follow InvoiceExportType, because ExportInvoiceAsked casts the dialog's index
// straight to it: the third entry has to be Dbf, whose value is 3.
QStringList invoiceExportFilters() {
  return {QStringLiteral("*.dbf (DOS)"), QStringLiteral("*.xls (DOS)"), QStringLiteral("*.dbf (WIN)"),
          QStringLiteral("*.xls (WIN)")};
}

bool ExportInvoice(ClientContext& ctx, const QString& doc, InvoiceExportType type, const QString& name,
                   ExportProgress* progress) {
  const bool dos = type == InvoiceExportType::DosDbf || type == InvoiceExportType::DosXls;
  bool ok = false;
  try {
    stageRows(ctx, doc, dos, progress);
    try {
      writeFile(ctx, type, name);
    } catch (...) {
      // Empties the table after a failed write too. A failure of this DELETE is swallowed so that
      // the error shown is the one from the writer.
      try {
        ctx.db.exec(QStringLiteral("DELETE FROM export"));
      } catch (...) {
      }
      throw;
    }
    ctx.db.exec(QStringLiteral("DELETE FROM export"));
    ok = true;
  } catch (const OperationError& e) {
    ctx.port->showMessage(e.text());
  } catch (const std::exception& e) {
    ctx.port->showMessage(runtimeErrorText(e));
  }
  // Reached after success and after a reported error alike. If creating the table fails, close()
  // comes without an open() before it.
  if (progress) progress->close();
  return ok;
}

bool ExportInvoice(ClientContext& ctx, const QString& doc, const QString& type, const QString& name) {
  // " DBF-DOS " is therefore accepted as "dbf-dos", while the message for an unknown type quotes
  // the text as given.
  const QString t = type.trimmed().toLower();
  InvoiceExportType chosen;
  if (t == u"dbf-dos")
    chosen = InvoiceExportType::DosDbf;
  else if (t == u"xls-dos")
    chosen = InvoiceExportType::DosXls;
  else if (t == u"dbf")
    chosen = InvoiceExportType::Dbf;
  else if (t == u"xls")
    chosen = InvoiceExportType::Xls;
  else {
    ctx.port->showMessage(
        QStringLiteral("Неизвестный тип выгрузки \"%1\": dbf-dos, xls-dos, dbf или xls").arg(type));
    return false;
  }
  if (name.isEmpty()) {
    ctx.port->showMessage(QStringLiteral("Не указано имя файла для экспорта"));
    return false;
  }
  // `chosen` is an InvoiceExportType, so this calls the enum overload and not this function again;
  // the progress stays null.
  return ExportInvoice(ctx, doc, chosen, name);
}

bool ExportInvoiceAsked(ClientContext& ctx, const QString& doc, ExportProgress* progress) {
  const SaveChoice choice = ctx.port->chooseSaveFile(QString(), doc, invoiceExportFilters(), 1);
  if (!choice.accepted || choice.path.isEmpty()) return false;
  // An index outside 1 to 4 would match no case in writeFile, and ExportInvoice would return true
  // without a file.
  if (choice.filterIndex < 1 || choice.filterIndex > 4) return false;
  const auto type = InvoiceExportType(choice.filterIndex);
  if (!ExportInvoice(ctx, doc, type, choice.path, progress)) return false;
  // Where the file went, for the pharmacist to find it.
  const bool dbf = type == InvoiceExportType::Dbf || type == InvoiceExportType::DosDbf;
  // Repeats the extension rule of writeFile, so the two must change together: "out/15" as Xls is
  // reported as the absolute path of out/15.xls.
  const QString file = QFileInfo(choice.path + (dbf ? QStringLiteral(".dbf") : QStringLiteral(".xls"))).absoluteFilePath();
  ctx.port->showMessage(QStringLiteral("Накладная № %1 выгружена в файл:\n").arg(doc) + QDir::toNativeSeparators(file));
  return true;
}

}  // namespace lomerin

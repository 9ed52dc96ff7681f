/*
 * Writes table price to a DBF or XLS file and tells the user through the client's port how it
 * went. ExportPriceList runs the save dialog and keeps its choice in the settings, the text
 * overload of ExportPrices parses a format word, and both end in the enum overload, which turns
 * errors into messages. There the RegistrationCode in the config row picks the titled or the
 * standard layout. Queries, field lists and titles are matched by position, so a column added or
 * moved in one must follow in its partners.
 */
#include "price/PriceExport.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

#include "database/ConfigRow.h"
#include "core/Database.h"
#include "database/Schema.h"
#include "price/TableExport.h"
#include "core/ClientContext.h"
#include "core/Text.h"
#include "core/LibraryErrors.h"

namespace lomerin {
namespace {

// The columns of the standard layout, in file order; the DOS layout fills
// the same columns of the staging table.
const char* const kStandardSelect =
    "SELECT code, name, producer, ExpirationDate, price, pack, balance, prepacking, prn, jv, \"limit\", "
    "gr, EAN, Cold, mnn, mark FROM price ORDER BY rowid";

// Parameter n takes column n of kStandardSelect, so both lists keep the same 16 columns in the
// same order.
const char* const kStagingInsert =
    "INSERT INTO Price_export (code, name, producer, ExpirationDate, price, pack, balance, prepacking, "
    "prn, jv, \"limit\", gr, EAN, Cold, mnn, mark) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The order here is shared with titledNames and titledWorkbook; mark must stay last, at index 8.
const char* const kTitledSelect =
    "SELECT name, producer, ExpirationDate, price, balance, \"limit\", EAN, code, mark FROM price ORDER BY rowid";

// Both DBF forms get this name, so a Windows and a DOS export under one name target the same file.
QString dbfName(const QString& name) { return name + QStringLiteral(".dbf"); }
QString xlsName(const QString& name) { return name + QStringLiteral(".xls"); }

// Fills Price_export with the DOS forms of the price list's texts, writes
// the whole table and empties it again.
void exportDos(Database& db, const QString& name) {
  // Starting from a new table clears out rows or an older column set left by an earlier run.
  db.exec(QStringLiteral("DROP TABLE IF EXISTS Price_export"));
  db.exec(createTableStatement(QStringLiteral("price_export")));
  {
    // The block commits the copied rows and ends both statements before the table is read back and
    // emptied.
    Transaction tr(db);
    Statement source = db.prepare(QString::fromLatin1(kStandardSelect));
    Statement insert = db.prepare(QString::fromLatin1(kStagingInsert));
    const int columns = source.columnCount();
    while (source.next()) {
      for (int c = 0; c < columns; ++c) {
        // A null stays null in the staging table instead of turning into an empty text. Columns
        // count from 0 and parameters from 1, hence c + 1.
        if (source.isNull(c))
          insert.bindNull(c + 1);
        else
          insert.bindText(c + 1, EncodeDosText(source.text(c)));
      }
      insert.run();
    }
    tr.commit();
  }
  try {
    WriteDbf(ExportTableFromQuery(db, QStringLiteral("SELECT * FROM Price_export ORDER BY rowid")), dbfName(name),
             DbfCodePage::Dos866);
  } catch (...) {
    // A failure of this clean-up is swallowed so that the writer's own error is the one rethrown.
    try {
      db.exec(QStringLiteral("DELETE FROM Price_export"));
    } catch (...) {
    }
    throw;
  }
  db.exec(QStringLiteral("DELETE FROM Price_export"));
}

const QStringList& titledNames() {
  static const QStringList names{
      QStringLiteral("Наименование"), QStringLiteral("Производитель"), QStringLiteral("Срок годности"),
      QStringLiteral("Цена"),         QStringLiteral("Остаток"),       QStringLiteral("Мин\\заказ"),
      QStringLiteral("Штрих-код"),    QStringLiteral("Код товара"),    QStringLiteral("Маркировка")};
  return names;
}

// The workbook of the titled layout: fixed field types, the price as a
// number and the marking as a word.
ExportTable titledWorkbook(const ExportTable& source) {
  // Builds a text field from its title and width.
  auto text = [](const char16_t* name, int width) {
    return ExportField{QString::fromUtf16(name), ExportFieldType::Text, width};
  };
  ExportTable t;
  t.fields = {text(u"Наименование", 254), text(u"Производитель", 254), text(u"Срок годности", 30),
              ExportField{QStringLiteral("Цена"), ExportFieldType::Float, 0},
              text(u"Остаток", 20),       text(u"Мин\\заказ", 20),     text(u"Штрих-код", 15),
              text(u"Код товара", 30),    text(u"Маркировка", 11)};
  const int mark = 8;
  t.rows.reserve(source.rows.size());
  // The row is taken by value because its marking is rewritten while the source stays const.
  for (QVariantList row : source.rows) {
    const QVariant m = row.value(mark);
    bool ok = false;
    // A null or a text that is no number leaves ok false. So "1", " 1 " and "1.0" give the word,
    // while "0", "2" and null give an empty cell.
    const double value = m.isNull() ? 0 : m.toString().trimmed().toDouble(&ok);
    row[mark] = ok && value == 1 ? QStringLiteral("Маркирован") : QString();
    t.rows << row;
  }
  return t;
}

// Both return the file written, empty for none.
QString exportTitled(Database& db, PriceExportFormat format, const QString& name) {
  if (format == PriceExportFormat::DosDbf) return {};  // this client has no DOS file
  ExportTable table = ExportTableFromQuery(db, QString::fromLatin1(kTitledSelect));
  // Matters for the DBF: titledWorkbook brings its own titles and takes just the rows from this
  // table.
  for (int i = 0; i < table.fields.size(); ++i) table.fields[i].name = titledNames()[i];
  if (format == PriceExportFormat::Dbf) {
    WriteDbf(table, dbfName(name), DbfCodePage::Windows1251);
    return dbfName(name);
  }
  WriteXls(titledWorkbook(table), xlsName(name));
  return xlsName(name);
}

QString exportStandard(Database& db, PriceExportFormat format, const QString& name) {
  if (format == PriceExportFormat::DosDbf) {
    exportDos(db, name);
    return dbfName(name);
  }
  const ExportTable table = ExportTableFromQuery(db, QString::fromLatin1(kStandardSelect));
  if (format == PriceExportFormat::Dbf) {
    WriteDbf(table, dbfName(name), DbfCodePage::Windows1251);
    return dbfName(name);
  }
  WriteXls(table, xlsName(name));
  return xlsName(name);
}

}  // namespace

QStringList priceExportFilters() {
  return {QStringLiteral("dbf (*.dbf)"), QStringLiteral("xls (*.xls)"), QStringLiteral("dbf DOS (*.dbf)")};
}

bool ExportPrices(ClientContext& ctx, PriceExportFormat format, const QString& name, QString* written) {
  if (written) written->clear();
  try {
    // The code is read inside the try, so a database error here is also shown as a message.
    const QString file = configText(ctx.db, QStringLiteral("RegistrationCode")) == QLatin1String(kTitledExportClient)
                             ? exportTitled(ctx.db, format, name)
                             : exportStandard(ctx.db, format, name);
    // Set after the writer has returned, so a failed export leaves it empty. A relative name is
    // resolved against the current directory.
    if (written && !file.isEmpty()) *written = QFileInfo(file).absoluteFilePath();
    return true;
  } catch (const OperationError& e) {
    ctx.port->showMessage(e.text());
  } catch (const std::exception& e) {
    ctx.port->showMessage(runtimeErrorText(e));
  }
  return false;
}

bool ExportPrices(ClientContext& ctx, const QString& format, const QString& name, QString* written) {
  if (written) written->clear();
  // " XLS " is accepted as "xls"; the message for an unknown word quotes the format as it was
  // given.
  const QString f = format.trimmed().toLower();
  PriceExportFormat chosen;
  if (f == QLatin1String("dbf"))
    chosen = PriceExportFormat::Dbf;
  else if (f == QLatin1String("xls"))
    chosen = PriceExportFormat::Xls;
  else if (f == QLatin1String("dos"))
    chosen = PriceExportFormat::DosDbf;
  else {
    ctx.port->showMessage(QStringLiteral("Неизвестный формат экспорта \"%1\": dbf, xls или dos").arg(format));
    return false;
  }
  if (name.isEmpty()) {
    ctx.port->showMessage(QStringLiteral("Не указано имя файла для экспорта"));
    return false;
  }
  return ExportPrices(ctx, chosen, name, written);
}

bool ExportPriceList(ClientContext& ctx) {
  const QString section = QStringLiteral("SaveDialog");
  // With nothing stored yet the dialog opens on type 2, the XLS workbook.
  const int storedIndex = ctx.settings.readInteger(section, QStringLiteral("FilterIndex"), 2);
  const QString storedName = ctx.settings.readString(section, QStringLiteral("FileName"));
  const SaveChoice choice = ctx.port->chooseSaveFile(QString(), storedName, priceExportFilters(), storedIndex);
  // A cancelled dialog keeps what it was opened with.
  const int index = choice.accepted ? choice.filterIndex : storedIndex;
  const QString name = choice.accepted ? choice.path : storedName;
  // The choice is stored before the export starts, so it is kept even when the export then fails.
  ctx.settings.beginUpdate();
  ctx.settings.writeInteger(section, QStringLiteral("FilterIndex"), index);
  ctx.settings.writeString(section, QStringLiteral("FileName"), name);
  ctx.settings.endUpdate();
  if (!choice.accepted || choice.path.isEmpty()) return false;
  // The index becomes a PriceExportFormat by a plain cast, so it must lie within 1 to 3, and
  // priceExportFilters must list the types in the order of the enum's values.
  if (index < 1 || index > 3) return false;
  QString written;
  // ExportPrices has already shown the reason for a failure, so no second message follows.
  if (!ExportPrices(ctx, PriceExportFormat(index), choice.path, &written)) return false;
  // Where the file went, for the pharmacist to find it.
  if (!written.isEmpty())
    ctx.port->showMessage(QStringLiteral("Прайс-лист сохранён в файл:\n") + QDir::toNativeSeparators(written));
  return true;
}

}  // namespace lomerin

#pragma once
// The tables of base.abs, their creation and the layout upgrades.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace lomerin {

class Database;
class IniFile;

// The CREATE TABLE IF NOT EXISTS statements of the sixteen tables created
// with a new database, in creation order.
const QStringList& baseTableStatements();
// Each table's statement by name (case-insensitive): "price", "announcement",
// "price_export", "export", "rejection", "loadorderfromfilenoean", ...
QString createTableStatement(const QString& table);
// The names of the sixteen tables, in creation order, as declared.
const QStringList& baseTableNames();

// One table as the program creates it.
struct TableLayout {
  QString name;
  QStringList columns;  // as declared
  // Created with every database; otherwise by the operation that first
  // needs it.
  bool always = true;
  // A work table its operation drops and creates again before each use.
  bool scratch = false;
};
// Every table of the program with its columns, read from the program's own
// CREATE statements.
const std::vector<TableLayout>& programLayout();
// A table of programLayout() by name (case-insensitive); null when none.
const TableLayout* programTable(const QString& name);

// Compares dotted version texts: 0 equal, 1 first greater, -1 first smaller,
// -2 when the numbers of parts differ.
int CompareVersions(const QString& first, const QString& second);

// Creates the tables of a new database, applies the DataBase flags of the
// settings file and the layout upgrades. `legacy` is called when a legacy
// database b.vt lies in the working folder. Throws DbError.
struct CreateHooks {
  QString workingFolder;
  // Shown before converting the legacy database.
  std::function<void(const QString&)> notify;
  std::function<void()> convertLegacy;
};
void CreateDatabaseTables(Database& db, IniFile& settings, const CreateHooks& hooks);

// The layout upgrades keyed on config.version and config.dbversion, then
// ApplyOpeningUpgrades. With `byColumns` every step whose column is missing
// runs, whatever the versions say: a copy of an older layout is brought to
// the current one.
void ApplyLayoutUpgrades(Database& db, bool byColumns = false);

// The layout changes every database gets when it is opened, whatever its
// version, each made once, when it is missing: code columns made texts
// (MakeCodeColumnsText), and the number of each invoice line (`line` of
// Bills, margin and storage; the lines of a document numbered in their
// stored order).
void ApplyOpeningUpgrades(Database& db);

// Numbers the invoice lines that have no number yet (an upgraded or a
// converted database): each document's Bills rows in their stored order,
// its margin rows and stock records matched to them by product code.
void NumberInvoiceLines(Database& db);

// Whether SQLite gives a column of this declared type text affinity (so a
// value like "0012345678905" is kept as written): "VARCHAR(14)" and
// "char(20)" do, "String(255)", "integer" and "" do not.
bool hasTextAffinity(const QString& declaredType);
// Every column (table, column) that holds a code, a barcode, a series or a
// document number.
QList<QPair<QString, QString>> codeColumns();
// Makes every such column of an existing table a text where its declared
// type is not one (the table made anew, its rows copied); see Schema.cpp.
void MakeCodeColumnsText(Database& db);

}  // namespace lomerin

#pragma once
// "Импорт" on the orders tab: the lines of an order file of the pharmacy's
// own software added straight to the current order. Text files name the
// supplier's product code; Excel workbooks the pharmacy's own code (dag).
#include <QDateTime>
#include <QString>

namespace lomerin {

struct ClientContext;

// The formats of ImportType, by index.
enum class OrderImportFormat { Text = 0, Dbf = 1, Excel = 2 };

// "Импорт от " + the date + " в " + the time (short date, long time).
QString orderImportNote(const QDateTime& when);

struct OrderImportResult {
  bool imported = false;
  int added = 0;    // ordernow rows inserted
  int skipped = 0;  // lines naming no product of the price list
  QString note;
};

// Imports the chosen file in one transaction, with DateOfOrder and
// TimeOfOrder of the config row. A line that cannot be read (fewer than
// two fields, a quantity that is no integer, an unreadable file) stops the
// import with a message naming the file and the line, and leaves the
// current order and the config row as they were. On success the note goes
// into MoreInfoMemo and "Заявка импортированна!!!" is shown. The DBF format
// imports nothing. The file itself is kept.
OrderImportResult ImportOrderFile(ClientContext& ctx, OrderImportFormat format, const QString& path);

}  // namespace lomerin

#pragma once
// The records of an Excel 97-2003 workbook (BIFF8) read straight from its
// "Workbook" stream: the sheet the workbook opens at (the active tab), every
// cell as the spreadsheet shows it, formulas by their stored results.
// Everything in the stream is hostile until checked: every record length,
// offset, index and count is range-checked before use.
#include <QByteArray>
#include <QString>

#include "orders/XlsSheet.h"

namespace lomerin {

// The largest workbook file and "Workbook" stream read.
constexpr qint64 kMaxWorkbookBytes = 256ll << 20;
// A sheet is at most 65,536 rows by 256 columns, and its used range at
// most this many cells (a full-height sheet 64 columns wide).
constexpr unsigned kMaxSheetRows = 65536;
constexpr unsigned kMaxSheetColumns = 256;
constexpr qint64 kMaxSheetCells = 65536ll * 64;

// The "Workbook" stream of the compound document at path. Throws
// OperationError with the reason alone (the caller names the file).
QByteArray readWorkbookStream(const QString& path);

// Keeps the container library's warnings about a damaged file off the
// terminal: the reading process calls it, the refusal says what matters.
void quietWorkbookWarnings();

// The active sheet of a workbook stream, its first `columns` columns.
// Throws OperationError with the reason alone.
XlsSheet parseWorkbook(const QByteArray& stream, int columns = kXlsAllColumns);

// "A", "B", ... "IV" for a zero-based column.
QString columnLetters(int column);

}  // namespace lomerin

#pragma once
// Reading an Excel 97-2003 workbook (BIFF, .xls) without Excel: the cells of
// the sheet it opens at (its active tab) as texts, as the spreadsheet shows
// them.
#include <QString>
#include <QStringList>
#include <vector>

namespace lomerin {

// A cell whose formula gives an error ("#DIV/0!", "#N/A", ...).
struct XlsCellError {
  int row = 0;     // zero-based
  int column = 0;  // zero-based
  QString text;    // the error as shown, also the cell's text
};

struct XlsSheet {
  QString name;  // the tab's title
  // rows[r][c], zero-based; every row as wide as the sheet's used range.
  std::vector<QStringList> rows;
  std::vector<XlsCellError> errors;  // by row, then column

  // The error shown in a cell, or an empty text.
  QString errorAt(int row, int column) const;
};

// Every column of a sheet (Excel 97-2003 has 256).
constexpr int kXlsAllColumns = 256;

// `columns` of the sheet from A on are kept (an order import needs three;
// the cells beyond are checked like the others, and not kept).
// Numbers come out as they would be shown: whole numbers without a
// fraction ("12345"), others in the shortest decimal form with a comma.
// A formula cell gives its stored result (number, text, "ИСТИНА"/"ЛОЖЬ",
// or the error, which is also listed in errors); a zero-length text is an
// empty cell. Throws OperationError naming the file when it cannot be read,
// and the bound when the workbook or the sheet is larger than read. The
// file is parsed in a child process, so a workbook that makes the reader
// fault or hang is reported as damaged instead of ending the program.
XlsSheet readXlsSheet(const QString& path, int columns = kXlsAllColumns);

// How the reading process of the last readXlsSheet on this thread ended:
// 0 when it exited normally (a workbook read or refused), else its wait
// status (it faulted, was killed, or a sanitizer stopped it). The fuzz
// target fails on anything but 0, so a fault in the child is a finding.
int lastXlsReaderStatus();

// The same, parsed in this process.
XlsSheet readXlsSheetHere(const QString& path, int columns = kXlsAllColumns);

// What a file is by its first bytes: an order file chosen by the user may be
// a workbook of another kind than its name says.
enum class WorkbookKind { None, Xls, Xlsx, Ods };
WorkbookKind workbookKind(const QString& path);

// "книга Excel 97-2003 (.xls)", ...; empty for None.
QString workbookKindName(WorkbookKind kind);

// Why a workbook of this kind is not read as an Excel 97-2003 order, and
// what to do about it; empty for Xls and None.
QString unsupportedWorkbookText(WorkbookKind kind);

}  // namespace lomerin

#pragma once
// Reading an Excel 97-2003 workbook (BIFF, .xls) without Excel: the cells of
// its first sheet as texts, through FreeXL.
#include <QString>
#include <QStringList>
#include <vector>

namespace lomerin {

struct XlsSheet {
  // rows[r][c], zero-based; every row as wide as the sheet's used range.
  std::vector<QStringList> rows;
};

// Numbers come out as they would be shown: whole numbers without a
// fraction ("12345"), others in the shortest decimal form with a comma.
// Throws OperationError naming the file when it cannot be read. The file is
// parsed in a child process, so a workbook that makes the library fault or
// hang is reported as damaged instead of ending the program.
XlsSheet readXlsSheet(const QString& path);

// How the reading process of the last readXlsSheet on this thread ended:
// 0 when it exited normally (a workbook read or refused), else its wait
// status (it faulted, was killed, or a sanitizer stopped it). The fuzz
// target fails on anything but 0, so a fault in the child is a finding.
int lastXlsReaderStatus();

// The same, parsed in this process.
XlsSheet readXlsSheetHere(const QString& path);

}  // namespace lomerin

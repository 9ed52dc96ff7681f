#pragma once
// A small writer of Excel 97-2003 workbooks (BIFF8 records in an OLE2
// compound document): one worksheet filled row by row with texts, numbers,
// booleans and dates, optionally bold, and a page footer. Just the records
// Excel, LibreOffice and xlrd need to open the file; no formulas, no column
// widths, no styles beyond bold and the date format.
#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace lomerin {

struct XlsCell {
  enum class Kind { Empty, Text, Number, Boolean, Date };
  Kind kind = Kind::Empty;
  QString text;
  double number = 0;
  bool boolean = false;
  QDate date;
  bool bold = false;

  static XlsCell empty() { return {}; }
  static XlsCell ofText(const QString& t, bool bold = false);
  static XlsCell ofNumber(double v, bool bold = false);
  static XlsCell ofBoolean(bool v, bool bold = false);
  static XlsCell ofDate(const QDate& d, bool bold = false);
};

class XlsWriter {
 public:
  static constexpr int kMaxRows = 65536;
  static constexpr int kMaxColumns = 256;
  static constexpr int kMaxTextLength = 32767;

  explicit XlsWriter(const QString& sheetName = QStringLiteral("Sheet 1"));

  void setFooter(const QString& footer) { footer_ = footer; }
  // Appends the next row. Returns false (and sets error()) when the sheet is
  // full, the row has too many cells or a text is longer than a cell holds;
  // nothing is added then.
  bool addRow(const QList<XlsCell>& cells);
  int rowCount() const { return rows_; }
  const QString& error() const { return error_; }

  // The "Workbook" stream: workbook globals, then the sheet.
  QByteArray workbookStream() const;
  // Writes the compound document to `path` (temporary file, then rename).
  // Returns false and sets error() on failure.
  bool save(const QString& path);

 private:
  quint32 sharedString(const QString& text);
  void flushBlock();
  QByteArray sheetStream() const;
  QByteArray globalsStream(quint32 sheetOffset) const;

  QString sheetName_;
  QString footer_;
  QString error_;
  // Shared strings in order of first use, with their index.
  QStringList strings_;
  QHash<QString, quint32> stringIndex_;
  quint32 stringUses_ = 0;
  // Rows are written in blocks of 32: the ROW records, then their cells.
  QByteArray body_;
  QByteArray blockRows_;
  QByteArray blockCells_;
  int rows_ = 0;
  int lastColumn_ = -1;  // highest used column over the sheet
};

}  // namespace lomerin

#pragma once
// The table export writer: a table held in memory (fields and rows) written
// as a dBASE III table (DBF) or an Excel 97-2003 workbook (XLS). The price
// export and the invoice export hand their rows over the same way.
//
// Both writers build the whole file under a temporary name in the target's
// folder and put it in place at the end, so a failure never leaves half a
// file under the target name; an existing file is replaced.
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include "core/Errors.h"

namespace lomerin {

class Database;

class ExportError : public OperationError {
 public:
  explicit ExportError(const QString& text) : OperationError(text) {}
};

enum class ExportFieldType { Text, Integer, Float, Boolean, Date };

struct ExportField {
  QString name;
  ExportFieldType type = ExportFieldType::Text;
  // Text fields: the declared width in characters; 0 when none was declared
  // (the writer then sizes the field by its longest value).
  int width = 0;
};

struct ExportTable {
  QList<ExportField> fields;
  // One list per record, one value per field; a null QVariant is a null.
  QList<QVariantList> rows;
};

// The largest number of records one sheet of a workbook can hold below its
// header row.
inline constexpr int kMaxXlsRecords = 65535;
// The widest character field of a dBASE III table.
inline constexpr int kMaxDbfTextWidth = 254;

// The field a column declared as `declaredType` becomes: char(n), VARCHAR(n),
// String(n) -> text n; text / char / varchar without a size -> text sized by
// its values; integer types -> integer; float, real, double, numeric,
// currency -> float; boolean, logical -> boolean; date, datetime,
// timestamp -> date; time -> text 8. An empty declared type (an expression)
// gives text here; ExportTableFromQuery then looks at the values.
ExportField fieldFromDeclaredType(const QString& name, const QString& declaredType);

// Runs a SELECT with the parameters bound in order and keeps all its rows.
// Field names are the result's column names, field types come from the
// declared types of the columns. Throws DbError.
ExportTable ExportTableFromQuery(Database& db, const QString& sql, const QVariantList& params = {});

// Text encoding of a DBF.
enum class DbfCodePage {
  // Texts converted to Windows-1251; language driver mark 0xC9.
  Windows1251,
  // Texts arrive already in code page 866, one byte per character as
  // Latin-1 code points (EncodeDosText), and are written unchanged;
  // language driver mark 0x65 (Russian MS-DOS, 866).
  Dos866,
};

// Writes the table as a dBASE III file.
// - Field names: encoded in the file's code page and cut at 10 bytes; a name
//   that then repeats an earlier one has its end replaced by "_1", "_2"...
// - Text fields are as wide as declared (at most 254), widened up to 254 when
//   a value is longer; longer values are cut at 254 bytes. Null texts are
//   written as "null".
// - Integers as N(11,0) (widened when a value needs it; an integer column
//   holding fractions is written like a float), floats as N(19,6), booleans
//   as L, dates as D; nulls of these are left blank ("?" for L). Texts in
//   number, boolean and date fields are read as such ("12,50", "1", ISO or
//   dd.MM.yyyy dates); blank texts count as nulls.
// Throws ExportError (a value that is no number/date for its field, a number
// too wide for its field, a file that cannot be written).
void WriteDbf(const ExportTable& table, const QString& path, DbfCodePage codePage);

// Writes the table as a BIFF8 workbook with one sheet "Sheet 1": the field
// names in bold in the first row, then one row per record; numbers as
// numbers, booleans as booleans, dates as dates (dd.mm.yyyy), texts as
// texts, nulls and empty texts as empty cells; page footer "Page &P of &N".
// Throws ExportError (more than 65535 records or 256 fields, a text longer
// than a cell holds, a file that cannot be written).
void WriteXls(const ExportTable& table, const QString& path);

}  // namespace lomerin

/*
 * Turns an in-memory table into a DBF or XLS file, and fills such a table from an SQL query. Cells
 * arrive as loosely typed QVariants, so both writers pass them through the same readers, which
 * sort each cell into null, usable value or misfit for its field's type. The DBF path needs two
 * passes: the first checks all values and fixes the column widths, the second writes the records
 * to a temporary file that is renamed over the target. The XLS path converts and checks row by
 * row, because XlsWriter keeps the sheet in memory until it is saved. Misfits end the export with
 * an ExportError naming field and record.
 */
#include "price/TableExport.h"

#include <shapefil.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>
#include <cmath>
#include <filesystem>
#include <optional>

#include "core/Database.h"
#include "price/XlsWriter.h"
#include "core/Formats.h"
#include "core/Text.h"

namespace lomerin {
namespace {

// ---- values -----------------------------------------------------------------

struct Number {
  // Tells which member holds the exact value: integer is filled only when this is true, real in
  // both cases.
  bool integral = true;
  qint64 integer = 0;
  double real = 0;
};

// Null leads to a blank or empty cell, Invalid to an ExportError. The readers below leave that
// choice to their callers, since only those know the field and record to name.
enum class Read { Null, Value, Invalid };

// The text form of a value, used for text cells, for error messages and as the input of the
// readers when a value has no native type they handle.
QString shownText(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::QString:
      return v.toString();
    case QMetaType::Double:
    case QMetaType::Float:
      return formatGeneral(v.toDouble());
    case QMetaType::QDate:
      return displayDate(v.toDate());
    case QMetaType::QDateTime:
      return displayDate(v.toDateTime().date());
    case QMetaType::Bool:
      return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
      return QString::fromUtf8(v.toByteArray());
    default:
      return v.toString();
  }
}

// A variant holding an empty string is not null here. The readers turn blank texts into Null
// themselves, while a text field keeps them as empty text.
bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Fills *n only when it returns Value. A double is marked as not integral even when it is whole,
// so 5.0 has to be compared with its truncated value by callers that care about fractions.
Read readNumber(const QVariant& v, Number* n) {
  if (isNull(v)) return Read::Null;
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      n->integral = true;
      n->integer = v.toLongLong();
      n->real = double(n->integer);
      return Read::Value;
    case QMetaType::Bool:
      n->integral = true;
      n->integer = v.toBool() ? 1 : 0;
      n->real = double(n->integer);
      return Read::Value;
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = v.toDouble();
      // Infinity and NaN have no digits that a numeric field or cell could hold.
      if (!std::isfinite(d)) return Read::Invalid;
      n->real = d;
      n->integral = false;
      return Read::Value;
    }
    default:
      break;
  }
  const QString t = shownText(v).trimmed();
  if (t.isEmpty()) return Read::Null;
  // Whole numbers are tried first so that long ones keep all their digits; a double is exact only
  // up to 2^53.
  if (auto i = parseInteger(t)) {
    n->integral = true;
    n->integer = *i;
    n->real = double(*i);
    return Read::Value;
  }
  // The local notation goes before the point notation, so a text that both could read gets its
  // local meaning.
  std::optional<double> d = parseLocalNumber(t);
  if (!d) d = parsePointNumber(t);
  if (!d || !std::isfinite(*d)) return Read::Invalid;
  n->integral = false;
  n->real = *d;
  return Read::Value;
}

// Numeric variants are true for anything but zero, while texts must be one of the listed words:
// the number 2 is true, the text "2" is Invalid.
Read readBoolean(const QVariant& v, bool* b) {
  if (isNull(v)) return Read::Null;
  Number n;
  switch (v.typeId()) {
    case QMetaType::Bool:
      *b = v.toBool();
      return Read::Value;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
      // Going through readNumber makes NaN and infinity Invalid instead of true.
      if (readNumber(v, &n) != Read::Value) return Read::Invalid;
      *b = n.real != 0;
      return Read::Value;
    default:
      break;
  }
  const QString t = shownText(v).trimmed().toLower();
  if (t.isEmpty()) return Read::Null;
  static const QSet<QString> yes{"1", "true", "t", "y", "yes", "да", "д"};
  static const QSet<QString> no{"0", "false", "f", "n", "no", "нет", "н"};
  if (yes.contains(t)) {
    *b = true;
    return Read::Value;
  }
  if (no.contains(t)) {
    *b = false;
    return Read::Value;
  }
  return Read::Invalid;
}

// Unlike the other readers this one may assign *d even when it returns Invalid, so the result must
// be checked before the date is used.
Read readDate(const QVariant& v, QDate* d) {
  if (isNull(v)) return Read::Null;
  if (v.typeId() == QMetaType::QDate) {
    *d = v.toDate();
  } else if (v.typeId() == QMetaType::QDateTime) {
    *d = v.toDateTime().date();
  } else {
    const QString t = shownText(v).trimmed();
    if (t.isEmpty()) return Read::Null;
    // Stored dates may carry a time after the day.
    *d = parseStoredDate(t.section(u' ', 0, 0).section(u'T', 0, 0));
  }
  return d->isValid() ? Read::Value : Read::Invalid;
}

// Records are counted from 1 in messages. The value and the expected kind go in through one arg()
// call, so a "%4" inside the value is not taken for a placeholder.
QString badValue(const ExportField& f, int row, const QVariant& v, const QString& what) {
  return QStringLiteral("Поле \"%1\", запись %2: значение \"%3\" не является %4")
      .arg(f.name)
      .arg(row + 1)
      .arg(shownText(v), what);
}

// ---- DBF --------------------------------------------------------------------

constexpr int kDbfNameBytes = 10;
// Eleven characters hold any 32-bit integer with its sign: -2147483648 is exactly 11 long.
constexpr int kIntegerWidth = 11;
// The longest 64-bit integer, -9223372036854775808, takes 20 characters, so only whole doubles in
// an integer column can exceed this.
constexpr int kMaxNumericWidth = 20;
constexpr int kFloatWidth = 19;
// With six decimals and the point, 12 of the 19 characters are left for the sign and the whole
// part.
constexpr int kFloatDecimals = 6;

struct DbfColumn {
  char type = 'C';
  int width = 1;
  int decimals = 0;
  QByteArray name;
};

// For Dos866 the text already carries code page bytes as Latin-1 characters, so toLatin1 just
// takes them back; field names are ordinary Unicode and are encoded in dbfFieldNames instead. Zero
// bytes become blanks because the library takes the value as a C string and would stop at the
// first one.
QByteArray encodeForDbf(const QString& text, DbfCodePage cp) {
  QByteArray b = cp == DbfCodePage::Dos866 ? text.toLatin1() : encode1251(text);
  b.replace('\0', ' ');
  return b;
}

// Needed for comparing names without regard to case: upper-casing the raw bytes would miss
// Cyrillic letters.
QString decodeName(const QByteArray& b, DbfCodePage cp) {
  return cp == DbfCodePage::Dos866 ? decode866(b) : decode1251(b);
}

// Field names in the file's code page, at most 10 bytes, unique regardless
// of letter case.
QList<QByteArray> dbfFieldNames(const QList<ExportField>& fields, DbfCodePage cp) {
  QList<QByteArray> names;
  QSet<QString> taken;
  for (int i = 0; i < fields.size(); ++i) {
    QByteArray name = cp == DbfCodePage::Dos866 ? encode866(fields[i].name) : encode1251(fields[i].name);
    name.replace('\0', '_');
    // Both code pages use one byte per character, so the cut cannot split a letter.
    name = name.left(kDbfNameBytes);
    if (name.isEmpty()) name = "F" + QByteArray::number(i + 1);
    QByteArray candidate = name;
    // The suffix replaces the end of the name to stay within 10 bytes. CUSTOMER_NAME and
    // CUSTOMER_NOTE are both cut to CUSTOMER_N; the second then becomes CUSTOMER plus "_1", that
    // is CUSTOMER_1. The loop goes on while the candidate is taken too.
    for (int n = 1; taken.contains(decodeName(candidate, cp).toUpper()); ++n) {
      const QByteArray suffix = "_" + QByteArray::number(n);
      candidate = name.left(kDbfNameBytes - suffix.size()) + suffix;
    }
    taken.insert(decodeName(candidate, cp).toUpper());
    names << candidate;
  }
  return names;
}

// Never cuts: a longer text comes back whole, so the width must have been settled by dbfColumns.
// The library pads on the right only, hence the blanks in front are added here; "42" in a field of
// 11 gets nine of them.
QByteArray rightAligned(const QByteArray& text, int width) {
  return text.size() >= width ? text : QByteArray(width - text.size(), ' ') + text;
}

// Used both for measuring in dbfColumns and for writing in dbfValue, so the checked length is the
// written one. The digits always use a point, whatever the locale.
QByteArray numberText(const Number& n, const DbfColumn& c) {
  if (c.decimals == 0 && n.integral) return QByteArray::number(n.integer);
  if (c.decimals == 0) return QByteArray::number(std::round(n.real), 'f', 0);
  return QByteArray::number(n.real, 'f', c.decimals);
}

// Decides each column's type and width from the fields and all values, so
// that nothing is written before every value has been checked.
QList<DbfColumn> dbfColumns(const ExportTable& table, DbfCodePage cp) {
  const QList<QByteArray> names = dbfFieldNames(table.fields, cp);
  QList<DbfColumn> columns;
  for (int f = 0; f < table.fields.size(); ++f) {
    const ExportField& field = table.fields[f];
    DbfColumn c;
    c.name = names[f];
    switch (field.type) {
      case ExportFieldType::Text: {
        c.type = 'C';
        // A declared size is a minimum within the format's limit: VARCHAR(1000) starts at 254, and
        // a field without a size starts at 0 and grows with its values.
        int width = std::clamp(field.width, 0, kMaxDbfTextWidth);
        for (const QVariantList& row : table.rows) {
          const QVariant& v = row.value(f);
          // Lengths are counted in encoded bytes. A null counts as 4 because dbfValue writes it as
          // "null", so a String(2) column with a null becomes 4 wide. A row shorter than the field
          // list yields nulls for the rest.
          const qsizetype len = isNull(v) ? 4 : encodeForDbf(shownText(v), cp).size();
          width = std::max(width, int(std::min<qsizetype>(len, kMaxDbfTextWidth)));
        }
        // A column with no rows or only empty texts would end up with width 0, which a field
        // cannot have.
        c.width = std::max(width, 1);
        break;
      }
      case ExportFieldType::Integer:
      case ExportFieldType::Float: {
        c.type = 'N';
        bool integral = field.type == ExportFieldType::Integer;
        // The first pass settles whether the column has decimals. It must finish before any width
        // is measured, as one fraction in the last record changes the text of all the others.
        for (int r = 0; r < table.rows.size(); ++r) {
          const QVariant& v = table.rows[r].value(f);
          Number n;
          const Read got = readNumber(v, &n);
          if (got == Read::Invalid) throw ExportError(badValue(field, r, v, QStringLiteral("числом")));
          // An integer column that holds fractions is written with decimals.
          if (got == Read::Value && !n.integral && n.real != std::trunc(n.real)) integral = false;
        }
        c.width = integral ? kIntegerWidth : kFloatWidth;
        c.decimals = integral ? 0 : kFloatDecimals;
        // The second pass measures the final texts. A 13-digit integer widens an integer column
        // from 11 to 13, whereas a float column keeps its 19: 1234567890123.5 would need 20
        // characters and is refused.
        for (int r = 0; r < table.rows.size(); ++r) {
          Number n;
          if (readNumber(table.rows[r].value(f), &n) != Read::Value) continue;
          const qsizetype len = numberText(n, c).size();
          if (len > c.width && integral && len <= kMaxNumericWidth) {
            c.width = int(len);
          } else if (len > c.width) {
            throw ExportError(QStringLiteral("Поле \"%1\", запись %2: число %3 не помещается в поле шириной %4")
                                  .arg(field.name)
                                  .arg(r + 1)
                                  .arg(QString::fromLatin1(numberText(n, c)))
                                  .arg(c.width));
          }
        }
        break;
      }
      case ExportFieldType::Boolean:
        c.type = 'L';
        c.width = 1;
        // The width is fixed here, so the loop only looks for misfits before a file is created.
        for (int r = 0; r < table.rows.size(); ++r) {
          bool b;
          const QVariant& v = table.rows[r].value(f);
          if (readBoolean(v, &b) == Read::Invalid)
            throw ExportError(badValue(field, r, v, QStringLiteral("логическим значением")));
        }
        break;
      case ExportFieldType::Date:
        c.type = 'D';
        c.width = 8;
        for (int r = 0; r < table.rows.size(); ++r) {
          QDate d;
          const QVariant& v = table.rows[r].value(f);
          if (readDate(v, &d) == Read::Invalid) throw ExportError(badValue(field, r, v, QStringLiteral("датой")));
        }
        break;
    }
    columns << c;
  }
  return columns;
}

// The bytes of one value as they stand in the record (shorter texts are
// padded with blanks by the library).
QByteArray dbfValue(const DbfColumn& c, const QVariant& v, DbfCodePage cp) {
  switch (c.type) {
    case 'C':
      // The cut matters only for texts over 254 bytes, since dbfColumns made the field wide enough
      // for the others.
      return isNull(v) ? QByteArray("null") : encodeForDbf(shownText(v), cp).left(c.width);
    case 'N': {
      Number n;
      // Misfits were already refused by dbfColumns, so this is a null; the empty result leaves the
      // field blank.
      if (readNumber(v, &n) != Read::Value) return {};
      return rightAligned(numberText(n, c), c.width);
    }
    case 'L': {
      bool b = false;
      if (readBoolean(v, &b) != Read::Value) return "?";
      return b ? "T" : "F";
    }
    case 'D': {
      QDate d;
      if (readDate(v, &d) != Read::Value) return {};
      return d.toString(QStringLiteral("yyyyMMdd")).toLatin1();
    }
  }
  return {};
}

DBFHandle createDbf(const QString& path, const char* codePage) {
#ifdef _WIN32
  // Makes the library take the path as UTF-8, so names outside the system's ANSI code page can be
  // opened on Windows.
  SAHooks hooks;
  SASetupUtf8Hooks(&hooks);
  return DBFCreateLL(path.toUtf8().constData(), codePage, &hooks);
#else
  return DBFCreateEx(QFile::encodeName(path).constData(), codePage);
#endif
}

// A temporary file next to the target, removed unless it is put in place.
struct PendingFile {
  QTemporaryFile file;
  explicit PendingFile(const QString& target, const QString& suffix)
      : file(QFileInfo(target).absolutePath() + QStringLiteral("/~lomerin-XXXXXX") + suffix) {}
  // Opening gives the file its unique name and creates it; it is then closed because the library
  // opens the path itself.
  QString create(const QString& target) {
    if (!file.open())
      throw ExportError(QStringLiteral("Не удалось создать файл \"%1\": %2").arg(target, file.errorString()));
    file.close();
    return file.fileName();
  }
  // Call this only after the file has been written and closed. If it throws, the temporary file is
  // still removed with this object and the target is not replaced.
  void putInPlace(const QString& target) {
    // A temporary file is private to its owner; the export is an ordinary
    // file (or keeps the permissions of the one it replaces).
    const QFileInfo old(target);
    file.setPermissions(old.exists() && old.isFile() ? old.permissions()
                                                     : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ReadGroup | QFileDevice::ReadOther);
    std::error_code ec;
    // Replaces an existing target, which QFile::rename would refuse. Source and target share a
    // folder, so the move stays within one volume.
    std::filesystem::rename(std::filesystem::path(file.fileName().toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), ec);
    if (ec)
      throw ExportError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                            .arg(target, QString::fromLocal8Bit(ec.message())));
    // From here on the file is the export itself and must outlive this object.
    file.setAutoRemove(false);
  }
};

// ---- XLS --------------------------------------------------------------------

XlsCell xlsValue(const ExportField& f, int row, const QVariant& v) {
  switch (f.type) {
    case ExportFieldType::Text:
      return isNull(v) ? XlsCell::empty() : XlsCell::ofText(shownText(v));
    case ExportFieldType::Integer:
    case ExportFieldType::Float: {
      Number n;
      const Read got = readNumber(v, &n);
      if (got == Read::Invalid) throw ExportError(badValue(f, row, v, QStringLiteral("числом")));
      return got == Read::Null ? XlsCell::empty() : XlsCell::ofNumber(n.integral ? double(n.integer) : n.real);
    }
    case ExportFieldType::Boolean: {
      bool b = false;
      const Read got = readBoolean(v, &b);
      if (got == Read::Invalid) throw ExportError(badValue(f, row, v, QStringLiteral("логическим значением")));
      return got == Read::Null ? XlsCell::empty() : XlsCell::ofBoolean(b);
    }
    case ExportFieldType::Date: {
      QDate d;
      const Read got = readDate(v, &d);
      if (got == Read::Invalid) throw ExportError(badValue(f, row, v, QStringLiteral("датой")));
      return got == Read::Null ? XlsCell::empty() : XlsCell::ofDate(d);
    }
  }
  return {};
}

}  // namespace

// The declared type is matched by parts of words, so the order of the tests decides: "datetime"
// and "timestamp" also contain "time" and must be caught as dates first. Types that match nothing
// become text.
ExportField fieldFromDeclaredType(const QString& name, const QString& declaredType) {
  ExportField f;
  f.name = name;
  const QString t = declaredType.trimmed().toLower();
  static const QRegularExpression size(QStringLiteral("\\(\\s*(\\d+)"));
  auto has = [&](const char* word) { return t.contains(QLatin1String(word)); };
  if (has("char") || has("string") || has("text") || has("clob")) {
    f.type = ExportFieldType::Text;
    const auto m = size.match(t);
    // VARCHAR(40) gives 40 and a bare "char" gives 1; other texts without a size give 0, which
    // leaves the width to the values.
    f.width = m.hasMatch() ? m.captured(1).toInt() : (t == QLatin1String("char") ? 1 : 0);
  } else if (has("bool") || has("logical")) {
    f.type = ExportFieldType::Boolean;
  } else if (has("date") || has("timestamp")) {
    f.type = ExportFieldType::Date;
  } else if (has("time")) {
    f.type = ExportFieldType::Text;
    f.width = 8;
  } else if (has("int") || has("autoinc")) {
    f.type = ExportFieldType::Integer;
  } else if (has("float") || has("real") || has("doub") || has("numeric") || has("decimal") ||
             has("currency") || has("money")) {
    f.type = ExportFieldType::Float;
  } else {
    f.type = ExportFieldType::Text;
  }
  return f;
}

ExportTable ExportTableFromQuery(Database& db, const QString& sql, const QVariantList& params) {
  Statement st = db.prepare(sql);
  // SQLite numbers its parameters from 1.
  for (int i = 0; i < params.size(); ++i) st.bind(i + 1, params[i]);
  ExportTable table;
  const int columns = st.columnCount();
  QList<bool> undeclared;
  for (int c = 0; c < columns; ++c) {
    // SQLite reports a declared type only for results that come straight from a table column; for
    // expressions such as SUM(x) it returns null. The types come from the prepared statement, so a
    // query without rows still yields its fields.
    const char* decl = sqlite3_column_decltype(st.handle(), c);
    const QString declared = decl ? QString::fromUtf8(decl) : QString();
    table.fields << fieldFromDeclaredType(st.columnName(c), declared);
    undeclared << declared.trimmed().isEmpty();
  }
  while (st.next()) {
    QVariantList row;
    row.reserve(columns);
    for (int c = 0; c < columns; ++c) row << st.value(c);
    table.rows << row;
  }
  // Columns that are expressions: numbers when every value is one.
  for (int c = 0; c < columns; ++c) {
    if (!undeclared[c]) continue;
    // Nulls have no say. Values 5 and 2.5 make the column Float, 5 and 7 make it Integer, and a
    // single text keeps it Text, as does a column with nulls only.
    bool any = false, integers = true, numbers = true;
    for (const QVariantList& row : table.rows) {
      const QVariant& v = row[c];
      if (isNull(v)) continue;
      any = true;
      const int type = v.typeId();
      if (type == QMetaType::Double) integers = false;
      else if (type != QMetaType::LongLong) numbers = integers = false;
    }
    if (any && numbers) table.fields[c].type = integers ? ExportFieldType::Integer : ExportFieldType::Float;
  }
  return table;
}

void WriteDbf(const ExportTable& table, const QString& path, DbfCodePage codePage) {
  if (table.fields.isEmpty()) throw ExportError(QStringLiteral("Нет полей для экспорта"));
  // Runs before the temporary file exists, so a value that does not fit costs no disk work.
  const QList<DbfColumn> columns = dbfColumns(table, codePage);

  PendingFile pending(path, QStringLiteral(".dbf"));
  const QString temp = pending.create(path);
  // The LDID form stores the number in the header's language driver byte: 101 is 0x65 and 201 is
  // 0xC9.
  DBFHandle dbf = createDbf(temp, codePage == DbfCodePage::Dos866 ? "LDID/101" : "LDID/201");
  if (!dbf) throw ExportError(QStringLiteral("Не удалось создать файл \"%1\"").arg(path));
  // Closes the handle when an exception leaves the function. Being declared after the pending file
  // it is destroyed first, so the file is closed before it is removed.
  struct Closer {
    DBFHandle h;
    ~Closer() {
      if (h) DBFClose(h);
    }
  } closer{dbf};

  const QDate today = QDate::currentDate();
  // The library expects the year counted from 1900, so 2024 is passed as 124.
  DBFSetLastModifiedDate(dbf, today.year() - 1900, today.month(), today.day());
  qint64 recordLength = 1;  // the deletion mark
  for (const DbfColumn& c : columns) {
    // All fields are added before the first record, in the same order as the columns, because the
    // write loop addresses them by index.
    if (DBFAddNativeFieldType(dbf, c.name.constData(), c.type, c.width, c.decimals) < 0)
      throw ExportError(QStringLiteral("Не удалось добавить поле \"%1\" в файл \"%2\"")
                            .arg(decodeName(c.name, codePage), path));
    recordLength += c.width;
  }
  for (int r = 0; r < table.rows.size(); ++r) {
    const QVariantList& row = table.rows[r];
    for (int f = 0; f < columns.size(); ++f) {
      const QByteArray bytes = dbfValue(columns[f], row.value(f), codePage);
      // Writing to the record just past the last one appends it, so rows have to go in order. The
      // bytes go in as they are, without the library's own number formatting.
      if (!DBFWriteAttributeDirectly(dbf, r, f, const_cast<char*>(bytes.constData())))
        throw ExportError(QStringLiteral("Не удалось записать файл \"%1\"").arg(path));
    }
  }
  DBFClose(dbf);
  // Keeps the closer from closing the handle a second time. The explicit close above must come
  // before the size check, as it flushes the last record and the header.
  closer.h = nullptr;

  // The library reports failed writes only on its error channel: the file's
  // size tells whether everything reached the disk.
  const qint64 expected = 32 + 32 * qint64(columns.size()) + 1 + recordLength * table.rows.size();
  // The sum is the file header, 32 bytes per field, the header's end mark and the records. An
  // integer and a date column with 3 rows give 32 + 64 + 1 + (1 + 11 + 8) * 3 = 157. A larger file
  // passes, so an end-of-file byte after the records does no harm.
  if (QFileInfo(temp).size() < expected)
    throw ExportError(QStringLiteral("Не удалось записать файл \"%1\"").arg(path));
  pending.putInPlace(path);
}

// Both limits are checked before any cell is converted. The record limit leaves one of the sheet's
// 65536 rows for the field names.
void WriteXls(const ExportTable& table, const QString& path) {
  if (table.rows.size() > kMaxXlsRecords)
    throw ExportError(QStringLiteral("В файл Excel можно выгрузить не больше %1 записей, а их %2")
                          .arg(kMaxXlsRecords)
                          .arg(table.rows.size()));
  if (table.fields.size() > XlsWriter::kMaxColumns)
    throw ExportError(QStringLiteral("В файл Excel можно выгрузить не больше %1 полей, а их %2")
                          .arg(XlsWriter::kMaxColumns)
                          .arg(table.fields.size()));
  XlsWriter xls(QStringLiteral("Sheet 1"));
  xls.setFooter(QStringLiteral("Page &P of &N"));
  QList<XlsCell> cells;
  for (const ExportField& f : table.fields) cells << XlsCell::ofText(f.name, true);
  if (!xls.addRow(cells)) throw ExportError(xls.error());
  for (int r = 0; r < table.rows.size(); ++r) {
    cells.clear();
    // A misfit throws here while everything is still in memory, so the target is untouched until
    // save.
    for (int f = 0; f < table.fields.size(); ++f) cells << xlsValue(table.fields[f], r, table.rows[r].value(f));
    if (!xls.addRow(cells)) throw ExportError(xls.error());
  }
  if (!xls.save(path)) throw ExportError(xls.error());
}

}  // namespace lomerin

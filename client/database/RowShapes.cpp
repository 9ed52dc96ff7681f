/*
 * Tells whether a record can be a row of a given table, judging by value types alone. readRowShape
 * has the engine itself parse a CREATE TABLE statement and keeps the column names and affinities;
 * rowFits then checks a record's values against that shape. isSchemaRecord picks out rows of the
 * table list, and recordText decodes their texts. Nothing is shared between calls except the shape
 * the caller carries from one to the next.
 */
#include "database/RowShapes.h"

#include <QRegularExpression>

#include "core/Database.h"

namespace lomerin {
namespace {

// The order of the tests follows the engine's own rules: INT wins over the rest, so CHARINT is an
// integer column, and names such as DATE or BOOLEAN fall through to numeric.
char affinityOf(const QString& declared) {
  const QString t = declared.toUpper();
  if (t.contains(QLatin1String("INT"))) return 'I';
  if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT")))
    return 'T';
  if (t.isEmpty() || t.contains(QLatin1String("BLOB"))) return 'B';
  if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB")))
    return 'R';
  return 'N';
}

bool textLooksNumeric(const RecordValue& v) {
  // What the engine would have stored as a number in a column of numeric
  // affinity (a text that reads whole as an integer or a real).
  QByteArray t = QByteArray(v.bytes, v.size).trimmed();
  // Texts over 40 bytes count as no number, so they never rule a table out.
  if (t.isEmpty() || t.size() > 40) return false;
  bool ok = false;
  t.toDouble(&ok);
  return ok && !t.contains("inf") && !t.contains("nan") && !t.contains("INF") && !t.contains("NAN");
}

}  // namespace

// Columns are appended, so pass a fresh shape; after false it may be partly filled.
bool readRowShape(const QString& sql, RowShape* layout) {
  const QString s = sql.trimmed();
  // A plain table statement only: one that fills the table from a query
  // is not run.
  static const QRegularExpression query(QStringLiteral("\\b(SELECT|VALUES|WITH)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
  if (!s.startsWith(QLatin1String("CREATE TABLE"), Qt::CaseInsensitive) || s.size() > 100000 ||
      query.match(s).hasMatch())
    return false;
  try {
    Database mem;
    mem.open(QStringLiteral(":memory:"));
    mem.prepare(s).run();
    Statement names = mem.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
    if (!names.next()) return false;
    const QString table = names.text(0);
    Statement info = mem.prepare(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?1)"));
    info.bindText(1, table);
    int pks = 0, pkColumn = -1;
    while (info.next()) {
      layout->columns << info.text(0);
      layout->affinity.append(affinityOf(info.text(1)));
      if (info.integer(2) > 0) {
        ++pks;
        // Only the exact type INTEGER makes the key the row id; INT PRIMARY KEY stays an ordinary
        // column.
        if (info.text(1).compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
          pkColumn = int(layout->columns.size()) - 1;
      }
    }
    // A key over several columns is no row id, so the alias stays -1.
    if (pks == 1) layout->rowidAlias = pkColumn;
    return !layout->columns.isEmpty();
  } catch (const DbError&) {
    return false;
  }
}

int rowFits(const std::vector<RecordValue>& values, const RowShape& t) {
  if (values.size() > size_t(t.columns.size())) return 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const char a = t.affinity[int(i)];
    const RecordValue& v = values[i];
    switch (v.kind) {
      case RecordValue::Integer:
      case RecordValue::Real:
        // A column of text affinity turns every number into a text.
        if (a == 'T' && int(i) != t.rowidAlias) return 0;
        break;
      case RecordValue::Text:
        // One of numeric affinity turns a text that reads as a number
        // into the number.
        if ((a == 'I' || a == 'R' || a == 'N') && textLooksNumeric(v)) return 0;
        // The engine stores NULL in the record for a row id column, so a text there rules the
        // table out.
        if (int(i) == t.rowidAlias) return 0;
        break;
      default:
        break;
    }
  }
  // Three values against four columns give 1, four give 2.
  return values.size() == size_t(t.columns.size()) ? 2 : 1;
}

bool isSchemaRecord(const std::vector<RecordValue>& v) {
  if (v.size() != 5 || v[0].kind != RecordValue::Text || v[1].kind != RecordValue::Text ||
      v[2].kind != RecordValue::Text)
    return false;
  if (v[3].kind != RecordValue::Integer && v[3].kind != RecordValue::Null) return false;
  // Indexes the engine makes for UNIQUE or PRIMARY KEY have a NULL statement.
  if (v[4].kind != RecordValue::Text && v[4].kind != RecordValue::Null) return false;
  const QByteArray type(v[0].bytes, v[0].size);
  return type == "table" || type == "index" || type == "view" || type == "trigger";
}

QString recordText(const RecordValue& v, int encoding) {
  if (v.kind != RecordValue::Text) return {};
  if (encoding == 1) return QString::fromUtf8(v.bytes, v.size);
  QString s(v.size / 2, Qt::Uninitialized);
  for (int i = 0; i < v.size / 2; ++i) {
    const uchar a = uchar(v.bytes[2 * i]), b = uchar(v.bytes[2 * i + 1]);
    // Under encoding 2 the bytes 1F 04 become 0x041F; an odd last byte is dropped.
    s[i] = QChar(encoding == 2 ? ushort(b << 8 | a) : ushort(a << 8 | b));
  }
  return s;
}

}  // namespace lomerin

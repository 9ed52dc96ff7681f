#include "invoices/InvoiceImport.h"

#include <QFileInfo>
#include <QHash>
#include <QVarLengthArray>

#include "core/ClientContext.h"
#include "core/Database.h"
#include "core/Formats.h"
#include "core/Money.h"
#include "core/Text.h"
#include "database/InvoiceIndexes.h"
#include "transport/ExchangeSession.h"
#include "transport/OperationLog.h"

namespace lomerin {
namespace {

// Carries only what is wrong with the value. It derives from OperationError so that one handler
// serves both database and field errors and adds the file name and line number.
class LineError : public OperationError {
 public:
  explicit LineError(const QString& text) : OperationError(text) {}
};

// A line's fields, cut at its tabs (as SplitText cuts it), as views into
// the line: only the texts that are stored are copied.
using Fields = QVarLengthArray<QStringView, 40>;

void splitFields(QStringView line, Fields& out) {
  out.clear();
  qsizetype start = 0;
  for (;;) {
    const qsizetype at = line.indexOf(u'\t', start);
    if (at < 0) break;
    out.append(line.mid(start, at - start));
    start = at + 1;
  }
  out.append(line.mid(start));
}

// Field n (1-based) of a split line.
QStringView field(const Fields& f, int n) { return f[n - 1]; }

QVariant decimal(QStringView text, int n) {
  if (text.isEmpty()) return {};
  const std::optional<double> v = parsePointNumber(text);
  if (!v) throw LineError(QStringLiteral("поле %1 '%2' не является числом").arg(n).arg(text));
  return *v;
}

// Fields 19 to 23: a single space stands for 0.
QVariant vatDecimal(QStringView text, int n) {
  if (text == u" ") return 0.0;
  return decimal(text, n);
}

QVariant whole(QStringView text, int n) {
  if (text.isEmpty()) return {};
  const std::optional<qint64> v = parseInteger(text);
  if (!v) throw LineError(QStringLiteral("поле %1 '%2' не является целым числом").arg(n).arg(text));
  return *v;
}

QVariant textValue(QStringView text) { return text.toString(); }

// The supplier's dates are dd.MM.yyyy: read straight from their digits,
// as three of every line are; any other form goes through the date parser.
QDate plainDate(QStringView t) {
  if (t.size() != 10 || t[2] != u'.' || t[5] != u'.') return {};
  int v[8];
  for (int i = 0, k = 0; i < 10; ++i) {
    if (i == 2 || i == 5) continue;
    const char16_t c = t[i].unicode();
    if (c < u'0' || c > u'9') return {};
    v[k++] = c - u'0';
  }
  return QDate(v[4] * 1000 + v[5] * 100 + v[6] * 10 + v[7], v[2] * 10 + v[3], v[0] * 10 + v[1]);
}

QString date(QStringView view) {
  const QStringView t = view.trimmed();
  QDate d = plainDate(t);
  if (d.isValid()) {
    // yyyy-MM-dd from the same digits, as isoDate writes a valid date of
    // years 1 to 9999.
    const char16_t iso[10] = {t[6].unicode(), t[7].unicode(), t[8].unicode(), t[9].unicode(), u'-',
                              t[3].unicode(), t[4].unicode(), u'-',          t[0].unicode(), t[1].unicode()};
    return QString(reinterpret_cast<const QChar*>(iso), 10);
  }
  const QString text = view.toString();
  if (!d.isValid()) d = QDate::fromString(text.trimmed(), u"dd.MM.yyyy");
  if (!d.isValid()) d = QDate::fromString(text.trimmed(), u"d.M.yyyy");
  if (!d.isValid()) throw LineError(QStringLiteral("'%1' не является правильной датой").arg(text));
  return isoDate(d);
}

// The columns of a Bills row that come from the file, in the order of
// kInsertLine's parameters 1 to 26 (the line number is 27).
const char* const kLineColumns =
    "doc, code, data, name, manufacturer, price, quantity, summ, ExpirationDate, ean, serial, certificate, gosprice, "
    "jnvl, PriceManufacturerNDS, PriceManufacturer, PriceProducer, nds, nds10, SumWithNDS10, nds18, SumWithNDS18, "
    "summ0, gtd, producer, country";
constexpr int kLineValues = 26;

// Parameters 1 to 24 carry the file's fields of the same number. After that the numbers part: ?25
// is field 29, ?26 is field 31 and ?27 is the computed line number. Fields 25 to 28 and 30 go only
// to the header.
const char* const kInsertLine =
    "INSERT INTO Bills (doc, code, data, name, manufacturer, price, quantity, summ, ExpirationDate, ean, serial, "
    "certificate, gosprice, jnvl, PriceManufacturerNDS, PriceManufacturer, PriceProducer, nds, nds10, SumWithNDS10, "
    "nds18, SumWithNDS18, summ0, gtd, producer, country, line, cennik_counts) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, "
    "?23, ?24, ?25, ?26, ?27, 1)";

// The header columns, in the order of the header's values.
const char* const kHeaderColumns =
    "filial, doc, data, quantity, summ, contract, DateContract, DateOfShipment, PayTime, producer";

// A line as it is stored: the values of kLineColumns.
QVariantList lineValues(const Fields& f) {
  QString manufacturer = field(f, 5).toString();
  manufacturer.remove(u'\'');
  QVariantList v;
  v.reserve(kLineValues);
  v << textValue(field(f, 1)) << textValue(field(f, 2)) << date(field(f, 3)) << textValue(field(f, 4))
    << manufacturer << decimal(field(f, 6), 6) << whole(field(f, 7), 7) << decimal(field(f, 8), 8)
    << textValue(field(f, 9)) << textValue(field(f, 10)) << textValue(field(f, 11)) << textValue(field(f, 12))
    << decimal(field(f, 13), 13) << qint64(field(f, 14) == u"1" ? 1 : 0) << decimal(field(f, 15), 15)
    << decimal(field(f, 16), 16) << decimal(field(f, 17), 17) << whole(field(f, 18), 18);
  for (int n = 19; n <= 23; ++n) v << vatDecimal(field(f, n), n);
  v << textValue(field(f, 24)) << textValue(field(f, 29)) << textValue(field(f, 31));
  return v;
}

// One document of the file: its lines in file order and its header, made
// from its last line.
struct FileDocument {
  QString doc;
  QList<QVariantList> lines;
  // The lines' sums added to the kopeck: a long invoice of large amounts
  // summed in doubles drifts from what its lines show.
  Money total;
  QString last;
};

QVariantList headerValues(const FileDocument& d) {
  Fields f;
  splitFields(d.last, f);
  return {textValue(field(f, 30)), textValue(field(f, 1)), date(field(f, 3)), qint64(d.lines.size()),
          d.total.toDouble(), textValue(field(f, 25)), textValue(field(f, 26)), textValue(field(f, 27)),
          textValue(field(f, 28)), textValue(field(f, 29))};
}

// A stored value against the one the file gives.
bool sameValue(const QVariant& stored, const QVariant& fresh) {
  if (stored.isNull() || fresh.isNull()) return stored.isNull() == fresh.isNull();
  const bool number = stored.typeId() == QMetaType::Double || stored.typeId() == QMetaType::LongLong;
  if (number) return fresh.typeId() != QMetaType::QString && stored.toDouble() == fresh.toDouble();
  return fresh.typeId() == QMetaType::QString && stored.toString() == fresh.toString();
}

bool sameRow(Statement& st, const QVariantList& fresh) {
  for (int c = 0; c < fresh.size(); ++c)
    if (!sameValue(st.value(c), fresh[c])) return false;
  return true;
}

// Whether the stored invoice holds exactly what the file gives: its header
// and its lines, in order.
bool storedAsInFile(Database& db, const FileDocument& d) {
  Statement h = db.prepare(QStringLiteral("SELECT %1 FROM BillList WHERE doc = ?1").arg(QLatin1String(kHeaderColumns)));
  h.bindText(1, d.doc);
  if (!h.next() || !sameRow(h, headerValues(d)) || h.next()) return false;
  Statement l = db.prepare(
      QStringLiteral("SELECT %1 FROM Bills WHERE doc = ?1 ORDER BY line").arg(QLatin1String(kLineColumns)));
  l.bindText(1, d.doc);
  for (const QVariantList& line : d.lines)
    if (!l.next() || !sameRow(l, line)) return false;
  if (l.next()) return false;
  Statement m = db.prepare(QStringLiteral(
      "SELECT count(*) FROM Bills b WHERE b.doc = ?1 AND EXISTS "
      "(SELECT 1 FROM margin m WHERE m.doc = b.doc AND m.line = b.line)"));
  m.bindText(1, d.doc);
  return m.next() && m.integer(0) == d.lines.size();
}

bool hasRetailPrices(Database& db, const QString& doc) {
  Statement st = db.prepare(QStringLiteral("SELECT 1 FROM margin WHERE doc = ?1 AND price IS NOT NULL LIMIT 1"));
  st.bindText(1, doc);
  return st.next();
}

bool stored(Database& db, const QString& doc) {
  for (const char* table : {"BillList", "Bills"}) {
    Statement st = db.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE doc = ?1 LIMIT 1").arg(QLatin1String(table)));
    st.bindText(1, doc);
    if (st.next()) return true;
  }
  return false;
}

}  // namespace

QString replacedInvoicesText(const BillImportResult& r) {
  QStringList out;
  for (const QString& doc : r.replaced) {
    QString t = QStringLiteral("Накладная %1 получена повторно с изменениями и заменена новой.").arg(doc);
    if (r.pricesDropped.contains(doc))
      t += QStringLiteral(" Розничные цены, рассчитанные по ней, удалены: расцените накладную заново.");
    out << t;
  }
  return out.join(u'\n');
}

BillImportResult ImportBillFile(ClientContext& ctx, const QString& path, const BillImportOptions& options) {
  BillImportResult result;
  UserPort& port = *ctx.port;
  const QString fileName = QFileInfo(path).fileName();
  QStringList lines;
  QString readError;
  if (!readTextLines(path, &lines, &readError)) {
    result.error = QStringLiteral("Ошибка чтения файла накладной %1: %2").arg(fileName, readError);
    return result;
  }
  Database& db = ctx.db;
  port.setProgressMax(lines.size() - 1);
  int lineNo = 0;
  int goods = 0;  // lines of goods: blank lines are skipped
  try {
    // The whole file is read first: a line that cannot be stored stores
    // nothing.
    QList<FileDocument> docs;
    QHash<QString, qsizetype> docIndex;
    Fields f;
    for (const QString& line : lines) {
      ++lineNo;
      port.setProgress(lineNo - 1);
      if (isBlankLine(line)) continue;
      ++goods;
      splitFields(line, f);
      if (f.size() < kInvoiceFields)
        throw LineError(QStringLiteral("полей %1, нужно не меньше %2").arg(f.size()).arg(kInvoiceFields));
      QVariantList values = lineValues(f);
      const QString doc = values[0].toString();
      auto it = docIndex.constFind(doc);
      if (it == docIndex.constEnd()) {
        it = docIndex.insert(doc, docs.size());
        docs.append(FileDocument{doc, {}, Money(), {}});
      }
      FileDocument& d = docs[*it];
      if (!values[7].isNull()) d.total += Money::fromDouble(values[7].toDouble());
      d.lines.append(std::move(values));
      d.last = line;
    }
    lineNo = 0;

    EnsureInvoiceIndexes(db);
    Transaction tr(db);
    Statement insertLine = db.prepare(QString::fromLatin1(kInsertLine));
    Statement insertMargin = db.prepare(QStringLiteral("INSERT INTO margin (doc, code, line) VALUES (?1, ?2, ?3)"));
    Statement insertHeader = db.prepare(
        QStringLiteral("INSERT INTO BillList (%1) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
            .arg(QLatin1String(kHeaderColumns)));
    for (const FileDocument& d : docs) {
      result.docs << d.doc;
      if (stored(db, d.doc)) {
        // Fetched again as it is stored (a head pharmacy keeps its
        // branches' invoices on the server): the work done on it stays.
        if (storedAsInFile(db, d)) continue;
        // Replaced whole, the retail prices computed for it included.
        result.replaced << d.doc;
        if (hasRetailPrices(db, d.doc)) result.pricesDropped << d.doc;
        for (const char* table : {"Bills", "BillList", "margin"}) {
          Statement st = db.prepare(QStringLiteral("DELETE FROM %1 WHERE doc = ?1").arg(QLatin1String(table)));
          st.bindText(1, d.doc);
          st.run();
        }
      }
      // A line's number: its place among its document's lines in the file.
      qint64 number = 0;
      for (const QVariantList& values : d.lines) {
        ++number;
        insertLine.reset();
        for (int c = 0; c < kLineValues; ++c) insertLine.bind(c + 1, values[c]);
        insertLine.bindInt(kLineValues + 1, number);
        insertLine.run();
        insertMargin.reset();
        insertMargin.bind(1, values[0]).bind(2, values[1]).bindInt(3, number);
        insertMargin.run();
      }
      const QVariantList header = headerValues(d);
      insertHeader.reset();
      for (int c = 0; c < header.size(); ++c) insertHeader.bind(c + 1, header[c]);
      insertHeader.run();
    }
    tr.commit();
  } catch (const OperationError& e) {
    port.setProgress(0);
    result.docs.clear();
    result.replaced.clear();
    result.pricesDropped.clear();
    if (lineNo > 0)
      result.error = QStringLiteral("Ошибка загрузки накладной %1, строка %2: %3").arg(fileName).arg(lineNo).arg(e.text());
    else
      result.error = QStringLiteral("Ошибка загрузки накладной %1: %2").arg(fileName, e.text());
    return result;
  }
  port.setProgress(0);
  result.ok = true;
  result.lines = goods;
  const bool ftp = options.connection && options.connection->kind() == ExchangeSession::Kind::Ftp;
  if (ftp && goods > 0) {
    WriteOperationLog(ctx, options.connection, QStringLiteral("Загрузка накладных в базу"), QStringLiteral("Успешно"));
    WriteOperationLog(ctx, options.connection, QStringLiteral("Загрузка в базу документа накладной"),
                      QStringLiteral("Успешно"));
  }
  if (options.refreshOrderView) options.refreshOrderView();
  return result;
}

}  // namespace lomerin

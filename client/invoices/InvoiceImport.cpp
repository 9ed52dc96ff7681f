/*
 * Reads an invoice file into lines and stores them in Bills, margin and BillList within one
 * transaction. Each line is split into fields, replaces any stored invoice of its document number,
 * and adds one Bills row and one margin row under a shared line number; the BillList header
 * follows after the last line. The field parsers report bad values by throwing LineError, which
 * the single catch in ImportBillFile turns into a message with the file and line. Log entries and
 * the order view refresh come only after the commit.
 */
#include "invoices/InvoiceImport.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "core/ClientContext.h"
#include "core/Database.h"
#include "core/Formats.h"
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

// Field n (1-based) of a split line.
const QString& field(const QStringList& f, int n) { return f[n - 1]; }

// The number n serves only the error text. Only an empty text gives null; other text that does not
// parse is an error.
QVariant decimal(const QString& text, int n) {
  if (text.isEmpty()) return {};
  const std::optional<double> v = parsePointNumber(text);
  if (!v) throw LineError(QStringLiteral("поле %1 '%2' не является числом").arg(n).arg(text));
  return *v;
}

// Fields 19 to 23: a single space stands for 0.
QVariant vatDecimal(const QString& text, int n) {
  if (text == u" ") return 0.0;
  return decimal(text, n);
}

QVariant whole(const QString& text, int n) {
  if (text.isEmpty()) return {};
  const std::optional<qint64> v = parseInteger(text);
  if (!v) throw LineError(QStringLiteral("поле %1 '%2' не является целым числом").arg(n).arg(text));
  return *v;
}

// Single-digit days and months are accepted by the second pattern: "5.3.2024" is read as 5 March
// 2024. An empty text matches neither pattern and throws, so a date is required.
QString date(const QString& text) {
  QDate d = QDate::fromString(text.trimmed(), u"dd.MM.yyyy");
  if (!d.isValid()) d = QDate::fromString(text.trimmed(), u"d.M.yyyy");
  if (!d.isValid()) throw LineError(QStringLiteral("'%1' не является правильной датой").arg(text));
  return isoDate(d);
}

// Parameters 1 to 24 carry the file's fields of the same number. After that the numbers part: ?25
// is field 29, ?26 is field 31 and ?27 is the computed line number. Fields 25 to 28 and 30 go only
// to the header.
const char* const kInsertLine =
    "INSERT INTO Bills (doc, code, data, name, manufacturer, price, quantity, summ, ExpirationDate, ean, serial, "
    "certificate, gosprice, jnvl, PriceManufacturerNDS, PriceManufacturer, PriceProducer, nds, nds10, SumWithNDS10, "
    "nds18, SumWithNDS18, summ0, gtd, producer, country, line, cennik_counts) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, "
    "?23, ?24, ?25, ?26, ?27, 1)";

}  // namespace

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
  // Progress runs from 0, so three lines give positions 0, 1 and 2 with a maximum of 2.
  port.setProgressMax(lines.size() - 1);
  int lineNo = 0;
  int goods = 0;  // lines of goods: blank lines are skipped
  try {
    EnsureInvoiceIndexes(db);
    Transaction tr(db);
    Statement stored = db.prepare(QStringLiteral("SELECT 1 FROM BillList WHERE doc = ?1 LIMIT 1"));
    Statement dropLines = db.prepare(QStringLiteral("DELETE FROM Bills WHERE doc = ?1"));
    Statement dropHeader = db.prepare(QStringLiteral("DELETE FROM BillList WHERE doc = ?1"));
    Statement dropMargins = db.prepare(QStringLiteral("DELETE FROM margin WHERE doc = ?1"));
    Statement insertLine = db.prepare(QString::fromLatin1(kInsertLine));
    Statement insertMargin = db.prepare(QStringLiteral("INSERT INTO margin (doc, code, line) VALUES (?1, ?2, ?3)"));
    double total = 0;
    QStringList last;
    QSet<QString> seen;
    // A line's number: its place among its document's lines in the file.
    QHash<QString, qint64> lineCount;
    for (const QString& line : lines) {
      // Blank lines are counted too, so an error names the line as a text editor shows it.
      ++lineNo;
      port.setProgress(lineNo - 1);
      if (isBlankLine(line)) continue;
      ++goods;
      const QStringList f = SplitText(line, QStringLiteral("\t"));
      // field indexes the list without a check of its own; this test makes the numbers 1 to 31
      // valid below. Extra fields are ignored.
      if (f.size() < kInvoiceFields)
        throw LineError(QStringLiteral("полей %1, нужно не меньше %2").arg(f.size()).arg(kInvoiceFields));
      const QString& doc = field(f, 1);
      const QString& code = field(f, 2);
      const QVariant sum = decimal(field(f, 8), 8);
      // An empty sum is stored as null and adds nothing to the total.
      if (!sum.isNull()) total += sum.toDouble();

      stored.reset();
      stored.bindText(1, doc);
      // The old invoice goes at its document's first line only. Deleting its header makes this
      // lookup fail for the later lines, and the new header is inserted after the loop; if it were
      // inserted earlier, each line would delete the ones stored before it.
      const bool replace = stored.next();
      // Ends the read on BillList before dropHeader deletes from that table.
      stored.reset();
      if (replace) {
        for (Statement* st : {&dropLines, &dropHeader, &dropMargins}) {
          st->reset();
          st->bindText(1, doc);
          st->run();
        }
      }
      QString manufacturer = field(f, 5);
      manufacturer.remove(u'\'');
      Statement& ins = insertLine;
      ins.reset();
      ins.bindText(1, doc).bindText(2, code).bindText(3, date(field(f, 3))).bindText(4, field(f, 4));
      ins.bindText(5, manufacturer).bind(6, decimal(field(f, 6), 6)).bind(7, whole(field(f, 7), 7)).bind(8, sum);
      ins.bindText(9, field(f, 9)).bindText(10, field(f, 10)).bindText(11, field(f, 11)).bindText(12, field(f, 12));
      ins.bind(13, decimal(field(f, 13), 13)).bindInt(14, field(f, 14) == u"1" ? 1 : 0);
      ins.bind(15, decimal(field(f, 15), 15)).bind(16, decimal(field(f, 16), 16)).bind(17, decimal(field(f, 17), 17));
      ins.bind(18, whole(field(f, 18), 18));
      for (int n = 19; n <= 23; ++n) ins.bind(n, vatDecimal(field(f, n), n));
      // Counts per document from 1: lines of documents A, A, B, A get 1, 2, 1, 3. The margin row
      // below must get the same number, because the invoice view joins the two tables on doc and
      // line.
      const qint64 lineNumber = ++lineCount[doc];
      ins.bindText(24, field(f, 24)).bindText(25, field(f, 29)).bindText(26, field(f, 31)).bindInt(27, lineNumber);
      ins.run();
      insertMargin.reset();
      insertMargin.bindText(1, doc).bindText(2, code).bindInt(3, lineNumber);
      insertMargin.run();
      if (!seen.contains(doc)) {
        seen.insert(doc);
        result.docs << doc;
      }
      last = f;
    }
    // last stays empty when the file has no goods lines, and then no header is made. The count and
    // total written here cover the whole file.
    if (!last.isEmpty()) {
      Statement header = db.prepare(QStringLiteral(
          "INSERT INTO BillList (filial, doc, data, quantity, summ, contract, DateContract, DateOfShipment, PayTime, "
          "producer) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
      header.bindText(1, field(last, 30)).bindText(2, field(last, 1)).bindText(3, date(field(last, 3)));
      header.bindInt(4, goods).bindDouble(5, total).bindText(6, field(last, 25)).bindText(7, field(last, 26));
      header.bindText(8, field(last, 27)).bindText(9, field(last, 28)).bindText(10, field(last, 29));
      header.run();
    }
    tr.commit();
  } catch (const OperationError& e) {
    port.setProgress(0);
    // The numbers were gathered while reading, but nothing was committed, so none may be reported
    // as stored.
    result.docs.clear();
    // lineNo is still 0 when the failure came before the first line, as in preparing the
    // statements; the message then names only the file.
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
  // Runs after any successful import, even of a file without goods.
  if (options.refreshOrderView) options.refreshOrderView();
  return result;
}

}  // namespace lomerin

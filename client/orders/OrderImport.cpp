#include "orders/OrderImport.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "core/ClientContext.h"
#include "core/Formats.h"
#include "core/Text.h"
#include "database/ConfigRow.h"
#include "orders/CurrentOrder.h"
#include "orders/XlsBook.h"
#include "orders/XlsSheet.h"
#include "transport/TransferLimits.h"

namespace lomerin {

QString orderImportNote(const QDateTime& when) {
  return QStringLiteral("Импорт от ") + displayDate(when.date()) + QStringLiteral(" в ") + displayTime(when.time());
}

namespace {

OperationError lineError(const QString& path, qsizetype line, const QString& why) {
  return OperationError(QStringLiteral("Ошибка в файле \"%1\", строка %2: %3").arg(path).arg(line).arg(why));
}

// A quantity is a whole number of packs, at least one.
qint64 importQuantity(const QString& text, const QString& path, qsizetype line) {
  const auto q = parseInteger(text);
  if (!q || *q < std::numeric_limits<qint32>::min() || *q > std::numeric_limits<qint32>::max())
    throw lineError(path, line, QStringLiteral("'%1' не является правильным целым числом").arg(text));
  if (*q <= 0)
    throw lineError(path, line, QStringLiteral("количество %1 должно быть больше нуля; исправьте строку и импортируйте файл заново").arg(*q));
  return *q;
}

// A code or a quantity that a formula could not compute stops the import.
void refuseFormulaError(const XlsSheet& sheet, int row, int column, const QString& path) {
  const QString e = sheet.errorAt(row, column);
  if (!e.isEmpty())
    throw lineError(path, row + 1,
                    QStringLiteral("в ячейке %1%2 ошибка формулы %3; исправьте формулу и импортируйте книгу заново")
                        .arg(columnLetters(column))
                        .arg(row + 1)
                        .arg(e));
}

class Inserter {
 public:
  explicit Inserter(Database& d)
      : ins_(d.prepare(QStringLiteral("INSERT INTO ordernow (code, quantity, summ) VALUES (?, ?, ?)"))) {}
  void add(const QString& code, const QString& price, qint64 quantity) {
    const double summ = priceValue(price) * double(quantity);
    ins_.reset();
    ins_.bindText(1, code).bindInt(2, quantity).bindDouble(3, summ);
    ins_.run();
  }

 private:
  Statement ins_;
};

// The product of a code, looked up one by one.
class ByCode {
 public:
  explicit ByCode(Database& d) : find_(d.prepare(QStringLiteral("SELECT code, price FROM price WHERE code = ? LIMIT 1"))) {}
  bool find(const QString& key, QString* code, QString* price) {
    find_.reset();
    find_.bindText(1, key);
    const bool found = find_.next();
    if (found) {
      *code = find_.text(0);
      *price = find_.text(1);
    }
    find_.reset();
    return found;
  }

 private:
  Statement find_;
};

// The first product (in the list's order) of each of the pharmacy's own
// codes, read in one pass: the list has no index on them, and a sheet of
// tens of thousands of rows would scan it once a row.
class ByOwnCode {
 public:
  // Only the codes a sheet names are kept.
  ByOwnCode(Database& d, const QSet<QString>& wanted) {
    Statement st = d.prepare(QStringLiteral("SELECT dag, code, price FROM price WHERE dag <> '' ORDER BY rowid"));
    while (st.next() && products_.size() < wanted.size()) {
      const QString dag = st.text(0);
      if (wanted.contains(dag) && !products_.contains(dag)) products_.insert(dag, {st.text(1), st.text(2)});
    }
  }
  bool find(const QString& key, QString* code, QString* price) const {
    const auto it = products_.constFind(key);
    if (it == products_.constEnd()) return false;
    *code = it->first;
    *price = it->second;
    return true;
  }

 private:
  QHash<QString, std::pair<QString, QString>> products_;
};

// A workbook chosen under the text format would be read as lines of
// binary noise: say what it is instead.
void refuseWorkbookAsText(const QString& path, const QString& shown) {
  const WorkbookKind kind = workbookKind(path);
  if (kind == WorkbookKind::None) return;
  if (kind != WorkbookKind::Xls)
    throw OperationError(QStringLiteral("Файл \"%1\": %2").arg(shown, unsupportedWorkbookText(kind)));
  throw OperationError(QStringLiteral("Файл \"%1\" — %2, а выбран текстовый формат импорта; выберите на вкладке "
                                      "«Сервис» формат «Таблица Excel (*.xls)» или сохраните заявку как текст")
                           .arg(shown, workbookKindName(kind)));
}

}  // namespace

OrderImportResult ImportOrderFile(ClientContext& ctx, OrderImportFormat format, const QString& path) {
  OrderImportResult result;
  if (format == OrderImportFormat::Dbf || path.isEmpty()) return result;
  UserPort& port = *ctx.port;
  const QDateTime when = QDateTime::currentDateTime();
  const QString shown = QFileInfo(path).fileName();
  // A file chosen by the user is bounded like an order fetched from the server.
  const qint64 maxBytes = TransferLimits::fromSettings(TransferKind::Order, ctx.settings).maxBytes;
  try {
    Transaction tr(ctx.db);
    setConfigValue(ctx.db, QStringLiteral("DateOfOrder"), isoDate(when.date()));
    setConfigValue(ctx.db, QStringLiteral("TimeOfOrder"), displayTime(when.time()));
    if (format == OrderImportFormat::Text) {
      QStringList lines;
      QString error;
      if (!checkLocalFile(path, maxBytes, &error)) throw OperationError(error);
      refuseWorkbookAsText(path, shown);
      if (!readTextLines(path, &lines, &error, maxBytes)) throw OperationError(error);
      Inserter in(ctx.db);
      ByCode products(ctx.db);
      QString code, price;
      for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isBlankLine(lines[i])) continue;
        const QStringList f = SplitText(lines[i], QStringLiteral(";"));
        if (f.size() < 2) throw lineError(shown, i + 1, QStringLiteral("в строке меньше двух полей"));
        const qint64 q = importQuantity(f[1], shown, i + 1);
        if (products.find(f[0], &code, &price)) {
          in.add(code, price, q);
          ++result.added;
        } else {
          ++result.skipped;
        }
      }
    } else {
      QString error;
      if (!checkLocalFile(path, maxBytes, &error)) throw OperationError(error);
      // The code (A) and the quantity (C) are all an order row needs.
      const XlsSheet sheet = readXlsSheet(path, 3);
      const qsizetype rows = qsizetype(sheet.rows.size());
      port.setProgressMax(rows);
      // The first product with the pharmacy's own code.
      Inserter in(ctx.db);
      QSet<QString> codes;
      for (qsizetype r = 1; r < rows; ++r) {
        const QString code = sheet.rows[size_t(r)].value(0).trimmed();
        if (!code.isEmpty()) codes.insert(code);
      }
      const ByOwnCode products(ctx.db, codes);
      QString product, price;
      for (qsizetype r = 1; r < rows; ++r) {
        port.setProgress(r);
        const QStringList& row = sheet.rows[size_t(r)];
        refuseFormulaError(sheet, int(r), 0, shown);
        const QString code = row.value(0).trimmed();
        // A row without a code names no product (and would match every
        // product without one).
        if (code.isEmpty()) {
          ++result.skipped;
          continue;
        }
        refuseFormulaError(sheet, int(r), 2, shown);
        const qint64 q = importQuantity(row.value(2), shown, r + 1);
        if (products.find(code, &product, &price)) {
          in.add(product, price, q);
          ++result.added;
        } else {
          ++result.skipped;
        }
      }
      port.setProgress(0);
    }
    tr.commit();
  } catch (const OperationError& e) {
    port.setProgress(0);
    port.showMessage(e.text());
    return result;
  }
  result.imported = true;
  result.note = orderImportNote(when);
  port.setControlText(QStringLiteral("MoreInfoMemo"), result.note);
  port.showMessage(QStringLiteral("Заявка импортированна!!!"));
  return result;
}

}  // namespace lomerin

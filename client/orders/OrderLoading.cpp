/*
 * Turns a text order file into lines of the current order, by way of four working tables.
 * LoadOrderFromFile, in one transaction, rebuilds the tables, sorts the file's lines into them and
 * then moves the items that turn out to mean one product into LoadOrder. The lists and edits work
 * on those tables between that load and LoadIntoCurrentOrder, which copies LoadOrder with its
 * prices into ordernow. Quantities stay text in the working tables and are parsed where they are
 * added up or copied over. PriceLookup must be loaded before its first lookup and remembers its
 * answers until loaded again.
 */
#include "orders/OrderLoading.h"

#include <QFileInfo>
#include <QSet>
#include <cmath>
#include <limits>

#include "core/ClientContext.h"
#include "core/Formats.h"
#include "core/Text.h"
#include "database/PriceIndexes.h"
#include "transport/TransferLimits.h"
#include "orders/CurrentOrder.h"
#include "orders/XlsSheet.h"
#include "price/TableExport.h"

namespace lomerin {

// ------------------------------------------------------------ price lookup

void PriceLookup::load(Database& db) {
  // The caches are emptied because their answers belong to the price list as it was when they were
  // filled.
  db_ = &db;
  codes_.clear();
  eans_.clear();
  names_.clear();
  EnsurePriceIndexes(db);
  byCode_ = db.prepare(QStringLiteral("SELECT EAN FROM price WHERE code = ? ORDER BY rowid LIMIT 1"));
  byEan_ = db.prepare(QStringLiteral("SELECT code FROM price WHERE EAN = ? ORDER BY rowid"));
  byName_ = db.prepare(QStringLiteral("SELECT code, EAN FROM price WHERE name = ? ORDER BY rowid"));
}

// The value found is the product's EAN, so a result with an empty text still means a known code. A
// miss is cached as well, so a code the list lacks is queried once however many lines name it.
std::optional<QString> PriceLookup::productOfCode(const QString& code) const {
  auto it = codes_.constFind(code);
  if (it != codes_.constEnd()) return it.value();
  Statement& st = byCode_;
  st.reset();
  st.bindText(1, code);
  std::optional<QString> found;
  if (st.next()) found = st.text(0);
  st.reset();
  codes_.insert(code, found);
  return found;
}

QStringList PriceLookup::codesOfEan(const QString& ean) const {
  // A blank barcode is no barcode: it must not tie unrelated products together.
  if (ean.trimmed().isEmpty()) return {};
  // Looked up exactly as written, blanks included. The list has one entry per price row, so a code
  // that stands in price twice under one barcode appears twice.
  auto it = eans_.constFind(ean);
  if (it != eans_.constEnd()) return it.value();
  Statement& st = byEan_;
  st.reset();
  st.bindText(1, ean);
  QStringList codes;
  while (st.next()) codes << st.text(0);
  eans_.insert(ean, codes);
  return codes;
}

// Returns a reference into the cache: use it before the next call, whose insert may move the
// entries.
const std::vector<PriceLookup::Named>& PriceLookup::productsNamed(const QString& name) const {
  auto it = names_.find(name);
  if (it != names_.end()) return it.value();
  Statement& st = byName_;
  st.reset();
  st.bindText(1, name);
  std::vector<Named> found;
  while (st.next()) found.push_back({st.text(0), st.text(1)});
  return names_.insert(name, std::move(found)).value();
}

// ---------------------------------------------------------- working tables

void RecreateLoadTables(Database& db) {
  // The inserts of Writers are prepared against these tables, so this must run first. SQLite does
  // not enforce the declared lengths, so a longer name or quantity is stored whole.
  db.exec(QStringLiteral(
      "DROP TABLE IF EXISTS LoadOrder; DROP TABLE IF EXISTS LoadOrderFromFile; "
      "DROP TABLE IF EXISTS LoadOrderFromFileReject; DROP TABLE IF EXISTS LoadOrderFromFileNoEAN; "
      "CREATE TABLE LoadOrder (code VARCHAR(15), quantity VARCHAR(7)); "
      "CREATE TABLE LoadOrderFromFile (code VARCHAR(15), name VARCHAR(100), EAN VARCHAR(14), quantity VARCHAR(7)); "
      "CREATE TABLE LoadOrderFromFileReject (name VARCHAR(100), EAN VARCHAR(255), quantity VARCHAR(7)); "
      "CREATE TABLE LoadOrderFromFileNoEAN (name VARCHAR(100), quantity VARCHAR(7))"));
}

void EnsureNoEanTable(Database& db) {
  db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS LoadOrderFromFileNoEAN (name VARCHAR(100), quantity VARCHAR(3))"));
  // The other lists open on tables of an older database too.
  db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS LoadOrder (code VARCHAR(15), quantity VARCHAR(7))"));
  db.exec(QStringLiteral(
      "CREATE TABLE IF NOT EXISTS LoadOrderFromFile (code VARCHAR(15), name VARCHAR(100), EAN VARCHAR(14), "
      "quantity VARCHAR(7))"));
  db.exec(QStringLiteral(
      "CREATE TABLE IF NOT EXISTS LoadOrderFromFileReject (name VARCHAR(100), EAN VARCHAR(255), quantity VARCHAR(7))"));
}

namespace {

// Real barcodes have 13 characters or more.
constexpr qsizetype kBarcodeLength = 13;

// Holds one prepared insert per working table, reused for every row; the tables must exist when it
// is built. Each method resets its statement before binding, as a statement that has run takes new
// values only after a reset.
struct Writers {
  Statement load, choose, reject, noEan;
  explicit Writers(Database& db)
      : load(db.prepare(QStringLiteral("INSERT INTO LoadOrder (code, quantity) VALUES (?, ?)"))),
        choose(db.prepare(QStringLiteral("INSERT INTO LoadOrderFromFile (code, name, EAN, quantity) VALUES (?, ?, ?, ?)"))),
        reject(db.prepare(QStringLiteral("INSERT INTO LoadOrderFromFileReject (name, EAN, quantity) VALUES (?, ?, ?)"))),
        noEan(db.prepare(QStringLiteral("INSERT INTO LoadOrderFromFileNoEAN (name, quantity) VALUES (?, ?)"))) {}
  void toLoad(const QString& code, const QString& q) {
    load.reset();
    load.bindText(1, code).bindText(2, q);
    load.run();
  }
  void toChoose(const QString& code, const QString& name, const QString& ean, const QString& q) {
    choose.reset();
    choose.bindText(1, code).bindText(2, name).bindText(3, ean).bindText(4, q);
    choose.run();
  }
  void toReject(const QString& name, const QString& ean, const QString& q) {
    reject.reset();
    reject.bindText(1, name).bindText(2, ean).bindText(3, q);
    reject.run();
  }
  void toNoEan(const QString& name, const QString& q) {
    noEan.reset();
    noEan.bindText(1, name).bindText(2, q);
    noEan.run();
  }
};

// Zero and negative numbers pass; only text that is no integer or a value outside 32 bits throws.
// `where` just tells the user which line or code is meant.
qint64 quantityNumber(const QString& text, const QString& where) {
  const auto v = parseInteger(text);
  if (!v || *v < std::numeric_limits<qint32>::min() || *v > std::numeric_limits<qint32>::max())
    throw OperationError(QStringLiteral("'%1' не является правильным целым числом (%2)").arg(text, where));
  return *v;
}

}  // namespace

// Sorts each line by the first rule that fits: known code, several barcodes joined by '~', one
// barcode of at least 13 characters, a shorter one shared by two or more products, and last the
// name. It expects empty working tables and an open transaction, because an error in a late line
// throws after earlier lines have been inserted.
void ReadOrderFile(Database& db, const PriceLookup& prices, const QString& path, const LoadProgress& progress) {
  QStringList lines;
  QString error;
  // A file chosen by the user is bounded like an order fetched from the server.
  const qint64 maxBytes = TransferLimits::defaults(TransferKind::Order).maxBytes;
  const QString shown = QFileInfo(path).fileName();
  if (!checkLocalFile(path, maxBytes, &error)) throw OperationError(error);
  // A workbook would be read as lines of binary noise ("fewer than four
  // fields"): say that loading takes text only.
  const WorkbookKind kind = workbookKind(path);
  if (kind != WorkbookKind::None)
    throw OperationError(QStringLiteral("Файл \"%1\" — %2, а загрузка заказа читает только текстовые файлы: строки "
                                        "«код;наименование;штрихкод;количество». Сохраните заказ в учетной программе "
                                        "как текст с разделителем «;» и загрузите его")
                             .arg(shown, workbookKindName(kind)));
  if (!readTextLines(path, &lines, &error, maxBytes)) throw OperationError(error);
  Writers w(db);
  // A line to choose by hand is one item of the file: its code and name.
  // A later line of the same item adds its quantity (and its barcodes) to
  // it; a line of another name under the same code is an item of its own.
  struct Choice {
    QString quantity;
    QSet<QString> eans;
  };
  QHash<QPair<QString, QString>, Choice> choices;
  Statement addUp = db.prepare(QStringLiteral("UPDATE LoadOrderFromFile SET quantity = ? WHERE code = ? AND name = ?"));
  qsizetype lineNo = 0;
  // The quantity of an item's first line is stored as it stands; later ones are added. With 5 and
  // then 3, the rows already stored are set to 8 and a new barcode is inserted with 8, so each row
  // of an item carries the item's total.
  auto choose = [&](const QString& code, const QString& name, const QStringList& eans, const QString& q) {
    const QPair<QString, QString> key(code, name);
    auto it = choices.find(key);
    if (it == choices.end()) {
      it = choices.insert(key, {q, {}});
    } else {
      const QString where = QStringLiteral("строка %1").arg(lineNo);
      it->quantity = QString::number(quantityNumber(it->quantity, where) + quantityNumber(q, where));
      addUp.reset();
      addUp.bindText(1, it->quantity).bindText(2, code).bindText(3, name);
      addUp.run();
    }
    for (const QString& ean : eans) {
      if (it->eans.contains(ean)) continue;
      it->eans.insert(ean);
      w.toChoose(code, name, ean, it->quantity);
    }
  };
  const qint64 total = lines.size();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    lineNo = i + 1;
    if (progress) progress(i + 1, total);
    if (isBlankLine(lines[i])) continue;
    const QStringList f = SplitText(lines[i], QStringLiteral(";"));
    if (f.size() < 4)
      throw OperationError(
          QStringLiteral("Ошибка в файле \"%1\", строка %2: в строке меньше четырех полей").arg(shown).arg(i + 1));
    const QString& code = f[0];
    const QString& name = f[1];
    const QString& barcode = f[2];
    const QString& q = f[3];
    const bool known = prices.hasCode(code);
    const bool several = barcode.contains(u'~');
    // Two joined barcodes can be longer than 13 characters as well, so `several` is asked before
    // `real` below.
    const bool real = barcode.size() >= kBarcodeLength;

    // Written directly and not through choose: each line keeps its own row and quantity for
    // ResolveOrderLines to sum. Through choose, quantities 2 and 3 under two barcodes would become
    // two rows of 5 and sum to 10.
    if (known) {
      // A product of the price list is loaded under its code, whatever the
      // barcode says (the quantities of its lines are added up later).
      w.toChoose(code, name, real && !several ? barcode : prices.eanOfCode(code), q);
    } else if (several) {
      // Parts that match no product are dropped; the line is rejected, with its whole barcode
      // text, if none is left.
      QStringList found;
      for (const QString& part : SplitText(barcode, QStringLiteral("~")))
        if (!prices.codesOfEan(part).isEmpty()) found << part;
      if (found.isEmpty())
        w.toReject(name, barcode, q);
      else
        choose(code, name, found, q);
    } else if (real) {
      const QStringList codes = prices.codesOfEan(barcode);
      if (codes.size() == 1)
        w.toLoad(codes.first(), q);
      else if (codes.isEmpty())
        w.toReject(name, barcode, q);
      else
        choose(code, name, {barcode}, q);
    } else if (prices.codesOfEan(barcode).size() >= 2) {
      choose(code, name, {barcode}, q);
    } else {
      // Here the barcode is short or blank and belongs to at most one price row, so the exact name
      // decides.
      const auto& named = prices.productsNamed(name);
      if (named.size() == 1)
        w.toLoad(named.front().code, q);
      else if (named.empty())
        w.toNoEan(name, q);
      else
        // Every product of that name is a candidate, barcode or not: an
        // empty barcode on the line means "by name".
        choose(code, name, {QString()}, q);
    }
  }
}

// Works on a copy in memory: groups the rows, moves the settled groups to LoadOrder, then empties
// the table and writes back the rest in their old order. Callers need a transaction around it, as
// the rows are gone from the table between the delete and the rewriting.
void ResolveOrderLines(Database& db, const PriceLookup& prices) {
  struct Row {
    QString code, name, ean, quantity;
  };
  std::vector<Row> rows;
  {
    Statement st = db.prepare(QStringLiteral("SELECT code, name, EAN, quantity FROM LoadOrderFromFile ORDER BY rowid"));
    while (st.next()) rows.push_back({st.text(0), st.text(1), st.text(2), st.text(3)});
  }
  // The rows of each file code, codes in their first order; for a code
  // the price list does not know, of each item (code and name).
  using Key = QPair<QString, QString>;
  // A known code groups by the code alone, so lines that spell its name differently are still
  // summed; an unknown code is split by name.
  auto keyOf = [&](const Row& r) { return Key(r.code, prices.hasCode(r.code) ? QString() : r.name); };
  QHash<Key, std::vector<size_t>> byKey;
  QList<Key> order;
  for (size_t i = 0; i < rows.size(); ++i) {
    auto& v = byKey[keyOf(rows[i])];
    if (v.empty()) order << keyOf(rows[i]);
    v.push_back(i);
  }
  Writers w(db);
  std::vector<bool> keep(rows.size(), true);
  for (const Key& key : order) {
    const QString& code = key.first;
    const std::vector<size_t>& ids = byKey[key];
    if (prices.hasCode(code)) {
      // Several file lines of one product become one line (a line of a
      // known code has one row here).
      qint64 sum = 0;
      // Rows of 2 and 3 become one LoadOrder row of 5. A negative total adds no row, and the rows
      // leave the table either way.
      for (size_t i : ids) sum += quantityNumber(rows[i].quantity, code);
      if (sum >= 0) w.toLoad(code, QString::number(sum));
      for (size_t i : ids) keep[i] = false;
      continue;
    }
    // Exactly one product behind the barcodes of this code's rows.
    QSet<QString> products;
    size_t matched = 0;
    for (size_t i : ids) {
      // The set folds price rows that repeat a code, so an item ReadOrderFile left open for two
      // rows of the same product is settled here. A blank barcode yields nothing, so an item kept
      // by name stays open.
      const QStringList codes = prices.codesOfEan(rows[i].ean);
      for (const QString& c : codes) products.insert(c);
      if (!codes.isEmpty()) matched = i;
      if (products.size() > 1) break;
    }
    if (products.size() == 1) {
      // Not summed: each row of the item already holds its total.
      w.toLoad(*products.begin(), rows[matched].quantity);
      for (size_t i : ids) keep[i] = false;
    }
  }
  db.exec(QStringLiteral("DELETE FROM LoadOrderFromFile"));
  for (size_t i = 0; i < rows.size(); ++i)
    if (keep[i]) w.toChoose(rows[i].code, rows[i].name, rows[i].ean, rows[i].quantity);
}

void LoadOrderFromFile(Database& db, const QString& path, const LoadProgress& progress) {
  PriceLookup prices;
  prices.load(db);
  // Opened before the old tables are dropped, so an error while reading the file leaves the drop
  // uncommitted.
  Transaction tr(db);
  RecreateLoadTables(db);
  ReadOrderFile(db, prices, path, progress);
  ResolveOrderLines(db, prices);
  tr.commit();
}

// ------------------------------------------------------------------- lists

std::vector<LoadLine> loadList(Database& db) {
  // The engine keeps the order of a CROSS JOIN: the few loaded lines drive
  // and find their products by the code index, where the engine on its own
  // would walk the whole price list in name order (seconds on a long list).
  Statement st = db.prepare(QStringLiteral(
      "SELECT l.rowid, l.code, p.name, p.producer, p.EAN, p.price, l.quantity FROM LoadOrder l "
      "CROSS JOIN price p ON p.code = l.code ORDER BY p.name, l.rowid"));
  std::vector<LoadLine> out;
  // The columns fill LoadLine by position. A LoadOrder row whose code is no longer in price finds
  // no partner in the join and is not listed.
  while (st.next())
    out.push_back({st.integer(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5), st.text(6)});
  return out;
}

std::vector<ChoiceLine> choiceList(Database& db) {
  // An item has one row per barcode; DISTINCT shows it once because those rows hold the same
  // quantity, which AssignCandidate preserves by lowering them all alike.
  Statement st = db.prepare(
      QStringLiteral("SELECT DISTINCT code, name, quantity FROM LoadOrderFromFile ORDER BY name, code"));
  std::vector<ChoiceLine> out;
  while (st.next()) out.push_back({st.text(0), st.text(1), st.text(2)});
  return out;
}

std::vector<CandidateLine> candidateList(Database& db, const QString& fileCode, const QString& fileName) {
  // By the barcodes of the item's rows; a row without one stands for the
  // products of the item's name.
  Statement st = db.prepare(QStringLiteral(
      "SELECT p.code, p.name, p.producer, p.EAN, p.price, f.quantity, p.ExpirationDate, p.balance "
      "FROM LoadOrderFromFile f CROSS JOIN price p ON p.EAN = f.EAN WHERE f.code = ?1 AND f.name = ?2 "
      "AND trim(f.EAN) <> '' "
      "UNION ALL "
      "SELECT p.code, p.name, p.producer, p.EAN, p.price, f.quantity, p.ExpirationDate, p.balance "
      "FROM LoadOrderFromFile f CROSS JOIN price p ON p.name = f.name WHERE f.code = ?1 AND f.name = ?2 "
      "AND trim(f.EAN) = '' "
      "ORDER BY 2, 1"));
  // Numbered parameters serve both halves with two bindings. A row's barcode is either blank or
  // not, so the row feeds just one half of the UNION ALL.
  st.bindText(1, fileCode).bindText(2, fileName);
  std::vector<CandidateLine> out;
  while (st.next())
    out.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5), st.text(6), st.text(7)});
  return out;
}

std::vector<RejectLine> rejectList(Database& db) {
  Statement st = db.prepare(QStringLiteral("SELECT name, EAN, quantity FROM LoadOrderFromFileReject ORDER BY name"));
  std::vector<RejectLine> out;
  while (st.next()) out.push_back({st.text(0), st.text(1), st.text(2)});
  return out;
}

std::vector<RejectLine> noEanList(Database& db) {
  Statement st = db.prepare(QStringLiteral("SELECT name, quantity FROM LoadOrderFromFileNoEAN ORDER BY name"));
  std::vector<RejectLine> out;
  while (st.next()) out.push_back({st.text(0), QString(), st.text(1)});
  return out;
}

LoadCounts loadCounts(Database& db) {
  LoadCounts c;
  // As many as loadList() shows, counted without reading them.
  c.toLoad = db.scalar(QStringLiteral("SELECT count(*) FROM LoadOrder l CROSS JOIN price p ON p.code = l.code")).toInt();
  const auto choices = choiceList(db);
  c.toChoose = int(choices.size());
  QSet<QPair<QString, QString>> items;
  for (const ChoiceLine& l : choices) {
    if (items.contains({l.code, l.name})) continue;
    items.insert({l.code, l.name});
    c.candidates += int(candidateList(db, l.code, l.name).size());
  }
  c.rejects = db.scalar(QStringLiteral("SELECT count(*) FROM LoadOrderFromFileReject")).toInt();
  c.noEan = db.scalar(QStringLiteral("SELECT count(*) FROM LoadOrderFromFileNoEAN")).toInt();
  return c;
}

// ------------------------------------------------------- choice and edits

qint64 quantityToAssign(const QString& text) {
  // Text that is no integer, 0 and negative numbers all become 1; "12" stays 12.
  const auto v = parseInteger(text);
  return v && *v >= 1 ? *v : 1;
}

// Adds v to the candidate's LoadOrder row, or inserts one, and takes v off the file item. Both
// happen in one transaction, so a quantity that cannot be parsed commits neither change.
void AssignCandidate(Database& db, const QString& fileCode, const QString& fileName, const QString& candidateCode,
                     qint64 v) {
  if (v < 1) throw OperationError(QStringLiteral("Количество должно быть не меньше 1"));
  Transaction tr(db);
  Statement find = db.prepare(QStringLiteral("SELECT rowid, quantity FROM LoadOrder WHERE code = ? LIMIT 1"));
  find.bindText(1, candidateCode);
  if (find.next()) {
    const qint64 rowId = find.integer(0);
    const QString had = find.text(1);
    find.reset();
    // A line emptied by clearOrRemoveLoadLine holds '', so it counts as 0 instead of going through
    // quantityNumber.
    const qint64 now = (had.trimmed().isEmpty() ? 0 : quantityNumber(had, candidateCode)) + v;
    Statement up = db.prepare(QStringLiteral("UPDATE LoadOrder SET quantity = ? WHERE rowid = ?"));
    up.bindText(1, QString::number(now)).bindInt(2, rowId);
    up.run();
  } else {
    find.reset();
    Statement ins = db.prepare(QStringLiteral("INSERT INTO LoadOrder (code, quantity) VALUES (?, ?)"));
    ins.bindText(1, candidateCode).bindText(2, QString::number(v));
    ins.run();
  }
  Statement rows = db.prepare(QStringLiteral("SELECT rowid, quantity FROM LoadOrderFromFile WHERE code = ? AND name = ?"));
  rows.bindText(1, fileCode).bindText(2, fileName);
  Statement up = db.prepare(QStringLiteral("UPDATE LoadOrderFromFile SET quantity = ? WHERE rowid = ?"));
  // Collected first, so that the table is not updated while `rows` still reads it.
  std::vector<std::pair<qint64, qint64>> changes;
  while (rows.next()) {
    // From 10, taking 4 leaves 6 and taking 12 leaves 0. The row stays at '0', the text
    // LoadIntoCurrentOrder takes for settled.
    const qint64 left = quantityNumber(rows.text(1), fileCode) - v;
    changes.emplace_back(rows.integer(0), left > 0 ? left : 0);
  }
  for (const auto& [rowId, left] : changes) {
    up.reset();
    up.bindText(1, QString::number(left)).bindInt(2, rowId);
    up.run();
  }
  tr.commit();
}

void setLoadQuantity(Database& db, qint64 rowId, const QString& quantityText) {
  const qint64 q = quantityFromText(quantityText);
  Statement st = db.prepare(QStringLiteral("UPDATE LoadOrder SET quantity = ? WHERE rowid = ?"));
  st.bindText(1, QString::number(q)).bindInt(2, rowId);
  st.run();
}

bool clearOrRemoveLoadLine(Database& db, qint64 rowId) {
  Statement find = db.prepare(QStringLiteral("SELECT quantity FROM LoadOrder WHERE rowid = ?"));
  find.bindInt(1, rowId);
  if (!find.next()) return false;
  // The first call empties the quantity, the next removes the row. A '0' counts as a quantity
  // here, unlike in clearOrRemoveLine.
  const bool has = !find.isNull(0) && !find.text(0).isEmpty();
  find.reset();
  Statement st = db.prepare(has ? QStringLiteral("UPDATE LoadOrder SET quantity = '' WHERE rowid = ?")
                                : QStringLiteral("DELETE FROM LoadOrder WHERE rowid = ?"));
  st.bindInt(1, rowId);
  st.run();
  return !has;
}

// ------------------------------------------------- into the current order

bool LoadIntoCurrentOrder(ClientContext& ctx, const std::function<void()>& working) {
  UserPort& port = *ctx.port;
  Database& db = ctx.db;
  const int open = db.scalar(QStringLiteral("SELECT count(*) FROM LoadOrderFromFile WHERE quantity <> '0'")).toInt();
  if (open > 0 && !port.askYesNo(QStringLiteral("Не все позиции выбраны, продолжить?"))) return false;
  bool replace = false;
  // Asked only when the current order has quantities. Yes adds to it, No sets replace.
  if (orderLinesWithQuantity(db) > 0)
    replace = !port.askYesNo(QStringLiteral("Текущий заказ содержит записи, ок - добавить, no - создать новый заказ"));
  if (working) working();
  const std::vector<LoadLine> lines = loadList(db);
  Transaction tr(db);
  // With nothing to bring over, the current order is left as it is even if the user chose a new
  // one.
  if (replace && !lines.empty()) clearCurrentOrder(db);
  Statement ins = db.prepare(QStringLiteral("INSERT INTO ordernow (code, quantity, summ) VALUES (?, ?, ?)"));
  for (const LoadLine& l : lines) {
    ins.reset();
    ins.bindText(1, l.code);
    if (l.quantity.trimmed().isEmpty()) {
      // An emptied line comes over without a quantity, to be typed in the
      // current order.
      ins.bindInt(2, 0).bindNull(3);
    } else {
      const qint64 q = quantityNumber(l.quantity, l.code);
      // Rounded to two decimals: 0.1 x 3 is 0.30000000000000004 in binary and is stored as 0.3. A
      // price or quantity that cannot be parsed throws before the commit, so the clearing above is
      // not committed either.
      ins.bindInt(2, q).bindDouble(3, std::round(priceValue(l.price) * double(q) * 100.0) / 100.0);
    }
    ins.run();
  }
  tr.commit();
  return true;
}

// ----------------------------------------------------------------- exports

namespace {

bool exportList(ClientContext& ctx, const std::vector<RejectLine>& rows, bool withEan, const QString& defaultName) {
  if (rows.empty()) return false;
  const SaveChoice choice = ctx.port->chooseSaveFile(QStringLiteral("Экспорт в xls"), defaultName,
                                                     {QStringLiteral("xls (*.xls)")}, 1);
  if (!choice.accepted || choice.path.isEmpty()) return false;
  QString path = choice.path;
  if (!path.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive)) path += QStringLiteral(".xls");
  ExportTable t;
  t.fields << ExportField{QStringLiteral("Наименование"), ExportFieldType::Text, 100};
  // The barcode column and the barcode cell below depend on the same flag; the cells of a row must
  // follow the order of the fields.
  if (withEan) t.fields << ExportField{QStringLiteral("ШтрихКод"), ExportFieldType::Text, 255};
  t.fields << ExportField{QStringLiteral("Количество"), ExportFieldType::Text, 7};
  for (const RejectLine& r : rows) {
    QVariantList row{r.name};
    if (withEan) row << r.ean;
    row << r.quantity;
    t.rows << row;
  }
  WriteXls(t, path);
  return true;
}

}  // namespace

bool ExportRejectList(ClientContext& ctx) {
  return exportList(ctx, rejectList(ctx.db), true, QStringLiteral("Отказы"));
}

bool ExportNoEanList(ClientContext& ctx) {
  return exportList(ctx, noEanList(ctx.db), false, QStringLiteral("Товары без штрих-кода"));
}

}  // namespace lomerin

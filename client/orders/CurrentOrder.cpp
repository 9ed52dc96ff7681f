/*
 * Keeps the lines of the current order, table ordernow joined to price, in memory with their
 * totals and colours, and changes the rows in the database. The changing functions do not touch
 * the view; it finds out in refreshIfChanged, which compares a stamp of the connection with the
 * one kept at the last rebuild. Typed quantities and prices are parsed before any write, and bad
 * text ends in an OperationError.
 */
#include "orders/CurrentOrder.h"

#include <QRegularExpression>
#include <sqlite3.h>
#include <limits>

#include "core/Database.h"
#include "core/Money.h"
#include "core/Errors.h"
#include "core/Formats.h"
#include "database/PriceIndexes.h"

namespace lomerin {

// The later test wins: cold, then below the limit, then no quantity. A cold line with limit "10"
// gets the limit colour at quantity 4, the cold colour at 10 and the no-quantity colour at 0. A
// limit that is not a whole number counts as none.
quint32 orderLineColor(const OrderLine& line) {
  quint32 color = 0;
  if (line.cold != u" " && !line.cold.isEmpty()) color = kOrderColorCold;
  const qint64 q = line.quantity.value_or(0);
  bool limitOk = false;
  const qint64 limit = line.limit.trimmed().toLongLong(&limitOk);
  if (limitOk && limit != 0 && q != 0 && q < limit) color = kOrderColorBelowLimit;
  if (!line.quantity || *line.quantity <= 0) color = kOrderColorNoQuantity;
  return color;
}

// The filter becomes part of the SQL text, so only this exact form is let through, with gr from 1
// to 12. "WHERE gr=3 or jv=1" gives " AND (gr=3 or jv=1)"; the brackets keep the "or" from
// loosening the conditions before it.
QString orderGroupCondition(const QString& groupFilter) {
  if (groupFilter.isEmpty()) return {};
  static const QRegularExpression form(
      QStringLiteral("^WHERE ((gr=(1[0-2]|[1-9])|jv=1)( or (gr=(1[0-2]|[1-9])|jv=1))*)$"));
  const QRegularExpressionMatch m = form.match(groupFilter);
  if (!m.hasMatch()) throw OperationError(QStringLiteral("Неверный фильтр групп товаров: ") + groupFilter);
  return QStringLiteral(" AND (") + m.captured(1) + u')';
}

void CurrentOrderView::refresh(Database& db, const QString& groupFilter) {
  // Made once, it saves every rebuild of the view (each typed key) a pass
  // over the whole list.
  EnsurePriceCodeIndex(db);
  // In SQLite CROSS JOIN fixes the order: ordernow is walked and price looked up by code. A line
  // whose code is not in price is left out. "1=1" is there so that the group condition can begin
  // with AND.
  const QString sql = QStringLiteral(
                          "SELECT o.rowid, o.code, p.name, p.producer, p.ExpirationDate, p.balance, p.price, "
                          "o.quantity, o.summ, p.\"limit\", p.prepacking, p.Cold, p.pricebs, p.mark, p.deficit "
                          "FROM ordernow o CROSS JOIN price p ON p.code = o.code WHERE 1=1") +
                      orderGroupCondition(groupFilter) + QStringLiteral(" ORDER BY p.name, o.code, o.rowid");
  Statement st = db.prepare(sql);
  std::vector<OrderLine> lines;
  while (st.next()) {
    OrderLine l;
    l.rowId = st.integer(0);
    l.code = st.text(1);
    l.name = st.text(2);
    l.producer = st.text(3);
    l.expiration = st.text(4);
    l.balance = st.text(5);
    l.price = st.text(6);
    if (!st.isNull(7)) l.quantity = st.integer(7);
    if (!st.isNull(8)) l.summ = st.real(8);
    // Null becomes "0" here and " " for cold below, the values orderLineColor reads as no limit
    // and not cold.
    l.limit = st.isNull(9) ? QStringLiteral("0") : st.text(9);
    l.prepacking = st.text(10);
    l.cold = st.isNull(11) ? QStringLiteral(" ") : st.text(11);
    l.pricebs = st.real(12);
    l.mark = int(st.integer(13));
    l.deficit = int(st.integer(14));
    lines.push_back(std::move(l));
  }
  // Replaced only after all rows are read, so a failing query leaves the old lines and their
  // stamp.
  lines_ = std::move(lines);
  groupFilter_ = groupFilter;
  built_ = true;
  stamp_ = stampOf(db);
}

CurrentOrderView::Stamp CurrentOrderView::stampOf(Database& db) {
  Stamp s;
  if (!db.isOpen()) return s;
  // Another connection counts its changes from zero, so equal numbers mean nothing without the
  // handle.
  s.connection = db.handle();
  // Rows inserted, changed or deleted on this connection since it opened,
  // and the file's version as other connections' commits move it.
  s.changes = sqlite3_total_changes64(db.handle());
  s.dataVersion = db.scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
  return s;
}

void CurrentOrderView::refreshIfChanged(Database& db, const QString& groupFilter) {
  // A stamp with a negative change count never counts as current, and the view is rebuilt.
  if (built_ && groupFilter == groupFilter_ && stamp_.changes >= 0 && stamp_ == stampOf(db)) return;
  refresh(db, groupFilter);
}

// Gives the first row when a code occurs more than once, -1 when it does not occur.
int CurrentOrderView::rowOfCode(const QString& code) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].code == code) return int(i);
  return -1;
}

qint64 CurrentOrderView::totalQuantity() const {
  qint64 sum = 0;
  for (const OrderLine& l : lines_) sum += l.quantity.value_or(0);
  return sum;
}

// Adds in Money and converts once at the end; lines without a sum are skipped.
double CurrentOrderView::totalSumm() const {
  Money sum;
  for (const OrderLine& l : lines_)
    if (l.summ) sum += Money::fromDouble(*l.summ);
  return sum.toDouble();
}

// Returns false and changes nothing when the code is already in the order. A new line starts with
// quantity 0 and no sum.
bool addProductToOrder(Database& db, const QString& code) {
  Statement find = db.prepare(QStringLiteral("SELECT 1 FROM ordernow WHERE code = ?"));
  find.bindText(1, code);
  if (find.next()) return false;
  Statement ins = db.prepare(QStringLiteral("INSERT INTO ordernow (code, quantity) VALUES (?, 0)"));
  ins.bindText(1, code);
  ins.run();
  return true;
}

// Returns the text the new digit is added to. The pause runs from the last key, not the first:
// with "12" on the line, a key within kPauseMs gets "12", a later one or one on another row gets
// an empty string.
QString QuantityTyping::startKey(qint64 nowMs, qint64 rowId, const QString& current) {
  const bool continuing = running_ && rowId == rowId_ && nowMs - last_ < kPauseMs;
  running_ = true;
  last_ = nowMs;
  rowId_ = rowId;
  return continuing ? current : QString();
}

std::vector<DoubtfulQuantity> doubtfulQuantities(Database& db, const std::map<qint64, qint64>& before) {
  Statement st = db.prepare(QStringLiteral(
      "SELECT o.rowid, o.code, p.name, o.quantity, p.balance FROM ordernow o CROSS JOIN price p ON p.code = o.code "
      "WHERE o.quantity > 0 ORDER BY p.name, o.code, o.rowid"));
  std::vector<DoubtfulQuantity> out;
  while (st.next()) {
    DoubtfulQuantity d;
    d.rowId = st.integer(0);
    d.code = st.text(1).trimmed();
    d.name = st.text(2).trimmed();
    d.quantity = st.integer(3);
    QStringList why;
    const std::optional<qint64> stock = parseInteger(st.text(4).trimmed());
    // A balance that is not a whole number, or is negative, gives no ground for doubt.
    if (stock && *stock >= 0 && d.quantity > *stock) why << QStringLiteral("больше остатка %1").arg(*stock);
    const auto was = before.find(d.rowId);
    // Ten times the earlier quantity or more: from 5, 50 is reported and 49 is not.
    if (was != before.end() && was->second > 0 && d.quantity >= was->second * 10)
      why << QStringLiteral("было %1").arg(was->second);
    if (why.isEmpty()) continue;
    d.text = QStringLiteral("%1 — %2 шт.: %3").arg(d.name).arg(d.quantity).arg(why.join(QStringLiteral("; ")));
    out.push_back(std::move(d));
  }
  return out;
}

qint64 quantityFromText(const QString& text) {
  const auto v = parseInteger(text);
  // The column holds 64-bit integers; a quantity must also survive price x
  // quantity as a double without losing its units.
  if (!v || *v < 0 || *v > std::numeric_limits<qint32>::max())
    throw OperationError(QStringLiteral("'%1' не является правильным целым числом").arg(text));
  return *v;
}

// The local form is tried first, the form with a point only if that fails.
double priceValue(const QString& text) {
  auto v = parseLocalNumber(text);
  if (!v) v = parsePointNumber(text);
  if (!v) throw OperationError(QStringLiteral("'%1' не является правильным числом").arg(text));
  return *v;
}

void setLineQuantity(Database& db, qint64 rowId, const QString& quantityText, const QString& priceText) {
  const qint64 q = quantityFromText(quantityText);
  const double summ = priceValue(priceText) * double(q);
  Statement st = db.prepare(QStringLiteral("UPDATE ordernow SET quantity = ?, summ = ? WHERE rowid = ?"));
  st.bindInt(1, q).bindDouble(2, summ).bindInt(3, rowId);
  st.run();
}

// Works in two steps: the first call sets a quantity to 0 and clears the sum, the next deletes the
// line. True only when the line was deleted.
bool clearOrRemoveLine(Database& db, qint64 rowId) {
  Statement find = db.prepare(QStringLiteral("SELECT quantity FROM ordernow WHERE rowid = ?"));
  find.bindInt(1, rowId);
  if (!find.next()) return false;
  const bool hasQuantity = !find.isNull(0) && find.integer(0) != 0;
  // Ends the read before the same row is written.
  find.reset();
  if (hasQuantity) {
    Statement st = db.prepare(QStringLiteral("UPDATE ordernow SET quantity = 0, summ = NULL WHERE rowid = ?"));
    st.bindInt(1, rowId);
    st.run();
    return false;
  }
  Statement del = db.prepare(QStringLiteral("DELETE FROM ordernow WHERE rowid = ?"));
  del.bindInt(1, rowId);
  del.run();
  return true;
}

void clearCurrentOrder(Database& db) { db.exec(QStringLiteral("DELETE FROM ordernow")); }

// Counts in ordernow alone, so it includes lines that refresh leaves out for want of a price row.
int orderLinesWithQuantity(Database& db) {
  return db.scalar(QStringLiteral("SELECT count(*) FROM ordernow WHERE quantity IS NOT NULL AND quantity <> 0"))
      .toInt();
}

}  // namespace lomerin

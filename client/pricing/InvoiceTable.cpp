/*
 * Runs a query once, keeps the whole result in memory and serves it to Qt views as a flat
 * read-only model. load gathers rows and footer sums in local variables and swaps them in between
 * beginResetModel and endResetModel. Views then read cells through data, which hands back
 * formatted text by way of gridText or the raw value, and footers come from the sums taken at load
 * time.
 */
#include "pricing/InvoiceTable.h"

#include "core/Database.h"
#include "core/Formats.h"

namespace lomerin {

// Null wins over both flags, and money wins over boolean when both are set.
QString gridText(const QVariant& v, bool boolean, bool money) {
  if (v.isNull() || !v.isValid()) return {};
  if (money) {
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong) return formatMoney(v.toDouble());
    return formatMoneyText(v.toString());
  }
  if (boolean) {
    // A flag stored as text is on only when it trims to "1"; a numeric flag is on for any nonzero
    // value.
    const bool on = v.typeId() == QMetaType::QString ? v.toString().trimmed() == u"1" : v.toLongLong() != 0;
    return on ? QStringLiteral("Да") : QString();
  }
  switch (v.typeId()) {
    case QMetaType::LongLong:
      return QString::number(v.toLongLong());
    case QMetaType::Double:
      return formatGeneral(v.toDouble());
    default: {
      const QString t = v.toString();
      // Stored dates (yyyy-MM-dd) are shown in the day.month.year form.
      if (t.size() == 10 && t[4] == u'-' && t[7] == u'-') {
        // The dash test only finds the shape; text such as 2024-13-40 fails to parse and is shown
        // unchanged.
        const QDate d = QDate::fromString(t, Qt::ISODate);
        if (d.isValid()) return displayDate(d);
      }
      return t;
    }
  }
}

void InvoiceTable::load(Database& db, const QString& sql, const QVariantList& params, QList<TableColumn> columns) {
  // Everything that can throw on the query runs before the model reset, so a failed load leaves
  // the old rows in place.
  Statement st = db.prepare(sql);
  for (int i = 0; i < params.size(); ++i) st.bind(i + 1, params[i]);
  std::vector<QVariantList> rows;
  const int n = st.columnCount();
  while (st.next()) {
    QVariantList row;
    row.reserve(n);
    for (int c = 0; c < n; ++c) row << st.value(c);
    rows.push_back(std::move(row));
  }
  while (columns.size() < n) columns << TableColumn{st.columnName(int(columns.size())), false};
  std::vector<double> sums(size_t(n), 0.0);
  std::vector<Money> moneySums(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) {
    if (columns[c].footer != TableColumn::Footer::Sum) continue;
    double sum = 0;
    Money money;
    for (const QVariantList& row : rows) {
      if (row[c].isNull()) continue;
      // Both totals are kept because footer picks the exact Money sum for amounts and the double
      // for other columns.
      sum += row[c].toDouble();
      money += Money::fromDouble(row[c].toDouble());
    }
    sums[size_t(c)] = sum;
    moneySums[size_t(c)] = money;
  }
  beginResetModel();
  columns_ = std::move(columns);
  rows_ = std::move(rows);
  sums_ = std::move(sums);
  moneySums_ = std::move(moneySums);
  endResetModel();
}

void InvoiceTable::clear() {
  beginResetModel();
  rows_.clear();
  // The columns stay after a clear, so the sums are zeroed at the same length and footer can still
  // index them.
  sums_.assign(size_t(columns_.size()), 0.0);
  moneySums_.assign(size_t(columns_.size()), Money());
  endResetModel();
}

int InvoiceTable::column(const QString& title) const {
  for (int c = 0; c < columns_.size(); ++c)
    if (columns_[c].title == title) return c;
  return -1;
}

QVariant InvoiceTable::value(int row, int col) const {
  // Out-of-range cells give an invalid QVariant, which gridText turns into empty text.
  if (row < 0 || size_t(row) >= rows_.size() || col < 0 || col >= columns_.size()) return {};
  return rows_[size_t(row)][col];
}

QString InvoiceTable::text(int row, int col) const {
  if (col < 0 || col >= columns_.size()) return {};
  return gridText(value(row, col), columns_[col].boolean, columns_[col].money);
}

QString InvoiceTable::footer(int col) const {
  if (col < 0 || col >= columns_.size()) return {};
  switch (columns_[col].footer) {
    case TableColumn::Footer::Sum:
      return columns_[col].money ? moneySums_[size_t(col)].toString() : formatGeneral(sums_[size_t(col)]);
    case TableColumn::Footer::Text: return columns_[col].footerText;
    default: return {};
  }
}

// A valid parent would ask for children of a cell, and a flat table has none.
int InvoiceTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int InvoiceTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

QVariant InvoiceTable::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return text(index.row(), index.column());
  if (role == Qt::UserRole) return value(index.row(), index.column());
  return {};
}

QVariant InvoiceTable::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columns_.size()) return {};
  return columns_[section].title;
}

}  // namespace lomerin

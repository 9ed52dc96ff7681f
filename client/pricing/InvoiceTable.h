#pragma once
// A read-only table of invoice rows as the grids show them: the result of a
// query kept in memory, column titles, which columns are shown and how
// wide (a share of the grid's width), and the footer row (sums or a text).
#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <vector>

#include "core/Money.h"

namespace lomerin {

class Database;

struct TableColumn {
  enum class Footer { None, Sum, Text };
  QString title;       // the query's column name
  bool visible = true;
  double width = 0;    // share of the grid's width
  Footer footer = Footer::None;
  QString footerText;  // for Footer::Text
  bool boolean = false;  // a flag shown as "Да" / empty
  // A text (a name): shares the grid's room with the other texts. Every
  // other shown column holds numbers, money, dates or codes and is never
  // narrower than its widest value.
  bool text = false;
  bool money = false;    // an amount shown, and summed, to the kopeck: "204,20"
};

class InvoiceTable : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Runs the query with its parameters bound in order and keeps every row;
  // `columns` describe the query's columns in order. Throws DbError.
  void load(Database& db, const QString& sql, const QVariantList& params, QList<TableColumn> columns);
  void clear();

  const QList<TableColumn>& columns() const { return columns_; }
  // The index of the column titled `title`; -1 when there is none.
  int column(const QString& title) const;
  // The stored value (null for NULL), and its text as the grid shows it.
  QVariant value(int row, int col) const;
  QString text(int row, int col) const;
  // The footer's text of a column: the sum over all rows (an exact sum
  // with two decimals for amounts of money), a fixed text, or empty.
  QString footer(int col) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QList<TableColumn> columns_;
  std::vector<QVariantList> rows_;
  std::vector<double> sums_;
  std::vector<Money> moneySums_;
};

// The text of a stored value: numbers with a decimal comma, amounts of
// money (`money`) with two decimals, ISO dates as day.month.year,
// everything else as it is.
QString gridText(const QVariant& value, bool boolean = false, bool money = false);

}  // namespace lomerin
